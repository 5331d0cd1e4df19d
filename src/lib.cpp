#include "lib.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "attachments/helper_child.hpp"
#include "attachments/media_helper.hpp"
#include "commands/commands.hpp"
#include "db/db.hpp"
#include "paths/paths.hpp"
#include "platform/platform.hpp"
#include "platform/single_instance.hpp"
#include "platform/system_languages.hpp"
#include "startup_text.hpp"
#include "util/log.hpp"
#include "util/system_error.hpp"

namespace quorel {
namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// Longer than the exit handler's own bounded waits.
constexpr std::chrono::milliseconds driven_start_patience{15000};

struct ContextJob {
  AssetTable assets;
  std::optional<AppContext> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_app_context(job->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'quorel-context' panicked: %s\n", e.what());
  }
  return nullptr;
}

// Builds the generated context on its own 8 MiB thread and joins it at once.
AppContext build_context_or_exit(AssetTable assets) {
  ContextJob job{.assets = assets};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, context_stack_bytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "failed to spawn the context thread: %s\n", os_error_text(rc).c_str());
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

[[noreturn]] void startup_failure(Shell& shell, const std::string& error) {
  std::fprintf(stderr, "Quorel démarrage: %s\n", error.c_str());
  std::fflush(stderr);
  auto data_dir = paths::app_data_dir();
  shell.show_error_dialog("Quorel", startup_dialog_text(error, prefers_english(platform::preferred_languages()),
                                                        data_dir ? std::optional(*data_dir) : std::nullopt));
  std::_Exit(1);
}

// Before anything looks at the data folder: a start on a folder another run holds only asks
// that run to present its window (nullopt). Null when there is no lock to hold: a folder that
// cannot be had fails the start-up later, on its own path. WebDriver starts the next session
// as soon as it has killed the last one, so a driven start first gives the folder's last run
// the time to end.
std::optional<std::unique_ptr<platform::SingleInstance>> claim_data_folder(Shell& shell) {
  auto data_dir = paths::app_data_dir();
  if (!data_dir) return nullptr;
  auto claimed = platform::SingleInstance::claim(*data_dir, [&shell] { shell.present(); },
                                                 shell.automation() ? driven_start_patience : std::chrono::milliseconds{});
  if (claimed) return std::move(*claimed);
  log::warn(std::format("instance: {}", claimed.error()));
  return nullptr;
}

}  // namespace

std::optional<int> run_helper(int argc, char** argv) {
  if (argc == 2 && argv[1] == attachments::pdf_helper_argument) return attachments::run_pdf_helper();
  if (argc == 4 && argv[1] == attachments::vision_helper_argument) return attachments::run_vision_helper(argv[2], argv[3]);
  return std::nullopt;
}

int run(Shell& shell, AssetTable assets) {
  auto instance = claim_data_folder(shell);
  if (!instance) return 0;
  static AppState state;  // owned for the life of the process
  attachments::set_helper_program(platform::running_program());
  static const CommandTable table = commands::build_command_table();

  AppContext context = build_context_or_exit(assets);
  if (auto built = shell.build(context); !built) {
    std::fprintf(stderr, "error while building Quorel: %s\n", built.error().c_str());
    return 101;
  }
  static Dispatcher dispatcher(table, state, shell.emitter());
  shell.run(ShellHooks{
      .startup = [&shell]() -> Status {
        // Runs on the start-up thread: nothing may escape it.
        try {
          if (auto booted = boot_app(state, &shell.emitter()); !booted) return booted;
          // The vector search's vectors are read in the background once the window and the
          // page's first calls have had the store.
          state.db->load_vectors(std::chrono::milliseconds(1500));
          return {};
        } catch (const std::exception& e) {
          return fail(e.what());
        }
      },
      .startup_failed = [&shell](const std::string& error) { startup_failure(shell, error); },
      .exit =
          [] {
            if (!on_exit(state, dispatcher.tasks())) {
              // The process's own teardown (OpenSSL's among them) would run under that task.
              log::warn("exit: a task was still running");
              std::fflush(nullptr);
              std::_Exit(0);
            }
          },
      .dispatch = [](std::string name, Json args, Reply reply) {
        return dispatcher.dispatch(std::move(name), std::move(args), std::move(reply));
      },
  });
  return 0;
}

}  // namespace quorel
