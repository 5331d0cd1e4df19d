/*
 * Keeps a turn's assistant message in the database, with one thread, started by the first
 * background save, for the writes made while the reply streams. save_in_background leaves its text
 * in pending_ and returns; write_loop takes it out and writes it with the lock released. The
 * single condition variable changed_ carries signals both ways, hence notify_all. Reading, saving
 * or removing a message first goes through wait_idle.
 */
#include "chat/reply_store.hpp"

namespace quorel::chat {

DbReplyStore::~DbReplyStore() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void DbReplyStore::write_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_ || closing_; });
    if (!pending_) return;  // closing with nothing left to write
    // Saves asked meanwhile replace the waiting text: only the newest is written.
    changed_.wait_until(lock, last_start_ + background_gap, [&] { return closing_ || urgent_ > 0; });
    // Taken out under the lock, so a save that arrives during the write fills pending_ afresh and
    // gets its own round.
    auto [id, content] = std::move(*pending_);
    pending_.reset();
    writing_ = true;
    last_start_ = std::chrono::steady_clock::now();
    lock.unlock();
    (void)db_.update_message_content(id, content);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

void DbReplyStore::wait_idle() {
  std::unique_lock lock(mu_);
  ++urgent_;
  changed_.notify_all();
  // Both are tested because pending_ is already empty while its text is still being written.
  changed_.wait(lock, [&] { return !pending_ && !writing_; });
  --urgent_;
}

void DbReplyStore::save_in_background(std::string_view id, std::string_view content) {
  {
    std::lock_guard lock(mu_);
    pending_.emplace(std::string(id), std::string(content));
    if (!writer_.joinable()) writer_ = std::thread([this] { write_loop(); });
  }
  changed_.notify_all();
}

Result<Message> DbReplyStore::add_assistant_message(std::string_view conversation_id) {
  auto added = db_.add_message(conversation_id, "assistant", "");
  if (!added) return added;
  if (auto s = db_.update_reply(added->id, "", true); !s) return fail(s.error());
  // The message was built before update_reply marked the row, so the flag is set here by hand.
  added->unfinished = true;
  return added;
}

Result<std::optional<Message>> DbReplyStore::get_message(std::string_view id) {
  wait_idle();
  return db_.get_message(id);
}

Status DbReplyStore::save(std::string_view id, std::string_view content, bool unfinished) {
  wait_idle();
  return db_.update_reply(id, content, unfinished);
}

Status DbReplyStore::remove(std::string_view id) {
  wait_idle();
  return db_.delete_message(id);
}

Status DbReplyStore::purge_empty_assistant_messages(std::string_view conversation_id) {
  auto n = db_.purge_empty_assistant_messages(conversation_id);
  if (!n) return fail(n.error());
  return {};
}

}  // namespace quorel::chat
