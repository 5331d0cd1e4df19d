// Pure pieces of a server start: its command line, its load deadline and the error text of a
// failed start. No I/O, so they are tested as tables.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/opts.hpp"
#include "util/process.hpp"

namespace quorel::runtime {

// The server's arguments (argv[0] excluded): the fixed entries, the slot entries, then
// "--mmproj" when a projector was found.
std::vector<std::string> server_args(const std::string& model, std::uint16_t port, std::string_view ngl,
                                     const RuntimeOpts& opts, const std::optional<std::string>& mmproj);

// clamp(max(ceil(size / GiB), 1) * per_gib + 90, 120, 900) seconds; per_gib is 50 on the CPU
// ("-ngl 0") and 35 otherwise.
std::chrono::seconds load_deadline(std::uint64_t model_size, std::string_view ngl);

// The last `max_chars` characters of a log; empty when the bytes are not valid UTF-8.
std::string log_tail(std::string_view log_bytes, std::size_t max_chars = 900);

// The wait's text, then two line feeds and the tail unless the tail is blank.
std::string start_failure_text(const std::string& wait_error, const std::string& tail);

// How a child ended, as the system words it: "exit status: 1", "signal: 9 (SIGKILL)".
std::string describe_exit(const ExitStatus& ended);

}  // namespace quorel::runtime
