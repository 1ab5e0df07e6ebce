// Codex config.toml reading and merging on toml++.
#include "installer/codex/config_toml.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <toml++/toml.h>

#include "installer/codex/request_check.h"
#include "installer/config/config_files.h"
#include "support/toml_nesting.h"
#include "support/toml_writer.h"
#include "support/unicode_space.h"
#include "support/utf8_lossy.h"

namespace kinst::codex {
namespace {

std::unexpected<InstallError> config_error(std::string_view message) {
  return std::unexpected(make_install_error(InstallErrorCode::ConfigWriteFailed, message));
}

// The table under `key`, made anew (an empty table) when the key is missing
// or holds anything else.  Written as a section of its own, even where the old
// file had it inline.
toml::table& owned_table(toml::table& parent, std::string_view key) {
  toml::table* table = parent.get_as<toml::table>(key);
  if (!table) table = parent.insert_or_assign(key, toml::table{}).first->second.as_table();
  table->is_inline(false);
  return *table;
}

}  // namespace

std::filesystem::path codex_config_path(const std::filesystem::path& home) { return home / ".codex" / "config.toml"; }

std::expected<std::optional<std::string>, InstallError> read_codex_config(const std::filesystem::path& path) {
  return read_config_if_present(path, kCodexConfigReadFailedMessage);
}

std::expected<std::string, InstallError> merge_codex_config(std::optional<std::string_view> existing,
                                                            const CodexInstallRequest& request,
                                                            std::size_t max_bytes) {
  if (auto valid = validate_codex_request(request); !valid) return std::unexpected(std::move(valid.error()));

  toml::table document;
  if (existing) {
    // Refused before the parser, which recurses once per level and pays
    // for every node it builds.
    if (!toml_within_bounds(*existing)) return config_error(kCodexConfigParseFailedMessage);
    try {
      document = toml::parse(*existing);
    } catch (const toml::parse_error&) {
      return config_error(kCodexConfigParseFailedMessage);
    }
  }

  document.insert_or_assign("model_provider", "tovrel");
  document.insert_or_assign("model", std::string(trim_unicode_space(request.modelId)));
  toml::table& provider = owned_table(owned_table(document, "model_providers"), "tovrel");
  provider.insert_or_assign("name", "TOVREL");
  // Only the closing slashes go: a base address is otherwise written as sent.
  provider.insert_or_assign("base_url", std::string(without_trailing_slashes(request.baseUrl)));
  provider.insert_or_assign("env_key", "CODEX_API_KEY");
  provider.insert_or_assign("wire_api", "responses");
  provider.insert_or_assign("requires_openai_auth", false);
  auto text = write_toml(document, max_bytes);
  if (!text) return config_error(general_config_texts(kCodexConfigLabel).replace_failed);
  return std::move(*text);
}

}  // namespace kinst::codex
