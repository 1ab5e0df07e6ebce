// Runs one piece of a benchmark in a child process of its own, so that its
// peak memory (the child's maximum resident set, from wait4) is its own and
// not the peak of everything measured before.  Linux only (fork and wait4).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace kinst::bench {

// What the child sends back, through a pipe.
struct ChildReport {
  double wall_ms = 0;
  std::size_t bytes = 0;
  char outcome[240] = {};
};

struct Measured {
  bool ok = false;
  // The child's wait status (a child ended by a signal, an alarm say, is not ok).
  int status = 0;
  double peak_mb = 0;
  double cpu_ms = 0;
  ChildReport report;
};

inline Measured in_child(const std::function<ChildReport()>& work) {
  Measured m;
  int fds[2];
  if (::pipe(fds) != 0) return m;
  const pid_t pid = ::fork();
  if (pid < 0) return m;
  if (pid == 0) {
    ::close(fds[0]);
    const ChildReport report = work();
    const ssize_t n = ::write(fds[1], &report, sizeof report);
    ::_exit(n == static_cast<ssize_t>(sizeof report) ? 0 : 1);
  }
  ::close(fds[1]);
  const ssize_t n = ::read(fds[0], &m.report, sizeof m.report);
  ::close(fds[0]);
  struct rusage usage {};
  if (::wait4(pid, &m.status, 0, &usage) != pid) return m;
  m.ok = n == static_cast<ssize_t>(sizeof m.report) && WIFEXITED(m.status) && WEXITSTATUS(m.status) == 0;
  if (!m.ok) std::snprintf(m.report.outcome, sizeof m.report.outcome, "child failed (status %d)", m.status);
  m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  m.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  return m;
}

}  // namespace kinst::bench
