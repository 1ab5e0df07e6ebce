// A YAML text that is JSON, read by a JSON parser.  Programs write their
// configuration as JSON, often on one line, and JSON is YAML; but libfyaml
// holds every token of a flow collection's line while it might still be a
// key, so a one-line JSON file of a few hundred kilobytes would pass the
// tokens it may hold (yaml_lookahead.h), where a JSON parser holds nothing
// ahead.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "support/yaml_tree.h"

namespace kinst {

enum class JsonScan {
  NotJson,
  TooLarge,  // past the depth or the node limit before it ended (or failed)
  Json,
};

// Whether the text is one JSON object or array, with nothing around it but a
// byte order mark, white space and comment lines, as nlohmann's parser takes
// it; found without building anything, so that a text that fails near its
// end (a trailing comma, which YAML's flow collections allow) goes to
// libfyaml at the cost of a scan.  A text is too large where a reading would
// stop: at the first node past a limit, whatever follows.  A number whose
// magnitude lies between the largest double and 1e309 is taken here and
// refused by the parser; such a text goes to libfyaml after all.
JsonScan scan_json_document(std::string_view text, const YamlLimits& limits);

// The tree that libfyaml's reading gives a text that is such JSON: strings
// quoted, numbers, true, false and null plain with their text as written, a
// key named twice kept twice, the depth and node limits applied.  Nothing
// when the text is not such JSON: it is YAML of another shape, or not YAML.
std::optional<std::expected<YamlDocument, YamlReadError>> read_json_document(std::string_view text,
                                                                            const YamlLimits& limits);

}  // namespace kinst
