/*
 * Plays a model hub on loopback, with faults a test can set for each path. Test threads register
 * routes, and handle() logs each request, copies its route under the mutex, then answers with a
 * redirect, a hook's reply or generated file bytes. Bodies are computed from their offset instead
 * of stored, so huge files cost no memory and file_matches_hub() can check a download without a
 * reference copy. The body is streamed after handle() has returned, and the destructor must wake
 * paused streams before it joins the server thread.
 */
#include "support/hub_server.hpp"

#include <httplib.h>

#include <array>
#include <fstream>

namespace quorel::test {
namespace {

constexpr std::size_t block = 64 * 1024;

// Both ends are included, so a span holds end - start + 1 bytes.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

// "bytes=a-b" or "bytes=a-"; anything else is treated as no range.
std::optional<Span> parse_range(const std::string& value, std::uint64_t size) {
  if (!value.starts_with("bytes=") || size == 0) return std::nullopt;
  std::string spec = value.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  try {
    Span s{std::stoull(spec.substr(0, dash)), size - 1};
    // The end is clamped to the file: for 1,000 bytes, "bytes=900-5000" becomes 900 to 999. A
    // start of 1000 then exceeds the end and counts as no range, so the whole file is served.
    if (dash + 1 < spec.size()) s.end = std::min<std::uint64_t>(std::stoull(spec.substr(dash + 1)), size - 1);
    if (s.start > s.end) return std::nullopt;
    return s;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

namespace {

// Every served file starts as a model file does.
constexpr std::string_view gguf_magic = "GGUF";

}  // namespace

// Gives the byte at position i of variant 0; hub_bytes() must use the same formula. For i = 300,
// the low byte of 300 * 131 is 132, and XOR with 300 >> 8 = 1 gives 133.
std::uint8_t hub_byte(std::uint64_t i) {
  if (i < gguf_magic.size()) return static_cast<std::uint8_t>(gguf_magic[i]);
  // Mixes low and high bits so that shifted copies of the stream differ everywhere.
  return static_cast<std::uint8_t>((i * 131u) ^ (i >> 8) ^ (i >> 17) ^ (i >> 26));
}

std::string hub_bytes(std::uint64_t start, std::uint64_t length, std::uint8_t variant) {
  // Within an aligned block of 256 bytes only the low byte of i changes, so a block is a fixed
  // table XOR one constant: fast enough to serve gigabytes.
  static const auto table = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned k = 0; k < 256; ++k) t[k] = static_cast<std::uint8_t>(k * 131u);
    return t;
  }();
  std::string out(length, '\0');
  std::uint64_t k = 0;
  while (k < length) {
    std::uint64_t i = start + k;
    auto c = static_cast<std::uint8_t>((i >> 8) ^ (i >> 17) ^ (i >> 26));
    // Each run stops at the next multiple of 256, where the constant c changes. Start 250 with
    // length 20 takes 6 bytes, then 14.
    std::uint64_t run = std::min<std::uint64_t>(256 - (i & 255), length - k);
    const std::uint8_t* src = table.data() + (i & 255);
    char* dst = out.data() + k;
    for (std::uint64_t j = 0; j < run; ++j) dst[j] = static_cast<char>(src[j] ^ c);
    k += run;
  }
  // The variant changes each byte, and the magic is written back afterwards, so all variants still
  // begin as a model file.
  if (variant != 0)
    for (char& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ variant);
  // Covers requests that start inside the magic: start 2 puts 'U' and 'F' at the front. From start
  // 4 on, the loop does nothing.
  for (std::uint64_t i = start; i < gguf_magic.size() && i - start < length; ++i) out[i - start] = gguf_magic[i];
  return out;
}

bool file_matches_hub(const std::filesystem::path& file, std::uint64_t size, std::uint8_t variant) {
  std::error_code ec;
  // A missing file or a wrong size fails here, before any content is read; the extra ec test
  // matters because file_size returns the largest value on error.
  if (std::filesystem::file_size(file, ec) != size || ec) return false;
  std::ifstream in(file, std::ios::binary);
  std::string buf(block, '\0');
  for (std::uint64_t at = 0; at < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, size - at));
    in.read(buf.data(), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n) return false;
    if (std::string_view(buf.data(), n) != hub_bytes(at, n, variant)) return false;
    at += n;
  }
  return true;
}

