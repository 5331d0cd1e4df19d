// The conversation list's answer written row by row is the very text the value form dumps to,
// and the page's bridge sends that text whichever way the answer was made.
#include <gtest/gtest.h>

#include "app/bridge_message.hpp"
#include "db/db.hpp"
#include "util/json.hpp"

namespace quorel {
namespace {

// The title is the one field that varies, so a mismatch in a case built from this row points at
// how the title is escaped.
Conversation row(std::string title) {
  return Conversation{"c1", std::move(title), "/m/a.gguf", std::nullopt, "p1", true, false,
                      "2026-01-01T00:00:00+00:00", "2026-01-02T03:04:05.123456789+00:00"};
}

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
struct TextCase {
  const char* name;
  std::vector<Conversation> rows;
};

class WrittenList : public ::testing::TestWithParam<TextCase> {};

// Compares exact text, so field order, spacing and escapes count. For invalid UTF-8 the test fixes
// no particular output, only that both writers give the same one.
TEST_P(WrittenList, IsTheValueFormsText) {
  std::string written;
  write_json(written, GetParam().rows);
  EXPECT_EQ(written, dump_compact(to_json(GetParam().rows)));
}

// Empty strings stand beside the absent optionals, so a writer that confused the two would differ
// from the value form here.
std::vector<Conversation> every_optional_absent() {
  return {Conversation{"c", "", std::nullopt, std::nullopt, std::nullopt, false, true, "", ""}};
}

std::vector<Conversation> every_optional_given() {
  return {Conversation{"c", "T", "/m", "Sois bref.", "p", true, true, "a", "b"}};
}

std::vector<Conversation> several() {
  std::vector<Conversation> rows;
  for (const char* t : {"un", "deux", "trois"}) rows.push_back(row(t));
  return rows;
}

// The NUL case gives its length, 3, because a string built from the bare literal would stop after
// the "a" and test nothing.
INSTANTIATE_TEST_SUITE_P(
    Titles, WrittenList,
    ::testing::Values(TextCase{"empty_list", {}}, TextCase{"absent_fields", every_optional_absent()},
                      TextCase{"given_fields", every_optional_given()}, TextCase{"several_rows", several()},
                      TextCase{"plain", {row("Recette de la tarte")}},
                      TextCase{"quotes_and_backslashes", {row(R"(Il a dit "non" \ C:\dossier)")}},
                      TextCase{"control_characters", {row("a\tb\nc\rd\be\ff\x01g\x1fh\x7fi")}},
                      TextCase{"unicode", {row("Café ☕ 日本語 𝄞 emoji 😀 \u2028 \u2029")}},
                      TextCase{"invalid_utf8", {row("bad \xff\xfe mid \xe2\x82 end \xc0\xaf")}},
                      TextCase{"nul_byte", {row(std::string("a\0b", 3))}},
                      TextCase{"unicode_in_paths", {Conversation{"c", "t", "/modèles/é\"x\".gguf", "ligne\nligne",
                                                                 "p\\q", false, false, "x", "y"}}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The text is moved into the answer, while the rows stay intact for building the value form
// afterwards.
TEST(WrittenAnswer, TheBridgeSendsTheSameReplyAsForTheValue) {
  std::vector<Conversation> rows = several();
  rows.push_back(row("guillemets \" et \\"));
  std::string text;
  write_json(text, rows);
  EXPECT_EQ(reply_text(Answer::written(std::move(text))), reply_text(Answer(to_json(rows))));
}

// Compares parsed values rather than text: an answer made from text must still convert to the Json
// it stands for.
TEST(WrittenAnswer, ReadsBackAsItsValue) {
  std::vector<Conversation> rows = several();
  std::string text;
  write_json(text, rows);
  EXPECT_EQ(Json(Answer::written(std::move(text))), to_json(rows));
}

}  // namespace
}  // namespace quorel
