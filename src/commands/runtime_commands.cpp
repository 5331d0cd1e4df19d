#include "commands/commands.hpp"

namespace quorel::commands {

void register_runtime_commands(CommandTable&) {}

}  // namespace quorel::commands
