/*
 * Hands scripted replies to successive chat requests from a JSON file that is reread on each call.
 * next_turn() compares the file's text with the copy it last parsed, reloads on a difference, and
 * otherwise moves one turn forward. The text, the parsed turns and the position change together
 * under one lock.
 */
#include "script.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace fake {
namespace {

std::string read_script() {
  const char* path = std::getenv("LLAMA_FAKE_SCRIPT");
  if (!path || !*path) return {};
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<Turn> load_script(const std::string& text) {
  std::vector<Turn> turns;
  // Parsing without exceptions: malformed text, or an empty one, gives a value that is not an
  // array, hence no turns.
  quorel::Json doc = quorel::Json::parse(text, nullptr, false);
  if (!doc.is_array()) return turns;
  for (const auto& t : doc) {
    Turn turn;
    turn.status = t.value("status", 200);
    if (t.contains("reasoning")) turn.reasoning = t["reasoning"].get<std::vector<std::string>>();
    // An absent key keeps the default "ok." piece; a reply without content needs an explicit empty
    // array.
    if (t.contains("chunks")) turn.chunks = t["chunks"].get<std::vector<std::string>>();
    if (t.contains("finish_reason")) turn.finish_reason = t["finish_reason"];
    turn.error = t.value("error", "");
    turn.stall_after = t.value("stall_after", -1);
    turn.stall_ms = t.value("stall_ms", 0);
    turn.chunks_per_s = t.value("chunks_per_s", 0);
    turn.truncate = t.value("truncate", false);
    turn.delay_ms = t.value("delay_ms", 0);
    if (t.contains("raw")) turn.raw = t["raw"].get<std::vector<std::string>>();
    turn.prompt_ms = t.value("prompt_ms", 0);
    turn.progress_ms = t.value("progress_ms", 0);
    turn.error_stall_ms = t.value("error_stall_ms", 0);
    turn.body = t.value("body", "");
    turn.exit_after_chunks = t.value("exit_after_chunks", false);
    turn.content_length = t.value("content_length", -1L);
    turn.close_delimited = t.value("close_delimited", false);
    turn.echo_prefill = t.value("echo_prefill", false);
    turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace

Turn next_turn() {
  static std::mutex mu;
  static std::string text = read_script();
  static std::vector<Turn> turns = load_script(text);
  static std::size_t next = 0;
  std::lock_guard lock(mu);
  // A script rewritten while the double runs starts over.
  if (std::string now = read_script(); now != text) {
    text = std::move(now);
    turns = load_script(text);
    next = 0;
  }
  if (turns.empty()) return Turn{};
  // With two turns, successive calls give 0, 1, 1. The return copies the turn while the lock is
  // held, as a reload replaces the vector.
  const Turn& t = turns[std::min(next, turns.size() - 1)];
  ++next;
  return t;
}

}  // namespace fake
