// Which Hermes version the project publishes: the version line of the
// pyproject.toml on its main branch.  An installed Hermes is kept or
// overwritten by comparing against it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace kinst::hermes {

// How long the whole request may take, the body included.
inline constexpr std::chrono::seconds kHermesPublishedVersionTimeout{15};

// The value of the first line, anywhere in the text, whose part before its
// first "=" is exactly "version" once trimmed; the value is trimmed and then
// stripped of quote characters at both ends.  Lines with an empty value are
// passed over.  The walk knows no tables: a [tool] section's version counts
// as much as [project]'s.
std::optional<std::string> read_pyproject_version(std::string_view text);

// GETs the file at `url` and reads its version, whatever the answer's
// status.  Nothing when no answer arrives in time, the body does not arrive
// whole (or is larger than such a file can be), or it names no version.
std::optional<std::string> fetch_published_hermes_version(
    const std::string& url, const http::TransportSettings& transport,
    std::chrono::milliseconds timeout = kHermesPublishedVersionTimeout);

}  // namespace kinst::hermes
