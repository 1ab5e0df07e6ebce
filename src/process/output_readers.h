// Both output streams of a child read at once, each on a thread of its own,
// so that neither stream can fill up while the caller waits for the other or
// for the exit.  Each stream is read to its end but only its head is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/processes.h"

namespace kinst {

// The head of each stream that is kept; the rest is read and dropped, so a
// child that floods its output costs no memory.  Eight times the 8192 bytes
// a CommandOutput keeps, because masking runs before that cut and can only
// mask what it sees: a key word with its sign and white space, and a token of
// any realistic length (API keys, npm tokens, JSON web tokens: a few KB),
// that start in the first 8192 bytes end well inside 64 KiB, and masking the
// head then gives the same first 8192 bytes as masking the whole stream.
// What still runs on at the end of the head is masked as cut off
// (redact_command_output_head).
inline constexpr std::size_t kKeptOutputBytes = 64 * 1024;

class OutputReaders {
 public:
  using Clock = std::chrono::steady_clock;

  // A missing pipe reads as an empty stream.
  OutputReaders(std::shared_ptr<os::OutputPipe> out, std::shared_ptr<os::OutputPipe> err);
  ~OutputReaders();
  OutputReaders(const OutputReaders&) = delete;
  OutputReaders& operator=(const OutputReaders&) = delete;

  enum class Outcome { Done, Failed, TimedOut };

  // Waits until both readers have finished or one has failed, or until the
  // deadline.  Readers that have already finished count even when the
  // deadline has passed.
  Outcome join(Clock::time_point deadline);

  // True when both streams ended by the deadline, read failures included (a
  // stream that could not be read takes as empty).
  bool wait_for_end(Clock::time_point deadline);

  // Stops both readers and waits for their threads; their bytes are dropped.
  void abort();

  // The kept bytes of stream 0 (standard output) or 1 (standard error).
  std::string take(std::size_t i);
  // True when the stream went on past what was kept.
  bool cut(std::size_t i);

 private:
  void read(std::size_t i);

  std::shared_ptr<os::OutputPipe> pipes_[2];
  std::thread threads_[2];
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string bytes_[2];
  bool cut_[2] = {false, false};
  bool done_[2] = {false, false};
  bool failed_ = false;
};

}  // namespace kinst
