// "ensure_runtime" end to end: a release archive served on loopback, checked against its
// digest, extracted into the bin folder and tagged. Runs the stray-server sweep, hence serial.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "build_config.hpp"
#include "network/gate.hpp"
#include "runtime/install.hpp"
#include "runtime/locate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/runtime_archive.hpp"
#include "support/runtime_fixture.hpp"
#include "util/random.hpp"

namespace quorel::runtime {
namespace {

namespace fs = std::filesystem;
using rttest::ArchiveEntry;

// The tests run ensure_llama_server against a loopback host and look at what is left in a
// sandboxed bin folder: files, modes, tag, events and the number of requests made. serve() comes
// before install(), since it sets the address and digest that the install reads from the
// environment. All install() calls of a test share the same gate, runtime state and event list, so
// a second call meets what the first one left. This archive is the usual input; its modes differ
// on purpose from those expected after the install.
std::vector<ArchiveEntry> linux_release() {
  return {
      {ArchiveEntry::dir, "build/bin/", "", 0755},
      {ArchiveEntry::file, "build/bin/llama-server", "server", 0600},
      {ArchiveEntry::file, "build/bin/libllama.so.0", "lib", 0600},
      {ArchiveEntry::symlink, "build/bin/libllama.so", "libllama.so.0", 0777},
      {ArchiveEntry::file, "build/bin/ggml.metal", "shader", 0600},
      {ArchiveEntry::file, "build/bin/llama-cli", "tool", 0755},
  };
}

class InstallTest : public ::testing::Test {
 protected:
  // The modes checked below depend on the umask, so it is fixed at 022. It belongs to the whole
  // process, hence the restore in TearDown().
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  // Serves `archive` as this build's release archive, with its real digest unless told.
  void serve(const std::string& archive, std::optional<std::string> digest = std::nullopt) {
    host_ = std::make_unique<rttest::ReleaseHost>(
        std::string("/") + build::runtime_release_tag + "/" + build::runtime_archive_name, archive);
    url_env_ = std::make_unique<rttest::ScopedEnv>("QUOREL_RUNTIME_RELEASE_URL", host_->base_url());
    // By default the digest is computed from the bytes served, so even a damaged archive passes
    // this check and fails later, in extraction.
    sha_env_ = std::make_unique<rttest::ScopedEnv>("QUOREL_RUNTIME_RELEASE_SHA256", digest.value_or(sha256_hex(archive)));
  }
  Outcome<std::string> install() { return ensure_llama_server(gate, runtime, events); }
  // lstat looks at a link itself and not at its target. A missing file gives -1, which no real
  // mode can equal, so the same call also checks absence.
  int mode_of(const std::string& name) {
    struct stat st{};
    if (::lstat((sandbox.bin_dir() / name).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
  }
  // Compares the whole event as compact text, so the key order and the null fields matter. Without
  // any event the answer is false.
  bool last_event_is_done() {
    auto ev = events.events();
    if (ev.empty()) return false;
    return ev.back().first == "runtime:download" &&
           dump_compact(ev.back().second) == R"({"kind":"runtime","downloaded":0,"total":null,"done":true,"error":null})";
  }

  rttest::RuntimeSandbox sandbox;
  NetworkGate gate;
  RuntimeState runtime;
  rttest::RecordingEmitter events;
  // The host is declared before the two variables that point to it, so it is destroyed after them.
  std::unique_ptr<rttest::ReleaseHost> host_;
  std::unique_ptr<rttest::ScopedEnv> url_env_, sha_env_;
  mode_t old_umask_ = 0;
};

TEST_F(InstallTest, InstallsATarGzThenAnswersOfflineWithoutTheNetwork) {
  serve(rttest::make_tar_gz(linux_release()));
  auto path = install();
  ASSERT_TRUE(path) << path.error();
  const auto bin = sandbox.bin_dir();
  EXPECT_EQ(*path, (bin / "llama-server").string());
  // The archive stores the server and the library as 0600 and the install gives them 0755. The
  // shader, also 0600, becomes 0644.
  EXPECT_EQ(mode_of("llama-server"), 0755);
  EXPECT_EQ(mode_of("libllama.so.0"), 0755);
  EXPECT_EQ(fs::read_symlink(bin / "libllama.so"), "libllama.so.0");
  EXPECT_EQ(mode_of("ggml.metal"), 0644);
  // -1 means absent: llama-cli is in the archive but is not installed.
  EXPECT_EQ(mode_of("llama-cli"), -1);
  EXPECT_EQ(rttest::read_file(bin / ".llama-cpp-tag"), build::runtime_tag_text);
  EXPECT_FALSE(fs::exists(bin / build::runtime_archive_name));
  EXPECT_TRUE(last_event_is_done());
  EXPECT_EQ(host_->requests() > 0, true);

  // The count taken here must not move during the second call, which has to answer from disk while
  // offline.
  const int served = host_->requests();
  gate.offline = true;
  auto again = install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(host_->requests(), served);
  EXPECT_TRUE(last_event_is_done());
}

TEST_F(InstallTest, DamagedArchiveLeavesNoTag) {
  // The archive name picks the reader, and this build's name is a tar.gz: ZIP extraction is
  // covered by the bundle tests. A ZIP served under this name is damaged gzip data here.
  serve(rttest::make_zip(linux_release()));
  // The digest matches the ZIP's bytes, so the failure comes from reading the archive.
  auto path = install();
  ASSERT_FALSE(path);
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / ".llama-cpp-tag"));
}

TEST_F(InstallTest, DigestMismatchExtractsNothing) {
  // This has the length of a SHA-256 in hex but is not the archive's, so the comparison itself is
  // what fails.
  serve(rttest::make_tar_gz(linux_release()), std::string(64, '0'));
  auto path = install();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), runtime_digest_mismatch_text);
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / "llama-server"));
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / ".llama-cpp-tag"));
  // The refused download is removed too, and not only left unextracted.
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / build::runtime_archive_name));
}

