/*
 * Sends a PDF to the helper process and turns its tagged answer into text or an error.
 */
#include "attachments/pdf_reader.hpp"

#include <format>

#include "attachments/helper_child.hpp"
#include "attachments/media_helper.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

constexpr std::string_view broken = "PDF illisible ou corrompu";
// More text than this is never needed: the attachment keeps 500,000 characters.
constexpr std::size_t max_answer_bytes = 64u << 20;

}  // namespace

// The program is copied at the time of the call, so a value made before set_helper_program keeps
// the earlier path.
PdfHelper default_pdf_helper() { return PdfHelper{.program = helper_program()}; }

Result<std::string> extract_pdf_text(std::string_view pdf, const PdfHelper& helper) {
  auto answer = ask_helper({.program = helper.program,
                            .arguments = {std::string(pdf_helper_argument)},
                            .timeout = helper.timeout,
                            .max_answer_bytes = max_answer_bytes},
                           pdf);
  if (!answer || answer->empty()) return fail(std::string(broken));
  // The first byte is the tag and the rest the content, hence the check for an empty answer above.
  // A lone 'T' is a success with empty text.
  std::string_view body = std::string_view(*answer).substr(1);
  if ((*answer)[0] == 'T') return text::utf8_lossy(body);
  if ((*answer)[0] == 'E') return fail(std::format("impossible de lire le PDF: {}", text::utf8_lossy(body)));
  return fail(std::string(broken));
}

}  // namespace quorel::attachments
