// Keyword search over indexed files, chat messages, conversation titles and memories.
#include <format>
#include <functional>
#include <limits>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/words.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

constexpr const char* kImageSnippet = "Image - recherche par nom de fichier";
// Matches counted per hold of the store lock, and matches ranked for a page (the newest).
constexpr std::int64_t kCountWindow = 20000;
constexpr std::int64_t kRankCandidates = 1000;
constexpr std::size_t kSnippetChars = 400;

// The full-text rows mirror their tables row for row (same rowid, kept so by triggers), so a
// match is filtered by leaving out the rowids it must not see: the files of folders outside the
// search and the messages of ephemeral conversations, usually none. Joining each match to its
// row instead read every matching message's stored text, most of a second for a common word.
constexpr const char* kOutsideGlobalRoots =
    "+f.rowid NOT IN (SELECT s.rowid FROM source_roots r CROSS JOIN source_files s ON s.root_id = r.id "
    "WHERE COALESCE(r.scope, 'global') <> 'global')";
constexpr const char* kOutsideProjectRoots =
    "+f.rowid NOT IN (SELECT s.rowid FROM source_roots r CROSS JOIN source_files s ON s.root_id = r.id "
    "WHERE COALESCE(r.scope, 'global') <> 'global' "
    "AND r.id NOT IN (SELECT root_id FROM project_source_roots WHERE project_id = ?2))";
constexpr const char* kOutsideEphemeral =
    "+f.rowid NOT IN (SELECT m.rowid FROM conversations c CROSS JOIN messages m ON m.conversation_id = c.id "
    "WHERE c.ephemeral IS NOT 0)";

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


// A full-text match: the FROM/WHERE text (with ?1 the match expression), its rank expression,
// the first free parameter number and what binds the ones before it.
struct FtsMatches {
  std::string from;
  std::string rank;
  int first_free;
  std::function<void(db::Stmt&)> bind;
};

// One window of the count: the matches after rowid `after`, at most kCountWindow of them.
// Answers (count, last rowid).
Result<std::pair<std::int64_t, std::int64_t>> count_window(sqlite3* conn, const FtsMatches& m, std::int64_t after) {
  auto stmt = db::Stmt::prepare(
      conn, std::format("SELECT count(*), max(rid) FROM (SELECT f.rowid AS rid FROM {} AND f.rowid > ?{} "
                        "ORDER BY f.rowid LIMIT ?{})",
                        m.from, m.first_free, m.first_free + 1));
  if (!stmt) return fail(stmt.error());
  m.bind(*stmt);
  stmt->bind(m.first_free, after).bind(m.first_free + 1, kCountWindow);
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::pair<std::int64_t, std::int64_t>{0, after};
  return std::pair{stmt->i64(0), stmt->i64(1)};
}