HubServer::HubServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // Binding before the thread starts fixes the port, so base_url() is valid once the constructor
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HubServer::~HubServer() {
  *stopping_ = true;
  // Both flags are set before stop(), because a stalled stream polls them every 5 ms and would
  // otherwise hold up the join.
  released_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HubServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HubServer::url(std::string_view path) const { return base_url() + std::string(path); }

void HubServer::add_file(const std::string& path, HubFile file) {
  std::lock_guard lock(mutex_);
  // Replaces only the file: the path's request count and any redirect stay, and a redirect takes
  // precedence over the file in handle().
  routes_[path].file = std::move(file);
}

void HubServer::add_redirect(const std::string& path, const std::string& location, int status,
                             std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mutex_);
  routes_[path].redirect = std::make_pair(location, status);
  routes_[path].redirect_headers = std::move(headers);
}

void HubServer::add_signed_redirect(const std::string& path, const std::string& target,
                                    std::chrono::milliseconds lifetime) {
  std::lock_guard lock(mutex_);
  routes_[path].redirect = std::make_pair(target, 302);
  // Stores only the lifetime; handle() works out the expiry for each request, so asking again
  // gives a fresh link.
  routes_[path].signed_lifetime = lifetime;
}

std::vector<HubRequest> HubServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t HubServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // The log is written before the route lookup, so unknown paths and expired links count too. The
  // path excludes the query string.
  for (const auto& r : log_) n += r.path == path;
  return n;
}

