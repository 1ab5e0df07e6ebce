/*
 * Maps each SystemTool to the file names it may be installed under, as a span over a fixed
 * per-tool array; where a tool has both, names with an extension are tried before the bare name.
 */
#include "process/tools.h"

#include <array>
#include <cstddef>

namespace kinst {
namespace {

constexpr std::array<std::string_view, 2> kNode = {"node.exe", "node"};
constexpr std::array<std::string_view, 2> kNpm = {"npm.cmd", "npm"};
constexpr std::array<std::string_view, 3> kGit = {"git.exe", "git.cmd", "git"};
constexpr std::array<std::string_view, 3> kKestrune = {"kestrune.cmd", "kestrune.exe", "kestrune"};
constexpr std::array<std::string_view, 4> kPowershell = {"powershell.exe", "pwsh.exe", "powershell", "pwsh"};
constexpr std::array<std::string_view, 3> kHermes = {"hermes.exe", "hermes.cmd", "hermes"};
constexpr std::array<std::string_view, 4> kCodex = {"codex.exe", "codex.cmd", "codex.ps1", "codex"};
constexpr std::array<std::string_view, 1> kWinget = {"winget.exe"};
constexpr std::array<std::string_view, 1> kExplorer = {"explorer.exe"};
constexpr std::array<std::string_view, 2> kReg = {"reg.exe", "reg"};

// In the order of SystemTool.
constexpr std::array<std::span<const std::string_view>, 10> kNames = {kNode,   kNpm,   kGit,    kKestrune, kPowershell,
                                                                      kHermes, kCodex, kWinget, kExplorer, kReg};

}  // namespace

// Indexes kNames by the enumerator's value, so entry k must belong to the k-th enumerator, Node at
// 0 through Reg at 9. The spans view namespace-scope arrays, so callers may keep them after the
// call.
std::span<const std::string_view> candidate_names(SystemTool tool) { return kNames[static_cast<std::size_t>(tool)]; }

}  // namespace kinst
