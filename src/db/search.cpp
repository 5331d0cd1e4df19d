// Keyword search over indexed files, chat messages, conversation titles and memories.
#include <chrono>
#include <format>
#include <functional>
#include <limits>
#include <queue>
#include <thread>

#include "db/fts_rank.hpp"
#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/words.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

constexpr const char* kImageSnippet = "Image - recherche par nom de fichier";
// How long one step of the ranking reads matches once the first has come (checked every 64
// rows; a step restarts the query, which costs about as much as counting the matches, so the
// step is not made shorter), and the pause between two steps.
constexpr auto kStepReading = std::chrono::milliseconds(15);
constexpr auto kStepPause = std::chrono::microseconds(200);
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


// One side of the full-text search: its table, the filter leaving out the rows it must not
// see, the first free parameter number and what binds the ones before it (?1 the match).
struct FtsSide {
  const char* table;
  const char* outside;
  int first_free;
  std::function<void(db::Stmt&)> bind;
};

// The matches of one side, ranked as they are read: how many there are, and the best
// (lowest rank, then lowest rowid) offset + limit of them.
class BestMatches {
 public:
  explicit BestMatches(std::size_t keep) : keep_(keep) {}
  void add(double rank, std::int64_t rowid) {
    ++count_;
    Ranked r{rank, rowid};
    if (best_.size() < keep_) {
      best_.push(r);
    } else if (!best_.empty() && r < best_.top()) {
      best_.pop();
      best_.push(r);
    }
  }
  std::uint64_t count() const { return count_; }
  // The rowids from `offset` on, best first.
  std::vector<std::int64_t> page(std::size_t offset) && {
    std::vector<std::int64_t> out(best_.size());
    for (std::size_t i = out.size(); i-- > 0; best_.pop()) out[i] = best_.top().second;
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(offset, out.size())));
    return out;
  }

 private:
  using Ranked = std::pair<double, std::int64_t>;
  std::size_t keep_;
  std::uint64_t count_ = 0;
  std::priority_queue<Ranked> best_;  // the worst kept on top
};

// How many rows of the side's table hold each phrase, as the rank weighs phrases.
Result<std::vector<std::int64_t>> phrase_hits(sqlite3* conn, const FtsSide& side, const std::vector<std::string>& phrases) {
  auto stmt = db::Stmt::prepare(conn, std::format("SELECT count(*) FROM {0} WHERE {0} MATCH ?1", side.table));
  if (!stmt) return fail(stmt.error());
  std::vector<std::int64_t> out;
  for (const auto& phrase : phrases) {
    stmt->reset();
    stmt->bind(1, phrase);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    out.push_back(*row ? stmt->i64(0) : 0);
  }
  return out;
}

// Reads the side's matches after rowid `after` in rowid order into `best` for the time of one
// step. Answers the last rowid read, or none at the end.
Result<std::optional<std::int64_t>> rank_step(sqlite3* conn, const FtsSide& side, const std::vector<std::int64_t>& hits,
                                              std::int64_t after, BestMatches& best) {
  std::string counts;
  for (std::size_t i = 0; i < hits.size(); ++i) counts += std::format(", ?{}", side.first_free + 1 + static_cast<int>(i));
  auto stmt = db::Stmt::prepare(
      conn, std::format("SELECT f.rowid, {1}({0}{2}) FROM {0} f WHERE {0} MATCH ?1 AND f.rowid > ?{3} AND {4} "
                        "ORDER BY f.rowid",
                        side.table, db::kRankFunction, counts, side.first_free, side.outside));
  if (!stmt) return fail(stmt.error());
  side.bind(*stmt);
  stmt->bind(side.first_free, after);
  for (std::size_t i = 0; i < hits.size(); ++i) stmt->bind(side.first_free + 1 + static_cast<int>(i), hits[i]);
  std::chrono::steady_clock::time_point first;
  for (std::uint32_t n = 0;; ++n) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::int64_t>();
    after = stmt->i64(0);
    best.add(sqlite3_column_double(stmt->raw(), 1), after);
    if (n == 0) first = std::chrono::steady_clock::now();
    if (n % 64 == 63 && std::chrono::steady_clock::now() - first > kStepReading) return std::optional(after);
  }
}

