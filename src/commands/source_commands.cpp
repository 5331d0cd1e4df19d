// Folder commands: the four scanning ones (single flight, then the embedding pass), removing
// and detaching, revealing a file, and the source search.
#include <memory>

#include "app/controls.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "embeddings/embed_runtime.hpp"
#include "embeddings/pass.hpp"
#include "network/gate.hpp"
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
           return scan_then_index<std::vector<ScanStats>>(
               call, s, [&] { return sources::rescan_all(s.db, s.scan, events, sources::attachment_reader()); });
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
  t.task("remove_source_root", uses<Db, ScanControl>([](Call& call, Db& db, ScanControl& scan) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(
               sources::run_while_scan_stops(scan, call.emitter(), id, [&] { return sources::remove_root(db, id); }));
         }));
  t.task("detach_project_source_root",
         uses<Db, ScanControl>([](Call& call, Db& db, ScanControl& scan) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"}, Req<std::string>{"rootId"});
           auto& [project, root] = *args_;
           return answer(sources::run_while_scan_stops(
               scan, call.emitter(), root, [&] { return sources::detach_project_root(db, project, root); }));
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
                           Opt<std::string>{"scope"}, Opt<std::string>{"projectId"});
               auto& [query, limit, offset, scope, project] = *args_;
               sources::SearchRequest request{.query = query, .limit = limit.value_or(20),
                                              .offset = offset.value_or(0), .scope = scope.value_or("all")};
               if (project && !text::trim(*project).empty()) request.project_id = std::string(text::trim(*project));
               return answer(sources::search_sources(call.emitter(), db, embed, gate, download, *paging, request));
             }));
}

}  // namespace

void register_source_commands(CommandTable& table) {
  register_scans(table);
  register_removals(table);
  register_search(table);
}

}  // namespace quorel::commands
