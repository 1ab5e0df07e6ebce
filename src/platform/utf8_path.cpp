// Display text of a path whose parts may have no Unicode form.
#include "platform/utf8_path.h"

#include "support/utf8_lossy.h"

namespace kinst {
namespace {

// Byte paths: decoding leaves valid UTF-8 unchanged, so any difference from the input means
// something was replaced.
[[maybe_unused]] std::string lossy_native(const std::string& native, bool& replaced) {
  std::string out = decode_utf8_lossy(native);
  replaced = out != native;
  return out;
}

// UTF-16 paths: each surrogate pair is combined into one code point, and every other unit is
// encoded as it is.
[[maybe_unused]] std::string lossy_native(const std::wstring& w, bool& replaced) {
  std::string out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t u = static_cast<char32_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
      char32_t v = static_cast<char32_t>(w[i + 1]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate without a following low one, or a low surrogate on its own, has no Unicode
    // form.
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += kUtf8Replacement;  // an unpaired surrogate
      replaced = true;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::string path_text_lossy(const std::filesystem::path& path, bool* replaced) {
  bool any = false;
  // The overload is chosen by the native string type of std::filesystem::path, so each platform
  // uses only one of the two, hence [[maybe_unused]].
  std::string text = lossy_native(path.native(), any);
  if (replaced != nullptr) *replaced = any;
  return text;
}

}  // namespace kinst
