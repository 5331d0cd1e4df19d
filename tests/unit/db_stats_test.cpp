// Usage statistics: ranges, days, model labels and streaks.
#include <chrono>

#include "db/stats_dates.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

using namespace std::chrono;
using db::Day;

Day day(int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / d}; }
Day today() { return floor<days>(system_clock::now()); }
// Noon in UTC by default, so the message counts on the day that is given: 1 June 2024 becomes
// 2024-06-01T12:00:00+00:00.
std::string stamp(Day d, const char* time = "12:00:00") { return db::format_day(d) + "T" + time + "+00:00"; }

TEST(DbStatsRanges, BoundsAndCustomRangeErrors) {
  // The current day is passed in, so these results do not depend on the clock. 2024 is a leap
  // year, hence the 29 February below.
  Day t = day(2024, 3, 1);
  auto b = *db::range_bounds("last_month", {}, {}, t);
  EXPECT_EQ(db::format_day(b.first), "2024-02-01");
  EXPECT_EQ(db::format_day(b.last), "2024-02-29");
  // From January the previous month lies in the previous year.
  b = *db::range_bounds("last_month", {}, {}, day(2025, 1, 15));
  EXPECT_EQ(db::format_day(b.first) + " " + db::format_day(b.last), "2024-12-01 2024-12-31");
  // The seven days include today: 24 to 29 February are six, and 1 March is the seventh.
  EXPECT_EQ(db::format_day(db::range_bounds("7d", {}, {}, t)->first), "2024-02-24");
  EXPECT_EQ(db::format_day(db::range_bounds("mtd", {}, {}, day(2024, 3, 9))->first), "2024-03-01");
  struct Case {
    std::string range;
    std::optional<std::string> start, end;
    // Left empty when the range must be accepted.
    std::string error;
  } cases[] = {
      {"7D", {}, {}, "plage invalide"},
      {"custom", {}, "2024-01-01", "date de début requise"},
      {"custom", "2024-13-01", {}, "date invalide"},
      {"custom", "2024-01-01", {}, "date de fin requise"},
      {"custom", "2024-01-01", "2024-02-30", "date invalide"},
      {"custom", "2024-01-02", "2024-01-01", "la fin doit être après le début"},
      {"custom", "2024-01-01", "2025-01-02", "plage trop longue (max 366 jours)"},
      {"custom", " 2024-01-01 ", "2025-01-01", ""},
      {"custom", "2024-01-01", "2024-01-01", ""},
  };
  // The cases also fix the order of the checks: a bad start date is reported before a missing end
  // date. Range names are case-sensitive, and spaces around dates are ignored. From 2024-01-01, an
  // end 366 days later passes and one 367 days later is refused.
  for (auto& c : cases) {
    auto r = db::range_bounds(c.range, c.start, c.end, t);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.range << " " << c.start.value_or("-") << " " << c.end.value_or("-");
  }
}

TEST(DbStatsRanges, TimestampDaysInOtherOffsets) {
  // Days are counted in UTC: 23:30 at -02:00 is 01:30 the next day, and 00:30 at +02:00 is 22:30
  // the day before.
  EXPECT_EQ(db::format_day(*db::day_of_timestamp("2024-05-01T23:30:00-02:00")), "2024-05-02");
  EXPECT_EQ(db::format_day(*db::day_of_timestamp("2024-05-01T00:30:00.123+02:00")), "2024-04-30");
  EXPECT_EQ(db::format_day(*db::day_of_timestamp("2024-05-01T10:00:00Z")), "2024-05-01");
  // When no usable time follows, the date at the start is taken as written; a text that does not
  // start with a year-month-day date gives no day.
  EXPECT_EQ(db::format_day(*db::day_of_timestamp("2024-05-01 garbage")), "2024-05-01");
  EXPECT_EQ(db::day_of_timestamp("05/01/2024"), std::nullopt);
}

