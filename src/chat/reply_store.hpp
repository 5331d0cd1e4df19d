// The store operations a chat turn makes on its assistant message, behind one small
// interface so the turn's saves can be observed. DbReplyStore is the real one.
//
// Saves made while the reply streams go to a writer thread of the store's own, so a slow
// write never holds up the stream; only the newest text waiting is written, and background
// writes start at least `background_gap` apart, so a very fast stream costs a few writes
// rather than one per save asked. Every other operation first has the newest waiting text
// written at once and waits until the writer is idle, so a later save or a deletion is never
// overtaken by an earlier background save. The destructor writes what is still waiting.
#pragma once
#include <chrono>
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
  // Recorded unfinished from the start: a reply the app never got to end is a cut one.
  virtual Result<Message> add_assistant_message(std::string_view conversation_id) = 0;
  virtual Result<std::optional<Message>> get_message(std::string_view id) = 0;
  // The text only, its state kept. Failures are ignored: the text still streams and the final
  // save follows.
  virtual void save_in_background(std::string_view id, std::string_view content) = 0;
  // The text and whether the reply is unfinished.
  virtual Status save(std::string_view id, std::string_view content, bool unfinished) = 0;
  virtual Status remove(std::string_view id) = 0;
  virtual Status purge_empty_assistant_messages(std::string_view conversation_id) = 0;
};

class DbReplyStore : public ReplyStore {
 public:
  static constexpr std::chrono::milliseconds background_gap{200};

  explicit DbReplyStore(Db& db) : db_(db) {}
  ~DbReplyStore() override;
  DbReplyStore(const DbReplyStore&) = delete;
  DbReplyStore& operator=(const DbReplyStore&) = delete;

  Result<Message> add_assistant_message(std::string_view conversation_id) override;
  Result<std::optional<Message>> get_message(std::string_view id) override;
  void save_in_background(std::string_view id, std::string_view content) override;
  Status save(std::string_view id, std::string_view content, bool unfinished) override;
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
  int urgent_ = 0;  // under mu_: callers waiting for the writer, who skips the gap
  std::chrono::steady_clock::time_point last_start_{};         // writer thread only
  std::thread writer_;
};

}  // namespace quorel::chat
