# The media module: the image and PDF libraries (some fifty shared libraries with theirs) in a
# module that the core loads at first use, so that the app's start does not load them. It is
# built beside the app, which looks for it in its own folder first; programs elsewhere in the
# build folder (tests, benchmarks) find it through their run path.
file(GLOB MEDIA_SOURCES CONFIGURE_DEPENDS src/media/*.cpp)
if(APPLE)
  list(FILTER MEDIA_SOURCES EXCLUDE REGEX "/vision_jpeg\\.cpp$")  # images go through sips there
endif()
add_library(quorel_media MODULE ${MEDIA_SOURCES})
target_include_directories(quorel_media PRIVATE src)
target_link_libraries(quorel_media PRIVATE PkgConfig::POPPLER)
if(NOT APPLE)
  target_link_libraries(quorel_media PRIVATE PkgConfig::VIPS)
endif()
# Its file name, libquorel_media.so, is the one src/platform/media.cpp loads.
set_target_properties(quorel_media PROPERTIES PREFIX "lib" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(quorel_core quorel_media)
set(CMAKE_BUILD_RPATH ${CMAKE_BINARY_DIR})
