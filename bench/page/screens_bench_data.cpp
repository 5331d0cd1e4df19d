// Fills a data folder for the page's benchmark through the real window: one installed model,
// 200 conversations whose messages span three years, 20 projects, and 50 folder roots holding
// 50,000 indexed files. Usage: screens_bench_data <data home>  (the app's XDG_DATA_HOME)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/db.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace fs = std::filesystem;
using namespace quorel;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data home>\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::path(argv[1]) / "Quorel";
  fs::create_directories(dir / "models");
  const fs::path db_file = dir / "quorel.db";
  {
    auto db = Db::open(db_file, dir / ".db-key");
    if (!db) {
      std::fprintf(stderr, "%s\n", db.error().c_str());
      return 1;
    }
    const fs::path model = dir / "models" / "bench-model.gguf";
    std::ofstream(model) << "GGUF";
    if (auto s = (*db)->upsert_model(ModelRecord{.id = "bench-model", .name = "Bench model", .path = model.string(),
                                                 .source = "local", .size_bytes = 4, .checksum = std::nullopt,
                                                 .created_at = "2026-01-01T00:00:00+00:00"});
        !s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
    for (int i = 0; i < 20; ++i) (void)(*db)->create_project("Projet " + std::to_string(i + 1), "Consignes du projet.");
  }
  const std::string key = quorel::testing::read_text(dir / ".db-key");
  quorel::testing::generate_chats(db_file, key, 200, 20, 400, false, 3 * 365);
  for (int r = 0; r < 50; ++r)
    quorel::testing::generate_files(db_file, key, "/bench/dossier-" + std::to_string(r + 1), 1000, 2000, 0, 0);
  return 0;
}
