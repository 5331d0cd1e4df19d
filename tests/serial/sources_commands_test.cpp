// The folder commands through the real dispatcher: the root lifecycle, the single-flight scan,
// removals during a scan, reveal, and the source search plain and hybrid against the
// llama-server double in embedding mode.
#include <gtest/gtest.h>

#include <format>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "commands/commands.hpp"
#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "lib.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "sources/scan_run.hpp"
#include "sources/search.hpp"
#include "support/db_fixture.hpp"
#include "support/hub_emitter.hpp"
#include "support/runtime_fixture.hpp"
#include "util/page_path.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records events; an optional hook sees each one as it is sent.
class HookedEmitter : public test::RecordingEmitter {
 public:
  // Runs on the thread that sends the event, so a hook that blocks holds the sender there. The
  // tests use this to stop a scan at a known point. While it is empty, events are just recorded.
  std::function<void(std::string_view, const Json&)> hook;
  // Records before calling the hook, so a hook that looks at names() or events() already finds the
  // event it was called for.
  void emit(std::string_view event, const Json& payload) override {
    RecordingEmitter::emit(event, payload);
    if (hook) hook(event, payload);
  }
  // Names in the order they were sent, repeats included, so a test can compare the whole sequence
  // or just its two ends.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& [name, payload] : events()) out.push_back(name);
    return out;
  }
};

// Fixture that runs commands through a real Dispatcher on the store shared by the tests. Since
// call() waits for the answer, a test that needs two commands at once must put one of them on
// another thread.
class SourceCommands : public testing::StoreTest {
 protected:
  SourceCommands() {
    // The empty deleter keeps this shared_ptr from destroying the shared store, which is not the
    // fixture's to free and is still needed by later tests.
    register_shared_objects(state, std::shared_ptr<Db>(&testing::shared_store(), [](Db*) {}),
                            std::make_shared<NetworkGate>());
    state.network->offline = true;  // no model and offline: the pass after a scan stays silent
  }
  void SetUp() override {
    StoreTest::SetUp();
    // The tests compare paths as text with those in answers and in the store. Resolving links once
    // here gives each folder a single spelling, even where the temporary directory is itself
    // reached through a link.
    base = fs::canonical(dir.path());
  }
  // A search can leave an embedding server running, so it is stopped here while the state and the
  // sandbox still exist.
  void TearDown() override { state.embed->stop(); }
  // Turns the dispatcher's callback into a blocking call. The promise is shared because
  // std::promise cannot be copied and the callback needs its own hold on it until the answer is
  // set. An error from the command comes back in the Result, while a refused dispatch fails the
  // test.
  Result<Json> call(const std::string& name, Json args = Json::object()) {
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto answer = done->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [done](Result<Json> r) { done->set_value(std::move(r)); }));
    return answer.get();
  }
  // Creates base/name with files f0.txt, f1.txt and so on, each holding "budget " and the folder's
  // name. Zero files gives an empty folder for tests that write their own. An existing folder is
  // kept and its numbered files are written again.
  fs::path folder(const std::string& name, int files) {
    fs::path p = base / name;
    fs::create_directories(p);
    for (int i = 0; i < files; ++i) testing::write_text(p / ("f" + std::to_string(i) + ".txt"), "budget " + name);
    return p;
  }

  rttest::RuntimeSandbox sandbox;
  testing::TempDir dir;
  fs::path base;
  AppState state;
  HookedEmitter events;
  CommandTable table = commands::build_command_table();
  // Must stay below table, state and events: members are built in the order they are declared, and
  // the dispatcher is built from those three. It is also destroyed before them.
  Dispatcher dispatcher{table, state, events};
};

