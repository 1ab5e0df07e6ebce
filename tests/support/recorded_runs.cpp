/*
 * Wraps a runner so that each run it carries out is noted in a shared, mutex-guarded record, which
 * runs_of filters by the program's stem.
 */
#include "support/recorded_runs.h"

namespace kinst::testing {

RunProgram RunRecorder::wrap(RunProgram run) const {
  return [record = record_, run = std::move(run)](const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::chrono::milliseconds limit) {
    // The run itself happens outside the lock, so runs on several threads are not serialized; only
    // the note is.
    auto result = run(program, args, limit);
    std::lock_guard hold(record->mutex);
    record->runs.push_back({program, args, limit, result});
    return result;
  };
}

std::vector<RecordedRun> RunRecorder::runs_of(std::string_view tool) const {
  std::lock_guard hold(record_->mutex);
  std::vector<RecordedRun> out;
  for (const RecordedRun& r : record_->runs) {
    if (r.program.stem() == std::filesystem::path(tool)) out.push_back(r);
  }
  return out;
}

}  // namespace kinst::testing
