// Indexed files under a path prefix, or in folders of given names (with their usual names in
// English, French, Spanish and German), within the folders a search may see.
#include <format>

#include <unicode/uchar.h>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

// Finds indexed files by path prefix or by folder name, inside the roots a project may see.
// list_indexed_files cleans the prefix or, without a usable one, expands the folder names through
// the alias groups into the spellings to look for. A prefix must pass path_under_allowed_roots
// first; names go straight to SQL. Either way a single WHERE clause serves both the total and the
// page, and it carries the root filter itself. The roots are read before the store lock is taken,
// because the store's own methods take that lock and its mutex is not recursive.
struct AliasGroup {
  std::vector<std::string_view> keys;
  std::vector<std::string_view> names;
};

// Keys are compared with the output of fold_folder_key, so they must be written in that form:
// lower-case ASCII letters and digits, no accents, no spaces ("mesdocuments"). Names are real
// folder spellings, and the first one of a group can become the page's label.
const std::vector<AliasGroup>& alias_groups() {
  static const std::vector<AliasGroup> groups = {
      {{"bureau", "desktop", "escritorio", "schreibtisch"}, {"Desktop", "Bureau", "Escritorio", "Schreibtisch"}},
      {{"downloads", "descargas", "telechargements"}, {"Downloads", "Téléchargements", "Descargas"}},
      {{"documents", "document", "mesdocuments", "mydocuments"}, {"Documents", "Mes Documents", "My Documents"}},
  };
  return groups;
}

