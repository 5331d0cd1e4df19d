// Which files attachments and the folder index read, by extension. The extension is the text
// after the last dot of the final component: "notes" and ".env" have none, "a." has an empty
// one, and one that is not valid UTF-8 counts as none. Comparisons lower ASCII letters only.
// Pure functions of the path text; safe from any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorel::attachments {

// The extension as written, or none.
std::optional<std::string> extension_of(const std::filesystem::path& path);
// The extension with ASCII letters lowered, or none.
std::optional<std::string> lowered_extension(const std::filesystem::path& path);

// One of the 43 readable text types (documents, code, data).
bool is_allowed(const std::filesystem::path& path);

// One of the 7 image types: png, jpg, jpeg, gif, webp, heic, heif.
bool is_image_path(const std::filesystem::path& path);

// What the folder scan considers at all: a readable text type or an image.
bool is_source_candidate(const std::filesystem::path& path);

// The MIME type of a lower-cased image extension; "application/octet-stream" for any other.
std::string_view image_mime(std::string_view lowered_extension);

}  // namespace quorel::attachments
