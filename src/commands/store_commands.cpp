// Store commands: conversations, messages, projects, memories, models, folders, files, stats.
// Each row uses the store, reads its arguments, then makes one call into the store module.
#include <format>

#include "commands/commands.hpp"
#include "db/db.hpp"
#include "db/checked.hpp"

namespace quorel::commands {
namespace {

// Reads the optional `localSources` argument with three outcomes: absent gives a successful empty
// optional, a readable value gives an optional holding its hits, and a malformed one gives an
// error. Callers must test the Result first and only then the optional inside it.
Result<std::optional<std::vector<SourceHit>>> read_local_sources(Call& call) {
  auto raw = call.read(Opt<Json>{"localSources"});
  if (!raw) return fail(raw.error());
  auto& [value] = *raw;
  // Absent is a success here, kept apart from a list that was sent but holds no hits.
  if (!value) return std::optional<std::vector<SourceHit>>();
  auto hits = source_hits_from_json(*value);
  // The conversion knows only the JSON value, so the argument and command names are added here.
  if (!hits)
    return fail(std::format("invalid args `localSources` for command `{}`: {}", call.command(), hits.error()));
  return std::optional<std::vector<SourceHit>>(std::move(*hits));
}

void register_conversations(CommandTable& t) {
  // The one row here answered through answer_written: the list goes out as text instead of a Json
  // value, so its lambda returns Result<Answer> and not Result<Json>.
  t.main("list_conversations", uses<Db>([](Call&, Db& db) { return answer_written(db.list_conversations()); }));
  // The return type is spelled out in rows that read arguments because QUOREL_ARGS contains its
  // own return: the early failure and the final answer must both convert to one type. The names
  // bound from args_ refer into it and last until the lambda returns.
  t.main("get_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(db.get_conversation(id));
         }));
  t.main("create_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Opt<std::string>{"title"}, Opt<std::string>{"modelPath"}, Opt<std::string>{"projectId"},
                       Opt<bool>{"ephemeral"});
           auto& [title, model, project, ephemeral] = *args_;
           // The optionals go on exactly as they came, so any default for a missing title, model
           // or project is chosen below this row.
           return answer(checked::create_conversation(db, title, model, project, ephemeral));
         }));
  t.main("rename_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<std::string>{"title"});
           auto& [id, title] = *args_;
           return answer(db.rename_conversation(id, title));
         }));
  // The page sends the state it wants, not a toggle, so a repeated call asks for the same thing
  // again.
  t.main("pin_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<bool>{"pinned"});
           auto& [id, pinned] = *args_;
           return answer(db.pin_conversation(id, pinned));
         }));
  t.main("delete_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(db.delete_conversation(id));
         }));
  t.main("set_conversation_model", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<std::string>{"modelPath"});
           auto& [id, model] = *args_;
           return answer(db.set_conversation_model(id, model));
         }));
  // A call without `projectId` is valid and reaches the store as an empty optional, while
  // set_conversation_model above ends the call when its path is missing.
  t.main("set_conversation_project", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Opt<std::string>{"projectId"});
           auto& [id, project] = *args_;
           return answer(db.set_conversation_project(id, project));
         }));
  t.main("set_conversation_ephemeral", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<bool>{"ephemeral"});
           auto& [id, ephemeral] = *args_;
           return answer(db.set_conversation_ephemeral(id, ephemeral));
         }));
  // No argument selects the conversations; the store alone decides which ones are purged.
  t.main("purge_ephemeral_conversations",
         uses<Db>([](Call&, Db& db) { return answer(db.purge_ephemeral_conversations()); }));
}

void register_messages(CommandTable& t) {
  t.main("list_messages", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           // `last`: only the thread's last messages, which an opened thread draws first; with
           // `before`, the last of those before that message, the thread read back page by page.
           QUOREL_ARGS(call, Req<std::string>{"conversationId"}, Opt<std::uint32_t>{"last"}, Opt<std::string>{"before"});
           auto& [conversation, last, before] = *args_;
           // `last` decides the route, so `before` sent alone has no effect and the whole thread
           // is answered. In a thread of m1 to m5, `last` 2 asks for m4 and m5, and adding
           // `before` m4 asks for m2 and m3.
           if (!last) return answer(db.list_messages(conversation));
           return answer(before ? db.list_last_messages(conversation, *last, *before)
                                : db.list_last_messages(conversation, *last));
         }));
  t.main("add_user_message", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"conversationId"}, Req<std::string>{"content"});
           auto& [conversation, content] = *args_;
           // Read apart from the other arguments because the list needs its own conversion and
           // error text. It still comes before the store call, so a malformed list ends the
           // command with no message added.
           auto sources = read_local_sources(call);
           if (!sources) return fail(sources.error());
           return answer(checked::add_user_message(db, conversation, content, std::move(*sources)));
         }));
  t.main("update_message_content", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           // `unfinished`: a reply's own state, saved with its text; absent keeps the stored one.
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<std::string>{"content"}, Opt<bool>{"unfinished"});
           auto& [id, content, unfinished] = *args_;
           // The optional carries three cases, so false and absent must not be merged: false is a
           // state to save, absent leaves the saved one alone.
           return answer(checked::update_message_content(db, id, content, unfinished));
         }));
  t.main("delete_message", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(checked::delete_message(db, id));
         }));
}

