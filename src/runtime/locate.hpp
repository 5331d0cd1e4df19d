// Where the server program is: the bin folder first, then the search path. Touches only the
// file system; callable from any thread.
#pragma once
#include <filesystem>

#include "util/result.hpp"

namespace quorel::runtime {

inline constexpr const char* server_program_name = "llama-server";
inline constexpr const char* server_not_found_text =
    "llama-server introuvable. Utilisez ensure_runtime pour le télécharger.";
inline constexpr const char* server_not_executable_text =
    "le moteur local ne peut pas être rendu exécutable";

// "<bin>/llama-server" when it exists (any kind), else the first executable "llama-server" of
// PATH (what `which` answers), else server_not_found_text.
Result<std::filesystem::path> find_llama_server();

}  // namespace quorel::runtime