TEST_F(SourceCommands, RootLifecycleGlobalAndProjectScopes) {
  fs::path docs = folder("docs", 3);
  auto added = call("add_source_root", {{"path", docs.string()}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["scope"], "global");
  EXPECT_EQ((*added)["label"], "docs");
  EXPECT_EQ((*added)["file_count"], 3);
  EXPECT_EQ(events.names().back(), "sources:scan-done");
  EXPECT_EQ(events.names().front(), "sources:scan-progress");

  events.clear();
  // The trailing slash is a second spelling of the same folder. Getting the first id back shows
  // that both lead to one root and no duplicate is created.
  auto again = call("add_source_root", {{"path", docs.string() + "/"}});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["id"], (*added)["id"]);
  EXPECT_EQ(events.names(), std::vector<std::string>{"sources:scan-done"});  // no scan, still the event

  auto project = *db().create_project("P", "");
  auto attached = call("attach_project_source_root", {{"projectId", project.id}, {"path", docs.string()}});
  ASSERT_TRUE(attached);
  EXPECT_EQ((*attached)["scope"], "global");
  // The folder was added globally before the project used it, so losing its last project link must
  // not delete it. Compare the project-only folder further down, which goes with its last link.
  ASSERT_TRUE(call("detach_project_source_root", {{"projectId", project.id}, {"rootId", (*added)["id"]}}));
  EXPECT_EQ(db().list_source_roots()->size(), 1u);

  // Global and linked: removal only makes it project-scoped; then a removal deletes it.
  ASSERT_TRUE(call("attach_project_source_root", {{"projectId", project.id}, {"path", docs.string()}}));
  ASSERT_TRUE(call("remove_source_root", {{"id", (*added)["id"]}}));
  EXPECT_TRUE(db().list_source_roots()->empty());
  // list_source_roots no longer shows the folder, but the full list does, still with its 3 files:
  // the change of scope did not throw the index away.
  EXPECT_EQ(db().list_all_source_roots()->at(0).file_count, 3u);
  ASSERT_TRUE(call("remove_source_root", {{"id", (*added)["id"]}}));
  EXPECT_TRUE(db().list_all_source_roots()->empty());

  // A project-only folder: created with the scope project, deleted with its last link.
  fs::path own = folder("own", 1);
  auto own_root = call("attach_project_source_root", {{"projectId", project.id}, {"path", own.string()}});
  ASSERT_TRUE(own_root);
  EXPECT_EQ((*own_root)["scope"], "project");
  // Adding a folder that a project already owns answers with the existing root and does not raise
  // it to global, so the global list stays empty.
  auto as_global = call("add_source_root", {{"path", own.string()}});
  EXPECT_EQ((*as_global)["scope"], "project");
  EXPECT_TRUE(db().list_source_roots()->empty());
  ASSERT_TRUE(call("detach_project_source_root", {{"projectId", project.id}, {"rootId", (*own_root)["id"]}}));
  EXPECT_TRUE(db().list_all_source_roots()->empty());

  EXPECT_EQ(call("attach_project_source_root", {{"projectId", "nope"}, {"path", own.string()}}).error(),
            "projet introuvable");
  // Cleared so that the next check sees the refused add alone: even an add that fails before any
  // scan sends the done event.
  events.clear();
  EXPECT_EQ(call("add_source_root", {{"path", (own / "f0.txt").string()}}).error(), "le chemin n’est pas un dossier");
  EXPECT_EQ(events.names(), std::vector<std::string>{"sources:scan-done"});
  EXPECT_EQ(call("rescan_source_root", {{"id", "nope"}}).error(), "dossier introuvable");
  // With no folder left, a full rescan succeeds with an empty array, while rescanning one unknown
  // id is an error.
  EXPECT_EQ(*call("rescan_source_roots"), Json::array());
}

TEST_F(SourceCommands, AFirstScanCancelledLeavesNoRootAndARescanAnswersEveryFolder) {
  fs::path big = folder("big", 120);
  events.hook = [&](std::string_view name, const Json& p) {
    // Sets the flag from inside the scan, 40 files into 120, so the cancel lands when part of the
    // folder has been handled. The test depends on a progress event that carries exactly 40.
    if (name == "sources:scan-progress" && p["done"] == 40) state.scan->cancel = true;
  };
  EXPECT_EQ(call("add_source_root", {{"path", big.string()}}).error(), "scan annulé");
  // The root row must go along with the cancelled first scan, or a half-indexed folder would stay
  // in the list.
  EXPECT_TRUE(db().list_all_source_roots()->empty());
  events.hook = nullptr;

  fs::path a = folder("a", 1), b = folder("b", 1);
  ASSERT_TRUE(call("add_source_root", {{"path", a.string()}}));
  ASSERT_TRUE(call("add_source_root", {{"path", b.string()}}));
  auto rescanned = call("rescan_source_roots");
  ASSERT_TRUE(rescanned);
  EXPECT_EQ(rescanned->size(), 2u);
}

