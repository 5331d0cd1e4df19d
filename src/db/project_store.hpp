// Projects and the facts remembered for them, with the project's recent chat for the fact proposal.
// Part of the store (db/db.hpp): every method takes the store's lock for its whole body; errors are
// SQLite's text or the operation's own sentence.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;

class ProjectStore {
 public:
  Result<std::vector<Project>> list_projects();
  Result<Project> create_project(std::string_view name, std::string_view instructions);
  Status update_project(std::string_view id, std::string_view name, std::string_view instructions);
  Status delete_project(std::string_view id);
  Result<std::vector<ProjectMemory>> list_project_memories(std::string_view project_id);
  Result<ProjectMemory> add_project_memory(std::string_view project_id, std::string_view content);
  Status update_project_memory(std::string_view id, std::string_view content);
  Status delete_project_memory(std::string_view id);
  Result<std::int64_t> count_project_chat_messages(std::string_view project_id);
  // (role, content) pairs, newest first; limit brought into 1..120.
  Result<std::vector<std::pair<std::string, std::string>>> list_project_recent_messages(std::string_view project_id,
                                                                                        std::uint32_t limit);

 protected:
  ProjectStore() = default;
  ~ProjectStore() = default;

 private:
  Db& self();
};

}  // namespace quorel
