// Parsing a 4 MiB result page, against one plain scan of the same bytes for a marker that is
// not there (the floor any parser pays). Three pages: the usual one (results first, then the
// rest of the markup; alone, and after the lossy UTF-8 decoding the command does first), one
// made only of results (the parse stops after five), and one of broken results only (every
// marker read, none kept).
#include <benchmark/benchmark.h>

#include <format>
#include <string>

#include "util/text.hpp"
#include "web_search/results.hpp"

namespace {

constexpr std::size_t page_bytes = 4 * 1024 * 1024;

std::string result(int i) {
  return std::format(
      R"(<div class="result results_links"><h2 class="result__title"><a rel="nofollow" class="result__a" )"
      R"(href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample{}.com%2Fpage%3Fid%3D{}&amp;rut=abcdef">Titre <b>numéro</b> {}</a></h2>)"
      R"(<a class="result__snippet" href="x">Un extrait avec <b>des mots</b> en gras &amp; des entités, numéro {}.</a></div>)",
      i, i, i, i);
}

std::string pad(std::string_view start, const std::string& filler) {
  std::string page(start);
  while (page.size() < page_bytes) page += filler;
  page.resize(page_bytes);
  return page;
}

std::string usual_page() {
  std::string head = "<html><body><div id=\"links\">";
  for (int i = 0; i < 30; ++i) head += result(i);
  return pad(head, "<div class=\"footer\"><span>lien</span> texte de pied de page &nbsp; </div>\n");
}

std::string results_only_page() {
  std::string page;
  for (int i = 0; page.size() < page_bytes; ++i) page += result(i);
  page.resize(page_bytes);
  return page;
}

std::string broken_results_page() {
  return pad("", R"(<a class="result__a" href="mailto:someone@example.com">courriel</a> )");
}

void parse(benchmark::State& state, const std::string& page) {
  for (auto _ : state) benchmark::DoNotOptimize(quorel::web_search::parse_ddg_html(page, "https://duckduckgo.com"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

void BM_PlainScan(benchmark::State& state) {
  const std::string page = usual_page();
  for (auto _ : state) benchmark::DoNotOptimize(page.find("class=\"absent__marker\""));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_PlainScan);

void BM_ParseUsualPage(benchmark::State& state) { parse(state, usual_page()); }
BENCHMARK(BM_ParseUsualPage);

// What the command does with the body: lossy UTF-8 first, then the parse.
void BM_DecodeAndParseUsualPage(benchmark::State& state) {
  const std::string page = usual_page();
  for (auto _ : state)
    benchmark::DoNotOptimize(quorel::web_search::parse_ddg_html(quorel::text::utf8_lossy(page), "https://duckduckgo.com"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DecodeAndParseUsualPage);

void BM_ParseResultsOnlyPage(benchmark::State& state) { parse(state, results_only_page()); }
BENCHMARK(BM_ParseResultsOnlyPage);

void BM_ParseBrokenResultsPage(benchmark::State& state) { parse(state, broken_results_page()); }
BENCHMARK(BM_ParseBrokenResultsPage);

}  // namespace
