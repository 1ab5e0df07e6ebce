// Fuzz target for the JSON5 reader (run by scripts/fuzz-json5).  Besides not
// crashing, it checks two properties on every input: whatever the reader
// accepts and the writer writes reads back, by us and by a strict JSON
// reader, as the same value; and every text a strict JSON reader accepts, we
// accept as the same value (JSON is a subset of JSON5).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json5.h"
#include "support/json_writer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Nesting depth of brackets outside strings is not tracked here; a strict
// reader's text we refuse is fine only when it nests past our limit.
bool nests_past_limit(std::string_view text) {
  std::size_t depth = 0;
  for (char c : text) {
    if (c == '[' || c == '{') {
      if (++depth > kinst::kJson5MaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kinst::parse_json5(text);

  // The strict reader takes a NUL byte for the end of the text: compare only
  // texts without one.
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const kinst::SortedJson strict =
      has_nul ? kinst::SortedJson(nullptr) : kinst::SortedJson::parse(text, nullptr, false);
  if (!has_nul && !strict.is_discarded()) {
    check(value.has_value() || nests_past_limit(text));
    if (value) check(*value == strict);
  }

  if (!value) {
    check(value.error().offset <= size);
    return 0;
  }
  auto written = kinst::write_pretty_json(*value, SIZE_MAX);
  if (!written) return 0;  // NaN or an infinity somewhere
  auto again = kinst::parse_json5(*written);
  check(again.has_value() && *again == *value);
  const kinst::SortedJson reread = kinst::SortedJson::parse(*written, nullptr, false);
  check(!reread.is_discarded() && reread == *value);
  return 0;
}
