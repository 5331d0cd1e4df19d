// The application's build-time configuration.
#include <charconv>
#include <stdexcept>

#include "app/context.hpp"
#include "build_config.hpp"
#include "window_icon.hpp"

namespace quorel {
namespace {

SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || (i < 2 && (next == end || *next != '.'))) throw std::runtime_error("version invalide");
    p = next + (i < 2 ? 1 : 0);
  }
  return v;
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
  AppContext c;
  c.product_name = build::product_name;
  c.version = build::version;
  c.semver = parse_version(build::version);
  c.identifier = build::app_id;
  c.description = build::description;
  c.window = WindowConfig{
      .label = "main",
      .page = "index.html",
      .title = "Quorel",
      .width = 1180,
      .height = 760,
      // Small enough for an 800 x 600 screen; below 840 CSS pixels the page folds its sidebar.
      .min_width = 640,
      .min_height = 480,
      .centered = false,
      .resizable = true,
      .file_drop = true,
  };
  c.content_security_policy = build::content_security_policy;
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.window_icon_rgba = window_icon_rgba;
  // Only what the page uses: events, the version, the file picker, clipboard text and the
  // window controls. Commands of the application need no grant.
  c.grants = {Grant{.window = "main",
                    .services = {"event.listen", "app.getVersion", "dialog.open", "clipboard.writeText",
                                 "window.minimize", "window.toggleMaximize", "window.close",
                                 "window.isMaximized", "window.isFullscreen", "window.startDragging"}}};
  c.assets = assets;
  return c;
}

bool is_granted(const AppContext& context, std::string_view window, std::string_view service) {
  for (const auto& grant : context.grants) {
    if (grant.window != window) continue;
    for (const auto& s : grant.services)
      if (s == service) return true;
  }
  return false;
}

}  // namespace quorel
