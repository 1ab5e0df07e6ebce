// The pretty writer: nlohmann's own output has exactly the shape we want; all
// that it lacks is refusing the numbers JSON cannot hold, which it would
// quietly write as null.
#include "support/json_writer.h"

#include <cmath>
#include <exception>

namespace kinst {
namespace {

// Recursion is as deep as the tree, which the writer below walks the same way.
bool holds_non_finite(const SortedJson& value) {
  switch (value.type()) {
    case SortedJson::value_t::number_float:
      return !std::isfinite(value.get_ref<const SortedJson::number_float_t&>());
    case SortedJson::value_t::object:
      for (const auto& [name, member] : value.get_ref<const SortedJson::object_t&>()) {
        if (holds_non_finite(member)) return true;
      }
      return false;
    case SortedJson::value_t::array:
      for (const SortedJson& item : value.get_ref<const SortedJson::array_t&>()) {
        if (holds_non_finite(item)) return true;
      }
      return false;
    default:
      return false;
  }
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
