/*
 * Writes ZIP archives byte by byte, and minimal Word documents on top of them. For each entry,
 * make_zip packs the data, appends a local header and the packed bytes to the output, and collects
 * a matching central record on the side. Those records and the end record follow the last entry.
 * The plain 16-bit and 32-bit fields mean no ZIP64 support, so archives must stay small.
 */
#include "support/zip_writer.hpp"

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <stdexcept>

namespace quorel::testing {
namespace {

// ZIP numbers are little-endian: 0x0201 is written as 01 then 02.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without zlib header or checksum, which is what
  // ZIP method 8 holds.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound covers the worst case, so one deflate call with Z_FINISH must reach the end of
  // the stream; anything else throws.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd_frame(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
  out.resize(n);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out, directory;
  for (const auto& e : entries) {
    // Taken before the local header is appended, since the central record must point at the start
    // of that header.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // ZIP stores the checksum of the unpacked data, whatever the method.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    std::string packed;
    // The version is the one a reader needs, times ten: 20 is 2.0, and 63 is 6.3 for zstd.
    std::uint16_t method = 0, version = 20;
    switch (e.method) {
      case ZipMethod::stored: packed = e.data; break;
      case ZipMethod::deflate: packed = deflate_raw(e.data); method = 8; break;
      case ZipMethod::zstd: packed = zstd_frame(e.data); method = 93; version = 63; break;
    }
    // Both headers share the fields from version to name; the central one adds a version before
    // them and five fields before the name. Writing them in one place keeps sizes and checksum
    // identical in both.
    auto header = [&](std::string& h, bool central) {
      put32(h, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(h, 63);
      put16(h, version);
      put16(h, 0);       // flags
      put16(h, method);
      put16(h, 0);       // time
      // Date bits are year since 1980, month, day: 0x21 is 0, 1, 1.
      put16(h, 0x21);    // 1980-01-01
      put32(h, crc);
      put32(h, static_cast<std::uint32_t>(packed.size()));
      put32(h, static_cast<std::uint32_t>(e.data.size()));
      put16(h, static_cast<std::uint16_t>(e.name.size()));
      put16(h, 0);  // extra
      if (central) {
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        put32(h, 0);  // external attributes
        put32(h, offset);
      }
      h += e.name;
    };
    header(out, false);
    out += packed;
    header(directory, true);
  }
  // For one stored entry "a" of 3 bytes, the local part takes 30 + 1 + 3 bytes, so the directory
  // starts at 34 and is 46 + 1 = 47 bytes long.
  const std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// `method` applies only to word/document.xml; the two small envelope parts are always deflated.
std::string make_docx(const std::string& body, ZipMethod method) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
      body + "<w:sectPr/></w:body></w:document>";
  return make_zip({
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>", ZipMethod::deflate},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships/>", ZipMethod::deflate},
      {"word/document.xml", document, method},
  });
}

// The paragraph properties add markup without text, which a reader must skip.
std::string docx_paragraph(const std::string& run_xml) {
  return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + run_xml + "</w:p>";
}

}  // namespace quorel::testing
