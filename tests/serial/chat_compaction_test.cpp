// Compaction and project memory facts against the llama-server double: refusals, the anchor
// and gap rules for the summary's date, "chat:compacted", one job at a time, and the request.
#include <gtest/gtest.h>

#include <format>
#include <future>
#include <iostream>
#include <thread>

#include "app/dispatch.hpp"
#include "chat/compaction.hpp"
#include "chat/memory_facts.hpp"
#include "chat/transcript.hpp"
#include "commands/commands.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using chattest::ChatDouble;

// Scripts one complete answer: the text in braces becomes a one-element chunk list, and the "stop"
// finish reason marks a natural end. Without that reason the answer would count as unfinished, as
// the CutAnswer tests show.
Json reply(const std::string& text) { return Json{{"chunks", {text}}, {"finish_reason", "stop"}}; }

class CompactionTest : public ::testing::Test {
 protected:
  // The date is given by hand because compaction picks its range and dates its summary from these
  // values. The helper returns a value, so it uses EXPECT_TRUE: googletest's fatal ASSERT macros
  // compile only in functions returning void.
  Message add(const std::string& role, const std::string& content, const std::string& at) {
    auto m = d.db->insert_message(d.conversation_id, role, content, at, std::nullopt);
    EXPECT_TRUE(m) << m.error();
    return *m;
  }
  // Without an anchor the range runs to the last message; with one it ends just before the anchor.
  Result<Message> compact(std::optional<std::string> anchor = std::nullopt) {
    return chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, anchor);
  }
  // googletest builds a new fixture object for each test, so no store, script, flag or recorded
  // event carries over from one test to the next.
  ChatDouble d;
};

// The old summary at second 01 splits the conversation: "ancien" lies before it and must not be
// sent again, while the messages at seconds 02 and 04 form the new transcript. The tool message at
// second 03 falls inside the range but is skipped because of its role.
TEST_F(CompactionTest, SummarisesSinceTheLastSummaryAndAnnouncesIt) {
  d.start(Json::array({reply("  Le résumé.  ")}));
  add("user", "ancien", "2024-01-01T00:00:00+00:00");
  add("summary", "vieux résumé", "2024-01-01T00:00:01+00:00");
  add("user", "Quelle heure ?", "2024-01-01T00:00:02+00:00");
  add("tool", "ignoré", "2024-01-01T00:00:03+00:00");
  add("assistant", "Midi.", "2024-01-01T00:00:04+00:00");
  auto summary = compact();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->role, "summary");
  // The scripted reply has two spaces on each side, so this also checks that the answer is trimmed
  // before it is stored.
  EXPECT_EQ(summary->content, "Le résumé.");
  auto events = d.events.of("chat:compacted");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["conversation_id"], d.conversation_id);
  // The announced message is the stored one: its id must match the returned summary.
  EXPECT_EQ(events[0]["message"]["id"], summary->id);
  EXPECT_FALSE(d.compact.busy.load());

  auto body = d.chat_bodies().at(0);
  // The first 30 characters hold the token limit and the start of the message list, so this fixes
  // both the value 700 and the order of the leading keys.
  EXPECT_EQ(dump_compact(body).substr(0, 30), R"({"max_tokens":700,"messages":[)");
  EXPECT_EQ(body["model"], "local");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["return_progress"], true);
  // Comparing the printed text catches a loss of precision: a float 0.2 widened to double would
  // print as 0.20000000298023224.
  EXPECT_EQ(dump_compact(body["temperature"]), "0.2");
  const std::string prompt = body["messages"][0]["content"];
  EXPECT_TRUE(prompt.starts_with("Résume la conversation suivante en français"));
  // Checking the very end of the prompt proves that nothing follows the last reply and that the
  // tool message left no trace between the two entries.
  EXPECT_TRUE(prompt.ends_with("---\n\nUtilisateur :\nQuelle heure ?\n\nAssistant :\nMidi.\n\n"));
  EXPECT_EQ(prompt.find("ancien"), std::string::npos);
  EXPECT_TRUE(d.requests().back()["authorized"]);
}

