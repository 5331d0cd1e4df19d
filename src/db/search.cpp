// Keyword search over indexed files, chat messages, conversation titles and memories.
#include <format>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/words.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

constexpr const char* kImageSnippet = "Image - recherche par nom de fichier";
constexpr std::size_t kSnippetChars = 400;

constexpr const char* kGlobalRoots =
    "s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global')";
constexpr const char* kProjectRoots =
    "s.root_id IN (SELECT id FROM source_roots WHERE COALESCE(scope, 'global') = 'global' "
    "UNION SELECT root_id FROM project_source_roots WHERE project_id = ?2)";

const char* role_word(std::string_view role) {
  if (role == "system") return "Système";
  if (role == "assistant") return "Assistant";
  return "Vous";
}

std::string like_text(std::string_view query) {
  std::string out = "%";
  for (char c : query)
    if (c != '%' && c != '_') out += c;
  return out + "%";
}

}  // namespace

std::optional<std::string> Db::fts_match_query(std::string_view query) {
  if (!text::is_valid_utf8(query)) return std::nullopt;
  std::string expr;
  for (std::string_view word : db::split_whitespace(query)) {
    // Characters a term does not keep separate its tokens inside the quoted phrase, as the
    // tokenizer does in the text ("l'été" is the phrase "l été"); quotes never survive.
    std::string phrase;
    bool usable = false, gap = false;
    std::size_t i = 0;
    while (i < word.size()) {
      std::size_t at = i;
      char32_t c = text::next_char(word, i);
      if (db::is_term_char(c)) {
        if (gap && !phrase.empty()) phrase += ' ';
        gap = false;
        phrase.append(word.substr(at, i - at));
        usable = true;
      } else {
        gap = true;
      }
    }
    if (!usable) continue;
    if (!expr.empty()) expr += ' ';
    expr += '"' + phrase + "\"*";
  }
  if (expr.empty()) return std::nullopt;
  return expr;
}

std::string Db::clip_snippet(std::string_view text) {
  std::string flat;
  if (text::is_valid_utf8(text)) {
    for (std::string_view piece : db::split_whitespace(text)) {
      if (!flat.empty()) flat += ' ';
      flat.append(piece);
    }
  } else {
    return clip_snippet(text::utf8_lossy(text));
  }
  if (text::count_chars(flat) <= kSnippetChars) return flat;
  return std::string(text::cut_chars(flat, kSnippetChars)) + "…";
}

