// The two ways a text file is read: as an attachment the user chose (behind the path gate)
// and for the folder index (the scan gates its own paths). Blocking; safe from any thread,
// touching no shared state.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace quorel::attachments {

inline constexpr std::uint64_t text_file_max_bytes = 32ull * 1024 * 1024;

struct AttachmentText {
  std::string name;
  std::string text;
  bool truncated = false;
};

// The path gate, the 43 text types ("type de fichier non autorisé"), the 32 MiB cap
// ("fichier trop volumineux (max 32 Mo)"), extraction, the 500,000-character cap, and
// "fichier vide" for a blank text.
Result<AttachmentText> read_attachment(const std::string& path);

// The folder scan's reader: "type de fichier non indexable" for other types, then the same
// cap, extraction and truncation as an attachment. Untrimmed; a blank text is an answer, so an
// emptied file replaces its indexed words.
Result<std::string> read_index_text(const std::filesystem::path& path);

}  // namespace quorel::attachments
