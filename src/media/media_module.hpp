// The media module (libquorel_media): the image and PDF libraries, which bring some fifty
// shared libraries of their own, live in a module loaded at first use, so that the app's
// start does not pay for loading them. These are its entry points, shared by both sides.
#pragma once
#include <cstddef>
#include <string>

extern "C" {
// Writes the vision JPEG of an image (see platform::write_vision_jpeg); 0 when written.
int quorel_media_vision_jpeg(const char* bytes, std::size_t size, const char* output);
// The PDF helper's answer for a document: 'T' and its text, or 'E' and the error text.
void quorel_media_pdf_text(const char* pdf, std::size_t size, std::string* answer);
}

namespace quorel::media {
using VisionJpegFn = decltype(&quorel_media_vision_jpeg);
using PdfTextFn = decltype(&quorel_media_pdf_text);
}  // namespace quorel::media
