// Seeds the store of an end-to-end data folder while the app is not running:
//   quorel_e2e_seed <data dir> model <model file> <name>
//     records the model as installed and makes it the default one;
//   quorel_e2e_seed <data dir> setting <key> <value>
//   quorel_e2e_seed <data dir> thread <title> <count> <markdown reply file>
//     a conversation of <count> messages, user and assistant in turn, the replies read from the file.
//   quorel_e2e_seed <data dir> crowd <conversations> <messages each>
//     that many conversations of generated text, written in one transaction.
// Prints the conversation id for "thread".
#include <filesystem>
#include <format>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "db/db.hpp"
#include "support/db_bench_data.hpp"
#include "util/random.hpp"

using namespace quorel;

namespace {

int refuse(const std::string& text) {
  std::cerr << "seed: " << text << "\n";
  return 1;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return refuse("usage: quorel_e2e_seed <data dir> model|thread ...");
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  auto db = Db::open(dir / "quorel.db", dir / ".db-key");
  if (!db) return refuse(db.error());
  const std::string what = argv[2];
  if (what == "model" && argc == 5) {
    ModelRecord m;
    m.id = uuid_v4();
    m.name = argv[4];
    m.path = argv[3];
    m.source = "local";
    m.size_bytes = static_cast<std::int64_t>(std::filesystem::file_size(m.path));
    m.created_at = "2026-01-01T00:00:00+00:00";
    if (auto r = (*db)->upsert_model(m); !r) return refuse(r.error());
    if (auto r = (*db)->set_setting("default_model_path", m.path); !r) return refuse(r.error());
    return 0;
  }
  if (what == "setting" && argc == 5) {
    if (auto r = (*db)->set_setting(argv[3], argv[4]); !r) return refuse(r.error());
    return 0;
  }
  if (what == "thread" && argc == 6) {
    const int count = std::stoi(argv[4]);
    const std::string reply = read_file(argv[5]);
    auto conv = (*db)->create_conversation(argv[3], std::nullopt, std::nullopt, false);
    if (!conv) return refuse(conv.error());
    for (int i = 0; i < count; ++i) {
      const bool user = i % 2 == 0;
      // Distinct, ordered times: one second apart from a fixed day.
      const std::string at = std::format("2026-01-01T{:02}:{:02}:{:02}+00:00", i / 3600, (i / 60) % 60, i % 60);
      const std::string text = user ? std::format("Question {} : que faut-il retenir ?", i / 2 + 1) : reply;
      if (auto r = (*db)->insert_message(conv->id, user ? "user" : "assistant", text, at, std::nullopt); !r) return refuse(r.error());
    }
    std::cout << conv->id << "\n";
    return 0;
  }
  if (what == "crowd" && argc == 5) {
    db->reset();  // the generator writes through a connection of its own
    quorel::testing::generate_chats(dir / "quorel.db", read_file(dir / ".db-key"), std::stoi(argv[3]), std::stoi(argv[4]), 200);
    return 0;
  }
  return refuse("unknown request");
}
