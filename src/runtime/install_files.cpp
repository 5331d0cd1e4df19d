/*
 * Decides from the bin folder's contents whether an install is usable, and clears or marks it.
 * Completeness needs both a matching tag and the binaries, so a tag from another build or a
 * deleted library leads to a new install.
 */
#include "runtime/install_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "build_config.hpp"
#include "download/sha256.hpp"
#include "util/system_error.hpp"
#include "util/text.hpp"

namespace quorel::runtime {
namespace {

// lstat does not follow links, so a library link counts even when its target is missing.
bool exists_any_kind(const std::filesystem::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// A link to nothing is no server: the install must run again.
bool exists_resolved(const std::filesystem::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

bool runtime_is_complete(const std::filesystem::path& dir, std::string_view server_name) {
  std::ifstream in(dir / runtime_tag_file, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (!text::is_valid_utf8(bytes)) return false;
  // Trimming lets a tag file with a trailing newline still match.
  if (text::trim(bytes) != build::runtime_tag_text) return false;
  return runtime_binaries_present(dir, server_name);
}

bool runtime_binaries_present(const std::filesystem::path& dir, std::string_view server_name) {
  const std::string suffix = build::runtime_lib_suffix;
  return exists_resolved(dir / server_name) &&
         (exists_any_kind(dir / ("libllama" + suffix)) || exists_any_kind(dir / ("libmtmd" + suffix)));
}

Status write_runtime_tag(const std::filesystem::path& dir) {
  const auto path = dir / runtime_tag_file;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(os_error_text(errno));
  out << build::runtime_tag_text;
  // Closing flushes the buffer, so a write error such as a full disk shows only in the check after
  // it.
  out.close();
  if (!out) return fail(os_error_text(errno));
  return {};
}

// Matches by name alone and is case-sensitive. With server name "llama-server", "llama-x.tar.gz"
// is stale but "llama-server.log" is kept.
bool is_stale_runtime_name(std::string_view name, std::string_view server_name) {
  if (name == server_name || name == runtime_tag_file) return true;
  for (std::string_view suffix : {".dylib", ".so", ".dll", ".metal"})
    if (name.ends_with(suffix)) return true;
  // Catches versioned libraries such as "libllama.so.1", which do not end in ".so".
  if (name.find(".so.") != std::string_view::npos) return true;
  if (name.starts_with("llama-"))
    for (std::string_view suffix : {".zip", ".tar.gz", ".partial"})
      if (name.ends_with(suffix)) return true;
  return false;
}

void clear_stale_runtime(const std::filesystem::path& dir, std::string_view server_name) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that is missing or cannot be read leaves nothing to clear.
  if (ec) return;
  for (const auto& entry : it) {
    // The converted name serves only for matching; unlink gets the entry's original path, so names
    // that are not UTF-8 are handled too.
    const std::string name = text::utf8_lossy(entry.path().filename().string());
    // unlink, not remove: a folder with such a name stays.
    if (is_stale_runtime_name(name, server_name)) ::unlink(entry.path().c_str());
  }
}

Result<std::string> file_sha256_hex(const std::filesystem::path& file) {
  return text_only(download::file_sha256(file));
}

}  // namespace quorel::runtime
