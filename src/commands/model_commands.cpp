#include "commands/commands.hpp"

namespace quorel::commands {

void register_model_commands(CommandTable&) {}

}  // namespace quorel::commands
