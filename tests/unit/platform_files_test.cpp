// The platform's folder and file calls that the installers write through, on
// the real file system of a temporary folder: what counts as success when
// nothing is there, and what a taken path reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/files.h"
#include "platform/sha256.h"
#include "support/temp_home.h"

namespace kinst {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

TEST(PlatformFiles, RemovingAFileThatIsNotThereSucceedsButAFolderIsNotAFile) {
  TempHome home;
  const fs::path file = home.home() / "marker";
  write_file(file, "x");
  write_file(home.home() / "plain", "x");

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

  write_file(home.home() / "blocked", "x");
  EXPECT_FALSE(os::create_folders(home.home() / "blocked" / "d"));
}

TEST(PlatformFiles, AFolderIsRenamedWithItsContentToAFreePath) {
  TempHome home;
  const fs::path from = home.home() / "staging" / "unpacked";
  fs::create_directories(from / "bin");
  write_file(from / "bin" / "tool", "payload");
  const fs::path to = home.home() / "runtime";

  ASSERT_TRUE(os::rename_to_new_path(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(*os::read_regular_file(to / "bin" / "tool", 100), "payload");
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

// What stands at a name is never replaced or written into by the calls that
// make a new file (CREATE_NEW on Windows, O_EXCL elsewhere).
TEST(PlatformFiles, NewFilesNeverTakeAnExistingName) {
  TempHome home;
  const fs::path folder = home.home() / "files";
  fs::create_directories(folder);
  const fs::path taken = folder / "config.json";
  const fs::path source = folder / "source.json";
  write_file(taken, "theirs");
  write_file(source, "ours");

  auto created = os::create_new_file(taken, false);
  ASSERT_FALSE(created);
  EXPECT_TRUE(os::is_exists_error(created.error()));
  auto copied = os::copy_to_new_file(source, taken);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), std::errc::file_exists);
  EXPECT_FALSE(os::rename_to_new_path(source, taken));
  EXPECT_EQ(*os::read_regular_file(taken, 100), "theirs");
  EXPECT_EQ(*os::read_regular_file(source, 100), "ours");

  // Unique names sit beside their pattern and differ each time.
  auto first = os::create_unique_file(taken, false);
  auto second = os::create_unique_file(taken, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path.parent_path(), taken.parent_path());
  EXPECT_EQ(first->path.extension(), ".json");
  EXPECT_NE(first->path, second->path);
  ASSERT_TRUE(first->file.close() && second->file.close());

  // The atomic write replaces the file itself, and leaves only it.
  ASSERT_TRUE(os::write_file_atomically(taken, "new"));
  EXPECT_EQ(*os::read_regular_file(taken, 100), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST(PlatformFiles, RegularFilesAreReadWithinTheirBound) {
  TempHome home;
  const fs::path file = home.home() / "a.txt";
  write_file(file, "12345");
  EXPECT_EQ(*os::read_regular_file(file, 5), "12345");
  EXPECT_EQ(os::read_regular_file(file, 4).error().failure, os::ReadFailure::too_large);
  EXPECT_EQ(os::read_regular_file(home.home() / "none", 5).error().failure, os::ReadFailure::missing);
  fs::create_directories(home.home() / "folder");
  EXPECT_FALSE(os::read_regular_file(home.home() / "folder", 5));
}

TEST(PlatformFiles, AFileLargerThanOnePieceIsDigestedWhole) {
  TempHome home;
  const fs::path file = home.home() / "large.bin";
  std::string content;
  for (int i = 0; content.size() < 200 * 1024; ++i) content += std::to_string(i) + ",";
  write_file(file, content);

  auto digest = sha256_file_hex(file);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, sha256_hex(content));
  EXPECT_FALSE(sha256_file_hex(home.home() / "missing.bin"));
}

}  // namespace
}  // namespace kinst
