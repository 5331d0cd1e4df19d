#include "commands/commands.hpp"

namespace quorel::commands {

void register_store_commands(CommandTable&) {}

}  // namespace quorel::commands
