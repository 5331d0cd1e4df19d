// The helper jobs the application's own program runs when started with a hidden argument (the
// parent's side is helper_child.hpp): the media libraries parse the user's files there, with
// bounded time and memory, so a malformed file that crashes or hangs a parser only ends that
// child. Each job reads its input on standard input and answers on standard output.
#pragma once
#include <string_view>

namespace quorel::attachments {

// Text of a PDF: answers 'T' and the text, or 'E' and the extractor's error text.
inline constexpr std::string_view pdf_helper_argument = "--quorel-pdf-text";
int run_pdf_helper();

// Vision JPEG of an image, started as `program --quorel-vision-jpeg {source} {output}`: writes
// the JPEG at the output path and answers nothing, or 'E' and the error text.
inline constexpr std::string_view vision_helper_argument = "--quorel-vision-jpeg";
int run_vision_helper(const char* source_path, const char* output_path);

}  // namespace quorel::attachments
