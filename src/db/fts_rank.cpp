/*
 * Registers a bm25 ranking function with SQLite's FTS5 and splits typed text into tokens with the
 * same engine. For each matching row, rank_function takes the statement's fixed figures from
 * rank_data, counts the occurrences of each phrase, adds them up per group and turns them into one
 * score. The figures are worked out once and kept as the engine's auxiliary data, so the counts
 * argument is parsed for the first row only. Both public functions reach the engine through
 * engine_api.
 */
#include "db/fts_rank.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "db/doc_lengths.hpp"
#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

// Worked out at the first row of each statement.
struct RankData {
  double avgdl = 0;
  std::vector<double> idf;          // per group
  std::vector<std::size_t> group;   // per phrase of the expression
  std::vector<double> freq;         // per group, for the current row
  // Borrowed, not owned: the list must outlive the statement that ranks with it. Null when the
  // caller gave none.
  const DocLengths* lengths = nullptr;
};

void delete_rank_data(void* p) { delete static_cast<RankData*>(p); }

// The counts' text: a row count and a phrase count per group, as decimal integers separated by
// spaces; nullopt when it is anything else.
std::optional<std::vector<sqlite3_int64>> read_counts(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!text) return std::nullopt;
  std::vector<sqlite3_int64> out;
  std::string_view rest(text);
  while (!rest.empty()) {
    if (rest.front() == ' ') {
      rest.remove_prefix(1);
      continue;
    }
    sqlite3_int64 n = 0;
    // The number must end at a space or at the end of the text, so "12x" is refused, as is a value
    // too large for 64 bits. "120 2 30 1" gives four numbers, which make two groups.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc() || (end != rest.data() + rest.size() && *end != ' ')) return std::nullopt;
    out.push_back(n);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  if (out.empty() || out.size() % 2 != 0) return std::nullopt;
  return out;
}

int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, int nval, sqlite3_value** vals, RankData** out) {
  *out = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
  if (*out) return SQLITE_OK;
  const int phrases = api->xPhraseCount(fts);
  if (nval != 1 && nval != 2) return SQLITE_MISUSE;
  const DocLengths* lengths = nullptr;
  if (nval == 2) {
    // Null unless the value was bound as a pointer under this very type name, so an ordinary
    // number or text ends in an error.
    lengths = static_cast<const DocLengths*>(sqlite3_value_pointer(vals[1], kDocLengthsPointer));
    if (!lengths) return SQLITE_MISUSE;
  }
  auto counts = read_counts(vals[0]);
  if (!counts) return SQLITE_MISUSE;
  sqlite3_int64 rows = 0, tokens = 0;
  if (int rc = api->xRowCount(fts, &rows); rc != SQLITE_OK) return rc;
  if (int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
  auto data = std::make_unique<RankData>();
  data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (std::size_t g = 0; g < counts->size() / 2; ++g) {
    // The engine's own formula and floor, so that ranks equal its bm25.
    sqlite3_int64 hits = (*counts)[2 * g];
    // With 1000 rows, 10 hits give log(990.5 / 10.5), about 4.55, while 600 hits give a negative
    // logarithm and take the floor of 1e-6.
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    data->idf.push_back(idf <= 0.0 ? 1e-6 : idf);
    sqlite3_int64 size = (*counts)[2 * g + 1];
    if (size < 1 || size > phrases) return SQLITE_MISUSE;
    // Sizes 2 and 1 give {0, 0, 1}: phrases 0 and 1 count for group 0, phrase 2 for group 1. The
    // sizes must add up to the phrase count of the expression, which is checked after the loop.
    data->group.insert(data->group.end(), static_cast<std::size_t>(size), g);
  }
  if (data->group.size() != static_cast<std::size_t>(phrases)) return SQLITE_MISUSE;
  data->freq.resize(data->idf.size());
  data->lengths = lengths;
  RankData* kept = data.release();
  if (int rc = api->xSetAuxdata(fts, kept, delete_rank_data); rc != SQLITE_OK) return rc;  // the engine freed it
  *out = kept;
  return SQLITE_OK;
}

void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval,
                   sqlite3_value** vals) {
  constexpr double k1 = 1.2, b = 0.75;
  RankData* data = nullptr;
  int rc = rank_data(api, fts, nval, vals, &data);
  if (rc == SQLITE_OK) std::fill(data->freq.begin(), data->freq.end(), 0.0);
  // Each phrase's occurrences in the row, read from its own position list (the engine's bm25
  // reads the same counts from the merged list of all phrases, which it builds for every row).
  for (std::size_t i = 0; rc == SQLITE_OK && i < data->group.size(); ++i) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    double f = 0.0;
    rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
    // A negative column marks the end of the phrase's positions.
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) f += 1.0;
    data->freq[data->group[i]] += f;
  }
  double length = 0;
  if (rc == SQLITE_OK) {
    std::optional<int> known = data->lengths ? data->lengths->length(api->xRowid(fts)) : std::nullopt;
    int n = known.value_or(0);
    // Column -1 asks for the size over all columns, the same total that the list holds.
    if (!known) rc = api->xColumnSize(fts, -1, &n);
    length = static_cast<double>(n);
  }
  if (rc != SQLITE_OK) {
    if (rc == SQLITE_MISUSE)
      sqlite3_result_error(ctx, "quorel_bm25: a row count and a phrase count per group expected, then the lengths",
                           -1);
    else
      sqlite3_result_error_code(ctx, rc);
    return;
  }
  double score = 0.0;
  for (std::size_t g = 0; g < data->idf.size(); ++g) {
    double f = data->freq[g];
    // In a row of average length, one occurrence gives 2.2 / 2.2 = 1, so the group adds exactly
    // its idf; three give 6.6 / 4.2, about 1.57. Longer rows score lower for the same count.
    score += data->idf[g] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / data->avgdl)));
  }
  // Negated as in the engine's bm25, so that an ascending sort puts the best match first.
  sqlite3_result_double(ctx, -1.0 * score);
}

