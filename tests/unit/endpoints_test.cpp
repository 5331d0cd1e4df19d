// Remote addresses: the build-time value unless an allowed override is set.
#include <gtest/gtest.h>

#include "build_config.hpp"
#include "network/endpoints.hpp"
#include "support/temp_dir.hpp"

namespace quorel {
namespace {

using testing::ScopedEnv;

TEST(EndpointsTest, UpdateSiteOverrides) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, build::update_site_url},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123//", "http://127.0.0.1:8123"},
      {"https://mirror.example/quorel/", "https://mirror.example/quorel"},
      {"http://mirror.example", build::update_site_url},  // plain http only for loopback
      {"", build::update_site_url},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QUOREL_UPDATE_SITE_URL", c.value);
    EXPECT_EQ(endpoints::update_site_url(), c.expected) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quorel
