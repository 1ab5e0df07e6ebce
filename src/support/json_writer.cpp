// The pretty writer: nlohmann's own output has exactly the shape we want; all
// that it lacks is refusing the numbers JSON cannot hold, which it would
// quietly write as null.
#include "support/json_writer.h"

#include <cmath>
#include <exception>
#include <vector>

namespace kinst {
namespace {

bool holds_non_finite(const SortedJson& root) {
  std::vector<const SortedJson*> pending{&root};
  while (!pending.empty()) {
    const SortedJson* value = pending.back();
    pending.pop_back();
    if (value->is_number_float() && !std::isfinite(value->get<double>())) return true;
    if (value->is_structured()) {
      for (const SortedJson& child : *value) pending.push_back(&child);
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> write_pretty_json(const SortedJson& value) {
  if (holds_non_finite(value)) return std::unexpected("NaN and infinite numbers have no JSON form");
  try {
    return value.dump(2, ' ', false, SortedJson::error_handler_t::strict);
  } catch (const std::exception& ex) {
    return std::unexpected(ex.what());
  }
}

}  // namespace kinst
