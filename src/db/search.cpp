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
// How long one step of the ranking may hold the store lock (checked every 64 rows), and the
// pause between two steps.
constexpr auto kStepTime = std::chrono::milliseconds(8);
constexpr auto kStepPause = std::chrono::microseconds(200);
// Below this many matches, looking each row's size up costs less than reading them all.
constexpr std::int64_t kKeptLengthsFrom = 2000;
// A typed word stands for at most this many exact terms (see side_match).
constexpr std::size_t kMaxWordTerms = 16;
constexpr std::size_t kSnippetChars = 400;
constexpr std::uint32_t kPageMax = 50;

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
// see, the first free parameter number, what binds the ones between the match (?1) and it, and
// whether its rank reads the row lengths the store keeps (the files': they change only with a
// scan, whereas a reply writes messages all along).
struct FtsSide {
  const char* table;
  const char* outside;
  int first_free;
  std::function<void(db::Stmt&)> bind;
  bool kept_lengths = false;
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

std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

std::string prefix_phrase(std::string_view phrase) { return fts_string(phrase) + '*'; }

// One side's match expression, and per typed word its rows and how many phrases stand for it
// (the arguments of the rank after the table).
struct SideMatch {
  std::string expr;
  std::vector<std::int64_t> rank_args;
};

// Each typed word's prefix phrase, written as the OR of the exact phrases of the terms the
// side's table holds with that prefix, when there are at most kMaxWordTerms of them (more, or
// a word the tokenizer keeps nothing of: the prefix phrase itself). The rows are the same; the
// engine reads a prefix by merging every term's rows and positions into one list, again in
// every statement, whereas exact terms are read in place from any rowid on. None when a word
// matches no term of the side.
Result<std::optional<SideMatch>> side_match(const Db::Lock& lock, const char* table,
                                            const std::vector<std::string>& phrases) {
  sqlite3* conn = lock.conn();
  if (auto s = db::exec(conn, std::format("CREATE VIRTUAL TABLE IF NOT EXISTS temp.{0}_terms "
                                          "USING fts5vocab(main, {0}, row)",
                                          table)
                                  .c_str());
      !s)
    return fail(s.error());
  auto terms = db::Stmt::prepare(
      conn, std::format("SELECT term FROM temp.{}_terms WHERE term >= ?1 AND term <= ?2 LIMIT ?3", table));
  if (!terms) return fail(terms.error());
  auto rows = db::Stmt::prepare(conn, std::format("SELECT count(*) FROM {0} WHERE {0} MATCH ?1", table));
  if (!rows) return fail(rows.error());
  SideMatch out;
  for (const auto& phrase : phrases) {
    auto tokens = db::query_tokens(conn, phrase);
    if (!tokens) return fail(tokens.error());
    std::string group = prefix_phrase(phrase);
    std::int64_t size = 1;
    if (!tokens->empty()) {
      const std::string prefix = tokens->back();
      std::string head;
      for (std::size_t i = 0; i + 1 < tokens->size(); ++i) head += (*tokens)[i] + ' ';
      terms->reset();
      terms->bind(1, prefix).bind(2, prefix + '\xff').bind(3, static_cast<std::int64_t>(kMaxWordTerms + 1));
      auto found = db::collect<std::string>(*terms, [](const db::Stmt& s) { return s.text(0); });
      if (!found) return fail(found.error());
      if (found->empty()) return std::optional<SideMatch>();
      if (found->size() <= kMaxWordTerms) {
        group.clear();
        for (const auto& term : *found) group += (group.empty() ? "(" : " OR ") + fts_string(head + term);
        group += ')';
        size = static_cast<std::int64_t>(found->size());
      }
    }
    rows->reset();
    rows->bind(1, group);
    auto row = rows->step();
    if (!row) return fail(row.error());
    out.rank_args.push_back(*row ? rows->i64(0) : 0);
    out.rank_args.push_back(size);
    if (!out.expr.empty()) out.expr += " AND ";  // groups in parentheses take no implicit AND
    out.expr += group;
  }
  return std::optional(std::move(out));
}

// No more rows match than the rarest typed word has.
std::int64_t fewest_rows(const SideMatch& match) {
  std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < match.rank_args.size(); i += 2) fewest = std::min(fewest, match.rank_args[i]);
  return fewest;
}

// Reads the side's matches after rowid `after` in rowid order into `best` for the time of one
// step. Answers the last rowid read, or none at the end.
Result<std::optional<std::int64_t>> rank_step(const Db::Lock& lock, const FtsSide& side, const SideMatch& match,
                                              std::int64_t after, BestMatches& best) {
  sqlite3* conn = lock.conn();
  std::string counts;
  for (std::int64_t n : match.rank_args) counts += std::format("{}{}", counts.empty() ? "" : " ", n);
  const int counts_at = side.first_free + 1, lengths_at = side.first_free + 2;
  // A write since the search began dropped them: the rank reads each row's size itself.
  const db::DocLengths* lengths = side.kept_lengths ? lock.file_lengths().fresh() : nullptr;
  std::string args = std::format(", ?{}", counts_at);
  if (lengths) args += std::format(", ?{}", lengths_at);
  auto stmt = db::Stmt::prepare(
      conn, std::format("SELECT f.rowid, {1}({0}{2}) FROM {0} f WHERE {0} MATCH ?1 AND f.rowid > ?{3} AND {4} "
                        "ORDER BY f.rowid",
                        side.table, db::kRankFunction, args, side.first_free, side.outside));
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, match.expr);
  side.bind(*stmt);
  stmt->bind(side.first_free, after);
  stmt->bind(counts_at, counts);
  if (lengths)
    sqlite3_bind_pointer(stmt->raw(), lengths_at, const_cast<db::DocLengths*>(lengths), db::kDocLengthsPointer,
                         nullptr);
  const auto started = std::chrono::steady_clock::now();
  for (std::uint32_t n = 1;; ++n) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::int64_t>();
    after = stmt->i64(0);
    best.add(sqlite3_column_double(stmt->raw(), 1), after);
    if (n % 64 == 0 && std::chrono::steady_clock::now() - started > kStepTime) return std::optional(after);
  }
}

