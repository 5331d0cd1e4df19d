#include "db/keyfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <format>

#include "util/fd.hpp"
#include "util/log.hpp"
#include "util/random.hpp"
#include "util/system_error.hpp"
#include "util/text.hpp"

namespace quorel::db {
namespace {

std::string invalid_key(const std::filesystem::path& key_file) {
  return std::string(invalid_key_words) + key_file.string();
}

bool is_hex_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// A key is 64 characters; anything past this bound is not a key file, whatever stands there.
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Owner read and write only: group or other bits are taken away, and the change is logged.
void restrict_mode(int fd, mode_t mode) {
  if ((mode & 077) == 0) return;
  if (::fchmod(fd, 0600) == 0)
    log::warn(std::format("fichier de clé: permissions {:o} ramenées à 600", mode & 07777));
  else
    log::warn(std::format("fichier de clé: permissions {:o} non modifiables: {}", mode & 07777, os_error_text(errno)));
}

// Opened without blocking (a FIFO would hang start-up), checked to be a regular file on the open
// descriptor (no race with a swap of the name), and read up to a small bound (a link to
// /dev/zero would read without end). A link to a regular key file is followed.
Result<std::string> read_key(const std::filesystem::path& key_file) {
  int fd = ::open(key_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(invalid_key(key_file));
  }
  restrict_mode(fd, st.st_mode);
  std::string content;
  char buf[kMaxKeyFileBytes + 1];
  while (content.size() <= kMaxKeyFileBytes) {
    auto n = read_some(fd, buf, sizeof buf - content.size());
    if (!n) {
      ::close(fd);
      return fail(n.error());
    }
    if (*n == 0) break;
    content.append(buf, *n);
  }
  ::close(fd);
  if (content.size() > kMaxKeyFileBytes) return fail(invalid_key(key_file));
  if (!text::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  const std::string_view key = text::trim(content);
  if (!is_hex_key(key)) return fail(invalid_key(key_file));
  // Built in place: a moved short-string buffer is where GCC 12 sees a false out-of-bounds copy.
  return Result<std::string>(std::in_place, key);
}

}  // namespace

Status write_file_atomic_0600(const std::filesystem::path& target, std::string_view text) {
  auto suffix = random_bytes(6);
  if (!suffix) return fail(suffix.error());
  auto temp = target;
  temp += ".tmp-" + to_hex(suffix->data(), suffix->size());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  auto abandon = [&](std::string error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };
  if (auto w = write_all(fd, text); !w) return abandon(w.error());
  ::fchmod(fd, 0600);  // a umask cannot widen it, but a failure here is harmless
  if (::fsync(fd) != 0) return abandon(os_error_text(errno));
  if (::close(fd) != 0) {
    std::string error = os_error_text(errno);
    ::unlink(temp.c_str());
    return fail(error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::string error = os_error_text(errno);
    ::unlink(temp.c_str());
    return fail(error);
  }
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    int synced = ::fsync(dir);
    int err = errno;
    ::close(dir);
    if (synced != 0) return fail(os_error_text(err));
  }
  return {};
}

Result<std::string> read_key_file(const std::filesystem::path& key_file) { return read_key(key_file); }

Result<bool> key_file_missing(const std::filesystem::path& key_file) {
  std::error_code ec;
  bool exists = std::filesystem::exists(std::filesystem::symlink_status(key_file, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return !exists;
}

Result<std::string> load_or_create_key(const std::filesystem::path& key_file) {
  auto missing = key_file_missing(key_file);
  if (!missing) return fail(missing.error());
  if (!*missing) return read_key(key_file);
  auto bytes = random_bytes(32);
  if (!bytes) return fail(bytes.error());
  Result<std::string> key{std::in_place, to_hex(bytes->data(), bytes->size())};
  if (auto w = write_file_atomic_0600(key_file, *key); !w) return fail(w.error());
  return key;
}

}  // namespace quorel::db
