/*
 * Collects a root's candidate files by recursing folder by folder, judging each entry by its own
 * type and each subfolder by its resolved location. A cancel travels up through all levels as a
 * failure, while an unreadable folder merely adds nothing.
 */
#include "sources/walk.hpp"

#include "sources/blocked_path.hpp"

namespace quorel::sources {
namespace {

bool cancelled(const ScanControl& control) { return control.stop_requested(); }

}  // namespace

bool is_skipped_folder(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "Library" || name == "__pycache__" ||
         name == "node_modules";
}

Status walk(const std::filesystem::path& dir, const std::filesystem::path& root, int depth,
            std::vector<std::filesystem::path>& files, const ScanControl& control, const CandidateTest& is_candidate) {
  namespace fs = std::filesystem;
  if (cancelled(control)) return fail(scan_cancelled_text);
  // The root is depth 0, so files in a folder at depth 8 are still collected and its subfolders,
  // at depth 9, are not listed.
  if (depth > max_walk_depth) return {};
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) return {};
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};  // the listing broke off: keep what was read
    if (cancelled(control)) return fail(scan_cancelled_text);
    const fs::path& path = it->path();
    // The entry's own type: a symbolic link is neither a file nor a folder here.
    fs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_regular_file(status)) {
      if (is_candidate(path) && is_under(path, root) && !blocked_path(path)) files.push_back(path);
    } else if (fs::is_directory(status)) {
      // Only subfolders are tested by name: a root that is itself called "Library" is walked.
      if (is_skipped_folder(path_text(path.filename()))) continue;
      fs::path canonical = fs::canonical(path, ec);
      if (ec) {
        ec.clear();
        continue;
      }
      // The path tested is the same resolved one that is passed down, so the recursion starts from
      // a location already checked.
      if (!is_under(canonical, root) || blocked_path(canonical)) continue;
      if (auto inner = walk(canonical, root, depth + 1, files, control, is_candidate); !inner) return inner;
    }
  }
  return {};
}

}  // namespace quorel::sources
