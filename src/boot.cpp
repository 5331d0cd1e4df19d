#include "lib.hpp"

#include "app/emitter.hpp"
#include "attachments/helper_child.hpp"
#include "db/db.hpp"
#include "db/quick_check.hpp"
#include "download/partial_path.hpp"
#include "embeddings/embed_runtime.hpp"
#include "network/gate.hpp"
#include "network/offline.hpp"
#include "paths/paths.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/sweep.hpp"

namespace quorel {

Status boot_app(AppState& state, Emitter* page) {
  // A server left by a run that crashed would hold its port and memory.
  runtime::stop_orphan_llama_server();

  auto data_dir = paths::app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // Looked at, not created: the folder comes with the first download.
  download::remove_leftover_partials(*data_dir / paths::models_folder_name);
  auto opened = Db::open(*data_dir / "quorel.db");
  if (!opened) return fail(opened.error());
  std::shared_ptr<Db> db = std::move(*opened);
  // A damaged page that the open did not read is told to the page once, whether a command
  // meets it or the background check, which runs off the start-up path, finds it first; with
  // no page to tell, the check does not run.
  if (page) {
    db->on_damage([page, path = db->file().string()] { page->emit("store:damaged", Json{{"path", path}}); });
    db::quick_check_in_background(db->file(), *data_dir / ".db-key", [weak = std::weak_ptr<Db>(db)] {
      if (auto store = weak.lock()) store->note_damage();
    });
  }

  // Ephemeral conversations of a run that ended without its exit event.
  (void)db->purge_ephemeral_conversations();

  auto gate = std::make_shared<NetworkGate>();
  sync_offline_gate(*db, *gate);

  register_shared_objects(state, std::move(db), std::move(gate));
  return {};
}

void register_shared_objects(AppState& state, std::shared_ptr<Db> db, std::shared_ptr<NetworkGate> gate) {
  state.db = std::move(db);
  state.network = std::move(gate);
  state.runtime = std::make_shared<RuntimeState>();
  state.scan = std::make_shared<ScanControl>();
  state.generation = std::make_shared<GenerationControl>();
  state.embed = std::make_shared<EmbedRuntime>();
  state.compact = std::make_shared<CompactControl>();
  state.download = std::make_shared<DownloadControl>();
}

namespace {

using namespace std::chrono_literals;

// Cancelled work ends at its next check: a scan between two files, a reply between two tokens, a
// download between two reads; an attachment's helper is killed at once.
constexpr auto cancelled_work_grace = 3s;
// Work still waiting on a server fails at once when the servers are gone; a task that outlives
// this is left behind.
constexpr auto stopped_work_grace = 7s;

void cancel_running_work(AppState& state) {
  if (state.scan) state.scan->cancel.store(true, std::memory_order_release);
  if (state.generation) state.generation->cancel.store(true, std::memory_order_release);
  if (state.compact) state.compact->cancel.store(true, std::memory_order_release);
  if (state.download) state.download->cancel.store(true, std::memory_order_release);
  attachments::stop_helpers();
}

}  // namespace

// Running work is cancelled and given time to end before the servers stop, so that a reply
// keeps what it streamed. The embedding server goes first and is reaped before the chat server
// is stopped; the chat server's stop ends with the stray-server sweep, which stands in when it is
// not registered. Ephemeral conversations are purged once no task can write into them, and the
// store is closed last.
bool on_exit(AppState& state, RunningTasks& tasks) {
  cancel_running_work(state);
  tasks.wait_until_idle(cancelled_work_grace);
  if (state.embed) state.embed->shutdown();
  if (state.runtime)
    (void)state.runtime->stop();
  else
    runtime::stop_orphan_llama_server();
  const bool idle = tasks.wait_until_idle(stopped_work_grace);
  if (state.db) {
    (void)state.db->purge_ephemeral_conversations();
    state.db->close();
  }
  return idle;
}

}  // namespace quorel
