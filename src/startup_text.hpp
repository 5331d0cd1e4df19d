// What the start-up failure dialog says. The store that holds the interface language was not
// opened, so the system's language decides, as on a fresh install.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

// English unless the first French or English tag of the system's list is French.
bool prefers_english(const std::vector<std::string>& system_languages);

// The dialog's text: its lead-in, a blank line, then a sentence of its own for a full disk and
// for a data folder that cannot be written (the system's words kept inside), or the error as it
// came. `data_dir` is named in the second sentence when known.
std::string startup_dialog_text(std::string_view error, bool english,
                                const std::optional<std::filesystem::path>& data_dir);

}  // namespace quorel
