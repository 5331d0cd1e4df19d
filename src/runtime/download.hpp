// The one download procedure of the application (server archive, models, projectors, the
// embedding model): offline check, probe, four parallel ranged parts for large ranged files
// (falling back to one stream), at most three single-stream attempts, then the ".partial"
// file renamed onto the destination.
//
// Runs on the calling thread (blocking); parts run on threads of their own. Events go out as
// "model:download" / "runtime:download" (kind "runtime"). On success and on failures other
// than cancellation no done event is sent: callers send theirs. A cancel (control->cancel
// set, read with acquire) is noticed within about 100 ms, even while nothing arrives, sends
// exactly one done event with the error "téléchargement annulé" and fails with that text.
// Errors: "Mode hors-ligne activé : aucune connexion réseau." (registered gate offline),
// "sonde téléchargement: {}", "téléchargement incomplet {}/{} octets", the client's or the
// system's own text.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/controls.hpp"
#include "runtime/progress.hpp"
#include "util/result.hpp"

namespace quorel::runtime {

// Shows a file's progress as a slice of a grand total starting at offset.
struct DownloadScale {
  std::uint64_t offset;
  std::uint64_t grand_total;
};

Status download_file(App app, std::string_view kind, const std::string& url, const std::filesystem::path& dest,
                     std::shared_ptr<DownloadControl> control);
Status download_file_scaled(App app, std::string_view kind, const std::string& url,
                            const std::filesystem::path& dest, std::shared_ptr<DownloadControl> control,
                            std::optional<DownloadScale> scale);

// Sends one download event (name chosen from the kind); a failure to send is ignored.
void emit_progress(App app, const DownloadProgress& p);

}  // namespace quorel::runtime
