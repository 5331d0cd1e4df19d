/*
 * Fills one local command table by handing it to each area's register function in turn, then
 * returns it to the caller by value.
 */
#include "commands/commands.hpp"

namespace quorel::commands {

CommandTable build_command_table() {
  CommandTable table;
  register_app_commands(table);
  register_core_commands(table);
  register_store_commands(table);
  register_runtime_commands(table);
  register_model_commands(table);
  register_attachment_commands(table);
  register_chat_commands(table);
  register_source_commands(table);
  register_web_commands(table);
  return table;
}

}  // namespace quorel::commands
