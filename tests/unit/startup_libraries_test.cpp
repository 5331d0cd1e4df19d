// The app's start loads neither the image nor the PDF libraries (with theirs, some fifty
// shared libraries): they come with the media module, loaded at first use.
#include <gtest/gtest.h>

#include <string>

#include "util/process.hpp"

namespace {

TEST(StartupLibraries, TheProgramLoadsNoMediaLibraryOfItsOwn) {
  std::string listing;
  auto status = quorel::run_and_wait({"ldd", QUOREL_BINARY}, &listing);
  ASSERT_TRUE(status.has_value()) << status.error();
  ASSERT_EQ(*status, 0);
  ASSERT_NE(listing.find("libwebkit2gtk"), std::string::npos) << listing;  // the listing is the app's
  for (const char* library : {"libvips", "libpoppler", "libOpenEXR", "libhdf5"})
    EXPECT_EQ(listing.find(library), std::string::npos) << library << " is loaded at start";
}

}  // namespace
