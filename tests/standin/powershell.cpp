// The stand-in's PowerShell scripts; see powershell.h.
#include "standin/powershell.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/env.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/http_client.h"
#ifdef KINST_STANDIN_UNPACKS_ZIP
#include "support/unpack_zip.h"
#endif

namespace fs = std::filesystem;

namespace {

// Marks a command text as running the install script; both install_script_stage and
// install_script_mirror key on this text.
constexpr std::string_view kScriptDownload = "$script=(Invoke-WebRequest";

std::string new_token() {
  std::byte bytes[16];
  std::string hex;
  if (!kinst::os::random_bytes(bytes)) return "00000000000000000000000000000000";
  // Each byte gives two lowercase hex digits, high nibble first: byte 0x3c gives "3c", so 16 bytes
  // give 32 characters.
  for (std::byte b : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[std::to_integer<int>(b) >> 4];
    hex += kDigits[std::to_integer<int>(b) & 15];
  }
  return hex;
}

std::optional<std::string> download(const std::string& url, const fs::path& file) {
  auto client = kinst::http::Client::create({}, kinst::http::TransportSettings{.no_proxy = true});
  if (!client) return client.error();
  std::ofstream out(file, std::ios::binary);
  // Each piece is written as it arrives, and the callback reports whether the write succeeded.
  auto status = client->get_streamed(url, {}, [&](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return bool(out);
  });
  if (!status) return status.error().text;
  // A non-2xx answer, for example 404, fails with status_text's wording; whatever body was written
  // stays until the caller's cleanup removes the folder.
  if (*status < 200 || *status > 299) return "Invoke-WebRequest: " + kinst::http::status_text(*status);
  return std::nullopt;
}

// In a build without KINST_STANDIN_UNPACKS_ZIP every unpack fails, so both Expand-Archive and the
// repository download exit 1.
std::optional<std::string> unpack(const fs::path& archive, const fs::path& destination) {
#ifdef KINST_STANDIN_UNPACKS_ZIP
  if (auto unpacked = kinst::testing::unpack_zip(archive, destination); !unpacked) {
    return "Expand-Archive: " + unpacked.error();
  }
  return std::nullopt;
#else
  (void)archive;
  (void)destination;
  return "Expand-Archive: not available in this build";
#endif
}

// Get-ChildItem lists by name: the first folder, by name, holding the file.
std::optional<fs::path> first_source_folder(const fs::path& extract) {
  std::optional<fs::path> best;
  std::error_code ec;
  // Only direct subfolders count; if listing fails, ec is set, the loop runs no iterations, and
  // the result is empty.
  for (const auto& entry : fs::directory_iterator(extract, ec)) {
    if (!entry.is_directory() || !fs::exists(entry.path() / "pyproject.toml")) continue;
    // The smallest file name wins: "a-main" beats "b-main", whatever order the listing gives.
    if (!best || entry.path().filename() < best->filename()) best = entry.path();
  }
  return best;
}

}  // namespace

// Only the first occurrence of `opening` is read. A doubled quote stands for one, so for "-Uri
// 'it''s' x" the result is "it's". A literal with no closing quote gives nothing.
std::optional<std::string> powershell_literal_following(const std::string& script, const std::string& opening) {
  const auto at = script.find(opening);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (auto i = at + opening.size(); i < script.size(); ++i) {
    if (script[i] != '\'') {
      out.push_back(script[i]);
    } else if (i + 1 < script.size() && script[i + 1] == '\'') {
      out.push_back('\'');
      ++i;
    } else {
      return out;
    }
  }
  return std::nullopt;
}

int run_expand_archive(const std::string& script) {
  const auto archive = powershell_literal_following(script, "-LiteralPath '");
  const auto destination = powershell_literal_following(script, "-DestinationPath '");
  if (!archive || !destination) {
    std::fprintf(stderr, "Expand-Archive: missing path\n");
    return 1;
  }
  if (auto failed = unpack(kinst::path_from_utf8(*archive), kinst::path_from_utf8(*destination))) {
    std::fprintf(stderr, "%s\n", failed->c_str());
    return 1;
  }
  return 0;
}

