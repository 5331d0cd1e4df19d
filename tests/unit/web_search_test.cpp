// The web search: the query text and encoding, the result page's parsing against fixture pages,
// and the request against a loopback search page of the test's own.
#include <gtest/gtest.h>
#include <httplib.h>

#include <format>

#include "network/gate.hpp"
#include "support/core_store.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"
#include "web_search/results.hpp"
#include "web_search/search.hpp"
#include "web_search/text.hpp"

namespace quorel::web_search {
namespace {

using coretest::CoreSite;
using quorel::testing::ScopedEnv;

constexpr std::string_view site = "https://search.example";

// One result in the service's markup: class before href, as the service writes it.
std::string result(std::string_view href, std::string_view title, std::optional<std::string_view> snippet) {
  std::string out = std::format(
      R"(<div class="result results_links"><h2 class="result__title"><a rel="nofollow" class="result__a" href="{}">{}</a></h2>)",
      href, title);
  // Without a snippet the whole anchor is left out, not just its text, so a test can tell whether
  // the parser takes the next result's snippet by mistake.
  if (snippet) out += std::format(R"(<a class="result__snippet" href="{}">{}</a>)", href, *snippet);
  return out + "</div>\n";
}

std::string page(const std::string& results) { return "<html><body><div id=\"links\">" + results + "</div></body></html>"; }

// Runs of white space, the no-break space included, shrink to one space and the ends are trimmed;
// the query is then held to 240 characters. Encoding works on UTF-8 bytes, so é becomes %C3%A9,
// while a space becomes a plus sign.
TEST(WebSearchText, QueryIsCollapsedCutAndEncoded) {
  EXPECT_EQ(sanitize_query("  un\t\n deux\u00a0 trois  "), "un deux trois");
  EXPECT_EQ(sanitize_query(std::string(300, 'x')), std::string(240, 'x'));
  EXPECT_EQ(sanitize_query(std::string(300, ' ')), "");
  EXPECT_EQ(sanitize_query(std::string(250, 'e') + "é"), std::string(240, 'e'));
  EXPECT_EQ(urlencoding_encode("a b&é~-._/"), "a+b%26%C3%A9~-._%2F");
  // The limit counts characters, not bytes: two é take four bytes and must come out whole.
  EXPECT_EQ(truncate_chars("ééé", 2), "éé");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

TEST(WebSearchText, EntitiesAndTags) {
  // Decoding goes on over its own output: &amp;lt; first becomes &lt; and then <. The no-break
  // space turns into an ordinary one, and an entity such as &copy; stays as written.
  struct Case {
    const char* in;
    const char* decoded;
  } entities[] = {
      {"a &amp; b", "a & b"},          {"&amp;amp;", "&"},       {"&amp;lt;b&amp;gt;", "<b>"},
      {"&quot;x&quot; &#39;y&#39;", "\"x\" 'y'"}, {"&nbsp;&copy;", " &copy;"},
  };
  for (const auto& c : entities) EXPECT_EQ(decode_html_entities(c.in), c.decoded) << c.in;
  EXPECT_EQ(strip_tags("  <b>Bold</b>  text&amp;\n more > <i>x</i>"), "Bold text& more x");
  EXPECT_EQ(strip_tags("&lt;script&gt;"), "<script>");  // decoded after the tags went
  // Hex digits may be lower case, and a percent sign without two hex digits after it is kept, at
  // the end of the text too.
  EXPECT_EQ(percent_decode("a+b%26c%2fd%zz%"), "a b&c/d%zz%");
  // A lone FF byte is not valid UTF-8, so the decoded text holds U+FFFD, whose three bytes are
  // listed here.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
}

// A redirect link is unwrapped first: entities are decoded, uddg is taken up to the next & and
// then percent-decoded. The scheme is judged on the outcome, so a wrapped ftp address is dropped
// as well. The httpx row shows that starting with http is not enough.
TEST(WebSearchParse, LinksOfEveryForm) {
  struct Case {
    const char* href;
    const char* url;  // nullptr: the result is dropped
  } cases[] = {
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fa%3Fb%3D1%26c%3D2&amp;rut=abc", "https://example.com/a?b=1&c=2"},
      {"/l/?uddg=https%3A%2F%2Fexample.com%2Fun+deux&rut=x", "https://example.com/un deux"},
      {"https://example.org/direct?a=1&amp;b=2", "https://example.org/direct?a=1&b=2"},
      {"//example.net/path", "https://example.net/path"},
      {"/relative/page", "https://search.example/relative/page"},
      {"http://plain.example/", "http://plain.example/"},
      {"mailto:someone@example.com", nullptr},
      {"httpx://odd.example/", nullptr},
      {"javascript:alert(1)", nullptr},
      {"/l/?uddg=ftp%3A%2F%2Ffiles.example%2F", nullptr},
  };
  for (const auto& c : cases) {
    auto hits = parse_ddg_html(page(result(c.href, "Titre", "Extrait")), site);
    if (!c.url) {
      EXPECT_TRUE(hits.empty()) << c.href;
      continue;
    }
    ASSERT_EQ(hits.size(), 1u) << c.href;
    EXPECT_EQ(hits[0].url, c.url);
    EXPECT_EQ(hits[0].title, "Titre");
    EXPECT_EQ(hits[0].snippet, "Extrait");
  }
}

TEST(WebSearchParse, HrefBeforeClassIsReadFromTheSameTag) {
  std::string html = R"(<a href="https://first.example/" class="result__a">Premier</a>)"
                     R"(<a class="result__snippet">Un</a>)"
                     R"(<a class="result__a" href="https://second.example/">Second</a>)";
  auto hits = parse_ddg_html(html, site);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].url, "https://first.example/");
  EXPECT_EQ(hits[1].url, "https://second.example/");
  // Another attribute ending in "href" is not the link's address.
  std::string data_href = R"(<a data-href="/track?x=1" class="result__a" href="https://third.example/">Troisième</a>)"
                          R"(<a data-href="#" href="https://fourth.example/" class="result__a">Quatrième</a>)";
  hits = parse_ddg_html(data_href, site);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].url, "https://third.example/");
  EXPECT_EQ(hits[1].url, "https://fourth.example/");
}

