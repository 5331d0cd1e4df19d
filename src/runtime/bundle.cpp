/*
 * Unpacks the server program and its libraries from a .tar.gz or zip archive into one flat folder.
 * Entries are reduced to their last path component, filtered by name and written into a staging
 * folder inside the destination. They are renamed into place only once the whole archive has been
 * read within its limits and the server was found. Files are reached through folder descriptors
 * and bare names, so an archive path never chooses the folder written to. The staging folder is
 * removed on success and on failure alike.
 */
#include "runtime/bundle.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <format>
#include <memory>
#include <vector>

#include "util/system_error.hpp"
#include "util/text.hpp"

namespace quorel::runtime {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// The last non-empty component of a slash-separated path.
std::string_view last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}


struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Sole owner of a descriptor. A negative one may be held, so the result of open can be wrapped
// first and checked after; copying is barred because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// libarchive may have no text for a failure, hence the fallback.
std::string reader_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "archive illisible";
}

// One entry's bytes into a fresh file of `name` in the folder `dir`. Any existing entry of
// that name (a link above all) is removed first and O_EXCL|O_NOFOLLOW refuses a race.
Status write_regular(archive* a, int dir, const std::string& name, Payload kind, std::uint64_t& budget) {
  // A missing file is the usual case. When an archive holds the same name twice, the later entry
  // replaces the earlier one here.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return fail(os_error_text(errno));
  const void* block;
  size_t size;
  la_int64_t offset;
  while (true) {
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    // libarchive's codes fall as they get worse: a warning still delivers data, and only what lies
    // below it ends the extraction.
    if (r < ARCHIVE_WARN) return fail(reader_error(a));
    // The budget is shared by all entries and counts the bytes really unpacked, not the sizes the
    // headers claim. Comparing before subtracting keeps the unsigned value from wrapping.
    if (size > budget) return fail("archive llama.cpp trop volumineuse");
    budget -= size;
    // Sparse tar entries give offsets; write at them so holes stay holes.
    const char* p = static_cast<const char*>(block);
    size_t left = size;
    off_t at = static_cast<off_t>(offset);
    // pwrite may take only part of the block, so pointer, remainder and offset advance together by
    // what was written.
    while (left > 0) {
      ssize_t n = ::pwrite(out.get(), p, left, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      p += n;
      left -= static_cast<size_t>(n);
      at += n;
    }
  }
  // The mode given to openat is cut by the umask; fchmod sets 0755 exactly, whatever the umask is.
  if (kind == Payload::executable && ::fchmod(out.get(), 0755) != 0) return fail(os_error_text(errno));
  return {};
}

// The link is rebuilt from the last component of its target, so it points to a sibling in the same
// folder: "../lib/libx.so.1" becomes "libx.so.1". The target need not exist yet, as archives may
// list a link before its file.
Status write_link(archive_entry* e, int dir, const std::string& name) {
  const char* raw = archive_entry_symlink(e);
  if (!raw) return fail(std::format("symlink sans cible: {}", name));
  auto target = bare_link_target(raw);
  if (!target) return fail(std::format("symlink invalide: {}", name));
  ::unlinkat(dir, name.c_str(), 0);
  if (::symlinkat(target->c_str(), dir, name.c_str()) != 0)
    return fail(std::format("symlink {} -> {}: {}", name, *target, os_error_text(errno)));
  return {};
}

}  // namespace

// Decides by name alone which entries are kept and which get the executable mode. Versioned
// libraries count too: "libx.so.1.2" matches through ".so.", while "libx.so" matches by its
// ending.
Payload is_runtime_payload(std::string_view name, std::string_view server_name) {
  if (name == server_name || ends_with(name, ".dylib") || ends_with(name, ".so") || ends_with(name, ".dll") ||
      ends_with(name, ".dylib.1") || name.find(".so.") != std::string_view::npos)
    return Payload::executable;
  if (ends_with(name, ".metal")) return Payload::plain;
  return Payload::none;
}

