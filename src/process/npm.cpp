#include "process/npm.h"
#include "support/case_fold.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kinst {

namespace {

// A ticket lock: each caller draws the next number and waits until it is
// served, so the lock goes round in the order of asking.
struct NpmGlobalLock {
  std::mutex mutex;
  std::condition_variable turn;
  std::uint64_t next_ticket = 0;
  std::uint64_t now_serving = 0;
};

// Made on first use (a concurrent first call waits for it) and never
// destroyed: a worker may still hold a guard while the process ends.
NpmGlobalLock& npm_global_lock() {
  static NpmGlobalLock* const lock = new NpmGlobalLock;
  return *lock;
}

// The public registry is recognised by its name in the output.
constexpr std::array<std::string_view, 11> kNetworkMarkers = {
    "eai_again", "enotfound",   "etimedout",    "econnreset", "econnrefused", "enetunreach",
    "ehostunreach", "network", "fetch failed", "getaddrinfo", "npmjs",
};

}  // namespace

NpmGlobalGuard::NpmGlobalGuard(NpmGlobalGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }

NpmGlobalGuard::~NpmGlobalGuard() {
  if (!held_) return;
  NpmGlobalLock& lock = npm_global_lock();
  {
    std::lock_guard hold(lock.mutex);
    ++lock.now_serving;
  }
  lock.turn.notify_all();
}

NpmGlobalGuard lock_npm_global() {
  NpmGlobalLock& lock = npm_global_lock();
  std::unique_lock hold(lock.mutex);
  const std::uint64_t ticket = lock.next_ticket++;
  lock.turn.wait(hold, [&] { return lock.now_serving == ticket; });
  return NpmGlobalGuard();
}

std::size_t npm_global_lock_waiters() {
  NpmGlobalLock& lock = npm_global_lock();
  std::lock_guard hold(lock.mutex);
  const std::uint64_t queued = lock.next_ticket - lock.now_serving;
  // The one being served holds the lock rather than waits for it.
  return static_cast<std::size_t>(queued == 0 ? 0 : queued - 1);
}

std::vector<std::string> with_npm_fetch_options(std::vector<std::string> args) {
  args.insert(args.end(), kNpmFetchOptions.begin(), kNpmFetchOptions.end());
  return args;
}

std::vector<std::string> with_npm_mirror(std::vector<std::string> args, std::string_view mirror_registry) {
  args.emplace_back("--registry");
  args.push_back(std::string(mirror_registry));
  return args;
}

namespace {

// A failed run whose output (both streams as the runner kept them) names a
// network failure or npm's default registry.
bool is_npm_network_failure(const CommandOutput& output) {
  if (output.success) return false;
  std::string text = output.stdout_text + "\n" + output.stderr_text;
  text = ascii_lower(text);
  return std::any_of(kNetworkMarkers.begin(), kNetworkMarkers.end(),
                     [&](std::string_view marker) { return text.find(marker) != std::string::npos; });
}

}  // namespace

bool is_command_timeout(const InstallError& error) {
  return error.is(InstallErrorCode::CommandFailed) && error.message == kCommandTimeoutMessage;
}

std::expected<CommandOutput, InstallError> run_npm_with_fallback(const RunProgram& run,
                                                                 const std::filesystem::path& npm,
                                                                 const std::vector<std::string>& args,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::string_view mirror_registry,
                                                                 std::chrono::milliseconds first_try_limit) {
  std::vector<std::string> first_args = with_npm_fetch_options(args);
  auto first = run(npm, first_args, std::min(timeout, first_try_limit));
  if (!first) {
    if (!is_command_timeout(first.error())) return first;
  } else if (!is_npm_network_failure(*first)) {
    return first;
  }
  // The runner has ended the first try (and its tree) before answering.
  return run(npm, with_npm_mirror(std::move(first_args), mirror_registry), timeout);
}

}  // namespace kinst
