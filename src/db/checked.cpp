/*
 * Prepares requests for the store: it checks message ids and lengths, fills in absent arguments,
 * then forwards to Db, whose errors come back unchanged. Nothing is kept between calls and no lock
 * is taken here, since each Db method takes its own. create_conversation makes two store calls,
 * the setting read and then the insert, so it holds the lock twice rather than once.
 */
#include "db/checked.hpp"

#include "util/text.hpp"

namespace quorel::checked {
namespace {

constexpr const char* kInvalidMessage = "message invalide";
constexpr std::size_t kMaxMessageChars = 400'000;

}  // namespace

bool valid_message_id(std::string_view id) {
  // The size test comes first, so an oversized id is refused without being decoded. It counts
  // bytes: 40 two-byte characters make 80 and pass, 41 make 82 and fail.
  if (id.size() > 80 || !text::is_valid_utf8(id)) return false;
  return !text::trim(id).empty();
}

Result<Conversation> create_conversation(Db& db, std::optional<std::string> title,
                                         std::optional<std::string> model_path,
                                         std::optional<std::string> project_id, std::optional<bool> ephemeral) {
  auto default_model = db.get_setting("default_model_path");
  // The setting is read even when the caller gives a model path, so a failed read refuses the
  // creation either way.
  if (!default_model) return fail(default_model.error());
  if (!model_path) model_path = std::move(*default_model);
  return db.create_conversation(title ? *title : "Nouvelle conversation", std::move(model_path), std::move(project_id),
                                ephemeral.value_or(false));
}

Result<Message> add_user_message(Db& db, std::string_view conversation_id, std::string_view content,
                                 std::optional<std::vector<SourceHit>> local_sources) {
  return db.add_message_with_sources(conversation_id, "user", content, std::move(local_sources));
}

Status update_message_content(Db& db, std::string_view id, std::string_view content, std::optional<bool> unfinished) {
  if (!valid_message_id(id)) return fail(kInvalidMessage);
  if (text::count_chars(content) > kMaxMessageChars) return fail("message trop long");
  // Absent and false differ here: absent takes the content-only call, while false goes through
  // update_reply with that state.
  return unfinished ? db.update_reply(id, content, *unfinished) : db.update_message_content(id, content);
}

Status delete_message(Db& db, std::string_view id) {
  if (!valid_message_id(id)) return fail(kInvalidMessage);
  if (id.starts_with("__pending__")) return fail(kInvalidMessage);
  return db.delete_message(id);
}

Result<Project> create_project(Db& db, std::string_view name, std::optional<std::string> instructions) {
  return db.create_project(name, instructions.value_or(""));
}

Status update_project(Db& db, std::string_view id, std::string_view name, std::optional<std::string> instructions) {
  // Absent instructions reach the store as an empty string, not as a request to keep the present
  // ones.
  return db.update_project(id, name, instructions.value_or(""));
}

Result<bool> project_memory_source_ready(Db& db, std::string_view project_id) {
  auto count = db.count_project_chat_messages(project_id);
  if (!count) return fail(count.error());
  return *count > 3;
}

Result<IndexedFilePage> list_indexed_files(Db& db, std::optional<std::string> project_id,
                                           std::optional<std::string> path_prefix,
                                           std::optional<std::string> folder_name,
                                           std::optional<std::vector<std::string>> folder_names,
                                           std::optional<std::uint32_t> limit) {
  if (project_id) {
    std::string trimmed(text::trim(*project_id));
    project_id = trimmed.empty() ? std::nullopt : std::optional(trimmed);
  }
  std::optional<std::vector<std::string>> folders;
  // An empty list counts as absent and falls through to the single name; with neither, no folder
  // filter is passed.
  if (folder_names && !folder_names->empty())
    folders = std::move(folder_names);
  else if (folder_name)
    folders = std::vector<std::string>{*folder_name};
  return db.list_indexed_files(std::move(project_id), std::move(path_prefix), std::move(folders), limit.value_or(40));
}

}  // namespace quorel::checked