// Runs before lower-casing, so a listed capital such as É gives "e" directly. A letter outside the
// list passes through unchanged.
char32_t plain_letter(char32_t c) {
  switch (c) {
    case U'À': case U'Á': case U'Â': case U'Ä': case U'à': case U'á': case U'â': case U'ã': case U'ä': return U'a';
    case U'Ç': case U'ç': return U'c';
    case U'È': case U'É': case U'Ê': case U'Ë': case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'Ì': case U'Í': case U'Î': case U'Ï': case U'ì': case U'í': case U'î': case U'ï': return U'i';
    case U'Ñ': case U'ñ': return U'n';
    case U'Ò': case U'Ó': case U'Ô': case U'Ö': case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return U'o';
    case U'Ù': case U'Ú': case U'Û': case U'Ü': case U'ù': case U'ú': case U'û': case U'ü': return U'u';
    default: return c;
  }
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Trimmed, trailing separators removed, backslashes turned into slashes.
std::string normalise_path(std::string_view path) {
  // A path made only of separators, such as "/", ends up empty, which the callers treat as no path
  // given when it is the path being asked for.
  std::string_view t = text::trim(path);
  while (!t.empty() && is_separator(t.back())) t.remove_suffix(1);
  std::string out(t);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// Turns requested folder names into the spellings to search, without repeats that differ only in
// ASCII case. "bureau" gives all four desktop names, while an unknown "Work" gives just itself.
// Unusable names are skipped without an error, so the result can be empty.
std::vector<std::string> folder_variants(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  auto add = [&](std::string_view v) {
    for (const auto& have : out)
      if (ascii_iequal(have, v)) return;
    out.emplace_back(v);
  };
  for (const auto& raw : names) {
    if (!text::is_valid_utf8(raw)) continue;
    std::string_view name = text::trim(raw);
    while (!name.empty() && is_separator(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_separator(name.back())) name.remove_suffix(1);
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. Outer
    // separators are already gone, so a separator found here means a nested path such as "a/b",
    // not a folder name.
    if (name.empty() || name.size() > 80 || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
      continue;
    std::string key = Db::fold_folder_key(name);
    const AliasGroup* group = nullptr;
    for (const auto& g : alias_groups())
      if (std::find(g.keys.begin(), g.keys.end(), key) != g.keys.end()) group = &g;
    if (group)
      for (auto v : group->names) add(v);
    else
      add(name);
  }
  return out;
}

// The unary "+" keeps the planner on the path-key index, which holds root_id too.
constexpr const char* kGlobalRoots =
    "+s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global')";
// ?1 is the project id, so this clause must come before the conditions in the statement: their
// bare "?" marks are numbered from the highest number used so far.
constexpr const char* kProjectRoots =
    "+s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global' "
    "UNION SELECT root_id FROM project_source_roots WHERE project_id = ?1)";
// Stored paths may hold backslashes, while prefixes and patterns use slashes. SQLite uses an index
// on an expression only when the query spells that same expression, so a change of this text can
// cost the index.
constexpr const char* kPathExpr = "replace(s.path, '\\', '/')";

}  // namespace

// "Téléchargements" folds to "telechargements" and "Mes Documents" to "mesdocuments". An "e"
// followed by a combining accent folds like "é", since the mark is dropped. A name with no Latin
// letters or digits folds to nothing and so matches no alias.
std::string SearchStore::fold_folder_key(std::string_view name) {
  std::string folded;
  std::string safe = text::utf8_lossy(name);
  std::size_t i = 0;
  while (i < safe.size()) {
    char32_t c = plain_letter(text::next_char(safe, i));
    c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    // Full lower-casing only changes non-ASCII letters beyond the single mapping, which are
    // dropped below anyway; what survives is ASCII letters and digits.
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) folded += static_cast<char>(c);
  }
  return folded;
}

// Works only with a LIKE that declares ESCAPE '\': "my_docs" becomes "my\_docs", so the underscore
// no longer matches any character.
std::string SearchStore::like_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

Result<bool> SearchStore::path_under_allowed_roots(std::optional<std::string> project_id, std::string_view path) {
  auto key_of = [](std::string_view p) { return text::ascii_lower(normalise_path(p)); };
  // Invalid UTF-8 becomes an empty key and is answered with false, not with an error.
  std::string key = key_of(text::is_valid_utf8(path) ? path : std::string_view{});
  if (key.empty()) return false;
  auto roots = self().list_source_roots();
  if (!roots) return fail(roots.error());
  if (project_id) {
    auto linked = self().list_project_source_roots(*project_id);
    if (!linked) return fail(linked.error());
    for (auto& r : *linked) {
      // A root linked to the project may already be in the first list, so it is added only when
      // its id is new.
      bool known = std::any_of(roots->begin(), roots->end(), [&](const SourceRoot& g) { return g.id == r.id; });
      if (!known) roots->push_back(std::move(r));
    }
  }
  for (const auto& root : *roots) {
    std::string folder = key_of(root.path);
    // The added "/" keeps "c:/docs2" out of the root "c:/docs".
    if (key == folder || key.starts_with(folder + "/")) return true;
  }
  return false;
}

Result<IndexedFilePage> SearchStore::list_indexed_files(std::optional<std::string> project_id,
                                               std::optional<std::string> path_prefix,
                                               std::optional<std::vector<std::string>> folder_names,
                                               std::uint32_t limit) {
  limit = std::clamp<std::uint32_t>(limit, 1, 80);
  std::optional<std::string> prefix;
  if (path_prefix && text::is_valid_utf8(*path_prefix)) {
    std::string p = normalise_path(*path_prefix);
    if (!p.empty() && p.find('\0') == std::string::npos) prefix = std::move(p);
  }
  std::vector<std::string> variants;
  if (folder_names) variants = folder_variants(*folder_names);
  // Without a usable prefix or name there is nothing to match, and an empty page is returned
  // rather than every file.
  if (!prefix && variants.empty()) return IndexedFilePage{};

  IndexedFilePage page;
  std::vector<std::string> conditions, params;
  if (prefix) {
    auto allowed = path_under_allowed_roots(project_id, *prefix);
    if (!allowed) return fail(allowed.error());
    page.label = *prefix;
    // A prefix outside the roots is not an error: the page carries its label and no files.
    if (!*allowed) return page;
    // The path is the prefix or lies under it: one range of the key, [p, p + "0"), in which
    // the key is p or starts with p + "/" ('0' follows '/'). No pattern, so nothing to escape.
    std::string p = text::ascii_lower(*prefix);
    // For "c:/docs", "c:/docs2" fails the upper bound "c:/docs0", and "c:/docs-old" lies in the
    // range but sorts below "c:/docs/", so the last test drops it.
    conditions.push_back(std::format("(lower({0}) >= ? AND lower({0}) < ? AND (lower({0}) = ? OR lower({0}) >= ?))",
                                     kPathExpr));
    params.insert(params.end(), {p, p + "0", p, p + "/"});
  } else {
    page.label = variants.front();
    for (const auto& v : variants) {
      std::string escaped = like_escape(text::ascii_lower(v));
      // Two patterns per name: files inside such a folder at any depth, and a path that ends in
      // the name itself.
      conditions.push_back(std::format("(lower({0}) LIKE ? ESCAPE '\\' OR lower({0}) LIKE ? ESCAPE '\\')", kPathExpr));
      params.push_back("%/" + escaped + "/%");
      params.push_back("%/" + escaped);
    }
  }
  std::string joined;
  for (const auto& c : conditions) joined += (joined.empty() ? "" : " OR ") + c;
  std::string clause = std::format("FROM source_files s WHERE ({}) AND ({})", project_id ? kProjectRoots : kGlobalRoots, joined);

  QUOREL_DB_LOCK(lock);
  // Binds in the order the marks appear and returns the next free index, which is the LIMIT's in
  // the list query. With a project and a prefix, the project is 1, the four bounds are 2 to 5 and
  // the limit is 6.
  auto bind_all = [&](db::Stmt& stmt) {
    int i = 1;
    if (project_id) stmt.bind(i++, *project_id);
    for (const auto& p : params) stmt.bind(i++, p);
    return i;
  };
  auto count = db::Stmt::prepare(lock.conn(), std::format("SELECT COUNT(*) {}", clause));
  if (!count) return fail(count.error());
  bind_all(*count);
  auto row = count->step();
  if (!row) return fail(row.error());
  // Counts all matches, so it can exceed the number of files returned, which the limit caps at 80.
  page.total = *row ? static_cast<std::uint32_t>(count->i64(0)) : 0;

  auto list = db::Stmt::prepare(lock.conn(), std::format("SELECT s.id, s.name, s.path {} ORDER BY {} ASC, s.rowid ASC LIMIT ?",
                                                         clause, kPathExpr));
  if (!list) return fail(list.error());
  int next = bind_all(*list);
  list->bind(next, limit);
  auto files = db::collect<IndexedFileEntry>(*list, [](const db::Stmt& s) {
    return IndexedFileEntry{s.text(0), s.text(1), s.text(2)};
  });
  if (!files) return fail(files.error());
  page.files = std::move(*files);
  return page;
}

}  // namespace quorel