// Whether the last reply is unfinished is what the turn recorded: a finished reply compacts
// whatever its last characters, in any script.
TEST_F(CompactionTest, AFinishedLastReplyCompactsWhateverItsText) {
  for (const char* ending : {"Cordialement,\nL'équipe support", "Best regards,\nJohn Smith", "ขอบคุณมากค่ะ",
                             "Options:\n- Yes\n- No", "Écrivez à contact@exemple.fr", "La version est v2.4.1",
                             "Le dossier est /home/marie/projets/", "Je vous souhaite une excellente journée…"}) {
    // A fresh double for each ending gives a conversation of exactly two messages with no earlier
    // summary, so the ending is the only thing that varies. The reply is never marked unfinished
    // here.
    ChatDouble fresh;
    fresh.start(Json::array({reply("Résumé.")}));
    ASSERT_TRUE(fresh.db->insert_message(fresh.conversation_id, "user", "Bonjour", "2024-01-01T00:00:00+00:00", std::nullopt));
    ASSERT_TRUE(fresh.db->insert_message(fresh.conversation_id, "assistant", ending, "2024-01-01T00:00:01+00:00", std::nullopt));
    auto summary = chat::compact_conversation(*fresh.db, fresh.runtime, fresh.compact, fresh.events, fresh.conversation_id,
                                              std::nullopt);
    EXPECT_TRUE(summary) << ending << ": " << summary.error();
  }
}

// One conversation grows step by step, and each step changes one reason for refusal. The order
// matters: the successful call near the end stores a summary, which would change the range for
// later calls.
TEST_F(CompactionTest, Refusals) {
  d.start(Json::array({reply("R")}));
  EXPECT_EQ(compact().error(), "pas assez de messages à compacter");
  // On the same empty conversation the error differs from the line above, so an unknown anchor is
  // reported before the messages are counted.
  EXPECT_EQ(compact("x").error(), "message d'ancrage introuvable");
  auto q = add("user", "Q", "2024-01-01T00:00:00+00:00");
  // One message is not enough.
  EXPECT_EQ(compact().error(), "pas assez de messages à compacter");
  EXPECT_EQ(compact(q.id).error(), "pas assez de messages à compacter");  // the anchor opens the range
  EXPECT_EQ(compact("absent").error(), "message d'ancrage introuvable");
  // A blank reply does not count as an entry: the conversation now has two rows but still a single
  // usable message.
  add("assistant", "   ", "2024-01-01T00:00:01+00:00");
  EXPECT_EQ(compact().error(), "pas assez de messages à compacter");
  auto cut = add("assistant", "La réponse continue avec...", "2024-01-01T00:00:02+00:00");
  // The flag set here is what makes the reply unfinished. The trailing dots in its text do not
  // decide it.
  ASSERT_TRUE(d.db->update_reply(cut.id, cut.content, true));
  EXPECT_EQ(compact().error(), "réponse incomplète : compactage reporté");
  // With this message as the anchor, the range holds "Q" and the cut reply, two usable entries, so
  // the call goes through where the unanchored one was put off.
  auto later = add("user", "Suite ?", "2024-01-01T00:00:03+00:00");
  EXPECT_TRUE(compact(later.id));  // an anchor skips the unfinished-reply test
  EXPECT_EQ(chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, std::string(81, 'c'), std::nullopt).error(),
            "conversation invalide");
  d.compact.busy.store(true);
  EXPECT_EQ(compact().error(), "un compactage est déjà en cours");
  // A refused call must leave the flag as it found it, since it belongs to the job that is
  // running. Clearing it here would let a third job start beside that one.
  EXPECT_TRUE(d.compact.busy.load());
  d.compact.busy.store(false);
  // Of all the calls above only the anchored one reached the server, so the refusals are decided
  // before any request is sent.
  EXPECT_TRUE(d.chat_bodies().size() == 1u);
  (void)cut;
}

