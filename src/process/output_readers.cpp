/*
 * One thread per pipe reads its stream to the end, then publishes the bytes, the cut flag and the
 * done flag under one mutex and wakes every waiter through one condition variable. join and
 * wait_for_end wait on those flags, abort cancels the pipes and joins the threads, and take and
 * cut read the results afterwards.
 */
#include "process/output_readers.h"

#include <utility>

namespace kinst {

OutputReaders::OutputReaders(std::shared_ptr<os::OutputPipe> out, std::shared_ptr<os::OutputPipe> err)
    : pipes_{std::move(out), std::move(err)} {
  try {
    for (std::size_t i = 0; i < 2; ++i) threads_[i] = std::thread([this, i] { read(i); });
  } catch (...) {
    abort();
    throw;
  }
}

// Threads capture this, so they must be joined before the members go away.
OutputReaders::~OutputReaders() { abort(); }

OutputReaders::Outcome OutputReaders::join(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const auto settled = [&] { return failed_ || (done_[0] && done_[1]); };
  cv_.wait_until(lock, deadline, settled);
  if (failed_) return Outcome::Failed;
  if (done_[0] && done_[1]) return Outcome::Done;
  return Outcome::TimedOut;
}

bool OutputReaders::wait_for_end(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_until(lock, deadline, [&] { return done_[0] && done_[1]; });
}

void OutputReaders::abort() {
  for (auto& pipe : pipes_) {
    if (pipe) pipe->cancel();
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

std::string OutputReaders::take(std::size_t i) {
  std::lock_guard lock(mutex_);
  return std::move(bytes_[i]);
}

bool OutputReaders::cut(std::size_t i) {
  std::lock_guard lock(mutex_);
  return cut_[i];
}

void OutputReaders::read(std::size_t i) {
  bool ok = true;
  std::string bytes;
  try {
    // A child without this pipe has written nothing to it.
    if (pipes_[i]) {
      // One byte more than is kept tells whether the stream went on.
      auto r = pipes_[i]->read_to_end(kKeptOutputBytes + 1);
      ok = r.has_value();
      if (ok) bytes = std::move(*r);
    }
  } catch (...) {
    ok = false;
  }
  // A stream of exactly 65536 bytes is not cut; one of 65537 bytes or more is kept as 65536 with
  // cut set.
  const bool cut = bytes.size() > kKeptOutputBytes;
  if (cut) bytes.resize(kKeptOutputBytes);
  std::lock_guard lock(mutex_);
  bytes_[i] = std::move(bytes);
  cut_[i] = cut;
  // Set even after a failure, so wait_for_end still sees the stream as ended.
  done_[i] = true;
  if (!ok) failed_ = true;
  cv_.notify_all();
}

}  // namespace kinst
