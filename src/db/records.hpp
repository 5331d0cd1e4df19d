// The store's records: plain values handed to the rest of the system, and the JSON objects the
// page receives (compact, keys in declaration order, optional fields null unless noted "left out").
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

struct Project {
  std::string id;
  std::string name;
  std::string instructions;
  std::string created_at;
  std::string updated_at;
};

struct ProjectMemory {
  std::string id;
  std::string project_id;
  std::string content;
  std::string created_at;
  std::string updated_at;
};

struct Conversation {
  std::string id;
  std::string title;
  std::optional<std::string> model_path;
  std::optional<std::string> system_prompt;
  std::optional<std::string> project_id;
  bool pinned = false;
  bool ephemeral = false;
  std::string created_at;
  std::string updated_at;
};

// One search or retrieval hit. `path` is left out of the JSON when absent.
// The paths of roots and files are their bytes, which may not be UTF-8 (two names can differ
// in those bytes alone); their JSON shows them with U+FFFD in place of invalid sequences.
struct SourceHit {
  std::string kind;  // "file", "message", "conversation" or "memory"
  std::string id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> project_id;
  std::string title;
  std::string snippet;
  std::optional<std::string> path;
  bool operator==(const SourceHit&) const = default;
};

// `local_sources` is left out of the JSON when absent.
struct Message {
  std::string id;
  std::string conversation_id;
  std::string role;
  std::string content;
  std::string created_at;
  std::optional<std::vector<SourceHit>> local_sources;
  // A reply the turn recorded cut (for length, stopped, interrupted), to be continued; never
  // read from its words. Left out of the JSON when false.
  bool unfinished = false;
};

struct ModelRecord {
  std::string id;
  std::string name;
  std::string path;
  std::string source;
  std::int64_t size_bytes = 0;
  std::optional<std::string> checksum;
  std::string created_at;
};

struct SourceRoot {
  std::string id;
  std::string path;
  std::string label;
  std::string scope;  // "global" or "project"
  std::string created_at;
  std::optional<std::string> last_scan_at;
  std::uint32_t file_count = 0;
};

struct ScanStats {
  std::string root_id;
  std::uint32_t indexed = 0;
  std::uint32_t skipped = 0;
};

struct IndexedFileEntry {
  std::string id;
  std::string name;
  std::string path;
};

struct IndexedFilePage {
  std::vector<IndexedFileEntry> files;
  std::uint32_t total = 0;
  std::string label;
};

struct SourceSearchPage {
  std::vector<SourceHit> hits;
  std::uint32_t total = 0;
};

// A file hit found by vector similarity.
struct VectorHit {
  SourceHit hit;
  float similarity = 0;
};

// One scanned file handed to the store by the folder scanner.
struct SourceFileUpdate {
  std::string path;
  std::string name;
  std::string content;
  std::int64_t mtime_ms = 0;
  std::int64_t size_bytes = 0;
};

// A chunk awaiting its vector.
struct SourceChunkPending {
  std::string id;
  std::string text;
};

struct UsageModelSlice {
  std::string model;
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
};

struct UsageDayPoint {
  std::string date;
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
  std::vector<UsageModelSlice> by_model;
};

struct UsageHeatDay {
  std::string date;
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
};

struct UsageStats {
  std::string range;
  std::string range_start;
  std::string range_end;
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
  std::uint64_t conversations_touched = 0;
  std::vector<UsageDayPoint> days;
  std::vector<UsageModelSlice> by_model;
  std::vector<UsageHeatDay> heatmap;
  std::optional<std::string> most_active_month;
  std::optional<std::string> most_active_day;
  std::uint32_t longest_streak = 0;
  std::uint32_t current_streak = 0;
};

Json to_json(const Project& p);
Json to_json(const ProjectMemory& m);
Json to_json(const Conversation& c);
Json to_json(const SourceHit& h);
Json to_json(const Message& m);
Json to_json(const ModelRecord& m);
Json to_json(const SourceRoot& r);
Json to_json(const ScanStats& s);
Json to_json(const IndexedFileEntry& e);
Json to_json(const IndexedFilePage& p);
Json to_json(const SourceSearchPage& p);
Json to_json(const UsageModelSlice& s);
Json to_json(const UsageDayPoint& d);
Json to_json(const UsageHeatDay& d);
Json to_json(const UsageStats& s);

// The list's compact JSON text appended to `out`, byte for byte what dump_compact(to_json(rows))
// gives, written row by row without building the value (the sidebar's list runs to thousands).
void write_json(std::string& out, const std::vector<Conversation>& rows);

template <class T>
Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// Reads one hit from its object form (required kind, id, title, snippet; a repeated key is an
// error only when the caller's parser reported it) or its seven-element array form.
Result<SourceHit> source_hit_from_json(const Json& value);
// A JSON array of hits; the first failing element fails the whole list.
Result<std::vector<SourceHit>> source_hits_from_json(const Json& value);
// Parses text as one array of hits, refusing a key repeated inside one object.
Result<std::vector<SourceHit>> source_hits_from_text(std::string_view text);

}  // namespace quorel
