/*
 * Gives application-core tests a keyed store in a temporary data folder, a set of app objects
 * around it, and a loopback web site. CoreApp registers its store in the shared state; call()
 * sends a command through the dispatcher and waits for the reply on a future. CoreSite answers on
 * server threads, so one mutex guards its handlers and counters. Set-up failures are thrown as
 * runtime_error.
 */
#include "support/core_store.hpp"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <future>

#include "commands/commands.hpp"
#include "db/keyfile.hpp"
#include "db/open_steps.hpp"
#include "db/sqlite.hpp"
#include "embeddings/embed_runtime.hpp"
#include "lib.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel::coretest {






// Member order matters: home_ must exist before xdg_ and data_dir_ take its path, and db_ comes
// last so that this handle is dropped before the folder goes.
CoreStore::CoreStore() : xdg_("XDG_DATA_HOME", home_.path().string()), data_dir_(home_.path() / "Quorel") {
  std::filesystem::create_directories(data_dir_);
  auto opened = Db::open(db_file(), data_dir_ / ".db-key");
  if (!opened) throw std::runtime_error("store: " + opened.error());
  db_ = std::move(*opened);
}

CoreStore::~CoreStore() = default;

void CoreStore::exec_raw(const std::string& sql) const {
  // Reads the same key file that the constructor passed to Db::open, so both connections use one
  // key.
  auto key = db::load_or_create_key(data_dir_ / ".db-key");
  if (!key) throw std::runtime_error(key.error());
  auto conn = db::open_with_key(db_file(), *key);
  if (!conn) throw std::runtime_error(conn.error().text);
  char* error = nullptr;
  int rc = sqlite3_exec(*conn, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied and the connection closed before any throw, so a failing statement leaks
  // neither. The pointer stays null on success.
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(*conn);
  if (rc != SQLITE_OK) throw std::runtime_error("sql: " + text);
}

void CoreStore::add_model(const std::string& name) {
  auto models = data_dir_ / "models";
  std::filesystem::create_directories(models);
  auto file = models / name;
  // The temporary stream closes at the end of this statement, so the four bytes, matching
  // size_bytes = 4, are on disk before the record is written.
  std::ofstream(file) << "GGUF";
  ModelRecord record{.id = name, .name = name, .path = file.string(), .source = "catalog", .size_bytes = 4,
                     .checksum = std::nullopt, .created_at = "2025-01-01T00:00:00+00:00"};
  if (auto s = db_->upsert_model(record); !s) throw std::runtime_error(s.error());
}

std::string CoreStore::setting(const std::string& key) {
  auto value = db_->get_setting(key);
  // Two layers: a failed read gives "<error: ...>", while a good read of a key with no value gives
  // "<absent>".
  if (!value) return "<error: " + value.error() + ">";
  return value->value_or("<absent>");
}

namespace {

class SilentEmitter : public Emitter {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace

CoreApp::CoreApp()
    : emitter_(std::make_unique<SilentEmitter>()),
      table_(std::make_unique<CommandTable>(commands::build_command_table())) {
  register_shared_objects(state_, store_.shared(), std::make_shared<NetworkGate>());
  dispatcher_ = std::make_unique<Dispatcher>(*table_, state_, *emitter_);
}

CoreApp::~CoreApp() = default;

Result<Json> CoreApp::call(const std::string& name, Json args) {
  // The promise is shared because the callback must be copyable and may run on another thread. It
  // accepts one reply only; a second set_value would throw.
  auto done = std::make_shared<std::promise<Result<Json>>>();
  auto answer = done->get_future();
  if (!dispatcher_->dispatch(name, std::move(args), [done](Result<Json> r) { done->set_value(std::move(r)); }))
    return fail(unknown_command_text(name));
  return answer.get();
}

CoreSite::CoreSite() : server_(std::make_unique<httplib::Server>()) {
  server_->set_tcp_nodelay(true);
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      // The handler is copied out and run after the lock is released, so it may itself call on()
      // or hits(). Paths without a handler are counted too.
      std::lock_guard lock(mu_);
      ++hits_[req.path];
      user_agent_ = req.get_header_value("User-Agent");
      if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
    }
    if (handler)
      handler(req, res);
    else
      res.status = 404;
  };
  server_->Get(".*", dispatch);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("site: no port");
  // The port is already bound here, so url() is fixed before the thread starts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CoreSite::~CoreSite() {
  server_->stop();
  thread_.join();
}

void CoreSite::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[path] = std::move(handler);
}

void CoreSite::serve(const std::string& path, int status, std::string body, std::string type) {
  on(path, [status, body = std::move(body), type = std::move(type)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, type);
  });
}

std::string CoreSite::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int CoreSite::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

std::string CoreSite::last_user_agent() const {
  std::lock_guard lock(mu_);
  return user_agent_;
}

}  // namespace quorel::coretest
