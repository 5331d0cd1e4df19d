// Project fact proposals against the llama-server double: the request asks for the facts as a
// JSON object held by a schema, and the proposal is that object's list, read as text.
#include <gtest/gtest.h>

#include "chat/memory_facts.hpp"
#include "support/chat_fixture.hpp"

namespace quorel {
namespace {

using chattest::ChatDouble;
using Facts = std::vector<std::string>;

struct Proposed {
  Result<Facts> facts;
  Json body;  // the chat request's body
};

// One proposal in a fresh project of four messages, the server answering `chunks`.
Proposed propose(const std::vector<std::string>& chunks, const char* finish = "stop", const char* lang = "fr",
                 const std::string& known = {}) {
  ChatDouble d;
  d.start(Json::array({Json{{"chunks", chunks}, {"finish_reason", finish}}}));
  auto p = d.db->create_project("P", "");
  EXPECT_TRUE(p);
  EXPECT_TRUE(d.db->set_conversation_project(d.conversation_id, p->id));
  if (!known.empty()) {
    EXPECT_TRUE(d.db->add_project_memory(p->id, known));
  }
  d.db->set_setting("ui_lang", lang);
  for (auto [role, text] : {std::pair{"user", "Je code en Rust."}, std::pair{"assistant", "Noté."},
                            std::pair{"user", "Je livre avant juin."}, std::pair{"assistant", "D'accord."}})
    EXPECT_TRUE(d.db->add_message(d.conversation_id, role, text));
  auto facts = chat::propose_project_memories(*d.db, d.runtime, d.generation, d.compact, p->id);
  auto bodies = d.chat_bodies();
  return {std::move(facts), bodies.empty() ? Json() : bodies.front()};
}

// What the model answers when the schema holds it, for the twelve situations where it used to
// answer in free lines (a heading, commentary, "nothing new" in words, a cut line, markup).
TEST(FactProposal, TheSchemasListIsTheProposal) {
  const std::string none_fr = "Aucune nouvelle préférence trouvée";
  const std::string cut = "proposition impossible (réponse inachevée du modèle)";
  const struct {
    const char* situation;
    std::vector<std::string> chunks;
    const char* finish;
    const char* lang;
    std::string known;
    Facts want;
    std::string error;
  } cases[] = {
      {"a heading over the facts", {R"({"facts": ["Préfère les réponses courtes", "Code en Rust"]})"}, "stop", "fr", {},
       {"Préfère les réponses courtes", "Code en Rust"}, {}},
      {"a heading per kind", {R"({"facts":["Utilise Debian 12","Livre avant juin"]})"}, "stop", "fr", {},
       {"Utilise Debian 12", "Livre avant juin"}, {}},
      {"an English introduction", {R"({"facts": ["Prefers dark mode"]})"}, "stop", "en", {}, {"Prefers dark mode"}, {}},
      {"commentary after the facts", {R"({"facts": ["Préfère le thé au café"]})"}, "stop", "fr", {},
       {"Préfère le thé au café"}, {}},
      {"nothing new, said in French", {R"({"facts": []})"}, "stop", "fr", {}, {}, none_fr},
      {"nothing new, said in English", {R"({"facts": []})"}, "stop", "en", {}, {}, "No new preferences found"},
      {"nothing new, laid out", {"{\n  \"facts\": [\n  ]\n}"}, "stop", "fr", {}, {}, none_fr},
      {"an answer cut by its length", {R"({"facts": ["Code en Rust", "Travaille le ma)"}, "length", "fr", {}, {}, cut},
      {"markup in the facts", {R"({"facts": ["**Langage** : Rust", "Compile avec `cargo`", "_Toujours_ des tests"]})"},
       "stop", "fr", {}, {"Langage : Rust", "Compile avec cargo", "Toujours des tests"}, {}},
      {"a fact already remembered", {R"({"facts": ["code en  RUST", "Aime Lyon"]})"}, "stop", "fr", "Code en Rust",
       {"Aime Lyon"}, {}},
      {"streamed in chunks cut through strings and escapes",
       {R"({"fa)", R"(cts": ["Dit \"bon)", R"(jour\" en arrivant", "Préfère l\u2019)", R"(heure d’été"]})"}, "stop", "fr", {},
       {"Dit \"bonjour\" en arrivant", "Préfère l\u2019heure d’été"}, {}},
      {"marks that are text", {R"({"facts": ["Code en C# et C++", "Nomme en snake_case_strict", "Calcule 3 * 4 * 5"]})"},
       "stop", "fr", {}, {"Code en C# et C++", "Nomme en snake_case_strict", "Calcule 3 * 4 * 5"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    auto [facts, body] = propose(c.chunks, c.finish, c.lang, c.known);
    using Pointer = Json::json_pointer;
    EXPECT_EQ(body.value(Pointer("/response_format/type"), ""), "json_schema") << dump_compact(body);
    const Json schema = body.value(Pointer("/response_format/json_schema/schema"), Json::object());
    EXPECT_EQ(schema.value("required", Json()), Json::array({"facts"}));
    EXPECT_EQ(schema.value(Pointer("/properties/facts/maxItems"), 0), 5);
    if (!c.error.empty()) EXPECT_EQ(facts ? "proposed: " + dump_compact(Json(*facts)) : facts.error(), c.error);
    else if (!facts) ADD_FAILURE() << facts.error();
    else EXPECT_EQ(*facts, c.want);
  }
}

// A server that paid no heed to the schema sent no list: nothing is guessed from its lines.
TEST(FactProposal, AnAnswerOutsideTheSchemaProposesNothing) {
  for (const char* answer : {"- Préfère Rust\n- Livre avant juin", R"(["Préfère Rust"])", R"({"facts": "Préfère Rust"})"}) {
    SCOPED_TRACE(answer);
    auto [facts, body] = propose({answer});
    EXPECT_EQ(facts ? "proposed: " + dump_compact(Json(*facts)) : facts.error(),
              "proposition impossible (réponse du modèle illisible. Réessayez, ou changez de modèle.)");
  }
}

}  // namespace
}  // namespace quorel
