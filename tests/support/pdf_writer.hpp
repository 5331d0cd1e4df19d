// Test fixtures: small valid PDF files written in memory (standard Helvetica, no embedding).
#pragma once
#include <string>
#include <vector>

namespace quorel::testing {

// One page per entry; each page shows its lines of text top to bottom. An empty page list
// entry draws a filled rectangle instead, so that page has no text layer.
std::string make_pdf(const std::vector<std::vector<std::string>>& pages);

}  // namespace quorel::testing
