/*
 * Adds, links, rescans and removes the folders whose files are indexed, each a store row with a
 * scope. A root of scope "project" is deleted when its last project link is detached; other scopes
 * outlive their links. Folders are stored by the canonical text from resolve_root, which is how
 * one already known is found again. removal_deletes_root and detach_deletes_root foretell what
 * remove_root and detach_project_root would do without changing the store, so each pair must
 * change together.
 */
#include "sources/roots.hpp"

#include <algorithm>

#include "sources/blocked_path.hpp"
#include "util/text.hpp"

namespace quorel::sources {
namespace {

constexpr std::size_t kLabelChars = 80;

// Turns a row that is not there into an error, so callers have only one failure to test.
Result<SourceRoot> read_root(Db& db, std::string_view id) {
  auto root = db.get_source_root(id);
  if (!root) return fail(root.error());
  if (!*root) return fail("dossier introuvable");
  return std::move(**root);
}

}  // namespace

// The name is cut to kLabelChars characters first, then control characters become '_', so "a",
// tab, "b" gives "a_b". A path without a last component, such as "/", or a name that is not UTF-8
// gets the fixed label.
std::string root_label(const std::filesystem::path& folder) {
  // A copy: filename() is a temporary, so a reference to its text would dangle.
  const std::string name = folder.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return "Dossier";
  std::string label;
  std::string_view cut = text::cut_chars(name, kLabelChars);
  for (std::size_t i = 0; i < cut.size();) {
    char32_t c = text::next_char(cut, i);
    if (text::is_control(c)) label += '_';
    else text::append_utf8(label, c);
  }
  return label;
}

Result<std::pair<SourceRoot, ScanStats>> add_root_with_scope(Db& db, std::string_view path, std::string_view scope,
                                                             const ScanControl& control, Emitter* events,
                                                             const FileReader& reader) {
  auto folder = resolve_root(path);
  if (!folder) return fail(folder.error());
  const std::string text = folder->native();
  // Asked before the insert: afterwards the path would be found either way, and a new root could
  // not be told from an old one.
  auto existing = db.get_source_root_by_path(text);
  if (!existing) return fail(existing.error());
  auto root = db.insert_source_root(text, root_label(*folder), scope);
  if (!root) return fail(root.error());
  // A folder already known is not scanned again; its count comes from the stored row.
  if (*existing) return std::pair{*root, ScanStats{root->id, root->file_count, 0}};
  auto stats = scan_root(db, *root, control, events, reader);
  // Only a root new to this call gets here, so undoing the insert cannot delete one the user
  // already had.
  if (!stats) {
    (void)db.delete_source_root(root->id);
    return fail(stats.error());
  }
  // The row returned by the insert predates the scan, so it is read again.
  auto scanned = read_root(db, root->id);
  if (!scanned) return fail(scanned.error());
  return std::pair{std::move(*scanned), std::move(*stats)};
}

Result<SourceRoot> attach_project_root(Db& db, std::string_view project_id, std::string_view path,
                                       const ScanControl& control, Emitter* events, const FileReader& reader) {
  auto exists = db.project_exists(project_id);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail("projet introuvable");
  auto folder = resolve_root(path);
  if (!folder) return fail(folder.error());
  const std::string text = folder->native();
  auto existing = db.get_source_root_by_path(text);
  if (!existing) return fail(existing.error());
  std::string root_id;
  // A known root is linked as it stands, with its scope kept and no new scan; only a new one is
  // added as "project" and scanned.
  if (*existing) {
    root_id = (*existing)->id;
  } else {
    auto added = add_root_with_scope(db, text, "project", control, events, reader);
    if (!added) return fail(added.error());
    root_id = added->first.id;
  }
  if (auto linked = db.link_project_root(project_id, root_id); !linked) return fail(linked.error());
  return read_root(db, root_id);
}

Json to_json(const std::vector<RootRescan>& rescans) {
  Json out = Json::array();
  for (const auto& r : rescans) {
    Json one = to_json(r.stats);
    if (r.error) one["error"] = *r.error;
    out.push_back(std::move(one));
  }
  return out;
}

Result<std::vector<RootRescan>> rescan_all(Db& db, const ScanControl& control, Emitter* events,
                                           const FileReader& reader) {
  auto roots = db.list_source_roots();
  if (!roots) return fail(roots.error());
  std::vector<RootRescan> all;
  for (const auto& root : *roots) {
    // Cancelling fails the whole pass: the results gathered so far are not returned.
    if (control.cancel.load(std::memory_order_acquire)) return fail(scan_cancelled_text);
    auto stats = scan_root(db, root, control, events, reader);
    if (stats) {
      all.push_back({std::move(*stats), std::nullopt});
      continue;
    }
    // A root removed while it was scanned, or since the list was read, is passed over.
    if (control.dropped()) continue;
    auto still = db.get_source_root(root.id);
    if (still && !*still) continue;
    // A folder gone (deleted, unplugged, become a link) is told, and the others are scanned.
    if (auto folder = check_root_in_place(root.path); !folder) {
      all.push_back({ScanStats{root.id, 0, 0}, folder.error()});
      continue;
    }
    // The folder is in place and the root still wanted, so the error is not about this root being
    // gone, and it ends the pass.
    return fail(stats.error());
  }
  return all;
}

Result<ScanStats> rescan_one(Db& db, std::string_view id, const ScanControl& control, Emitter* events,
                             const FileReader& reader) {
  auto root = read_root(db, id);
  if (!root) return fail(root.error());
  return scan_root(db, *root, control, events, reader);
}

Status remove_root(Db& db, std::string_view id) {
  auto root = read_root(db, id);
  if (!root) return fail(root.error());
  // A root of another scope that projects still link is kept for them and becomes "project".
  // Removing it a second time then deletes it, links or not.
  if (root->scope != "project") {
    auto linked = db.root_has_project_links(id);
    if (!linked) return fail(linked.error());
    if (*linked) return db.set_source_root_scope(id, "project");
  }
  return db.delete_source_root(id);
}

Result<bool> removal_deletes_root(Db& db, std::string_view id) {
  auto root = read_root(db, id);
  if (!root) return fail(root.error());
  if (root->scope == "project") return true;
  auto linked = db.root_has_project_links(id);
  if (!linked) return fail(linked.error());
  return !*linked;
}

Result<bool> detach_deletes_root(Db& db, std::string_view project_id, std::string_view root_id) {
  auto root = read_root(db, root_id);
  if (!root) return fail(root.error());
  if (root->scope != "project") return false;
  // Deleted with its last link: is it linked to another project?
  auto projects = db.list_projects();
  if (!projects) return fail(projects.error());
  for (const auto& project : *projects) {
    // The link about to go is still stored here, so its project is left out. For a root linked to
    // A and B, detaching A answers false; once that is done, detaching B answers true.
    if (project.id == project_id) continue;
    auto roots = db.list_project_source_roots(project.id);
    if (!roots) return fail(roots.error());
    if (std::ranges::any_of(*roots, [&](const SourceRoot& r) { return r.id == root_id; })) return false;
  }
  return true;
}

Status detach_project_root(Db& db, std::string_view project_id, std::string_view root_id) {
  auto root = read_root(db, root_id);
  if (!root) return fail(root.error());
  // Unlinked before the links are counted, or the project's own link would keep the root alive.
  if (auto unlinked = db.unlink_project_root(project_id, root_id); !unlinked) return unlinked;
  if (root->scope != "project") return {};
  auto linked = db.root_has_project_links(root_id);
  if (!linked) return fail(linked.error());
  if (*linked) return {};
  return db.delete_source_root(root_id);
}

}  // namespace quorel::sources
