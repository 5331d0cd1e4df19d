// A loopback model hub for download tests. Every file it serves is deterministic: byte i is
// hub_byte(i), so a range written at the wrong offset shows up in a byte comparison, and it
// starts with the GGUF magic, as a model file does. Files can
// honour or ignore ranges, send odd Accept-Ranges / x-linked-size values, end short or stall,
// and a per-file hook can take any request over (chosen failures). Every request is logged.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quorel::test {

std::uint8_t hub_byte(std::uint64_t i);
// A `variant` other than 0 is another version of the file: every byte after the magic differs.
std::string hub_bytes(std::uint64_t start, std::uint64_t length, std::uint8_t variant = 0);
// True when the file holds exactly hub_bytes(0, size, variant).
bool file_matches_hub(const std::filesystem::path& file, std::uint64_t size, std::uint8_t variant = 0);

struct HubRequest {
  std::string method;
  std::string path;
  std::string range;  // the Range header, empty when absent
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HubReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HubFile {
  std::uint64_t size = 0;
  bool honour_ranges = true;
  std::optional<std::string> accept_ranges = "bytes";  // none: no header
  std::optional<std::string> linked_size;              // x-linked-size, none: no header
  bool content_length = true;                          // false: chunked body without a length
  std::optional<std::uint64_t> cut_after;    // the body ends after this many bytes
  std::optional<std::uint64_t> stall_after;  // this many bytes, then silence until released
  bool stall_probe = false;                  // stall also applies to "bytes=0-0" probes
  std::uint64_t bytes_per_second = 0;        // each answer's body at most this fast (0: no limit)
  std::vector<std::pair<std::string, std::string>> headers;  // sent with every answer
  // Takes a request over when it answers a reply. n counts this file's requests from 1.
  std::function<std::optional<HubReply>(const HubRequest&, int n)> hook;
  // The file's version: its bytes (hub_bytes' variant) and its validators, sent with every
  // answer when set. A ranged request whose If-Range names neither validator gets the whole
  // file with 200, as a web server does once the file changed, unless honour_if_range is false.
  std::uint8_t variant = 0;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool honour_if_range = true;
};

class HubServer {
 public:
  HubServer();
  ~HubServer();
  HubServer(const HubServer&) = delete;
  HubServer& operator=(const HubServer&) = delete;

  std::string base_url() const;                 // http://127.0.0.1:PORT
  std::string url(std::string_view path) const;  // base_url() + path
  int port() const { return port_; }

  // Adds a file, or replaces one (requests already answering keep the version they began with).
  void add_file(const std::string& path, HubFile file);
  // A redirect from path to location (absolute, or relative to this server), with headers.
  void add_redirect(const std::string& path, const std::string& location, int status = 302,
                    std::vector<std::pair<std::string, std::string>> headers = {});
  // A redirect to a signed address of `target` (a file of this hub) that lives `lifetime`
  // from each redirect: asked later, the address answers 403, as a hub's expired links do.
  void add_signed_redirect(const std::string& path, const std::string& target, std::chrono::milliseconds lifetime);

  std::vector<HubRequest> requests() const;
  std::size_t count(std::string_view path) const;
  std::size_t count_all() const;
  void release_stalls() { released_ = true; }

 private:
  struct Route {
    HubFile file;
    std::optional<std::pair<std::string, int>> redirect;
    std::vector<std::pair<std::string, std::string>> redirect_headers;
    std::optional<std::chrono::milliseconds> signed_lifetime;
    int seen = 0;
  };

  void handle(const void* req, void* res);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<HubRequest> log_;
  std::atomic<bool> released_{false};
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorel::test
