// A process writing kestrune.json through the atomic write is killed at
// random moments: afterwards the file must be the whole old or the whole new
// text, never a part of either and never missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "installer/config/config_files.h"
#include "platform/files.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string("<unreadable>");
}

// Large enough that a kill often lands while the temporary file is written
// or flushed; every byte differs between the two versions.
std::string version(char fill) {
  return "{\n  \"fill\": \"" + std::string(512 * 1024, fill) + "\"\n}";
}

TEST(AtomicWriteUnderKill, FileIsAlwaysWholeOldOrWholeNew) {
  testing::TempHome home;
  const fs::path config = home.home() / ".kestrune" / "kestrune.json";
  const std::string a = version('a');
  const std::string b = version('b');
  ASSERT_TRUE(write_kestrune_config(config, a).has_value());

  std::mt19937 random(std::random_device{}());
  int caught_mid_write = 0;
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) (void)write_kestrune_config(config, i % 2 == 0 ? b : a);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string text = read_text(config);
    ASSERT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
    // A kill before the move leaves the write's temporary file beside it;
    // it is counted and cleared so that the next round counts its own.
    bool left_temp = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(config.parent_path())) {
      if (os::unique_name_stem(entry.path().filename(), ".tmp") == fs::path("kestrune.json")) {
        left_temp = true;
        fs::remove(entry.path());
      }
    }
    if (left_temp) ++caught_mid_write;
  }
  ::testing::Test::RecordProperty("rounds_killed_before_the_move", caught_mid_write);
  std::cout << caught_mid_write << " of " << kRounds << " kills landed before the move\n";
}

}  // namespace
}  // namespace kinst
