// The store operations a chat turn makes on its assistant message, behind one small
// interface so the turn's saves can be observed. DbReplyStore is the real one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"

namespace quorel::chat {

class ReplyStore {
 public:
  virtual ~ReplyStore() = default;
  virtual Result<Message> add_assistant_message(std::string_view conversation_id) = 0;
  virtual Result<std::optional<Message>> get_message(std::string_view id) = 0;
  virtual Status save(std::string_view id, std::string_view content) = 0;
  virtual Status remove(std::string_view id) = 0;
  virtual Status purge_empty_assistant_messages(std::string_view conversation_id) = 0;
};

class DbReplyStore : public ReplyStore {
 public:
  explicit DbReplyStore(Db& db) : db_(db) {}
  Result<Message> add_assistant_message(std::string_view conversation_id) override {
    return db_.add_message(conversation_id, "assistant", "");
  }
  Result<std::optional<Message>> get_message(std::string_view id) override { return db_.get_message(id); }
  Status save(std::string_view id, std::string_view content) override { return db_.update_message_content(id, content); }
  Status remove(std::string_view id) override { return db_.delete_message(id); }
  Status purge_empty_assistant_messages(std::string_view conversation_id) override {
    auto n = db_.purge_empty_assistant_messages(conversation_id);
    if (!n) return fail(n.error());
    return {};
  }

 private:
  Db& db_;
};

}  // namespace quorel::chat
