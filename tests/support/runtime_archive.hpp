// Release archives built in memory for the install tests (libarchive's writer), a loopback
// release host that serves them, and an emitter that keeps every event.
#pragma once
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/emitter.hpp"
#include "util/json.hpp"

namespace quorel::rttest {

struct ArchiveEntry {
  enum Kind { file, dir, symlink, hardlink } kind = file;
  std::string path;
  std::string content;  // file bytes, or the link's target
  int mode = 0644;
};

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);
std::string make_zip(const std::vector<ArchiveEntry>& entries);

// Serves one archive at "/<tag>/<name>" on 127.0.0.1 with ranges, counting the requests.
class ReleaseHost {
 public:
  ReleaseHost(std::string path, std::string body);
  ~ReleaseHost();
  std::string base_url() const;
  int requests() const { return requests_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
};

class RecordingEmitter : public Emitter {
 public:
  void emit(std::string_view event, const Json& payload) override;
  std::vector<std::pair<std::string, Json>> events() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace quorel::rttest
