#include "attachments/media_helper.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "media/media_module.hpp"
#include "platform/media.hpp"
#include "platform/platform.hpp"
#include "util/fd.hpp"

namespace quorel::attachments {
namespace {

constexpr rlim_t cpu_seconds = 60;
constexpr rlim_t address_space_bytes = 4ull << 30;  // the program's own libraries included
constexpr std::size_t max_input_bytes = 64u << 20;  // the parent sends at most 32 MiB
// A vision JPEG beyond this is refused by the parent anyway.
constexpr rlim_t prepared_file_bytes = 32u << 20;

void limit(int resource, rlim_t value) {
  struct rlimit r{value, value};
  setrlimit(resource, &r);
}

// A parser at work on hostile input gets bounded time and memory and writes no file larger
// than `file_bytes`.
void limit_resources(rlim_t file_bytes) {
  limit(RLIMIT_CPU, cpu_seconds);
  limit(RLIMIT_AS, address_space_bytes);
  limit(RLIMIT_FSIZE, file_bytes);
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
    if (out.size() + static_cast<std::size_t>(n) > max_input_bytes) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The document's text through the media module, whose poppler runs in this process only.
std::string extract(const std::string& pdf) {
  auto entry = platform::media_entry("quorel_media_pdf_text");
  if (!entry) return "E" + entry.error();
  std::string answer;
  reinterpret_cast<media::PdfTextFn>(*entry)(pdf.data(), pdf.size(), &answer);
  return answer;
}

}  // namespace

int run_pdf_helper() {
  limit_resources(0);
  std::string pdf;
  if (!read_all(STDIN_FILENO, pdf)) return 2;
  return write_all(STDOUT_FILENO, extract(pdf)) ? 0 : 3;
}

int run_vision_helper(const char* source_path, const char* output_path) {
  limit_resources(prepared_file_bytes);
  std::string image;
  if (!read_all(STDIN_FILENO, image)) return 2;
  auto written = platform::write_vision_jpeg(source_path, image, output_path);
  return write_all(STDOUT_FILENO, written ? std::string() : "E" + written.error()) ? 0 : 3;
}

}  // namespace quorel::attachments