// A last reply that ends a list with an amount, closed bold or closed code is finished.
TEST_F(CompactionTest, AFinishedListReplyIsCompacted) {
  d.start(Json::array({reply("R")}));
  // Counts seconds across the rounds: the first pair gets 00 and 01, the last 06 and 07, so no two
  // messages share a date and their order is never in doubt.
  int at = 0;
  for (const char* last : {"- Le total est **42**", "- Total : 12 €", "* Servir **bien frais**", "- lancez `make`"}) {
    add("user", "Q", std::format("2030-01-01T00:00:{:02}+00:00", at++));
    add("assistant", std::string("- Un\n") + last, std::format("2030-01-01T00:00:{:02}+00:00", at++));
    // Four compactions run against a script of one reply, so the test relies on the double still
    // answering once its script is used up.
    auto summary = compact();
    EXPECT_TRUE(summary) << last << ": " << summary.error();
  }
}

TEST_F(CompactionTest, AnchoredSummaryIsDatedJustBeforeTheAnchor) {
  d.start(Json::array({reply("R")}));
  add("user", "a", "2024-05-01T10:00:00+00:00");
  add("assistant", "b.", "2024-05-01T10:00:01+00:00");
  // Read as an instant, the +02:00 offset puts this anchor about two hours before the other
  // messages. The test can pass only if the range does not follow converted instants, as otherwise
  // nothing would come before the anchor.
  auto anchor = add("user", "c", "2024-05-01T10:00:02.500+02:00");
  auto summary = compact(anchor.id);
  ASSERT_TRUE(summary) << summary.error();
  // One millisecond is taken from the anchor's date, 02.500 becoming 02.499, and the offset is
  // kept as written. The summary thus sorts after the messages it covers and before the anchor.
  EXPECT_EQ(summary->created_at, "2024-05-01T10:00:02.499+02:00");
}