std::string join_phrases(const std::vector<std::string>& phrases) {
  std::string out;
  for (const auto& phrase : phrases) {
    if (!out.empty()) out += ' ';
    out += phrase;
  }
  return out;
}

// The prefix phrases of the typed words, in their order.
std::vector<std::string> match_phrases(std::string_view query) {
  std::vector<std::string> out;
  if (!text::is_valid_utf8(query)) return out;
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
    if (usable) out.push_back('"' + phrase + "\"*");
  }
  return out;
}

}  // namespace

std::optional<std::string> Db::fts_match_query(std::string_view query) {
  auto phrases = match_phrases(query);
  if (phrases.empty()) return std::nullopt;
  return join_phrases(phrases);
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
  auto phrases = match_phrases(trimmed);
  if (phrases.empty()) return SourceSearchPage{};
  const std::string match = join_phrases(phrases);
  limit = std::clamp<std::uint32_t>(limit, 1, 50);
  offset = std::min<std::uint32_t>(offset, 500);
  bool files = scope != "chats";
  bool chats = scope != "files";

  // Every step below takes the store lock for itself and gives it back: a search for a word
  // that most rows hold must not keep a streaming reply from saving its text. Every match is
  // ranked, in steps of a few milliseconds each, the rowid where one stopped starting the next.
  auto rank_side = [&](const FtsSide& side) -> Result<BestMatches> {
    std::vector<std::int64_t> hits;
    {
      QUOREL_DB_LOCK(lock);
      auto counted = phrase_hits(lock.conn(), side, phrases);
      if (!counted) return fail(counted.error());
      hits = std::move(*counted);
    }
    BestMatches best(std::size_t{offset} + limit);
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
      Result<std::optional<std::int64_t>> stopped;
      {
        QUOREL_DB_LOCK(lock);
        stopped = rank_step(lock.conn(), side, hits, after, best);
      }
      if (!stopped) return fail(stopped.error());
      if (!*stopped) return best;
      after = **stopped;
      // A moment off the lock, so that a thread waiting for it gets it before the next step.
      std::this_thread::sleep_for(kStepPause);
    }
  };
  SourceSearchPage page;
  std::uint64_t total = 0;

  std::vector<SourceHit> file_hits;
  if (files) {
    FtsSide file_side{.table = "source_files_fts",
                      .outside = project_id ? kOutsideProjectRoots : kOutsideGlobalRoots,
                      .first_free = project_id ? 3 : 2,  // ?2 the project
                      .bind = [&](db::Stmt& stmt) {
                        stmt.bind(1, match);
                        if (project_id) stmt.bind(2, *project_id);
                      }};
    auto ranked = rank_side(file_side);
    if (!ranked) return fail(ranked.error());
    total = ranked->count();
    std::vector<std::int64_t> rowids = std::move(*ranked).page(offset);
    QUOREL_DB_LOCK(lock);
    auto stmt = db::Stmt::prepare(lock.conn(), "SELECT id, name, path, content FROM source_files WHERE rowid = ?1");
    if (!stmt) return fail(stmt.error());
    for (std::int64_t rid : rowids) {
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

  FtsSide message_side{.table = "messages_fts",
                       .outside = kOutsideEphemeral,
                       .first_free = 2,
                       .bind = [&](db::Stmt& stmt) { stmt.bind(1, match); }};
  auto message_ranked = rank_side(message_side);
  if (!message_ranked) return fail(message_ranked.error());
  total += message_ranked->count();
  std::vector<std::int64_t> message_rowids = std::move(*message_ranked).page(offset);

  std::vector<SourceHit> message_hits;
  std::vector<SourceHit> extra;
  {
    QUOREL_DB_LOCK(lock);
    sqlite3* conn = lock.conn();
    auto stmt = db::Stmt::prepare(conn,
                                  "SELECT m.id, m.conversation_id, m.role, m.content, c.title FROM messages m "
                                  "JOIN conversations c ON c.id = m.conversation_id WHERE m.rowid = ?1");
    if (!stmt) return fail(stmt.error());
    for (std::int64_t rid : message_rowids) {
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
