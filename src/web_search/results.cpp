#include "web_search/results.hpp"

#include "util/text.hpp"
#include "web_search/text.hpp"

namespace quorel::web_search {
namespace {

constexpr std::string_view result_marker = "class=\"result__a\"";
constexpr std::string_view snippet_marker = "result__snippet";
constexpr std::size_t max_title_chars = 160;
constexpr std::size_t max_snippet_chars = 280;
// Read when the snippet's element is never closed.
constexpr std::size_t unclosed_snippet_bytes = 1120;
constexpr auto npos = std::string_view::npos;

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The position of "<name" or "</name" ending the name at `at`, for a tag of exactly `name`.
bool tag_named_at(std::string_view page, std::size_t name_at, std::string_view name) {
  return page.compare(name_at, name.size(), name) == 0 &&
         (name_at + name.size() >= page.size() || !is_name_char(page[name_at + name.size()]));
}

// Where the element named `name` whose content starts at `from` is closed ("</name"), counting
// nested elements of the same name; npos when it never is.
std::size_t find_close(std::string_view page, std::size_t from, std::string_view name) {
  int depth = 0;
  for (std::size_t at = page.find('<', from); at != npos; at = page.find('<', at + 1)) {
    bool closing = at + 1 < page.size() && page[at + 1] == '/';
    std::size_t name_at = at + (closing ? 2 : 1);
    if (!tag_named_at(page, name_at, name)) continue;
    if (!closing) {
      ++depth;
    } else if (depth == 0) {
      return at;
    } else {
      --depth;
    }
  }
  return npos;
}

// The tag's own href attribute from `from`: "href=\"" after white space, so that another
// attribute ending in the same letters ("data-href") is not taken for it.
std::size_t find_href(std::string_view tag, std::size_t from) {
  for (std::size_t at = tag.find("href=\"", from); at != npos; at = tag.find("href=\"", at + 1))
    if (at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r'))
      return at;
  return npos;
}

std::string resolve_url(std::string address, std::string_view site_url) {
  address = decode_html_entities(address);
  if (auto uddg = address.find("uddg="); uddg != std::string::npos) {
    std::string_view target = std::string_view(address).substr(uddg + 5);
    return percent_decode(target.substr(0, target.find('&')));
  }
  if (address.starts_with("//")) return "https:" + address;
  if (address.starts_with("/")) return std::string(site_url) + address;
  return address;
}

bool is_web_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The snippet of the result whose link ends at `from`, looked for only before `limit` (the
// next result's link tag), so that a result without one never takes its neighbour's and an
// unclosed one ends where the next result starts.
std::string find_snippet(std::string_view whole, std::size_t from, std::size_t limit) {
  const std::string_view page = whole.substr(0, limit);
  std::size_t marker = page.find(snippet_marker, from);
  if (marker == npos) return {};
  std::size_t open_end = page.find('>', marker);
  if (open_end == npos) return {};
  std::size_t start = open_end + 1;
  // The element that carries the class: its name follows the last "<" before the marker.
  std::size_t tag_at = page.rfind('<', marker);
  std::size_t name_at = tag_at == npos ? npos : tag_at + 1;
  std::size_t name_end = name_at;
  while (name_end != npos && name_end < page.size() && is_name_char(page[name_end])) ++name_end;
  std::size_t end = name_end == name_at ? npos : find_close(page, start, page.substr(name_at, name_end - name_at));
  if (end == npos) end = text::cut_bytes(page, start + unclosed_snippet_bytes).size();
  return truncate_chars(strip_tags(page.substr(start, end - start)), max_snippet_chars);
}

}  // namespace

Json to_json(const WebHit& hit) {
  Json out = Json::object();
  out["title"] = hit.title;
  out["url"] = hit.url;
  out["snippet"] = hit.snippet;
  return out;
}

// Every search for one result's parts stays between the previous result's marker and the next
// one's, so that a page of many broken results is still read in one pass.
std::vector<WebHit> parse_ddg_html(std::string_view page, std::string_view site_url) {
  std::vector<WebHit> hits;
  std::size_t previous = 0;
  for (std::size_t at = page.find(result_marker); at != npos && hits.size() < max_hits;) {
    const std::size_t here = at;
    const std::size_t next = page.find(result_marker, here + 1);
    const std::string_view window = page.substr(0, next == npos ? page.size() : next);
    const std::size_t from = previous;
    previous = here + 1;
    at = next;

    // The address is read from the link's own tag, whether href comes before or after class.
    std::size_t tag_start = page.substr(from, here - from).rfind('<');
    std::size_t tag_end = window.find('>', here);
    if (tag_start == npos || tag_end == npos) continue;
    tag_start += from;
    std::size_t href = find_href(page.substr(0, tag_end), tag_start);
    if (href == npos) continue;
    std::size_t address_start = href + 6;
    std::size_t address_end = window.find('"', address_start);
    if (address_end == npos) continue;
    std::string url = resolve_url(std::string(page.substr(address_start, address_end - address_start)), site_url);

    std::size_t title_start = window.find('>', std::max(address_end, here));
    if (title_start == npos) continue;
    ++title_start;
    std::size_t title_end = window.find("</a>", title_start);
    if (title_end == npos) continue;
    std::string title = truncate_chars(strip_tags(page.substr(title_start, title_end - title_start)), max_title_chars);

    if (title.empty() || url.size() <= 3 || !is_web_url(url)) continue;
    std::size_t next_start = next == npos ? page.size() : page.substr(0, next).rfind('<');
    if (next_start == npos || next_start < title_end + 4) next_start = window.size();
    hits.push_back(WebHit{std::move(title), std::move(url), find_snippet(page, title_end + 4, next_start)});
  }
  return hits;
}

}  // namespace quorel::web_search
