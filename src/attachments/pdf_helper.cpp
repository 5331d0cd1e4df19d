/*
 * The child's side of PDF extraction: it limits its own resources, reads the whole PDF from
 * standard input and writes one tagged answer. The limits come first, so that reading and parsing
 * both run under them. Poppler's messages go into a string owned by run_pdf_helper, which extract
 * uses when a document does not open.
 */
#include "attachments/pdf_helper.hpp"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "util/fd.hpp"

namespace quorel::attachments {
namespace {

constexpr rlim_t cpu_seconds = 60;
constexpr rlim_t address_space_bytes = 4ull << 30;  // the program's own libraries included
constexpr std::size_t max_input_bytes = 64u << 20;  // the parent sends at most 32 MiB

void limit(int resource, rlim_t value) {
  // The soft and hard limits are equal, so an unprivileged process cannot raise them again later.
  struct rlimit r{value, value};
  setrlimit(resource, &r);
}

// A parser at work on hostile input gets bounded time and memory and can write nothing.
void limit_resources() {
  limit(RLIMIT_CPU, cpu_seconds);
  limit(RLIMIT_AS, address_space_bytes);
  // This limit concerns files, not pipes, so an answer sent through a pipe is unaffected.
  limit(RLIMIT_FSIZE, 0);
  limit(RLIMIT_CORE, 0);
}

bool read_all(int fd, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    // Checked before appending, so the string never grows beyond the cap.
    if (out.size() + static_cast<std::size_t>(n) > max_input_bytes) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Poppler's last complaint, kept as the error text of a document it cannot open.
void keep_last_message(const std::string& message, void* closure) { *static_cast<std::string*>(closure) = message; }

std::string extract(const std::string& pdf, std::string& complaint) {
  if (pdf.size() > static_cast<std::size_t>(INT_MAX)) return "Edocument trop volumineux";
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc) return "E" + (complaint.empty() ? std::string("document illisible") : complaint);
  if (doc->is_locked()) return "Edocument protégé par un mot de passe";
  std::string out = "T";
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    // The break goes before each page after the first: texts a, b and c give "Ta\nb\nc". A page
    // that cannot be created adds neither text nor break.
    if (i > 0) out += '\n';
    poppler::byte_array utf8 = page->text().to_utf8();
    out.append(utf8.data(), utf8.size());
  }
  return out;
}

}  // namespace

int run_pdf_helper() {
  limit_resources();
  std::string complaint;
  poppler::set_debug_error_function(keep_last_message, &complaint);
  std::string pdf;
  if (!read_all(STDIN_FILENO, pdf)) return 2;
  // An 'E' answer still exits with 0, because ask_helper drops the answer of a child that ends
  // with another status. 2 means the input could not be read or was too long, 3 that the answer
  // could not be written.
  return write_all(STDOUT_FILENO, extract(pdf, complaint)) ? 0 : 3;
}

}  // namespace quorel::attachments
