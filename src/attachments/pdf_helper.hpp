// The PDF text extractor runs in a child process: the application's own program started
// again with `pdf_helper_argument`, so a malformed file that crashes or hangs the parser only
// ends that child. The child reads the PDF on standard input and answers on standard output
// with 'T' and the text, or 'E' and the extractor's error text.
#pragma once
#include <string_view>

namespace quorel::attachments {

inline constexpr std::string_view pdf_helper_argument = "--quorel-pdf-text";

// The child's whole life: limits its own resources, extracts, answers; the exit status.
int run_pdf_helper();

}  // namespace quorel::attachments