std::optional<std::string> bare_link_target(std::string_view target) {
  std::string_view last = last_component(target);
  // "." and ".." are refused because they name folders, and an empty result comes from a target
  // such as "/".
  if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

namespace {

// Reads every payload entry of the open archive into the folder `dir`.
Status extract_entries(archive* a, int dir, std::string_view server_name, const BundleLimits& limits) {
  bool server_found = false;
  std::size_t entries = 0;
  std::uint64_t budget = limits.max_bytes;
  archive_entry* e = nullptr;
  while (true) {
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(reader_error(a));
    // Counts every header, skipped entries included, so a long run of unwanted ones also reaches
    // the limit.
    if (++entries > limits.max_entries) return fail("archive llama.cpp trop volumineuse");

    // The UTF-8 form can be missing when the name does not convert; the raw bytes are then used
    // and checked for valid UTF-8 below.
    const char* raw_path = archive_entry_pathname_utf8(e);
    if (!raw_path) raw_path = archive_entry_pathname(e);
    if (!raw_path) continue;
    // Folders inside the archive are dropped: "build/bin/server" lands as "server".
    std::string_view last = last_component(raw_path);
    if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last)) continue;
    const std::string name(last);
    const Payload kind = is_runtime_payload(name, server_name);
    if (kind == Payload::none) continue;

    const mode_t type = archive_entry_filetype(e);
    if (type == AE_IFLNK) {
      if (auto linked = write_link(e, dir, name); !linked) return linked;
    } else if (type == AE_IFREG && !archive_entry_hardlink(e)) {
      if (auto written = write_regular(a, dir, name, kind, budget); !written) return written;
      // Only a regular file counts as the server; a symlink of that name does not satisfy the
      // check at the end.
      if (name == server_name) server_found = true;
    }
  }
  if (!server_found) return fail(std::format("{} absent de l'archive llama.cpp", server_name));
  return {};
}

// Moves every entry of the staging folder into the destination, replacing same-named ones.
// A failure takes back what was already moved.
Status move_entries(const std::filesystem::path& staging, int staging_fd, int dest_fd) {
  // The names are gathered before anything moves, since renaming entries out of a folder while
  // iterating over it may or may not show in the iteration.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  if (ec) return fail(ec.message());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (::renameat(staging_fd, names[i].c_str(), dest_fd, names[i].c_str()) != 0) {
      // The text is taken before the unlinkat calls below, which may overwrite errno.
      std::string error = os_error_text(errno);
      for (std::size_t k = 0; k < i; ++k) ::unlinkat(dest_fd, names[k].c_str(), 0);
      return fail(error);
    }
  }
  return {};
}

}  // namespace

// `dest` must already exist as a folder. The file name picks the reader: ".tar.gz" and ".tgz" are
// read as tarballs, anything else as a zip.
Status extract_runtime_bundle(const std::filesystem::path& archive_path, const std::filesystem::path& dest,
                              std::string_view server_name, const BundleLimits& limits) {
  const std::string file_name = archive_path.filename().string();
  const bool tarball = ends_with(file_name, ".tar.gz") || ends_with(file_name, ".tgz");

  Fd in(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(os_error_text(errno));
  Fd dir(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error_text(errno));

  // Declared after `in`, so the reader is freed before the descriptor it reads from is closed.
  ArchivePtr a(archive_read_new());
  if (tarball) {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  } else {
    // The seekable reader uses the central directory, where Unix modes (links) are kept.
    archive_read_support_format_zip_seekable(a.get());
  }
  if (archive_read_open_fd(a.get(), in.get(), 32768) != ARCHIVE_OK) return fail(reader_error(a.get()));

  // Files land in a staging folder first, so that a refused archive leaves nothing of its own
  // behind and what the folder held before is untouched. A staging folder left by a crash goes.
  const auto staging = dest / bundle_staging_dir;
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  // Errors of the removal above are ignored, because a leftover folder makes this call fail with
  // its own reason.
  if (::mkdirat(dir.get(), bundle_staging_dir, 0700) != 0) return fail(os_error_text(errno));
  auto discard = [&] { std::filesystem::remove_all(staging, ec); };
  Fd staged(::openat(dir.get(), bundle_staging_dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (staged.get() < 0) {
    std::string error = os_error_text(errno);
    discard();
    return fail(error);
  }
  Status done = extract_entries(a.get(), staged.get(), server_name, limits);
  // Nothing reaches the destination unless the extraction succeeded. After a full move, discard
  // only removes the emptied staging folder.
  if (done) done = move_entries(staging, staged.get(), dir.get());
  discard();
  return done;
}

}  // namespace quorel::runtime
