#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "attachments/extract.hpp"
#include "attachments/helper_child.hpp"
#include "attachments/pdf_reader.hpp"
#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"

namespace quorel::attachments {
namespace {

namespace fs = std::filesystem;
using testing::make_pdf;

std::string error_of(const Result<std::string>& r) { return r ? "(success) " + *r : r.error(); }

class AttachmentPdf : public ::testing::Test {
 protected:
  void SetUp() override { set_helper_program(QUOREL_BINARY); }
  void TearDown() override { set_helper_program({}); }

  // A stand-in helper program, to play a parser that crashes or hangs.
  fs::path script(const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  testing::TempDir dir;
};

TEST_F(AttachmentPdf, TextPdfIsCleanedAndTrimmed) {
  auto text = read_pdf(make_pdf({{"Bonjour le monde", "Seconde ligne (avec parenth\xE8ses)"}, {"Page deux"}}));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("Bonjour le monde"), std::string::npos) << *text;
  EXPECT_NE(text->find("Seconde ligne (avec parenthèses)"), std::string::npos) << *text;
  EXPECT_NE(text->find("Page deux"), std::string::npos) << *text;
  EXPECT_LT(text->find("Bonjour"), text->find("Page deux"));
  for (std::size_t i = 0; i < text->size(); ++i)
    if ((*text)[i] == '\n') {
      EXPECT_TRUE(i == 0 || ((*text)[i - 1] != ' ' && (*text)[i - 1] != '\t')) << *text;
    }
  EXPECT_EQ(extract_text("/x/doc.PDF", make_pdf({{"par extension"}})).value_or("(error)"), "par extension");
}

TEST_F(AttachmentPdf, PdfWithoutTextLayer) {
  EXPECT_EQ(error_of(read_pdf(make_pdf({{}, {}}))), "PDF sans texte extractible (peut-être scanné)");
}

TEST_F(AttachmentPdf, CorruptPdfIsTheExtractorsError) {
  std::string broken = make_pdf({{"x"}}).substr(0, 40);
  EXPECT_TRUE(error_of(read_pdf(broken)).starts_with("impossible de lire le PDF: ")) << error_of(read_pdf(broken));
  EXPECT_TRUE(error_of(read_pdf("")).starts_with("impossible de lire le PDF: "));
}

TEST_F(AttachmentPdf, ACrashingOrHangingParserIsContained) {
  const std::string pdf = make_pdf({{"x"}});
  const std::chrono::milliseconds quick(300);
  struct Case {
    const char* what;
    fs::path program;
  };
  const Case cases[] = {
      {"crash after reading", script("crash.sh", "cat >/dev/null; kill -SEGV $$")},
      {"crash before reading", script("early.sh", "kill -SEGV $$")},
      {"hang", script("hang.sh", "exec sleep 30")},
      {"nonsense answer", script("junk.sh", "cat >/dev/null; printf 'Zjunk'")},
      {"no answer", script("silent.sh", "cat >/dev/null")},
      {"missing program", dir / "absent"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(extract_pdf_text(pdf, {.program = c.program, .timeout = quick})), "PDF illisible ou corrompu")
        << c.what;
  // The application goes on: the real helper still answers afterwards.
  EXPECT_TRUE(read_pdf(pdf).has_value());
}

// What goes wrong when the exit's stop meets a job whose helper hangs: empty when the job ends
// at once with the read's failure and the next job is refused.
std::string stop_during_a_job(const fs::path& hang) {
  const std::string pdf = make_pdf({{"x"}});
  auto read = std::async(std::launch::async, [&] { return extract_pdf_text(pdf, {.program = hang}); });
  // The job is under way once the helper has its input; the stop must find it running.
  if (read.wait_for(std::chrono::milliseconds(300)) != std::future_status::timeout) return "the job ended before the stop";
  stop_helpers();
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "the helper outlived the stop";
  if (error_of(read.get()) != "PDF illisible ou corrompu") return "the stopped job answered";
  if (error_of(read_pdf(pdf)) != "PDF illisible ou corrompu") return "a job started after the stop";
  return "";
}

// The exit's stop ends a helper at work at once, however long its own limit, and refuses the
// next job. The stop lasts for the rest of the process, so it runs in a child of the test.
TEST_F(AttachmentPdf, StopEndsTheRunningHelperAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path hang = script("hang.sh", "exec sleep 60");
  EXPECT_EXIT(
      {
        const std::string failure = stop_during_a_job(hang);
        std::fputs(failure.c_str(), stderr);
        std::exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AttachmentPdf, NoHelperProgramMeansNoParse) {
  set_helper_program({});
  EXPECT_EQ(error_of(read_pdf(make_pdf({{"x"}}))), "PDF illisible ou corrompu");
}

TEST_F(AttachmentPdf, ManyPagesThroughOneHelper) {
  std::vector<std::vector<std::string>> pages;
  for (int i = 0; i < 60; ++i) pages.push_back({"page " + std::to_string(i), std::string(80, 'w')});
  auto text = read_pdf(make_pdf(pages));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("page 59"), std::string::npos);
}

}  // namespace
}  // namespace quorel::attachments
