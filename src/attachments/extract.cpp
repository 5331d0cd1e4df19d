/*
 * Picks a reader by extension and bounds what an attachment shows. read_pdf cleans and trims as
 * the Word reader does; truncate and sanitize_name are separate steps for the caller, since
 * extract_text applies neither cap.
 */
#include "attachments/extract.hpp"

#include <format>

#include "attachments/docx.hpp"
#include "attachments/pdf_reader.hpp"
#include "attachments/plain_text.hpp"
#include "attachments/types.hpp"
#include "util/text.hpp"

namespace quorel::attachments {

Result<std::string> read_pdf(std::string_view bytes) {
  auto raw = extract_pdf_text(bytes, default_pdf_helper());
  if (!raw) return fail(raw.error());
  std::string cleaned = clean_lines(*raw);
  std::string_view trimmed = text::trim(cleaned);
  if (trimmed.empty()) return fail("PDF sans texte extractible (peut-être scanné)");
  return std::string(trimmed);
}

Result<std::string> extract_text(const std::filesystem::path& path, std::string_view bytes) {
  // A path without an extension gives "", which matches neither test and is read as plain text.
  const std::string ext = lowered_extension(path).value_or("");
  if (ext == "docx") return read_docx(bytes);
  if (ext == "pdf") return read_pdf(bytes);
  return read_plain_text(bytes);
}

std::pair<std::string, bool> truncate(std::string text) {
  // Cheap test first: fewer bytes than the cap means fewer characters too.
  if (text.size() <= text_cap_chars || text::count_chars(text) <= text_cap_chars) return {std::move(text), false};
  return {std::format("{}\n\n[… texte tronqué à {} caractères]", text::cut_chars(text, text_cap_chars), text_cap_chars),
          true};
}

std::string sanitize_name(const std::filesystem::path& path) {
  // native() is the path as written, so "a/b/" has nothing after its last slash and shows as
  // "fichier".
  const std::string& whole = path.native();
  std::string_view name(whole);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return "fichier";
  std::string out;
  std::size_t i = 0, kept = 0;
  // The cap counts decoded characters, not bytes, so a multi-byte character is never cut in half;
  // next_char moves i on.
  while (i < name.size() && kept < display_name_cap_chars) {
    char32_t c = text::next_char(name, i);
    if (text::is_control(c)) out += '_';
    else text::append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace quorel::attachments