// One folder that cannot be scanned is named in the answer, and every other folder is still
// rescanned: the new files of the folders listed after it are indexed.
TEST_F(SourceCommands, ARescanOfEveryFolderGoesPastOneThatIsGone) {
  struct Case {
    const char* what;
    // Makes the folder unusable after it has been indexed. Both ways must give the same error: a
    // link put in the folder's place is not followed, although it leads to a real folder with a
    // file in it.
    std::function<void(const fs::path&)> lose;
  } cases[] = {
      {"deleted", [](const fs::path& p) { fs::remove_all(p); }},
      {"become a link",
       [&](const fs::path& p) {
         fs::remove_all(p);
         fs::create_directory_symlink(folder("elsewhere", 1), p);
       }},
  };
  for (const auto& c : cases) {
    // The folder to lose is added between two healthy ones, and both of those get a new file. A
    // rescan that ended at the failure would leave any folder after it at 1 file instead of 2.
    fs::path before = folder("before", 1), usb = folder("Old-USB-drive", 2), after = folder("after", 1);
    for (const auto& p : {before, usb, after}) ASSERT_TRUE(call("add_source_root", {{"path", p.string()}}));
    // Read while the folder is still there, so the later checks find the root by its id and do not
    // depend on its path.
    const std::string usb_id = (*db().get_source_root_by_path(usb.string()))->id;
    c.lose(usb);
    testing::write_text(before / "new.txt", "budget neuf");
    testing::write_text(after / "new.txt", "budget neuf");
    auto rescanned = call("rescan_source_roots");
    ASSERT_TRUE(rescanned) << c.what << ": " << rescanned.error();
    ASSERT_EQ(rescanned->size(), 3u) << c.what;
    std::map<std::string, Json> by_root;
    // Keyed by root id, so the checks do not depend on the order in which the rescan answers.
    for (const auto& stats : *rescanned) by_root[stats["root_id"].get<std::string>()] = stats;
    EXPECT_EQ(by_root[usb_id]["error"], "dossier introuvable") << c.what;
    EXPECT_EQ(by_root[usb_id]["indexed"], 0) << c.what;
    for (const auto& p : {before, after}) {
      auto root = *db().get_source_root_by_path(p.string());
      // One file from folder() plus new.txt makes 2.
      EXPECT_EQ(root->file_count, 2u) << c.what << " " << p;
      EXPECT_FALSE(by_root[root->id].contains("error")) << c.what;
    }
    // The folder that is gone keeps its index until the user removes it.
    EXPECT_EQ((*db().get_source_root(usb_id))->file_count, 2u) << c.what;
    // The list is taken before the loop because each removal changes the stored roots it was read
    // from.
    const auto roots = *db().list_all_source_roots();
    for (const auto& root : roots) ASSERT_TRUE(call("remove_source_root", {{"id", root.id}}));
    // The next case reuses the same folder names, so new.txt and the link must be gone or its
    // counts would start wrong.
    fs::remove_all(base);
    fs::create_directories(base);
  }
}

// Removing the folder being rescanned drops that folder alone: the rescan answers for the
// others, whose new files are indexed. Detaching a project from a folder (it stays indexed)
// stops nothing.
TEST_F(SourceCommands, ARemovalDuringARescanStopsOnlyTheFolderItDeletes) {
  auto project = *db().create_project("P", "");
  auto remove = [&](const std::string& id) { return call("remove_source_root", {{"id", id}}); };
  struct Case {
    const char* what;
    std::function<Result<Json>(const std::string& id)> act;
    // linked gives the middle folder a project link before the rescan. deletes says whether the
    // action takes the root away: removing a linked global folder just makes it project-scoped,
    // and detaching a global one just drops the link, so both of those leave the scan's answer
    // whole.
    bool linked, deletes;
  } cases[] = {
      {"remove", remove, false, true},
      {"remove while a project uses it", remove, true, false},
      {"detach",
       [&](const std::string& id) {
         return call("detach_project_source_root", {{"projectId", project.id}, {"rootId", id}});
       },
       true, false},
  };
  for (const auto& c : cases) {
    fs::path first = folder("first", 1), middle = folder("middle", 3), last = folder("last", 1);
    for (const auto& p : {first, middle, last}) ASSERT_TRUE(call("add_source_root", {{"path", p.string()}}));
    const std::string middle_id = (*db().get_source_root_by_path(middle.string()))->id;
    if (c.linked) {
      ASSERT_TRUE(db().link_project_root(project.id, middle_id));
    }
    testing::write_text(last / "new.txt", "budget neuf");

    std::future<Result<Json>> acted;
    events.hook = [&](std::string_view name, const Json& p) {
      // Acts once, at the middle folder's first progress event with a known total, here 0 of 3. A
      // valid future means the command has already been launched, so later events pass straight
      // through.
      if (name != "sources:scan-progress" || p["root_id"] != middle_id || p["done"] != 0 || p["total"] == 0 ||
          acted.valid())
        return;
      // Runs on another thread because this hook is holding the scan: a removal called here
      // directly would wait for a scan that is itself waiting for the hook. The loop below then
      // holds the scan for up to about two seconds, until a stop is requested or the command has
      // answered.
      acted = std::async(std::launch::async, [&] { return c.act(middle_id); });
      // The scan goes on once the command has asked what it asks, or has answered.
      for (int i = 0; i < 2000 && !state.scan->stop_requested(); ++i)
        if (acted.wait_for(1ms) == std::future_status::ready) break;
    };
    auto rescanned = call("rescan_source_roots");
    events.hook = nullptr;
    ASSERT_TRUE(rescanned) << c.what << ": " << rescanned.error();
    // Proves the hook fired. Without this check, a rescan that never reached the middle folder
    // would look like a pass for the cases that delete nothing.
    ASSERT_TRUE(acted.valid()) << c.what;
    auto answer = acted.get();
    ASSERT_TRUE(answer) << c.what << ": " << answer.error();
    std::vector<std::string> scanned;
    for (const auto& stats : *rescanned) scanned.push_back(stats["root_id"]);
    // Three folders were added, so the answer has 2 entries when the middle one was deleted and 3
    // otherwise.
    EXPECT_EQ(scanned.size(), c.deletes ? 2u : 3u) << c.what;
    EXPECT_EQ(std::ranges::count(scanned, middle_id), c.deletes ? 0 : 1) << c.what;
    EXPECT_EQ((*db().get_source_root_by_path(last.string()))->file_count, 2u) << c.what;
    const auto roots = *db().list_all_source_roots();
    // What is left differs by case: a project-scoped folder goes with its detach, a global one
    // with its removal. Both commands are tried on each root and their errors ignored; the check
    // after the loop is what counts.
    for (const auto& root : roots) {
      (void)call("detach_project_source_root", {{"projectId", project.id}, {"rootId", root.id}});
      (void)call("remove_source_root", {{"id", root.id}});
    }
    ASSERT_TRUE(db().list_all_source_roots()->empty());
    fs::remove_all(base);
    fs::create_directories(base);
  }
}

