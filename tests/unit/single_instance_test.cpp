// One running app per data folder: the lock, the request to present the window, and what a
// run that was killed leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using platform::SingleInstance;
using testing::TempDir;
using namespace std::chrono_literals;

// Claims the folder; the held instance, or null when another holds it.
std::unique_ptr<SingleInstance> claim(const fs::path& dir, std::atomic<int>* presented = nullptr) {
  auto claimed = SingleInstance::claim(dir, [presented] {
    if (presented) ++*presented;
  });
  EXPECT_TRUE(claimed) << claimed.error();
  if (!claimed || !*claimed) return nullptr;
  return std::move(**claimed);
}

bool eventually(const std::atomic<int>& count, int expected) {
  for (int i = 0; i < 200 && count.load() < expected; ++i) std::this_thread::sleep_for(50ms);
  return count.load() == expected;
}

TEST(SingleInstance, ALaterStartOnTheSameFolderAsksTheFirstToPresentItsWindow) {
  TempDir dir, other;
  std::atomic<int> presented{0};
  auto first = claim(dir.path(), &presented);
  ASSERT_TRUE(first);
  EXPECT_EQ(claim(dir.path()), nullptr);
  EXPECT_TRUE(eventually(presented, 1));
  EXPECT_EQ(claim(dir.path()), nullptr);
  EXPECT_TRUE(eventually(presented, 2));
  // Another data folder is another instance.
  std::atomic<int> other_presented{0};
  auto beside = claim(other.path(), &other_presented);
  EXPECT_TRUE(beside);
  EXPECT_EQ(other_presented.load(), 0);
  EXPECT_EQ(presented.load(), 2);
  // A start given time takes the folder once the run that holds it has ended.
  std::thread ending([&] {
    std::this_thread::sleep_for(300ms);
    first.reset();
  });
  auto waited = SingleInstance::claim(dir.path(), [] {}, 20s);
  ending.join();
  ASSERT_TRUE(waited) << waited.error();
  EXPECT_TRUE(*waited);
  EXPECT_EQ(presented.load(), 2);
}

// A run killed with SIGKILL leaves its lock file and socket behind: neither blocks the next
// start, which listens in its turn.
TEST(SingleInstance, WhatAKilledRunLeavesDoesNotBlockTheNextStart) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claimed = SingleInstance::claim(dir.path(), [] {});
    char held = claimed && *claimed ? 1 : 0;
    (void)!write(ready[1], &held, 1);
    pause();
    std::_Exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 1);
  EXPECT_EQ(claim(dir.path()), nullptr);  // held while it runs
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(fs::exists(dir / ".instance.sock"));

  std::atomic<int> presented{0};
  auto next = claim(dir.path(), &presented);
  ASSERT_TRUE(next);
  EXPECT_EQ(claim(dir.path()), nullptr);
  EXPECT_TRUE(eventually(presented, 1));
}

}  // namespace
}  // namespace quorel
