// Writes a YAML tree back as text that reads as the same data.  A writer
// that loses how a scalar was written turns a quoted "1.0" or "true" into a
// number or a boolean; this one writes a plain scalar plain where it reads
// back as the same text (quoted where it would not), a quoted one quoted,
// and keeps tags, anchors and aliases.  Layout is
// block style with two spaces per level; comments and the former layout are
// not kept (the tree does not hold them).
#pragma once

#include <expected>
#include <string>

#include "support/yaml_tree.h"

namespace kinst {

// The text is at most `max_bytes` long: past it the writing stops there and
// fails with TooLarge (the block layout can make the text far longer than
// what was read).
std::expected<std::string, YamlWriteError> write_yaml_document(const YamlDocument& doc, std::size_t max_bytes,
                                                               std::size_t max_depth = YamlLimits{}.max_depth);

}  // namespace kinst