std::size_t HubServer::count_all() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void HubServer::handle(const void* raw_req, void* raw_res) {
  auto& req = *static_cast<const httplib::Request*>(raw_req);
  auto& res = *static_cast<httplib::Response*>(raw_res);
  // The hub decides about ranges itself (it may ignore them): keep the library out of it.
  const_cast<httplib::Request&>(req).ranges.clear();

  HubRequest logged{req.method, req.path, req.get_header_value("Range"), req.body, {}};
  for (const auto& [k, v] : req.headers) logged.headers.emplace_back(k, v);
  HubFile file;
  std::optional<std::pair<std::string, int>> redirect;
  std::vector<std::pair<std::string, std::string>> redirect_headers;
  std::optional<std::chrono::milliseconds> signed_lifetime;
  int n = 0;
  {
    // Everything needed is copied under the lock, so hooks and slow streams run without it and
    // other requests can proceed.
    std::lock_guard lock(mutex_);
    log_.push_back(logged);
    auto it = routes_.find(req.path);
    if (it == routes_.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Numbers the requests to this path from 1; a hook can use it to fail just the first one.
    n = ++it->second.seen;
    file = it->second.file;
    redirect = it->second.redirect;
    redirect_headers = it->second.redirect_headers;
    signed_lifetime = it->second.signed_lifetime;
  }
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // At 5,000 ms with a lifetime of 200 the link ends in "?expires=5200". The target must therefore
  // have no query of its own. The steady clock keeps changes of the system time out of it.
  if (redirect && signed_lifetime) redirect->first += "?expires=" + std::to_string(now_ms() + signed_lifetime->count());
  if (req.has_param("expires") && now_ms() > std::stoll(req.get_param_value("expires"))) {
    res.status = 403;
    res.set_content("Request has expired", "text/plain");
    return;
  }
  if (redirect) {
    res.status = redirect->second;
    res.set_header("Location", redirect->first);
    for (const auto& [k, v] : redirect_headers) res.set_header(k, v);
    return;
  }
  for (const auto& [k, v] : file.headers) res.set_header(k, v);
  if (file.hook) {
    // A hook may return nothing, and the request then goes on to the normal file answer.
    if (auto reply = file.hook(logged, n)) {
      res.status = reply->status;
      for (const auto& [k, v] : reply->headers) res.set_header(k, v);
      res.body = reply->body;
      return;
    }
  }

  if (file.etag) res.set_header("ETag", *file.etag);
  if (file.last_modified) res.set_header("Last-Modified", *file.last_modified);
  const std::string if_range = req.get_header_value("If-Range");
  // When If-Range names neither the current ETag nor the current Last-Modified, the range is
  // dropped and the whole file goes out with status 200, so a client cannot join two versions.
  const bool same_version = if_range.empty() || !file.honour_if_range || if_range == file.etag.value_or("") ||
                            if_range == file.last_modified.value_or("");
  std::optional<Span> span =
      file.honour_ranges && same_version ? parse_range(logged.range, file.size) : std::nullopt;
  Span whole{0, file.size == 0 ? 0 : file.size - 1};
  Span serve = span.value_or(whole);
  // An empty file needs its own case, since the inclusive span 0 to 0 would count as one byte. For
  // 1,000 bytes, "bytes=200-" gives 200 to 999, so 800.
  std::uint64_t length = file.size == 0 ? 0 : serve.end - serve.start + 1;
  if (span) {
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(serve.start) + "-" + std::to_string(serve.end) + "/" +
                                        std::to_string(file.size));
  } else {
    res.status = 200;
  }
  if (file.accept_ranges) res.set_header("Accept-Ranges", *file.accept_ranges);
  if (file.linked_size) res.set_header("x-linked-size", *file.linked_size);

  bool is_probe = logged.range == "bytes=0-0";
  std::uint64_t limit = std::min(length, file.cut_after.value_or(length));
  // A one-byte probe runs through unless stall_probe is set, so a test can stall just the real
  // transfer. Stall and cut offsets count from the start of this response, not of the file.
  std::optional<std::uint64_t> stall = (is_probe && !file.stall_probe) ? std::nullopt : file.stall_after;
  auto stopping = stopping_;
  // The stream runs after handle() has returned, so its settings are captured by value. This
  // pointer reaches into the server object, which outlives the streams because the destructor
  // joins the thread.
  auto* released = &released_;
  const std::uint64_t rate = file.bytes_per_second;
  const std::uint8_t variant = file.variant;
  const auto began = std::chrono::steady_clock::now();
  // Streams [serve.start, serve.start + limit), pausing at `stall` until released or stopped.
  auto produce = [=](std::size_t offset, httplib::DataSink& sink, bool chunked) -> bool {
    if (stall && offset >= *stall) {
      while (!*stopping && !*released && sink.is_writable())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (*stopping || !sink.is_writable()) return false;
    }
    if (offset >= limit) {
      if (!chunked) return false;  // a short body with a length: the connection ends early
      sink.done();                 // a chunked body simply ends, short or not
      return true;
    }
    std::uint64_t n = std::min<std::uint64_t>(block, limit - offset);
    // Ends the block exactly at the stall point: with a stall at 100,000 the writes are 65,536 and
    // 34,464 bytes, then the pause.
    if (stall && offset < *stall) n = std::min<std::uint64_t>(n, *stall - offset);
    if (rate > 0) {
      // Not before this block's time at the given rate.
      std::this_thread::sleep_until(began + std::chrono::microseconds(offset * 1'000'000 / rate));
      if (*stopping) return false;
    }
    std::string data = hub_bytes(serve.start + offset, n, variant);
    return sink.write(data.data(), data.size());
  };
  if (file.content_length) {
    // Announces the full length even when cut_after shortens the body, so the client can tell that
    // bytes are missing. The chunked form below gives it no length to compare.
    res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                             [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return produce(offset, sink, false);
                             });
  } else {
    res.set_chunked_content_provider("application/octet-stream", [=](std::size_t offset, httplib::DataSink& sink) {
      return produce(offset, sink, true);
    });
  }
}

}  // namespace quorel::test
