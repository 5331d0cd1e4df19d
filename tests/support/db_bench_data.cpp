/*
 * Fills a store file with repeatable text in bulk for benchmarks, bypassing the store's own
 * classes. Each generator opens a Raw connection, which begins a transaction, then reuses prepared
 * inserts for its rows and finalizes them before Raw's destructor commits and closes. Texts come
 * from seeded random numbers, so the same arguments give the same contents, while row ids are
 * fresh UUIDs. The tables must already exist, since nothing here creates them.
 */
#include "db_bench_data.hpp"

#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>

#include "db/sqlite.hpp"
#include "util/random.hpp"
#include "util/time.hpp"

namespace quorel::testing {
namespace {

const char* const kWords[] = {
    "projet", "maison", "train", "billet", "réunion", "budget", "rapport", "client", "facture", "été",
    "hiver", "voyage", "code", "serveur", "modèle", "données", "fichier", "dossier", "recherche", "réponse",
    "question", "analyse", "semaine", "journée", "matin", "soir", "travail", "équipe", "plan", "idée",
    "meeting", "invoice", "summary", "release", "feature", "bug", "design", "review", "draft", "notes",
    "garden", "kitchen", "holiday", "ticket", "station", "weather", "report", "market", "price", "energy"};
// With 50 words sharing 30% of the draws, a given common word makes up about 0.6% of a text,
// against under 0.02% for a given made-up word.
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct Raw {
  sqlite3* c = nullptr;
  Raw(const std::filesystem::path& file, const std::string& key) {
    if (sqlite3_open(file.c_str(), &c) != SQLITE_OK) throw std::runtime_error("open");
    // The key must be set before the first statement that reads the file, or its pages could not
    // be decrypted.
    sqlite3_key_v2(c, "main", key.data(), static_cast<int>(key.size()));
    exec("PRAGMA foreign_keys=ON; BEGIN");
  }
  ~Raw() {
    exec("COMMIT");
    sqlite3_close(c);
  }
  void exec(const char* sql) {
    if (sqlite3_exec(c, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(c));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(c));
    return s;
  }
  // Runs an insert that returns no rows and resets it for the next one. Bindings survive the
  // reset, so callers bind each parameter again for each row.
  void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(c));
    sqlite3_reset(s);
  }
};

