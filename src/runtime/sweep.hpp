// The stray-server sweep: ends every process named llama-server on the machine (the chat and
// the embedding server alike): SIGTERM, up to 250 ms for them to go, then SIGKILL for any left,
// up to 150 ms more. Blocks the calling thread; never fails.
#pragma once

namespace quorel::runtime {

void stop_orphan_llama_server();

}  // namespace quorel::runtime
