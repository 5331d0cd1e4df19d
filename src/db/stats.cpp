// Usage statistics of the stored user and assistant messages, one token per three characters
// of each, read from the per-day sums the store keeps (db/usage_days.hpp).
#include <algorithm>
#include <format>

#include "db/lock.hpp"
#include "db/rows.hpp"
#include "db/stats_dates.hpp"
#include "db/usage_days.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

using db::Day;
using namespace std::chrono;

struct Counts {
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
};

struct DayAgg {
  std::map<std::string, Counts> by_label;
  std::vector<std::uint32_t> conversations;  // interned ids, possibly repeated
  Counts total;
};

// The model label of a conversation's model path.
std::string model_label(const std::optional<std::string>& model_path) {
  if (!model_path) return "Sans modèle";
  std::string_view trimmed = text::is_valid_utf8(*model_path) ? text::trim(*model_path) : std::string_view(*model_path);
  if (trimmed.empty()) return "Sans modèle";
  if (!text::is_valid_utf8(*model_path)) return "Modèle";
  // The last normal component: "." and empty components are skipped, ".." has no name.
  std::string_view last;
  std::size_t i = 0;
  std::string_view p = *model_path;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && part != ".") last = part;
    i = j + 1;
  }
  if (last.empty() || last == "..") return "Modèle";
  while (last.ends_with(".gguf")) last.remove_suffix(5);
  return std::string(last);
}

std::vector<UsageModelSlice> sorted_slices(const std::map<std::string, Counts>& labels) {
  std::vector<UsageModelSlice> out;
  out.reserve(labels.size());
  for (const auto& [label, c] : labels) out.push_back({label, c.tokens, c.messages});
  // The map yields names in byte order already, so a stable sort by tokens keeps it for ties.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.tokens > b.tokens; });
  return out;
}

}  // namespace

Result<UsageStats> SearchStore::get_usage_stats(std::string_view range, std::optional<std::string> start,
                                       std::optional<std::string> end) {
  Day today = floor<days>(system_clock::now());
  auto bounds = db::range_bounds(range, start, end, today);
  if (!bounds) return fail(bounds.error());

  QUOREL_DB_LOCK(lock);
  // Labels per conversation first; a message whose conversation row is gone has no model.
  auto convs = db::Stmt::prepare(lock.conn(), "SELECT id, model_path FROM conversations");
  if (!convs) return fail(convs.error());
  std::unordered_map<std::string, std::string> label_of;  // conversation id -> label
  for (;;) {
    auto row = convs->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    label_of.emplace(convs->text(0), model_label(convs->opt_text(1)));
  }
  const std::string no_model = model_label(std::nullopt);

  std::map<Day, DayAgg> by_day;
  std::unordered_map<std::string, std::uint32_t> conversation_ids;
  auto add = [&](Day day, std::string conversation, std::uint64_t tokens, std::uint64_t messages) {
    auto conv = conversation_ids.try_emplace(std::move(conversation), static_cast<std::uint32_t>(conversation_ids.size())).first;
    auto label = label_of.find(conv->first);
    const std::string& model = label == label_of.end() ? no_model : label->second;
    DayAgg& agg = by_day[day];
    agg.total.tokens += tokens;
    agg.total.messages += messages;
    agg.conversations.push_back(conv->second);
    Counts& c = agg.by_label[model];
    c.tokens += tokens;
    c.messages += messages;
  };

  // The sums the triggers keep, per UTC day and conversation (tokens already per message).
  auto sums = db::Stmt::prepare(lock.conn(), "SELECT day, conversation_id, tokens, messages FROM usage_days");
  if (!sums) return fail(sums.error());
  for (;;) {
    auto row = sums->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A stored-form stamp whose date does not exist counts on no day.
    auto day = db::day_of_timestamp(sums->view(0));
    if (!day || sums->i64(3) <= 0) continue;
    add(*day, sums->text(1), static_cast<std::uint64_t>(sums->i64(2)), static_cast<std::uint64_t>(sums->i64(3)));
  }

  // Counted messages stamped in any other form, which the sums leave out (served by
  // idx_messages_usage_other, normally empty); texts counted in characters, as the sums are.
  auto others = db::Stmt::prepare(lock.conn(), std::format("SELECT conversation_id, created_at, {} FROM messages "
                                                          "WHERE {} AND NOT ({})",
                                                          db::char_count("content"), db::counted_message("messages"),
                                                          db::stored_form_stamp("messages")));
  if (!others) return fail(others.error());
  for (;;) {
    auto row = others->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto day = db::day_of_timestamp(others->view(1));
    if (!day) continue;
    add(*day, others->text(0), static_cast<std::uint64_t>(others->i64(2)) / 3, 1);
  }

  Day first = bounds->first, last = bounds->last;
  if (range == "all" && !by_day.empty()) first = by_day.begin()->first;

  UsageStats stats;
  stats.range = std::string(range);
  stats.range_start = db::format_day(first);
  stats.range_end = db::format_day(last);
  std::map<std::string, Counts> range_labels;
  std::vector<std::uint32_t> touched;
  std::vector<Day> active;
  std::map<std::pair<int, unsigned>, std::uint64_t> month_tokens;
  std::optional<Day> best_day;
  std::uint64_t best_tokens = 0;
  const DayAgg empty;
  for (Day d = first; d <= last; d += days{1}) {
    auto found = by_day.find(d);
    const DayAgg& agg = found == by_day.end() ? empty : found->second;
    std::string date = db::format_day(d);
    stats.days.push_back({date, agg.total.tokens, agg.total.messages, sorted_slices(agg.by_label)});
    stats.heatmap.push_back({date, agg.total.tokens, agg.total.messages});
    stats.tokens += agg.total.tokens;
    stats.messages += agg.total.messages;
    touched.insert(touched.end(), agg.conversations.begin(), agg.conversations.end());
    for (const auto& [label, c] : agg.by_label) {
      range_labels[label].tokens += c.tokens;
      range_labels[label].messages += c.messages;
    }
    if (agg.total.messages > 0) {
      active.push_back(d);
      year_month_day ymd{d};
      month_tokens[{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month())}] += agg.total.tokens;
    }
    if (agg.total.tokens > 0 && (!best_day || agg.total.tokens > best_tokens)) {
      best_day = d;
      best_tokens = agg.total.tokens;
    }
  }
  std::sort(touched.begin(), touched.end());
  stats.conversations_touched = static_cast<std::uint64_t>(std::unique(touched.begin(), touched.end()) - touched.begin());
  stats.by_model = sorted_slices(range_labels);
  if (best_day) stats.most_active_day = db::format_day(*best_day);
  if (!month_tokens.empty()) {
    auto best = month_tokens.begin();
    for (auto it = month_tokens.begin(); it != month_tokens.end(); ++it)
      if (it->second > best->second) best = it;
    stats.most_active_month = std::format("{:04}-{:02}", best->first.first, best->first.second);
  }
  std::uint32_t run = 0;
  for (std::size_t i = 0; i < active.size(); ++i) {
    run = (i > 0 && active[i] - active[i - 1] == days{1}) ? run + 1 : 1;
    stats.longest_streak = std::max(stats.longest_streak, run);
  }
  auto is_active = [&](Day d) { return std::binary_search(active.begin(), active.end(), d); };
  Day cursor = last;
  if (!is_active(cursor)) cursor -= days{1};
  while (is_active(cursor)) {
    ++stats.current_streak;
    cursor -= days{1};
  }
  return stats;
}

}  // namespace quorel
