// The embedding server: a second llama-server in embedding mode with one fixed model, its
// state (child, port, readiness, key) behind one short mutex, and the requests it answers.
//
// Locks: `mu_` is held to read or replace fields and by stop() across the kill and the wait
// of the child; never across a request or a sleep. The start gate (one permit) covers the
// model fetch and the server start of prepare(), so overlapping calls never stop a server that
// another call is still starting; a call that only needs a server already running (a search)
// skips the work when the gate is held. After shutdown() (the exit handler) no server starts.
//
// Each spawn gets a fresh key in LLAMA_API_KEY; every request but /health carries it.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "network/gate.hpp"
#include "util/process.hpp"
#include "util/result.hpp"

namespace quorel {

namespace embeddings {

inline constexpr const char* model_file_name = "nomic-embed-text-v1.5.Q4_K_M.gguf";
inline constexpr const char* model_hub_path =
    "/nomic-ai/nomic-embed-text-v1.5-GGUF/resolve/main/nomic-embed-text-v1.5.Q4_K_M.gguf";
inline constexpr const char* model_download_kind = "embed-model";
inline constexpr const char* not_ready_text = "embeddings non prêts";
inline constexpr const char* not_started_text = "le serveur d’embeddings n’a pas démarré";
inline constexpr const char* closed_text = "embeddings arrêtés";

using Vectors = std::vector<std::vector<float>>;

// Why an embedding request failed.
enum class EmbedFault {
  not_ready,  // the server could not be asked
  lost,       // sent, and no answer came: the server died or timed out on it
  refused,    // an error status or an unusable answer, which a later request may not get
  too_large,  // an input longer than the server's batch: refused again every time
};

struct EmbedFailure {
  std::string text;
  EmbedFault fault = EmbedFault::not_ready;
};

// The server's answer to an input longer than its batch or context.
bool says_too_large(std::string_view body);

// The server's arguments after the program path, in order.
std::vector<std::string> embed_server_args(const std::string& model, std::uint16_t port);

// GET /health within 2 s; any 2xx is healthy, whatever the body says.
bool probe_health(std::uint16_t port);

}  // namespace embeddings

class EmbedRuntime {
 public:
  explicit EmbedRuntime(std::chrono::milliseconds ready_deadline = std::chrono::seconds(120),
                        std::chrono::milliseconds retry_pause = std::chrono::seconds(60))
      : ready_deadline_(ready_deadline), retry_pause_(retry_pause) {}
  EmbedRuntime(const EmbedRuntime&) = delete;
  EmbedRuntime& operator=(const EmbedRuntime&) = delete;
  ~EmbedRuntime();

  enum class Wait { for_gate, skip_if_busy };

  // The model file on disk (fetched when missing and online, "embed-model" progress) and a
  // healthy server, under the start gate. With Wait::skip_if_busy (a search) it answers false
  // at once while another call holds the gate, and fails at once for a while after a start
  // failed, instead of waiting for another start at every keystroke. True once the server is
  // ready. Blocks the calling task.
  Result<bool> prepare(Emitter& events, const NetworkGate& gate, DownloadControl& download,
                       Wait wait = Wait::for_gate);

  // The turn of one embedding pass: overlapping passes would pick the same oldest chunks and
  // send them again and again. With Wait::skip_if_busy the lock is not owned while another
  // pass runs.
  std::unique_lock<std::mutex> pass_turn(Wait wait);

  // Reuses a running server that answers its health probe; otherwise stops it and starts one,
  // waiting until it is healthy. The caller holds the start gate.
  Status ensure_server();

  // Kills and reaps the child under the lock, then clears port, readiness and key. Never fails.
  void stop();
  // The exit handler's stop: afterwards no server starts again.
  void shutdown();

  bool child_alive() const;
  bool ready() const;
  // "http://127.0.0.1:{port}" while ready, else "embeddings non prêts".
  Result<std::string> require_base_url() const;
  // The running child's key; empty when no child is held.
  std::string api_key() const;

  // "<models>/nomic-embed-text-v1.5.Q4_K_M.gguf" is a regular file (links followed).
  static bool is_model_present();
  static Result<std::filesystem::path> model_path();

  // One vector per text, in order; requests of 16 texts, each answer checked group by group
  // (exactly one row per text, indices 0..n-1). No texts: no request, whatever the state.
  Result<embeddings::Vectors> embed_batch(const std::vector<std::string>& texts);
  std::expected<embeddings::Vectors, embeddings::EmbedFailure> embed_batch_checked(const std::vector<std::string>& texts);
  // "search_document: " + the text trimmed and cut to 2000 characters.
  std::expected<embeddings::Vectors, embeddings::EmbedFailure> embed_documents(const std::vector<std::string>& texts);
  // "search_query: " + the query trimmed and cut to 2000 characters; the answer's last vector.
  Result<std::vector<float>> embed_query(std::string_view query);

  // Content hashes of chunk texts the server refused as too large; kept in memory only, so a
  // restart (a newer server, other arguments) tries them again.
  void remember_refused(std::string content_hash);
  // Chunk texts the server lost (died or timed out while it had them): each is sent on its own
  // from then on, so that the one at fault is known, and set aside like a refused one once it
  // is lost a second time. In memory only, like the refused ones.
  void remember_lost(const std::string& content_hash);
  void forget_lost(const std::string& content_hash);
  bool is_lost(const std::string& content_hash) const;
  // What passes leave out: the refused texts and those lost twice.
  std::vector<std::string> set_aside_hashes() const;

 private:
  friend struct EmbedRuntimeTestAccess;  // the exit tests plant a child of their own
  // start() notes when a start failed, for start_paused(); start_server() does the start.
  Status start();
  Status start_server();
  Status fetch_model(Emitter& events, const NetworkGate& gate, DownloadControl& download);

  bool start_paused() const;

  const std::chrono::milliseconds ready_deadline_;
  const std::chrono::milliseconds retry_pause_;
  mutable std::mutex mu_;
  mutable std::optional<Child> child_;  // try_wait() reaps, so even a reader changes it
  std::optional<std::uint16_t> port_;
  bool ready_ = false;
  bool closed_ = false;
  std::string api_key_;
  std::set<std::string> refused_;
  std::map<std::string, int> lost_;  // content hash -> times lost
  std::optional<std::chrono::steady_clock::time_point> start_failed_at_;
  std::binary_semaphore gate_{1};
  std::mutex pass_mu_;  // held through pass_turn() by the running embedding pass
};

}  // namespace quorel
