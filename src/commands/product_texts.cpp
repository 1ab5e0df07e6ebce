// The fields of the events and answers whose texts the product makes itself.
// See product_texts.h.
#include "commands/product_texts.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "install_types.h"
#include "installer/kestrune/gateway_token.h"

namespace kinst {
namespace {

// How much of a field's text the product makes.
enum class Made {
  // All of it: a value of the product's own tables (task ids, statuses,
  // module ids, codes), or a path it builds from the user's folders.
  Whole,
  // The gateway's address and the dashboard's "/#token=" after it; the
  // token itself comes from kestrune.json and is masked.
  GatewayAddress,
};

struct ProductField {
  std::string_view pointer;  // JSON pointer to the field
  Made made = Made::Whole;
};

constexpr ProductField kInstallProgressFields[] = {{"/taskId"}, {"/status"}};
constexpr ProductField kModuleProgressFields[] = {{"/moduleId"}, {"/taskId"}, {"/status"}};

// Versions, messages, the desktop package's version and launch id are what
// tools printed (or may print) and stay masked.
constexpr ProductField kKestruneResultFields[] = {
    {"/address", Made::GatewayAddress}, {"/dashboardUrl", Made::GatewayAddress}, {"/backupPath"}};
constexpr ProductField kHermesResultFields[] = {{"/configPath"}, {"/backupPath"}};
constexpr ProductField kCodexResultFields[] = {{"/configPath"},          {"/backupPath"},
                                               {"/compatibility"},       {"/desktop/status"},
                                               {"/desktop/packageName"}, {"/desktop/storeUri"},
                                               {"/desktop/errorCode"}};

// The error records of every command that holds a secret (`InstallError`,
// `TovrelLoginError`): the code is the product's, the rest is masked.
constexpr ProductField kErrorFields[] = {{"/code"}};

struct CommandResult {
  std::string_view command;
  std::span<const ProductField> fields;
};
constexpr CommandResult kResults[] = {
    {"install_kestrune", kKestruneResultFields},
    {"install_hermes", kHermesResultFields},
    {"install_codex", kCodexResultFields},
};

std::string made_text(const SecretMask& secrets, Made made, std::string text) {
  if (made == Made::Whole) return text;
  const std::size_t head = kestrune::gateway_address_length(text);
  return text.substr(0, head) + secrets.apply(text.substr(head));
}

void mask_except(const SecretMask& secrets, Json& value, std::span<const ProductField> fields) {
  if (secrets.empty()) return;
  struct Kept {
    Json::json_pointer at;
    Made made;
    std::string text;
  };
  std::vector<Kept> kept;
  for (const ProductField& field : fields) {
    Json::json_pointer at{std::string(field.pointer)};
    if (!value.contains(at) || !value.at(at).is_string()) continue;
    std::string text = value.at(at).get<std::string>();
    kept.push_back({std::move(at), field.made, std::move(text)});
  }
  secrets.apply(value);
  for (Kept& k : kept) value[k.at] = made_text(secrets, k.made, std::move(k.text));
}

}  // namespace

void mask_event_by_value(const SecretMask& secrets, std::string_view event, Json& payload) {
  std::span<const ProductField> fields;
  if (event == kInstallProgressEvent) fields = kInstallProgressFields;
  if (event == kModuleInstallProgressEvent) fields = kModuleProgressFields;
  mask_except(secrets, payload, fields);
}

void mask_answer_by_value(const SecretMask& secrets, std::string_view command, bool resolved, Json& answer) {
  std::span<const ProductField> fields;
  if (!resolved) fields = kErrorFields;
  for (const CommandResult& result : kResults) {
    if (resolved && result.command == command) fields = result.fields;
  }
  mask_except(secrets, answer, fields);
}

}  // namespace kinst
