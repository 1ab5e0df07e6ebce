/*
 * Calls one start attempt again and again with doubling pauses until it succeeds, fails for a
 * reason not counted as passing, runs out of tries or is asked to stop; start_process_with_retry
 * keeps the child from the try that started.
 */
#include "process/start_retry.h"

#include <optional>
#include <thread>

namespace kinst {

std::error_code start_with_retry(const std::filesystem::path& program, const StartRetry& retry,
                                 const std::function<std::error_code()>& try_start, const StopToken& stop) {
  std::chrono::milliseconds pause = retry.pause;
  for (int tried = 1;; ++tried) {
    const std::error_code error = try_start();
    // A success returns before the stop request is checked, so a started process is always
    // reported.
    if (!error || tried >= retry.tries || !os::is_transient_start_error(program, error) || stop.stop_requested()) {
      return error;
    }
    std::this_thread::sleep_for(pause);
    // With the defaults the pauses are 100, 200 and 400 ms, before tries two, three and four.
    pause *= 2;
  }
}

std::expected<os::ChildProcess, std::error_code> start_process_with_retry(const os::ProcessSpec& spec,
                                                                          const StartRetry& retry,
                                                                          const StopToken& stop) {
  std::optional<os::ChildProcess> child;
  const std::error_code error = start_with_retry(
      spec.program, retry,
      [&]() -> std::error_code {
        auto started = os::start_process(spec);
        if (!started) return started.error();
        child.emplace(std::move(*started));
        return {};
      },
      stop);
  if (error) return std::unexpected(error);
  // An empty error means the lambda emplaced the child, so child holds a value here.
  return std::move(*child);
}

}  // namespace kinst
