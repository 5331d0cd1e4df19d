// The update site's landing page: its meta elements "quorel-app-version" and
// "quorel-download-url", and the visible "Version x.y.z" as a last resort. Pure functions over
// the page's bytes; the windows are counted in bytes from the start of the marker.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorel::update {

// The digits and dots of the first `content="` within 120 bytes of the version meta element,
// else the first "Version " followed by a version (trailing dots removed); nullopt when none.
std::optional<std::string> extract_version_from_landing(std::string_view page);

// The `content="…"` value within 200 bytes of the download meta element, when it begins with
// "https://" and is longer than 7 bytes. A value whose closing quote lies beyond the window is
// cut short and so treated as absent.
std::optional<std::string> extract_download_from_landing(std::string_view page);

}  // namespace quorel::update
