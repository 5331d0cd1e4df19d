// The command table, filled by one registration function per area. Each row names the shared
// objects it uses (uses<...>, checked in that order), then reads its arguments, then calls the
// work with exactly those objects.
#pragma once
#include "app/dispatch.hpp"
#include "app/services.hpp"
#include "commands/answer.hpp"

namespace quorel::commands {

void register_app_commands(CommandTable& table);      // data folder
void register_core_commands(CommandTable& table);     // settings, boot, links, host, update, flags
void register_store_commands(CommandTable& table);    // conversations, messages, projects, roots
void register_runtime_commands(CommandTable& table);  // inference server
void register_model_commands(CommandTable& table);    // catalog, downloads, reset
void register_attachment_commands(CommandTable& table);  // attachment text and images
void register_chat_commands(CommandTable& table);     // chat turn, compaction, memory facts
void register_source_commands(CommandTable& table);      // folder roots, scans, reveal, source search
void register_web_commands(CommandTable& table);      // web search

// Every command of the application.
CommandTable build_command_table();

// Reads the arguments into `args_`; the first missing or mistyped one ends the call.
#define QUOREL_ARGS(call, ...)            \
  auto args_ = (call).read(__VA_ARGS__); \
  if (!args_) return fail(args_.error())

}  // namespace quorel::commands