TEST(WebSearchParse, TitlesAndSnippets) {
  std::string long_title;
  for (int i = 0; i < 39; ++i) long_title += "<b>mot</b> ";  // 39 words and their spaces: 156 characters
  // These five bring the title to 161 characters, so the cut at 160 drops one é and leaves four.
  // Counting bytes would leave only two, and counting the tags would cut far earlier.
  long_title += "ééééé";
  std::string html = page(result("https://a.example/", "", "vide")            // empty title: dropped
                          + result("https://b.example/", long_title, "un <b>mot</b> en gras, puis la suite")
                          + result("https://c.example/", "Sans extrait", std::nullopt)
                          + result("https://d.example/", "Tom &amp;lt;&amp; Jerry", std::string(400, 'z')));
  auto hits = parse_ddg_html(html, site);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(text::count_chars(hits[0].title), 160u);
  EXPECT_TRUE(hits[0].title.ends_with("mot éééé")) << hits[0].title;
  EXPECT_EQ(hits[0].snippet, "un mot en gras, puis la suite");  // past the highlighted word
  EXPECT_EQ(hits[1].title, "Sans extrait");
  EXPECT_EQ(hits[1].snippet, "");  // not its neighbour's
  EXPECT_EQ(hits[2].title, "Tom <& Jerry");  // decoded twice where the first pass makes an entity
  EXPECT_EQ(hits[2].snippet, std::string(280, 'z'));
}

TEST(WebSearchParse, UnclosedSnippetReadsAtMost1120BytesOnCharacterBoundaries) {
  // After 1119 single-byte letters, é takes bytes 1120 and 1121, so a window of 1120 bytes ends in
  // the middle of it. The snippet is then shortened to 280 characters.
  std::string html = R"(<a class="result__a" href="https://a.example/">A</a><td class="result__snippet">)" + std::string(1119, 'x') + "é" +
                     std::string(2000, 'y');
  auto hits = parse_ddg_html(html, site);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, std::string(280, 'x'));
  // Never closed: the snippet ends where the next result starts, which keeps its title and snippet.
  std::string next = R"(<div class="result"><a class="result__a" href="https://a.example/">A</a>)"
                     R"(<a class="result__snippet" href="https://a.example/">début sans fin</div>)" +
                     result("https://b.example/", "B &amp;amp; C", "suite");
  auto two = parse_ddg_html(page(next), site);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].snippet, "début sans fin");
  EXPECT_EQ(two[1].title, "B & C");
  EXPECT_EQ(two[1].snippet, "suite");
  // The inner closing div must not end the snippet: nested tags of the same name are paired, so
  // trois still belongs to it and quatre does not.
  std::string nested = R"(<a class="result__a" href="https://a.example/">A</a><div class="result__snippet">un <div>deux</div> trois</div>quatre)";
  EXPECT_EQ(parse_ddg_html(nested, site)[0].snippet, "un deux trois");
}

