// The incremental scan of one root: walk, compare modification times with the stored rows,
// read new and changed files, drop vanished ones, all written in one store call at the end.
//
// Runs on the calling thread (a worker of the scan pool). Takes the store lock only inside
// each store call. Polls `control.stop_requested()` (a cancel, or a drop of this root) before
// every folder, entry and file, after the walk and after the last file; a cancelled or failed
// scan writes nothing.
// Events: "sources:scan-progress" {root_id, label, done, total} at (0,0), (0,total), every 40th
// handled file and (total,total). Errors: "dossier introuvable", "scan annulé", the store's.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "db/db.hpp"
#include "sources/walk.hpp"

namespace quorel::sources {

inline constexpr const char* scan_progress_event = "sources:scan-progress";
inline constexpr std::size_t max_index_chars = 8000;

// What the scan asks about files: which ones it indexes, which are images (indexed by name,
// never opened) and how their text is read.
struct FileReader {
  CandidateTest is_candidate;
  std::function<bool(const std::filesystem::path&)> is_image;
  std::function<Result<std::string>(const std::filesystem::path&)> read_text;
};

// The attachment readers: documents and text files, images by name only.
FileReader attachment_reader();

// Modification time in ms since 1970 (seconds * 1000 + nanoseconds / 1e6); 0 before 1970.
std::int64_t mtime_ms(std::int64_t seconds, std::int64_t nanoseconds);

// Sends "sources:scan-progress" when `events` is given; a failure to send is ignored.
void emit_scan_progress(Emitter* events, const SourceRoot& root, std::uint32_t done, std::uint32_t total);

// The root's folder is still the folder that was added: "dossier introuvable" when it is gone
// or has become a link, "accès dossier non autorisé" when it now lies in a denied location.
Status check_root_in_place(const std::filesystem::path& root_path);

Result<ScanStats> scan_root(Db& db, const SourceRoot& root, const ScanControl& control, Emitter* events,
                            const FileReader& reader);

}  // namespace quorel::sources
