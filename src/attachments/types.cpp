/*
 * Sorts files into readable texts and images by their extension alone, without touching the disk.
 * The predicates go through lowered_extension, which lowers what extension_of cuts from the path,
 * and look the result up in one of two tables. image_mime stands apart and takes an extension
 * already lowered.
 */
#include "attachments/types.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace quorel::attachments {
namespace {

// Entries must be lower case, as a lowered extension is compared with them byte for byte. The
// count is part of the type: one entry too many does not compile, while one too few leaves an
// empty entry that would match "a.".
constexpr std::array<std::string_view, 43> text_types = {
    "txt", "md",  "markdown", "csv", "json", "jsonl", "toml", "yaml", "yml", "xml", "html",
    "htm", "css", "js",       "jsx", "ts",   "tsx",   "mjs",  "cjs",  "py",  "rs",  "go",
    "java", "kt", "swift",    "c",   "h",    "cpp",   "hpp",  "cs",   "rb",  "php", "sh",
    "zsh", "bash", "sql",     "log", "ini",  "env",   "conf", "cfg",  "pdf", "docx"};

constexpr std::array<std::string_view, 7> image_types = {"png", "jpg", "jpeg", "gif", "webp", "heic", "heif"};

template <std::size_t N>
bool lowered_extension_in(const std::filesystem::path& path, const std::array<std::string_view, N>& types) {
  auto ext = lowered_extension(path);
  return ext && std::ranges::find(types, *ext) != types.end();
}

}  // namespace

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  // The final component: a trailing separator leaves an empty one, which has no extension.
  std::string_view name(whole);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot is not an extension, so ".env" does not match "env" in the table while
  // "prod.env" does.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

std::optional<std::string> lowered_extension(const std::filesystem::path& path) {
  auto ext = extension_of(path);
  if (ext) *ext = text::ascii_lower(*ext);
  return ext;
}

bool is_allowed(const std::filesystem::path& path) { return lowered_extension_in(path, text_types); }

bool is_image_path(const std::filesystem::path& path) { return lowered_extension_in(path, image_types); }

bool is_source_candidate(const std::filesystem::path& path) { return is_allowed(path) || is_image_path(path); }

// The match is exact, so "PNG" gets the default; heif shares the type of heic.
std::string_view image_mime(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "heic" || ext == "heif") return "image/heic";
  return "application/octet-stream";
}

}  // namespace quorel::attachments
