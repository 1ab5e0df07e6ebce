// Every remote address the installer talks to, in one record.  The defaults
// are the product's fixed addresses; tests hand in loopback servers instead.
// Nothing reads a configuration file or an environment variable for these.
#pragma once

#include <expected>
#include <string>

#include "support/json.h"

namespace kinst {

// Set by the build from build-config.json, which the page's build reads too.
#if !defined(KINST_ACCOUNT_BASE_URL) || !defined(KINST_NPM_MIRROR_REGISTRY) || \
    !defined(KINST_PYTHON_PACKAGE_INDEX_URL)
#error "KINST_ACCOUNT_BASE_URL, KINST_NPM_MIRROR_REGISTRY and KINST_PYTHON_PACKAGE_INDEX_URL are set by the build"
#endif

struct Endpoints {
  // The maker's account service; the page shows the same address and sends
  // it + "/v1" as the model service's base address.
  std::string account_base_url = KINST_ACCOUNT_BASE_URL;
  // The Node.js project's web site: the runtime archive and its download page.
  std::string node_site_url = "https://nodejs.org";
  // The GitHub REST API, asked for the newest Git for Windows release.
  std::string github_api_url = "https://api.github.com";
  // The Git project's web site, whose Windows download page users are sent to.
  std::string git_site_url = "https://git-scm.com";
  // Both package mirrors come from the build (build-config.json).
  // The npm registry mirror used for the second try of an npm command whose
  // first try against npm's default registry timed out or lost the network.
  // "https://" and a host name: no path, no closing "/".
  std::string npm_mirror_registry = KINST_NPM_MIRROR_REGISTRY;
  // The Hermes project's official PowerShell install script, fetched afresh
  // for every stage it runs.
  std::string hermes_install_script_url = "https://hermes-agent.nousresearch.com/install.ps1";
  // The pyproject.toml of the Hermes source tree's main branch, as raw text:
  // the version it declares is the one an installed Hermes is compared with.
  std::string hermes_pyproject_url =
      "https://raw.githubusercontent.com/NousResearch/hermes-agent/main/pyproject.toml";
  // Files hosted on GitHub are fetched through a download proxy where GitHub
  // itself is slow or out of reach: the proxy's address, "/", and the file's
  // full GitHub address.  First the release downloads of the standalone
  // Python builds (uv appends the release and file name), then the archive
  // of the Hermes source tree's main branch.
  std::string python_builds_mirror_url =
      "https://ghfast.top/https://github.com/astral-sh/python-build-standalone/releases/download";
  std::string hermes_repository_zip_url =
      "https://ghfast.top/https://github.com/NousResearch/hermes-agent/archive/refs/heads/main.zip";
  // The simple index of a Python package index mirror, for the second try
  // of the Python dependencies.
  std::string python_package_index_url = KINST_PYTHON_PACKAGE_INDEX_URL;
};

// The record commands use: the product's own addresses, unless a test host
// replaced them before the first command ran.
const Endpoints& default_endpoints();

// For test hosts only, before any command runs (nothing guards a swap while
// commands read the record).
void replace_default_endpoints(Endpoints endpoints);

// Reads a record from a JSON object keyed by the field names; fields left out
// keep the product's address.
std::expected<Endpoints, std::string> endpoints_from_json(const Json& value);

}  // namespace kinst
