/*
 * Keeps one process-wide Endpoints record, handed out by reference and overwritten whole by
 * replace_default_endpoints, and builds records from JSON objects keyed by field name.
 */
#include "installer/endpoints.h"

#include <utility>

namespace kinst {
namespace {

Endpoints& current() {
  // Built with the compiled-in defaults on first call; a replacement overwrites this same object,
  // so references taken earlier read the new values.
  static Endpoints endpoints;
  return endpoints;
}

}  // namespace

const Endpoints& default_endpoints() { return current(); }

void replace_default_endpoints(Endpoints endpoints) { current() = std::move(endpoints); }

std::expected<Endpoints, std::string> endpoints_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("the endpoints must be a JSON object"));
  Endpoints out;
  // Each JSON key points at the member it fills; a field the object leaves out keeps its default
  // in `out`.
  std::pair<const char*, std::string*> fields[] = {
      {"account_base_url", &out.account_base_url},   {"node_site_url", &out.node_site_url},
      {"github_api_url", &out.github_api_url},       {"git_site_url", &out.git_site_url},
      {"npm_mirror_registry", &out.npm_mirror_registry},
      {"hermes_install_script_url", &out.hermes_install_script_url},
      {"hermes_pyproject_url", &out.hermes_pyproject_url},
      {"python_builds_mirror_url", &out.python_builds_mirror_url},
      {"hermes_repository_zip_url", &out.hermes_repository_zip_url},
      {"python_package_index_url", &out.python_package_index_url},
  };
  for (const auto& [key, member] : value.items()) {
    bool known = false;
    for (auto& [name, field] : fields) {
      if (key != name) continue;
      // A value that is not a JSON string fails the whole read rather than being converted.
      if (!member.is_string()) return std::unexpected("endpoint " + key + " must be a text");
      *field = member.get<std::string>();
      known = true;
    }
    // Any key outside the table fails the whole read, e.g. {"node_site_url":"x","extra":"y"} gives
    // "unknown endpoint extra".
    if (!known) return std::unexpected("unknown endpoint " + key);
  }
  return out;
}

}  // namespace kinst