class Stats : public testing::StoreTest {
 protected:
  Conversation chat(std::optional<std::string> model) {
    return *db().create_conversation("c", std::move(model), std::nullopt, false);
  }
  // A failed ASSERT here returns from this helper only, so the calling test goes on after the
  // failure is recorded.
  void say(const Conversation& c, const std::string& text, const std::string& at, const std::string& role = "user") {
    ASSERT_TRUE(db().insert_message(c.id, role, text, at, std::nullopt));
  }
  // EXPECT is used because ASSERT cannot return from a function that yields a value; after an
  // error the caller gets empty statistics.
  UsageStats stats(const std::string& range, std::optional<std::string> start = {}, std::optional<std::string> end = {}) {
    auto s = db().get_usage_stats(range, start, end);
    EXPECT_TRUE(s) << s.error();
    return s ? *s : UsageStats{};
  }
};

TEST_F(Stats, OneDayOnAnEmptyStore) {
  auto s = stats("1d");
  std::string t = db::format_day(today());
  // The whole JSON text is compared, so key order counts too, as does null for a missing best day
  // or month. A day without messages is still listed, with zeros.
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"range":"1d","range_start":")" + t + R"(","range_end":")" + t +
                R"(","tokens":0,"messages":0,"conversations_touched":0,"days":[{"date":")" + t +
                R"(","tokens":0,"messages":0,"by_model":[]}],"by_model":[],"heatmap":[{"date":")" + t +
                R"(","tokens":0,"messages":0}],"most_active_month":null,"most_active_day":null,)"
                R"("longest_streak":0,"current_streak":0})");
}

TEST_F(Stats, CountingTokensLabelsAndWhatIsLeftOut) {
  // The label is the file name without its lowercase .gguf endings, even repeated ones; an
  // uppercase ending stays. A blank model gets the same label as none.
  auto a = chat("/m/Llama-3.gguf.gguf");
  auto b = chat("  ");
  auto c = chat("/m/Q.GGUF");
  Day t = today();
  say(a, "ééé", stamp(t));                 // 3 characters: 1 token
  say(a, "abcdef", stamp(t), "assistant");  // 2 tokens
  say(a, "ignored summary text", stamp(t), "summary");
  say(a, "   ", stamp(t));
  say(b, "xyz", stamp(t));
  say(c, "123456789012", stamp(t));  // 4 tokens
  say(c, "bad date", "yesterday");
  auto s = stats("1d");
  // 1 + 2 + 1 + 4 tokens, at three characters each. Characters count, not bytes: in UTF-8 the
  // three accented letters take six bytes. The summary, the blank text and the message without a
  // readable date are left out.
  EXPECT_EQ(s.tokens, 8u);
  EXPECT_EQ(s.messages, 4u);
  EXPECT_EQ(s.conversations_touched, 3u);
  ASSERT_EQ(s.by_model.size(), 3u);
  // Models are sorted by tokens, highest first: 4, then 3, then 1.
  EXPECT_EQ(s.by_model[0].model, "Q.GGUF");
  EXPECT_EQ(s.by_model[0].tokens, 4u);
  EXPECT_EQ(s.by_model[1].model, "Llama-3");
  EXPECT_EQ(s.by_model[2].model, "Sans modèle");
  EXPECT_EQ(dump_compact(to_json(s.days[0].by_model)), dump_compact(to_json(s.by_model)));
}

TEST_F(Stats, TiesSortByNameInByteOrder) {
  auto upper = chat("/m/Zeta.gguf");
  auto lower = chat("/m/alpha.gguf");
  say(upper, "abc", stamp(today()));
  say(lower, "abc", stamp(today()));
  auto s = stats("1d");
  ASSERT_EQ(s.by_model.size(), 2u);
  // In byte order an uppercase Z comes before a lowercase a; an order that ignores case would put
  // alpha first.
  EXPECT_EQ(s.by_model[0].model, "Zeta");
}

