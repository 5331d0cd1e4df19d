#include "chat/turn.hpp"

#include <algorithm>

#include "chat/pass.hpp"
#include "chat/reply_store.hpp"
#include "chat/server_counts.hpp"
#include "chat/turn_settings.hpp"
#include "chat/unfinished.hpp"
#include "runtime/runtime_state.hpp"
#include "settings/settings.hpp"
#include "util/text.hpp"

namespace quorel::chat {
namespace {

constexpr int max_passes = 8;
constexpr std::size_t max_images = 3;
constexpr std::size_t max_image_bytes = 8'000'000;

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// How a reply ended. `finished`: the model ended it. `cut`: the server cut it (its length
// limit, no ordinary end, or the room its question left filled): stored unfinished, and the
// page continues it by itself. `stopped`: the user stopped it: stored unfinished, continued
// only when the user asks.
enum class ReplyEnd { finished, cut, stopped };

// Releases the generation slot when the call ends, whatever its outcome.
struct BusyRelease {
  GenerationControl& control;
  ~BusyRelease() { control.busy.store(false); }
};

class Turn {
 public:
  Turn(const ChatServices& services, ReplyStore& store, ChatTurnRequest request)
      : s_(services), store_(store), req_(std::move(request)) {}

  Result<std::string> run();

 private:
  // "truncated": the page continues the reply by itself; "unfinished": it is stored cut (a blank
  // reply is not stored at all).
  Json done_event(const std::string& content, ReplyEnd end) const {
    return Json{{"conversation_id", req_.conversation_id}, {"message_id", message_id_}, {"content", content},
                {"truncated", end == ReplyEnd::cut}, {"cancelled", end == ReplyEnd::stopped},
                {"unfinished", end != ReplyEnd::finished && !is_blank(content)}, {"usage", usage_json()}};
  }
  Json usage_json() const {
    if (context_full_ || history_trimmed_) return Json{{"used", slot_context_}, {"total", slot_context_}};
    if (!usage_) return Json();
    const std::uint64_t used = std::uint64_t{usage_->prompt_tokens} + usage_->completion_tokens;
    return Json{{"used", std::min<std::uint64_t>(used, slot_context_)}, {"total", slot_context_}};
  }
  // `kept`: the reply text left in the message, stored cut; null when none is. The page reads
  // "truncated" of "chat:error" as the kept reply's stored state: unfinished.
  Json error_event(const std::string& error, std::optional<std::string> kept) const {
    return Json{{"conversation_id", req_.conversation_id}, {"message_id", message_id_}, {"error", error},
                {"content", kept ? Json(*kept) : Json()}, {"truncated", kept.has_value()}};
  }
  // After "chat:start": a new turn's message goes, the page hears it, the call fails with it. A
  // continued reply stays as it was, unfinished, and "chat:error" carries it.
  std::unexpected<std::string> fail_turn(std::string error) {
    std::optional<std::string> kept;
    if (continuing_ && !is_blank(reply_.stripped)) {
      kept = with_cut_mark(whole_characters(reply_.stripped));
      (void)store_.save(message_id_, *kept, true);
    } else if (!continuing_) {
      (void)store_.remove(message_id_);
    }
    s_.events.emit("chat:error", error_event(error, kept));
    return fail(std::move(error));
  }
  // The store refused the reply's text (a full disk): "chat:error" hands the text over whole,
  // marked unsaved with the state it would have been stored with, so the page keeps what it
  // showed and can save it, state and all, once there is room.
  std::unexpected<std::string> not_saved(const std::string& text, bool unfinished, std::string error) {
    Json e = error_event(error, text);
    e["truncated"] = unfinished;
    e["unsaved"] = true;
    s_.events.emit("chat:error", e);
    return fail(std::move(error));
  }
  Result<std::string> finish(ReplyEnd end);
  std::string blank_reply_error() const;
  Result<std::string> interrupted(std::string error);
  Result<std::string> stopped_before_send();
  void drop_incomplete_character();
  void send_unsent();

