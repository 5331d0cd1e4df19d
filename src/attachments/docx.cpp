/*
 * Takes the text out of a Word file held in memory. read_docx has read_document_part walk the
 * archive to the one XML part and decompress it under a size bound; docx_xml_text then scans that
 * markup in a single forward pass, and clean_lines and trim finish the result. The scan is not an
 * XML parser: it recognises three tags by their literal text, "w:" prefix included, and skips
 * other markup. A file that leaves no text is an error, not an empty string.
 */
#include "attachments/docx.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <format>
#include <memory>

#include "attachments/plain_text.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

constexpr std::string_view document_part = "word/document.xml";

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

std::string archive_error(archive* a) {
  // Null when the library recorded no message, and a std::string must not be built from null.
  const char* e = archive_error_string(a);
  return e ? e : "erreur inconnue";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when `xml` at `i` holds `tag` followed by one of the characters that end an element
// name: so "<w:t" matches "<w:t>" and "<w:t xml:space=…>" but never "<w:tbl>".
bool tag_at(std::string_view xml, std::size_t i, std::string_view tag, bool slash_ends) {
  // Needs i <= xml.size(), or compare throws.
  if (xml.compare(i, tag.size(), tag) != 0) return false;
  std::size_t k = i + tag.size();
  if (k >= xml.size()) return false;
  char c = xml[k];
  return c == '>' || is_space(c) || (slash_ends && c == '/');
}

// Each reference decoded once, left to right: "&amp;lt;" stays "&lt;".
void append_decoded(std::string& out, std::string_view run) {
  static constexpr std::pair<std::string_view, char> references[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
  std::size_t i = 0;
  while (i < run.size()) {
    std::size_t amp = run.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(run.substr(i));
      return;
    }
    out.append(run.substr(i, amp - i));
    i = amp;
    bool decoded = false;
    for (auto [name, c] : references) {
      if (run.compare(i, name.size(), name) == 0) {
        out += c;
        i += name.size();
        decoded = true;
        break;
      }
    }
    // An '&' that starts no listed reference is kept as it is, so "R&D" stays "R&D"; stepping past
    // it also keeps the loop moving.
    if (!decoded) out += run[i++];
  }
}

// The document part, at most `docx_part_max_bytes` after decompression.
Result<std::string> read_document_part(std::string_view bytes) {
  Archive a(archive_read_new());
  if (!a) return fail("docx invalide: mémoire insuffisante");
  // The seekable reader follows the central directory, as Word does.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(std::format("docx invalide: {}", archive_error(a.get())));
  archive_entry* entry = nullptr;
  bool first = true;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return fail("docx sans contenu texte");
    // Warnings are let through. A harder error on the first header means the bytes cannot be read
    // as an archive; on a later one, the document part counts as not found.
    if (rc < ARCHIVE_WARN) {
      if (first) return fail(std::format("docx invalide: {}", archive_error(a.get())));
      return fail("docx sans contenu texte");
    }
    first = false;
    const char* name = archive_entry_pathname(entry);
    if (name && document_part == name) break;
  }
  std::string xml;
  char buffer[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
    if (n < 0) return fail(std::format("lecture docx: {}", archive_error(a.get())));
    if (n == 0) break;
    // Checked before the append, so xml never grows past the bound. The shift turns bytes into the
    // 64 shown in the message.
    if (xml.size() + static_cast<std::size_t>(n) > docx_part_max_bytes)
      return fail(std::format("lecture docx: document trop volumineux (max {} Mo)", docx_part_max_bytes >> 20));
    xml.append(buffer, static_cast<std::size_t>(n));
  }
  if (!text::is_valid_utf8(xml)) return fail("lecture docx: texte UTF-8 invalide");
  return xml;
}

}  // namespace

std::string docx_xml_text(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() / 8);
  std::size_t i = 0;
  while (i < xml.size()) {
    // Every element of interest starts at a '<'.
    const void* lt = std::memchr(xml.data() + i, '<', xml.size() - i);
    if (!lt) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - xml.data());
    // The test on the following character keeps "</w:pPr>" from counting as a paragraph end.
    if (tag_at(xml, i, "</w:p", false)) {
      out += '\n';
      i += 5;
    } else if (tag_at(xml, i, "<w:tab", true)) {
      out += '\t';
      i += 6;
    } else if (tag_at(xml, i, "<w:t", true)) {
      std::size_t gt = xml.find('>', i);
      if (gt == std::string_view::npos) break;
      if (xml[gt - 1] == '/') {  // <w:t/>: an empty run, with no end tag of its own
        i = gt + 1;
        continue;
      }
      std::size_t end = xml.find("</w:t>", gt + 1);
      // A run with no end tag stops the scan; the text gathered so far is still returned.
      if (end == std::string_view::npos) break;
      append_decoded(out, xml.substr(gt + 1, end - gt - 1));
      i = end + 6;
    } else {
      // Steps past this '<' only, so the next search still finds tags nested inside the element.
      ++i;
    }
  }
  return out;
}

Result<std::string> read_docx(std::string_view bytes) {
  auto xml = read_document_part(bytes);
  if (!xml) return fail(xml.error());
  std::string cleaned = clean_lines(docx_xml_text(*xml));
  // A view into cleaned, hence the copy on return.
  std::string_view trimmed = text::trim(cleaned);
  if (trimmed.empty()) return fail("docx sans texte extractible");
  return std::string(trimmed);
}

}  // namespace quorel::attachments