Result<SourceSearchPage> Db::search_sources(std::string_view query, std::uint32_t limit, std::uint32_t offset,
                                            std::string_view scope, std::optional<std::string> project_id) {
  std::string_view trimmed = text::is_valid_utf8(query) ? text::trim(query) : std::string_view{};
  if (trimmed.size() < 2) return SourceSearchPage{};
  auto match = fts_match_query(trimmed);
  if (!match) return SourceSearchPage{};
  limit = std::clamp<std::uint32_t>(limit, 1, 50);
  offset = std::min<std::uint32_t>(offset, 500);
  bool files = scope != "chats";
  bool chats = scope != "files";

  QUOREL_DB_LOCK(lock);
  sqlite3* conn = lock.conn();
  const char* roots = project_id ? kProjectRoots : kGlobalRoots;
  SourceSearchPage page;
  std::uint64_t total = 0;

  std::vector<SourceHit> file_hits;
  if (files) {
    if (auto count = db::Stmt::prepare(conn, std::format("SELECT COUNT(*) FROM source_files_fts f "
                                                         "JOIN source_files s ON s.rowid = f.rowid "
                                                         "WHERE source_files_fts MATCH ?1 AND ({})",
                                                         roots))) {
      count->bind(1, *match);
      if (project_id) count->bind(2, *project_id);
      if (auto row = count->step(); row && *row) total = static_cast<std::uint64_t>(count->i64(0));
    }
    int next = project_id ? 3 : 2;
    // Ranked on rowids alone; only the page's rows are read whole.
    auto stmt = db::Stmt::prepare(conn, std::format("SELECT s.id, s.name, s.path, s.content FROM ("
                                                    "SELECT f.rowid AS rid, bm25(source_files_fts) AS rank "
                                                    "FROM source_files_fts f JOIN source_files s ON s.rowid = f.rowid "
                                                    "WHERE source_files_fts MATCH ?1 AND ({}) "
                                                    "ORDER BY rank, f.rowid LIMIT ?{} OFFSET ?{}) t "
                                                    "JOIN source_files s ON s.rowid = t.rid ORDER BY t.rank, t.rid",
                                                    roots, next, next + 1));
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, *match);
    if (project_id) stmt->bind(2, *project_id);
    stmt->bind(next, limit).bind(next + 1, offset);
    auto hits = db::collect<SourceHit>(*stmt, [](const db::Stmt& s) {
      std::string path = s.text(2);
      std::string snippet = db::is_image_path(path) ? kImageSnippet : clip_snippet(s.view(3));
      return SourceHit{"file", s.text(0), std::nullopt, std::nullopt, s.text(1), std::move(snippet), std::move(path)};
    });
    if (!hits) return fail(hits.error());
    file_hits = std::move(*hits);
  }
  if (!chats) {
    page.hits = std::move(file_hits);
    page.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    return page;
  }

  if (auto count = db::Stmt::prepare(conn,
                                     "SELECT COUNT(*) FROM messages_fts f JOIN conversations c ON c.id = f.conversation_id "
                                     "WHERE messages_fts MATCH ?1 AND c.ephemeral = 0")) {
    count->bind(1, *match);
    if (auto row = count->step(); row && *row) total += static_cast<std::uint64_t>(count->i64(0));
  }
  auto stmt = db::Stmt::prepare(conn,
                                "SELECT m.id, m.conversation_id, m.role, m.content, c.title FROM ("
                                "SELECT f.rowid AS rid, bm25(messages_fts) AS rank FROM messages_fts f "
                                "JOIN conversations c ON c.id = f.conversation_id "
                                "WHERE messages_fts MATCH ?1 AND c.ephemeral = 0 "
                                "ORDER BY rank, f.rowid LIMIT ?2 OFFSET ?3) t "
                                "JOIN messages m ON m.rowid = t.rid JOIN conversations c ON c.id = m.conversation_id "
                                "ORDER BY t.rank, t.rid");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, *match).bind(2, limit).bind(3, offset);
  auto message_hits = db::collect<SourceHit>(*stmt, [](const db::Stmt& s) {
    return SourceHit{"message", s.text(0), s.text(1), std::nullopt,
                     std::format("{} ({})", s.view(4), role_word(s.view(2))), clip_snippet(s.view(3)), std::nullopt};
  });
  if (!message_hits) return fail(message_hits.error());

  std::vector<SourceHit> extra;
  if (offset == 0) {
    std::string like = like_text(trimmed);
    auto titles = db::Stmt::prepare(conn,
                                    "SELECT id, title, project_id FROM conversations "
                                    "WHERE ephemeral = 0 AND title LIKE ?1 COLLATE NOCASE "
                                    "ORDER BY updated_at DESC, rowid DESC LIMIT ?2");
    if (!titles) return fail(titles.error());
    titles->bind(1, like).bind(2, limit);
    auto title_hits = db::collect<SourceHit>(*titles, [](const db::Stmt& s) {
      return SourceHit{"conversation", s.text(0), s.text(0), s.opt_text(2), s.text(1), "Discussion", std::nullopt};
    });
    if (!title_hits) return fail(title_hits.error());
    for (auto& hit : *title_hits) {
      bool seen = std::any_of(extra.begin(), extra.end(),
                              [&](const SourceHit& h) { return h.kind == "conversation" && h.id == hit.id; });
      if (!seen) extra.push_back(std::move(hit));
    }
    auto memories = db::Stmt::prepare(conn,
                                      "SELECT m.id, m.project_id, m.content, p.name FROM project_memories m "
                                      "JOIN projects p ON p.id = m.project_id "
                                      "WHERE m.content LIKE ?1 COLLATE NOCASE "
                                      "ORDER BY m.updated_at DESC, m.rowid DESC LIMIT 10");
    if (!memories) return fail(memories.error());
    memories->bind(1, like);
    auto memory_hits = db::collect<SourceHit>(*memories, [](const db::Stmt& s) {
      return SourceHit{"memory", s.text(0), std::nullopt, s.text(1), std::format("Mémoire - {}", s.view(3)),
                       clip_snippet(s.view(2)), std::nullopt};
    });
    if (!memory_hits) return fail(memory_hits.error());
    for (auto& hit : *memory_hits) extra.push_back(std::move(hit));
  }

  page.hits = std::move(file_hits);
  for (auto& hit : *message_hits) page.hits.push_back(std::move(hit));
  for (auto& hit : extra) page.hits.push_back(std::move(hit));
  if (!files && page.hits.size() > limit) page.hits.resize(limit);
  page.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
  return page;
}

}  // namespace quorel
