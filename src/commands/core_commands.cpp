#include "commands/commands.hpp"

namespace quorel::commands {

void register_core_commands(CommandTable&) {}

}  // namespace quorel::commands
