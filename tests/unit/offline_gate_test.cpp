// The offline gate: its one-time migration, the first-setup exception, and that a failing
// store never turns the user's offline choice off.
#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "network/gate.hpp"
#include "network/offline.hpp"
#include "support/core_store.hpp"

namespace quorel {
namespace {

using coretest::CoreApp;
using coretest::CoreStore;

TEST(OfflineGate, FirstSyncMigratesOnceAndSwitchesOff) {
  CoreStore store;
  store.add_model("a.gguf");  // the exception does not apply: only the migration acts
  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  NetworkGate gate;
  gate.offline = true;
  sync_offline_gate(store.db(), gate);
  EXPECT_FALSE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "false");
  EXPECT_EQ(store.setting("offline_migrated_v2"), "1");

  // Once migrated, the user's choice holds.
  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  sync_offline_gate(store.db(), gate);
  EXPECT_TRUE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "true");
}

TEST(OfflineGate, AnyMarkerValueSkipsTheMigration) {
  CoreStore store;
  store.add_model("a.gguf");
  ASSERT_TRUE(store.db().set_setting("offline_migrated_v2", ""));
  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  NetworkGate gate;
  sync_offline_gate(store.db(), gate);
  EXPECT_TRUE(gate.offline);
}

TEST(OfflineGate, NoModelInstalledAllowsTheFirstDownloads) {
  CoreStore store;
  ASSERT_TRUE(store.db().set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  NetworkGate gate;
  gate.offline = true;
  sync_offline_gate(store.db(), gate);
  EXPECT_FALSE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "false");

  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  store.add_model("a.gguf");
  sync_offline_gate(store.db(), gate);
  EXPECT_TRUE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "true");
}

TEST(OfflineGate, OnlyExactTrueIsOffline) {
  CoreStore store;
  store.add_model("a.gguf");
  ASSERT_TRUE(store.db().set_setting("offline_migrated_v2", "1"));
  NetworkGate gate;
  for (const char* value : {"True", "TRUE", " true", "1", "yes", ""}) {
    ASSERT_TRUE(store.db().set_setting("offline_mode", value));
    gate.offline = true;
    sync_offline_gate(store.db(), gate);
    EXPECT_FALSE(gate.offline) << value;
    EXPECT_EQ(store.setting("offline_mode"), value);
  }
  ASSERT_TRUE(store.db().clear_setting("offline_mode"));
  gate.offline = true;
  sync_offline_gate(store.db(), gate);
  EXPECT_FALSE(gate.offline);
}

// A store that cannot be read leaves the gate and the stored choice as they were.
TEST(OfflineGate, FailedSettingsReadsChangeNothing) {
  CoreStore store;
  store.exec_raw("DROP TABLE settings");
  for (bool before : {true, false}) {
    NetworkGate gate;
    gate.offline = before;
    sync_offline_gate(store.db(), gate);
    EXPECT_EQ(gate.offline, before);
  }
}

TEST(OfflineGate, FailedModelListingKeepsTheOfflineChoice) {
  CoreStore store;
  ASSERT_TRUE(store.db().set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(store.db().set_setting("offline_mode", "true"));
  store.exec_raw("DROP TABLE models");
  NetworkGate gate;
  sync_offline_gate(store.db(), gate);
  EXPECT_TRUE(gate.offline);
  EXPECT_EQ(store.setting("offline_mode"), "true");
}

// Deleting a model through its command: the last one takes the offline mode with it, so the
// onboarding can download again; while another model stays, the user's choice holds.
TEST(OfflineGate, DeletingTheLastModelSwitchesItOff) {
  CoreApp app;
  app.store().add_model("a.gguf");
  app.store().add_model("b.gguf");
  ASSERT_TRUE(app.store().db().set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(app.call("set_setting", {{"key", "offline_mode"}, {"value", "true"}}));

  ASSERT_TRUE(app.call("delete_model", {{"id", "a.gguf"}}));
  EXPECT_EQ((*app.call("get_settings"))["offline_mode"], "true");
  EXPECT_TRUE(app.state().network->offline);

  auto deleted = app.call("delete_model", {{"id", "b.gguf"}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ((*app.call("get_settings"))["offline_mode"], "false");
  EXPECT_FALSE(app.state().network->offline);
}

}  // namespace
}  // namespace quorel