TEST(ScanRun, ARefusedScanKeepsTheRunningScansCancelAndSendsNothing) {
  ScanControl control;
  test::RecordingEmitter events;
  // Stands for a scan already running whose user has just asked for a cancel. A second scan that
  // reset the flag before being refused would lose that request.
  control.busy = true;
  control.cancel = true;
  auto refused = sources::run_source_scan<int>(control, events, [] { return Result<int>(1); });
  EXPECT_EQ(refused.error(), "un scan est déjà en cours");
  EXPECT_TRUE(control.cancel);
  EXPECT_TRUE(control.busy);
  EXPECT_TRUE(events.events().empty());

  // cancel is still true from the first half, so this run also shows that a stale cancel does not
  // stop the next scan once it has claimed the control.
  control.busy = false;
  auto thrown = sources::run_source_scan<int>(control, events, []() -> Result<int> { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.error(), "scan interrompu: boom");
  EXPECT_FALSE(control.cancel);  // cleared by the claim
  EXPECT_FALSE(control.busy);
  // This one event comes from the scan that threw: an exception still releases busy and tells the
  // page the scan is over. The refused one added nothing.
  EXPECT_EQ(events.events().size(), 1u);
}

TEST(ScanRun, RemovalDuringAScanWaitsThenGoesOnWithoutTheDoneEvent) {
  ScanControl control;
  test::RecordingEmitter events;
  control.busy = true;  // a scan that never stops
  control.set_scanning("r1");
  // Counts how often the removal's own work ran: 1 after r2 and 2 after r1. The r2 call is given a
  // wait of an hour, so if it waited for the scan at all the test would visibly hang.
  int ran = 0;
  // Another root's removal leaves the scan alone, and neither waits nor says it is done.
  ASSERT_TRUE(sources::run_while_scan_stops(control, events, "r2", [&]() -> Status { ++ran; return {}; }, 1h, 5));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(control.cancel);
  EXPECT_TRUE(events.events().empty());
  // r1 is the root being scanned, so that root is dropped and the call waits. busy never clears
  // here, so the short wait runs out and the work is done anyway.
  ASSERT_TRUE(sources::run_while_scan_stops(control, events, "r1", [&]() -> Status { ++ran; return {}; }, 1ms, 5));
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(control.cancel);  // only the root removed is dropped
  EXPECT_TRUE(control.dropped());
  EXPECT_TRUE(events.events().empty());
  control.busy = false;
  EXPECT_EQ(sources::run_while_scan_stops(control, events, "r1", [] { return Status(fail("x")); }, 1ms, 5).error(), "x");
  // With no scan running, the removal sends the done event itself, even though its work failed and
  // its error is passed on.
  EXPECT_EQ(events.events().size(), 1u);
}

// Removing or detaching another folder while one is added: the add goes on and keeps its root.
TEST_F(SourceCommands, RemovingAnotherFolderNeverCancelsTheFolderBeingAdded) {
  struct Case {
    const char* what;
    std::function<Result<Json>(const std::string& other)> remove;
  } cases[] = {
      {"remove", [&](const std::string& other) { return call("remove_source_root", {{"id", other}}); }},
      {"detach",
       [&](const std::string& other) {
         auto project = *db().create_project("P", "");
         EXPECT_TRUE(db().link_project_root(project.id, other));
         // Makes the folder project-scoped, so detaching its last link deletes it. Detaching a
         // global folder would delete nothing and would not test a removal.
         EXPECT_TRUE(db().set_source_root_scope(other, "project"));
         return call("detach_project_source_root", {{"projectId", project.id}, {"rootId", other}});
       }},
  };
  for (const auto& c : cases) {
    // The case name is part of both folder names, so the second case does not meet files or roots
    // left by the first.
    auto other = call("add_source_root", {{"path", folder(std::string("other-") + c.what, 1).string()}});
    ASSERT_TRUE(other);
    const fs::path added_path = folder(std::string("added-") + c.what, 3);
    std::promise<void> removed;
    auto removed_done = removed.get_future().share();
    // Set on the scan's thread and read in the waiting loop on the test's thread, hence atomic.
    // The exchange in the hook also makes sure that a single event waits.
    std::atomic<bool> scanning{false};
    events.hook = [&](std::string_view name, const Json& p) {
      if (name == "sources:scan-progress" && p["done"] == 0 && p["total"] != 0 && !scanning.exchange(true))
        removed_done.wait_for(30s);  // the scan goes on only once the removal has answered
    };
    auto adding = std::async(std::launch::async, [&] { return call("add_source_root", {{"path", added_path.string()}}); });
    while (!scanning) std::this_thread::sleep_for(5ms);
    // Must answer while the add is still held in its hook, which shows that removing another
    // folder does not wait for the running scan.
    EXPECT_TRUE(c.remove((*other)["id"].get<std::string>())) << c.what;
    removed.set_value();
    auto added = adding.get();
    events.hook = nullptr;
    ASSERT_TRUE(added) << c.what << ": " << added.error();
    // Two checks in one: the outer value says the query worked, the inner one that a root was
    // found.
    auto root = db().get_source_root_by_path(added_path.string());
    ASSERT_TRUE(root && *root) << c.what;
    EXPECT_EQ((*root)->file_count, 3u) << c.what;
    ASSERT_TRUE(call("remove_source_root", {{"id", (*root)->id}}));
  }
}

TEST_F(SourceCommands, RemovalWhileAScanRunsLeavesNoOrphanRows) {
  auto first = call("add_source_root", {{"path", folder("small", 1).string()}});
  ASSERT_TRUE(first);
  std::promise<void> scanning;
  // A promise can be set once and a second set_value throws, so later events that match must be
  // skipped.
  bool once = false;
  events.hook = [&](std::string_view name, const Json& p) {
    if (name == "sources:scan-progress" && p["done"] == 0 && p["total"] != 0 && !once) {
      once = true;
      scanning.set_value();
    }
  };
  auto roots = *db().list_source_roots();
  std::thread rescan([&] { (void)call("rescan_source_roots"); });
  scanning.get_future().wait();
  // Nothing holds the scan here, so the removal may meet it at any stage or just after its end.
  // Whichever it is, no file row may outlive its root.
  ASSERT_TRUE(call("remove_source_root", {{"id", roots[0].id}}));
  rescan.join();
  // Asks the database file directly for file rows whose root no longer exists, which the store's
  // own lists of roots would not show. The scalar comes back as text.
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                "SELECT count(*) FROM source_files WHERE root_id NOT IN (SELECT id FROM source_roots)"),
            "0");
}

