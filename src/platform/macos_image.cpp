// Vision JPEGs with the system's `sips`.
#include <format>

#include "platform/platform.hpp"
#include "util/process.hpp"

namespace quorel::platform {

// `sips` takes a path, so the bytes in memory go unused and the file must still exist when this
// runs. A tool that cannot start and one that exits non-zero give different errors.
Status write_vision_jpeg(const std::filesystem::path& source_path, std::string_view,
                         const std::filesystem::path& output) {
  auto child = spawn(SpawnOptions{.argv = {"sips", "-Z", "1280", "-s", "format", "jpeg", "-s", "formatOptions", "70",
                                           source_path.string(), "--out", output.string()}});
  if (!child) return fail(std::format("préparation image impossible (sips): {}", child.error()));
  if (child->wait() != 0) return fail("préparation image impossible");
  return {};
}

}  // namespace quorel::platform
