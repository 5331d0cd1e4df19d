// Conversations: listing, one row, creation, title, pin, model, project, the ephemeral flag, deletion and
// purge. Part of the store (db/db.hpp): every method takes the store's lock for its whole body;
// errors are SQLite's text or the operation's own sentence.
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

class ConversationStore {
 public:
  Result<std::vector<Conversation>> list_conversations();
  // One row as the list shows it, read back after a change; "discussion introuvable" when gone.
  Result<Conversation> get_conversation(std::string_view id);
  Result<Conversation> create_conversation(std::string_view title, std::optional<std::string> model_path,
                                           std::optional<std::string> project_id, bool ephemeral);
  Status rename_conversation(std::string_view id, std::string_view title);
  Status pin_conversation(std::string_view id, bool pinned);
  Result<bool> conversation_is_ephemeral(std::string_view id);
  Status set_conversation_ephemeral(std::string_view id, bool ephemeral);
  Status set_conversation_project(std::string_view id, std::optional<std::string> project_id);
  Status set_conversation_model(std::string_view id, std::string_view model_path);
  Status delete_conversation(std::string_view id);
  Result<std::uint64_t> purge_ephemeral_conversations();

 protected:
  ConversationStore() = default;
  ~ConversationStore() = default;

 private:
  Db& self();
};

}  // namespace quorel
