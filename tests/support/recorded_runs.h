// What an installer asked its context's runner to run: each program, its
// arguments, its limit and what the runner answered, noted on the test's
// side of the runner.  A stand-in notes its own call only once it runs, so a
// child ended at a short limit on a busy machine may never have noted it;
// this record does not depend on how soon a child starts.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "installer/stages.h"

namespace kinst::testing {

struct RecordedRun {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::chrono::milliseconds limit;
  std::expected<CommandOutput, InstallError> result;
};

class RunRecorder {
 public:
  // `run`, noting every run it carries out.  The record is shared with the
  // runner handed out, so either may outlive the other.
  RunProgram wrap(RunProgram run) const;
  // Puts the recorder in front of the context's runner.
  void attach(InstallContext& ctx) const { ctx.run_program = wrap(std::move(ctx.run_program)); }

  // The runs of one tool, named without its extension ("npm" for npm.cmd),
  // oldest first.
  std::vector<RecordedRun> runs_of(std::string_view tool) const;

 private:
  struct Record {
    std::mutex mutex;
    std::vector<RecordedRun> runs;
  };
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

}  // namespace kinst::testing
