// The core command rows through the real dispatcher: the boot snapshot, settings, links,
// host, update and the flag commands.
#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "network/gate.hpp"
#include "support/core_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quorel {
namespace {

using coretest::CoreApp;

TEST(BootSnapshot, FreshStore) {
  // Set before the app is built. The value is a colon-separated list, and fr_FR.UTF-8 comes out as
  // fr-FR: the encoding is dropped and the underscore becomes a hyphen.
  testing::ScopedEnv language("LANGUAGE", "de:fr_FR.UTF-8");
  CoreApp app;
  auto boot = app.call("get_boot");
  ASSERT_TRUE(boot) << boot.error();
  // The whole text is compared, so a renamed, added or reordered member fails here. Absent values
  // must be present as null, not left out.
  EXPECT_EQ(dump_compact(*boot),
            R"({"has_models":false,"runtime":{"running":false,"ready":false,"port":null,"model_path":null,)"
            R"("binary_path":null},"default_model_path":null,"store_set_aside":null,"store_damaged":null,)"
            R"("system_languages":["de","fr-FR"]})");
}

TEST(BootSnapshot, DefaultModelAsStoredAndOnlyPresentModels) {
  CoreApp app;
  app.store().add_model("kept.gguf");
  app.store().add_model("gone.gguf");
  // Only the file goes; the database row stays. has_models therefore has to look at the disk, and
  // it remains true here thanks to kept.gguf alone.
  std::filesystem::remove(app.store().data_dir() / "models" / "gone.gguf");
  auto deleted = (app.store().data_dir() / "models" / "gone.gguf").string();
  ASSERT_TRUE(app.store().db().set_setting("default_model_path", deleted));
  auto boot = app.call("get_boot");
  ASSERT_TRUE(boot) << boot.error();
  EXPECT_EQ((*boot)["has_models"], true);
  // The stored default is reported as it is, even though its file no longer exists.
  EXPECT_EQ((*boot)["default_model_path"], deleted);

  std::filesystem::remove(app.store().data_dir() / "models" / "kept.gguf");
  boot = app.call("get_boot");
  ASSERT_TRUE(boot);
  EXPECT_EQ((*boot)["has_models"], false);
}

TEST(BootSnapshot, BringsTheGateInLineFirst) {
  CoreApp app;
  ASSERT_TRUE(app.store().db().set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(app.store().db().set_setting("offline_mode", "true"));
  // Both the stored setting and the live flag start offline, and the snapshot has to change both:
  // correcting one alone would leave them disagreeing.
  app.state().network->offline = true;
  ASSERT_TRUE(app.call("get_boot"));
  EXPECT_FALSE(app.state().network->offline);  // no model yet: the first download must run
  EXPECT_EQ(app.store().setting("offline_mode"), "false");
}

TEST(BootSnapshot, StoreFailureIsTheError) {
  CoreApp app;
  // Without the table the snapshot cannot be built. The call must fail with the database's message
  // rather than report a store without models.
  app.store().exec_raw("DROP TABLE models");
  auto boot = app.call("get_boot");
  ASSERT_FALSE(boot);
  EXPECT_NE(boot.error().find("models"), std::string::npos) << boot.error();
}

TEST(SettingsCommands, GetAndSet) {
  CoreApp app;
  auto got = app.call("get_settings");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["context_size"], "32768");
  // The count is exact, so exposing a further setting to the page requires a deliberate change
  // here.
  EXPECT_EQ(got->size(), 20u);

  auto set = app.call("set_setting", {{"key", "offline_mode"}, {"value", "true"}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_TRUE(set->is_null());
  // Writing this setting has effects beyond its own row: the live gate flips at once, and
  // web_search_active reads as "false" from then on.
  EXPECT_TRUE(app.state().network->offline);
  EXPECT_EQ((*app.call("get_settings"))["web_search_active"], "false");

  // A key the store itself uses is still refused when it comes from the page, so knowing a key's
  // name is not enough to write it.
  set = app.call("set_setting", {{"key", "offline_migrated_v2"}, {"value", "0"}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "setting non autorisé");

  // The missing argument is caught with the dispatcher's own message, which names both the command
  // and the key.
  set = app.call("set_setting", {{"key", "temperature"}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "command set_setting missing required key value");
}

TEST(LinkCommands, OfflineRefusalReachesThePageUnchanged) {
  CoreApp app;
  app.state().network->offline = true;
  auto r = app.call("open_external_url", {{"url", "https://example.org"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Mode hors-ligne activé : aucune connexion réseau.");
  // The gate has to be opened again, or the offline refusal would hide the URL scheme check tested
  // next.
  app.state().network->offline = false;
  r = app.call("open_external_url", {{"url", "javascript:alert(1)"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "seules les URL http(s) sont autorisées");
}

TEST(HostCommand, AnswersThreeMembers) {
  CoreApp app;
  auto r = app.call("host_recommendation");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_TRUE((*r)["ram_gb"].is_number_unsigned());
}

TEST(UpdateCommand, RunsAsATaskAndHonoursTheGate) {
  // The site is built before the app and so destroyed after it, and the override is in place
  // before the app exists.
  coretest::CoreSite site;
  site.serve("/version.json", 200, R"({"version":"0.2.2","url":"https://x.org/Q.dmg"})", "application/json");
  coretest::EnvOverride env("QUOREL_UPDATE_SITE_URL", site.url());
  CoreApp app;
  auto r = app.call("check_app_update");
  ASSERT_TRUE(r) << r.error();
  // The served version equals the running one, so no update is announced, yet the download address
  // is still passed on.
  EXPECT_EQ(dump_compact(*r),
            R"({"current":"0.2.2","latest":"0.2.2","update_available":false,"download_url":"https://x.org/Q.dmg"})");

  // The site still answers, so the refusal can come only from the gate.
  app.state().network->offline = true;
  r = app.call("check_app_update");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Mode hors-ligne activé : aucune connexion réseau.");
}

TEST(FlagCommands, SetAndReadTheirFlags) {
  CoreApp app;
  auto& s = app.state();
  EXPECT_EQ(*app.call("is_source_scan_busy"), false);
  s.scan->busy = true;
  EXPECT_EQ(*app.call("is_source_scan_busy"), true);

  struct Case {
    const char* command;
    // Points at the app's live flag, so the loop sees what the command itself changed and not a
    // copy.
    std::atomic<bool>* flag;
  } cases[] = {{"cancel_download", &s.download->cancel},
               {"stop_generation", &s.generation->cancel},
               {"cancel_source_scan", &s.scan->cancel}};
  for (const auto& c : cases) {
    // Checked first because a flag that was already set would let a command that does nothing
    // pass.
    ASSERT_FALSE(c.flag->load()) << c.command;
    auto r = app.call(c.command);
    ASSERT_TRUE(r) << c.command;
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(c.flag->load()) << c.command;
  }
  // Asking for a stop only raises the cancel flag; it must not touch the busy state.
  EXPECT_FALSE(s.generation->busy);
}

// The page gets a plain text of ours; the missing object's name goes to the log.
TEST(FlagCommands, UnregisteredStateIsRefused) {
  CoreApp app;
  // Dropping these two objects leaves the commands that need them registered, so each call reaches
  // its handler's lookup and fails there.
  app.state().download.reset();
  app.state().network.reset();
  std::vector<std::string> logged;
  // Declared outside the block so they outlive the capture, which ends before the first assertion
  // runs.
  Result<Json> r, boot;
  {
    testing::LogCapture log;
    r = app.call("cancel_download");
    boot = app.call("get_boot");
    logged = log.lines();
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), unregistered_state_text);
  ASSERT_FALSE(boot);
  EXPECT_EQ(boot.error(), unregistered_state_text);
  // Exactly one line per refused call, in call order: the download command first, then the boot
  // snapshot.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("DownloadControl"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("NetworkGate"), std::string::npos) << logged[1];
}

}  // namespace
}  // namespace quorel

namespace quorel {
namespace {

// A no-break space is Unicode white space: an id made of it alone is blank.
TEST(MessageIdRule, NoBreakSpaceAloneIsBlank) {
  coretest::CoreApp app;
  for (const char* command : {"delete_message", "update_message_content"}) {
    // In UTF-8 this character takes two bytes, neither of them an ASCII space, so a byte-wise
    // blank test would accept the id. Both commands get the same arguments and must refuse with
    // the same text.
    auto r = app.call(command, {{"id", "\u00a0"}, {"content", "x"}});
    ASSERT_FALSE(r) << command;
    EXPECT_EQ(r.error(), "message invalide");
  }
}

}  // namespace
}  // namespace quorel
