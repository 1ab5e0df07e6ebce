/*
 * Runs one child under a time limit and a stop token. The child starts with its output captured,
 * OutputReaders drain both pipes on their own threads, and the exit wait and then the stream wait
 * both count against one deadline. Every failure after the start ends the whole tree and stops the
 * readers before returning.
 */
#include "process/child_run.h"

#include "process/output_readers.h"

namespace kinst {

using Clock = std::chrono::steady_clock;

std::expected<ChildRunOutput, ChildRunError> run_child(os::ProcessSpec spec, const ChildRunLimits& limits) {
  using Kind = ChildRunError::Kind;
  // Forced on whatever the caller set, since the readers are built from the child's two pipes.
  spec.capture_output = true;
  auto child = start_process_with_retry(spec, limits.start_retry, limits.stop);
  if (!child) return std::unexpected(ChildRunError{Kind::StartFailed, child.error()});
  const std::uint32_t pid = child->id();
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  OutputReaders readers(child->stdout_pipe(), child->stderr_pipe());
  // Shared by every early return after the start; a pid of 0 skips the kill, but the readers are
  // still stopped.
  auto end_tree = [&] {
    if (pid != 0) os::kill_process_tree(pid, limits.tree_end_wait);
    readers.abort();
  };
  // A stop ends the tree at once; the waits below then return.
  StopCallback on_stop(limits.stop, [pid, wait = limits.tree_end_wait] {
    if (pid != 0) os::kill_process_tree(pid, wait);
  });

  auto exited = child->wait_until(deadline);
  // Checked before the exit result: a stop kills the tree, so the wait then returns an exit or a
  // time-out that must still read as Cancelled.
  if (limits.stop.stop_requested()) {
    end_tree();
    return std::unexpected(ChildRunError{Kind::Cancelled});
  }
  if (!exited) {
    end_tree();
    return std::unexpected(ChildRunError{Kind::WaitFailed});
  }
  if (!*exited) {
    end_tree();
    return std::unexpected(ChildRunError{Kind::TimedOut});
  }

  // The else branch waits only for both streams to end; a stream that failed counts as ended and
  // stays empty.
  if (limits.read_failure_ends_run) {
    switch (readers.join(deadline)) {
      case OutputReaders::Outcome::TimedOut:
        // Something the child started still holds the output open.
        end_tree();
        return std::unexpected(ChildRunError{Kind::TimedOut});
      case OutputReaders::Outcome::Failed:
        return std::unexpected(ChildRunError{Kind::ReadFailed});
      case OutputReaders::Outcome::Done:
        break;
    }
  } else if (!readers.wait_for_end(deadline)) {
    end_tree();
    return std::unexpected(ChildRunError{Kind::TimedOut});
  }
  ChildRunOutput output;
  // Two dereferences: the wait result is an expected holding an optional exit code, both already
  // checked above.
  output.code = **exited;
  output.stdout_cut = readers.cut(0);
  output.stderr_cut = readers.cut(1);
  output.stdout_bytes = readers.take(0);
  output.stderr_bytes = readers.take(1);
  return output;
}

EnvEntries with_search_path(EnvEntries entries, const std::string& path) {
  std::erase_if(entries, [](const auto& kv) { return env_name_equal(kv.first, "PATH"); });
  entries.emplace_back("PATH", path);
  return entries;
}

}  // namespace kinst
