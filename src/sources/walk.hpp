// The walk of a root's folder tree under the safety rules: at most 8 levels below the root,
// hidden and build folders skipped, symbolic links never followed nor collected, nothing
// outside the root or in a denied location. Reads the file system only; any thread.
#pragma once
#include <filesystem>
#include <functional>
#include <vector>

#include "app/controls.hpp"
#include "util/result.hpp"

namespace quorel::sources {

using CandidateTest = std::function<bool(const std::filesystem::path&)>;

inline constexpr const char* scan_cancelled_text = "scan annulé";
inline constexpr int max_walk_depth = 8;

// Appends the candidate files under `dir` (nesting level `depth`, 0 for the root) to `files`
// in listing order. Folders that cannot be listed and unreadable entries are passed over
// silently. Fails only with "scan annulé", checked before every folder and every entry.
Status walk(const std::filesystem::path& dir, const std::filesystem::path& root, int depth,
            std::vector<std::filesystem::path>& files, const ScanControl& control, const CandidateTest& is_candidate);

// Folder names never walked: any leading dot, and a few build and system folders
// (case-sensitive: "library" is walked, "Library" is not).
bool is_skipped_folder(std::string_view name);

}  // namespace quorel::sources
