/*
 * Loads the media module on the first request and looks up its entry points by name. The handle,
 * or the reason it could not be loaded, is kept for the life of the process and shared by later
 * calls.
 */
#include "platform/media.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <format>
#include <string>
#include <system_error>

namespace quorel::platform {
namespace {

constexpr const char* module_name = "libquorel_media.so";  // cmake/media.cmake builds it

struct Module {
  void* handle = nullptr;
  std::string error;
};

std::filesystem::path program_folder() {
#if defined(__linux__)
  // If the running file was deleted, the link's text ends in " (deleted)"; taking the parent
  // folder drops that with the file name.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
#endif
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&program_folder), &info) != 0 && info.dli_fname)
    return std::filesystem::path(info.dli_fname).parent_path();
  return {};
}

const Module& module() {
  // Initialised once even when threads race here; a failed load is kept as well, so it is not
  // tried again.
  static const Module loaded = [] {
    Module m;
    auto beside = program_folder() / module_name;
    m.handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) m.handle = dlopen(module_name, RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
      const char* why = dlerror();
      m.error = why ? why : module_name;
    }
    return m;
  }();
  return loaded;
}

}  // namespace

Result<void*> media_entry(const char* name) {
  const Module& m = module();
  if (!m.handle) return fail(std::format("module média indisponible: {}", m.error));
  // Clears any older error, so that the text read below belongs to this lookup.
  dlerror();  // its state is per thread
  void* entry = dlsym(m.handle, name);
  if (!entry) {
    const char* why = dlerror();
    return fail(std::format("module média indisponible: {}", why ? why : name));
  }
  return entry;
}

}  // namespace quorel::platform
