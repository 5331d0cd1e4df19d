// The full-text helpers of the search, registered on the store's connection: its rank (bm25 as
// the engine computes it, from counts the caller gives) and the tokens of a typed phrase.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// quorel_bm25(table, counts): the engine's bm25 with every column weighted 1. `counts` is a text
// of decimal integers separated by spaces, a row count and a phrase count per group, where a
// group is one typed prefix phrase written as the OR of the exact phrases it stands for (one
// phrase: the prefix phrase itself), in the order of the match expression; one text, so that
// a query of any number of words fits in a call. A group counts as one phrase whose
// occurrences are those of its phrases, which gives the engine's rank of the prefix phrase.
// The engine's own bm25 counts the rows again in every statement, which over a common word
// costs as much as ranking every match; counted once, a search can rank in short steps.
// An optional last argument, the table's row lengths (db/doc_lengths.hpp, bound as a pointer
// of type kDocLengthsPointer), is read instead of each row's size record where it holds the row.
inline constexpr const char* kRankFunction = "quorel_bm25";

Status install_rank_function(sqlite3* conn);

// The tokens of a text as the full-text tables' tokenizer ("unicode61 remove_diacritics 2")
// reads a query: folded to lower case without diacritics.
Result<std::vector<std::string>> query_tokens(sqlite3* conn, std::string_view text);

}  // namespace quorel::db
