// The stray-server sweep: ends the servers this app started and lost (the chat and the
// embedding server alike): SIGTERM, up to 250 ms for them to go, then SIGKILL for any left,
// up to 150 ms more. Blocks the calling thread; never fails.
//
// Every server the app spawns carries `server_mark()` in its environment: the data folder it
// serves. On Linux the sweep ends only processes named llama-server that carry this data
// folder's mark, so a server the user runs for something else, or another copy of the app with
// its own data folder, is left alone. On macOS it ends every llama-server the user owns.
#pragma once
#include "platform/processes.hpp"

namespace quorel::runtime {

// "QUOREL_DATA_FOLDER" = the data folder; an empty value (no data folder) marks nothing.
platform::ProcessMark server_mark();

void stop_orphan_llama_server();

}  // namespace quorel::runtime
