// Runs one piece of a benchmark in a child process of its own, so that its
// peak memory is its own and not the peak of everything measured before.
// The benchmark starts itself again with the piece's number (child_piece
// finds it there; Windows has no fork), and the child reports its own peak
// resident set (working set) and processor time, measured the same way on
// both systems.  A child that outlives its time limit is ended, with all it
// started, and reported as such.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/processes.h"
#include "process/child_run.h"

namespace kinst::bench {

// What the child sends back.
struct ChildReport {
  double wall_ms = 0;
  std::size_t bytes = 0;
  char outcome[240] = {};
};

struct Measured {
  bool ok = false;
  // Ended at its time limit.
  bool timed_out = false;
  double peak_mb = 0;
  double cpu_ms = 0;
  ChildReport report;
};

namespace detail {
constexpr const char* kChildFlag = "--bench-child";
}

// The benchmark's own arguments (its name first), without the piece's number
// that in_child adds for a child.
inline std::vector<std::string> bench_arguments(int argc, char** argv) {
  std::vector<std::string> args = os::program_arguments(argc, argv);
  if (args.size() >= 3 && args[1] == detail::kChildFlag) args.erase(args.begin() + 1, args.begin() + 3);
  return args;
}

// In a child that in_child started: the number of the piece to run.
inline std::optional<std::size_t> child_piece(int argc, char** argv) {
  const std::vector<std::string> args = os::program_arguments(argc, argv);
  if (args.size() < 3 || args[1] != detail::kChildFlag) return std::nullopt;
  return std::stoul(args[2]);
}

// In the child, after its piece: prints the report with what the child
// measured of itself, and ends the process.
[[noreturn]] inline void report_and_exit(const ChildReport& report) {
  const os::ProcessUsage usage = os::own_usage();
  // The outcome last: it may hold blanks.
  std::printf("%.3f %zu %llu %.3f %s\n", report.wall_ms, report.bytes,
              static_cast<unsigned long long>(usage.peak_bytes), usage.cpu_seconds * 1e3, report.outcome);
  os::exit_process_now(0);
}

// Runs the piece in a child: this program again, with `args` (the
// benchmark's own, bench_arguments without its name) after the piece's number.
inline Measured in_child(std::size_t piece, unsigned time_limit_seconds, const std::vector<std::string>& args = {}) {
  Measured m;
  const auto fail = [&m](const char* why) {
    std::snprintf(m.report.outcome, sizeof m.report.outcome, "child failed (%s)", why);
    return m;
  };
  const std::optional<std::filesystem::path> self = os::current_executable_path();
  if (!self) return fail("no path of its own");
  os::ProcessSpec spec;
  spec.program = *self;
  spec.args = {detail::kChildFlag, std::to_string(piece)};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  // A tree of its own (a session on POSIX), so that one past its limit is
  // ended whole.
  spec.creation_flags = os::kCreateNoWindow;
  const auto run = run_child(std::move(spec), ChildRunLimits{.timeout = std::chrono::seconds(time_limit_seconds)});
  if (!run && run.error().kind == ChildRunError::Kind::TimedOut) {
    m.timed_out = true;
    return m;
  }
  if (!run) return fail("not run");
  if (run->code != 0) return fail("exit");
  const std::string& out = run->stdout_bytes;
  unsigned long long peak = 0;
  int consumed = 0;
  if (std::sscanf(out.c_str(), "%lf %zu %llu %lf %n", &m.report.wall_ms, &m.report.bytes, &peak, &m.cpu_ms,
                  &consumed) < 4) {
    return fail("no report");
  }
  std::string outcome = out.substr(static_cast<std::size_t>(consumed));
  while (!outcome.empty() && (outcome.back() == '\n' || outcome.back() == '\r')) outcome.pop_back();
  std::snprintf(m.report.outcome, sizeof m.report.outcome, "%s", outcome.c_str());
  m.peak_mb = static_cast<double>(peak) / (1024.0 * 1024.0);
  m.ok = true;
  return m;
}

}  // namespace kinst::bench
