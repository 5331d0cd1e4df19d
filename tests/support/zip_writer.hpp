// Test fixtures: ZIP archives (Word documents) and PDF files built in memory, so no binary
// fixture is stored in the repository.
#pragma once
#include <string>
#include <vector>

namespace quorel::testing {

enum class ZipMethod { stored, deflate, zstd };

struct ZipEntry {
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::deflate;
};

// A ZIP archive with a central directory, entries in the given order.
std::string make_zip(const std::vector<ZipEntry>& entries);

// A Word document whose "word/document.xml" is `body` inside the usual envelope.
std::string make_docx(const std::string& body, ZipMethod method = ZipMethod::deflate);

// One WordprocessingML paragraph per line of text runs (no markup escaping: callers escape).
std::string docx_paragraph(const std::string& run_xml);

}  // namespace quorel::testing