void text(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries such as a new
  // UUID. Parameter numbers start at 1, and the length is in bytes, not characters.
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

// One of 4,000 made-up words ("bakodi", "relumo", ...): a text's rarer vocabulary.
std::string made_up_word(std::uint64_t n) {
  // Three base-16 digits of n, lowest first, pick the syllables: 528 gives 0, 1, 2 and so
  // "bakodi". There are 4,096 combinations, so numbers below 4,000 give distinct words.
  static const char* const syllables[] = {"ba", "ko", "di", "re", "lu", "mo", "sa", "ti", "ne", "vo",
                                          "pa", "gu", "fe", "zi", "ro", "la"};
  std::string w;
  for (int i = 0; i < 3; ++i) {
    w += syllables[n % 16];
    n /= 16;
  }
  return w;
}

std::string generated_text(std::uint64_t seed, std::size_t bytes) {
  std::mt19937_64 rng(seed);
  std::string out;
  // Words are not cut, so the text can pass `bytes` by up to 9 (a space and the 9-letter
  // "recherche" after bytes - 1). The spare 16 avoids a reallocation.
  out.reserve(bytes + 16);
  while (out.size() < bytes) {
    if (!out.empty()) out += ' ';
    // One draw serves twice: r % 10 below 3 picks the common list, and the bits above the lowest
    // eight pick the word.
    std::uint64_t r = rng();
    if (r % 10 < 3)
      out += kWords[(r >> 8) % kWordCount];
    else
      out += made_up_word((r >> 8) % 4000);
  }
  return out;
}

GeneratedChats generate_chats(const std::filesystem::path& db_file, const std::string& key, int conversations,
                              int per_conversation, std::size_t bytes, bool ephemeral, int days) {
  Raw raw(db_file, key);
  GeneratedChats out;
  auto conv = raw.prepare(
      "INSERT INTO conversations (id, title, model_path, created_at, updated_at, pinned, ephemeral) "
      "VALUES (?1, ?2, ?3, ?4, ?4, 0, ?5)");
  auto msg = raw.prepare(
      "INSERT INTO messages (id, conversation_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  auto now = std::chrono::system_clock::now();
  std::mt19937_64 rng(42);
  // Counts messages across all conversations and seeds their texts, so no two messages share a
  // seed.
  std::uint64_t n = 0;
  for (int c = 0; c < conversations; ++c) {
    std::string cid = uuid_v4();
    out.conversation_ids.push_back(cid);
    text(conv, 1, cid);
    text(conv, 2, "Discussion " + std::to_string(c));
    text(conv, 3, "/models/model-" + std::to_string(c % 4) + ".gguf");
    text(conv, 4, format_rfc3339_utc(now));
    sqlite3_bind_int(conv, 5, ephemeral ? 1 : 0);
    raw.step(conv);
    // Moves the first message back by 0 to days - 1 whole days, 0 to 29 for the default 30. The
    // max keeps a zero or negative `days` from breaking the remainder.
    auto start = now - std::chrono::hours(24) * static_cast<int>(rng() % std::max(days, 1));
    for (int m = 0; m < per_conversation; ++m, ++n) {
      std::string mid = uuid_v4();
      out.message_ids.push_back(mid);
      text(msg, 1, mid);
      text(msg, 2, cid);
      text(msg, 3, m % 2 ? "assistant" : "user");
      text(msg, 4, generated_text(n, bytes));
      text(msg, 5, format_rfc3339_utc(start + std::chrono::seconds(m)));
      raw.step(msg);
    }
  }
  sqlite3_finalize(conv);
  sqlite3_finalize(msg);
  return out;
}

std::vector<std::string> generate_files(const std::filesystem::path& db_file, const std::string& key,
                                        const std::string& root, int files, std::size_t bytes, int chunks_per_file,
                                        int dim) {
  Raw raw(db_file, key);
  std::string root_id = uuid_v4();
  std::string now = now_rfc3339();
  auto r = raw.prepare("INSERT INTO source_roots (id, path, label, scope, created_at) VALUES (?1, ?2, ?2, 'global', ?3)");
  text(r, 1, root_id);
  text(r, 2, root);
  text(r, 3, now);
  raw.step(r);
  sqlite3_finalize(r);
  auto f = raw.prepare(
      "INSERT INTO source_files (id, root_id, path, name, content, mtime_ms, size_bytes, indexed_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7)");
  auto ch = raw.prepare(
      "INSERT INTO source_chunks (id, kind, ref_id, chunk_idx, text, content_hash, embedding, dim, updated_at) "
      "VALUES (?1, 'file', ?2, ?3, ?4, 'h', ?5, ?6, ?7)");
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss;
  std::vector<std::string> ids;
  // One buffer is refilled for each chunk. A negative dim is raised to 0, as it would otherwise
  // convert to an enormous size.
  std::vector<float> vec(static_cast<std::size_t>(std::max(dim, 0)));
  for (int i = 0; i < files; ++i) {
    std::string id = uuid_v4();
    ids.push_back(id);
    std::string name = "doc-" + std::to_string(i) + ".txt";
    // Seeds start at a million, so file texts use other seeds than the chats as long as those have
    // fewer messages than that.
    std::string content = generated_text(1'000'000 + i, bytes);
    text(f, 1, id);
    text(f, 2, root_id);
    // Spreads the files over three places: doc-0 goes under Downloads, doc-1 under Documents,
    // doc-2 directly under the root, and so on.
    text(f, 3, root + "/" + (i % 3 == 0 ? "Downloads/" : i % 3 == 1 ? "Documents/" : "") + name);
    text(f, 4, name);
    text(f, 5, content);
    sqlite3_bind_int64(f, 6, static_cast<sqlite3_int64>(content.size()));
    text(f, 7, now);
    raw.step(f);
    for (int k = 0; k < chunks_per_file; ++k) {
      text(ch, 1, uuid_v4());
      text(ch, 2, id);
      sqlite3_bind_int(ch, 3, k);
      text(ch, 4, content.substr(0, 600));
      if (dim > 0) {
        for (auto& x : vec) x = gauss(rng);
        // Four bytes per float, so dim 384 stores 1,536 bytes. The copy is needed because vec is
        // overwritten for the next chunk.
        sqlite3_bind_blob(ch, 5, vec.data(), static_cast<int>(vec.size() * 4), SQLITE_TRANSIENT);
        sqlite3_bind_int(ch, 6, dim);
      } else {
        sqlite3_bind_null(ch, 5);
        sqlite3_bind_null(ch, 6);
      }
      text(ch, 7, now);
      raw.step(ch);
    }
  }
  sqlite3_finalize(f);
  sqlite3_finalize(ch);
  return ids;
}

}  // namespace quorel::testing
