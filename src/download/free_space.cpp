/*
 * Compares the bytes a file needs with those its file system has available, and fails only when
 * the shortage is actually known.
 */
#include "download/free_space.hpp"

#include <format>

namespace quorel::download {

Outcome<void> require_free_space(const std::filesystem::path& folder, std::uint64_t bytes) {
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  if (ec) return {};
  if (space.available >= bytes) return {};
  return fail(std::format("espace disque insuffisant: {} octets nécessaires, {} disponibles", bytes, space.available));
}

}  // namespace quorel::download