std::optional<std::string> install_script_stage(const std::string& command) {
  // Without the download text, a "-Stage" in the command does not count.
  if (command.find(kScriptDownload) == std::string::npos) return std::nullopt;
  return powershell_literal_following(command, "-Stage '");
}

std::string install_script_mirror(const std::string& command) {
  // Only the text before the download is searched; when the marker is absent, find gives npos and
  // the whole command is searched. When several statements stand there, the first check below
  // wins.
  const std::string prefix = command.substr(0, command.find(kScriptDownload));
  if (prefix.find("$env:UV_PYTHON_INSTALL_MIRROR=") != std::string::npos) return "python-builds";
  if (prefix.find("$env:UV_DEFAULT_INDEX=") != std::string::npos) return "python-packages";
  if (prefix.find("$env:npm_config_registry=") != std::string::npos) return "npm-packages";
  return "none";
}

int run_repository_download(const std::string& script) {
  const auto install_text = powershell_literal_following(script, "$installDir='");
  const auto url = powershell_literal_following(script, "-Uri '");
  const auto temp = kinst::process_env().get("TEMP");
  if (!install_text || !url || !temp) {
    std::fprintf(stderr, "repository download: the script names no folder, address or TEMP\n");
    return 1;
  }
  const fs::path install = kinst::path_from_utf8(*install_text);
  const std::string token = new_token();
  // One token names the temp root, staging and backup, so each run's three names pair up and never
  // collide with another run's.
  const fs::path temp_root = kinst::path_from_utf8(*temp) / ("tovrel-hermes-repository-" + token);
  const fs::path zip = temp_root / "hermes-agent.zip";
  const fs::path extract = temp_root / "extract";
  const fs::path staging = kinst::path_from_utf8(*install_text + ".tovrel-staging-" + token);
  const fs::path backup = kinst::path_from_utf8(*install_text + ".tovrel-backup-" + token);

  // The outer try: every failure lands here after the finally block.
  const auto finish = [&](std::optional<std::string> failure) {
    std::error_code ec;
    fs::remove_all(temp_root, ec);
    fs::remove_all(staging, ec);
    if (!failure) return 0;
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  };
  std::error_code ec;
  // Errors here are ignored; a missing folder makes the download or unpack fail instead.
  for (const fs::path& dir : {temp_root, extract, install.parent_path()}) fs::create_directories(dir, ec);
  if (auto failed = download(*url, zip)) return finish(failed);
  if (auto failed = unpack(zip, extract)) return finish(failed);
  const auto source = first_source_folder(extract);
  if (!source) return finish("Downloaded Hermes archive is missing pyproject.toml");
  fs::rename(*source, staging, ec);
  if (ec) return finish("Move-Item: " + ec.message());
  if (!fs::exists(staging / "pyproject.toml")) return finish("Hermes staging validation failed");
  // If this rename fails, nothing has changed yet and the old tree stays in place.
  if (fs::exists(install)) {
    fs::rename(install, backup, ec);
    if (ec) return finish("Move-Item: " + ec.message());
  }
  // The inner try: the old tree comes back when the new one cannot stand.
  fs::rename(staging, install, ec);
  std::optional<std::string> failure;
  if (ec) failure = "Move-Item: " + ec.message();
  if (!failure && !fs::exists(install / "pyproject.toml")) failure = "Hermes installation validation failed";
  if (failure) {
    // The new tree is removed and the backup moved back; when no tree existed before, there is no
    // backup and the install folder stays absent.
    fs::remove_all(install, ec);
    if (fs::exists(backup)) fs::rename(backup, install, ec);
    return finish(failure);
  }
  fs::remove_all(backup, ec);
  return finish(std::nullopt);
}
