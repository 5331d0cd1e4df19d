// Whether a reply looks unfinished, and how a further request continues it: the stored text
// prepared for continuing and the instruction sent after it (French, or English when the
// interface is English). Pure functions on valid UTF-8; none fails.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

// How the server ended a request.
enum class Ending { natural_stop, length, unknown };

// The one verdict on a reply, read on its text as stored and shown: whether it is still open
// (continued, then reported unfinished). A reply cut for length is open; after a natural stop
// only the strict test opens it; without a finish reason, the general test.
bool reply_is_open(std::string_view shown, Ending how);

// The general test: the strict one, then sentence ends, connectors, a last letter or digit.
bool looks_incomplete(std::string_view text);
// The strict test, for a reply the model ended on its own: an ellipsis, an open code block,
// open bold, an opening character, a bare or unfinished list item.
bool looks_hard_incomplete(std::string_view text);
// Ends on an elided article, ",", "-", "/" or a short connecting word ("de", "and", "avec").
bool ends_with_incomplete_connector(std::string_view text);
// The last word is a web address or a domain name.
bool ends_like_url_or_domain(std::string_view text);
// A list line that reads as finished.
bool list_item_looks_complete(std::string_view line);

// Trailing blanks and ellipses removed; a space after a final colon; a line feed when the
// text stopped at a line's end (the text is open where it stopped, never cut into a new item).
std::string prepare_partial_for_continue(std::string_view text);
// The base instruction, then the sentence for where the partial text stopped.
std::string continue_hint_for(std::string_view partial, bool english);

}  // namespace quorel::chat
