/*
 * Resolves the app's folders and creates them on the way. Each sub-folder call goes through
 * app_data_dir, so the private parent exists with its mode before anything is made inside it.
 */
#include "paths/paths.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "util/system_error.hpp"

namespace quorel::paths {
namespace {

// mkdir -p: missing parents with default permissions, the last folder with `mode`.
Status make_dir(const std::filesystem::path& dir, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(ec.message());
  // A direct mkdir sets the mode at creation, leaving no moment with wider permissions.
  if (::mkdir(dir.c_str(), mode) == 0) return {};
  // Saved at once, since the stat below may overwrite errno.
  int err = errno;
  struct stat st{};
  // stat follows links, so a link to a folder is accepted; a plain file of that name gives the
  // mkdir error.
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(os_error_text(err));
}

Result<std::filesystem::path> sub_dir(const char* name) {
  auto base = app_data_dir();
  if (!base) return base;
  auto dir = *base / name;
  // 0777 is narrowed by the umask.
  if (auto made = make_dir(dir, 0777); !made) return fail(made.error());
  return dir;
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
  auto base = platform::user_data_dir();
  if (!base) return base;
  auto dir = *base / "Quorel";
  if (auto made = make_dir(dir, 0700); !made) return fail(made.error());
  return dir;
}

Result<std::filesystem::path> models_dir() { return sub_dir(models_folder_name); }
Result<std::filesystem::path> attachments_dir() { return sub_dir("attachments"); }
Result<std::filesystem::path> bin_dir() { return sub_dir("bin"); }

Status open_app_data_dir() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  return platform::open_with_system(dir->string());
}

}  // namespace quorel::paths
