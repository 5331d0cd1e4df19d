// The store operations a chat turn makes on its assistant message, behind one small
// interface so the turn's saves can be observed. DbReplyStore is the real one.
//
// Saves made while the reply streams go to a writer thread of the store's own, so a slow
// write never holds up the stream; only the newest text waiting is written. Every other
// operation first waits until the writer is idle, so a later save or a deletion is never
// overtaken by an earlier background save.
#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "db/db.hpp"

namespace quorel::chat {

class ReplyStore {
 public:
  virtual ~ReplyStore() = default;
  virtual Result<Message> add_assistant_message(std::string_view conversation_id) = 0;
  virtual Result<std::optional<Message>> get_message(std::string_view id) = 0;
  // Failures are ignored: the text still streams and the final save follows.
  virtual void save_in_background(std::string_view id, std::string_view content) = 0;
  virtual Status save(std::string_view id, std::string_view content) = 0;
  virtual Status remove(std::string_view id) = 0;
  virtual Status purge_empty_assistant_messages(std::string_view conversation_id) = 0;
};

class DbReplyStore : public ReplyStore {
 public:
  explicit DbReplyStore(Db& db) : db_(db) {}
  ~DbReplyStore() override;
  DbReplyStore(const DbReplyStore&) = delete;
  DbReplyStore& operator=(const DbReplyStore&) = delete;

  Result<Message> add_assistant_message(std::string_view conversation_id) override;
  Result<std::optional<Message>> get_message(std::string_view id) override;
  void save_in_background(std::string_view id, std::string_view content) override;
  Status save(std::string_view id, std::string_view content) override;
  Status remove(std::string_view id) override;
  Status purge_empty_assistant_messages(std::string_view conversation_id) override;

 private:
  void write_loop();
  void wait_idle();

  Db& db_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<std::pair<std::string, std::string>> pending_;  // (id, content), under mu_
  bool writing_ = false;                                       // under mu_
  bool closing_ = false;                                       // under mu_
  std::thread writer_;
};

}  // namespace quorel::chat
