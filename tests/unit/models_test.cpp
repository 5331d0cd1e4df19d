/*
 * Runs catalogue downloads, model removal and folder clearing against a local hub, a sandboxed
 * models folder and a real database. A test registers files on the hub with a chosen behaviour
 * (size, stalls, cuts, headers), calls the code, then compares the files on disk, the stored rows,
 * the progress events and the hub's request log. The download and the test share one control
 * object, so a test can cancel a download running on another thread. Tests that step in midway
 * first wait until the hub has counted the expected requests, because acting earlier would hit
 * another stage of the download.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "app/state.hpp"
#include "catalog/catalog.hpp"
#include "db/db.hpp"
#include "models/files.hpp"
#include "models/download_model.hpp"
#include "models/remove.hpp"
#include "download/claims.hpp"
#include "download/download.hpp"
#include "download/partial_path.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "support/hub_emitter.hpp"
#include "support/hub_sandbox.hpp"
#include "support/hub_server.hpp"
#include "util/random.hpp"

namespace quorel {
namespace {

namespace fs = std::filesystem;
using test::HubFile;

constexpr std::uint64_t MiB = 1024 * 1024;
// The download is given only this id, so the paths and file names below must agree with the
// catalogue entry behind it. If the entry changes and these do not, the hub has no file at the
// requested path and answers 404.
constexpr const char* kId = "gemma4-e2b-q4";
constexpr const char* kModelPath = "/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_0.gguf";
constexpr const char* kProjPath = "/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/mmproj-gemma-4-E2B-it-Q8_0.gguf";
constexpr const char* kModelFile = "gemma-4-E2B-it-Q4_0.gguf";
constexpr const char* kProjFile = "mmproj-gemma-4-E2B-it-Q8_0.gguf";
// Progress of the projector carries this kind while progress of the model, and the final event,
// carry the bare catalogue id. That difference is what lets events_of() tell the two stages apart.
const std::string kProjKind = std::string("mmproj:") + kProjFile;

// Each test gets its own hub, folder, database and gate, so rows, request counts and events start
// from nothing.
class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::open(sandbox.root() / "quorel.db", sandbox.root() / ".db-key");
    // A fatal failure here keeps the test body from running, so the tests may dereference state.db
    // without checking it.
    ASSERT_TRUE(opened) << opened.error();
    state.db = std::shared_ptr<Db>(std::move(*opened));
    // The same object is held by the state and by the fixture: setting control->cancel from the
    // test thread reaches the download in progress.
    state.download = control;
    state.network = std::make_shared<NetworkGate>();
    fs::create_directories(sandbox.models());
  }

  // Blocks until the download has ended. A test that must cancel, or start a second download
  // meanwhile, has to call it from another thread.
  Outcome<ModelRecord> download(const std::string& id = kId) {
    return models::download_catalog_model(*state.db, *state.network, *control, events, id);
  }
  fs::path model() const { return sandbox.models() / kModelFile; }
  fs::path projector() const { return sandbox.models() / kProjFile; }
  // Returns copies in the order of emission, so back() is the last event of that kind. For kId
  // this includes the final event with done set.
  std::vector<Json> events_of(const std::string& kind) {
    std::vector<Json> out;
    for (const auto& [name, p] : events.events())
      if (p["kind"] == kind) out.push_back(p);
    return out;
  }
  // Puts a file on disk and a matching row in the database. The id derives from the file name
  // ("only.gguf" gives "id-only.gguf"), and the size 4 is a fixed figure, not a measurement. The
  // caller chooses the creation time because removal picks the newest remaining model. The check
  // is EXPECT since ASSERT cannot be used in a function that returns a value.
  ModelRecord store_model(const fs::path& path, const std::string& created_at) {
    test::write_file(path);
    ModelRecord r{"id-" + path.filename().string(), path.filename().string(), path.string(), "local", 4, std::nullopt,
                  created_at};
    EXPECT_TRUE(state.db->upsert_model(r));
    return r;
  }

  // The order of these members matters: the sandbox is built from hub.base_url(), so the hub has
  // to be constructed first, and it is destroyed after the sandbox.
  test::HubServer hub;
  test::HubSandbox sandbox{hub.base_url()};
  test::RecordingEmitter events;
  AppState state;
  std::shared_ptr<DownloadControl> control = std::make_shared<DownloadControl>();
};

TEST_F(Models, FreshDownloadFetchesModelAndProjectorAsOneProgress) {
  // Together 9,437,184 + 300,000 = 9,737,184 bytes, the single total that the events of both files
  // must show.
  const std::uint64_t M = 9 * MiB, P = 300'000;
  hub.add_file(kModelPath, {.size = M});
  hub.add_file(kProjPath, {.size = P});
  control->cancel = true;  // a stale cancel is cleared by the command
  auto record = download();
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->name, "Gemma 4 E2B");
  EXPECT_EQ(record->path, model().string());
  EXPECT_EQ(record->source, std::string("catalog:") + kId);
  EXPECT_EQ(record->size_bytes, static_cast<std::int64_t>(M));
  // The recorded checksum is compared with a digest of the hub's bytes computed here, so a wrong
  // byte in an assembled file would show.
  EXPECT_EQ(record->checksum, sha256_hex(test::hub_bytes(0, M)));
  EXPECT_TRUE(test::file_matches_hub(model(), M));
  EXPECT_TRUE(test::file_matches_hub(projector(), P));

  // The total includes the projector from the first model event on, so the bar does not jump back
  // when the second file starts. The final event shares this kind and is compared as a whole
  // further down.
  for (const auto& p : events_of(kId))
    if (!p["done"].get<bool>()) {
      EXPECT_EQ(p["total"], M + P);
    }
  auto proj_events = events_of(kProjKind);
  ASSERT_FALSE(proj_events.empty());
  // The projector counts on from the end of the model: its first event is already at 9,437,184 or
  // more, not at 0.
  for (const auto& p : proj_events) {
    EXPECT_GE(p["downloaded"].get<std::uint64_t>(), M);
    EXPECT_EQ(p["total"], M + P);
  }
  auto done = events.done_events();
  // Two files, yet one final event: a listener may take it as the end of the whole download.
  ASSERT_EQ(done.size(), 1u);
  // Comparing the serialized text pins the whole object, so an extra or missing field fails as
  // well as a wrong value.
  EXPECT_EQ(dump_compact(done[0]), dump_compact(Json{{"kind", kId}, {"downloaded", M + P}, {"total", M + P},
                                                     {"done", true}, {"error", nullptr}}));
  EXPECT_EQ(events.events().back().second, done[0]);

  auto listed = state.db->list_models();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, record->id);
}

// The hub has no files registered and the contents on disk are arbitrary: the presence of both
// files is enough for the model to be recorded without asking the hub.
TEST_F(Models, PresentFilesNeedNoRequestAndAnswerTheStoredId) {
  test::write_file(model(), std::string(1234, 'm'));
  test::write_file(projector(), "p");
  auto first = download();
  ASSERT_TRUE(first) << first.error();
  auto second = download();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(hub.count_all(), 0u);
  // The row already existed: the answer carries its id and creation time, not a new one.
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->created_at, first->created_at);
  auto listed = state.db->list_models();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, second->id);

  auto done = events.done_events();
  ASSERT_EQ(done.size(), 2u);
  // Only the model's 1234 bytes are counted. The one-byte projector is left out, otherwise this
  // would read 1235.
  EXPECT_EQ(done[0]["downloaded"], 1234u);
  EXPECT_EQ(done[0]["total"], 1234u);
  // One final event per call and no progress events, since nothing was transferred.
  EXPECT_EQ(events.events().size(), 2u);
}

// The size on disk stands in for the model's share of the progress: 5000 bytes count as done, so
// the projector runs from 5000 to 5700. The model is not even sized on the hub, hence the count of
// 0 requests for its path.
TEST_F(Models, PresentModelFetchesOnlyItsProjector) {
  const std::uint64_t M = 5000, P = 700;
  test::write_file(model(), std::string(M, 'm'));
  hub.add_file(kProjPath, {.size = P});
  auto record = download();
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(hub.count(kModelPath), 0u);
  EXPECT_TRUE(test::file_matches_hub(projector(), P));
  auto proj = events_of(kProjKind);
  ASSERT_FALSE(proj.empty());
  for (const auto& p : proj) {
    EXPECT_GE(p["downloaded"].get<std::uint64_t>(), M);
    EXPECT_EQ(p["total"], M + P);
  }
  EXPECT_EQ(proj.back()["downloaded"], M + P);
  auto done = events.done_events();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["total"], M + P);
}

TEST_F(Models, UnknownModelSizeScalesModelAndProjectorTogether) {
  // With P = 500 the scale is 1000 + min(500, 200) = 1200 while the model downloads. Once the
  // model is on disk its real size is known and the total becomes 5000 + 500 = 5500.
  const std::uint64_t M = 5000, P = 500;
  // No size for the model anywhere; 500 bytes for the projector: T = 1000 + min(P, 200).
  hub.add_file(kModelPath, {.size = M, .honour_ranges = false, .accept_ranges = std::nullopt, .content_length = false});
  hub.add_file(kProjPath, {.size = P});
  auto record = download();
  ASSERT_TRUE(record) << record.error();
  auto model_events = events_of(kId);
  // At least two events are needed: the last is the final one, and the checks below read the one
  // before it.
  ASSERT_GE(model_events.size(), 2u);
  // Leaves out the last event of this kind, which is the final one and reports real bytes instead
  // of the provisional scale.
  for (std::size_t i = 0; i + 1 < model_events.size(); ++i) {
    EXPECT_EQ(model_events[i]["total"], 1200u);
    EXPECT_LE(model_events[i]["downloaded"].get<std::uint64_t>(), 1200u);
  }
  // The end of the model fills the provisional scale completely, whatever number of bytes really
  // came.
  EXPECT_EQ(model_events[model_events.size() - 2]["downloaded"], 1200u);
  auto proj = events_of(kProjKind);
  ASSERT_FALSE(proj.empty());
  for (const auto& p : proj) {
    EXPECT_EQ(p["total"], M + P);
    // A lower bound, one under the 1200 the model reached: the count must not fall back when the
    // total changes from 1200 to 5500.
    EXPECT_GE(p["downloaded"].get<std::uint64_t>(), 1199u);
  }
  auto done = events.done_events();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["downloaded"], M + P);
  EXPECT_EQ(done[0]["total"], M + P);
}

TEST_F(Models, CancelDuringPartsRemovesModelAndProjectorFiles) {
  // The stall after 1 MiB keeps the parts of the 16 MiB model unfinished, so the cancel meets them
  // in mid-transfer.
  hub.add_file(kModelPath, {.size = 16 * MiB, .stall_after = MiB});
  hub.add_file(kProjPath, {.size = 100});
  // Leftovers of an earlier try of this model's projector go with the cancelled download.
  test::write_file(projector());
  test::write_file(download::partial_path(projector()));
  // The worker assigns this variable, and the test reads it only after join(), which makes the
  // access ordered.
  Outcome<ModelRecord> result = fail("not run");
  std::thread worker([&] { result = download(); });
  while (hub.count(kModelPath) < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Six requests mean that the four parts have been asked for. The pause gives them time to
  // receive data and write before the cancel. The six in the wait above belongs to this split into
  // parts and has to change with it, because the loop has no time limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  control->cancel = true;
  worker.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "téléchargement annulé");
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
  auto done = events.done_events();
  // A cancel is announced by a final event carrying the error text. Other failures, such as a 404
  // or a wrong digest, emit no final event and show only in the returned error.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["error"], "téléchargement annulé");
  EXPECT_EQ(hub.count(kModelPath), 6u);  // sizing probe, download probe, four parts; no fallback
  EXPECT_EQ(hub.count(kProjPath), 1u);   // sized before, never fetched
  // Cancelling clears the finished and the partial name of both files, including the projector
  // files placed by the test, which this download never wrote.
  for (const auto& p : {model(), download::partial_path(model()), projector(), download::partial_path(projector())})
    EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(state.db->list_models()->empty());
}

// Two calls for one model (two windows, a retry): the second is refused at once and the first
// ends with its files in place and its record stored.
TEST_F(Models, SecondDownloadOfTheSameModelIsRefusedAndTheFirstCompletes) {
  const std::uint64_t M = 16 * MiB, P = 300'000;
  // The stall holds the first download open while the second is asked for. Without it the first
  // could finish early, and the second would find the files present instead of being refused.
  hub.add_file(kModelPath, {.size = M, .stall_after = MiB});
  hub.add_file(kProjPath, {.size = P});
  auto first = std::async(std::launch::async, [&] { return download(); });
  while (hub.count(kModelPath) < 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Runs on its own thread so that the wait below can be limited. A direct call that waited for
  // the first download would never return, as the stalls are released only afterwards.
  auto second = std::async(std::launch::async, [&] { return download(); });
  const bool answered = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Comes before any assertion on purpose. A failed ASSERT leaves the test, and the destructor of
  // a std::async future waits for its thread, which would hang on a download that is still
  // stalled.
  hub.release_stalls();
  auto record = first.get();
  ASSERT_TRUE(answered);
  auto refused = second.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), download::download_in_progress_text);
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(test::file_matches_hub(model(), M));
  EXPECT_TRUE(test::file_matches_hub(projector(), P));
  ASSERT_EQ(state.db->list_models()->size(), 1u);
  EXPECT_EQ(state.db->list_models()->front().path, model().string());
}

// Sizing the files asks the hub before any download: a cancel is heard there too, even
// while the hub sends nothing (it used to wait out two 60 s response limits).
TEST_F(Models, CancelWhileTheFilesAreSized) {
  // The model and then the projector goes silent, since both are sized before the download and the
  // cancel must be heard in either request.
  for (const char* stalled : {kModelPath, kProjPath}) {
    SCOPED_TRACE(stalled);
    events.clear();
    hub.add_file(kModelPath, {.size = 9 * MiB});
    hub.add_file(kProjPath, {.size = 300'000});
    // Replaces the registration made just above for the same path, so it has to come last. The
    // stall covers the sizing request too and lets no byte through.
    hub.add_file(stalled, {.size = 9 * MiB, .stall_after = 0, .stall_probe = true});
    // The hub's counts carry over from the first round to the second, so the wait looks for one
    // more request than before, not for a fixed number.
    const std::size_t before = hub.count(stalled);
    std::chrono::steady_clock::time_point ended;
    auto result = std::async(std::launch::async, [&] {
      auto r = download();
      // Taken on the worker as soon as the call returns, so the time the test thread needs to wake
      // up is not part of the latency. It is read only after get(), which orders the two threads.
      ended = std::chrono::steady_clock::now();
      return r;
    });
    while (hub.count(stalled) == before) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto cancelled_at = std::chrono::steady_clock::now();
    // Set only once the sizing request has reached the hub. The command clears a stale cancel when
    // it starts, so a flag raised before that would be lost. The same clearing lets the second
    // round begin with the flag still up from the first.
    control->cancel = true;
    auto r = result.get();
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled_at);
    std::cout << "cancel latency, sizing " << stalled << ": " << latency.count() << " ms\n";
    EXPECT_LT(latency, std::chrono::seconds(2));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
    auto done = events.done_events();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["error"], "téléchargement annulé");
    EXPECT_FALSE(fs::exists(model()));
    EXPECT_TRUE(state.db->list_models()->empty());
  }
  // Lets go of the replies still held back from both rounds before the fixture is torn down.
  hub.release_stalls();
}

// The room for the model and its projector is checked before the first byte, whether or not
// the hub serves ranges.
TEST_F(Models, DownloadThatCannotFitFetchesNothing) {
  std::error_code ec;
  // One tebibyte above the space free now, so space released by other programs during the test
  // cannot make the file fit.
  const std::uint64_t huge = fs::space(sandbox.models(), ec).available + (1ull << 40);
  ASSERT_FALSE(ec);
  const HubFile small{.size = 9 * MiB};
  // The size announced is far too large to send for real. The cut limits what would be transferred
  // if a download did start.
  const HubFile ranged{.size = huge, .cut_after = MiB};
  const HubFile unranged{.size = huge, .honour_ranges = false, .accept_ranges = std::nullopt, .cut_after = MiB};
  struct Case {
    const char* name;
    HubFile model, projector;
  };
  // In the two projector cases the 9 MiB model is the small file, so a refusal there shows that
  // the projector's size enters the check before the model is fetched.
  for (const auto& c : {Case{"model without ranges", unranged, {.size = 1000}},
                        Case{"projector with ranges", small, ranged}, Case{"projector without ranges", small, unranged}}) {
    SCOPED_TRACE(c.name);
    hub.add_file(kModelPath, c.model);
    hub.add_file(kProjPath, c.projector);
    auto result = download();
    ASSERT_FALSE(result);
    // Only the start of the text is fixed; what follows may depend on the free space of the
    // machine.
    EXPECT_TRUE(result.error().text.starts_with("espace disque insuffisant: ")) << result.error();
    // A request for bytes 0-0 asks for a single byte. A hub with ranges gives the full size in
    // Content-Range, and one without them answers with the whole file's headers, so the size is
    // learnt without the body.
    for (const auto& r : hub.requests()) EXPECT_EQ(r.range, "bytes=0-0") << r.path;  // sizes only
    for (const auto& p : {model(), download::partial_path(model()), projector()}) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(state.db->list_models()->empty());
  }
}

// A hub that answers an error page with status 200: nothing is installed.
TEST_F(Models, PageInsteadOfTheModelIsNotInstalled) {
  const std::string page = "<html><body>" + std::string(106, 'x') + "</body></html>";  // 132 bytes
  // The hook answers in place of the registered file, so the size of 1 is not what the download
  // receives. It captures the page by reference, which is enough because the requests are made
  // while download() runs.
  hub.add_file(kModelPath, {.size = 1, .hook = [&](const test::HubRequest&, int) {
                              return std::optional<test::HubReply>(test::HubReply{200, {{"Content-Type", "text/html"}}, page});
                            }});
  hub.add_file(kProjPath, {.size = 300'000});
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), download::download_not_a_model_text);
  // The refusal of the model must also leave no projector behind, as a projector alone would count
  // as present on the next try.
  for (const auto& p : {model(), download::partial_path(model()), projector()}) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(state.db->list_models()->empty());
}

TEST_F(Models, FailedModelDownloadStoresNothing) {
  // A partial file left by an earlier try, which must be gone after the failure although the hub
  // sent no model bytes this time.
  test::write_file(download::partial_path(model()));
  auto result = download();  // the hub has no such file: 404
  ASSERT_FALSE(result);
  // Only the status number is looked for, so the wording around it may change.
  EXPECT_NE(result.error().text.find("404"), std::string::npos) << result.error();
  EXPECT_FALSE(fs::exists(download::partial_path(model())));
  EXPECT_FALSE(fs::exists(model()));
  EXPECT_TRUE(state.db->list_models()->empty());
  EXPECT_TRUE(events.done_events().empty());
}

TEST_F(Models, ChecksumIsKeptWhileTheFilePresentIsUnchanged) {
  const std::uint64_t M = 5000;
  hub.add_file(kModelPath, {.size = M});
  hub.add_file(kProjPath, {.size = 100});
  ASSERT_TRUE(download());
  // Computed from the hub's bytes, so it does not depend on the value the first download stored.
  const auto digest = sha256_hex(test::hub_bytes(0, M));
  auto again = download();  // both files present now: nothing fetched, the digest stays
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->checksum, digest);
  EXPECT_EQ(state.db->list_models()->front().checksum, digest);

  // 16 bytes take the place of the 5000 that were recorded. The file is still accepted as present,
  // but the old digest no longer describes it, so the row ends up with none; a new one is not
  // computed.
  test::write_file(model(), "replaced by hand");
  auto changed = download();
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->checksum, std::nullopt);
}

TEST_F(Models, ModelDifferentFromTheHubsDigestIsNeitherKeptNorRecorded) {
  // The hub names a SHA-256 that the bytes it serves do not have (altered in transit or at rest).
  for (std::uint64_t M : {std::uint64_t{5000}, 9 * MiB}) {
    // The announced digest is sent in quotes, as ETag values are. The two sizes try a small file
    // and one of several MiB. The second round also relies on the first leaving nothing: a model
    // still on disk would be taken as present and not be fetched.
    hub.add_file(kModelPath, {.size = M, .headers = {{"X-Linked-Etag", '"' + std::string(64, '0') + '"'}}});
    hub.add_file(kProjPath, {.size = 100});
    auto result = download();
    ASSERT_FALSE(result) << M;
    EXPECT_EQ(result.error(), "téléchargement corrompu : empreinte SHA-256 différente de celle annoncée") << M;
    for (const auto& p : {model(), download::partial_path(model()), projector()}) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(state.db->list_models()->empty());
    EXPECT_TRUE(events.done_events().empty());
  }
}

// A model already on disk is recorded even though the call fails on its projector. The file and
// its row stay, so a later download has only the projector left to fetch.
TEST_F(Models, ProjectorFailureOfAPresentModelKeepsTheRecord) {
  test::write_file(model(), std::string(10, 'm'));
  auto result = download();  // no projector on the hub
  ASSERT_FALSE(result);
  EXPECT_TRUE(fs::exists(model()));
  EXPECT_EQ(state.db->list_models()->size(), 1u);
}

TEST_F(Models, OfflineAndUnknownIdChangeNothing) {
  test::write_file(model());
  test::write_file(projector());
  // The stored choice counts (the gate is brought in line first) once a model is installed.
  store_model(sandbox.models() / "installed.gguf", "2024-01-01T00:00:00+00:00");
  // Marks the one-time migration as done. Without the marker the first synchronisation would
  // switch the stored offline mode to false and the download would not be refused.
  ASSERT_TRUE(state.db->set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(state.db->set_setting("offline_mode", "true"));
  // Refused although both files are present: the offline choice is applied even when no byte would
  // have to be fetched.
  EXPECT_EQ(download().error(), "Mode hors-ligne activé : aucune connexion réseau.");
  EXPECT_TRUE(state.network->offline.load());
  ASSERT_TRUE(state.db->set_setting("offline_mode", "false"));
  EXPECT_EQ(download("nope").error(), "modèle catalogue inconnu");
  // Ids are matched exactly, so a trailing space makes an unknown model and is not trimmed.
  EXPECT_EQ(download(std::string(kId) + " ").error(), "modèle catalogue inconnu");
  EXPECT_EQ(hub.count_all(), 0u);
  EXPECT_TRUE(events.events().empty());
  // Still only the row of installed.gguf: the refused calls did not record the model lying on
  // disk.
  EXPECT_EQ(state.db->list_models()->size(), 1u);
}

// Both files exist but no row does. The database decides whether a model is installed, so this
// counts as a first download and turns the offline mode off.
TEST_F(Models, FirstDownloadSwitchesAStoredOfflineModeOff) {
  test::write_file(model());
  test::write_file(projector());
  ASSERT_TRUE(state.db->set_setting("offline_migrated_v2", "1"));
  ASSERT_TRUE(state.db->set_setting("offline_mode", "true"));
  state.network->offline = true;
  EXPECT_TRUE(download());  // no model installed yet: the first download may run
  EXPECT_FALSE(state.network->offline.load());
}

TEST_F(Models, DeleteRemovesFilesAndRepointsConversationsAndDefault) {
  RuntimeState runtime;  // not running: the delete never stops anything
  // Three creation dates put the removed model in the middle: other in January, the catalogue
  // model in February, newest in March. Its uses must move to the March one, not to the oldest or
  // the next older.
  auto older = store_model(sandbox.models() / "other.gguf", "2024-01-01T00:00:00+00:00");
  test::write_file(model());
  test::write_file(projector());
  test::write_file(download::partial_path(model()));
  // The source does not name the id used by the downloads here, so the projector and the partial
  // file have to be found through the path.
  ModelRecord cat{"id-cat", "Gemma 4 E2B", model().string(), "catalog:x", 4, std::nullopt, "2024-02-01T00:00:00+00:00"};
  ASSERT_TRUE(state.db->upsert_model(cat));
  auto newest = store_model(sandbox.models() / "newest.gguf", "2024-03-01T00:00:00+00:00");
  auto uses_cat = state.db->create_conversation("a", model().string(), std::nullopt, false);
  auto uses_other = state.db->create_conversation("b", older.path, std::nullopt, false);
  ASSERT_TRUE(uses_cat && uses_other);
  ASSERT_TRUE(state.db->set_setting("default_model_path", model().string()));

  ASSERT_TRUE(models::remove_model(*state.db, runtime, "id-cat"));
  for (const auto& p : {model(), projector(), download::partial_path(model())}) EXPECT_FALSE(fs::exists(p)) << p;
  auto convs = state.db->list_conversations();
  ASSERT_TRUE(convs);
  // Conversations are matched by id, which keeps the test independent of the order of the listing.
  // The one using another model must keep its path.
  for (const auto& c : *convs) {
    if (c.id == uses_cat->id) {
      EXPECT_EQ(c.model_path, newest.path);
    }
    if (c.id == uses_other->id) {
      EXPECT_EQ(c.model_path, older.path);
    }
  }
  EXPECT_EQ(*state.db->get_setting("default_model_path"), newest.path);

  // Removing the same id twice is an error, not a silent success.
  EXPECT_EQ(models::remove_model(*state.db, runtime, "id-cat").error(), "modèle introuvable");
}

TEST_F(Models, DeletingTheLastModelClearsItsUses) {
  RuntimeState runtime;
  auto only = store_model(sandbox.models() / "only.gguf", "2024-01-01T00:00:00+00:00");
  auto conv = state.db->create_conversation("a", only.path, std::nullopt, false);
  ASSERT_TRUE(conv);
  ASSERT_TRUE(state.db->set_setting("default_model_path", only.path));
  ASSERT_TRUE(models::remove_model(*state.db, runtime, only.id));
  EXPECT_FALSE(fs::exists(only.path));
  auto convs = state.db->list_conversations();
  ASSERT_TRUE(convs);
  // With no model left to move to, the conversation has no path at all, not the path of a deleted
  // file.
  EXPECT_EQ(convs->front().model_path, std::nullopt);
  // The star unwraps the outcome of the read; the optional inside it is empty because the setting
  // is gone, which differs from an empty string.
  EXPECT_EQ(*state.db->get_setting("default_model_path"), std::nullopt);
}

// The projector's name resembles the model's, but the pair is not in the catalogue. Such a
// projector stays, since another model may use it.
TEST_F(Models, RemoveModelFilesKeepsSearchedProjectorsOfOtherModels) {
  fs::path other = sandbox.models() / "mine.gguf";
  test::write_file(other);
  test::write_file(sandbox.models() / "mmproj-mine.gguf");
  ASSERT_TRUE(models::remove_model_files(other.string()));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(sandbox.models() / "mmproj-mine.gguf"));
  // A file that is already gone counts as removed, so a row whose file was deleted by hand can
  // still be deleted.
  EXPECT_TRUE(models::remove_model_files((sandbox.models() / "absent.gguf").string()));
}

TEST_F(Models, ClearDirContentsKeepsTheFolder) {
  fs::path dir = sandbox.root() / "box";
  EXPECT_TRUE(models::clear_dir_contents(dir));  // missing: nothing to do
  test::write_file(dir / "a.bin");
  // A nested folder checks that the clearing goes down to the bottom: a folder with content cannot
  // be removed by a plain remove.
  test::write_file(dir / "sub" / "deeper" / "b.bin");
  ASSERT_TRUE(models::clear_dir_contents(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));
}

// Links are entries like any other: removed themselves, never followed, even when dangling
// (a model linked from a drive that is not mounted).
TEST_F(Models, ClearDirContentsRemovesLinksWithoutFollowingThem) {
  fs::path dir = sandbox.root() / "box";
  fs::path outside = sandbox.root() / "outside";
  test::write_file(outside / "kept.bin");
  fs::create_directories(dir);
  // The target does not exist, so fs::exists() on this link answers false. A clearing that asked
  // it first would skip the link.
  fs::create_symlink(sandbox.root() / "unmounted" / "model.gguf", dir / "dangling.gguf");
  // A recursive removal that entered this link would empty the folder outside; kept.bin shows
  // whether that happened.
  fs::create_directory_symlink(outside, dir / "folder-link");
  ASSERT_TRUE(models::clear_dir_contents(dir));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(fs::exists(outside / "kept.bin"));
}

}  // namespace
}  // namespace quorel
