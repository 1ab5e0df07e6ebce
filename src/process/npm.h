// What the installers that put npm packages in place globally share: one
// process-wide lock so that only one global installation runs at a time, and
// a runner that gives npm's default registry a limited first try and, after a
// time-out or a network failure, tries once more against a mirror.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "install_types.h"
#include "process/runner.h"

namespace kinst {

// Held while a global npm installation runs; dropping it lets the next
// waiter in.
class [[nodiscard]] NpmGlobalGuard {
 public:
  NpmGlobalGuard(NpmGlobalGuard&& other) noexcept;
  NpmGlobalGuard& operator=(NpmGlobalGuard&&) = delete;
  NpmGlobalGuard(const NpmGlobalGuard&) = delete;
  NpmGlobalGuard& operator=(const NpmGlobalGuard&) = delete;
  ~NpmGlobalGuard();

 private:
  NpmGlobalGuard() = default;
  bool held_ = true;
  friend NpmGlobalGuard lock_npm_global();
};

// Waits until no other guard exists; waiters are let in in the order they
// asked.
NpmGlobalGuard lock_npm_global();

// How many callers are waiting in lock_npm_global right now (diagnostics and
// tests: lets a test know a waiter has queued up).
std::size_t npm_global_lock_waiters();

// The longest first try; a shorter caller limit is used unchanged.
inline constexpr std::chrono::seconds kNpmFirstTryLimit{120};

inline constexpr std::array<std::string_view, 4> kNpmFetchOptions = {
    "--fetch-timeout=60000",
    "--fetch-retries=1",
    "--fetch-retry-mintimeout=1000",
    "--fetch-retry-maxtimeout=10000",
};

// `args`, then the four fetch options.
std::vector<std::string> with_npm_fetch_options(std::vector<std::string> args);

// `args`, then "--registry" and the mirror's address (the endpoints record's
// npm_mirror_registry).
std::vector<std::string> with_npm_mirror(std::vector<std::string> args, std::string_view mirror_registry);

// The runner's time-out error, and nothing else.
bool is_command_timeout(const InstallError& error);

// Runs `npm` through `run` (the install context's runner) with the fetch
// options and at most `first_try_limit` of the caller's `timeout`; a time-out
// or a network failure of that try leads to one more run against the mirror
// with the full `timeout`, whose result is the answer.  Start and read
// failures are answered at once.
std::expected<CommandOutput, InstallError> run_npm_with_fallback(
    const RunProgram& run, const std::filesystem::path& npm, const std::vector<std::string>& args,
    std::chrono::milliseconds timeout, std::string_view mirror_registry,
    std::chrono::milliseconds first_try_limit = kNpmFirstTryLimit);

}  // namespace kinst
