// Text extraction of the three heavy attachment kinds: a 10 MB text file, a 200-page PDF
// (through the helper process) and a 5 MB Word document, each read as the folder scan reads
// it. Run by hand:
//   build/bench/attachments_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "attachments/helper_child.hpp"
#include "attachments/read.hpp"
#include "support/pdf_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;

// Words of varied letters, so the Word document compresses like prose rather than padding.
std::string words(std::mt19937& rng, std::size_t count) {
  std::uniform_int_distribution<int> letter('a', 'z'), length(2, 9);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    for (int n = length(rng); n > 0; --n) out += static_cast<char>(letter(rng));
  }
  return out;
}

struct Fixtures {
  quorel::testing::TempDir dir;
  fs::path text = dir / "big.txt";
  fs::path pdf = dir / "report.pdf";
  fs::path docx = dir / "book.docx";

  Fixtures() {
    quorel::attachments::set_helper_program(QUOREL_BINARY);
    std::mt19937 rng(7);
    {
      std::ofstream out(text, std::ios::binary);
      std::size_t written = 0;
      while (written < 10'000'000) {
        std::string line = words(rng, 12) + "\n";
        out << line;
        written += line.size();
      }
    }
    std::vector<std::vector<std::string>> pages(200);
    for (auto& page : pages)
      for (int line = 0; line < 45; ++line) page.push_back(words(rng, 11));
    std::ofstream(pdf, std::ios::binary) << quorel::testing::make_pdf(pages);

    std::string body;
    while (body.size() < 9'000'000)
      body += quorel::testing::docx_paragraph("<w:r><w:t xml:space=\"preserve\">" + words(rng, 40) + "</w:t></w:r>");
    std::ofstream(docx, std::ios::binary) << quorel::testing::make_docx(body);
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void read_file(benchmark::State& state, const fs::path& path) {
  std::size_t chars = 0;
  for (auto _ : state) {
    auto text = quorel::attachments::read_index_text(path);
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    chars = text->size();
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  state.counters["text_bytes"] = static_cast<double>(chars);
}

void BM_Text10MB(benchmark::State& state) { read_file(state, fixtures().text); }
void BM_Pdf200Pages(benchmark::State& state) { read_file(state, fixtures().pdf); }
void BM_Docx5MB(benchmark::State& state) { read_file(state, fixtures().docx); }

BENCHMARK(BM_Text10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pdf200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Docx5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
