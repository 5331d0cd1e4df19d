#include <format>

#include "chat/compaction.hpp"
#include "chat/memory_facts.hpp"
#include "chat/messages.hpp"
#include "chat/turn.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "runtime/state.hpp"

namespace quorel::commands {

void register_chat_commands(CommandTable& table) {
  table.task("chat_stream", [](Call& call) -> Result<Json> {
    auto generation = call.need(&AppState::generation, "GenerationControl");
    if (!generation) return fail(generation.error());
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto args = call.read(Req<std::string>{"conversationId"}, Req<Json>{"messages"}, Opt<float>{"temperature"},
                          Opt<std::vector<std::string>>{"imageDataUrls"}, Opt<std::string>{"continueMessageId"});
    if (!args) return fail(args.error());
    auto& [conversation_id, messages_json, temperature, images, continue_id] = *args;
    auto messages = chat::read_chat_messages(messages_json);
    if (!messages)
      return fail(std::format("invalid args `messages` for command `{}`: {}", call.command(), messages.error()));
    chat::ChatTurnRequest request{std::move(conversation_id), std::move(*messages), temperature,
                                  images.value_or(std::vector<std::string>{}), std::move(continue_id)};
    auto id = chat::stream_chat({**db, **runtime, **generation, call.emitter()}, std::move(request));
    if (!id) return fail(id.error());
    return Json(*id);
  });

  table.task("compact_chat", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto compact = call.need(&AppState::compact, "CompactControl");
    if (!compact) return fail(compact.error());
    auto args = call.read(Req<std::string>{"conversationId"}, Opt<std::string>{"beforeMessageId"});
    if (!args) return fail(args.error());
    auto& [conversation_id, anchor] = *args;
    auto summary = chat::compact_conversation(**db, **runtime, **compact, call.emitter(), conversation_id, anchor);
    if (!summary) return fail(summary.error());
    return to_json(*summary);
  });

  table.task("propose_project_memory_facts", [](Call& call) -> Result<Json> {
    auto db = call.need(&AppState::db, "Db");
    if (!db) return fail(db.error());
    auto runtime = call.need(&AppState::runtime, "RuntimeState");
    if (!runtime) return fail(runtime.error());
    auto generation = call.need(&AppState::generation, "GenerationControl");
    if (!generation) return fail(generation.error());
    auto compact = call.need(&AppState::compact, "CompactControl");
    if (!compact) return fail(compact.error());
    auto args = call.read(Req<std::string>{"projectId"});
    if (!args) return fail(args.error());
    auto facts = chat::propose_project_memories(**db, **runtime, **generation, **compact, std::get<0>(*args));
    if (!facts) return fail(facts.error());
    return Json(*facts);
  });
}

}  // namespace quorel::commands
