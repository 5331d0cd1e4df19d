// Folder roots: adding (with a first scan), attaching to projects, rescanning, removing and
// detaching. Each operation blocks its caller and goes through the store's own locking; the
// scan lifecycle around them (single flight, events, the embedding pass) is in scan_run.hpp.
// Errors: resolve_root's texts, "dossier introuvable", "projet introuvable", "scan annulé",
// the scan's and the store's own texts.
#pragma once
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
// The global roots in order; the first error ends the rescan.
Result<std::vector<ScanStats>> rescan_all(Db& db, const ScanControl& control, Emitter* events, const FileReader& reader);
Result<ScanStats> rescan_one(Db& db, std::string_view id, const ScanControl& control, Emitter* events,
                             const FileReader& reader);

// A global root still linked to a project only becomes project-scoped; otherwise it is deleted.
Status remove_root(Db& db, std::string_view id);
// Unlinks; a project-scoped root left without links is deleted.
Status detach_project_root(Db& db, std::string_view project_id, std::string_view root_id);

}  // namespace quorel::sources