// Tools of our own on PATH in place of the file manager's: they record their arguments.
class RevealTools {
 public:
  explicit RevealTools(const fs::path& base) : tools_(base / "tools"), log_(base / "tools.log") {
    fs::create_directories(tools_);
    for (const char* tool : {"xdg-open", "dbus-send"}) {
      // Each script appends one line, its name and arguments, so counting lines counts calls. The
      // test on $0 is true just for the script whose name ends in dbus-send, which exits with
      // DBUS_STATUS or 0 when that is unset; xdg-open exits with 0.
      testing::write_text(tools_ / tool, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " + log_.string() +
                                             "\n[ \"$0\" != \"${0%dbus-send}\" ] && exit ${DBUS_STATUS:-0}\nexit 0\n");
      fs::permissions(tools_ / tool, fs::perms::owner_all);
    }
  }
  // The log once it has at least `lines` lines (or after two seconds).
  std::string wait_log(std::size_t lines) const {
    // At most 200 waits of 10 ms. The log is polled because a tool may still be writing after the
    // command has answered.
    for (int i = 0; i < 200; ++i) {
      std::string text = testing::read_text(log_);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(10ms);
    }
    return testing::read_text(log_);
  }

 private:
  fs::path tools_, log_;
  // Declared after tools_, whose path it uses. That folder goes ahead of the inherited PATH so the
  // doubles are found before the real tools, while the rest of PATH stays usable.
  testing::ScopedEnv path_{"PATH", tools_.string() + ":" + std::getenv("PATH")};
};

