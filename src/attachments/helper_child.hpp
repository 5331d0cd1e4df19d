// The parent's side of the helper jobs (media_helper.hpp): the application's own program
// started again with a hidden argument, so that a parser which crashes, hangs or eats memory
// on hostile input only ends that child. Blocking; safe from any thread (each call has a child
// of its own).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorel::attachments {

// The program every later job starts; the application sets its own at start-up (tests name
// the built application). Until then every job fails.
void set_helper_program(std::filesystem::path program);
std::filesystem::path helper_program();

struct HelperJob {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's name
  std::chrono::milliseconds timeout;
  std::size_t max_answer_bytes;  // once the answer is this long, the child is stopped
};

// Starts the job, sends `input` on its standard input and collects its standard output until
// it ends. The answer, or nullopt when the child cannot start, ends with another status than
// success, or outlives the time-out (it is then killed). The child dies with the app.
std::optional<std::string> ask_helper(const HelperJob& job, std::string_view input);

// The exit's first step: every running job's child is killed now (its job answers nullopt) and
// no later job starts. Any thread; for the rest of the process.
void stop_helpers();

}  // namespace quorel::attachments
