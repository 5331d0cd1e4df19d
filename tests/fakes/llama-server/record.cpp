#include "record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace fake {

void record(quorel::Json line) {
  const char* path = std::getenv("LLAMA_FAKE_RECORD");
  if (!path || !*path) return;
  line["pid"] = static_cast<long>(::getpid());
  std::string text = quorel::dump_compact(line) + "\n";
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: lines of concurrent handlers never interleave.
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace fake