Result<fts5_api*> engine_api(sqlite3* conn) {
  fts5_api* api = nullptr;
  auto stmt = Stmt::prepare(conn, "SELECT fts5(?1)");
  if (!stmt) return fail(stmt.error());
  // FTS5 hands out its interface by writing it through this bound pointer while the statement
  // runs, so api is set only after the step.
  sqlite3_bind_pointer(stmt->raw(), 1, &api, "fts5_api_ptr", nullptr);
  if (auto row = stmt->step(); !row) return fail(row.error());
  if (!api || api->iVersion < 2) return fail("moteur plein texte indisponible");
  return api;
}

int add_token(void* ctx, int, const char* token, int size, int, int) {
  // The token is copied because the tokenizer's buffer need not outlast the callback.
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(token, static_cast<std::size_t>(size));
  return SQLITE_OK;
}

}  // namespace

Status install_rank_function(sqlite3* conn) {
  auto api = engine_api(conn);
  if (!api) return fail(api.error());
  if ((*api)->xCreateFunction(*api, kRankFunction, nullptr, rank_function, nullptr) != SQLITE_OK)
    return fail(errmsg(conn));
  return {};
}

Result<std::vector<std::string>> query_tokens(sqlite3* conn, std::string_view text) {
  auto api = engine_api(conn);
  if (!api) return fail(api.error());
  void* user = nullptr;
  fts5_tokenizer tokenizer;
  if ((*api)->xFindTokenizer(*api, "unicode61", &user, &tokenizer) != SQLITE_OK) return fail(errmsg(conn));
  // Options go as name and value pairs, hence the count of 2 for one option. They must match the
  // tables' tokenizer, or typed words would be folded differently from the indexed ones.
  const char* args[] = {"remove_diacritics", "2"};
  Fts5Tokenizer* instance = nullptr;
  if (tokenizer.xCreate(user, args, 2, &instance) != SQLITE_OK) return fail("tokeniseur indisponible");
  std::vector<std::string> tokens;
  int rc = tokenizer.xTokenize(instance, &tokens, FTS5_TOKENIZE_QUERY, text.data(), static_cast<int>(text.size()),
                               add_token);
  // Deleted before rc is checked, so the instance is released on failure too.
  tokenizer.xDelete(instance);
  if (rc != SQLITE_OK) return fail(sqlite3_errstr(rc));
  return tokens;
}

}  // namespace quorel::db