// Projects and their memories share this group. Listing and adding memories go by the project's
// id, while changing or deleting one goes by the memory's own id.
void register_projects(CommandTable& t) {
  t.main("list_projects", uses<Db>([](Call&, Db& db) { return answer(db.list_projects()); }));
  t.main("create_project", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"name"}, Opt<std::string>{"instructions"});
           auto& [name, instructions] = *args_;
           return answer(checked::create_project(db, name, instructions));
         }));
  t.main("update_project", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<std::string>{"name"}, Opt<std::string>{"instructions"});
           auto& [id, name, instructions] = *args_;
           // The name is required on each update, so a page that changes only the instructions
           // sends the current name again. Absent instructions are passed on as absent, not as
           // empty text, which keeps the two cases distinct for the layer below.
           return answer(checked::update_project(db, id, name, instructions));
         }));
  t.main("delete_project", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(db.delete_project(id));
         }));
  t.main("list_project_memories", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"});
           auto& [project] = *args_;
           return answer(db.list_project_memories(project));
         }));
  t.main("add_project_memory", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"}, Req<std::string>{"content"});
           auto& [project, content] = *args_;
           return answer(db.add_project_memory(project, content));
         }));
  // `id` is the memory's, and the project is not sent, so this row cannot check that the memory
  // belongs to the project the page shows.
  t.main("update_project_memory", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"}, Req<std::string>{"content"});
           auto& [id, content] = *args_;
           return answer(db.update_project_memory(id, content));
         }));
  t.main("delete_project_memory", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"id"});
           auto& [id] = *args_;
           return answer(db.delete_project_memory(id));
         }));
  t.main("project_memory_source_ready", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"});
           auto& [project] = *args_;
           return answer(checked::project_memory_source_ready(db, project));
         }));
}

// These rows only list. Models are downloaded and deleted by the model commands, and folders are
// added, scanned and removed by the source commands, which run that longer work as tasks.
void register_models_and_folders(CommandTable& t) {
  t.main("list_local_models", uses<Db>([](Call&, Db& db) { return answer(db.list_models()); }));
  t.main("list_source_roots", uses<Db>([](Call&, Db& db) { return answer(db.list_source_roots()); }));
  t.main("list_project_source_roots", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"projectId"});
           auto& [project] = *args_;
           return answer(db.list_project_source_roots(project));
         }));
}

void register_files_and_stats(CommandTable& t) {
  t.main("list_indexed_files", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Opt<std::string>{"projectId"}, Opt<std::string>{"pathPrefix"}, Opt<std::string>{"folderName"},
                       Opt<std::vector<std::string>>{"folderNames"}, Opt<std::uint32_t>{"limit"});
           auto& [project, prefix, folder, folders, limit] = *args_;
           // Every filter is optional and passed on unchanged. `folderName` and `folderNames` may
           // both be present: this row neither merges them nor rejects the pair, and it sets no
           // default for a missing limit.
           return answer(checked::list_indexed_files(db, project, prefix, folder, folders, limit));
         }));
  t.main("get_usage_stats", uses<Db>([](Call& call, Db& db) -> Result<Json> {
           QUOREL_ARGS(call, Req<std::string>{"range"}, Opt<std::string>{"start"}, Opt<std::string>{"end"});
           // Only `range` is required. Whether `start` and `end` suit it is not checked here, so a
           // complaint about them can only come from the store call.
           auto& [range, start, end] = *args_;
           return answer(db.get_usage_stats(range, start, end));
         }));
}

}  // namespace

// The groups share nothing but the table: no row here captures state, and each gets its Db from
// uses when it is called. A new store command belongs in the group of the thing it acts on.
void register_store_commands(CommandTable& table) {
  register_conversations(table);
  register_messages(table);
  register_projects(table);
  register_models_and_folders(table);
  register_files_and_stats(table);
}

}  // namespace quorel::commands
