/*
 * Fetches a catalog model and, where the row names one, its projector, then records the model in
 * the store. The call passes the offline gate, claims the target path, sizes the missing files,
 * checks the disk and lays both downloads on one progress scale. From there a model already in
 * place is recorded first and then given its projector, while a fresh one is recorded only after
 * both steps succeed. The shared cancel flag is read by the probes through the context and again
 * between the steps.
 */
#include "models/download_model.hpp"

#include <filesystem>
#include <limits>

#include "catalog/catalog.hpp"
#include "download/claims.hpp"
#include "download/download.hpp"
#include "download/free_space.hpp"
#include "download/probe.hpp"
#include "models/files.hpp"
#include "models/projector.hpp"
#include "network/offline.hpp"
#include "paths/paths.hpp"
#include "util/random.hpp"
#include "util/time.hpp"

namespace quorel::models {
namespace {

namespace fs = std::filesystem;
using download::DownloadContext;
using download::DownloadScale;

// Compares against the maximum minus b, since a + b itself could wrap before it is tested.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<std::uint64_t> file_length(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

// The digest stored for this path when the file still has the stored size: a file found in
// place keeps what its download learned.
std::optional<std::string> stored_checksum(Db& db, const fs::path& target, std::uint64_t size) {
  auto listed = db.list_models();
  if (!listed) return std::nullopt;
  // The sign is checked before the cast: a stored -1 would otherwise turn into a huge unsigned
  // size.
  for (auto& m : *listed)
    if (m.path == target.string() && m.size_bytes >= 0 && static_cast<std::uint64_t>(m.size_bytes) == size)
      return m.checksum;
  return std::nullopt;
}

// Stores the record and answers it as the store holds it: an existing row with this path
// keeps its own id and creation time.
Result<ModelRecord> store_record(Db& db, const catalog::CatalogModel& row, const fs::path& target,
                                 std::uint64_t size, std::optional<std::string> checksum) {
  ModelRecord record;
  record.id = uuid_v4();
  record.name = row.name;
  record.path = target.string();
  record.source = "catalog:" + row.id;
  record.size_bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()));
  record.checksum = std::move(checksum);
  record.created_at = now_rfc3339();
  if (auto stored = db.upsert_model(record); !stored) return fail(stored.error());
  // The id made above is only a proposal, so the row is read back by path to get the one the store
  // kept. If the listing fails, the record built here is answered, as the write itself succeeded.
  if (auto listed = db.list_models()) {
    for (auto& m : *listed)
      if (m.path == record.path) return m;
  }
  return record;
}

void report_done(const DownloadContext& ctx, const std::string& kind, std::uint64_t n) {
  // At least 1, so that an empty or unreadable file still reports a finished 1 of 1 and not 0 of
  // 0.
  n = std::max<std::uint64_t>(n, 1);
  download::report(ctx, download::DownloadProgress{kind, n, n, true, std::nullopt});
}

// A file's size as the hub announces it, none when the probe fails. A cancel while the hub is
// asked ends the command, with its one done progress.
Outcome<std::optional<std::uint64_t>> announced_size(const DownloadContext& ctx, const std::string& kind,
                                                     const std::string& url) {
  auto probe = download::probe_download(url, ctx.cancel);
  if (probe) return probe->total;
  // Any other probe failure only means an unknown size; the download is still attempted.
  if (probe.error().kind != ErrorKind::cancelled) return std::optional<std::uint64_t>{};
  download::report(ctx, download::DownloadProgress{kind, 0, std::nullopt, true, download::download_cancelled_text});
  return std::unexpected(std::move(probe.error()));
}

std::unexpected<Error> cancelled_cleanup(const fs::path& target) {
  (void)remove_model_files(target.string());
  return fail_as(ErrorKind::cancelled, download::download_cancelled_text);
}

}  // namespace