TEST_F(Stats, StreaksBestDayAndMonth) {
  auto c = chat("/m/a.gguf");
  // Active days 1, 2, 3 and 5 of a custom range; day 3 and 5 tie on the most tokens.
  say(c, std::string(30, 'a'), "2024-06-01T08:00:00+00:00");
  say(c, std::string(30, 'a'), "2024-06-02T08:00:00+00:00");
  say(c, std::string(60, 'a'), "2024-06-03T08:00:00+00:00");
  say(c, std::string(60, 'a'), "2024-06-05T08:00:00+00:00");
  say(c, "ab", "2024-05-31T23:30:00-02:00");  // counts on 1 June, 0 tokens
  auto s = stats("custom", "2024-06-01", "2024-06-06");
  EXPECT_EQ(s.days.size(), 6u);
  EXPECT_EQ(s.longest_streak, 3u);
  // The range ends on 6 June, which has no message, yet the streak ending on 5 June still counts.
  // With the end on 7 June two days are empty, and the streak drops to 0.
  EXPECT_EQ(s.current_streak, 1u);
  // On a tie the earlier day wins.
  EXPECT_EQ(s.most_active_day, "2024-06-03");
  EXPECT_EQ(s.most_active_month, "2024-06");
  EXPECT_EQ(s.days[0].messages, 2u);
  EXPECT_EQ(stats("custom", "2024-06-01", "2024-06-07").current_streak, 0u);
  // Only zero-token messages: active, but no best day.
  auto z = stats("custom", "2024-05-30", "2024-05-31");
  // The message written late on 31 May counts on 1 June in UTC, so these two days hold no message,
  // which leaves no best day and no streak.
  EXPECT_EQ(z.most_active_day, std::nullopt);
  EXPECT_EQ(z.longest_streak, 0u);
}

TEST_F(Stats, AllStartsAtTheOldestMessage) {
  auto c = chat(std::nullopt);
  say(c, "hello there", stamp(today() - days{10}));
  auto s = stats("all");
  // Both ends count: ten days ago up to today makes 11 days.
  EXPECT_EQ(s.days.size(), 11u);
  EXPECT_EQ(s.range_start, db::format_day(today() - days{10}));
  EXPECT_EQ(s.current_streak, 0u);
  EXPECT_EQ(s.longest_streak, 1u);
}

TEST_F(Stats, ThreeHundredSixtySixDaysAreAccepted) {
  auto s = stats("custom", "2024-01-01", "2025-01-01");
  // The limit applies to the distance between the dates, 366 days here, so the list holds 367 days
  // with both ends included.
  EXPECT_EQ(s.days.size(), 367u);
  EXPECT_EQ(s.heatmap.size(), 367u);
  EXPECT_EQ(db().get_usage_stats("custom", std::string("2024-01-01"), std::string("2025-01-02")).error(),
            "plage trop longue (max 366 jours)");
}

// The statistics read sums the store keeps as messages change: after every kind of change
// they must equal a count made afresh from the messages, and the plain expected figures.
// SQLite's length() stops at a NUL; every character of the text counts, escapes or not.
TEST_F(Stats, TextsHoldingNulCountEveryCharacter) {
  auto a = chat("/m/a.gguf");
  using namespace std::string_literals;
  // The s suffix keeps the full length of the literal; a plain literal would be cut at its first
  // NUL when turned into a string.
  say(a, "ab\0cdé\0\0xyz"s, "2024-06-01T08:00:00+00:00");              // 11 characters: 3 tokens
  say(a, "\0\"\\u0041\n\x01\\\\"s, "2024-06-01T09:00:00+00:00", "assistant");  // 12: 4 tokens
  say(a, "\0\0\0"s, "2024-06-01T08:00:00Z");                              // outside the sums: 1 token
  auto s = stats("custom", "2024-06-01", "2024-06-01");
  EXPECT_EQ(s.tokens, 8u);
  EXPECT_EQ(s.messages, 3u);

  // Sums an earlier version kept under its own triggers are counted again at the next open.
  std::string key = testing::shared_store_key();
  // Makes the kept sums wrong and adds a trigger that does nothing in their place. If the next
  // open relied on these sums, the total would fall short of 8.
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), key,
                              "UPDATE usage_days SET tokens = 0; "
                              "CREATE TRIGGER usage_days_ai AFTER INSERT ON messages BEGIN SELECT 1; END;"),
            "");
  auto reopened = Db::open(testing::shared_store_file(), testing::shared_store_file().parent_path() / ".db-key");
  ASSERT_TRUE(reopened) << reopened.error();
  auto fresh = (*reopened)->get_usage_stats("custom", std::string("2024-06-01"), std::string("2024-06-01"));
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->tokens, 8u);
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), key,
                                "SELECT count(*) FROM sqlite_master WHERE name = 'usage_days_ai'"),
            "0");
}

