/*
 * Ties a temporary folder and an environment change to object lifetimes, undoing both in
 * destructors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace quorel::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorel-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern must be writable and holds the real
  // name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away rights on the folder; the owner's are put back first so that its
  // content can be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before setenv can invalidate the pointer. An empty old_ means the
  // variable was unset, which differs from set to an empty string. Overlapping scopes on one name
  // must end in reverse order.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace quorel::testing