TEST_F(SourceCommands, RevealOnlyInsideRootsWithoutEverOpeningAFile) {
  fs::path docs = folder("docs", 1);
  ASSERT_TRUE(call("add_source_root", {{"path", docs.string()}}));
  RevealTools tools(base);
  auto wait_log = [&](std::size_t lines) { return tools.wait_log(lines); };
  ASSERT_TRUE(call("reveal_source_file", {{"path", (docs / "f0.txt").string()}}));
  EXPECT_NE(wait_log(1).find("dbus-send --session --print-reply --reply-timeout=3000 --dest=org.freedesktop.FileManager1 "
                             "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems array:string:file://" +
                             (docs / "f0.txt").string() + " string:"),
            std::string::npos);
  {
    // Makes the dbus-send double fail, so the command falls back to opening the containing folder.
    // The log then has 3 lines: the first reveal, the failed dbus-send and the xdg-open.
    testing::ScopedEnv status("DBUS_STATUS", "1");
    ASSERT_TRUE(call("reveal_source_file", {{"path", (docs / "f0.txt").string()}}));
    EXPECT_NE(wait_log(3).find("xdg-open " + docs.string() + "\n"), std::string::npos);
  }
  ASSERT_TRUE(call("reveal_source_file", {{"path", docs.string()}}));
  std::string text = wait_log(4);
  EXPECT_EQ(text.find("xdg-open " + (docs / "f0.txt").string()), std::string::npos);  // never a file

  // This file exists, so the refusal is about where it lies. The calls below have their own
  // messages: a blank path, a missing name inside an allowed folder, and a system path.
  fs::path outside = folder("outside", 1);
  EXPECT_EQ(call("reveal_source_file", {{"path", (outside / "f0.txt").string()}}).error(), "chemin hors dossiers autorisés");
  EXPECT_EQ(call("reveal_source_file", {{"path", " "}}).error(), "chemin invalide");
  EXPECT_EQ(call("reveal_source_file", {{"path", (docs / "absent").string()}}).error(), "chemin introuvable");
  EXPECT_EQ(call("reveal_source_file", {{"path", "/etc/hostname"}}).error(), "accès non autorisé");
}

// Names the page cannot hold as text reach their bytes again: a folder whose own name is
// Latin-1, a file hit of such a name, and a folder whose name ends with a space.
TEST_F(SourceCommands, FoldersAndHitsWhoseNamesAreNotTextAreReachedByTheirBytes) {
  // In Latin-1 the byte E9 is é, but alone it is not valid UTF-8, so this name cannot go into JSON
  // text as it stands.
  const fs::path latin = base / "dossier-\xe9t\xe9";
  fs::create_directories(latin);
  testing::write_text(latin / "facture-\xe9t\xe9.txt", "facture du plombier");
  const fs::path spaced = folder("Notes 2026 ", 1);
  RevealTools tools(base);

  // The picker hands the page this form of a name that is not UTF-8.
  const std::string latin_page = "file://" + base.string() + "/dossier-%E9t%E9";
  ASSERT_EQ(page_path::to_page(latin.string()), latin_page);
  auto added = call("add_source_root", {{"path", latin_page}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ((*added)["path"], latin_page);
  EXPECT_EQ((*added)["file_count"], 1);
  auto page = call("search_sources", {{"query", "plombier"}, {"scope", "files"}});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["hits"].size(), 1u);
  // Handed back to reveal exactly as the search gave it, the way the page would, so the round trip
  // from bytes to page and back is tested through the commands.
  const Json hit_path = (*page)["hits"][0]["path"];
  EXPECT_EQ(hit_path, latin_page + "/facture-%E9t%E9.txt");
  EXPECT_TRUE(call("reveal_source_file", {{"path", hit_path}}));
  EXPECT_TRUE(call("reveal_source_file", {{"path", (*added)["path"]}}));
  EXPECT_NE(tools.wait_log(2).find("/dossier-%E9t%E9/facture-%E9t%E9.txt"), std::string::npos);  // the file's own URI

  auto notes = call("add_source_root", {{"path", spaced.string()}});
  ASSERT_TRUE(notes) << notes.error();
  // A trailing space is valid text, so the path keeps its plain form. It must not be trimmed, or
  // it would name a folder that does not exist.
  EXPECT_EQ((*notes)["path"], spaced.string());
  EXPECT_EQ((*notes)["label"], "Notes 2026 ");
  EXPECT_EQ((*notes)["file_count"], 1);
  EXPECT_TRUE(call("reveal_source_file", {{"path", (*notes)["path"]}}));
  EXPECT_TRUE(call("reveal_source_file", {{"path", (spaced / "f0.txt").string()}}));
}

// A chat lookup asks for the words of its question that carry meaning, any of them: the file
// holding them all comes first, then those holding the rarer word. The popup's query (no
// words) still needs every word it types.
TEST_F(SourceCommands, ALookupLooksForAnyOfTheWordsThatCarryTheQuestionsMeaning) {
  fs::path docs = folder("docs", 0);
  testing::write_text(docs / "facture-plombier.txt", "Facture du plombier : 240 euros pour la fuite");
  testing::write_text(docs / "devis-plombier.txt", "Devis du plombier pour la salle de bain");
  testing::write_text(docs / "facture-edf.txt", "Facture d'électricité de janvier");
  testing::write_text(docs / "facture-eau.txt", "Facture d'eau de février");
  testing::write_text(docs / "recette.txt", "Recette de la tarte aux pommes");
  ASSERT_TRUE(call("add_source_root", {{"path", docs.string()}}));
  // Titles in the order of the answer. A failed search is recorded as a test failure and gives an
  // empty list, so the caller's checks can still run.
  auto titles = [&](const Json& args) {
    auto page = call("search_sources", args);
    EXPECT_TRUE(page) << page.error();
    std::vector<std::string> out;
    if (page)
      for (const auto& hit : (*page)["hits"]) out.push_back(hit["title"]);
    return out;
  };
  const std::string invoice = "Cherche la facture du plombier";
  auto found = titles({{"query", invoice}, {"words", Json::array({"facture", "plombier"})}, {"limit", 8}, {"scope", "files"}});
  // Four files hold at least one of the two words. The one with both is first; "plombier" is in 2
  // files and "facture" in 3, so the estimate with the rarer word comes before the two other
  // invoices, whose own order is left open.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(std::vector(found.begin(), found.begin() + 2),
            (std::vector<std::string>{"facture-plombier.txt", "devis-plombier.txt"}));
  EXPECT_EQ(std::ranges::count(found, "recette.txt"), 0);

  found = titles({{"query", "Que disent mes documents sur le plombier ?"}, {"words", Json::array({"plombier"})}, {"limit", 8},
                  {"scope", "files"}});
  // Both files match the single word and their order is not part of the rule, so they are sorted
  // before the comparison.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"devis-plombier.txt", "facture-plombier.txt"}));
  // An empty word list means the question has nothing to look for and finds nothing. It differs
  // from leaving words out, as in the next call, where each typed word is required and no file
  // holds "Cherche".
  EXPECT_EQ(titles({{"query", "Que disent mes documents ?"}, {"words", Json::array()}, {"scope", "files"}}).size(), 0u);
  EXPECT_EQ(titles({{"query", invoice}, {"scope", "files"}}).size(), 0u);
}

