/*
 * Assembles a PDF in two passes: first the list of object bodies, whose positions fix their
 * numbers, then the file text, where byte offsets are noted for the cross-reference table.
 */
#include "support/pdf_writer.hpp"

#include <format>

namespace quorel::testing {
namespace {

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string page_content(const std::vector<std::string>& lines) {
  if (lines.empty()) return "0.5 g 72 72 200 200 re f\n";
  std::string s = "BT /F1 11 Tf 14 TL 72 740 Td\n";
  for (const auto& line : lines) s += "(" + escaped(line) + ") Tj T*\n";
  return s + "ET\n";
}

}  // namespace

std::string make_pdf(const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> objects;  // objects[i] is object i + 1
  objects.emplace_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Objects 1 to 3 are catalog, page tree and font; page i is then 4 + 2i and its content 5 + 2i.
  // Two pages give kids 4 and 6, contents 5 and 7.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::format("{} 0 R ", 4 + 2 * i);
  objects.push_back(std::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  objects.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    objects.push_back(std::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
        5 + 2 * i));
    std::string content = page_content(pages[i]);
    objects.push_back(std::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += std::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // Each entry must be exactly 20 bytes, hence the padded offset and the space before the newline.
  for (std::size_t off : offsets) out += std::format("{:010} 00000 n \n", off);
  out += std::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

}  // namespace quorel::testing
