// One chat turn: the page's messages in, a streamed reply out, continued while the server cuts
// it, saved into one assistant message as it grows, with whether it ended cut (Message::unfinished).
//
// Flags (as app/controls.hpp says): one turn at a time through GenerationControl.busy; the
// turn blocks its task thread throughout. stop_generation sets GenerationControl.cancel, read
// before each request attempt, during the pause between attempts, every 100 ms while a request
// waits (the server is silent while it reads a long prompt), and at the final step.
//
// Events, in order: "chat:start", then "chat:token"s, then exactly one "chat:done" or
// "chat:error". Failures before "chat:start" only reject the call; a failure after it deletes
// a new turn's message, sends "chat:error" and rejects the call with the same text. A failure
// once the reply holds text keeps that text instead, stored cut and ended with "...", and
// "chat:error" carries it ("content", "truncated" true).
//
// Each request is sized in the model's tokens (context_fit.hpp): the oldest history gives way,
// and a reply that fills what is left ends cut, unfinished and continuable. "chat:done"
// carries "usage" {"used", "total"}: the context the conversation fills after the reply as the
// server counted it (all of it when history had to give way or the reply filled the room, so
// continuing needs a larger context), or null when it sent no count.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "app/emitter.hpp"
#include "chat/messages.hpp"
#include "chat/stream_request.hpp"
#include "util/result.hpp"

namespace quorel {
class Db;
class RuntimeState;
}  // namespace quorel

namespace quorel::chat {

class ReplyStore;

struct ChatTurnRequest {
  std::string conversation_id;
  std::vector<ChatMessageInput> messages;
  std::optional<float> temperature;
  std::vector<std::string> image_data_urls;
  std::optional<std::string> continue_message_id;
  // Continuation requests the call may make (a continued message's first request counts);
  // none: as many as its 8 requests allow. One reply's automatic continuations share a budget.
  std::optional<std::uint32_t> continuation_budget;
};

struct ChatServices {
  Db& db;
  RuntimeState& runtime;
  GenerationControl& control;
  Emitter& events;
  // No byte from the server for this long fails the turn (tests shorten it).
  std::chrono::milliseconds silence_limit = stream_silence_limit;
};

inline constexpr const char* turn_busy_text = "une réponse est déjà en cours";
inline constexpr const char* no_reply_text = "aucune réponse du modèle (mémoire saturée ou contexte trop plein)";
// The model's thoughts took the whole room, even once the turn asked for the answer alone.
inline constexpr const char* thought_only_text =
    "le modèle n'a fait que réfléchir, sans écrire de réponse : augmentez la longueur maximale ou le contexte dans "
    "Réglages, ou désactivez le raisonnement.";
// Even alone with the standing instructions, the user's message leaves the reply no room.
inline constexpr const char* message_over_context_text =
    "message trop long pour le contexte du modèle. Raccourcissez-le, ou augmentez le contexte dans Réglages.";
// A reply being continued already fills what its question leaves of the context.
inline constexpr const char* reply_over_context_text =
    "réponse trop longue pour le contexte du modèle. Augmentez le contexte dans Réglages pour la poursuivre.";
inline constexpr const char* image_too_large_text =
    "image trop volumineuse pour le modèle. Rejoignez une photo plus légère.";

// The whole call: the generation slot around the turn. Answers the assistant message's id.
Result<std::string> stream_chat(const ChatServices& services, ChatTurnRequest request);
// The same with the assistant message's store operations given (tests observe the saves).
Result<std::string> stream_chat(const ChatServices& services, ReplyStore& store, ChatTurnRequest request);

// The images a turn keeps: the first 3 data URLs of at least 11 and under 8,000,000 bytes,
// starting with "data:image/" and holding ";base64,".
std::vector<std::string> keep_images(const std::vector<std::string>& data_urls);

}  // namespace quorel::chat
