// The build-time application context: identifiers, the one window, the page's security
// policy, the icons, the shell services the page may call, and the embedded assets.
// Built once before the shell starts and never changed.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "app/assets.hpp"

namespace quorel {

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
};

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = false;
  bool resizable = true;
  bool file_drop = true;
};

// The shell services a window's page may call; everything else it asks is refused.
struct Grant {
  std::string window;
  std::vector<std::string> services;
};

struct AppContext {
  std::string product_name;
  std::string version;
  SemanticVersion semver;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::string content_security_policy;
  std::vector<std::string> bundle_icons;
  std::span<const unsigned char> window_icon_rgba;  // 32 x 32
  std::vector<Grant> grants;
  AssetTable assets;
};

AppContext build_app_context(AssetTable assets);

// Whether the grants let the page of `window` call `service`.
bool is_granted(const AppContext& context, std::string_view window, std::string_view service);

}  // namespace quorel
