// Which folders the user may index, and the check a chosen folder passes before it becomes a
// root. Pure file-system reads; callable from any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace quorel::sources {

// True when the path (decoded lossily, ASCII letters lowered) contains a denied system or
// credential location anywhere: a folder named bin, etc or System at any depth denies all
// below it. On Linux the kernel's pseudo file systems are denied too, at the start of the path
// only (a folder ~/dev is the user's).
bool blocked_path(const std::filesystem::path& path);

// The canonical folder a user-chosen text names: the path as the page holds it (page_path.hpp),
// used as given, spaces at its ends included. Errors: "chemin invalide" (blank or NUL),
// "dossier introuvable", "le chemin n’est pas un dossier", "accès dossier non autorisé".
Result<std::filesystem::path> resolve_root(std::string_view text);

// The path a page text names, as given; none when it is blank or holds a NUL byte.
std::optional<std::filesystem::path> path_as_given(std::string_view text);

// The path as text, invalid UTF-8 replaced by U+FFFD: how paths are shown and checked against
// the denied locations. Roots and files are stored and compared by their bytes.
std::string path_text(const std::filesystem::path& path);

// True when `path` equals `root` or lies below it, component by component.
bool is_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace quorel::sources
