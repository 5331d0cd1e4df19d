/*
 * Turns a path text from the page into a canonical folder that may be indexed, and holds the
 * denied-location and containment tests. resolve_root decodes through path_as_given, resolves
 * links, then asks blocked_path about the result, so a link into a denied place is judged by its
 * target. is_under resolves nothing itself: its callers pass canonical paths.
 */
#include "sources/blocked_path.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"
#include "util/page_path.hpp"
#include "util/text.hpp"

namespace quorel::sources {
namespace {

// Lower case, because the path is lowered before the search. An entry without a closing slash also
// matches longer names: "/.aws" is found in "/home/u/.aws-old".
constexpr auto kDenied = std::to_array<std::string_view>({
    "/.ssh", "/.gnupg", "/.aws", "/library/keychains", "/etc/", "/private/etc/", "/system/", "/usr/bin/",
    "/usr/sbin/", "/bin/", "/sbin/",
});

}  // namespace

std::string path_text(const std::filesystem::path& path) { return text::utf8_lossy(path.native()); }

bool blocked_path(const std::filesystem::path& path) {
  if (platform::in_kernel_file_system(path)) return true;
  const std::string lowered = text::ascii_lower(path_text(path));
  for (std::string_view denied : kDenied)
    if (lowered.find(denied) != std::string::npos) return true;
  return false;
}

bool is_under(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A trailing separator leaves an empty last component: it matches anything.
    if (r->empty() && std::next(r) == root.end()) return true;
    // Whole components are compared, so "/a/bc" is not under "/a/b", which a text prefix test
    // would accept.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::optional<std::filesystem::path> path_as_given(std::string_view raw) {
  const std::string bytes = page_path::from_page(raw);
  // System calls take C strings and would stop at a NUL, reaching another path than the one
  // checked.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  if (text::trim(text::utf8_lossy(bytes)).empty()) return std::nullopt;
  return std::filesystem::path(bytes);
}

Result<std::filesystem::path> resolve_root(std::string_view raw) {
  auto given = path_as_given(raw);
  if (!given) return fail("chemin invalide");
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(*given, ec);
  if (ec) return fail("dossier introuvable");
  if (!std::filesystem::is_directory(canonical, ec)) return fail("le chemin n’est pas un dossier");
  if (blocked_path(canonical)) return fail("accès dossier non autorisé");
  return canonical;
}

}  // namespace quorel::sources
