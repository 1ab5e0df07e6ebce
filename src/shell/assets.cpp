// Finding and unpacking the carried page files, for whichever host serves them.
#include "shell/assets.h"
#include "support/case_fold.h"

#include <brotli/decode.h>

#include <array>
#include <string>
#include <utility>

namespace kinst::shell {
namespace {

// Linear scan with an exact, case-sensitive comparison.
const AssetEntry* find_exact(const AssetSet& set, std::string_view path) {
  for (const auto& e : set.entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

}  // namespace

const AssetEntry* resolve_asset(const AssetSet& set, std::string_view request_path) {
  // Only paths starting with "/" are looked up.
  if (request_path.empty() || request_path.front() != '/') return nullptr;
  if (const auto* e = find_exact(set, request_path)) return e;
  std::string with_html = std::string(request_path) + ".html";
  if (const auto* e = find_exact(set, with_html)) return e;
  // Trailing slashes go before "/index.html" is added: "/docs/" and "/docs" both end at
  // "/docs/index.html", and "/" strips to empty and tries "/index.html".
  std::string_view folder = request_path;
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return find_exact(set, std::string(folder) + "/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // The extension comes from the last segment only, so "/v1.2/app" gets no type, and it is matched
  // ignoring ASCII case, so "LOGO.PNG" is served as image/png.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = ascii_lower(name.substr(dot));
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

std::span<const unsigned char> stored_bytes(const AssetSet& set, const AssetEntry& entry) {
  // Two comparisons instead of offset + stored_size, which could wrap: the offset must fit in the
  // blob first, then the size in what is left after it.
  if (entry.offset > set.blob_size || entry.stored_size > set.blob_size - entry.offset) return {};
  return {set.blob + entry.offset, static_cast<std::size_t>(entry.stored_size)};
}

std::expected<std::string, std::string> decoded_asset(const AssetSet& set, const AssetEntry& entry) {
  auto stored = stored_bytes(set, entry);
  // The buffer has exactly the recorded size, so a stream that decodes to any other length is
  // reported damaged.
  std::string body(static_cast<std::size_t>(entry.size), '\0');
  std::size_t decoded = body.size();
  if (BrotliDecoderDecompress(stored.size(), stored.data(), &decoded, reinterpret_cast<std::uint8_t*>(body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != body.size()) {
    return std::unexpected(std::string("asset damaged"));
  }
  return body;
}

bool asset_set_complete(const AssetSet& set) {
  for (const auto& e : set.entries) {
    // Entries with nothing stored are skipped; any other entry pointing outside the blob makes the
    // set incomplete.
    if (e.stored_size > 0 && stored_bytes(set, e).empty()) return false;
  }
  return find_exact(set, "/index.html") != nullptr;
}

}  // namespace kinst::shell
