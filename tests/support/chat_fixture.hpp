// Fixtures for the chat tests against the llama-server double: a store and a chat server of
// the test's own, a scripted double, an emitter that records (and may act on) events, and a
// reply store that counts saves.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controls.hpp"
#include "chat/pass.hpp"
#include "chat/reply_store.hpp"
#include "chat/turn.hpp"
#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "support/hub_emitter.hpp"
#include "support/runtime_fixture.hpp"

namespace quorel::chattest {

// Records every event; `on_event` runs after recording (e.g. to ask for a stop).
class ChatEmitter : public test::RecordingEmitter {
 public:
  std::function<void(std::string_view, const Json&)> on_event;
  void emit(std::string_view event, const Json& payload) override {
    RecordingEmitter::emit(event, payload);
    if (on_event) on_event(event, payload);
  }
  std::vector<std::string> names() const;
  // The payloads of one event kind, in order.
  std::vector<Json> of(std::string_view name) const;
};

class CountingStore : public chat::DbReplyStore {
 public:
  using DbReplyStore::DbReplyStore;
  std::function<void(int count, std::string_view content)> on_save;
  int saves = 0;
  void save_in_background(std::string_view id, std::string_view content) override {
    ++saves;
    if (on_save) on_save(saves, content);
    DbReplyStore::save_in_background(id, content);
  }
  Status save(std::string_view id, std::string_view content, bool unfinished) override {
    ++saves;
    if (on_save) on_save(saves, content);
    return DbReplyStore::save(id, content, unfinished);
  }
};

class ChatDouble {
 public:
  ChatDouble();
  ~ChatDouble();
  // Writes the script (a JSON array of turns) and starts the double with it.
  void start(const Json& script, std::uint32_t context = 32768);
  // The double's turns from its next request on.
  void rescript(const Json& script);
  std::vector<Json> chat_bodies() const;  // the JSON body of every chat request, in order
  std::vector<Json> requests() const { return fake.records("request"); }

  rttest::RuntimeSandbox sandbox;
  rttest::DoubleOnPath fake{sandbox.tmp()};
  std::shared_ptr<Db> db;
  RuntimeState runtime;
  GenerationControl generation;
  CompactControl compact;
  ChatEmitter events;
  std::string conversation_id;  // a conversation created by the constructor
  std::chrono::milliseconds silence_limit = chat::stream_silence_limit;
  chat::ChatServices services() { return {*db, runtime, generation, events, silence_limit}; }
};

// What one pass reads beside the fixture: its prompt, images and settings (kept alive by the
// caller for as long as the pass runs).
struct PassParts {
  std::vector<chat::ChatMessageInput> prepared;
  std::vector<std::string> images;
  chat::TurnSettings settings;
};

// One pass over the fixture's conversation into `message_id`, with the fixture's flags.
chat::PassInputs pass_inputs(ChatDouble& d, const PassParts& parts, chat::ReplyStore& store, Emitter& events,
                             std::string url, std::string message_id, std::string api_key = {});

}  // namespace quorel::chattest
