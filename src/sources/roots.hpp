// Folder roots: adding (with a first scan), attaching to projects, rescanning, removing and
// detaching. Each operation blocks its caller and goes through the store's own locking; the
// scan lifecycle around them (single flight, events, the embedding pass) is in scan_run.hpp.
// Errors: resolve_root's texts, "dossier introuvable", "projet introuvable", "scan annulé",
// the scan's and the store's own texts.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sources/scan.hpp"

namespace quorel::sources {

// A root's label: the folder's last component, its first 80 characters, control characters
// as "_"; "Dossier" when there is none or it is not valid UTF-8.
std::string root_label(const std::filesystem::path& folder);

// An existing root (any scope) is answered as stored, with its file count and no scan. A new
// one is scanned; when that scan fails or is cancelled the new root is deleted again.
Result<std::pair<SourceRoot, ScanStats>> add_root_with_scope(Db& db, std::string_view path, std::string_view scope,
                                                             const ScanControl& control, Emitter* events,
                                                             const FileReader& reader);
// Links the folder to the project, creating (and scanning) a project-scoped root when no root
// has that path; an existing root keeps its scope and is not scanned.
Result<SourceRoot> attach_project_root(Db& db, std::string_view project_id, std::string_view path,
                                       const ScanControl& control, Emitter* events, const FileReader& reader);
// One root of a rescan of every root: its statistics, and why its folder could not be scanned
// when it could not (then nothing of it was read). As JSON, ScanStats with "error" added then.
struct RootRescan {
  ScanStats stats;
  std::optional<std::string> error;
};
Json to_json(const std::vector<RootRescan>& rescans);

// The global roots in order. A root whose folder cannot be scanned (gone, become a link, now
// denied) is answered with the reason, and the others are still scanned; a root removed
// meanwhile is left out. A cancel, or a store error, ends the rescan.
Result<std::vector<RootRescan>> rescan_all(Db& db, const ScanControl& control, Emitter* events,
                                           const FileReader& reader);
Result<ScanStats> rescan_one(Db& db, std::string_view id, const ScanControl& control, Emitter* events,
                             const FileReader& reader);

// A global root still linked to a project only becomes project-scoped; otherwise it is deleted.
Status remove_root(Db& db, std::string_view id);
// Whether remove_root or detach_project_root would delete the root (and so its index); only
// then does it stop a scan of that root.
Result<bool> removal_deletes_root(Db& db, std::string_view id);
Result<bool> detach_deletes_root(Db& db, std::string_view project_id, std::string_view root_id);
// Unlinks; a project-scoped root left without links is deleted.
Status detach_project_root(Db& db, std::string_view project_id, std::string_view root_id);

}  // namespace quorel::sources
