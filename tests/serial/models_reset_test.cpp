// The factory reset and the delete of a running model, against the llama-server double. Every
// server here is one this test started.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/db.hpp"
#include "models/remove.hpp"
#include "runtime/opts.hpp"
#include "runtime/runtime_state.hpp"
#include "support/hub_sandbox.hpp"
#include "support/hub_server.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;

// Runs factory reset and model removal against real files, a real database and a live child
// process, then reads back what is left on disk, in the tables and in the runtime. Member order
// matters: the sandbox is built from the hub's address and the double from the sandbox's root, so
// both must be declared after what they use.
class ModelsReset : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opened here rather than in a member initializer because ASSERT can end SetUp but cannot be
    // used in a constructor.
    auto opened = Db::open(sandbox.root() / "quorel.db", sandbox.root() / ".db-key");
    ASSERT_TRUE(opened) << opened.error();
    db = std::move(*opened);
  }
  // Also runs after a failed ASSERT, so a test that ends early doesn't leave its child running.
  // The result is dropped because the test may already have stopped the server.
  void TearDown() override { (void)rt.stop(); }

  test::HubServer hub;
  test::HubSandbox sandbox{hub.base_url()};
  rttest::DoubleOnPath fake{sandbox.root()};
  std::unique_ptr<Db> db;
  RuntimeState rt;
  DownloadControl control;
};

TEST_F(ModelsReset, EmptiesEverythingButTheServerProgramAndStopsTheServerFirst) {
  fs::path model = sandbox.models() / "gemma-4-E2B-it-Q4_0.gguf";
  test::write_file(model, std::string(64, 'm'));
  test::write_file(sandbox.models() / "mmproj-gemma-4-E2B-it-Q8_0.gguf");
  test::write_file(sandbox.models() / "stray.gguf.partial");
  // Two levels of folders: deleting only the plain files in the models folder would leave "nested"
  // behind and fail the emptiness check.
  test::write_file(sandbox.models() / "nested" / "deep" / "x.bin");
  test::write_file(sandbox.attachments() / "img.jpg");
  test::write_file(sandbox.bin() / ".llama-cpp-tag", "b1:ubuntu-x64");
  test::write_file(sandbox.bin() / "libmtmd.so");
  ASSERT_TRUE(db->upsert_model({"m1", "Gemma", model.string(), "catalog:gemma4-e2b-q4", 64, std::nullopt,
                                "2024-01-01T00:00:00+00:00"}));
  ASSERT_TRUE(db->create_conversation("c", model.string(), std::nullopt, false));
  ASSERT_TRUE(db->set_setting("default_model_path", model.string()));

  auto started = rt.start(model.string(), runtime::make_opts(8192, "cpu"), std::nullopt);
  ASSERT_TRUE(started) << started.error();
  // Without this check, the later child_alive() expectation would also pass if no server had ever
  // run.
  ASSERT_TRUE(rt.child_alive());

  ASSERT_TRUE(models::factory_reset(*db, rt, control));
  EXPECT_FALSE(rt.status().running);
  EXPECT_FALSE(rt.child_alive());
  EXPECT_TRUE(control.cancel.load());  // stays set until the next download clears it
  // Checked before is_empty, which throws on a missing path. The reset must empty the folder yet
  // keep it.
  EXPECT_TRUE(fs::is_directory(sandbox.models()));
  EXPECT_TRUE(fs::is_empty(sandbox.models()));
  EXPECT_TRUE(fs::is_empty(sandbox.attachments()));
  EXPECT_TRUE(fs::exists(sandbox.bin() / ".llama-cpp-tag"));
  EXPECT_TRUE(fs::exists(sandbox.bin() / "libmtmd.so"));
  EXPECT_TRUE(db->list_models()->empty());
  EXPECT_TRUE(db->list_conversations()->empty());
  // The outer result must hold a value; the inner nullopt means the setting has no value.
  EXPECT_EQ(*db->get_setting("default_model_path"), std::nullopt);
}

TEST_F(ModelsReset, WorksWithoutAnAttachmentsFolder) {
  // No server was started here either, so the reset must also succeed with nothing to stop.
  fs::remove_all(sandbox.attachments());
  EXPECT_TRUE(models::factory_reset(*db, rt, control));
}

TEST_F(ModelsReset, DeletingTheRunningModelStopsTheServer) {
  fs::path model = sandbox.models() / "run.gguf";
  test::write_file(model, std::string(64, 'm'));
  ASSERT_TRUE(db->upsert_model({"m1", "Run", model.string(), "local", 64, std::nullopt, "2024-01-01T00:00:00+00:00"}));
  auto started = rt.start(model.string(), runtime::make_opts(8192, "cpu"), std::nullopt);
  ASSERT_TRUE(started) << started.error();
  // Only the row id is passed, so the row above stores the same path that start() was given.
  ASSERT_TRUE(models::remove_model(*db, rt, "m1"));
  EXPECT_FALSE(rt.child_alive());
  EXPECT_FALSE(fs::exists(model));
}

}  // namespace
}  // namespace quorel
