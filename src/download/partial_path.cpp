#include "download/partial_path.hpp"

namespace quorel::download {

std::filesystem::path partial_path(const std::filesystem::path& dest) {
  // Appending (never replacing the extension) keeps x.gguf.partial apart from x.partial.
  std::filesystem::path out = dest;
  out += ".partial";
  return out;
}

}  // namespace quorel::download
