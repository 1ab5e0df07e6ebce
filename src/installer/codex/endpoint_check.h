// Asks the model service once, after the Codex CLI is configured, whether it
// offers the "responses" interface the CLI speaks at the configured base
// address.  Only the answer's status decides; nothing here is an error of the
// installation: every failure to get an answer reads as "unverified".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "install_types.h"
#include "support/http_client.h"

namespace kinst::codex {

struct ResponsesCheckSettings {
  // From the start of the request until its answer's status is in.
  std::chrono::milliseconds timeout = std::chrono::seconds(15);
  http::TransportSettings transport = http::default_transport();
};

// The base address without its closing slashes, then "/responses".
std::string responses_endpoint_url(std::string_view base_url);

// POSTs {"input":[],"model":<model id as sent>,"stream":false} to the
// endpoint, with the trimmed API key as a bearer value when it is not blank,
// and classifies the answer.  The request goes to an https address only and
// follows no redirect, so the key reaches no other place; a key that could
// not travel in a header unchanged (it holds control characters) is not sent
// at all and the outcome is unverified.  Never fails.
CodexCompatibility check_responses_endpoint(std::string_view base_url, std::string_view model_id,
                                            std::string_view api_key, const ResponsesCheckSettings& settings = {});

// The closing "compatibility" event of the check's outcome.
struct CompatibilityNote {
  std::string_view status;
  std::string_view message;
};
CompatibilityNote compatibility_note(CodexCompatibility outcome);

}  // namespace kinst::codex
