/*
 * Linux answers to the platform questions: where user data lives, how to open a target, how much
 * memory is installed. The memory figure comes from the kernel's memory blocks in sysfs when they
 * can be read, and otherwise from the page count.
 */
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/platform.hpp"
#include "util/process.hpp"

namespace quorel::platform {

Result<std::filesystem::path> user_data_dir() {
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return fail("impossible de trouver le dossier data");
  return std::filesystem::path(home) / ".local" / "share";
}

Status open_with_system(const std::string& target) { return spawn_detached({"xdg-open", target}); }

// The link is resolved by whichever process opens it, so handed to another program it would name
// that program.
std::filesystem::path running_program() { return "/proc/self/exe"; }

// Expects a resolved path, as only the prefix is compared. The closing slash keeps "/device/x"
// from matching "/dev/".
bool in_kernel_file_system(const std::filesystem::path& canonical) {
  const std::string& text = canonical.native();
  return text.starts_with("/proc/") || text.starts_with("/sys/") || text.starts_with("/dev/");
}

namespace {

std::optional<std::string> read_first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::uint64_t> parse_hex(std::string_view s) {
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  // Sixteen hex digits are exactly 64 bits, so the loop cannot overflow.
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // "8000000" gives 8 * 16^6 = 134217728, a block of 128 MiB.
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

bool is_block_name(const std::string& name) {
  // 6 is the length of "memory": "memory12" is a block, while bare "memory" and "memory_x" are
  // not.
  if (!name.starts_with("memory") || name.size() == 6) return false;
  for (std::size_t i = 6; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<std::uint64_t> memory_blocks_bytes(const std::filesystem::path& memory_dir) {
  auto size_line = read_first_line(memory_dir / "block_size_bytes");
  if (!size_line) return std::nullopt;
  auto block = parse_hex(*size_line);
  if (!block || *block == 0) return std::nullopt;
  std::error_code ec;
  std::filesystem::directory_iterator it(memory_dir, ec);
  if (ec) return std::nullopt;
  std::uint64_t online = 0;
  for (const auto& entry : it) {
    if (!is_block_name(entry.path().filename().string())) continue;
    if (auto state = read_first_line(entry.path() / "online"); state && *state == "1") ++online;
  }
  // Dividing first finds an overflow before the product is formed. With 128 online blocks of
  // 134217728 bytes the result is 17179869184. No online block counts as no answer, which sends
  // the caller to its fallback.
  if (online == 0 || online > UINT64_MAX / *block) return std::nullopt;
  return online * *block;
}

std::optional<std::string> installed_memory_text() {
  if (auto bytes = memory_blocks_bytes("/sys/devices/system/memory")) return std::to_string(*bytes);
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it cannot tell, which must not reach the unsigned casts below.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return std::to_string(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size));
}

// Asks glibc to give free heap pages back to the kernel; 0 keeps no extra slack at the top of the
// heap.
void return_freed_memory() { malloc_trim(0); }

}  // namespace quorel::platform
