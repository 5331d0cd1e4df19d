/*
 * Registers the commands that call the chat model, as tasks beside the window. Each row turns the
 * page's arguments into typed values and hands them, with the shared objects, to one function of
 * the chat module. The control objects passed along are the ones stop_generation raises its cancel
 * flags in, which is how a stop on the main thread can reach work already running here.
 */
#include <format>

#include "chat/compaction.hpp"
#include "chat/memory_facts.hpp"
#include "chat/messages.hpp"
#include "chat/turn.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"

namespace quorel::commands {

void register_chat_commands(CommandTable& table) {
  table.task("chat_stream",
             uses<GenerationControl, Db, RuntimeState>(
                 [](Call& call, GenerationControl& generation, Db& db, RuntimeState& runtime) -> Result<Json> {
                   QUOREL_ARGS(call, Req<std::string>{"conversationId"}, Req<Json>{"messages"}, Opt<float>{"temperature"},
                               Opt<std::vector<std::string>>{"imageDataUrls"}, Opt<std::string>{"continueMessageId"},
                               Opt<std::uint32_t>{"continuationBudget"});
                   // These names refer to the values inside args_, so the moves below empty args_
                   // itself; do not read conversation_id or continue_id after the request is
                   // built.
                   auto& [conversation_id, messages_json, temperature, images, continue_id, budget] = *args_;
                   auto messages = chat::read_chat_messages(messages_json);
                   // The messages arrive as raw JSON and are converted in a second step, so this
                   // failure has to name the argument and the command itself.
                   if (!messages)
                     return fail(std::format("invalid args `messages` for command `{}`: {}", call.command(),
                                             messages.error()));
                   chat::ChatTurnRequest request{std::move(conversation_id), std::move(*messages), temperature,
                                                 images.value_or(std::vector<std::string>{}), std::move(continue_id), budget};
                   return answer(chat::stream_chat({db, runtime, generation, call.emitter()}, std::move(request)));
                 }));

  table.task("compact_chat", uses<Db, RuntimeState, CompactControl>(
                                 [](Call& call, Db& db, RuntimeState& runtime, CompactControl& compact) -> Result<Json> {
                                   QUOREL_ARGS(call, Req<std::string>{"conversationId"}, Opt<std::string>{"beforeMessageId"});
                                   auto& [conversation_id, anchor] = *args_;
                                   // An absent anchor is passed on as an empty optional; this row
                                   // chooses no starting point of its own.
                                   return answer(chat::compact_conversation(db, runtime, compact, call.emitter(),
                                                                            conversation_id, anchor));
                                 }));

  table.task("propose_project_memory_facts",
             uses<Db, RuntimeState, GenerationControl, CompactControl>(
                 [](Call& call, Db& db, RuntimeState& runtime, GenerationControl& generation,
                    CompactControl& compact) -> Result<Json> {
                   QUOREL_ARGS(call, Req<std::string>{"projectId"});
                   auto& [project_id] = *args_;
                   auto facts = chat::propose_project_memories(db, runtime, generation, compact, project_id);
                   if (!facts) return fail(facts.error());
                   // The facts become Json by plain construction, so this row does without answer,
                   // which sends a type other than a number, a string or Json through to_json.
                   return Json(*facts);
                 }));
}

}  // namespace quorel::commands
