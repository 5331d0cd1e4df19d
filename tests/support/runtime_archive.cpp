/*
 * Builds small tar.gz and ZIP archives from entry lists, serves one over loopback HTTP, and
 * collects emitted events. Both archive makers go through one libarchive writer that differs only
 * in format and compression and returns the finished bytes. The host is already listening when its
 * constructor returns, and its destructor stops the server before joining the thread. Events are
 * kept under a mutex, so threads may emit while a test reads.
 */
#include "support/runtime_archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <stdexcept>

namespace quorel::rttest {
namespace {

std::string write_archive(const std::vector<ArchiveEntry>& entries, bool zip) {
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  // The memory writer cannot grow this buffer, so the whole finished archive has to fit in 16 <<
  // 20 = 16,777,216 bytes.
  std::vector<char> buf(16 << 20);
  size_t used = 0;
  if (archive_write_open_memory(a, buf.data(), buf.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case ArchiveEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the entry's header, so it must be set before archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      // A hard link is a regular entry that names another path as its target; it has no size and
      // no data of its own.
      case ArchiveEntry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    // Anything but ARCHIVE_OK throws, so a mere libarchive warning also stops the build.
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // Only files have bytes to write: for links, content was already used as the target.
    if (e.kind == ArchiveEntry::file && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the compressor, so `used` is final only
  // after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

}  // namespace

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) { return write_archive(entries, false); }
std::string make_zip(const std::vector<ArchiveEntry>& entries) { return write_archive(entries, true); }

ReleaseHost::ReleaseHost(std::string path, std::string body) {
  server_.set_tcp_nodelay(true);
  // The body is captured by value because the handler outlives the constructor's arguments.
  // Handlers run on the server's threads, hence the atomic counter; a download made in three range
  // requests counts as three.
  server_.Get(path, [this, body](const httplib::Request&, httplib::Response& res) {
    ++requests_;
    res.set_content(body, "application/octet-stream");
  });
  // Binding comes before the thread starts, so port_ is set before anyone can ask for base_url().
  port_ = server_.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks until stop(), so it needs its own thread; the loop after it holds the
  // constructor until the server runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseHost::~ReleaseHost() {
  // stop() makes the listening call return, which lets join() finish; destroying a thread that is
  // still joinable would terminate the program.
  server_.stop();
  thread_.join();
}

std::string ReleaseHost::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingEmitter::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), payload);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// emitting.
std::vector<std::pair<std::string, Json>> RecordingEmitter::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

}  // namespace quorel::rttest
