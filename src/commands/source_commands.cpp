// Folder commands: the four scanning ones (single flight, then the embedding pass), removing
// and detaching, revealing a file, and the source search.
#include <memory>

#include "app/controls.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "network/gate.hpp"
#include "sources/lookup.hpp"
#include "sources/reveal.hpp"
#include "sources/roots.hpp"
#include "sources/scan_run.hpp"
#include "sources/search.hpp"
#include "util/text.hpp"

namespace quorel::commands {
namespace {

// What the scanning commands share: the store, the scan flags and what the embedding pass needs.
struct Indexing {
  Db& db;
  ScanControl& scan;
  EmbedRuntime& embed;
  NetworkGate& gate;
  DownloadControl& download;
};

// Scans under the single-flight flag, then, unless it failed or was cancelled, runs the
// embedding pass before answering; the pass never changes the answer.
template <class T>
Result<Json> scan_then_index(Call& call, const Indexing& s, std::function<Result<T>()> scan) {
  auto outcome = sources::run_source_scan<T>(s.scan, call.emitter(), std::move(scan));
  if (!outcome) return fail(outcome.error());
  if (!s.scan.cancel.load(std::memory_order_acquire))
    embeddings::maybe_index_after_scan(call.emitter(), s.db, s.embed, s.gate, s.download);
  return answer_value(*outcome);
}

// A scanning row: the services in the order their refusal is checked, then the work.
template <class F>
Work scanning(F work) {
  return uses<Db, ScanControl, EmbedRuntime, NetworkGate, DownloadControl>(
      [work = std::move(work)](Call& call, Db& db, ScanControl& scan, EmbedRuntime& embed, NetworkGate& gate,
                               DownloadControl& download) -> Result<Json> {
        return work(call, Indexing{db, scan, embed, gate, download});
      });
}

void register_scans(CommandTable& t) {
  t.task("add_source_root", scanning([](Call& call, const Indexing& s) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"path"});
           auto& [path] = *args_;
           Emitter* events = &call.emitter();
           return scan_then_index<SourceRoot>(call, s, [&]() -> Result<SourceRoot> {
             auto added = sources::add_root_with_scope(s.db, path, "global", s.scan, events, sources::attachment_reader());
             if (!added) return fail(added.error());
             return std::move(added->first);
           });
         }));
  t.task("rescan_source_roots", scanning([](Call& call, const Indexing& s) -> Result<Json> {
           Emitter* events = &call.emitter();
           return scan_then_index<Json>(call, s, [&]() -> Result<Json> {
             auto rescans = sources::rescan_all(s.db, s.scan, events, sources::attachment_reader());
             if (!rescans) return fail(rescans.error());
             return sources::to_json(*rescans);
           });
         }));
  t.task("rescan_source_root", scanning([](Call& call, const Indexing& s) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           Emitter* events = &call.emitter();
           return scan_then_index<ScanStats>(
               call, s, [&] { return sources::rescan_one(s.db, id, s.scan, events, sources::attachment_reader()); });
         }));
  t.task("attach_project_source_root", scanning([](Call& call, const Indexing& s) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"}, Req<std::string>{"path"});
           auto& [project, path] = *args_;
           Emitter* events = &call.emitter();
           return scan_then_index<SourceRoot>(call, s, [&] {
             return sources::attach_project_root(s.db, project, path, s.scan, events, sources::attachment_reader());
           });
         }));
}

void register_removals(CommandTable& t) {
  // Only an operation that deletes the root (and its index) stops a scan of it.
  t.task("remove_source_root", uses<Db, ScanControl>([](Call& call, Db& db, ScanControl& scan) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           const bool deletes = sources::removal_deletes_root(db, id).value_or(false);
           return answer(sources::run_while_scan_stops(scan, call.emitter(), deletes ? id : "",
                                                       [&] { return sources::remove_root(db, id); }));
         }));
  t.task("detach_project_source_root",
         uses<Db, ScanControl>([](Call& call, Db& db, ScanControl& scan) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"}, Req<std::string>{"rootId"});
           auto& [project, root] = *args_;
           const bool deletes = sources::detach_deletes_root(db, project, root).value_or(false);
           return answer(sources::run_while_scan_stops(scan, call.emitter(), deletes ? root : "",
                                                       [&] { return sources::detach_project_root(db, project, root); }));
         }));
  t.main("reveal_source_file", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"path"});
           auto& [path] = *args_;
           return answer(sources::reveal_path(db, path));
         }));
}

void register_search(CommandTable& t) {
  // The vector hits a query's first page fixed for its further pages, for this table's life.
  auto paging = std::make_shared<sources::SearchPaging>();
  t.task("search_sources",
         uses<Db, EmbedRuntime, NetworkGate, DownloadControl>(
             [paging](Call& call, Db& db, EmbedRuntime& embed, NetworkGate& gate, DownloadControl& download) -> Result<Json> {
               QUOREL_ARGS(call, Req<std::string>{"query"}, Opt<std::uint32_t>{"limit"}, Opt<std::uint32_t>{"offset"},
                           Opt<std::string>{"scope"}, Opt<std::string>{"projectId"},
                           Opt<std::vector<std::string>>{"words"});
               auto& [query, limit, offset, scope, project, words] = *args_;
               std::optional<std::string> project_id;
               if (project && !text::trim(*project).empty()) project_id = std::string(text::trim(*project));
               // A chat lookup names the words that carry its question's meaning.
               if (words)
                 return answer(sources::lookup_files(
                     call.emitter(), db, embed, gate, download,
                     {.question = query, .words = *words, .limit = limit.value_or(20), .project_id = project_id}));
               sources::SearchRequest request{.query = query, .limit = limit.value_or(20), .offset = offset.value_or(0),
                                              .scope = scope.value_or("all"), .project_id = project_id};
               return answer(sources::search_sources(call.emitter(), db, embed, gate, download, *paging, request));
             }));
}

// The embedding model, which a scan fetches only while online: whether it is there, and its
// download on request ("embed-model" progress), followed by the pass a scan would run. Only
// the download's failure is the answer; the pass's is logged, as after a scan.
void register_embedding_model(CommandTable& t) {
  t.main("embedding_model_present", [](Call&) -> Result<Json> { return Json(EmbedRuntime::is_model_present()); });
  t.task("download_embedding_model",
         uses<Db, EmbedRuntime, NetworkGate, DownloadControl>(
             [](Call& call, Db& db, EmbedRuntime& embed, NetworkGate& gate, DownloadControl& download) -> Result<Json> {
               return answer(embeddings::fetch_model_then_index(call.emitter(), db, embed, gate, download));
             }));
}

}  // namespace

void register_source_commands(CommandTable& table) {
  register_scans(table);
  register_removals(table);
  register_search(table);
  register_embedding_model(table);
}

}  // namespace quorel::commands
