// scripts/page-packages.sh: the page's packages are installed again whenever the lock file's
// content differs from the one they were installed from, and only then. A stand-in npm records
// its calls and makes node_modules, or fails when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "util/process.hpp"

namespace fs = std::filesystem;
using quorel::testing::TempDir;

namespace {

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PagePackages : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ui());
    write(ui() / "package-lock.json", R"({"lockfileVersion": 3, "packages": {"node_modules/a": {}}})");
    write(npm(), "#!/bin/sh\n"
                 "echo \"$*\" >> npm-calls\n"
                 "[ -z \"$NPM_FAILS\" ] || exit 1\n"
                 "rm -rf node_modules && mkdir node_modules\n");
    fs::permissions(npm(), fs::perms::owner_all);
  }
  fs::path ui() const { return dir_ / "ui"; }
  fs::path npm() const { return dir_ / "npm"; }
  int installs() const {
    std::ifstream in(ui() / "npm-calls");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with("ci ");
    return n;
  }
  int run(bool npm_fails = false) {
    quorel::SpawnOptions o;
    o.argv = {"bash", (fs::path(QUOREL_SOURCE_DIR) / "scripts" / "page-packages.sh").string(), ui().string()};
    o.env = {{"NPM", npm().string()}, {"NPM_FAILS", npm_fails ? "1" : ""}};
    auto child = quorel::spawn(o);
    EXPECT_TRUE(child.has_value());
    return child ? child->wait() : -1;
  }
  TempDir dir_;
};

TEST_F(PagePackages, InstallsOnceThenOnlyWhenTheLockFileChanges) {
  ASSERT_EQ(run(), 0);  // a clean clone
  EXPECT_EQ(installs(), 1);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(installs(), 1);

  // A new lock file whose time is older than the installed packages still counts.
  write(ui() / "package-lock.json", R"({"lockfileVersion": 3, "packages": {"node_modules/b": {}}})");
  fs::last_write_time(ui() / "package-lock.json", fs::last_write_time(ui() / "node_modules") - std::chrono::hours(1));
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(installs(), 2);
}

TEST_F(PagePackages, PackagesWithoutARecordOfTheirLockFileAreInstalledAgain) {
  fs::create_directories(ui() / "node_modules");  // a checkout from before the record
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(installs(), 1);
  EXPECT_FALSE(read(ui() / "node_modules" / ".quorel-lock-hash").empty());
}

TEST_F(PagePackages, AFailedInstallFailsAndIsTriedAgain) {
  EXPECT_NE(run(/*npm_fails=*/true), 0);
  fs::create_directories(ui() / "node_modules");  // what a half-done install may leave
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(installs(), 2);
}

}  // namespace
