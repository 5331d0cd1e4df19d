#include "chat/stream_request.hpp"

#include <format>
#include <optional>

#include "chat/server_errors.hpp"
#include "chat/sse.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t max_error_body = 1 << 20;

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string local_server_failure(std::string_view client_error) {
  if (client_error.starts_with("délai dépassé en attente de la réponse")) return stream_timeout_text;
  // libcurl's words for an answer that is not readable HTTP at all.
  for (std::string_view garbled : {"Weird server reply", "Unsupported protocol",
                                   "Unrecognized or bad HTTP Content or Transfer-Encoding"})
    if (client_error == garbled) return unreadable_reply_text;
  return engine_stopped_text;
}

Result<StreamOutcome> read_completion_stream(http::Request request, const StreamRead& read) {
  StreamOutcome out;
  std::optional<std::string> stream_error;
  bool timed_out = false;
  Clock::time_point last_data;
  LineBuffer lines;
  auto stop_asked = [&] { return read.cancel && read.cancel->load(std::memory_order_acquire); };

  request.on_head = [&](const http::Response& head) {
    out.status = head.status;
    last_data = Clock::now();
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    last_data = Clock::now();
    if (stop_asked()) {
      out.cancelled = true;
      return false;
    }
    if (!is_success(out.status)) {
      // A refusal's text is all that matters of its body: read no further than the cap.
      out.error_body.append(chunk.substr(0, max_error_body - out.error_body.size()));
      return out.error_body.size() < max_error_body;
    }
    return lines.feed(chunk, [&](const std::string& raw_line) {
      StreamLine line = read_stream_line(raw_line);
      switch (line.kind) {
        case StreamLine::Kind::skip: return true;
        case StreamLine::Kind::unreadable: out.unreadable = true; return true;
        case StreamLine::Kind::done: out.complete = true; return false;
        case StreamLine::Kind::error: stream_error = friendly_compute_error(line.error); return false;
        case StreamLine::Kind::data: break;
      }
      if (line.finish) {
        out.complete = true;
        const FinishFinding f = finish_finding(*line.finish);
        if (f != FinishFinding::none && out.finish != FinishFinding::truncated) out.finish = f;
      }
      if (!line.reasoning.empty()) out.thought = true;
      if (line.usage) out.usage = line.usage;
      if (!line.delta.empty() && read.on_delta) read.on_delta(line.delta);
      return true;
    });
  };
  // Polled every 100 ms whether bytes come or not, so a stop is heard while the server is
  // silent. The silence rule starts with the answer's head (waiting for it has its own bound)
  // and covers a refusal's body as well as a stream.
  request.should_abort = [&] {
    if (stop_asked()) {
      out.cancelled = true;
      return true;
    }
    if (out.status == 0 || Clock::now() - last_data < read.silence_limit) return false;
    timed_out = true;
    return true;
  };

  auto response = http::perform(request);
  if (out.cancelled) return out;
  if (!response) {
    log::warn(std::format("local server request failed: {}", response.error()));
    return fail(local_server_failure(response.error()));
  }
  if (timed_out) return fail(stream_timeout_text);
  if (lines.overlong()) return fail(stream_line_too_long_text);
  if (stream_error) return fail(*stream_error);
  if (lines.has_pending_text()) out.unreadable = true;
  out.error_body = text::utf8_lossy(out.error_body);
  return out;
}

}  // namespace quorel::chat
