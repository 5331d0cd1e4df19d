// Opening links: the checks in their order, the offline refusal, and that the browser gets
// the link as one argument, never through a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "network/gate.hpp"
#include "network/links.hpp"
#include "support/core_store.hpp"

namespace quorel {
namespace {

using namespace std::chrono_literals;

// The text is trimmed first, including no-break and ideographic spaces, and the limit of 2048
// applies to what is left: a link of exactly 2048 passes even with spaces around it, 2049 fails.
// Line breaks and zero bytes are refused inside a link, a tab is not. The scheme is looked at
// last.
TEST(ExternalUrl, ChecksInOrder) {
  const std::string base = "https://example.org/";
  struct Case {
    std::string url;
    std::optional<std::string> accepted;  // the trimmed link, or nullopt
    // Left empty for accepted links, where it isn't read.
    std::string error;
  } cases[] = {
      {"", std::nullopt, "URL invalide"},
      {"   \t\n ", std::nullopt, "URL invalide"},
      {"\u00a0\u3000", std::nullopt, "URL invalide"},
      {base + std::string(2048 - base.size(), 'a'), base + std::string(2048 - base.size(), 'a'), ""},
      {"  " + base + std::string(2048 - base.size(), 'a') + "\u00a0", base + std::string(2048 - base.size(), 'a'), ""},
      {base + std::string(2049 - base.size(), 'a'), std::nullopt, "URL invalide"},
      {std::string("https://a.org/\0x", 16), std::nullopt, "URL invalide"},
      {"https://a.org/\nx", std::nullopt, "URL invalide"},
      {"https://a.org/\rx", std::nullopt, "URL invalide"},
      {"ftp://a.org/\nx", std::nullopt, "URL invalide"},  // the control check comes before the scheme
      {"https://a.org/\tx", "https://a.org/\tx", ""},
      // a scheme is the same in any case; the browser gets it in lower case, its usual form
      {"HTTPS://EXEMPLE.FR", "https://EXEMPLE.FR", ""},
      {"Http://a.org/Page", "http://a.org/Page", ""},
      {"hTTpS:/a.org/", std::nullopt, "seules les URL http(s) sont autorisées"},
      {"mailto:a@b.org", std::nullopt, "seules les URL http(s) sont autorisées"},
      {"file:///etc/passwd", std::nullopt, "seules les URL http(s) sont autorisées"},
      {" http://a.org/x ", "http://a.org/x", ""},
  };
  for (const auto& c : cases) {
    auto checked = check_external_url(c.url);
    if (c.accepted) {
      ASSERT_TRUE(checked) << c.url.size() << ": " << checked.error();
      EXPECT_EQ(*checked, *c.accepted);
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.error) << c.url;
    }
  }
}

// The text is no valid link either, so getting the offline message proves that the gate is
// consulted first.
TEST(ExternalUrl, OfflineRefusesBeforeAnyCheck) {
  NetworkGate gate;
  gate.offline = true;
  auto s = open_external_url(gate, "not even a link");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Mode hors-ligne activé : aucune connexion réseau.");
}

// A stand-in browser on PATH records its arguments, one per line.
TEST(ExternalUrl, BrowserGetsTheLinkAsOneArgument) {
  coretest::Scratch dir;
  auto record = dir.path() / "argv.txt";
  auto tool = dir.path() / "xdg-open";
  {
    // The block closes the script before it is run; Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream script(tool);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string() << "'; done\n"
           << "printf 'end\\n' >> '" << record.string() << "'\n";
  }
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // The folder comes first, so its xdg-open is found before any installed one.
  coretest::EnvOverride path("PATH", dir.path().string() + ":" + std::getenv("PATH"));

  NetworkGate gate;
  // Spaces, $(...), a semicolon, backticks and a pipe would all be split or expanded if a shell
  // read the link.
  const std::string link = "https://example.org/a b?q=$(touch /tmp/x);echo `id` | cat";
  ASSERT_TRUE(open_external_url(gate, "  " + link + " "));
  std::string seen;
  // The call can return before the script has finished, so the record is read again every 10 ms,
  // for about 2 seconds at most. The "end" line is written last and shows that the arguments are
  // complete.
  for (int i = 0; i < 200 && seen.find("end\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(record);
    std::stringstream buffer;
    buffer << in.rdbuf();
    seen = buffer.str();
  }
  // A link split into several arguments would fill several lines, so one exact line before "end"
  // proves it arrived whole.
  EXPECT_EQ(seen, link + "\nend\n");
}

TEST(ExternalUrl, MissingBrowserIsTheSystemsError) {
  coretest::Scratch empty;
  // PATH holds just an empty folder, so the link passes the checks and the failure comes from
  // starting the browser.
  coretest::EnvOverride path("PATH", empty.path().string());
  NetworkGate gate;
  auto s = open_external_url(gate, "https://example.org/");
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
}

}  // namespace
}  // namespace quorel
