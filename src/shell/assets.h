// The page's files as the executable carries them: one packed blob of
// brotli streams and a small index, both made by the asset packer at build
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kinst::shell {

struct AssetEntry {
  std::string_view path;     // request path, beginning with "/"
  std::uint64_t offset;      // of its brotli stream inside the blob
  std::uint64_t stored_size; // compressed bytes
  std::uint64_t size;        // bytes once decompressed
};

struct AssetSet {
  std::span<const AssetEntry> entries;
  const unsigned char* blob = nullptr;
  std::size_t blob_size = 0;
};

// The asset for a request path: the exact path, then the path with ".html"
// added, then the folder's "index.html".  Nothing when none of them exists.
const AssetEntry* resolve_asset(const AssetSet& set, std::string_view request_path);

// The content type served for a path, by its extension.
std::string_view content_type_for(std::string_view path);

// The stored (compressed) bytes of an entry; empty when the index points
// outside the blob.
std::span<const unsigned char> stored_bytes(const AssetSet& set, const AssetEntry& entry);

// The entry's bytes once decompressed; an error when its stream is damaged
// or does not give exactly the recorded size.
std::expected<std::string, std::string> decoded_asset(const AssetSet& set, const AssetEntry& entry);

// True when every entry lies inside the blob and the start page exists.
bool asset_set_complete(const AssetSet& set);

}  // namespace kinst::shell
