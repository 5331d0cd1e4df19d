/*
 * Sets up a chat server double and a private store for a test, then reads back what happened. The
 * constructor opens the store and creates one conversation, `start` hands the script to the double
 * through an environment variable before launching the runtime, and `pass_inputs` ties that
 * conversation to a single pass. Results come from recorded events and request bodies.
 */
#include "support/chat_fixture.hpp"

#include <gtest/gtest.h>

#include "runtime/opts.hpp"

namespace quorel::chattest {

std::vector<std::string> ChatEmitter::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : events()) out.push_back(name);
  return out;
}

std::vector<Json> ChatEmitter::of(std::string_view name) const {
  std::vector<Json> out;
  for (const auto& [n, payload] : events())
    if (n == name) out.push_back(payload);
  return out;
}

// Failures throw because gtest's ASSERT macros return from the function, which a constructor does
// not allow.
ChatDouble::ChatDouble() {
  auto opened = Db::open(sandbox.tmp() / "quorel.db", sandbox.tmp() / ".db-key");
  if (!opened) throw std::runtime_error(opened.error());
  db = std::shared_ptr<Db>(std::move(*opened));
  auto conversation = db->create_conversation("t", std::nullopt, std::nullopt, false);
  if (!conversation) throw std::runtime_error(conversation.error());
  conversation_id = conversation->id;
}

// The body runs before any member is destroyed, so the server stops while the sandbox and store
// still exist.
ChatDouble::~ChatDouble() { runtime.stop(); }

void ChatDouble::rescript(const Json& script) { rttest::write_file(sandbox.tmp() / "script.json", dump_compact(script)); }

void ChatDouble::start(const Json& script, std::uint32_t context) {
  auto file = sandbox.tmp() / "script.json";
  rttest::write_file(file, dump_compact(script));
  fake.set("LLAMA_FAKE_SCRIPT", file.string());
  auto model = sandbox.make_model("model.gguf");
  auto status = runtime.start(model.string(), runtime::make_opts(context, "cpu"), std::nullopt);
  // A fatal failure here leaves only this function; the calling test carries on.
  ASSERT_TRUE(status) << status.error();
}

std::vector<Json> ChatDouble::chat_bodies() const {
  std::vector<Json> out;
  for (auto& r : fake.records("chat")) out.push_back(r["body"]);
  return out;
}

chat::PassInputs pass_inputs(ChatDouble& d, const PassParts& parts, chat::ReplyStore& store, Emitter& events,
                             std::string url, std::string message_id, std::string api_key) {
  chat::PassInputs in;
  in.url = std::move(url);
  in.api_key = std::move(api_key);
  // Only the strings are owned by the result: `parts`, `store`, `events` and `d` are borrowed and
  // must outlive the pass.
  in.prepared = &parts.prepared;
  in.images = &parts.images;
  in.settings = &parts.settings;
  in.conversation_id = d.conversation_id;
  in.message_id = std::move(message_id);
  in.store = &store;
  in.events = &events;
  in.control = &d.generation;
  return in;
}

}  // namespace quorel::chattest
