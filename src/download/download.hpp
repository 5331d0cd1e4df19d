// The one download procedure of the application (server archive, models, projectors, the
// embedding model): offline check, probe, four parallel ranged parts for large ranged files
// (falling back to one stream), at most three single-stream attempts, then the ".partial"
// file renamed onto the destination.
//
// It uses only what its context hands it: an offline flag, a cancel flag and a progress sink.
// Runs on the calling thread (blocking); parts run on threads of their own. Progress goes to
// the sink (event_sink sends it as "model:download" / "runtime:download", kind "runtime"). On
// success and on failures other than cancellation no done progress is sent: callers send
// theirs. A cancel (the flag set, read with acquire) is noticed within about 100 ms, even while
// nothing arrives, sends exactly one done progress with the error "téléchargement annulé" and
// fails with that text (kind cancelled).
// The SHA-256 of the bytes is computed as they are written (the parallel path reads back, in
// file order, each piece whose attempt has completed); when the hub names the file's SHA-256
// and the bytes differ, the download fails and nothing is renamed. A known total must fit on
// the disk before the first byte. Every request asks the caller's address again (never the
// redirect's target, which may expire). A file expected to be a model must start with the
// GGUF magic and have the announced length ("x-linked-size", else the total), or it is
// removed. One download per destination: a second one fails at once (kind busy).
// One download reads one version of the file: ranged parts ask for the probe's ETag or
// Last-Modified by If-Range and check it on every answer; a file changed on the hub starts the
// download over once, and a second change fails with download_changed_text (kind changed).
// A full disk ends the download at once with the system's "No space left on device" (kind
// disk_full): no retry, no fallback. A hub that cuts the file twice at the same length is not
// asked again; parts that were cut or stalled end the download (kind truncated, "téléchargement
// incomplet {}/{} octets") without a stream from byte 0.
// Errors: "Mode hors-ligne activé : aucune connexion réseau." (kind offline, the flag set),
// "sonde téléchargement: {}", "téléchargement incomplet {}/{} octets", "téléchargement trop
// long: plus de {} octets", "espace disque insuffisant: {} octets nécessaires, {} disponibles",
// download_digest_mismatch_text, download_not_a_model_text, download_in_progress_text, the
// client's or the system's own text.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/emitter.hpp"
#include "download/progress.hpp"
#include "util/error.hpp"

namespace quorel::download {

using ProgressSink = std::function<void(const DownloadProgress&)>;

// What a download uses. A null flag reads as online / never cancelled; an empty sink is silent.
struct DownloadContext {
  const std::atomic<bool>* offline = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  ProgressSink progress;
};

// Shows a file's progress as a slice of a grand total starting at offset.
struct DownloadScale {
  std::uint64_t offset;
  std::uint64_t grand_total;
};

inline constexpr const char* download_digest_mismatch_text =
    "téléchargement corrompu : empreinte SHA-256 différente de celle annoncée";
inline constexpr const char* download_changed_text =
    "le fichier a changé sur le serveur pendant le téléchargement. Réessayez.";
inline constexpr const char* download_not_a_model_text =
    "le serveur a envoyé autre chose que le modèle attendu (fichier GGUF)";

// What the finished file must be: anything, or a GGUF model file (a model or a projector).
enum class Content { any, gguf };

// Answers the downloaded file's SHA-256 as lowercase hexadecimal.
Outcome<std::string> download_file_sha256(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                                          const std::filesystem::path& dest,
                                          std::optional<DownloadScale> scale = std::nullopt,
                                          Content content = Content::any);
Outcome<void> download_file(const DownloadContext& ctx, std::string_view kind, const std::string& url,
                            const std::filesystem::path& dest, std::optional<DownloadScale> scale = std::nullopt,
                            Content content = Content::any);

// A sink sending each progress as its download event; a failure to send is ignored.
ProgressSink event_sink(Emitter& events);

// Sends one progress to the context's sink, if it has one.
void report(const DownloadContext& ctx, const DownloadProgress& p);

}  // namespace quorel::download
