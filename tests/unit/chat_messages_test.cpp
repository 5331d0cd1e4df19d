// Message preparation, request messages, sizing a request in tokens and the server error wording.
#include <gtest/gtest.h>

#include "chat/context_fit.hpp"
#include "chat/messages.hpp"
#include "chat/server_errors.hpp"
#include "chat/turn.hpp"

namespace quorel::chat {
namespace {

using Msgs = std::vector<ChatMessageInput>;

// A message may be an object or a role and content pair, and both forms can be mixed in one list.
// Unknown members such as "extra" are ignored.
TEST(ChatMessages, ReadsObjectsAndPairs) {
  auto ok = read_chat_messages(Json::parse(R"([{"role":"user","content":"a","extra":1},["system","b"]])"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Msgs{{"user", "a"}, {"system", "b"}}));
  // The first fault found refuses the whole list, and the texts are compared exactly. A pair of
  // the wrong length is told its length, whereas an element or a list of the wrong type is told
  // the type found and the one expected.
  const struct {
    const char* json;
    const char* error;
  } refused[] = {
      {R"([{"role":"user"}])", "missing field `content`"},
      {R"([{"role":1,"content":"a"}])", "invalid type: a number, expected a string"},
      {R"([["user"]])", "invalid length 1, expected struct ChatMessageInput with 2 elements"},
      {R"(["user"])", "invalid type: a string, expected struct ChatMessageInput"},
      {R"({"role":"user"})", "invalid type: a map, expected a sequence"},
  };
  for (const auto& c : refused) {
    auto r = read_chat_messages(Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error);
  }
}

// Roles are trimmed and lowered before they are compared, then messages with any role but user,
// assistant or system are dropped. A blank assistant message goes as well, while a blank user
// message stays.
TEST(ChatMessages, SanitizeRolesAndCap) {
  auto r = sanitize_messages({{" USER ", "q"}, {"Summary", "s"}, {"tool", "t"}, {"assistant", " \n "}, {"", "x"},
                              {"System", "sys"}, {"user", "  "}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Msgs{{"user", "q"}, {"system", "sys"}, {"user", "  "}}));

  // One character on either side of the cap: 400,000 pass and 400,001 are refused with an error,
  // not shortened.
  std::string exact(400'000, 'a'), over(400'001, 'a');
  std::string wide;
  for (int i = 0; i < 200'000; ++i) wide += "\xC3\xA9";  // 400,000 bytes, 200,000 characters
  EXPECT_TRUE(sanitize_messages({{"user", exact}}));
  // This text is 600,000 bytes long, so it would be refused if the cap counted bytes.
  EXPECT_TRUE(sanitize_messages({{"user", wide + wide.substr(0, 2 * 100'000)}}));  // 300,000 characters
  auto too_long = sanitize_messages({{"user", over}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), message_too_long_text);
  // Valid messages are not enough: without one from the user there is nothing to answer, and the
  // list is refused.
  auto none = sanitize_messages({{"assistant", "x"}, {"system", "s"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), no_message_text);
}

// One token per byte, plus four per message for the template: sizes the cases can read.
class ByteCounter : public TokenCounter {
 public:
  int prompts = 0;
  // Only string contents can be counted here, as get throws on the array form; the requests below
  // are built without images for that reason.
  Result<std::uint32_t> prompt_tokens(const Json& messages, const Json&) override {
    ++prompts;
    std::uint32_t n = 0;
    for (const auto& m : messages) n += 4 + static_cast<std::uint32_t>(m["content"].get<std::string>().size());
    return n;
  }
  // Only the number of tokens means anything. Their values are all 1, so the text cannot be
  // recovered from them.
  Result<std::vector<std::int64_t>> tokenize(std::string_view text) override {
    return std::vector<std::int64_t>(text.size(), 1);
  }
  Result<std::string> detokenize(const std::vector<std::int64_t>& tokens) override { return std::string(tokens.size(), 'x'); }
};

// Turns are dropped from the oldest until the reply has either its limit or a quarter of the slot.
// The reply then gets the smaller of its limit and what is left: in the second case 2,970 is over
// the 1,750 needed, so dropping stops there although the limit is 4,096.
TEST(ChatMessages, HistoryGivesWayInTokensUntilTheReplyHasItsRoom) {
  const std::string k(1000, 'k');
  const struct {
    const char* name;
    Msgs in;
    std::uint32_t slot, limit;
    Msgs kept;
    std::uint32_t max_tokens;
  } cases[] = {
      {"everything fits", {{"system", "s"}, {"user", "a"}, {"assistant", "b"}, {"user", "q"}}, 8192, 1024,
       {{"system", "s"}, {"user", "a"}, {"assistant", "b"}, {"user", "q"}}, 1024},
      // 6 x 1,004 + 5 + 5 + the margin leave 962 of 7,000, under a quarter of the slot (1,750):
      // the oldest turn goes, its reply with it, and 2,970 are left.
      {"the oldest turn goes with its reply",
       {{"system", "s"}, {"user", k}, {"assistant", k}, {"user", k}, {"assistant", k}, {"user", k}, {"assistant", k}, {"user", "q"}},
       7000, 4096, {{"system", "s"}, {"user", k}, {"assistant", k}, {"user", k}, {"assistant", k}, {"user", "q"}}, 2970},
      {"a reply that would start the history goes too",
       {{"system", "s"}, {"user", k}, {"assistant", k}, {"user", "q"}}, 2100, 1024, {{"system", "s"}, {"user", "q"}}, 1024},
      {"the system message and the last question stay, with what room is left",
       {{"system", k}, {"user", k}, {"assistant", "b"}, {"user", k}}, 2100, 1024, {{"system", k}, {"user", k}}, 88},
      {"no room at all", {{"system", "s"}, {"user", std::string(3000, 'q')}}, 2048, 1024,
       {{"system", "s"}, {"user", std::string(3000, 'q')}}, 0},
  };
  for (const auto& c : cases) {
    ByteCounter counter;
    // The builder turns each candidate list into the request that would be sent, so what is
    // counted is the request and not the bare messages. There is no partial reply and no image
    // here.
    auto sized = fit_pass(c.in, c.slot, c.limit, counter, Json(), [](const Msgs& kept) { return build_api_messages(kept, "", {}); });
    ASSERT_TRUE(sized) << c.name;
    EXPECT_EQ(sized->messages, c.kept) << c.name;
    EXPECT_EQ(sized->max_tokens, c.max_tokens) << c.name;
    // Prompt, reply and margin must fit in the slot. The max covers the prompt that is too long by
    // itself: 3,009 tokens in a slot of 2,048 cannot fit, and the check then demands a reply of
    // zero.
    EXPECT_LE(sized->prompt_tokens + sized->max_tokens + context_margin, std::max(c.slot, sized->prompt_tokens + context_margin)) << c.name;
  }
}

// The limit of 8 leaves out the system message, hence 9 in all. The contents run from 0 to 18, so
// the last eight start at 11, an assistant message: trimming does not look for a user message to
// start on.
TEST(ChatMessages, TrimAndAlternate) {
  Msgs twenty{{"system", "s"}};
  for (int i = 0; i < 19; ++i) twenty.push_back({i % 2 ? "assistant" : "user", std::to_string(i)});
  auto trimmed = trim_messages(twenty, 8);
  ASSERT_EQ(trimmed.size(), 9u);
  EXPECT_EQ(trimmed[0].role, "system");
  EXPECT_EQ(trimmed[1].content, "11");
  // Two user messages in a row pass through unmerged; joining them is the work of
  // enforce_role_alternation.
  EXPECT_EQ(trim_messages({{"user", "a"}, {"user", "b"}}, 8).size(), 2u);

  // System messages are gathered at the front and joined by a blank line, and neighbours of the
  // same role are joined by a rule, the added text being trimmed. Assistant messages at either end
  // are dropped, so what remains starts and ends with the user. A system text that is blank as a
  // whole is dropped too.
  const struct {
    Msgs in, want;
  } cases[] = {
      {{{"user", "a"}, {"system", "S"}, {"user", "b"}}, {{"system", "S"}, {"user", "a\n\n---\n\nb"}}},
      {{{"assistant", "x"}, {"user", "q"}, {"assistant", "y"}}, {{"user", "q"}}},
      {{{"system", "one"}, {"system", " "}, {"user", "q"}}, {{"system", "one\n\n "}, {"user", "q"}}},
      {{{"system", " "}, {"assistant", "x"}}, {}},
      {{{"user", "a"}, {"user", "  b  "}, {"user", "c"}}, {{"user", "a\n\n---\n\nb\n\n---\n\nc"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(enforce_role_alternation(c.in), c.want);
}

// The hint is trimmed first, and a blank one changes nothing.
TEST(ChatMessages, StyleHints) {
  Msgs base{{"system", "Sys"}, {"user", "q"}};
  EXPECT_EQ(apply_reply_style_hint(base, "  "), base);
  // Applying the hint again must not repeat it, even when the second copy comes with blanks around
  // it.
  auto once = apply_reply_style_hint(apply_reply_style_hint(base, "Hint"), " Hint ");
  EXPECT_EQ(once[0].content, "Sys\n\nHint");
  auto inserted = apply_reply_style_hint({{"user", "q"}}, "Hint");
  EXPECT_EQ(inserted, (Msgs{{"system", "Hint"}, {"user", "q"}}));
  // A blank system text is replaced by the hint, so no empty lines are left in front of it.
  EXPECT_EQ(apply_reply_style_hint({{"system", " "}, {"user", "q"}}, "Hint")[0].content, "Hint");
  // A level that is not recognised gives the medium instruction. The level is not trimmed, so the
  // leading blank is enough to cause that.
  EXPECT_EQ(reply_length_instruction(" rich", false), reply_length_instruction("medium", false));
  EXPECT_TRUE(reply_length_instruction("short", true).starts_with("Adapt length to the question: be concise"));
}

// Images turn the user's content from a string into an array: the question first, then the images
// in the order given, which makes three parts for two images.
TEST(ChatMessages, ApiMessages) {
  Msgs list{{"system", "s"}, {"user", "q"}};
  Json withImages = build_api_messages(list, "", {"data:image/png;base64,AA", "data:image/jpeg;base64,BB"});
  ASSERT_EQ(withImages.size(), 2u);
  ASSERT_TRUE(withImages[1]["content"].is_array());
  EXPECT_EQ(withImages[1]["content"].size(), 3u);
  EXPECT_EQ(withImages[1]["content"][0], (Json{{"type", "text"}, {"text", "q"}}));
  EXPECT_EQ(withImages[1]["content"][2]["image_url"]["url"], "data:image/jpeg;base64,BB");

  // The reply so far goes last, exactly as written, for the server to go on with it.
  Json cont = build_api_messages(list, "  partiel \n", {});
  ASSERT_EQ(cont.size(), 3u);
  EXPECT_EQ(cont[2], (Json{{"role", "assistant"}, {"content", "  partiel \n"}}));
  // A partial reply made only of blanks adds no assistant message, so the request still ends with
  // the question.
  EXPECT_EQ(build_api_messages(list, " \n", {}).size(), 2u);
}

// At most three images are kept, and repeats count like any other. An image over the size limit or
// without the base64 marker is skipped on its own, so a good one after it still gets through.
TEST(ChatMessages, KeptImages) {
  std::string huge = "data:image/png;base64," + std::string(8'000'000, 'A');
  std::string ok = "data:image/png;base64,AAAA";
  EXPECT_EQ(keep_images({ok, ok, ok, ok}).size(), 3u);
  EXPECT_TRUE(keep_images({huge}).empty());
  EXPECT_TRUE(keep_images({"data:image/png,AAAAAAAAAAAA"}).empty());
  EXPECT_TRUE(keep_images({"data:image/"}).empty());
  EXPECT_EQ(keep_images({huge, ok}), std::vector<std::string>{ok});
}

// Known phrases are looked for first, whatever their case, and win over the status: a 503 with
// "compute error" is reported as saturated and not as still loading. The status decides only when
// no phrase matches.
TEST(ChatServerErrors, RuntimeAndCompute) {
  const std::string history = "historique invalide pour ce modèle. Ouvrez une nouvelle discussion si ça continue.";
  const std::string saturated = "le moteur a saturé (souvent plusieurs instances ou contexte trop grand). Réessayez.";
  EXPECT_EQ(friendly_runtime_error(400, "ROLES MUST ALTERNATE"), history);
  EXPECT_EQ(friendly_runtime_error(500, "roles must alternate user/assistant"), history);
  EXPECT_EQ(friendly_runtime_error(400, "Automatic parser generation failed"), history);
  EXPECT_EQ(friendly_runtime_error(503, "compute error"), saturated);
  EXPECT_EQ(friendly_runtime_error(500, ""), "le moteur local a échoué (erreur 500). Réessayez.");
  // The server's own message is not shown for this failure; the user gets the fixed text.
  EXPECT_EQ(friendly_runtime_error(500, R"({"error":{"code":500,"message":"scripted failure","type":"server_error"}})"),
            engine_failed_text);
  EXPECT_EQ(friendly_runtime_error(500, "ggml compute error"), saturated);
  EXPECT_EQ(friendly_runtime_error(503, "x"), "le modèle charge encore. Réessayez dans un instant.");
  EXPECT_EQ(friendly_runtime_error(404, ""), "erreur runtime (404): ");
  std::string body;
  // An unrecognised body is quoted up to 280 characters: 140 pairs of "éa", which are 420 bytes.
  // Counting characters keeps the cut from splitting an "é".
  for (int i = 0; i < 500; ++i) body += "\xC3\xA9\x61";  // 1,000 characters
  std::string want = "erreur runtime (502): ";
  for (int i = 0; i < 140; ++i) want += "\xC3\xA9\x61";
  EXPECT_EQ(friendly_runtime_error(502, body), want);
  // Two server texts have their own advice, whatever the status.
  EXPECT_EQ(friendly_runtime_error(500, R"({"error":{"code":500,"message":"image input is not supported - hint: if this )"
                                        R"(is unexpected, you may need to provide the mmproj","type":"server_error"}})"),
            image_without_projector_text);
  EXPECT_EQ(friendly_runtime_error(400, R"({"error":{"code":400,"message":"request (9000 tokens) exceeds the available )"
                                        R"(context size (8192 tokens), try increasing it","type":"exceed_context_size_error",)"
                                        R"("n_prompt_tokens":9000,"n_ctx":8192}})"),
            over_context_text);

  const std::string memory = "mémoire saturée côté modèle. Baissez le contexte ou réessayez.";
  EXPECT_EQ(friendly_compute_error("OOM"), memory);
  // The match is on any part of the text, not on whole words: "zoom" contains "oom" and gets the
  // memory advice.
  EXPECT_EQ(friendly_compute_error("zoom failed"), memory);
  EXPECT_EQ(friendly_compute_error("Compute buffer"), memory);
  // Text that matches nothing is put after the prefix as it came, so the prefix can appear twice
  // and capitals are kept.
  EXPECT_EQ(friendly_compute_error("erreur runtime"), "erreur runtime: erreur runtime");
  EXPECT_EQ(friendly_compute_error("ÉCHEC"), "erreur runtime: ÉCHEC");
}

}  // namespace
}  // namespace quorel::chat
