// What the stand-in knows of the PowerShell command texts the installers
// run: Expand-Archive, the Hermes install script's stages (which stage,
// behind which mirror statements) and the Hermes repository download script,
// which it carries out for real against the address it names.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The stage of an install-script command text ("-Stage 'key'"), or nothing
// when the text runs no install script.
std::optional<std::string> install_script_stage(const std::string& command);

// Which mirror statements stand before the script's download: "none",
// "python-builds", "python-packages" or "npm-packages".
std::string install_script_mirror(const std::string& command);

// Unpacks the -LiteralPath zip of the script into its -DestinationPath; an
// entry that would leave the destination refuses the archive.  The exit
// code; a failure's message goes to standard error.
int run_expand_archive(const std::string& script);

// Does what the repository download script does: downloads the archive,
// unpacks it (refusing entries that leave the target), stages the top folder
// that holds pyproject.toml, swaps it in with the old tree as a backup and
// cleans up.  The exit code; a failure's message goes to standard error.
int run_repository_download(const std::string& script);

// The text of the single-quoted PowerShell literal that begins right after
// `opening` (which ends in the opening quote).
std::optional<std::string> powershell_literal_following(const std::string& script, const std::string& opening);
