// The full-text rank of the search, registered on the store's connection: bm25 as the engine
// computes it, except that the number of rows holding each phrase comes from the caller.
#pragma once
#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// quorel_bm25(table, hits of phrase 1, ..., hits of phrase n): the engine's bm25 with every
// column weighted 1, one argument per phrase of the match expression, in its order. The
// engine's own bm25 counts those rows again in every statement, which over a common word
// costs as much as ranking every match; counted once, a search can rank in short steps.
inline constexpr const char* kRankFunction = "quorel_bm25";

Status install_rank_function(sqlite3* conn);

}  // namespace quorel::db
