// Whether a reply looks unfinished, and how a further request continues it: the stored text
// prepared for continuing and the instruction sent after it (French, or English when the
// interface is English). Pure functions on valid UTF-8; none fails.
#pragma once
#include <string>
#include <string_view>

namespace quorel::chat {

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

// Trailing blanks and ellipses removed; a space after a final colon; a line feed after a
// finished list item.
std::string prepare_partial_for_continue(std::string_view text);
// The base instruction, then the sentence for where the partial text stopped.
std::string continue_hint_for(std::string_view partial, bool english);

}  // namespace quorel::chat