Outcome<ModelRecord> download_catalog_model(Db& db, NetworkGate& gate, DownloadControl& control, Emitter& events,
                                            const std::string& catalog_id) {
  sync_offline_gate(db, gate);
  if (auto online = gate.require_online(); !online) return std::unexpected(std::move(online.error()));
  std::optional<catalog::CatalogModel> found;
  for (auto& m : catalog::curated_catalog())
    if (m.id == catalog_id) {
      found = std::move(m);
      break;
    }
  if (!found) return fail("modèle catalogue inconnu");
  const catalog::CatalogModel& row = *found;

  auto dir = paths::models_dir();
  if (!dir) return fail(dir.error());
  const fs::path target = *dir / row.filename;
  // A second call for the same model (another window, a retry) would write the same files
  // and remove them when it fails.
  const auto claim = download::claim_file(target);
  if (!claim) return fail_as(ErrorKind::busy, download::download_in_progress_text);
  // Cleared only once the claim is held, so a refused second call for this model cannot wipe out a
  // cancel meant for the running one.
  control.cancel.store(false, std::memory_order_release);
  auto cancelled = [&] { return control.cancel.load(std::memory_order_acquire); };
  const DownloadContext ctx{&gate.offline, &control.cancel, download::event_sink(events)};
  std::error_code ec;
  const bool present = fs::exists(target, ec);

  const bool has_projector = row.mmproj_filename && row.mmproj_url;
  // Without the model file the projector step is planned regardless of what lies on disk;
  // find_mmproj is asked only when the model is present.
  const bool needs_projector = has_projector && (!present || !find_mmproj(target.string()));

  std::optional<std::uint64_t> model_total;
  if (!present) {
    auto sized = announced_size(ctx, row.id, row.url);
    if (!sized) return std::unexpected(std::move(sized.error()));
    model_total = *sized;
  }
  std::optional<std::uint64_t> projector_total;
  if (needs_projector) {
    auto sized = announced_size(ctx, row.id, *row.mmproj_url);
    if (!sized) return std::unexpected(std::move(sized.error()));
    projector_total = *sized;
  }
  // Room for everything this call will write, before its first byte.
  if (auto room = download::require_free_space(*dir, saturating_add(model_total.value_or(0), projector_total.value_or(0)));
      !room)
    return std::unexpected(std::move(room.error()));

  // A present model counts with its size on disk, so the projector's progress starts after it. An
  // unknown projector size is guessed as a tenth of the model, and at least 1: M = 4000 gives P =
  // 400.
  const std::uint64_t M = present ? file_length(target).value_or(0) : model_total.value_or(0);
  std::uint64_t P = 0;
  if (needs_projector) P = std::max<std::uint64_t>(projector_total.value_or(M / 10), 1);

  std::uint64_t T = 0;
  std::optional<DownloadScale> model_scale;
  std::optional<DownloadScale> projector_scale;
  // With M = 4000 and P = 400, T is 4400 and the projector starts at 4000. T - 1 keeps that start
  // below the total even when the sum saturates or P is 0.
  if (M > 0) {
    T = saturating_add(M, P);
    model_scale = DownloadScale{0, T};
    projector_scale = DownloadScale{std::min(M, T - 1), T};
  } else if (P > 0) {
    // The model's size is unknown here, so the scale is nominal: P = 500 gives T = 1200, with the
    // projector starting at 1080. If both sizes are unknown or zero, T stays 0 and no scale is
    // set.
    T = 1000 + std::min<std::uint64_t>(P, 200);
    model_scale = DownloadScale{0, T};
    projector_scale = DownloadScale{T * 9 / 10, T};
  }
  if (!needs_projector) projector_scale.reset();

  if (present) {
    std::uint64_t size = file_length(target).value_or(0);
    // Recorded before the projector is tried. If that step fails, the model file found in place
    // and its record both stay.
    auto record = store_record(db, row, target, size, stored_checksum(db, target, size));
    if (!record) return fail(record.error());
    auto projector = ensure_mmproj_scaled(record->path, ctx, projector_scale);
    if (!projector) return std::unexpected(std::move(projector.error()));
    report_done(ctx, row.id, std::max(size, T));
    return record;
  }

  auto downloaded = download::download_file_sha256(ctx, row.id, row.url, target, model_scale, download::Content::gguf);
  if (!downloaded) {
    (void)remove_model_files(target.string());
    return std::unexpected(std::move(downloaded.error()));
  }
  if (cancelled()) return cancelled_cleanup(target);

  std::uint64_t size = file_length(target).value_or(M);
  // Rebuilt from the size really written, which matters when none was announced. With T = 1200, P
  // = 500 and a file of 4000, the projector starts at 1199 and the total grows to 4500; the total
  // never drops below T.
  if (T > 0 && needs_projector)
    projector_scale = DownloadScale{std::min(size, T - 1), std::max(saturating_add(size, P), T)};
  else
    projector_scale.reset();
  auto projector = ensure_mmproj_scaled(target.string(), ctx, projector_scale);
  if (!projector) {
    (void)remove_model_files(target.string());
    return std::unexpected(std::move(projector.error()));
  }
  // Last look at the cancel flag: a cancel arriving later no longer undoes the download, and the
  // record is stored.
  if (cancelled()) return cancelled_cleanup(target);

  size = file_length(target).value_or(0);
  auto record = store_record(db, row, target, size, *downloaded);
  if (!record) return fail(record.error());
  // Ends on the same total the projector step used, or on the file's size when there was no such
  // scale.
  report_done(ctx, row.id, projector_scale ? projector_scale->grand_total : size);
  return record;
}

}  // namespace quorel::models
