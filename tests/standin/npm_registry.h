// What the stand-in does when it plays npm asking a registry for a package's
// published version: the registry is a loopback server of the test, so the
// first try against npm's default registry and the retry against the mirror
// both really travel, and a registry out of reach fails the way npm does.
#pragma once

#include <string>
#include <vector>

#include "support/json.h"

namespace standin {

// "registryView": {"package": "@openai/codex", "registry": URL, "caFile": PATH}
// npm view PACKAGE version --json: asks the registry named by the "--registry"
// argument, else `registry`, for the package document and prints its latest
// version as a JSON string.  A registry out of reach prints npm's network
// failure and a missing package npm's E404, each with exit code 1.
int view_published_version(const kinst::Json& spec, const std::vector<std::string>& args);

}  // namespace standin
