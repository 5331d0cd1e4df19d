// Messages of a conversation: insertion (with the sources a reply used), reads, edits and deletion.
// Part of the store (db/db.hpp): every method takes the store's lock for its whole body; errors are
// SQLite's text or the operation's own sentence.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;

class MessageStore {
 public:
  // At the given time, as given (a summary placed before the messages it leaves out).
  Result<Message> insert_message(std::string_view conversation_id, std::string_view role,
                                 std::string_view content, std::string_view created_at,
                                 std::optional<std::vector<SourceHit>> local_sources);
  // Now, never before the conversation's latest message (a clock set back keeps the order).
  Result<Message> add_message(std::string_view conversation_id, std::string_view role, std::string_view content);
  Result<Message> add_message_with_sources(std::string_view conversation_id, std::string_view role,
                                           std::string_view content,
                                           std::optional<std::vector<SourceHit>> local_sources);
  Result<std::optional<Message>> get_message(std::string_view id);
  Result<std::vector<Message>> list_messages(std::string_view conversation_id);
  // The conversation's last `count` messages, in the order of list_messages.
  // With `before`, the last `count` of those before that message (none when it is not there).
  Result<std::vector<Message>> list_last_messages(std::string_view conversation_id, std::uint32_t count,
                                                  std::optional<std::string_view> before = std::nullopt);
  Status update_message_content(std::string_view id, std::string_view content);
  // A reply's text with its recorded state (`Message::unfinished`).
  Status update_reply(std::string_view id, std::string_view content, bool unfinished);
  Status delete_message(std::string_view id);
  Result<std::uint64_t> purge_empty_assistant_messages(std::string_view conversation_id);
  // A stored `local_sources` column: none when NULL, blank or not an array of valid hits.
  static std::optional<std::vector<SourceHit>> parse_local_sources(std::optional<std::string_view> column);

 protected:
  MessageStore() = default;
  ~MessageStore() = default;

 private:
  Db& self();
  // No time: now, or just after the conversation's latest message.
  Result<Message> insert_message_at(std::string_view conversation_id, std::string_view role, std::string_view content,
                                    std::optional<std::string> created_at,
                                    std::optional<std::vector<SourceHit>> local_sources);
};

}  // namespace quorel
