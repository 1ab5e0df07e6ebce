// The failures come in the order the separate steps would give them: the
// file's reading, the request, the parse, the merge, the token, the write.
#include "installer/kestrune/config_stage.h"

#include "installer/config/config_files.h"

namespace kinst::kestrune {

std::expected<SortedJson, InstallError> write_installed_kestrune_config(const std::filesystem::path& config_path,
                                                                        KestruneConfigFile existing,
                                                                        const KestruneInstallRequest& request,
                                                                        std::uint16_t port, RandomSource random) {
  using State = KestruneConfigFile::State;
  // An unreadable file fails before the request is checked, but an unparsable one fails after it,
  // so an invalid request outranks a parse failure and not a read failure.
  if (existing.state == State::Unreadable) {
    return std::unexpected(config_write_error("无法读取现有 Kestrune 配置。"));
  }
  if (auto valid = check_kestrune_merge_request(request); !valid) return std::unexpected(valid.error());
  if (existing.state == State::Unparsable) {
    return std::unexpected(config_write_error("现有 Kestrune 配置无法解析。"));
  }
  // A missing file starts from an empty object; a parsed file's document is moved in, which is why
  // `existing` is taken by value.
  SortedJson root = SortedJson::object();
  if (existing.state == State::Parsed) root = std::move(existing.document);
  if (auto merged = merge_into_kestrune_document(root, request); !merged) return std::unexpected(merged.error());
  if (auto set = set_gateway_port_in_document(root, port); !set) return std::unexpected(set.error());
  // This runs after the merge and the port, and adds a token only when gateway.auth.token holds
  // none that is not blank.
  if (auto token = give_gateway_token(root, random); !token) return std::unexpected(token.error());
  auto text = kestrune_config_text(root, kConfigUnwritableMessage);
  if (!text) return std::unexpected(text.error());
  // This is the only disk write, made after the text is built within the size limit, so any
  // failure above returns with the file untouched.
  if (auto written = write_kestrune_config(config_path, *text); !written) return std::unexpected(written.error());
  return root;
}

}  // namespace kinst::kestrune
