// Setting rows, installed model rows and the factory reset's wipe. Part of the store (db/db.hpp):
// every method takes the store's lock for its whole body; errors are SQLite's text or the
// operation's own sentence.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.hpp"
#include "util/result.hpp"

namespace quorel {

class Db;

class SettingStore {
 public:
  Result<std::optional<std::string>> get_setting(std::string_view key);
  Status set_setting(std::string_view key, std::string_view value);
  Status clear_setting(std::string_view key);
  // Newest first; rows whose file is gone are deleted and left out.
  Result<std::vector<ModelRecord>> list_models();
  // Inserts the record; on a path already stored only name, source, size and checksum change.
  Status upsert_model(const ModelRecord& record);
  // The path the row had, none when no row has that id.
  Result<std::optional<std::string>> delete_model(std::string_view id);
  // Repoints (or, without new_path, clears) the model of every conversation using old_path.
  Status reassign_conversation_models(std::string_view old_path, std::optional<std::string> new_path);
  // Deletes every row of every user table in one transaction.
  Status wipe_user_data();

 protected:
  SettingStore() = default;
  ~SettingStore() = default;

 private:
  Db& self();
};

}  // namespace quorel
