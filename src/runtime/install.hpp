// "ensure_runtime": makes sure the bin folder holds this build's server release, downloading
// and extracting the release archive when it does not. One install runs at a time: a second
// call waits for the first, then finds the install complete. Blocks the calling thread (a
// task). Ends every running llama-server before it installs, the chat server through `runtime`
// so that its status no longer says ready. Progress goes to `events` as
// "runtime:download"; the caller brings the offline flag in line with the settings first.
#pragma once
#include <string>

#include "app/emitter.hpp"
#include "network/gate.hpp"
#include "runtime/runtime_state.hpp"
#include "util/error.hpp"

namespace quorel::runtime {

inline constexpr const char* runtime_incomplete_text = "runtime llama.cpp incomplet après extraction (libs manquantes)";
inline constexpr const char* runtime_digest_mismatch_text =
    "archive llama.cpp corrompue : empreinte SHA-256 inattendue";

// The release archive's address: the (overridable) base, the release tag, the archive name.
std::string runtime_archive_url();

// The server program's path once installed, or the error (offline, the download's, ...).
Outcome<std::string> ensure_llama_server(const NetworkGate& gate, RuntimeState& runtime, Emitter& events);

}  // namespace quorel::runtime