// The typed words as the search reads them, in their order: characters a term does not keep
// separate its tokens ("l'été" is the phrase "l été"); quotes never survive.
std::vector<std::string> match_phrases(std::string_view query) {
  std::vector<std::string> out;
  if (!text::is_valid_utf8(query)) return out;
  for (std::string_view word : db::split_whitespace(query)) {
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
    if (usable) out.push_back(std::move(phrase));
  }
  return out;
}

}  // namespace

std::optional<std::string> SearchStore::fts_match_query(std::string_view query) {
  std::string expr;
  for (const auto& phrase : match_phrases(query)) expr += (expr.empty() ? "" : " ") + prefix_phrase(phrase);
  if (expr.empty()) return std::nullopt;
  return expr;
}

std::string SearchStore::clip_snippet(std::string_view text) {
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

// The offset is not bounded: every match can be paged to.
std::size_t SearchStore::hybrid_file_candidates(std::uint32_t limit, std::uint32_t offset) {
  limit = std::clamp<std::uint32_t>(limit, 1, kPageMax);
  return std::max<std::size_t>(fused_text_hits, std::size_t{offset} + limit + fused_vector_hits);
}

Result<SourceSearchPage> SearchStore::search_sources(std::string_view query, std::uint32_t limit, std::uint32_t offset,
                                            std::string_view scope, std::optional<std::string> project_id) {
  limit = std::clamp<std::uint32_t>(limit, 1, kPageMax);
  return search_in(query, FileWindow{std::size_t{offset} + limit, offset}, limit, offset, scope, std::move(project_id));
}

Result<SourceSearchPage> SearchStore::search_file_candidates(std::string_view query, std::uint32_t limit,
                                                             std::uint32_t offset, std::string_view scope,
                                                             std::optional<std::string> project_id) {
  const std::size_t candidates = hybrid_file_candidates(limit, offset);
  limit = std::clamp<std::uint32_t>(limit, 1, kPageMax);
  return search_in(query, FileWindow{candidates, 0}, limit, offset, scope, std::move(project_id));
}

Result<SourceSearchPage> SearchStore::search_in(std::string_view query, FileWindow file_window, std::uint32_t limit,
                                                std::uint32_t offset, std::string_view scope,
                                                std::optional<std::string> project_id) {
  std::string_view trimmed = text::is_valid_utf8(query) ? text::trim(query) : std::string_view{};
  if (trimmed.size() < 2) return SourceSearchPage{};
  auto phrases = match_phrases(trimmed);
  if (phrases.empty()) return SourceSearchPage{};
  bool files = scope != "chats";
  bool chats = scope != "files";

  // Every step below takes the store lock for itself and gives it back: a search for a word
  // that most rows hold must not keep a streaming reply from saving its text. Every match is
  // ranked, in steps of a few milliseconds each, the rowid where one stopped starting the next.
  auto rank_side = [&](const FtsSide& side, std::size_t keep) -> Result<BestMatches> {
    BestMatches best(keep);
    std::optional<SideMatch> match;
    {
      QUOREL_DB_LOCK(lock);
      auto found = side_match(lock, side.table, phrases);
      if (!found) return fail(found.error());
      match = std::move(*found);
    }
    if (!match) return best;
    if (side.kept_lengths && fewest_rows(*match) >= kKeptLengthsFrom) {
      for (;;) {
        Result<db::DocLengths::Reading> read;
        {
          QUOREL_DB_LOCK(lock);
          read = lock.file_lengths().read_step(lock.conn(), kStepTime);
        }
        if (!read) return fail(read.error());
        // Ready, or a write came between two steps: this search looks each size up.
        if (*read != db::DocLengths::Reading::going_on) break;
        std::this_thread::sleep_for(kStepPause);
      }
    }
    std::int64_t after = std::numeric_limits<std::int64_t>::min();
    for (;;) {
      Result<std::optional<std::int64_t>> stopped;
      {
        QUOREL_DB_LOCK(lock);
        stopped = rank_step(lock, side, *match, after, best);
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
                        if (project_id) stmt.bind(2, *project_id);
                      },
                      .kept_lengths = true};
    auto ranked = rank_side(file_side, file_window.keep);
    if (!ranked) return fail(ranked.error());
    total = ranked->count();
    std::vector<std::int64_t> rowids = std::move(*ranked).page(file_window.offset);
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
                       .bind = [](db::Stmt&) {}};
  auto message_ranked = rank_side(message_side, std::size_t{offset} + limit);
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
