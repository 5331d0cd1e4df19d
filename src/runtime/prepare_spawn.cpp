#include "runtime/prepare_spawn.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <format>

#include "paths/paths.hpp"
#include "runtime/locate.hpp"
#include "runtime/port.hpp"
#include "runtime/server_env.hpp"
#include "util/system_error.hpp"

namespace quorel::runtime {
namespace {

// Emptied before the spawn, so that an unwritable log fails with its own text.
Status empty_log(const std::filesystem::path& log, std::string_view log_error) {
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(std::format("{}: {}", log_error, os_error_text(errno)));
  ::close(fd);
  return {};
}

// A server in the bin folder that lost its execute bit (a data folder copied or restored
// without its modes) gets it back; otherwise every start would fail with "Permission denied"
// while the install still counts as complete.
Status restore_execute_bit(const std::filesystem::path& exe) {
  if (::access(exe.c_str(), X_OK) == 0) return {};
  struct stat st{};
  if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // the spawn tells it
  if (::chmod(exe.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) == 0) return {};
  return fail(std::format("{} ({}): {}", server_not_executable_text, exe.string(), os_error_text(errno)));
}

}  // namespace

Result<PreparedSpawn> prepare_spawn(std::string_view log_name, std::string_view log_error) {
  auto exe = find_llama_server();
  if (!exe) return fail(exe.error());
  if (auto runnable = restore_execute_bit(*exe); !runnable) return fail(runnable.error());
  auto port = pick_port();
  if (!port) return fail(port.error());
  auto bin = paths::bin_dir();
  if (!bin) return fail(bin.error());
  PreparedSpawn prepared;
  prepared.port = *port;
  prepared.log_path = *bin / log_name;
  if (auto emptied = empty_log(prepared.log_path, log_error); !emptied) return fail(emptied.error());
  auto key = new_api_key();
  if (!key) return fail(key.error());
  prepared.api_key = std::move(*key);
  prepared.options.argv = {exe->string()};
  prepared.options.cwd = *bin;
  prepared.options.env = server_environment(*bin, prepared.api_key);
  prepared.options.output_file = prepared.log_path;
  return prepared;
}

}  // namespace quorel::runtime
