/*
 * Brings one root's stored file rows in line with its folder on disk. scan_root checks the folder,
 * lists its candidates with walk, then compares each file's modification time with the stored rows
 * and reads only the files that differ. New texts and vanished rows gather in memory and reach the
 * store after the last file, so an earlier return leaves the rows as they were. The root's id
 * stays set in ScanControl until scan_root leaves, which is what run_while_scan_stops polls for.
 */
#include "sources/scan.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "sources/blocked_path.hpp"
#include "util/text.hpp"

namespace quorel::sources {
namespace {

constexpr std::uint32_t kProgressEvery = 40;

bool cancelled(const ScanControl& control) { return control.stop_requested(); }

// A name that is not valid UTF-8 becomes a fixed word; the stored path keeps the raw bytes, so the
// file can still be told apart.
std::string file_name(const std::filesystem::path& path) {
  const std::string name = path.filename().native();  // a copy: filename() is a temporary
  if (name.empty() || !text::is_valid_utf8(name)) return "fichier";
  return name;
}

// The reader's text, trimmed and capped; any exception it lets out counts as a failure.
Result<std::string> read_for_index(const FileReader& reader, const std::filesystem::path& path) {
  Result<std::string> read = fail("");
  try {
    read = reader.read_text(path);
  } catch (...) {
    return fail("lecture interrompue");
  }
  if (!read) return read;
  // Decoding comes first so that trimming and cutting work on valid UTF-8. `trimmed` may only view
  // `valid`, hence the new string in the return.
  std::string valid = text::is_valid_utf8(*read) ? std::move(*read) : text::utf8_lossy(*read);
  std::string_view trimmed = text::cut_chars(text::trim(valid), max_index_chars);
  return std::string(trimmed);
}

}  // namespace

// The folder is resolved again, as a link or a moved parent may have put another folder under
// the stored path since it was added: only the folder itself, where it was added, is walked.
Status check_root_in_place(const std::filesystem::path& root_path) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link to a folder is refused, and a failed
  // lookup gives a type that is not a directory.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root_path, ec)))
    return fail("dossier introuvable");
  const std::filesystem::path canonical = std::filesystem::canonical(root_path, ec);
  // Catches links among the parents: if /a/b was added and /a is now a link to /c, this resolves
  // to /c/b and is refused. The stored path must therefore be canonical itself.
  if (ec || canonical != root_path) return fail("dossier introuvable");
  if (blocked_path(canonical)) return fail("accès dossier non autorisé");
  return {};
}

std::int64_t mtime_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  // The rest below a millisecond is dropped: 5 s and 1,999,999 ns give 5001.
  return seconds * 1000 + nanoseconds / 1'000'000;
}

void emit_scan_progress(Emitter* events, const SourceRoot& root, std::uint32_t done, std::uint32_t total) {
  if (!events) return;
  try {
    events->emit(scan_progress_event,
                 Json{{"root_id", root.id}, {"label", root.label}, {"done", done}, {"total", total}});
  } catch (...) {
  }
}

Result<ScanStats> scan_root(Db& db, const SourceRoot& root, const ScanControl& control, Emitter* events,
                            const FileReader& reader) {
  control.set_scanning(root.id);
  // Its destructor clears the scanning mark on each return below and when an exception passes
  // through.
  struct Done {
    const ScanControl& control;
    ~Done() { control.end_scanning(); }
  } done_scanning{control};
  const std::filesystem::path root_path(root.path);
  if (auto checked = check_root_in_place(root_path); !checked) return fail(checked.error());
  emit_scan_progress(events, root, 0, 0);

  std::vector<std::filesystem::path> files;
  if (auto walked = walk(root_path, root_path, 0, files, control, reader.is_candidate); !walked)
    return fail(walked.error());
  // A cancel that arrives during the walk's last entry is not seen by the walk itself.
  if (cancelled(control)) return fail(scan_cancelled_text);
  const auto total = static_cast<std::uint32_t>(files.size());
  emit_scan_progress(events, root, 0, total);

  auto stored = db.list_file_mtimes_for_root(root.id);
  if (!stored) return fail(stored.error());

  // Paths whose stored rows must survive; a stored path missing from it is removed at the end.
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  std::vector<SourceFileUpdate> updates;
  std::uint32_t done = 0, unchanged = 0, skipped = 0;
  auto counted = [&] {
    ++done;
    if (done % kProgressEvery == 0) emit_scan_progress(events, root, done, total);
  };
  for (const auto& path : files) {
    if (cancelled(control)) return fail(scan_cancelled_text);
    struct stat meta{};
    if (::stat(path.c_str(), &meta) != 0) {
      // Not added to `seen`, unlike a failed read: a path that cannot be examined loses its stored
      // row.
      ++skipped;
      ++done;
      continue;
    }
    std::string text_path = path.native();  // its bytes: two names may read alike once decoded
    const std::int64_t mtime = mtime_ms(meta.st_mtim.tv_sec, meta.st_mtim.tv_nsec);
    // Tests for equality, not for a later time, so a file put back with an older date is read
    // again.
    if (auto it = stored->find(text_path); it != stored->end() && it->second.second == mtime) {
      seen.insert(std::move(text_path));
      ++unchanged;
      counted();
      continue;
    }
    std::string name = file_name(path);
    std::string content;
    if (reader.is_image(path)) {
      content = name;
    } else {
      auto read = read_for_index(reader, path);
      if (!read) {
        // Its stored row, if any, keeps the earlier text: the path counts as seen.
        seen.insert(std::move(text_path));
        ++skipped;
        ++done;
        continue;
      }
      content = std::move(*read);
    }
    // Copied here because the update below takes the string itself.
    seen.insert(text_path);
    updates.push_back(SourceFileUpdate{std::move(text_path), std::move(name), std::move(content), mtime,
                                       static_cast<std::int64_t>(meta.st_size)});
    counted();
  }
  // The last point where a cancel is honoured; the store calls below run without polling.
  if (cancelled(control)) return fail(scan_cancelled_text);

  std::vector<std::string> removed;
  for (const auto& [path, entry] : *stored)
    if (!seen.contains(path)) removed.push_back(entry.first);
  if (auto applied = db.apply_source_file_updates(root.id, updates, removed); !applied) return fail(applied.error());
  // With 90 files unchanged, 7 read and 3 unreadable, `indexed` is 97 and `skipped` is 3.
  const std::uint32_t indexed = unchanged + static_cast<std::uint32_t>(updates.size());
  if (auto recorded = db.set_source_root_scan(root.id, indexed); !recorded) return fail(recorded.error());
  emit_scan_progress(events, root, total, total);
  return ScanStats{root.id, indexed, skipped};
}

}  // namespace quorel::sources
