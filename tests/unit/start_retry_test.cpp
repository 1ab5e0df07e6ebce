// Starting again after a passing failure: only such failures are tried again,
// a bounded number of times, and a stop ends the tries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "process/start_retry.h"

namespace kinst {
namespace {

using namespace std::chrono_literals;

// A start that fails for a passing reason on this system, and one that fails
// the same way every time (the file is missing).
#ifdef _WIN32
const std::error_code kPassing(ERROR_SHARING_VIOLATION, std::system_category());
#else
const std::error_code kPassing(ETXTBSY, std::system_category());
#endif
const std::error_code kLasting(2, std::system_category());

TEST(StartWithRetry, TriesAgainOnlyAfterPassingFailuresAndNoMoreThanAllowed) {
  struct Case {
    const char* what;
    std::vector<std::error_code> answers;  // of the tries in turn; the last repeats
    int tries_made;
    std::error_code result;
  } cases[] = {
      {"starts at once", {{}}, 1, {}},
      {"starts at the third try", {kPassing, kPassing, {}}, 3, {}},
      {"never lets go", {kPassing}, 4, kPassing},
      {"missing file", {kLasting}, 1, kLasting},
      {"passing, then missing", {kPassing, kLasting}, 2, kLasting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int tries = 0;
    const std::error_code result = start_with_retry("program", StartRetry{.tries = 4, .pause = 1ms}, [&] {
      const std::error_code answer = c.answers[std::min<std::size_t>(tries, c.answers.size() - 1)];
      ++tries;
      return answer;
    });
    EXPECT_EQ(tries, c.tries_made);
    EXPECT_EQ(result, c.result);
  }
}

TEST(StartWithRetry, StopEndsTheTries) {
  StopSource source;
  source.request_stop();
  int tries = 0;
  const std::error_code result = start_with_retry(
      "program", StartRetry{.tries = 4, .pause = 1ms},
      [&] {
        ++tries;
        return kPassing;
      },
      source.get_token());
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(result, kPassing);
}

}  // namespace
}  // namespace kinst
