// A request's API key as failing tools print it, for the tests that check
// that none of it reaches the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/text_encoding.h"

namespace kinst::testing {

// A key whose percent-encoded form differs from it, as a real key's would
// when it holds "+" or "/".
inline constexpr std::string_view kPrintedKey = "sk-e2e+Rk/9f3a1c7e5b2d";

// Lines a failing npm, agent or Python tool prints holding the key: named,
// unnamed, in an address, JSON-escaped, percent-encoded and in base64.
inline std::string lines_printing(std::string_view key) {
  const std::string k(key);
  return "pydantic_core.ValidationError: base_url Input should be a valid URL [type=url_parsing, input_value={"
         "'provider': 'custom', 'default': 'm', 'api_key': '" + k + "'}, input_type=dict]\n"
         "{\"token\":\"" + k + "\"} Authorization: token " + k + "\n"
         "Running: tool --api-key " + k + " https://host/?token=" + k + " https://" + k + "@host/\n"
         "{\"apiKey\":[\"" + k + "\"]} Incorrect API key provided: " + k + ". failed with key " + k + "\n"
         "GET https://host/v1?k=" + percent_encode(k) + " proxy credentials " + base64_encode("user:" + k) + "\n";
}

// The forms of the key that must not appear anywhere.
inline std::vector<std::string> printed_forms(std::string_view key) {
  return {std::string(key), percent_encode(key), base64_encode("user:" + std::string(key)).substr(4, 16)};
}

}  // namespace kinst::testing
