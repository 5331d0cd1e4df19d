// Scripted chat replies, read from the JSON file named by LLAMA_FAKE_SCRIPT: an array of
// turns, taken in order by successive chat requests (the last one repeats); a file rewritten
// while the double runs starts over with its first turn. A turn:
//   {"status": 200,                 // other than 200: that status with an error body
//    "reasoning": ["Hm", "m…"],     // thought pieces, streamed before the chunks as
//                                   // reasoning_content events, paced and counted as they are;
//                                   // none when the request turns thinking off
//                                   // (chat_template_kwargs.enable_thinking false)
//    "chunks": ["Bon", "jour"],     // content pieces, one SSE event each
//    "finish_reason": "stop",       // or "length", or null
//    "error": "text",               // sent as an SSE error event after the chunks
//    "stall_after": 1, "stall_ms": 5000,  // pause before chunk k
//    "chunks_per_s": 0,             // > 0: the chunks paced at this steady rate
//    "truncate": true,              // end the stream without finish_reason nor [DONE]
//    "delay_ms": 0,                 // pause before the answer starts
//    "raw": ["data: {...}", ": x"], // lines sent as they are, each with a line feed, first
//    "prompt_ms": 0,                // silence after the head while the prompt is read, with a
//    "progress_ms": 0,              // prompt_progress chunk this often if the request asks
//                                   // "return_progress" (as the real server does)
//    "error_stall_ms": 0,           // a refusal sends half its body, then waits this long
//    "body": "{...}",               // a non-streamed answer's body, sent as it is
//    "exit_after_chunks": false,    // the server dies (status 9) once the chunks are sent
//    "content_length": -1,          // >= 0: the stream sent whole (no chunked encoding) under
//                                   // this Content-Length: cut short, or closed before it
//    "close_delimited": false,      // the stream has neither chunks nor a length: closing the
//                                   // connection (or dying) ends it
//    "echo_prefill": false}         // a request ending with an assistant message gets that
//                                   // message's text as its first piece, as the real server
//                                   // streams a continued message
// Without a script every chat request answers "ok." with finish_reason "stop".
#pragma once
#include <string>
#include <vector>

#include "util/json.hpp"

namespace fake {

struct Turn {
  int status = 200;
  std::vector<std::string> reasoning;
  std::vector<std::string> chunks{"ok."};
  quorel::Json finish_reason = "stop";
  std::string error;
  int stall_after = -1;
  int stall_ms = 0;
  int chunks_per_s = 0;
  bool truncate = false;
  int delay_ms = 0;
  std::vector<std::string> raw;
  int prompt_ms = 0;
  int progress_ms = 0;
  int error_stall_ms = 0;
  std::string body;
  bool exit_after_chunks = false;
  long content_length = -1;
  bool close_delimited = false;
  bool echo_prefill = false;
};

// The turn for the next chat request (thread-safe).
Turn next_turn();

}  // namespace fake
