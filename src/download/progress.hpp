// The payload of the download events and its two event names. A file's own counts are turned
// into the shown values by the scale rule (several files shown as one progress).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace quorel::download {

struct DownloadProgress {
  std::string kind;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  bool done = false;
  std::optional<std::string> error;
};

// {"kind","downloaded","total","done","error"}, absent values as null.
Json to_json(const DownloadProgress& p);

// "runtime:download" for the kind "runtime" exactly (case-sensitive), "model:download" otherwise.
std::string_view download_event_name(std::string_view kind);

inline constexpr const char* download_cancelled_text = "téléchargement annulé";

}  // namespace quorel::download
