// The platform's folder and file calls that the installers write through, on
// the real file system of a temporary folder: what counts as success when
// nothing is there, and what a taken path reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "support/sha256.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PlatformFiles, RemovingAFileThatIsNotThereSucceedsButAFolderIsNotAFile) {
  TempHome home;
  const fs::path file = home.home() / "marker";
  write_text(file, "x");
  write_text(home.home() / "plain", "x");

  EXPECT_TRUE(os::remove_file_if_present(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(os::remove_file_if_present(file));                            // gone already
  EXPECT_TRUE(os::remove_file_if_present(home.home() / "none" / "marker"));  // no parent
  EXPECT_TRUE(os::remove_file_if_present(home.home() / "plain" / "marker"));  // parent is a file

  const fs::path folder = home.home() / "folder";
  fs::create_directories(folder / "inside");
  EXPECT_FALSE(os::remove_file_if_present(folder));
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST(PlatformFiles, FoldersAreCreatedWithTheirParentsUnlessAFileIsInTheWay) {
  TempHome home;
  const fs::path deep = home.home() / "a" / "b" / "c";
  EXPECT_TRUE(os::create_folders(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(os::create_folders(deep));  // already there

  write_text(home.home() / "blocked", "x");
  EXPECT_FALSE(os::create_folders(home.home() / "blocked" / "d"));
}

TEST(PlatformFiles, AFolderIsRenamedWithItsContentToAFreePath) {
  TempHome home;
  const fs::path from = home.home() / "staging" / "unpacked";
  fs::create_directories(from / "bin");
  write_text(from / "bin" / "tool", "payload");
  const fs::path to = home.home() / "runtime";

  ASSERT_TRUE(os::rename_to_new_path(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(*os::read_whole_file(to / "bin" / "tool"), "payload");
  EXPECT_FALSE(os::rename_to_new_path(from, home.home() / "again"));  // nothing left to move
}

TEST(PlatformFiles, ATakenPathIsToldApartFromOneThatCannotBeCreated) {
  TempHome home;
  const fs::path file = home.home() / "lock";
  auto first = os::create_new_file(file, /*executable=*/false);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->close());

  auto second = os::create_new_file(file, /*executable=*/false);
  ASSERT_FALSE(second);
  EXPECT_TRUE(os::is_exists_error(second.error()));

  auto no_folder = os::create_new_file(home.home() / "missing" / "lock", /*executable=*/false);
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(os::is_exists_error(no_folder.error()));
}

TEST(PlatformFiles, AFileLargerThanOnePieceIsDigestedWhole) {
  TempHome home;
  const fs::path file = home.home() / "large.bin";
  std::string content;
  for (int i = 0; content.size() < 200 * 1024; ++i) content += std::to_string(i) + ",";
  write_text(file, content);

  auto digest = sha256_file_hex(file);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, sha256_hex(content));
  EXPECT_FALSE(sha256_file_hex(home.home() / "missing.bin"));
}

}  // namespace
}  // namespace kinst