TEST_F(CompactionTest, EntriesLeftOutAreNotHiddenBehindTheSummary) {
  d.start(Json::array({reply("R")}), 8192);  // 5,000 tokens then 7,500: the second cannot follow
  // At about four characters a token, 20,000 characters make 5,000 tokens, which fit under 8,192.
  // The next 30,000 would bring the total to 12,500.
  add("user", std::string(20'000, 'a'), "2024-05-01T10:00:00+00:00");
  add("assistant", std::string(30'000, 'b') + ".", "2024-05-01T10:00:01+00:00");
  add("user", "c", "2024-05-01T10:00:02+00:00");
  add("assistant", "d.", "2024-05-01T10:00:03+00:00");
  auto summary = compact();
  ASSERT_TRUE(summary) << summary.error();
  // The date comes from the first message left out: 10:00:01 less one millisecond. A date after
  // the last message would hide three messages that the next compaction, which starts at the last
  // summary, would then never read.
  EXPECT_EQ(summary->created_at, "2024-05-01T10:00:00.999+00:00");
  auto listed = d.db->list_messages(d.conversation_id);
  // The four messages plus the summary: compaction adds a row and deletes none.
  ASSERT_EQ(listed->size(), 5u);
  EXPECT_EQ((*listed)[1].role, "summary");  // before the first message it does not cover
}

// A first message too long for the transcript is cut and covered: the summary stands after it,
// so the next compaction starts past it instead of summarising nothing again.
TEST_F(CompactionTest, AnOversizedFirstMessageIsCutAndCovered) {
  d.start(Json::array({reply("R1"), reply("R2")}), 8192);  // 15,000 tokens
  add("user", std::string(60'000, 'a'), "2024-05-01T10:00:00+00:00");
  auto second = add("assistant", "b.", "2024-05-01T10:00:01+00:00");
  auto summary = compact();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->created_at, "2024-05-01T10:00:00.999+00:00");  // just before the message it left out
  const std::string prompt = d.chat_bodies().at(0)["messages"][0]["content"];
  // The long message is shortened and not dropped: its heading and the start of its text still
  // reach the model.
  EXPECT_NE(prompt.find("Utilisateur :\naaaa"), std::string::npos);
  add("user", "c", "2024-05-01T10:00:02+00:00");
  add("assistant", "d.", "2024-05-01T10:00:03+00:00");
  ASSERT_TRUE(compact());
  const std::string next = d.chat_bodies().at(1)["messages"][0]["content"];
  // The second transcript starts at "b.", the message the first summary left out, and has no trace
  // of the long one. If the first summary had been dated before the long message, that message
  // would fill the transcript again.
  EXPECT_TRUE(next.ends_with("---\n\nAssistant :\nb.\n\nUtilisateur :\nc\n\nAssistant :\nd.\n\n")) << next.substr(0, 200);
  (void)second;
}

// As in a stream chunk, "error": null beside the answer is no error.
TEST_F(CompactionTest, ANullErrorMemberIsNoError) {
  // The raw line has no finish reason, so the test relies on the double to end the stream
  // properly, which it does unless the script asks for "truncate".
  d.start(Json::array({Json{{"chunks", Json::array()},
                             {"raw", {R"(data: {"error":null,"choices":[{"delta":{"content":"Le résumé."}}]})"}}}}));
  add("user", "q", "2024-05-01T10:00:00+00:00");
  add("assistant", "r.", "2024-05-01T10:00:01+00:00");
  auto summary = compact();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->content, "Le résumé.");
}

// Each failure keeps its own explanation in brackets after a common prefix. The cases cover an
// answer that is blank once trimmed, an HTTP error status, a body that is not an event stream, and
// an error arriving after some text. In the last case the text already received, "Le début", must
// not become a summary.
TEST_F(CompactionTest, ServerFailuresAreWrapped) {
  const struct {
    Json script;
    std::string error;
  } cases[] = {
      {Json::array({reply("   ")}), "compactage impossible (résumé vide)"},
      {Json::array({Json{{"status", 500}}}),
       "compactage impossible (le moteur local a échoué (erreur 500). Réessayez.)"},
      {Json::array({Json{{"chunks", Json::array()}, {"raw", {"<html><body>502</body></html>"}}}}),
       "compactage impossible (réponse du modèle illisible. Réessayez, ou changez de modèle.)"},
      {Json::array({Json{{"chunks", {"Le début"}}, {"error", "CUDA out of memory"}}}),
       "compactage impossible (mémoire saturée côté modèle. Baissez le contexte ou réessayez.)"},
  };
  for (const auto& c : cases) {
    ChatDouble fresh;
    fresh.start(c.script);
    for (auto [role, text] : {std::pair{"user", "q"}, std::pair{"assistant", "r."}})
      ASSERT_TRUE(fresh.db->add_message(fresh.conversation_id, role, text));
    auto r = chat::compact_conversation(*fresh.db, fresh.runtime, fresh.compact, fresh.events, fresh.conversation_id,
                                        std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // A failure must announce nothing, or the page would show a summary that does not exist, and
    // it must release the busy flag, or every later compaction would be refused.
    EXPECT_TRUE(fresh.events.of("chat:compacted").empty());
    EXPECT_FALSE(fresh.compact.busy.load());
  }
}

class FactsTest : public ::testing::Test {
 protected:
  // Messages belong to a conversation and facts to a project, so the conversation must be linked
  // to the project before a proposal can find any messages.
  void SetUp() override {
    auto p = d.db->create_project("P", "");
    ASSERT_TRUE(p);
    project = p->id;
    ASSERT_TRUE(d.db->set_conversation_project(d.conversation_id, project));
  }
  // An empty id stands for the fixture's project, so this helper cannot be used to test an empty
  // project id.
  Result<std::vector<std::string>> propose(std::string id = {}) {
    return chat::propose_project_memories(*d.db, d.runtime, d.generation, d.compact, id.empty() ? project : id);
  }
  // Numbering and roles restart at each call: add_messages(1) after add_messages(3) adds another
  // user message "m0", not an assistant's "m3".
  void add_messages(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(d.db->add_message(d.conversation_id, i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
  }
  ChatDouble d;
  std::string project;
};

// Three clean-ups meet here. "Déjà su" is dropped because it equals the stored "déjà  SU" once
// case and repeated spaces are ignored. "L'utilisateur aime le thé" loses its subject and gains a
// capital, giving "Aime le thé". The project id is passed with spaces around it and must still be
// found.
TEST_F(FactsTest, ProposesNewFacts) {
  d.start(Json::array({reply(R"({"facts": ["Préfère les tableaux", "Déjà su", "L'utilisateur aime le thé"]})")}));
  ASSERT_TRUE(d.db->add_project_memory(project, "déjà  SU"));
  add_messages(4);
  auto facts = propose("  " + project + " ");
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(*facts, (std::vector<std::string>{"Préfère les tableaux", "Aime le thé"}));
  const std::string prompt = d.chat_bodies().at(0)["messages"][0]["content"];
  // The known fact goes to the model exactly as stored, double space included: the loose form
  // serves only for comparing.
  EXPECT_NE(prompt.find("Déjà mémorisé:\n- déjà  SU\n\nConversation:\n---\nUtilisateur :\nm0\n\n"), std::string::npos);
  EXPECT_FALSE(d.compact.busy.load());
}

TEST_F(FactsTest, ANullErrorMemberIsNoError) {
  d.start(Json::array({Json{{"chunks", Json::array()},
                             {"raw", {R"(data: {"choices":[{"delta":{"content":"{\"facts\": [\"Aime le thé\"]}"}}],"error":null})"}}}}));
  add_messages(4);
  auto facts = propose();
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(*facts, std::vector<std::string>{"Aime le thé"});
}

// The steps build on each other: three messages are too few, the empty envelope makes four rows
// but still three entries, and one more message reaches the minimum of four.
TEST_F(FactsTest, Refusals) {
  d.start(Json::array({reply(R"({"facts": []})")}));
  const std::string too_little = "pas assez de discussion (au moins 4 messages dans le projet)";
  add_messages(3);
  EXPECT_EQ(propose().error(), too_little);
  ASSERT_TRUE(d.db->add_message(d.conversation_id, "user",
                                "<!--quorel:attach:v1-->\n{\"files\":[],\"body\":\"\"}\n<!--quorel:llm-->\nx"));
  EXPECT_EQ(propose().error(), too_little);  // an empty envelope is no entry
  add_messages(1);
  // An empty list from the model is reported as an error and not as an empty success.
  EXPECT_EQ(propose().error(), "Aucune nouvelle préférence trouvée");
  // The setting is read whatever its case. It changes the message for an empty result, while the
  // refusals checked below stay in French.
  d.db->set_setting("ui_lang", "En");
  EXPECT_EQ(propose().error(), "No new preferences found");
  EXPECT_EQ(propose(std::string(81, 'p')).error(), "projet invalide");
  // A proposal is refused while a chat reply is being generated. Compaction has no such test here,
  // as it is not even given the generation flag.
  d.generation.busy.store(true);
  EXPECT_EQ(propose().error(), "attendez la fin de la réponse en cours");
  d.generation.busy.store(false);
  // Proposals and compactions share this one flag, so neither can start while the other runs.
  d.compact.busy.store(true);
  EXPECT_EQ(propose().error(), "un traitement est déjà en cours");
  d.compact.busy.store(false);
}


// On a slow machine the server reads a long transcript for minutes before its first word. Its
// progress reports keep the request alive as they keep a chat turn alive; only silence ends it
// (shortened to one second here), and the exit's stop ends it at once.
TEST(CompactionWait, ProgressKeepsTheRequestAliveSilenceAndTheExitEndIt) {
  // The answer comes after 2,500 ms, well past the one-second limit on silence used below. A
  // report every 200 ms keeps resetting that limit, while 0 means no reports, so the limit expires
  // first.
  auto slow = [](int progress_ms) {
    return Json::array({Json{{"chunks", {"Le résumé."}}, {"prompt_ms", 2500}, {"progress_ms", progress_ms}}});
  };
  auto with_messages = [](ChatDouble& d) {
    for (auto [role, text] : {std::pair{"user", "q"}, std::pair{"assistant", "r."}})
      ASSERT_TRUE(d.db->add_message(d.conversation_id, role, text));
  };
  {
    ChatDouble d;
    d.start(slow(200));
    with_messages(d);
    auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt,
                                              std::chrono::seconds(1));
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->content, "Le résumé.");
  }
  {
    ChatDouble d;
    d.start(slow(0));
    with_messages(d);
    auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt,
                                              std::chrono::seconds(1));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "compactage impossible (le modèle ne répond plus (timeout). Réessayez.)");
  }
  {
    ChatDouble d;
    d.start(slow(200));
    auto p = d.db->create_project("P", "");
    ASSERT_TRUE(p);
    ASSERT_TRUE(d.db->set_conversation_project(d.conversation_id, p->id));
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(d.db->add_message(d.conversation_id, i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
    // The stop comes at 500 ms, after the proposal has begun, because a call clears any stop asked
    // before it, and long before the answer at 2,500 ms. Reports arrive every 200 ms, so the
    // silence limit cannot be what ends the call.
    std::thread exit_stop([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      d.compact.cancel.store(true);
    });
    auto facts = chat::propose_project_memories(*d.db, d.runtime, d.generation, d.compact, p->id, std::chrono::seconds(1));
    // The join comes before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread that is still joinable would terminate the whole program.
    exit_stop.join();
    ASSERT_FALSE(facts);
    EXPECT_EQ(facts.error(), "proposition impossible (requête annulée)");  // heard before the answer came
    EXPECT_EQ(d.chat_bodies().at(0)["return_progress"], true);
  }
}

// The commands as the page calls them, over the fixture's store, server and flags.
class FixtureCommands {
 public:
  explicit FixtureCommands(ChatDouble& d) : d_(d) {
    // Builds a shared_ptr that owns nothing, by aliasing an empty one: it points at the object but
    // has no reference count and deletes nothing. The state needs shared pointers while these
    // objects are members of the double, which must therefore outlive this class.
    auto unowned = [](auto& object) { return std::shared_ptr<std::remove_reference_t<decltype(object)>>(std::shared_ptr<void>(), &object); };
    state_.db = d.db;
    state_.runtime = unowned(d.runtime);
    state_.generation = unowned(d.generation);
    state_.compact = unowned(d.compact);
  }
  // The command name must exist in the table, since the lookup result is used directly. Events go
  // to the double's own recorder, so tests can read them there. The stop tests call this from two
  // threads at once, one running a job and the other stopping it.
  Result<Json> run(const std::string& command, Json args = Json::object()) {
    Call call(command, args, state_, d_.events);
    return table_.find(command)->work(call);
  }

 private:
  ChatDouble& d_;
  AppState state_;
  CommandTable table_ = commands::build_command_table();
};

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Checks once more after the deadline, so a condition that became true during the last 10 ms
  // sleep still counts.
  return done();
}

// One pair is enough for a compaction. A fact proposal needs two, which give the minimum of four
// messages.
void add_exchange(ChatDouble& d, int pairs = 1) {
  for (int i = 0; i < pairs; ++i)
    for (auto [role, text] : {std::pair{"user", "Je pars à Lyon en mai."}, std::pair{"assistant", "C'est noté."}})
      ASSERT_TRUE(d.db->add_message(d.conversation_id, role, text));
}

// Returns an empty id if the project could not be created, after recording the failure, because a
// function with a result cannot use ASSERT.
std::string in_project(ChatDouble& d) {
  auto p = d.db->create_project("P", "");
  EXPECT_TRUE(p);
  EXPECT_TRUE(d.db->set_conversation_project(d.conversation_id, p->id));
  return p ? p->id : std::string();
}

// The page's Stop, while the server still reads a long prompt (20 s here, with or without its
// progress reports), ends a compaction and a fact proposal at once: nothing is stored or
// proposed, and the answer says the request was cancelled, which the page does not show as a
// failure. The latency from the stop to the answer is printed for the record.
TEST(ModelCallStop, StopGenerationEndsACompactionAndAFactProposalWhileThePromptIsRead) {
  const struct {
    const char* name;
    int progress_ms;
    bool facts;
    const char* stopped;
  } cases[] = {
      {"compaction, progress reported", 200, false, "compactage impossible (requête annulée)"},
      {"compaction, silent server", 0, false, "compactage impossible (requête annulée)"},
      {"fact proposal, progress reported", 200, true, "proposition impossible (requête annulée)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatDouble d;
    d.start(Json::array({Json{{"chunks", {"- Part à Lyon en mai"}}, {"prompt_ms", 20'000}, {"progress_ms", c.progress_ms}}}));
    const std::string project = c.facts ? in_project(d) : std::string();
    add_exchange(d, 2);
    FixtureCommands commands(d);
    // The launch policy forces a real thread; a deferred call would start only at get(), after the
    // stop. If an ASSERT leaves the loop early, the future's destructor waits for the call to end,
    // and as it is declared last it is destroyed first, while the objects captured by reference
    // still exist.
    auto call = std::async(std::launch::async, [&] {
      return c.facts ? commands.run("propose_project_memory_facts", Json{{"projectId", project}})
                     : commands.run("compact_chat", Json{{"conversationId", d.conversation_id}, {"beforeMessageId", nullptr}});
    });
    // The stop must reach a request in progress, so the test first waits for the double to have
    // recorded it. A stop sent earlier could be cleared when the call begins.
    ASSERT_TRUE(wait_until([&] { return d.chat_bodies().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the reading
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(commands.run("stop_generation"));
    // The 10-second limit is half the 20-second prompt, so a call that ignored the stop and simply
    // ran to its end would not pass.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop was not heard";
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped_at);
    std::cout << "[ stop latency ] " << c.name << ": " << latency.count() << " ms\n";
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.stopped);
    auto listed = d.db->list_messages(d.conversation_id);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 4u);  // no summary
    EXPECT_TRUE(d.events.of("chat:compacted").empty());
    EXPECT_FALSE(d.compact.busy.load());
  }
}

// A stop asked before a compaction began (the last turn's, or one with nothing to stop) does
// not end it; and a compaction refused because another runs leaves the running one's stop.
TEST(ModelCallStop, AnEarlierStopDoesNotEndTheNextCall) {
  ChatDouble d;
  d.start(Json::array({reply("Le résumé.")}));
  add_exchange(d);
  FixtureCommands commands(d);
  // Succeeds with nothing running, and may leave a stop recorded that the next call has to clear.
  ASSERT_TRUE(commands.run("stop_generation"));
  auto summary = commands.run("compact_chat", Json{{"conversationId", d.conversation_id}});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ((*summary)["content"], "Le résumé.");

  // Both flags are set by hand to imitate another job that has just been told to stop.
  d.compact.busy.store(true);
  d.compact.cancel.store(true);
  EXPECT_EQ(commands.run("compact_chat", Json{{"conversationId", d.conversation_id}}).error(),
            "un compactage est déjà en cours");
  // A call may clear the stop only once it has taken the busy flag. Clearing it before that test
  // would lose the stop meant for the running job.
  EXPECT_TRUE(d.compact.cancel.load());
}

// A compaction asked while the model still loads waits for the load; a stop ends that wait too.
TEST(ModelCallStop, StopEndsTheWaitForAModelStart) {
  ChatDouble d;
  d.start(Json::array({reply("Le résumé.")}));
  add_exchange(d);
  // The fixture's server is already up, so it is stopped and started again with a readiness delay
  // of 60 seconds, which holds the model in its loading state for the whole test.
  ASSERT_TRUE(d.runtime.stop());
  d.fake.set("LLAMA_FAKE_READY_MS", "60000");
  auto loading = std::async(std::launch::async, [&] {
    return d.runtime.start(d.sandbox.make_model("model.gguf").string(), runtime::make_opts(32768, "cpu"), std::nullopt);
  });
  // Running is reported before the model is ready. Waiting for it ensures that the compaction
  // finds a model loading and not a stopped one.
  ASSERT_TRUE(wait_until([&] { return d.runtime.status().running; }));
  FixtureCommands commands(d);
  auto call = std::async(std::launch::async, [&] {
    return commands.run("compact_chat", Json{{"conversationId", d.conversation_id}});
  });
  // No request is sent during the load, so there is nothing to poll for; the pause gives the
  // compaction time to enter its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(commands.run("stop_generation"));
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop was not heard";
  EXPECT_EQ(call.get().error(), "compactage impossible (requête annulée)");
  // Ends the pending start as well, so the get() below does not have to sit out the 60 seconds.
  d.runtime.stop();
  (void)loading.get();
  // The cancelled compaction never reached the server.
  EXPECT_TRUE(d.chat_bodies().empty());
}

// An answer that ended with neither a finish reason nor "[DONE]" was cut short (the server
// died on a body that closing ends, or stopped writing): it is no summary and no list of facts.
TEST(CutAnswer, IsNoSummaryAndProposesNothing) {
  const Json died = Json{{"chunks", {"Résumé partiel"}}, {"close_delimited", true}, {"exit_after_chunks", true}};
  const Json closed = Json{{"chunks", {"Résumé partiel"}}, {"close_delimited", true}, {"truncate", true}};
  const Json unended = Json{{"chunks", {"Résumé partiel"}}, {"truncate", true}};
  const std::string engine_stopped = "le moteur s'est arrêté. Relancez une réponse.";
  for (const Json& turn : {died, closed, unended}) {
    SCOPED_TRACE(dump_compact(turn));
    {
      ChatDouble d;
      d.start(Json::array({turn}));
      add_exchange(d);
      auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt);
      // Records the failure without leaving the test, so the checks on stored messages and events
      // below still run and show how far the partial text got.
      if (summary) ADD_FAILURE() << "stored as the summary: " << summary->content;
      else EXPECT_EQ(summary.error(), "compactage impossible (" + engine_stopped + ")");
      EXPECT_EQ(d.db->list_messages(d.conversation_id)->size(), 2u);
      EXPECT_TRUE(d.events.of("chat:compacted").empty());
    }
    {
      ChatDouble d;
      Json facts = turn;
      // The list is cut in the middle of its second item. Its first line would pass for a whole
      // fact, so the test shows that nothing is kept from a cut answer, not even the parts that
      // look complete.
      facts["chunks"] = {"- Part à Lyon\n- Préfère le"};
      d.start(Json::array({facts}));
      const std::string project = in_project(d);
      // Two pairs reach the four-message minimum, so the error can only come from the cut answer.
      add_exchange(d, 2);
      auto proposed = chat::propose_project_memories(*d.db, d.runtime, d.generation, d.compact, project);
      if (proposed) ADD_FAILURE() << "proposed: " << dump_compact(Json(*proposed));
      else EXPECT_EQ(proposed.error(), "proposition impossible (" + engine_stopped + ")");
    }
  }
}

// A natural finish reason ends an answer, "[DONE]" or not; "[DONE]" without one leaves the
// answer unfinished: no summary.
TEST(CutAnswer, OnlyTheModelsOwnEndEndsTheAnswer) {
  // The stream stops right after a chunk that carries "stop", with no "[DONE]" behind it.
  const Json finish_only = Json{{"chunks", Json::array()}, {"close_delimited", true}, {"truncate", true},
                               {"raw", {R"(data: {"choices":[{"delta":{"content":"Le résumé."},"finish_reason":"stop"}]})"}}};
  // The empty string gives the blank line that separates two events in a server-sent stream.
  const Json done_only = Json{{"chunks", Json::array()}, {"truncate", true},
                             {"raw", {R"(data: {"choices":[{"delta":{"content":"Le résumé."}}]})", "", "data: [DONE]"}}};
  for (const auto& [turn, ends] : {std::pair{finish_only, true}, std::pair{done_only, false}}) {
    SCOPED_TRACE(dump_compact(turn));
    ChatDouble d;
    d.start(Json::array({turn}));
    add_exchange(d);
    auto summary = chat::compact_conversation(*d.db, d.runtime, d.compact, d.events, d.conversation_id, std::nullopt);
    if (ends) {
      ASSERT_TRUE(summary) << summary.error();
      EXPECT_EQ(summary->content, "Le résumé.");
    } else {
      ASSERT_FALSE(summary) << summary->content;
      // This message differs from the one for a stopped engine: "[DONE]" shows that the server
      // closed the stream itself, but the model gave no reason for ending.
      EXPECT_EQ(summary.error(), "compactage impossible (réponse inachevée du modèle)");
    }
  }
}

// The model's layout lines ("---", "1.", "« »") take no real fact's place among the five.
TEST_F(FactsTest, LayoutLinesTakeNoFactsPlace) {
  // Seven entries come in and three hold no words. Taking the first five before filtering would
  // leave only "Préfère le thé" and "Code en C++"; filtering first keeps all four real facts.
  // "Code en C++" also shows that closing symbols are not stripped from a real fact.
  d.start(Json::array({reply(
      R"({"facts": ["Préfère le thé", "---", "1.", "« »", "Code en C++", "Utilise Debian", "Travaille le matin"]})")}));
  add_messages(4);
  auto facts = propose();
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(*facts, (std::vector<std::string>{"Préfère le thé", "Code en C++", "Utilise Debian", "Travaille le matin"}));
}

}  // namespace
}  // namespace quorel
