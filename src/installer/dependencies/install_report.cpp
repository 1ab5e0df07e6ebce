/*
 * Turns one install report into the JSON object sent back and names each install method as a short
 * text.
 */
#include "installer/dependencies/install_report.h"

namespace kinst::dependencies {

Json to_json(const NodeEnvironmentInstallResult& result) {
  Json out = Json::object();
  out["dependency"] = result.dependency;
  out["version"] = result.version ? Json(*result.version) : Json(nullptr);
  out["message"] = result.message;
  if (result.action) out["action"] = *result.action;
  if (result.url) out["url"] = *result.url;
  return out;
}

std::string_view to_text(DependencyInstallMethod method) {
  switch (method) {
    case DependencyInstallMethod::UserRuntime: return "user-runtime";
    case DependencyInstallMethod::BundledInstaller: return "bundled-installer";
    case DependencyInstallMethod::Winget: return "winget";
    case DependencyInstallMethod::DirectInstaller: return "direct-installer";
  }
  // Reached only for a value outside the four named enumerators, such as one produced by a cast,
  // and it yields an empty string.
  return "";
}

}  // namespace kinst::dependencies
