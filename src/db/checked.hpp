// Argument checks and defaults a page request gets before its one store call. Main
// thread; errors are "message invalide", "message trop long" or the store's own text.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace quorel::checked {

// Title "Nouvelle conversation" when absent; model path from `default_model_path` when absent.
Result<Conversation> create_conversation(Db& db, std::optional<std::string> title,
                                         std::optional<std::string> model_path,
                                         std::optional<std::string> project_id, std::optional<bool> ephemeral);
Result<Message> add_user_message(Db& db, std::string_view conversation_id, std::string_view content,
                                 std::optional<std::vector<SourceHit>> local_sources);
// At most 400,000 characters; with `unfinished`, the reply's state in the same write.
Status update_message_content(Db& db, std::string_view id, std::string_view content,
                              std::optional<bool> unfinished);
// Refuses the page's "__pending__" placeholder ids.
Status delete_message(Db& db, std::string_view id);
Result<Project> create_project(Db& db, std::string_view name, std::optional<std::string> instructions);
Status update_project(Db& db, std::string_view id, std::string_view name, std::optional<std::string> instructions);
// True from 4 chat messages on.
Result<bool> project_memory_source_ready(Db& db, std::string_view project_id);
// Blank project id dropped; folder names over the single name; limit 40 when absent.
Result<IndexedFilePage> list_indexed_files(Db& db, std::optional<std::string> project_id,
                                           std::optional<std::string> path_prefix,
                                           std::optional<std::string> folder_name,
                                           std::optional<std::vector<std::string>> folder_names,
                                           std::optional<std::uint32_t> limit);

// A message id is usable when not blank and at most 80 bytes as received.
bool valid_message_id(std::string_view id);

}  // namespace quorel::checked
