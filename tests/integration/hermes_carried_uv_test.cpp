// Placing the carried uv.exe in a temporary folder: a fresh install, an
// equal file left alone, another file replaced, a damaged payload, and an
// old uv.exe that cannot be deleted.
#include <gtest/gtest.h>

#include <fstream>

#include "installer/hermes/carried_uv.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "support/files.h"
#include "platform/sha256.h"

namespace kinst::hermes {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const std::string kCarried = "MZ carried uv bytes";

Payload payload(const std::string& bytes, std::string_view sha256) {
  return Payload{std::as_bytes(std::span(bytes.data(), bytes.size())), sha256};
}

// Whether a temporary file was left in the folder of uv.exe.
bool temp_file_left(const fs::path& base) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base / "hermes" / "bin", ignored)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST(CarriedUv, Install) {
  const std::string digest = sha256_hex(kCarried);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  enum class Before { Nothing, Same, Other, Folder };
  struct Case {
    const char* name;
    Before before;
    std::string sha256;
    std::optional<std::string_view> error;
  } cases[] = {
      {"fresh", Before::Nothing, digest, std::nullopt},
      {"equal_left_alone", Before::Same, digest, std::nullopt},
      {"other_replaced", Before::Other, digest, std::nullopt},
      {"digest_mismatch", Before::Nothing, sha256_hex("something else"), kCarriedUvDigestMismatchMessage},
      {"upper_case_digest", Before::Nothing, upper, kCarriedUvDigestMismatchMessage},
      {"mismatch_touches_nothing", Before::Other, sha256_hex("x"), kCarriedUvDigestMismatchMessage},
      // A folder in its place cannot be deleted as a file: the in-use case.
      {"folder_at_target", Before::Folder, digest, kUvInUseMessage},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path base = dir.path();
    const fs::path target = carried_uv_target(base);
    if (c.before == Before::Same) write_file(target, kCarried);
    if (c.before == Before::Other) write_file(target, "old uv");
    if (c.before == Before::Folder) fs::create_directories(target / "inside");
    std::optional<fs::file_time_type> old_time;
    if (c.before == Before::Same || c.before == Before::Other) {
      // Two days back, as the file system keeps it (Windows in 100 ns steps).
      fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(48));
      old_time = fs::last_write_time(target);
    }

    const auto installed = install_carried_uv(base, payload(kCarried, c.sha256));

    if (c.error) {
      EXPECT_EQ(installed.error(), make_install_error(InstallErrorCode::CommandFailed, *c.error)) << c.name;
    } else {
      EXPECT_EQ(installed, target) << c.name;
      EXPECT_EQ(read_file(target), kCarried) << c.name;
    }
    EXPECT_FALSE(temp_file_left(base)) << c.name;
    switch (c.before) {
      case Before::Nothing:
        // A damaged payload creates no folder at all.
        EXPECT_EQ(fs::exists(base / "hermes"), !c.error) << c.name;
        break;
      case Before::Same:
        EXPECT_EQ(fs::last_write_time(target), old_time) << c.name;
        break;
      case Before::Other:
        EXPECT_EQ(fs::last_write_time(target) == old_time, c.error.has_value()) << c.name;
        if (c.error) {
          EXPECT_EQ(read_file(target), "old uv") << c.name;
        }
        break;
      case Before::Folder:
        EXPECT_TRUE(fs::is_directory(target / "inside")) << c.name;
        break;
    }
  }
}

#ifdef _WIN32
TEST(CarriedUv, RunningUvIsNotReplaced) {
  TempDir dir;
  const fs::path target = carried_uv_target(dir.path());
  write_file(target, "old uv");
  // Held open without delete sharing, as a running program's file is.
  std::ifstream held(target, std::ios::binary);
  ASSERT_TRUE(held.is_open());
  const auto installed = install_carried_uv(dir.path(), payload(kCarried, sha256_hex(kCarried)));
  EXPECT_EQ(installed.error(), make_install_error(InstallErrorCode::CommandFailed, kUvInUseMessage));
  EXPECT_FALSE(temp_file_left(dir.path()));
  held.close();
  EXPECT_EQ(read_file(target), "old uv");
}
#endif

TEST(CarriedUv, TheBuildCarriesItsDigest) {
  const Payload uv = carried_uv();
  if (uv.bytes.empty()) GTEST_SKIP() << "this build carries no uv";
  // Worked out by the build from the very file it embedded.
  EXPECT_EQ(sha256_hex(uv.bytes), uv.sha256);
  TempDir dir;
  ASSERT_TRUE(install_carried_uv(dir.path(), uv));
}

}  // namespace
}  // namespace kinst::hermes
