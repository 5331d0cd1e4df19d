/*
 * Checks text extraction from Word documents, mostly on archives built in memory by the ZIP
 * helpers. read_docx takes a whole archive and returns text or a French error message, while
 * docx_xml_text is fed bare markup to test broken input directly. Comparisons go through
 * value_or("(error)") or error_of, so an unexpected outcome shows up as a readable mismatch.
 */
#include <gtest/gtest.h>

#include "attachments/docx.hpp"
#include "attachments/extract.hpp"
#include "support/zip_writer.hpp"

namespace quorel::attachments {
namespace {

using testing::docx_paragraph;
using testing::make_docx;
using testing::make_zip;
using testing::ZipMethod;

// Marks a success with a prefix, so extracted text can never pass for the expected error message.
std::string error_of(const Result<std::string>& r) { return r ? "(success) " + *r : r.error(); }

// The bold property before the text checks that run formatting does not leak into the result.
std::string run(const std::string& text) { return "<w:r><w:rPr><w:b/></w:rPr><w:t>" + text + "</w:t></w:r>"; }

TEST(AttachmentDocx, RunsTabsParagraphsAndEntities) {
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  };
  // Decoding happens once: "&amp;lt;" becomes "&lt;" and not "<". "&#39;" is decoded, but "&#233;"
  // and "&nbsp;" stay as written. Spaces at the start of the whole text go even under
  // xml:space="preserve", while a tab opening a later line stays. The two empty paragraphs between
  // a and b leave a single blank line.
  const Case cases[] = {
      {"tab between runs", docx_paragraph(run("un") + "<w:r><w:tab/></w:r>" + run("deux")), "un\tdeux"},
      {"two paragraphs", docx_paragraph(run("a")) + docx_paragraph(run("b")), "a\nb"},
      {"tabs at a line end go", docx_paragraph(run("fin") + "<w:r><w:tab/><w:tab/></w:r>") + docx_paragraph(run("x")),
       "fin\nx"},
      {"a leading tab stays", docx_paragraph(run("titre")) + docx_paragraph("<w:r><w:tab/></w:r>" + run("retrait")),
       "titre\n\tretrait"},
      {"entities decoded once", docx_paragraph(run("&amp;lt; &lt;b&gt; &quot;q&quot; l&apos;a l&#39;b &#233; &nbsp;")),
       "&lt; <b> \"q\" l'a l'b &#233; &nbsp;"},
      {"preserved space attribute", docx_paragraph("<w:r><w:t xml:space=\"preserve\">  deux mots</w:t></w:r>"),
       "deux mots"},
      {"blank lines stay", docx_paragraph(run("a")) + "<w:p/>" + docx_paragraph("") + docx_paragraph(run("b")), "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_docx(make_docx(c.body)).value_or("(error)"), c.text) << c.what;
}

// Table tags such as w:tbl, w:tr and w:tc begin like w:t but must not be taken for text elements.
// Each cell's paragraph ends a line, and the end of a row adds none.
TEST(AttachmentDocx, ATableYieldsItsCellsOnly) {
  auto cell = [](const std::string& t) { return "<w:tc><w:tcPr><w:tcW w:w=\"2000\"/></w:tcPr>" + docx_paragraph(run(t)) + "</w:tc>"; };
  std::string table = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol/></w:tblGrid>"
                      "<w:tr>" + cell("A1") + cell("B1") + "</w:tr><w:tr>" + cell("A2") + cell("B2") + "</w:tr></w:tbl>";
  EXPECT_EQ(read_docx(make_docx(table)).value_or("(error)"), "A1\nB1\nA2\nB2");
}

TEST(AttachmentDocx, SelfClosingTextElementIsEmpty) {
  // Read literally, "<w:t/>" would run to the next "</w:t>" and leak the markup between.
  std::string body = docx_paragraph("<w:r><w:t/></w:r>" + run("après")) +
                     docx_paragraph("<w:r><w:t xml:space=\"preserve\"/></w:r><w:r><w:t>fin</w:t></w:r>");
  EXPECT_EQ(read_docx(make_docx(body)).value_or("(error)"), "après\nfin");
  // The bare markup function keeps the newline of the closing paragraph, which read_docx drops
  // from the end of its result.
  EXPECT_EQ(docx_xml_text("<w:p><w:r><w:t/></w:r></w:p>"), "\n");
}

TEST(AttachmentDocx, UnfinishedMarkupKeepsWhatWasCollected) {
  // Text counts only once its closing tag is seen, so b is dropped.
  EXPECT_EQ(docx_xml_text("<w:t>a</w:t><w:t>b"), "a");
  EXPECT_EQ(docx_xml_text("<w:t>a</w:t><w:t"), "a");
  // The single newline comes from "</w:p >", accepted despite its space; "</w:pPr>" must not count
  // as a paragraph end, and x lies outside any text element.
  EXPECT_EQ(docx_xml_text("<w:tbl><w:tabs><w:pPr></w:pPr></w:p >x"), "\n");
}

TEST(AttachmentDocx, CompressionMethodsIncludingZstd) {
  const std::string body = docx_paragraph(run("compressé"));
  for (ZipMethod method : {ZipMethod::stored, ZipMethod::deflate, ZipMethod::zstd})
    EXPECT_EQ(read_docx(make_docx(body, method)).value_or("(error)"), "compressé") << static_cast<int>(method);
}

TEST(AttachmentDocx, Errors) {
  EXPECT_TRUE(error_of(read_docx("not a zip at all")).starts_with("docx invalide: "));
  EXPECT_EQ(error_of(read_docx(make_zip({{"word/other.xml", "<x/>"}}))), "docx sans contenu texte");
  // The byte 0xFF never occurs in UTF-8, so the part is found but cannot be read as text.
  EXPECT_TRUE(error_of(read_docx(make_zip({{"word/document.xml", "<w:t>\xFF</w:t>"}}))).starts_with("lecture docx: "));
  // Text made only of spaces and tabs counts as no text, a different error from a missing document
  // part.
  EXPECT_EQ(error_of(read_docx(make_docx(docx_paragraph("<w:r><w:t> \t </w:t></w:r>")))), "docx sans texte extractible");
}

TEST(AttachmentDocx, DocumentPartIsBoundedAfterDecompression) {
  // A few hundred kilobytes that expand past 64 MiB.
  std::string huge(docx_part_max_bytes + 1, ' ');
  std::string zip = make_zip({{"word/document.xml", huge, ZipMethod::deflate}});
  // The archive itself is under 1 MiB, so the refusal below must come from the unpacked size.
  ASSERT_LT(zip.size(), 1u << 20);
  EXPECT_EQ(error_of(read_docx(zip)), "lecture docx: document trop volumineux (max 64 Mo)");
  // Exactly at the limit the part is accepted: its spaces then fail as empty text, not as too
  // large.
  huge.resize(docx_part_max_bytes);
  EXPECT_EQ(error_of(read_docx(make_zip({{"word/document.xml", huge}}))), "docx sans texte extractible");
}

// The extension is matched whatever its case. Other names, even without an extension, return their
// content as it is, so the outer spaces that a docx would lose are kept.
TEST(AttachmentDocx, ExtractTextChoosesTheReaderByExtension) {
  const std::string doc = make_docx(docx_paragraph(run("mot")));
  EXPECT_EQ(extract_text("/x/a.DOCX", doc).value_or("(error)"), "mot");
  EXPECT_EQ(extract_text("/x/a.txt", "  brut  ").value_or("(error)"), "  brut  ");
  EXPECT_EQ(extract_text("/x/noext", "sans").value_or("(error)"), "sans");
}

}  // namespace
}  // namespace quorel::attachments
