/*
 * Parses the Markdown into a cmark tree and walks it, gathering the literal text of its leaves.
 * Spaces are added freely at block ends and line breaks, since collapse_white_space merges and
 * trims them at the end. Emphasis, links and other containers add no marks of their own; only
 * their inner text arrives.
 */
#include "util/markdown_text.hpp"

#include <cmark.h>

#include <memory>

#include "util/text.hpp"

namespace quorel::text {
namespace {

bool is_block(cmark_node_type type) { return type >= CMARK_NODE_FIRST_BLOCK && type <= CMARK_NODE_LAST_BLOCK; }

}  // namespace

std::string markdown_plain_text(std::string_view markdown) {
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  if (!doc) return collapse_white_space(markdown);
  // Declared after doc, so the iterator is freed before the tree it walks.
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(doc.get()), &cmark_iter_free);
  std::string out;
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (ev == CMARK_EVENT_EXIT) {
      // Keeps neighbouring blocks apart: two list items "a" and "b" give "a b", not "ab".
      if (is_block(type)) out += ' ';
      continue;
    }
    switch (type) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_HTML_BLOCK:
        if (const char* literal = cmark_node_get_literal(node)) out += literal;
        if (is_block(type)) out += ' ';  // a leaf block has no exit event
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += ' ';
        break;
      default:
        break;
    }
  }
  return collapse_white_space(out);
}

}  // namespace quorel::text
