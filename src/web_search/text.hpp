// The text helpers of the web search: the query as it is sent, and the HTML fragments of the
// result page as they are shown. Pure functions, safe from any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorel::web_search {

// The first `n` characters (Unicode scalar values) of valid UTF-8; never cuts a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// Split on white space and joined with single spaces, then cut to 240 characters.
std::string sanitize_query(std::string_view query);

// Percent-encoding of the UTF-8 bytes: letters, digits and "-._~" kept, a space as "+",
// every other byte as "%XX" (upper-case hexadecimal).
std::string urlencoding_encode(std::string_view text);

// "&amp;" then "&lt;", "&gt;", "&quot;", "&#39;", "&nbsp;", each over the whole text in that
// order (so "&amp;lt;" ends as "<"). No other entity is decoded.
std::string decode_html_entities(std::string_view text);

// Tags dropped (from "<" to the next ">"; a stray ">" too), entities decoded, white space
// collapsed to single spaces and trimmed.
std::string strip_tags(std::string_view fragment);

// "+" as a space, "%XX" (either case) as that byte, any other "%" kept; read as lossy UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace quorel::web_search
