// Generated store contents for the store benchmarks, written through one raw keyed connection
// in one transaction (the store's own triggers fill the full-text tables).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorel::testing {

// Text of about `bytes` bytes made of words from a fixed French/English vocabulary.
std::string generated_text(std::uint64_t seed, std::size_t bytes);

struct GeneratedChats {
  std::vector<std::string> conversation_ids;
  std::vector<std::string> message_ids;
};

// `conversations` conversations of `per_conversation` messages each, alternating user and
// assistant, created_at spread over `days` days ending today.
GeneratedChats generate_chats(const std::filesystem::path& db_file, const std::string& key, int conversations,
                              int per_conversation, std::size_t bytes, bool ephemeral = false, int days = 30);

// `files` indexed files of about `bytes` bytes under root path `root` (created as a global root),
// each with `chunks_per_file` chunks; with `dim` > 0 every chunk gets a random vector.
std::vector<std::string> generate_files(const std::filesystem::path& db_file, const std::string& key,
                                        const std::string& root, int files, std::size_t bytes, int chunks_per_file,
                                        int dim);

}  // namespace quorel::testing
