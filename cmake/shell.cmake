# The desktop app: the core plus the GTK/WebKitGTK shell and the embedded page.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
quorel_embed_text(${PROJECT_SOURCE_DIR}/src/shell/bridge.js ${CMAKE_BINARY_DIR}/generated/bridge_script.hpp bridge_script)
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/*.cpp)
add_executable(quorel ${SHELL_SOURCES})
target_link_libraries(quorel PRIVATE quorel_core quorel_assets PkgConfig::SHELL_DEPS)
target_precompile_headers(quorel REUSE_FROM quorel_core)
