/*
 * Resolves a user's path and refuses it when the result is not a regular file or lies in a blocked
 * place. Callers must go on with the returned path, because the checks hold for that one and not
 * for the text passed in.
 */
#include "attachments/path_gate.hpp"

#include <string_view>
#include <system_error>

#include "platform/platform.hpp"
#include "util/text.hpp"

namespace quorel::attachments {
namespace {

// Secrets and system folders, anywhere in the path.
constexpr std::string_view blocked_fragments[] = {
    "/.ssh/", "/.gnupg/", "/.aws/", "/library/keychains/", "/etc/", "/private/etc/",
    "/system/", "/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/",
};

bool is_blocked_path(const std::filesystem::path& resolved) {
  if (platform::in_kernel_file_system(resolved)) return true;
  // The fragments are lower case, so the path is lowered to match. Their slashes on both sides
  // make "/etc/" match a folder of that name but not "/home/etc.txt".
  const std::string lowered = text::ascii_lower(text::utf8_lossy(resolved.native()));
  for (std::string_view fragment : blocked_fragments)
    if (lowered.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace

Result<std::filesystem::path> resolve_user_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return fail("chemin invalide");
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return fail("fichier introuvable");
  if (!std::filesystem::is_regular_file(resolved, ec) || ec) return fail("fichier introuvable");
  if (is_blocked_path(resolved)) return fail("accès fichier non autorisé");
  return resolved;
}

}  // namespace quorel::attachments
