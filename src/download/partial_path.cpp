#include "download/partial_path.hpp"

namespace quorel::download {

std::filesystem::path partial_path(const std::filesystem::path& dest) {
  // Appending (never replacing the extension) keeps x.gguf.partial apart from x.partial.
  std::filesystem::path out = dest;
  out += ".partial";
  return out;
}

void remove_leftover_partials(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() == ".partial" && it->is_regular_file(ec)) std::filesystem::remove(path, ec);
  }
}

}  // namespace quorel::download
