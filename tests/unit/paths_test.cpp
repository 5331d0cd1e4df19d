// The data folder and its sub-folders: where they are, how they are created, what fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "paths/paths.hpp"
#include "support/temp_dir.hpp"

namespace quorel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Masks off the file type and keeps the permission bits with setuid, setgid and sticky. The zeroed
// struct makes a failed stat read as mode 0, which matches none of the expected values.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PathsTest, AbsoluteXdgDataHomeIsUsed) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  auto dir = paths::app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, tmp.path() / "Quorel");
  EXPECT_EQ(mode_of(*dir), 0700u) << "a new data folder is private";
}

TEST(PathsTest, RelativeXdgDataHomeFallsBackToHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  // The XDG rules count only absolute paths as valid, so this value is ignored and not resolved
  // against the working directory.
  ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
  auto dir = paths::app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home.path() / ".local" / "share" / "Quorel");
}

TEST(PathsTest, NoHomeFolder) {
  // Both variables are unset, because either of them alone would be enough to find a folder.
  ScopedEnv h("HOME", std::nullopt);
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  // Asked through a sub-folder to show that the error of the data folder is passed on unchanged.
  auto dir = paths::bin_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "impossible de trouver le dossier data");
}

TEST(PathsTest, ExistingFolderKeepsItsMode) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  std::filesystem::create_directory(tmp.path() / "Quorel");
  // 0750 differs both from 0700, given to new folders, and from the usual 0755, so any resetting
  // of the mode would show.
  chmod((tmp.path() / "Quorel").c_str(), 0750);
  ASSERT_TRUE(paths::app_data_dir());
  EXPECT_EQ(mode_of(tmp.path() / "Quorel"), 0750u);
}

TEST(PathsTest, SubFoldersAreCreatedInOneCallAndTwice) {
  TempDir tmp;
  // None of the parents exist yet. The second round of the loop then meets every folder already in
  // place, which must succeed too.
  ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "deep" / "er").string());
  for (int i = 0; i < 2; ++i) {
    auto bin = paths::bin_dir();
    ASSERT_TRUE(bin) << bin.error();
    EXPECT_EQ(*bin, tmp.path() / "deep" / "er" / "Quorel" / "bin");
    EXPECT_TRUE(std::filesystem::is_directory(*bin));
  }
  EXPECT_TRUE(paths::models_dir());
  EXPECT_TRUE(paths::attachments_dir());
}

TEST(PathsTest, AFileInPlaceOfAFolderFailsWithTheSystemText) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  ASSERT_TRUE(paths::app_data_dir());
  // The temporary stream is closed at the end of this statement, so the file exists before
  // models_dir() runs.
  std::ofstream(tmp.path() / "Quorel" / "models") << "not a folder";
  auto models = paths::models_dir();
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error(), "File exists");
  EXPECT_TRUE(paths::app_data_dir()) << "the data folder itself is still fine";
}

}  // namespace
}  // namespace quorel
