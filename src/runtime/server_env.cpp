/*
 * Makes the per-spawn key and the environment entries for a server child; a failure of the random
 * source is passed on, so no spawn gets a weak key.
 */
#include "runtime/server_env.hpp"

#include <cstdlib>

#include "runtime/sweep.hpp"
#include "util/random.hpp"

namespace quorel::runtime {

Result<std::string> new_api_key() {
  auto bytes = random_bytes(32);
  if (!bytes) return fail(bytes.error());
  return to_hex(bytes->data(), bytes->size());
}

std::vector<std::pair<std::string, std::string>> server_environment(const std::filesystem::path& bin,
                                                                    const std::string& key) {
  const auto mark = server_mark();
  std::vector<std::pair<std::string, std::string>> env = {{"LLAMA_API_KEY", key}, {mark.name, mark.value}};
#if defined(__linux__)
  std::string libs = bin.string();
  // The bin folder comes first and so wins over inherited folders. An empty old value is skipped
  // because the loader reads an empty entry as the current directory.
  if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) libs += std::string(":") + old;
  env.emplace_back("LD_LIBRARY_PATH", libs);
#else
  (void)bin;
#endif
  return env;
}

}  // namespace quorel::runtime
