// Text out of a file's bytes, chosen by the path's extension, and the caps on what an
// attachment carries. Blocking (a PDF runs the helper process); safe from any thread.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace quorel::attachments {

inline constexpr std::size_t text_cap_chars = 500'000;
inline constexpr std::size_t display_name_cap_chars = 180;

// "docx" -> the Word reader, "pdf" -> the PDF reader (both cleaned and trimmed), anything
// else -> plain text as decoded. The path only chooses the reader.
Result<std::string> extract_text(const std::filesystem::path& path, std::string_view bytes);

// PDF text through the helper process: cleaned, trimmed, "PDF sans texte extractible
// (peut-être scanné)" when nothing is left.
Result<std::string> read_pdf(std::string_view bytes);

// At most 500,000 characters; a longer text is cut and a notice appended (outside the cap).
// The flag tells whether it was cut.
std::pair<std::string, bool> truncate(std::string text);

// The final component for display: "fichier" when there is none or it is not UTF-8; control
// characters as "_"; at most 180 characters.
std::string sanitize_name(const std::filesystem::path& path);

}  // namespace quorel::attachments
