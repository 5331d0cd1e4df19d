// The embedding requests: POST /v1/embeddings in groups of 16 texts, answers checked per group.
#include <algorithm>
#include <format>

#include "embeddings/chunks.hpp"
#include "embeddings/embed_runtime.hpp"
#include "util/http.hpp"
#include "util/http_status.hpp"
#include "util/json.hpp"

namespace quorel {
namespace {

using embeddings::EmbedFailure;
using embeddings::Vectors;

constexpr std::size_t kGroup = 16;
// Counted in characters, not bytes, and without the task prefix that is put in front after the
// cut.
constexpr std::size_t kInputChars = 2000;
constexpr const char* kIncomplete = "réponse embeddings incomplète";

using embeddings::EmbedFault;

std::unexpected<EmbedFailure> failure(EmbedFault fault, std::string text) {
  return std::unexpected(EmbedFailure{std::move(text), fault});
}
std::unexpected<EmbedFailure> refused(std::string text) { return failure(EmbedFault::refused, std::move(text)); }

// The rows of one answer in index order; exactly one per text of the group, indices 0..n-1,
// or the group is incomplete (a short or padded answer would put vectors on the wrong chunks).
std::expected<Vectors, EmbedFailure> read_group(const std::string& body, std::size_t expected) {
  struct Row {
    std::uint64_t index;
    std::vector<float> embedding;
  };
  std::vector<Row> rows;
  // Malformed JSON, a missing key and a value of the wrong type all throw here, so one handler
  // turns them into a refused answer.
  try {
    Json doc = Json::parse(body);
    for (const Json& row : doc.at("data"))
      rows.push_back(Row{row.at("index").get<std::uint64_t>(), row.at("embedding").get<std::vector<float>>()});
  } catch (const std::exception& e) {
    return refused(e.what());
  }
  // Rows may arrive in any order; sorting lets the loop below compare each index with its
  // position.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.index < b.index; });
  if (rows.size() != expected) return refused(kIncomplete);
  Vectors out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With the count already checked, this catches duplicates and gaps: indices 0, 0, 2 for three
    // texts fail at position 1.
    if (rows[i].index != i) return refused(kIncomplete);
    out.push_back(std::move(rows[i].embedding));
  }
  return out;
}

}  // namespace

namespace embeddings {

// Matches on the server's wording, so an oversized input reported in other words counts as
// refused, not too_large.
bool says_too_large(std::string_view body) {
  return body.find("too large to process") != std::string_view::npos ||
         body.find("exceeds the available context size") != std::string_view::npos;
}

}  // namespace embeddings

// On success, vector i belongs to texts[i]. A failure in a later group discards the vectors of the
// earlier ones, so the caller gets everything or an error.
std::expected<Vectors, EmbedFailure> EmbedRuntime::embed_batch_checked(const std::vector<std::string>& texts) {
  if (texts.empty()) return Vectors{};
  std::string url, key;
  {
    // Port and key are copied together under the lock, so they belong to the same child. The
    // requests then run without it, and a stop() need not wait for them.
    std::lock_guard lock(mu_);
    if (!ready_ || !port_) return failure(EmbedFault::not_ready, embeddings::not_ready_text);
    url = std::format("http://127.0.0.1:{}/v1/embeddings", *port_);
    key = api_key_;
  }
  Vectors out;
  out.reserve(texts.size());
  // Forty texts go out as groups of 16, 16 and 8.
  for (std::size_t start = 0; start < texts.size(); start += kGroup) {
    const std::size_t n = std::min(kGroup, texts.size() - start);
    Json input = Json::array();
    for (std::size_t i = 0; i < n; ++i) input.push_back(texts[start + i]);
    http::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key}};
    req.body = dump_compact(Json{{"input", std::move(input)}, {"model", "local"}});
    // The limit holds for one group, so three groups may take up to six minutes together.
    req.total_timeout_ms = 120'000;
    auto res = http::perform(req);
    // No response at all counts as lost, whatever the transport error was; a response with an
    // error status is sorted by its body below.
    if (!res) return failure(EmbedFault::lost, std::format("embed HTTP: {}", res.error()));
    if (res->status < 200 || res->status > 299)
      return failure(embeddings::says_too_large(res->body) ? EmbedFault::too_large : EmbedFault::refused,
                     std::format("embed HTTP {}: {}", http::status_line(res->status), res->body));
    auto group = read_group(res->body, n);
    if (!group) return std::unexpected(group.error());
    for (auto& v : *group) out.push_back(std::move(v));
  }
  return out;
}

// Keeps only the text of a failure; callers that must tell lost from too_large need
// embed_batch_checked.
Result<Vectors> EmbedRuntime::embed_batch(const std::vector<std::string>& texts) {
  auto vectors = embed_batch_checked(texts);
  if (!vectors) return fail(vectors.error().text);
  return std::move(*vectors);
}

std::expected<Vectors, EmbedFailure> EmbedRuntime::embed_documents(const std::vector<std::string>& texts) {
  std::vector<std::string> inputs;
  inputs.reserve(texts.size());
  // The model tells documents from queries by this prefix. Stored vectors and query vectors stay
  // comparable only while both prefixes are kept.
  for (const auto& t : texts) inputs.push_back("search_document: " + embeddings::truncate(t, kInputChars));
  return embed_batch_checked(inputs);
}

Result<std::vector<float>> EmbedRuntime::embed_query(std::string_view query) {
  auto vectors = embed_batch({"search_query: " + embeddings::truncate(query, kInputChars)});
  if (!vectors) return fail(vectors.error());
  // Checked first because back() on an empty vector is undefined.
  if (vectors->empty()) return fail("embedding vide");
  return std::move(vectors->back());
}

}  // namespace quorel
