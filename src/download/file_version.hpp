// Which version of a file an answer carries: its ETag and Last-Modified as the probe saw them.
// A download reads one version: every ranged part asks for it by If-Range and checks the
// answer's validators against it, so a file replaced on the hub mid-download is never
// installed as a mixture of the old and the new bytes.
#pragma once
#include <optional>
#include <string>

#include "util/http.hpp"

namespace quorel::download {

struct FileVersion {
  std::optional<std::string> etag;           // as sent, quotes and a weak "W/" prefix included
  std::optional<std::string> last_modified;  // as sent

  // The If-Range value: the strong ETag, else the Last-Modified date (a weak ETag may not be
  // used there); none when the hub named neither.
  std::optional<std::string> if_range() const;

  // True when the answer names another version: an ETag or a Last-Modified that both the
  // probe and the answer carry and that differ.
  bool differs_from(const http::Response& answer) const;
};

FileVersion read_version(const http::Response& answer);

}  // namespace quorel::download
