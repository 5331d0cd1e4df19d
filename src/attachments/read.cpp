/*
 * Reads a document as capped text, for an attachment or for an index. Both entry points check the
 * type before the shared helper reads, extracts and truncates.
 */
#include "attachments/read.hpp"

#include <format>

#include "attachments/extract.hpp"
#include "attachments/path_gate.hpp"
#include "attachments/types.hpp"
#include "attachments/user_file.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

// The capped text of a file whose type was already accepted.
Result<std::pair<std::string, bool>> read_capped_text(const std::filesystem::path& path) {
  static const std::string too_large = std::format("fichier trop volumineux (max {} Mo)", text_file_max_bytes >> 20);
  // This cap is on the file's size; the extracted text is cut separately by truncate below.
  auto bytes = read_regular_file(path, {text_file_max_bytes, too_large, "fichier introuvable"});
  if (!bytes) return fail(bytes.error());
  auto text = extract_text(path, *bytes);
  if (!text) return fail(text.error());
  return truncate(std::move(*text));
}

}  // namespace

Result<AttachmentText> read_attachment(const std::string& path) {
  auto resolved = resolve_user_file(path);
  if (!resolved) return fail(resolved.error());
  if (!is_allowed(*resolved)) return fail("type de fichier non autorisé");
  auto capped = read_capped_text(*resolved);
  if (!capped) return fail(capped.error());
  // Trimming serves only this test, and the text is returned with its outer white space.
  if (text::trim(capped->first).empty()) return fail("fichier vide");
  return AttachmentText{.name = sanitize_name(*resolved), .text = std::move(capped->first), .truncated = capped->second};
}

// Unlike read_attachment, this does not pass the path through resolve_user_file, accepts blank
// text and drops the truncation flag.
Result<std::string> read_index_text(const std::filesystem::path& path) {
  if (!is_allowed(path)) return fail("type de fichier non indexable");
  auto capped = read_capped_text(path);
  if (!capped) return fail(capped.error());
  return std::move(capped->first);
}

}  // namespace quorel::attachments
