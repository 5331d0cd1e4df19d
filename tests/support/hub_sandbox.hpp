// A private data folder (XDG_DATA_HOME) and the model hub address pointed at a loopback hub,
// both restored when the sandbox ends, for model command tests.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorel::test {

class HubSandbox {
 public:
  explicit HubSandbox(const std::string& hub_base_url);
  ~HubSandbox();
  HubSandbox(const HubSandbox&) = delete;
  HubSandbox& operator=(const HubSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path models() const { return root_ / "Quorel" / "models"; }
  std::filesystem::path attachments() const { return root_ / "Quorel" / "attachments"; }
  std::filesystem::path bin() const { return root_ / "Quorel" / "bin"; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_xdg_;
  std::optional<std::string> old_hub_;
};

// Writes `bytes` (default: a few) into a new file, creating its folder.
void write_file(const std::filesystem::path& p, const std::string& bytes = "data");

}  // namespace quorel::test