  const ChatServices& s_;
  ReplyStore& store_;
  ChatTurnRequest req_;
  TurnSettings settings_;
  bool continuing_ = false;
  std::string message_id_;
  ReplyText reply_;
  bool unreadable_ = false;  // a pass met an answer it could not read
  bool thought_ = false;     // the model's thoughts came in some pass
  bool thoughts_filled_a_pass_ = false;  // a pass was cut before any text: the rest ask for text alone
  std::uint32_t slot_context_ = 0;
  std::optional<TokenUsage> usage_;  // the last request's, as the server counted it
  bool history_trimmed_ = false;
  bool context_full_ = false;  // the reply filled the room its question left
};

Result<std::string> Turn::run() {
  const std::string& conversation = req_.conversation_id;
  if (is_blank(conversation) || conversation.size() > 80) return fail("conversation invalide");
  auto loaded = settings::load(s_.db);
  if (!loaded) return fail(loaded.error());
  settings_ = derive_turn_settings(*loaded, req_.temperature);
  (void)store_.purge_empty_assistant_messages(conversation);

  continuing_ = req_.continue_message_id.has_value();
  if (!continuing_) {
    auto added = store_.add_assistant_message(conversation);
    if (!added) return fail(added.error());
    message_id_ = added->id;
  } else {
    auto found = store_.get_message(*req_.continue_message_id);
    if (!found) return fail(found.error());
    if (!*found) return fail("message à poursuivre introuvable");
    const Message& m = **found;
    if (m.conversation_id != conversation || m.role != "assistant") return fail("message à poursuivre invalide");
    message_id_ = m.id;
    // Unfinished while it streams again, and without its cut mark.
    std::string resumed = continued_text(m.content, m.unfinished);
    if (resumed != m.content || !m.unfinished) (void)store_.save(message_id_, resumed, true);
    reply_.reset(std::move(resumed));
  }

  s_.events.emit("chat:start",
                 Json{{"conversation_id", conversation}, {"message_id", message_id_}, {"content", reply_.raw}});

  // A stop while a model start holds the gate ends the wait, and the turn, as any stop.
  if (auto healthy = s_.runtime.ensure_healthy(&s_.control.cancel); !healthy) {
    if (s_.control.cancel.load(std::memory_order_acquire)) return stopped_before_send();
    return fail_turn(healthy.error());
  }
  auto base = s_.runtime.require_base_url();
  if (!base) return fail_turn(base.error());
  const std::optional<std::uint16_t> port = s_.runtime.port();

  auto ready = prepare_messages(std::move(req_.messages), settings_.history_limit, settings_.reply_style, settings_.english);
  if (!ready) return fail_turn(ready.error());
  const std::vector<ChatMessageInput> prepared = std::move(*ready);

  const std::vector<std::string> images = keep_images(req_.image_data_urls);
  if (!req_.image_data_urls.empty() && images.empty()) return fail_turn(image_too_large_text);

  reply_.sent_len = reply_.stripped.size();
  reply_.saved_len = reply_.raw.size();

  ServerCounts counts(*base, s_.runtime.api_key());
  // The server was started with the setting; its own word counts where it gives one.
  slot_context_ = counts.slot_context().value_or(settings_.context_size);

  PassInputs in;
  in.counter = &counts;
  in.slot_context = slot_context_;
  in.url = *base + "/v1/chat/completions";
  in.api_key = s_.runtime.api_key();
  in.prepared = &prepared;
  in.images = &images;
  in.settings = &settings_;
  in.conversation_id = conversation;
  in.message_id = message_id_;
  in.store = &store_;
  in.events = &s_.events;
  in.control = &s_.control;
  in.silence_limit = s_.silence_limit;

  const int budget =
      std::clamp(static_cast<int>(std::min<std::uint32_t>(req_.continuation_budget.value_or(max_passes), max_passes)),
                 continuing_ ? 1 : 0, max_passes);
  ReplyEnd end = ReplyEnd::finished;
  for (int pass = 1;; ++pass) {
    drop_incomplete_character();
    in.thinking = pass_thinking(settings_.thinking, reply_.raw, thoughts_filled_a_pass_);
    auto ran = run_pass(in, reply_);
    if (!ran) {
      // The server went away under the pass: marked stopped now, so the next send loads it again.
      if (ran.error() == engine_stopped_text && port) s_.runtime.stop_if_unreachable(*port);
      return interrupted(ran.error());
    }
    if (!*ran) return stopped_before_send();
    const PassFindings& last = **ran;
    unreadable_ = unreadable_ || last.unreadable;
    thought_ = thought_ || last.thought;
    if (last.usage) usage_ = last.usage;
    history_trimmed_ = last.history_trimmed;
    if (last.no_room) {
      if (is_blank(reply_.stripped)) return fail_turn(message_over_context_text);
      if (continuing_ && pass == 1) return fail_turn(reply_over_context_text);
      context_full_ = true;  // the reply filled the room: kept as a cut reply
      end = ReplyEnd::cut;
      break;
    }
    if (last.cancelled) break;
    // The server's word decides, never the text: only its ordinary stop ends the reply.
    end = last.finish == FinishFinding::natural_stop ? ReplyEnd::finished : ReplyEnd::cut;
    // Cut before any text, the model still thinking: thinking again would start over and fill
    // the room again, so every later request of the turn asks for the answer alone. Asked so and
    // still cut before any text, the same request would only do the same again.
    if (end == ReplyEnd::cut && is_blank(reply_.stripped)) {
      if (thoughts_filled_a_pass_) break;
      thoughts_filled_a_pass_ = true;
    }
    const int continuations = continuing_ ? pass : pass - 1;
    if (end == ReplyEnd::finished || pass >= max_passes || continuations >= budget) break;
    store_.save_in_background(message_id_, reply_.stripped);
  }
  return finish(end);
}

// A cut inside a character (the server flushed U+FFFD for its first bytes): the reply goes on
// from its last whole character. The page never got the U+FFFD (pass.cpp holds it back).
void Turn::drop_incomplete_character() {
  const std::string_view whole = whole_characters(reply_.raw);
  if (whole.size() == reply_.raw.size()) return;
  reply_.reset(std::string(whole));
  store_.save_in_background(message_id_, reply_.stripped);
}

// No more text comes: the end that the emoji filter held back is final.
void Turn::send_unsent() {
  if (reply_.stripped.size() <= reply_.sent_len) return;
  s_.events.emit("chat:token", token_event(req_.conversation_id, message_id_,
                                           std::string_view(reply_.stripped).substr(reply_.sent_len)));
  reply_.sent_len = reply_.stripped.size();
}

// A pass failed once the reply was under way (the server died, the connection dropped): the
// text the user already read stays, ended as an unfinished reply that can be continued, and
// "chat:error" carries it beside the failure. A reply with no text yet fails as any turn.
Result<std::string> Turn::interrupted(std::string error) {
  if (is_blank(reply_.stripped)) return fail_turn(std::move(error));
  send_unsent();
  const std::string kept = with_cut_mark(whole_characters(reply_.stripped));
  if (auto saved = store_.save(message_id_, kept, true); !saved) return not_saved(kept, true, saved.error());
  s_.events.emit("chat:error", error_event(error, kept));
  return fail(std::move(error));
}

// A stop seen before a request went out. Text the turn already holds is kept as a stopped
// reply; only a blank new message is removed.
Result<std::string> Turn::stopped_before_send() {
  if (!is_blank(reply_.stripped)) return finish(ReplyEnd::stopped);
  if (!continuing_) (void)store_.remove(message_id_);
  s_.events.emit("chat:done", done_event(reply_.raw, ReplyEnd::stopped));
  return message_id_;
}

// The final text, with the verdict of the last request: a cut or stopped reply is stored
// unfinished and ends with "..."; only a cut one is reported for continuing.
Result<std::string> Turn::finish(ReplyEnd end) {
  std::string text = reply_.stripped;
  if (s_.control.cancel.load(std::memory_order_acquire)) end = ReplyEnd::stopped;
  if (is_blank(text)) {
    if (!continuing_) (void)store_.remove(message_id_);
    if (!continuing_ && end != ReplyEnd::stopped) return fail_turn(blank_reply_error());
    s_.events.emit("chat:done", done_event(text, end == ReplyEnd::stopped ? ReplyEnd::stopped : ReplyEnd::finished));
    return message_id_;
  }
  const bool unfinished = end != ReplyEnd::finished;
  if (unfinished) text = with_cut_mark(whole_characters(text));
  if (auto saved = store_.save(message_id_, text, unfinished); !saved) return not_saved(text, unfinished, saved.error());
  s_.events.emit("chat:done", done_event(text, end));
  return message_id_;
}

// A reply that came out blank: the model only thought, the answer could not be read, or the
// model wrote nothing.
std::string Turn::blank_reply_error() const {
  if (thought_) return thought_only_text;
  return unreadable_ ? unreadable_reply_text : no_reply_text;
}

}  // namespace

std::vector<std::string> keep_images(const std::vector<std::string>& data_urls) {
  std::vector<std::string> kept;
  for (const auto& url : data_urls) {
    if (kept.size() == max_images) break;
    if (url.size() >= 11 && url.size() < max_image_bytes && url.starts_with("data:image/") &&
        url.find(";base64,") != std::string::npos)
      kept.push_back(url);
  }
  return kept;
}

Result<std::string> stream_chat(const ChatServices& services, ReplyStore& store, ChatTurnRequest request) {
  bool expected = false;
  if (!services.control.busy.compare_exchange_strong(expected, true)) return fail(turn_busy_text);
  // Cleared only once the slot is ours: a refused call must not erase the running turn's stop.
  services.control.cancel.store(false);
  BusyRelease release{services.control};
  return Turn(services, store, std::move(request)).run();
}

Result<std::string> stream_chat(const ChatServices& services, ChatTurnRequest request) {
  DbReplyStore store(services.db);
  return stream_chat(services, store, std::move(request));
}

}  // namespace quorel::chat
