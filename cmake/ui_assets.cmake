# The page: built by Vite from ui/ into dist/, then compressed into the asset table.
set(UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(UI_DIST ${PROJECT_SOURCE_DIR}/dist)
file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
list(APPEND UI_INPUTS ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/vite.config.ts)
set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
add_custom_command(
  OUTPUT ${UI_STAMP}
  COMMAND npm run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
  WORKING_DIRECTORY ${UI_DIR}
  DEPENDS ${UI_INPUTS}
  COMMENT "Building the page")

add_executable(embed_assets ${PROJECT_SOURCE_DIR}/scripts/embed_assets.cpp ${PROJECT_SOURCE_DIR}/src/app/assets.cpp)
target_include_directories(embed_assets PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

set(ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${ASSET_TABLE}
  COMMAND embed_assets ${UI_DIST} ${ASSET_TABLE}
  DEPENDS embed_assets ${UI_STAMP}
  COMMENT "Embedding the page")
add_library(quorel_assets STATIC ${ASSET_TABLE})
target_link_libraries(quorel_assets PUBLIC quorel_core)
