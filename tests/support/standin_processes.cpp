// Liveness of a process by id is asked of the system directly; the product
// never needs it, so it stays out of the platform layer.
#include "support/standin_processes.h"

#include "installer/kestrune/gateway_health.h"
#include "platform/processes.h"
#include "process/start_retry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace kinst::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool alive(std::uint32_t pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
#else
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  // An exited child nobody has collected yet is not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
#endif
}

void end(std::uint32_t pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process != nullptr) {
    ::TerminateProcess(process, 1);
    ::CloseHandle(process);
  }
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// Waits up to `grace` for the processes to end, then ends those still
// running; gives those back.
std::vector<std::uint32_t> end_after(const std::set<std::uint32_t>& pids, std::chrono::milliseconds grace) {
  const auto deadline = Clock::now() + grace;
  std::vector<std::uint32_t> left;
  for (;;) {
    left.clear();
    for (std::uint32_t pid : pids) {
      if (alive(pid)) left.push_back(pid);
    }
    if (left.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::uint32_t pid : left) end(pid);
  return left;
}

}  // namespace

std::vector<std::uint32_t> end_standin_processes(const TempHome& home, std::chrono::milliseconds grace) {
  const fs::path state = home.root() / "gateway-state";
  std::error_code ec;
  fs::create_directories(state, ec);
  std::ofstream(state / "stop-request", std::ios::binary) << "stop";
  std::set<std::uint32_t> pids;
  for (const Json& call : home.calls()) {
    if (call.contains("pid")) pids.insert(call["pid"].get<std::uint32_t>());
  }
  std::vector<std::uint32_t> left = end_after(pids, grace);
  fs::remove(state / "stop-request", ec);
  return left;
}

std::optional<std::uint32_t> started_grandchild(const fs::path& started, std::chrono::milliseconds limit) {
  const auto end_by = Clock::now() + limit;
  for (;;) {
    // The stand-in writes the marker whole, in one step.
    std::uint32_t pid = 0;
    if (std::ifstream(started, std::ios::binary) >> pid) return pid;
    if (Clock::now() >= end_by) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ends_within(std::uint32_t pid, std::chrono::milliseconds limit) { return end_after({pid}, limit).empty(); }

StandinProcessGuard::~StandinProcessGuard() {
  const auto left = end_standin_processes(home_);
  EXPECT_TRUE(left.empty()) << left.size() << " stand-in process(es) were still running and had to be ended";
}

bool start_standin_gateway(const TempHome& home, const fs::path& agent, std::uint16_t port) {
  os::ProcessSpec spec;
  spec.program = agent;
  spec.args = {"gateway", "run", "--port", std::to_string(port)};
  spec.environment = home.env().entries();
  // A start that failed for a passing reason ran none of the program.
  if (start_with_retry(spec.program, StartRetry{}, [&] { return os::start_detached(spec); })) return false;
  // Room for a slow start on a loaded machine; only a gateway that never
  // listens waits it out.
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < end) {
    if (kestrune::probe_gateway_port(port, std::chrono::seconds(1))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace kinst::testing
