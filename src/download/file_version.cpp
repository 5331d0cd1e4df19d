/*
 * Takes the validators out of an answer, picks the one to send back and compares two answers by
 * them.
 */
#include "download/file_version.hpp"

namespace quorel::download {

std::optional<std::string> FileVersion::if_range() const {
  if (etag && !etag->starts_with("W/")) return etag;
  return last_modified;
}

bool FileVersion::differs_from(const http::Response& answer) const {
  const FileVersion other = read_version(answer);
  // A validator missing on either side proves nothing, so it never counts as a difference.
  if (etag && other.etag && *etag != *other.etag) return true;
  return last_modified && other.last_modified && *last_modified != *other.last_modified;
}

FileVersion read_version(const http::Response& answer) {
  return FileVersion{answer.header("etag"), answer.header("last-modified")};
}

}  // namespace quorel::download