TEST(PagePath, BytesThatAreNotTextGoThereAndBack) {
  struct Case {
    std::string bytes, page;
  } cases[] = {
      {"/home/u/été", "/home/u/été"},
      {"/home/u/100%", "/home/u/100%"},
      {"/home/u/dossier-\xe9t\xe9", "file:///home/u/dossier-%E9t%E9"},
      {"/home/u/\xff" "100%/\xc3", "file:///home/u/%FF100%25/%C3"},
      {"/home/u/été-\xe9", "file:///home/u/été-%E9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_path::to_page(c.bytes), c.page) << c.page;
    EXPECT_EQ(page_path::from_page(c.page), c.bytes) << c.page;
  }
}

TEST(SourceSearchSizes, FileCandidatesReachEveryPagesEnd) {
  struct Case {
    std::uint32_t limit, offset;
    // The rows fit max(80, min(limit, 50) + offset + 40): 24 + 24 + 40 gives 88, while 24 + 0 + 40
    // is 64 and is raised to 80. The last row goes past 32 bits, so the sum must be made in a
    // wider type or it would wrap to a small number.
    std::size_t candidates;
  } cases[] = {{24, 0, 80},  {24, 24, 88},  {24, 48, 112}, {8, 0, 80},
               {50, 500, 590}, {24, 720, 784}, {0, 0, 80}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFull + 90}};
  for (const auto& c : cases)
    EXPECT_EQ(SearchStore::hybrid_file_candidates(c.limit, c.offset), c.candidates) << c.limit << "+" << c.offset;
}

TEST_F(SourceCommands, SearchPlainThenHybridAgainstTheDouble) {
  rttest::DoubleOnPath fake(sandbox.tmp());
  fs::path docs = folder("docs", 0);
  testing::write_text(docs / "pluie.txt", "la pluie tombe sur le budget de juin");
  testing::write_text(docs / "soleil.txt", "le soleil brille");
  ASSERT_TRUE(call("add_source_root", {{"path", docs.string()}}));

  // No model and no server: the plain page, nothing started or fetched even online.
  state.network->offline = false;
  // A projectId of blanks counts as no project. This page is kept and compared with the fallback
  // at the end of the test.
  auto plain = call("search_sources", {{"query", "pluie"}, {"scope", "files"}, {"projectId", "   "}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)["total"], 1);
  EXPECT_EQ((*plain)["hits"][0]["title"], "pluie.txt");
  EXPECT_TRUE(fake.records("start").empty());

  // The model present: the search starts the server, runs one pass, then fuses vector hits.
  sandbox.make_model(embeddings::model_file_name);
  auto hybrid = call("search_sources", {{"query", "pluie"}, {"limit", 8}, {"scope", "files"}});
  ASSERT_TRUE(hybrid) << hybrid.error();
  EXPECT_EQ(fake.records("start").size(), 1u);
  EXPECT_TRUE(db().has_file_embeddings());
  auto asked = fake.records("embeddings");
  ASSERT_FALSE(asked.empty());
  // The last request is the query itself, sent with its "search_query: " prefix after the pass has
  // embedded the files.
  EXPECT_EQ(asked.back()["inputs"], Json::array({"search_query: pluie"}));
  ASSERT_FALSE((*hybrid)["hits"].empty());
  bool found = false;
  for (const auto& hit : (*hybrid)["hits"]) found = found || hit["title"] == "pluie.txt";
  EXPECT_TRUE(found);

  // Scope chats never asks the embedding server.
  const std::size_t before = fake.records("embeddings").size();
  ASSERT_TRUE(call("search_sources", {{"query", "pluie"}, {"scope", "chats"}}));
  EXPECT_EQ(fake.records("embeddings").size(), before);

  // The query's vector refused: the plain page for the caller's slice.
  state.embed->stop();
  // Set once the running server is stopped, so that the one started for the next search is the one
  // that answers 503.
  fake.set("LLAMA_FAKE_EMBED_STATUS", "503");
  auto fallback = call("search_sources", {{"query", "pluie"}, {"scope", "files"}});
  ASSERT_TRUE(fallback) << fallback.error();
  // The whole answer is compared, so total, hits and their order must match the search made before
  // any vectors existed.
  EXPECT_EQ(*fallback, *plain);
}