TEST_F(Stats, KeptSumsFollowEveryChangeAndEqualAFreshCount) {
  auto a = chat("/m/a.gguf");
  auto b = chat("/m/b.gguf");
  auto gone = chat("/m/gone.gguf");
  // m1 and m2 fall on 1 June in conversation a. The other messages cover a day shifted by its
  // offset, an impossible date and a conversation that is deleted later.
  auto m1 = *db().insert_message(a.id, "user", "abcdef", "2024-06-01T08:00:00+00:00", std::nullopt);
  auto m2 = *db().insert_message(a.id, "assistant", "abcdefghi", "2024-06-01T09:00:00.5+00:00", std::nullopt);
  auto m3 = *db().insert_message(b.id, "user", "abc", "2024-06-02T23:30:00-02:00", std::nullopt);  // 3 June UTC
  auto m4 = *db().insert_message(b.id, "user", "xyz", "2024-02-30T08:00:00+00:00", std::nullopt);  // no such day
  say(gone, "abcabc", "2024-06-02T10:00:00+00:00");
  ASSERT_TRUE(db().update_message_content(m1.id, "abcdefabcdef"));  // 2 tokens become 4
  ASSERT_TRUE(db().update_message_content(m2.id, "   "));           // no longer counted
  ASSERT_TRUE(db().update_message_content(m3.id, "abcabc"));        // outside the sums, still read
  ASSERT_TRUE(db().delete_message(m4.id));
  ASSERT_TRUE(db().delete_conversation(gone.id));  // its messages go with it
  auto m5 = *db().insert_message(b.id, "user", "abc", "2024-06-01T10:00:00+00:00", std::nullopt);
  ASSERT_TRUE(db().delete_message(m5.id));  // the pair (1 June, b) is left with none

  auto kept = stats("custom", "2024-06-01", "2024-06-03");
  // m1 now has 12 characters, so 4 tokens, and m3 has 6, so 2; no other message still counts.
  EXPECT_EQ(kept.tokens, 6u);
  EXPECT_EQ(kept.messages, 2u);
  EXPECT_EQ(kept.conversations_touched, 2u);
  EXPECT_EQ(kept.days[0].messages, 1u);
  EXPECT_EQ(kept.days[1].messages, 0u);
  EXPECT_EQ(kept.days[2].tokens, 2u);
  // Only a's model is left on 1 June: with m5 deleted, b must not stay behind as an entry with
  // zeros.
  EXPECT_EQ(kept.days[0].by_model.size(), 1u);

  // Without its sums the store counts again from the messages when it is next opened.
  std::string key = testing::shared_store_key();
  ASSERT_EQ(testing::sql_exec(testing::shared_store_file(), key, "DROP TABLE usage_days"), "");
  auto reopened = Db::open(testing::shared_store_file(), testing::shared_store_file().parent_path() / ".db-key");
  ASSERT_TRUE(reopened) << reopened.error();
  auto fresh = (*reopened)->get_usage_stats("custom", std::string("2024-06-01"), std::string("2024-06-03"));
  ASSERT_TRUE(fresh) << fresh.error();
  // Comparing the full JSON covers every figure, day and label at once, not just the totals
  // checked above.
  EXPECT_EQ(dump_compact(to_json(*fresh)), dump_compact(to_json(kept)));
  // The single row is for 1 June and conversation a. m3 has a -02:00 offset, so it is read from
  // the messages and has no row here.
  EXPECT_EQ(testing::sql_scalar(testing::shared_store_file(), key, "SELECT count(*) FROM usage_days"), "1");
}

}  // namespace
}  // namespace quorel