TEST(WebSearchParse, EightResultsGiveFive) {
  std::string results;
  for (int i = 1; i <= 8; ++i) results += result(std::format("https://r{}.example/", i), std::format("R{}", i), "s");
  auto hits = parse_ddg_html(page(results), site);
  ASSERT_EQ(hits.size(), 5u);
  // The five kept are the first five in page order, R1 to R5.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hits[i].title, std::format("R{}", i + 1));
  EXPECT_EQ(to_json(hits[0]).dump(), R"({"title":"R1","url":"https://r1.example/","snippet":"s"})");
  EXPECT_TRUE(parse_ddg_html("<html>no results</html>", site).empty());
}

class WebSearchRequest : public ::testing::Test {
 protected:
  // Must stay above url, whose initialiser calls service.url(): members are built in the order
  // they are declared, and destroyed in reverse.
  CoreSite service;
  // The address ends in a slash here, while the redirect test gives one without; both have to lead
  // to /html/.
  ScopedEnv url{"QUOREL_WEB_SEARCH_URL", service.url() + "/"};
  ScopedEnv site_url{"QUOREL_WEB_SEARCH_SITE_URL", "https://site.example"};
  NetworkGate gate;
};

TEST_F(WebSearchRequest, SendsTheEncodedQueryWithItsHeaders) {
  // The handler fills these two by reference while search waits for its answer, so they are read
  // only after it returns.
  httplib::Headers seen;
  std::string target;
  service.on("/html/", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.headers;
    target = req.target;
    res.set_content(page(result("/l/?uddg=https%3A%2F%2Fx.example%2F", "X", "x")), "text/html");
  });
  // The query is tidied before it is encoded: the outer blanks go and the double space becomes
  // one, hence a single plus on each side of %26.
  auto hits = search(gate, "  café &  crème~ ");
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(target, "/html/?q=caf%C3%A9+%26+cr%C3%A8me~");
  EXPECT_EQ(seen.find("Accept")->second, "text/html");
  EXPECT_EQ(seen.find("Accept-Language")->second, "fr-FR,fr;q=0.9,en;q=0.5");
  EXPECT_EQ(seen.find("User-Agent")->second, "Quorel/0.1 (local assistant; +https://localhost/)");
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].url, "https://x.example/");
}

TEST_F(WebSearchRequest, RefusalsComeBeforeAnyRequest) {
  service.serve("/html/", 200, page(""));
  // The length check counts characters of the raw query, before the cut to 240: 500 pass although
  // they take 502 bytes, and 501 are refused.
  auto longest = search(gate, std::string(498, 'e') + "éé");  // 500 characters, 502 bytes
  EXPECT_TRUE(longest) << longest.error();
  EXPECT_EQ(search(gate, std::string(499, 'e') + "éé").error(), "requête trop longue");
  // A blank query is no error; it gives an empty list without asking the service.
  auto blank = search(gate, " \t\n ");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
  gate.offline = true;
  // This query is also too long, so the message shows that the gate is checked before the length.
  EXPECT_EQ(search(gate, std::string(600, 'e')).error(), "Mode hors-ligne activé : aucune connexion réseau.");
  EXPECT_EQ(service.hits("/html/"), 1);  // only the 500-character query went out
}

TEST_F(WebSearchRequest, StatusAndRedirects) {
  service.serve("/html/", 503, "busy");
  EXPECT_EQ(search(gate, "q").error(), "recherche web indisponible (503 Service Unavailable)");
  service.serve("/html/", 418, "no");
  EXPECT_EQ(search(gate, "q").error(), "recherche web indisponible (418 I'm a teapot)");

  // /html/ -> /h1 -> ... -> /hN -> the page: N + 1 redirects.
  auto chain = [&](int redirects) {
    CoreSite hops;
    // Takes the place of the fixture's address for this call, so that search starts at the site
    // with the redirects.
    ScopedEnv to_hops("QUOREL_WEB_SEARCH_URL", hops.url());
    for (int i = 0; i < redirects; ++i) {
      std::string from = i == 0 ? "/html/" : std::format("/h{}", i);
      // The last hop leads to the page. For five redirects the path is /html/, /h1, /h2, /h3, /h4,
      // /final.
      std::string to = i + 1 == redirects ? "/final" : std::format("/h{}", i + 1);
      // Captured by copy because the string ends with each turn of the loop, while the handler
      // runs later, during the search.
      hops.on(from, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
    }
    hops.serve("/final", 200, page(result("https://end.example/", "Fin", "ok")));
    return search(gate, "q");
  };
  // Five is the last count allowed; one more gives the error instead of a page.
  auto five = chain(5);
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->size(), 1u);
  EXPECT_EQ(chain(6).error(), "trop de redirections (plus de 5)");
}

TEST_F(WebSearchRequest, PageIsReadUpTo4MiBAsLossyUtf8) {
  // E9 followed by a space is not valid UTF-8 and becomes U+FFFD, while the pair C3 A8 is a proper
  // è and stays.
  std::string body = page(result("https://a.example/", "Caf\xE9 cr\xC3\xA8me", "s"));
  // Five MiB of blanks push the second result past the limit. The page is cut there and its
  // beginning still read, unlike an update manifest, which fails when it is too large.
  body += std::string(5 * 1024 * 1024, ' ') + result("https://late.example/", "Tard", "s");
  service.serve("/html/", 200, body);
  auto hits = search(gate, "q");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].title, "Caf\uFFFD crème");
}

}  // namespace
}  // namespace quorel::web_search