// Every page of one query is cut from one fused list: together the popup's pages hold every
// match exactly once, however far the vector hits move the files.
TEST_F(SourceCommands, HybridPagesHoldEveryMatchOnce) {
  rttest::DoubleOnPath fake(sandbox.tmp());
  fs::path docs = folder("docs", 0);
  for (int i = 0; i < 70; ++i) {
    // The word appears 1 to 7 times depending on i % 7, which spreads the text ranks, and the
    // other words vary the content so the files do not all get the same vector.
    std::string text = "zebra";
    for (int r = 0; r < i % 7; ++r) text += " zebra";
    testing::write_text(docs / std::format("z{:02}.txt", i), text + std::format(" rayure {} savane {}", i, i * 31 % 17));
  }
  ASSERT_TRUE(call("add_source_root", {{"path", docs.string()}}));
  sandbox.make_model(embeddings::model_file_name);
  // Runs the embedding pass before paging starts, so the pages below are read with vectors already
  // in place.
  ASSERT_TRUE(call("search_sources", {{"query", "zebra"}, {"limit", 8}, {"scope", "files"}}));
  ASSERT_TRUE(db().has_file_embeddings());

  std::map<std::string, int> seen;
  std::uint32_t total = 0;
  // Offsets 0, 24, 48 and 72: 70 matches fill 24, 24 and 22 places, and the fourth page lies past
  // the end and must add nothing.
  for (std::uint32_t offset = 0; offset < 96; offset += 24) {
    auto page = call("search_sources", {{"query", "zebra"}, {"limit", 24}, {"offset", offset}, {"scope", "files"}});
    ASSERT_TRUE(page) << page.error();
    total = (*page)["total"].get<std::uint32_t>();
    for (const auto& hit : (*page)["hits"]) ++seen[hit["title"].get<std::string>()];
  }
  EXPECT_EQ(total, 70u);
  // 70 different titles show that none is missing, and the count of 1 for each shows that none was
  // repeated on another page.
  EXPECT_EQ(seen.size(), 70u);
  for (const auto& [title, times] : seen) EXPECT_EQ(times, 1) << title;
}

// Each search runs an embedding pass first: with files still waiting for vectors, every page
// lands after another pass. The pages of one query still come from one list: one total, each
// file once, every file holding the word among them.
TEST_F(SourceCommands, PagesOfOneQueryStayOneListWhilePassesLandBetweenThem) {
  rttest::DoubleOnPath fake(sandbox.tmp());
  fs::path docs = folder("docs", 0);
  for (int i = 0; i < 300; ++i) {
    // One file in five, so 60 of the 300 hold the word. The others can still enter the list as
    // vector hits, so the total may be above 60.
    const bool zebra = i % 5 == 0;
    testing::write_text(docs / std::format("n{:03}.txt", i),
                        std::format("{} note {} {}", zebra ? "zebra" : "cheval", i, std::string(i % 11, 'z')));
  }
  ASSERT_TRUE(call("add_source_root", {{"path", docs.string()}}));
  sandbox.make_model(embeddings::model_file_name);

  std::map<std::string, int> seen;
  // Collects the total given with each page. A pass that changed the list between two pages would
  // leave a second value here.
  std::set<std::uint32_t> totals;
  // Ten pages of 24 give 240 places. The check that seen matches the total needs the whole list to
  // fit in them.
  for (std::uint32_t offset = 0; offset < 240; offset += 24) {
    auto page = call("search_sources", {{"query", "zebra"}, {"limit", 24}, {"offset", offset}, {"scope", "files"}});
    ASSERT_TRUE(page) << page.error();
    totals.insert((*page)["total"].get<std::uint32_t>());
    for (const auto& hit : (*page)["hits"]) ++seen[hit["title"].get<std::string>()];
    // Another caller's pass lands before the next page, as a lookup's or a scan's would.
    ASSERT_TRUE(embeddings::ensure_and_index(events, db(), *state.embed, *state.network, *state.download));
  }
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(seen.size(), *totals.begin());
  for (const auto& [title, times] : seen) EXPECT_EQ(times, 1) << title;
  // Steps through the 60 files that hold the word. The earlier checks would accept a steady list
  // that had lost some of them.
  for (int i = 0; i < 300; i += 5) EXPECT_TRUE(seen.contains(std::format("n{:03}.txt", i))) << i;
}

}  // namespace
}  // namespace quorel
