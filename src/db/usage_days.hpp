// The per-day, per-conversation sums of the usage statistics, kept by triggers on messages, so
// the statistics cost follows the days and conversations, not the messages. Only a counted
// message (user or assistant, not blank) stamped in the stored form ("YYYY-MM-DDT...+00:00",
// whose first 10 bytes are its UTC day) is summed; any other stamp is read from the messages
// themselves, through a partial index that holds exactly those.
#pragma once
#include <string>
#include <string_view>

#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// SQL conditions on message row `m`: counted, and stamped in the stored form. One text for the
// triggers, the fill, the index and the statistics' query, so they never disagree.
std::string counted_message(std::string_view m);
std::string stored_form_stamp(std::string_view m);
// SQL expression: the characters (code points) of a text, the whole of it; SQLite's length()
// stops at a NUL character.
std::string char_count(std::string_view text);

// Creates and fills the sums once (one transaction, with their triggers); afterwards only
// makes sure the triggers and the index exist.
Status setup_usage_days(sqlite3* conn);

}  // namespace quorel::db
