// The Word (Office Open XML) reader: the text runs, tabs and paragraph ends of the ZIP entry
// "word/document.xml", nothing of the markup. Safe from any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::attachments {

// The decompressed document part is read up to this size: a small archive may expand without
// bound.
inline constexpr std::uint64_t docx_part_max_bytes = 64ull * 1024 * 1024;

// Errors: "docx invalide: {}" (not a ZIP archive), "docx sans contenu texte" (no readable
// document part), "lecture docx: {}" (the part does not decompress, is larger than the bound,
// or is not UTF-8), "docx sans texte extractible".
Result<std::string> read_docx(std::string_view bytes);

// The text of WordprocessingML markup: runs decoded, "<w:tab>" as a tab, "</w:p>" as a line
// break; a self-closing run is empty. Raw, before the line clean-up.
std::string docx_xml_text(std::string_view xml);

}  // namespace quorel::attachments
