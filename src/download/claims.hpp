// One writer per file: a download claims the file it writes for as long as it runs, and a
// second download of the same file is refused instead of writing into it too.
#pragma once
#include <filesystem>
#include <optional>

namespace quorel::download {

inline constexpr const char* download_in_progress_text = "téléchargement déjà en cours pour ce fichier";

// Held while the file is being written; released when destroyed. Movable.
class FileClaim {
 public:
  FileClaim(FileClaim&& other) noexcept;
  FileClaim& operator=(FileClaim&&) = delete;
  ~FileClaim();

 private:
  friend std::optional<FileClaim> claim_file(const std::filesystem::path& path);
  explicit FileClaim(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

// None while another claim holds the same path (compared after making it absolute and
// lexically normal). Thread-safe.
std::optional<FileClaim> claim_file(const std::filesystem::path& path);

}  // namespace quorel::download
