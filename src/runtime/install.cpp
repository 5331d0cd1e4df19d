#include "runtime/install.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "build_config.hpp"
#include "network/endpoints.hpp"
#include "network/gate.hpp"
#include "paths/paths.hpp"
#include "runtime/bundle.hpp"
#include "runtime/download.hpp"
#include "runtime/install_files.hpp"
#include "runtime/locate.hpp"
#include "runtime/offline_sync.hpp"
#include "runtime/sweep.hpp"

namespace quorel::runtime {
namespace {

void emit_install_done(App app) {
  emit_progress(app, DownloadProgress{.kind = "runtime", .downloaded = 0, .total = std::nullopt, .done = true});
}

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string runtime_archive_url() {
  std::string base = endpoints::runtime_release_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + build::runtime_release_tag + "/" + build::runtime_archive_name;
}

Result<std::string> ensure_llama_server(App app) {
  // Two installs into one folder would interleave their files.
  static std::mutex install_mu;
  std::lock_guard one_at_a_time(install_mu);

  sync_offline_gate_if_registered(app);
  auto bin = paths::bin_dir();
  if (!bin) return fail(bin.error());
  const auto server = *bin / server_program_name;
  if (runtime_is_complete(*bin, server_program_name)) {
    emit_install_done(app);
    return server.string();
  }
  if (app.state.network && app.state.network->offline.load(std::memory_order_relaxed)) return fail(offline_error_text);

  stop_orphan_llama_server();
  clear_stale_runtime(*bin, server_program_name);
  const auto archive = *bin / build::runtime_archive_name;
  if (auto fetched = download_file(app, "runtime", runtime_archive_url(), archive, nullptr); !fetched)
    return fail(fetched.error());

  auto digest = file_sha256_hex(archive);
  if (!digest || *digest != lower_ascii(endpoints::runtime_release_sha256())) {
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
  emit_install_done(app);
  return server.string();
}

}  // namespace quorel::runtime
