// The parent's side of PDF extraction: hands the bytes to the helper process (media_helper.hpp)
// and waits for its answer, a bounded time. Blocking; safe from any thread (each call has a
// child of its own).
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace quorel::attachments {

struct PdfHelper {
  std::filesystem::path program;  // started as `program --quorel-pdf-text`
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

// The helper program set at start-up (helper_child.hpp); until then extraction fails with
// "PDF illisible ou corrompu".
PdfHelper default_pdf_helper();

// The extracted text, raw (no clean-up). Errors: "impossible de lire le PDF: {}" with the
// extractor's text; "PDF illisible ou corrompu" when the helper crashes, cannot start, answers
// nonsense or outlives the time-out (it is then killed).
Result<std::string> extract_pdf_text(std::string_view pdf, const PdfHelper& helper);

}  // namespace quorel::attachments
