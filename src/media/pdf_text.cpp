// PDF text with poppler, run inside the PDF helper process only.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <climits>
#include <memory>

#include "media/media_module.hpp"

namespace {

// Poppler's last complaint, kept as the error text of a document it cannot open.
void keep_last_message(const std::string& message, void* closure) { *static_cast<std::string*>(closure) = message; }

std::string extract(const char* pdf, std::size_t size, const std::string& complaint) {
  if (size > static_cast<std::size_t>(INT_MAX)) return "Edocument trop volumineux";
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf, static_cast<int>(size)));
  if (!doc) return "E" + (complaint.empty() ? std::string("document illisible") : complaint);
  if (doc->is_locked()) return "Edocument protégé par un mot de passe";
  std::string out = "T";
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    if (i > 0) out += '\n';
    poppler::byte_array utf8 = page->text().to_utf8();
    out.append(utf8.data(), utf8.size());
  }
  return out;
}

}  // namespace

extern "C" void quorel_media_pdf_text(const char* pdf, std::size_t size, std::string* answer) {
  static std::string complaint;  // poppler keeps the closure: it must outlive the call
  complaint.clear();
  poppler::set_debug_error_function(keep_last_message, &complaint);
  *answer = extract(pdf, size, complaint);
}
