// Fixtures for the application-core tests: a fresh store in its own temporary data folder
// (XDG_DATA_HOME pointed at it for the scope), a way to break the store behind its back, and
// a loopback web site.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/dispatch.hpp"
#include "db/db.hpp"
#include "support/temp_dir.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorel::coretest {

using Scratch = quorel::testing::TempDir;
using EnvOverride = quorel::testing::ScopedEnv;


class CoreStore {
 public:
  CoreStore();
  ~CoreStore();
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path db_file() const { return data_dir_ / "quorel.db"; }
  Db& db() { return *db_; }
  std::shared_ptr<Db> shared() { return db_; }

  // Runs SQL on a second connection with the store's key, e.g. to drop a table so that the
  // store's own reads of it fail.
  void exec_raw(const std::string& sql) const;
  // Records an installed model whose file exists.
  void add_model(const std::string& name);
  // The stored value, or "<absent>".
  std::string setting(const std::string& key);

 private:
  Scratch home_;
  EnvOverride xdg_;
  std::filesystem::path data_dir_;
  std::shared_ptr<Db> db_;
};

// The shared state of a booted app without its start-up sweep: the store above, a gate, a
// chat-server state that never started, and the flag controls; commands called through the
// real dispatcher (tasks awaited).
class CoreApp {
 public:
  CoreApp();
  ~CoreApp();
  CoreStore& store() { return store_; }
  AppState& state() { return state_; }
  Result<Json> call(const std::string& name, Json args = Json::object());

 private:
  CoreStore store_;
  AppState state_;
  std::unique_ptr<Emitter> emitter_;
  std::unique_ptr<CommandTable> table_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// A loopback HTTP site; each path answers through its handler (404 when none).
class CoreSite {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  CoreSite();
  ~CoreSite();
  void on(const std::string& path, Handler handler);
  // Shorthand: a fixed status, body and content type.
  void serve(const std::string& path, int status, std::string body, std::string type = "text/html");
  std::string url() const;  // "http://127.0.0.1:<port>", no trailing slash
  int hits(const std::string& path) const;
  std::string last_user_agent() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> hits_;
  std::string user_agent_;
};

}  // namespace quorel::coretest
