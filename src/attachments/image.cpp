/*
 * Makes JPEG copies of the user's pictures and hands stored ones back as data URLs. ingest_image
 * runs the chain of path check, type check, bounded read, conversion and storage, and stops at the
 * first failure. read_image_data_url starts from a path the caller names, so it first proves that
 * the file is inside the attachments folder. Both convert through to_vision_jpeg, which sends the
 * source bytes to a child process and gets the JPEG back through a temporary file, since the
 * child's answer carries only errors.
 */
#include "attachments/image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <format>
#include <system_error>

#include "attachments/extract.hpp"
#include "attachments/helper_child.hpp"
#include "attachments/image_header.hpp"
#include "attachments/media_helper.hpp"
#include "attachments/path_gate.hpp"
#include "attachments/types.hpp"
#include "attachments/user_file.hpp"
#include "paths/paths.hpp"
#include "util/fd.hpp"
#include "util/random.hpp"
#include "util/system_error.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& p) {
  // The error_code overload keeps a missing file or a failed removal from throwing, so callers can
  // still report their own error.
  std::error_code ignored;
  fs::remove(p, ignored);
}

// A new file holding `bytes`, owner-only; nothing is left behind when writing fails.
Status write_new_file(const fs::path& p, std::string_view bytes) {
  // O_CREAT with O_EXCL fails when the name already exists, even as a link, so an existing file is
  // never overwritten.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    remove_quietly(p);
    return written;
  }
  // Closing can report a write error that was delayed until then, so a failed close also discards
  // the file.
  if (::close(fd) != 0) {
    // The text is built before the removal, which may change errno.
    std::string error = os_error_text(errno);
    remove_quietly(p);
    return fail(error);
  }
  return {};
}

// Base64 makes four characters of three bytes, so 3,500,000 bytes become about 4.67 million
// characters.
std::string data_url(std::string_view mime, std::string_view bytes) {
  return std::format("data:{};base64,{}", mime, base64_encode(bytes));
}

// True when `inner` lies inside `folder`, component by component ("/a/bc" is not in "/a/b").
bool lies_inside(const fs::path& inner, const fs::path& folder) {
  auto i = inner.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *f) return false;
  }
  // Something must remain after the folder's own components, so the folder itself does not count
  // as inside.
  return i != inner.end();
}

constexpr std::chrono::seconds conversion_timeout{60};
constexpr std::size_t max_helper_answer_bytes = 64 * 1024;  // an error text at most

const std::string& too_many_pixels() {
  static const std::string text = std::format("image trop grande (max {} mégapixels)", image_max_pixels / 1'000'000);
  return text;
}
const std::string& too_large_source() {
  static const std::string text = std::format("image trop volumineuse (max {} Mo)", image_max_bytes >> 20);
  return text;
}
const std::string& too_large_prepared() {
  static const std::string text = std::format("image trop volumineuse après préparation (max {} Mo)", image_max_bytes >> 20);
  return text;
}

}  // namespace

Result<std::string> to_vision_jpeg(const fs::path& source_path, std::string_view source_bytes) {
  auto folder = paths::attachments_dir();
  if (!folder) return fail(folder.error());
  const fs::path output = *folder / std::format("vision-{}.jpg", uuid_v4());
  if (!text::is_valid_utf8(source_path.native())) return fail("chemin image invalide");
  if (!text::is_valid_utf8(output.native())) return fail("chemin temporaire invalide");
  // An unrecognised header gives no pixel count and goes on to the helper, whose own limits then
  // apply. Exactly 250,000,000 pixels still passes.
  if (auto pixels = announced_pixels(source_bytes); pixels && *pixels > image_max_pixels) return fail(too_many_pixels());
  // Decoded in the helper process, within its time and memory; a crash is a failed conversion.
  auto answer = ask_helper({.program = helper_program(),
                            .arguments = {std::string(vision_helper_argument), source_path.string(), output.string()},
                            .timeout = conversion_timeout,
                            .max_answer_bytes = max_helper_answer_bytes},
                           source_bytes);
  // Success is an answer that exists and is empty. No answer means that the child failed, and text
  // starting with 'E' carries the converter's error, shown without that letter.
  if (!answer || !answer->empty()) {
    // A child stopped halfway may have left a partial file.
    remove_quietly(output);
    if (answer && answer->starts_with('E')) return fail(answer->substr(1));
    return fail("préparation image impossible");
  }
  auto jpeg = read_regular_file(output, {image_max_bytes, too_large_prepared(), "conversion image vide"});
  // Deleted before the read's result is examined, so the error returns below leave no temporary
  // file either.
  remove_quietly(output);
  if (!jpeg) return fail(jpeg.error());
  if (jpeg->empty()) return fail("conversion image vide");
  return jpeg;
}

Result<AttachmentImage> ingest_image(const std::string& path) {
  auto resolved = resolve_user_file(path);
  if (!resolved) return fail(resolved.error());
  // The type is judged on the resolved path: a link named photo.jpg that leads to notes.txt is
  // judged as notes.txt.
  if (!is_image_path(*resolved)) return fail("type d'image non autorisé");
  auto source = read_regular_file(*resolved, {image_max_bytes, too_large_source(), "fichier introuvable"});
  if (!source) return fail(source.error());
  auto jpeg = to_vision_jpeg(*resolved, *source);
  if (!jpeg) return fail(jpeg.error());
  if (jpeg->size() > image_max_bytes) return fail(too_large_prepared());

  auto folder = paths::attachments_dir();
  if (!folder) return fail(folder.error());
  const fs::path stored = *folder / std::format("{}.jpg", uuid_v4());
  if (auto written = write_new_file(stored, *jpeg); !written) return fail(written.error());
  // The data URL is built from the bytes in memory, the same ones just written, so the stored file
  // is not read back.
  return AttachmentImage{
      .name = sanitize_name(*resolved),
      .mime = "image/jpeg",
      .path = text::utf8_lossy(stored.native()),
      .data_url = data_url("image/jpeg", *jpeg),
  };
}

Result<std::string> read_image_data_url(const std::string& path) {
  std::error_code ec;
  // A NUL would cut the path short in system calls, so it is refused before the file system is
  // asked.
  if (path.empty() || path.find('\0') != std::string::npos || !fs::is_regular_file(path, ec))
    return fail("image introuvable");
  auto folder = paths::attachments_dir();
  if (!folder) return fail(folder.error());
  // Both paths are made canonical before they are compared. Otherwise a link or ".." could begin
  // with the folder's name and still lead out of it.
  const fs::path resolved_folder = fs::canonical(*folder, ec);
  if (ec) return fail(ec.message());
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(ec.message());
  if (!lies_inside(resolved, resolved_folder)) return fail("accès image non autorisé");
  auto ext = lowered_extension(resolved);
  if (!ext || !is_image_path(resolved)) return fail("type d'image non autorisé");

  auto bytes = read_regular_file(resolved, {image_max_bytes, "image trop volumineuse", "image introuvable"});
  if (!bytes) return fail(bytes.error());
  // A file of exactly 3,500,000 bytes is served as it is, under its own type. A larger one is
  // served as a fresh JPEG, and the stored file stays unchanged.
  if (bytes->size() > served_image_plain_max_bytes) {
    auto jpeg = to_vision_jpeg(resolved, *bytes);
    if (!jpeg) return fail(jpeg.error());
    return data_url("image/jpeg", *jpeg);
  }
  return data_url(image_mime(*ext), *bytes);
}

}  // namespace quorel::attachments
