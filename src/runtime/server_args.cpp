#include "runtime/server_args.hpp"

#include <signal.h>

#include <algorithm>
#include <format>

#include "util/text.hpp"

namespace quorel::runtime {
namespace {

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGSEGV: return "SIGSEGV";
    case SIGPIPE: return "SIGPIPE";
    case SIGTERM: return "SIGTERM";
    default: return nullptr;
  }
}

}  // namespace

std::vector<std::string> server_args(const std::string& model, std::uint16_t port, std::string_view ngl,
                                     const RuntimeOpts& opts, const std::optional<std::string>& mmproj) {
  // No "--cache-reuse": reusing cached chunks at another place shifts their keys, and the
  // server cannot shift a q8_0 key cache for every model (it dies of it). The common prefix is
  // still reused; a continuation reads its last pass again instead.
  std::vector<std::string> args = {
      "-m",  model, "--host", "127.0.0.1", "--port", std::to_string(port), "-ngl",           std::string(ngl),
      "-fa", "on",  "-ctk",   "q8_0",      "-ctv",   "q8_0",              "-b",             "512",
      "-ub", "256", "--cache-prompt",      "--slot-prompt-similarity",    "0.50",
  };
  if (opts.parallel > 1) {
    args.insert(args.end(), {"-np", std::to_string(opts.parallel), "--kv-unified-per-slot",
                             std::to_string(opts.context_size)});
  } else {
    args.insert(args.end(), {"-c", std::to_string(opts.context_size)});
  }
  if (mmproj) args.insert(args.end(), {"--mmproj", *mmproj});
  return args;
}

std::chrono::seconds load_deadline(std::uint64_t model_size, std::string_view ngl) {
  constexpr std::uint64_t gib = 1ull << 30;
  const std::uint64_t gibs = std::max<std::uint64_t>(model_size / gib + (model_size % gib ? 1 : 0), 1);
  const std::uint64_t per_gib = ngl == "0" ? 50 : 35;
  // Saturate before the clamp so a huge size cannot wrap around.
  const std::uint64_t raw = gibs > 1000 ? 1000 * per_gib : gibs * per_gib + 90;
  return std::chrono::seconds(std::clamp<std::uint64_t>(raw, 120, 900));
}

std::string log_tail(std::string_view log_bytes, std::size_t max_chars) {
  if (!text::is_valid_utf8(log_bytes)) return {};
  // Walk back over max_chars scalar values: every byte that is not a continuation byte starts one.
  std::size_t start = log_bytes.size();
  std::size_t chars = 0;
  while (start > 0 && chars < max_chars) {
    --start;
    if ((static_cast<unsigned char>(log_bytes[start]) & 0xC0) != 0x80) ++chars;
  }
  return std::string(log_bytes.substr(start));
}

std::string start_failure_text(const std::string& wait_error, const std::string& tail) {
  if (text::trim(tail).empty()) return wait_error;
  return wait_error + "\n\n" + tail;
}

std::string describe_exit(const ExitStatus& ended) {
  if (ended.by_signal) {
    const char* name = signal_name(ended.number);
    return name ? std::format("signal: {} ({})", ended.number, name) : std::format("signal: {}", ended.number);
  }
  return std::format("exit status: {}", ended.number);
}

}  // namespace quorel::runtime