// The rowids of one page, best rank first. The newest kRankCandidates matches are ranked:
// below that many every match is; above it, ranking them all held the lock for seconds.
Result<std::vector<std::int64_t>> rank_page(sqlite3* conn, const FtsMatches& m, std::uint32_t limit,
                                            std::uint32_t offset) {
  auto stmt = db::Stmt::prepare(
      conn, std::format("SELECT rid FROM (SELECT f.rowid AS rid, {} AS rank FROM {} ORDER BY f.rowid DESC LIMIT ?{}) "
                        "ORDER BY rank, rid LIMIT ?{} OFFSET ?{}",
                        m.rank, m.from, m.first_free, m.first_free + 1, m.first_free + 2));
  if (!stmt) return fail(stmt.error());
  m.bind(*stmt);
  stmt->bind(m.first_free, kRankCandidates).bind(m.first_free + 1, limit).bind(m.first_free + 2, offset);
  return db::collect<std::int64_t>(*stmt, [](const db::Stmt& s) { return s.i64(0); });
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

  // Every step below takes the store lock for itself and gives it back: a search for a word
  // that most rows hold must not keep a streaming reply from saving its text.
  const char* outside_roots = project_id ? kOutsideProjectRoots : kOutsideGlobalRoots;
  const int first_free = project_id ? 3 : 2;  // ?1 the match, ?2 the project
  auto bind_common = [&](db::Stmt& stmt) {
    stmt.bind(1, *match);
    if (project_id) stmt.bind(2, *project_id);
  };
  auto count_matches = [&](const FtsMatches& m) -> Result<std::uint64_t> {
    std::uint64_t counted = 0;
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
      QUOREL_DB_LOCK(lock);
      auto window = count_window(lock.conn(), m, after);
      if (!window) return fail(window.error());
      counted += static_cast<std::uint64_t>(window->first);
      if (window->first < kCountWindow) return counted;
      after = window->second;
    }
  };
  auto rank_matches = [&](const FtsMatches& m) -> Result<std::vector<std::int64_t>> {
    QUOREL_DB_LOCK(lock);
    return rank_page(lock.conn(), m, limit, offset);
  };
  SourceSearchPage page;
  std::uint64_t total = 0;

  std::vector<SourceHit> file_hits;
  if (files) {
    FtsMatches file_matches{
        .from = std::format("source_files_fts f WHERE source_files_fts MATCH ?1 AND {}", outside_roots),
        .rank = "bm25(source_files_fts)",
        .first_free = first_free,
        .bind = bind_common};
    auto count = count_matches(file_matches);
    if (!count) return fail(count.error());
    total = *count;
    auto ranked = rank_matches(file_matches);
    if (!ranked) return fail(ranked.error());
    QUOREL_DB_LOCK(lock);
    auto stmt = db::Stmt::prepare(lock.conn(), "SELECT id, name, path, content FROM source_files WHERE rowid = ?1");
    if (!stmt) return fail(stmt.error());
    for (std::int64_t rid : *ranked) {
      stmt->reset();
      stmt->bind(1, rid);
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      std::string path = stmt->text(2);
      std::string snippet = db::is_image_path(path) ? kImageSnippet : clip_snippet(stmt->view(3));
      file_hits.push_back(
          SourceHit{"file", stmt->text(0), std::nullopt, std::nullopt, stmt->text(1), std::move(snippet), std::move(path)});
    }
  }
  if (!chats) {
    page.hits = std::move(file_hits);
    page.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    return page;
  }

  FtsMatches message_matches{
      .from = std::format("messages_fts f WHERE messages_fts MATCH ?1 AND {}", kOutsideEphemeral),
      .rank = "bm25(messages_fts)",
      .first_free = 2,
      .bind = [&](db::Stmt& stmt) { stmt.bind(1, *match); }};
  auto message_count = count_matches(message_matches);
  if (!message_count) return fail(message_count.error());
  total += *message_count;
  auto message_ranked = rank_matches(message_matches);
  if (!message_ranked) return fail(message_ranked.error());

  std::vector<SourceHit> message_hits;
  std::vector<SourceHit> extra;
  {
    QUOREL_DB_LOCK(lock);
    sqlite3* conn = lock.conn();
    auto stmt = db::Stmt::prepare(conn,
                                  "SELECT m.id, m.conversation_id, m.role, m.content, c.title FROM messages m "
                                  "JOIN conversations c ON c.id = m.conversation_id WHERE m.rowid = ?1");
    if (!stmt) return fail(stmt.error());
    for (std::int64_t rid : *message_ranked) {
      stmt->reset();
      stmt->bind(1, rid);
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) continue;
      message_hits.push_back(SourceHit{"message", stmt->text(0), stmt->text(1), std::nullopt,
                                       std::format("{} ({})", stmt->view(4), role_word(stmt->view(2))),
                                       clip_snippet(stmt->view(3)), std::nullopt});
    }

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
  }

  page.hits = std::move(file_hits);
  for (auto& hit : message_hits) page.hits.push_back(std::move(hit));
  for (auto& hit : extra) page.hits.push_back(std::move(hit));
  if (!files && page.hits.size() > limit) page.hits.resize(limit);
  page.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
  return page;
}

}  // namespace quorel
