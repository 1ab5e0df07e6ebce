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

// The tree that libfyaml's reading gives a text that is one JSON object or
// array, with nothing around it but white space and comment lines: strings
// quoted, numbers, true, false and null plain with their text as written, a
// key named twice kept twice, the depth and node limits applied.  Nothing
// when the text is not such JSON: it is YAML of another shape, or not YAML.
std::optional<std::expected<YamlDocument, YamlReadError>> read_json_document(std::string_view text,
                                                                            const YamlLimits& limits);

}  // namespace kinst
