/*
 * Installs the server release as a fixed sequence under one lock: stop what runs, clear old files,
 * download, check the digest, extract, check the binaries, write the tag. The tag comes last
 * because the completeness test relies on it, so an install broken off at an earlier step is run
 * again by the next call.
 */
#include "runtime/install.hpp"

#include <algorithm>
#include <mutex>

#include "build_config.hpp"
#include "network/endpoints.hpp"
#include "paths/paths.hpp"
#include "download/download.hpp"
#include "runtime/bundle.hpp"
#include "runtime/install_files.hpp"
#include "runtime/locate.hpp"
#include "util/text.hpp"
#include "util/url.hpp"

namespace quorel::runtime {
namespace {

// Sent both after an install and when nothing had to be done, so a listener sees the same end in
// either case.
void emit_install_done(Emitter& events) {
  download::report({.progress = download::event_sink(events)},
                   download::DownloadProgress{.kind = "runtime", .downloaded = 0, .total = std::nullopt, .done = true});
}

}  // namespace

std::string runtime_archive_url() {
  return url::trim_trailing_slashes(endpoints::runtime_release_url()) + "/" + build::runtime_release_tag + "/" + build::runtime_archive_name;
}

Outcome<std::string> ensure_llama_server(const NetworkGate& gate, RuntimeState& runtime, Emitter& events) {
  // Two installs into one folder would interleave their files.
  static std::mutex install_mu;
  std::lock_guard one_at_a_time(install_mu);

  auto bin = paths::bin_dir();
  if (!bin) return fail(bin.error());
  const auto server = *bin / server_program_name;
  // Tested before the offline check, so an installed server stays usable without a network.
  if (runtime_is_complete(*bin, server_program_name)) {
    emit_install_done(events);
    return server.string();
  }
  if (auto online = gate.require_online(); !online) return std::unexpected(std::move(online.error()));

  // Must come before the clearing, which deletes the program and libraries a running server uses.
  runtime.stop();  // also sweeps every other llama-server
  clear_stale_runtime(*bin, server_program_name);
  const auto archive = *bin / build::runtime_archive_name;
  // The server install has no cancel of its own.
  const download::DownloadContext ctx{&gate.offline, nullptr, download::event_sink(events)};
  if (auto fetched = download::download_file(ctx, "runtime", runtime_archive_url(), archive); !fetched)
    return std::unexpected(std::move(fetched.error()));

  auto digest = file_sha256_hex(archive);
  // The computed digest is lowercase, so the expected one is lowered before the comparison. A
  // mismatch deletes the archive before anything is extracted from it.
  if (!digest || *digest != text::ascii_lower(endpoints::runtime_release_sha256())) {
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    return fail(digest ? std::string(runtime_digest_mismatch_text) : digest.error());
  }
  if (auto extracted = extract_runtime_bundle(archive, *bin, server_program_name); !extracted)
    return fail(extracted.error());
  std::error_code ec;
  std::filesystem::remove(archive, ec);
  if (!runtime_binaries_present(*bin, server_program_name)) return fail(runtime_incomplete_text);
  if (auto tagged = write_runtime_tag(*bin); !tagged) return fail(tagged.error());
  emit_install_done(events);
  return server.string();
}

}  // namespace quorel::runtime
