#include "db/fts_rank.hpp"

#include <cmath>
#include <vector>

#include "db/sqlite.hpp"

namespace quorel::db {
namespace {

// Worked out at the first row of each statement.
struct RankData {
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<double> freq;
};

void delete_rank_data(void* p) { delete static_cast<RankData*>(p); }

int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, int nval, sqlite3_value** vals, RankData** out) {
  *out = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
  if (*out) return SQLITE_OK;
  const int phrases = api->xPhraseCount(fts);
  if (nval != phrases) return SQLITE_MISUSE;
  sqlite3_int64 rows = 0, tokens = 0;
  if (int rc = api->xRowCount(fts, &rows); rc != SQLITE_OK) return rc;
  if (int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
  auto* data = new RankData;
  data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  for (int i = 0; i < phrases; ++i) {
    // The engine's own formula and floor, so that ranks equal its bm25.
    sqlite3_int64 hits = sqlite3_value_int64(vals[i]);
    double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
    data->idf.push_back(idf <= 0.0 ? 1e-6 : idf);
  }
  data->freq.resize(static_cast<std::size_t>(phrases));
  if (int rc = api->xSetAuxdata(fts, data, delete_rank_data); rc != SQLITE_OK) return rc;  // frees data
  *out = data;
  return SQLITE_OK;
}

void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval,
                   sqlite3_value** vals) {
  constexpr double k1 = 1.2, b = 0.75;
  RankData* data = nullptr;
  int rc = rank_data(api, fts, nval, vals, &data);
  // Each phrase's occurrences in the row, read from its own position list (the engine's bm25
  // reads the same counts from the merged list of all phrases, which it builds for every row).
  for (std::size_t i = 0; rc == SQLITE_OK && i < data->freq.size(); ++i) {
    Fts5PhraseIter it;
    int column = 0, offset = 0;
    double f = 0.0;
    rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) f += 1.0;
    data->freq[i] = f;
  }
  double length = 0;
  if (rc == SQLITE_OK) {
    int n = 0;
    rc = api->xColumnSize(fts, -1, &n);
    length = static_cast<double>(n);
  }
  if (rc != SQLITE_OK) {
    if (rc == SQLITE_MISUSE)
      sqlite3_result_error(ctx, "quorel_bm25: one count per phrase expected", -1);
    else
      sqlite3_result_error_code(ctx, rc);
    return;
  }
  double score = 0.0;
  for (std::size_t i = 0; i < data->idf.size(); ++i) {
    double f = data->freq[i];
    score += data->idf[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / data->avgdl)));
  }
  sqlite3_result_double(ctx, -1.0 * score);
}

}  // namespace

Status install_rank_function(sqlite3* conn) {
  fts5_api* api = nullptr;
  auto stmt = Stmt::prepare(conn, "SELECT fts5(?1)");
  if (!stmt) return fail(stmt.error());
  sqlite3_bind_pointer(stmt->raw(), 1, &api, "fts5_api_ptr", nullptr);
  if (auto row = stmt->step(); !row) return fail(row.error());
  if (!api || api->iVersion < 2) return fail("moteur plein texte indisponible");
  if (api->xCreateFunction(api, kRankFunction, nullptr, rank_function, nullptr) != SQLITE_OK)
    return fail(errmsg(conn));
  return {};
}

}  // namespace quorel::db