TEST_F(InstallTest, ArchiveWithoutLibrariesIsIncomplete) {
  serve(rttest::make_tar_gz({{ArchiveEntry::file, "bin/llama-server", "server", 0755}}));
  auto path = install();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "runtime llama.cpp incomplet après extraction (libs manquantes)");
  // The extracted server stays in place after this failure. The missing tag is what sets such a
  // folder apart from a finished install.
  EXPECT_TRUE(fs::exists(sandbox.bin_dir() / "llama-server"));
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / build::runtime_archive_name));
  EXPECT_FALSE(fs::exists(sandbox.bin_dir() / ".llama-cpp-tag"));
}

TEST_F(InstallTest, StaleInstallIsClearedAndLogsKept) {
  const auto bin = sandbox.bin_dir();
  fs::create_directories(bin);
  for (const char* name : {"llama-server", "libold.so", "libold.so.3", "old.metal", "llama-b1-bin.zip",
                           "llama-b1.tar.gz.partial", "llama-server.log", "llama-embed.log", "notes.txt"})
    rttest::write_file(bin / name, "old");
  // This tag differs from the build's own, so the files around it count as an older install and
  // are replaced.
  rttest::write_file(bin / ".llama-cpp-tag", "b1:ubuntu-x64");
  serve(rttest::make_tar_gz(linux_release()));
  ASSERT_TRUE(install());
  for (const char* gone : {"libold.so", "libold.so.3", "old.metal", "llama-b1-bin.zip", "llama-b1.tar.gz.partial"})
    EXPECT_FALSE(fs::exists(bin / gone)) << gone;
  // The clearing goes by name: the logs and a file it does not know survive, next to the old
  // libraries and archives that go.
  for (const char* kept : {"llama-server.log", "llama-embed.log", "notes.txt"}) EXPECT_TRUE(fs::exists(bin / kept)) << kept;
  // The file held "old" before, so the content shows that it was replaced.
  EXPECT_EQ(rttest::read_file(bin / "llama-server"), "server");
}

TEST_F(InstallTest, OfflineWithoutAnInstallFails) {
  serve(rttest::make_tar_gz(linux_release()));
  gate.offline = true;
  auto path = install();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "Mode hors-ligne activé : aucune connexion réseau.");
  // The gate refuses before the host is contacted at all.
  EXPECT_EQ(host_->requests(), 0);
}

TEST_F(InstallTest, ConcurrentCallsInstallOnce) {
  serve(rttest::make_tar_gz(linux_release()));
  // Both threads use the same gate, runtime state and event list, so the install itself has to put
  // the two calls in order.
  auto a = std::async(std::launch::async, [&] { return install(); });
  auto b = std::async(std::launch::async, [&] { return install(); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(*ra, *rb);
  // One probe and one body for one download; the second call found the install complete.
  const int served = host_->requests();
  ASSERT_TRUE(install());
  EXPECT_EQ(host_->requests(), served);
  // Two separate downloads, with a probe and a body each, would have made 4 requests.
  EXPECT_LE(served, 2);
}

// A server link whose target is gone is no server: it is neither run nor taken as installed.
TEST_F(InstallTest, DanglingServerLinkIsInstalledAgain) {
  const auto bin = sandbox.bin_dir();
  fs::create_directories(bin);
  // The library and this build's tag are in place, so the broken link is the one thing that can
  // make the install run again.
  fs::create_symlink(bin / "llama-server.gone", bin / "llama-server");
  rttest::write_file(bin / "libllama.so", "lib");
  rttest::write_file(bin / ".llama-cpp-tag", build::runtime_tag_text);
  auto found = find_llama_server();
  // A server found elsewhere is accepted; just this path is ruled out. The message is evaluated on
  // failure alone, when `found` does hold a value.
  EXPECT_TRUE(!found || *found != bin / "llama-server") << found.value();
  serve(rttest::make_tar_gz(linux_release()));
  auto path = install();
  ASSERT_TRUE(path) << path.error();
  EXPECT_GT(host_->requests(), 0);
  // The link has to be replaced by a real file, and not written through to its missing target.
  EXPECT_FALSE(fs::is_symlink(bin / "llama-server"));
  EXPECT_EQ(rttest::read_file(bin / "llama-server"), "server");
}

// The install ends the running chat server, and the status says so.
TEST_F(InstallTest, ReplacingTheServerEndsTheRunningOne) {
  // The bin folder has no server yet, so the double on the PATH is the one that runs first.
  rttest::DoubleOnPath fake{sandbox.tmp()};
  const auto model = sandbox.make_model("m.gguf");
  auto started = runtime.start(model.string(), RuntimeOpts{}, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(runtime.status().ready);
  serve(rttest::make_tar_gz(linux_release()));
  ASSERT_TRUE(install());
  // Both views must agree: the status no longer says ready, and the process itself is gone.
  EXPECT_FALSE(runtime.status().ready);
  EXPECT_FALSE(runtime.child_alive());
}

}  // namespace
}  // namespace quorel::runtime
