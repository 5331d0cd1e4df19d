/*
 * Deletes one model or resets the whole store, keeping database rows, files and the running server
 * in step. Both paths stop the server before touching files, and both take the file paths from the
 * store, so those must be read before the rows disappear.
 */
#include "models/files.hpp"
#include "models/remove.hpp"
#include "paths/paths.hpp"

namespace quorel::models {

Status remove_model(Db& db, RuntimeState& runtime, const std::string& id) {
  auto removed = db.delete_model(id);
  if (!removed) return fail(removed.error());
  // Two layers: the outer result is the store's success, the inner one is empty when no row had
  // this id.
  if (!*removed) return fail("modèle introuvable");
  const std::string path = **removed;

  if (runtime.status().model_path == path) (void)runtime.stop();
  if (auto files = remove_model_files(path); !files) return files;

  // Listed after the row was deleted, so the removed model cannot be its own replacement; with no
  // model left, replacement stays empty and the default is cleared.
  auto remaining = db.list_models();
  if (!remaining) return fail(remaining.error());
  std::optional<std::string> replacement;
  if (!remaining->empty()) replacement = remaining->front().path;
  if (auto moved = db.reassign_conversation_models(path, replacement); !moved) return moved;

  auto current = db.get_setting("default_model_path");
  if (!current) return fail(current.error());
  if (*current == path) {
    Status s = replacement ? db.set_setting("default_model_path", *replacement) : db.clear_setting("default_model_path");
    if (!s) return s;
  }
  return {};
}

Status factory_reset(Db& db, RuntimeState& runtime, DownloadControl& control) {
  // Left set: a running download sees it and removes its own files; the next download clears it.
  control.cancel.store(true, std::memory_order_release);
  (void)runtime.stop();

  // Goes by the stored paths, which also reaches models lying outside the models folder.
  auto models = db.list_models();
  if (models)
    for (const auto& m : *models) (void)remove_model_files(m.path);

  auto models_dir = paths::models_dir();
  if (!models_dir) return fail(models_dir.error());
  if (auto cleared = clear_dir_contents(*models_dir); !cleared) return cleared;
  auto attachments_dir = paths::attachments_dir();
  if (!attachments_dir) return fail(attachments_dir.error());
  if (auto cleared = clear_dir_contents(*attachments_dir); !cleared) return cleared;
  // Last, so that a failure above leaves the rows in place for another attempt.
  return db.wipe_user_data();
}

}  // namespace quorel::models
