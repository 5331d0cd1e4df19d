// The update check: version rules as tables, the landing page's markers, and the manifest and
// landing paths against a loopback site.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <format>

#include "network/gate.hpp"
#include "support/core_store.hpp"
#include "update/check.hpp"
#include "update/landing.hpp"
#include "update/version.hpp"

namespace quorel::update {
namespace {

using coretest::CoreSite;

TEST(UpdateVersion, ParseSemver) {
  struct Case {
    const char* text;
    std::optional<Semver> expected;
  } cases[] = {
      {"1.2.3", Semver{1, 2, 3}},      {"1.2", Semver{1, 2, 0}},          {"1", Semver{1, 0, 0}},
      {"1.x.7", Semver{1, 0, 7}},      {"1.2.3-rc1", Semver{1, 2, 3}},    {"  v1.4.0 ", Semver{1, 4, 0}},
      {"vv1.4.0", Semver{1, 4, 0}},    {"+1.+2.3", Semver{1, 2, 3}},      {"1.2.+3", Semver{1, 2, 0}},
      {"1.2.3.4", Semver{1, 2, 3}},    {"1..5", Semver{1, 0, 5}},         {"1.2.", Semver{1, 2, 0}},
      {"1.2.99999999999999999999", Semver{1, 2, 0}},                     {"beta", std::nullopt},
      {"V1.4.0", std::nullopt},        {"", std::nullopt},                {"v", std::nullopt},
      {".1.2", std::nullopt},          {"-1.2", std::nullopt},            {"18446744073709551616", std::nullopt},
      {"1a.2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.expected) << c.text;
}

// Parts compare as numbers, so 1.10.0 beats 1.9.9 although it sorts lower as text. When a side
// doesn't parse, a difference left after trimming counts as newer: abc against 0.2.2 is true, abc
// against " abc" is false.
TEST(UpdateVersion, IsNewerVersion) {
  struct Case {
    const char* candidate;
    const char* reference;
    bool newer;
  } cases[] = {
      {"1.10.0", "1.9.9", true}, {"1.9.9", "1.10.0", false}, {"0.2.2", "0.2.2", false}, {"0.2.3", "0.2.2", true},
      {"1.0", "0.9.9", true},    {"v0.3", "0.2.9", true},     {"0.2.2-rc1", "0.2.2", false},
      {"abc", "abd", true},      {"abc", " abc", false},      {"abc", "0.2.2", true}, {"0.2.2", "0.2.2 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
}

// The meta tag wins over the text when its content starts like a version; v1.5 doesn't, so the
// text's 1.6 is taken. The text needs a capital V and exactly one space, and loses its final dot,
// while the meta value keeps it (1.5.). In the padded row, content starts 120 bytes after the
// start of the marker.
TEST(UpdateLanding, Version) {
  struct Case {
    std::string page;
    std::optional<std::string> expected;
  } cases[] = {
      {R"(<meta name="quorel-app-version" content="1.5"><p>Version 1.6</p>)", "1.5"},
      {R"(<meta name="quorel-app-version" content="1.5."/>)", "1.5."},
      {R"(<p>Télécharger la Version 2.0.1.</p>)", "2.0.1"},
      {R"(<p>Version beta, Version 3.1 ici</p>)", "3.1"},
      {R"(<meta name="quorel-app-version" content="v1.5"><p>Version 1.6</p>)", "1.6"},
      {R"(<meta name="quorel-app-version" content='1.5'>)", std::nullopt},
      {R"(<p>version 1.2 and Version  1.3</p>)", std::nullopt},
      {"nothing here", std::nullopt},
      // The content attribute lies beyond the 120-byte window: the text decides.
      {R"(<meta name="quorel-app-version" )" + std::string(100, ' ') + R"(content="9.9"> Version 1.1)", "1.1"},
      {R"(<meta name="quorel-app-version" content="1.)", "1."},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_version_from_landing(c.page), c.expected) << c.page;
}

TEST(UpdateLanding, Download) {
  const std::string head = R"(<meta name="quorel-download-url" content=")";
  struct Case {
    std::string page;
    std::optional<std::string> expected;
  } cases[] = {
      {head + R"(https://x.org/Q.dmg">)", "https://x.org/Q.dmg"},
      {head + R"(http://x.org/Q.dmg">)", std::nullopt},
      {head + R"(https://">)", "https://"},
      {head + R"(https://a">)", "https://a"},
      {head + R"(HTTPS://x.org/Q.dmg">)", std::nullopt},
      {head + R"( https://x.org/Q.dmg">)", std::nullopt},
      // The window starts at the marker (byte 12): closing quote on its last byte, then beyond it.
      {head + "https://x.org/" + std::string(197 - head.size(), 'a') + "\"", "https://x.org/" + std::string(197 - head.size(), 'a')},
      {head + "https://x.org/" + std::string(198 - head.size(), 'a') + "\"", std::nullopt},
      {head + "https://x.org/Q.dmg", std::nullopt},
      {"<p>no marker</p>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_download_from_landing(c.page), c.expected) << c.page;
}

// GoogleTest builds a new fixture object for each test, so pages and hit counts start afresh. A
// test that serves no /version.json relies on that step failing, which sends the check on to the
// landing page.
class UpdateSite : public ::testing::Test {
 protected:
  // The version passed here also ends up in the User-Agent header, which the first manifest test
  // compares.
  Result<UpdateInfo> fetch() { return fetch_update_info("0.2.2", site.url()); }
  // The link expected when neither source supplies an acceptable one; it is built on the address
  // of the running site.
  std::string fallback() const { return site.url() + "/downloads/Quorel.dmg"; }
  void landing(const std::string& page) { site.serve("/", 200, page); }
  CoreSite site;
};

TEST_F(UpdateSite, ManifestWithLeadingVsAndNoUrl) {
  site.serve("/version.json", 200, R"({"version":"vv1.4.0"})", "application/json");
  auto info = fetch();
  // ASSERT leaves the test at once on failure, so the lines below don't dereference a result that
  // holds an error.
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "1.4.0");
  EXPECT_EQ(info->download_url, fallback());
  // A usable manifest ends the search: the landing page must not be requested, even though the
  // manifest has no link.
  EXPECT_EQ(site.hits("/"), 0);
  EXPECT_EQ(site.last_user_agent(), "Quorel/0.2.2");
}

// A manifest of one object with many members (under the 4 MiB cap) is read in time linear in
// its size: the check runs at every start.
TEST_F(UpdateSite, ManifestWithManyMembersIsReadQuickly) {
  // The object stays open here so that the loop can append members. Each adds at most 12 bytes,
  // about 1.8 MB in all, which keeps the manifest under the cap.
  std::string manifest = R"({"version":"1.4.0")";
  for (int i = 0; i < 150'000; ++i) manifest += std::format(R"(,"k{}":0)", i);
  manifest += "}";
  site.serve("/version.json", 200, manifest, "application/json");
  auto start = std::chrono::steady_clock::now();
  auto info = fetch();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "1.4.0");
  // The limit is wide enough for slow machines. Comparing each key with all earlier ones would
  // take about 11 billion comparisons for 150,000 members.
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Blanks around both values are trimmed, but the version's suffix stays, as in 1.4.0-rc1. A link
// that is plain http, null or cut short at https:/ doesn't spoil the manifest: the version is kept
// and the default address used.
TEST_F(UpdateSite, ManifestLinkRules) {
  struct Case {
    std::string manifest;
    std::string latest;
    std::string url;  // empty: the default address
  } cases[] = {
      {R"({"version":" 0.2.2 ","url":"  https://x.org/Q.dmg "})", "0.2.2", "https://x.org/Q.dmg"},
      {R"({"version":"1.4.0","url":"http://x.org/Q.dmg"})", "1.4.0", ""},
      {R"({"version":"1.4.0","url":null,"extra":[1]})", "1.4.0", ""},
      {R"({"version":"1.4.0-rc1","url":"https:/"})", "1.4.0-rc1", ""},
  };
  for (const auto& c : cases) {
    site.serve("/version.json", 200, c.manifest, "application/json");
    auto info = fetch();
    ASSERT_TRUE(info) << c.manifest << ": " << info.error();
    EXPECT_EQ(info->latest, c.latest);
    EXPECT_EQ(info->download_url, c.url.empty() ? fallback() : c.url) << c.manifest;
  }
}

TEST_F(UpdateSite, BadManifestsFallBackToTheLandingPage) {
  landing(R"(<meta name="quorel-app-version" content="1.5"><meta name="quorel-download-url" content="https://x.org/L.dmg">)");
  // A url of the wrong type rejects the whole manifest, unlike null, and so does a version given
  // as a number. The 404 and 500 bodies are well formed and name 9.0.0, so the row fails if the
  // status is ignored.
  const std::pair<int, std::string> manifests[] = {
      {200, R"({"version":"V1.4.0"})"}, {200, R"({"version":"beta"})"}, {200, R"({"version":"vvv"})"},
      {200, R"({"version":1.4})"},      {200, R"({"url":"https://x.org"})"}, {200, "not json"},
      {200, R"({"version":"1.4.0","url":5})"}, {200, "[]"}, {404, R"({"version":"9.0.0"})"},
      {500, R"({"version":"9.0.0"})"},
  };
  for (const auto& [status, body] : manifests) {
    site.serve("/version.json", status, body, "application/json");
    auto info = fetch();
    ASSERT_TRUE(info) << body << ": " << info.error();
    EXPECT_EQ(info->latest, "1.5") << status << " " << body;
    EXPECT_EQ(info->download_url, "https://x.org/L.dmg");
  }
}

TEST_F(UpdateSite, LandingTextFallbackAndDefaultLink) {
  // The sentence's last dot must not become part of the version.
  landing("<h1>Quorel</h1><p>Version 2.0.1.</p>");
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "2.0.1");
  EXPECT_EQ(info->download_url, fallback());
}

TEST_F(UpdateSite, LandingWithoutVersionFails) {
  landing("<h1>Quorel</h1>");
  auto info = fetch();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "version introuvable sur le site");
}

// Worded as a download's failing status, reason phrase included.
TEST_F(UpdateSite, LandingErrorStatusFails) {
  for (const auto& [status, wording] : std::vector<std::pair<int, std::string>>{
           {500, "HTTP status server error (500 Internal Server Error) for url ("},
           {451, "HTTP status client error (451 Unavailable For Legal Reasons) for url ("}}) {
    // The body holds a readable version, so the failure can come from the status alone. The error
    // is compared at both ends only, because the site's address stands between them.
    site.serve("/", status, "<p>Version 1.0.0</p>");
    auto info = fetch();
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().starts_with(wording)) << info.error();
    EXPECT_TRUE(info.error().ends_with("/)")) << info.error();
  }
}

TEST_F(UpdateSite, UnreachableSiteFails) {
  // Nothing is expected to listen on port 1, so the connection itself fails. The test asks only
  // for some message, not for its wording.
  auto info = fetch_update_info("0.2.2", "http://127.0.0.1:1");
  ASSERT_FALSE(info);
  EXPECT_FALSE(info.error().empty());
}

TEST_F(UpdateSite, BodiesAreCappedAt4MiB) {
  // The padding alone fills 4 MiB, so the JSON around it takes the body over the cap.
  std::string big = R"({"version":"9.0.0","pad":")" + std::string(4 * 1024 * 1024, 'a') + "\"}";
  site.serve("/version.json", 200, big, "application/json");
  landing("<p>Version 1.0.0</p>");
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "1.0.0");  // the oversized manifest counted as failed

  // The version stands at the very start, yet the check fails: a body over the cap is refused
  // whole, not cut and read. The oversized manifest is still being served, so both steps fail.
  landing("<p>Version 1.0.0</p>" + std::string(4 * 1024 * 1024, ' '));
  info = fetch();
  ASSERT_FALSE(info);
}

TEST_F(UpdateSite, RedirectsGoToHttpsOrLoopbackOnly) {
  site.on("/version.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://example.invalid/version.json");
  });
  landing("<p>Version 1.0.0</p>");
  auto info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "1.0.0");  // the refused redirect failed the manifest step

  std::string moved = site.url() + "/moved.json";
  // Plain http is accepted here because the target is on loopback. The landing page still says
  // 1.0.0, so 3.0.0 proves that the redirect was followed. The handler keeps its own copy of the
  // address.
  site.on("/version.json", [moved](const httplib::Request&, httplib::Response& res) { res.set_redirect(moved); });
  site.serve("/moved.json", 200, R"({"version":"3.0.0"})", "application/json");
  info = fetch();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->latest, "3.0.0");
}

TEST_F(UpdateSite, CheckAnswersTheResultAndHonoursTheGate) {
  // check_app_update takes no address, so the variable has to point at the loopback site before
  // the call.
  coretest::EnvOverride env("QUOREL_UPDATE_SITE_URL", site.url());
  site.serve("/version.json", 200, R"({"version":"v1.4.0"})", "application/json");
  NetworkGate gate;
  auto result = check_app_update(gate);
  ASSERT_TRUE(result) << result.error();
  // The whole text is compared, so member order counts too. The current version is written out and
  // has to change together with the application's.
  EXPECT_EQ(dump_compact(to_json(*result)),
            R"({"current":"0.2.2","latest":"1.4.0","update_available":true,"download_url":")" + fallback() + "\"}");

  gate.offline = true;
  // The count taken before the offline call shows that the gate refuses ahead of any request,
  // rather than after a failed one.
  int before = site.hits("/version.json");
  result = check_app_update(gate);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Mode hors-ligne activé : aucune connexion réseau.");
  EXPECT_EQ(site.hits("/version.json"), before);
}

}  // namespace
}  // namespace quorel::update
