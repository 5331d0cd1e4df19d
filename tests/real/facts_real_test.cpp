// A project fact proposal against the real llama-server and the tiny chat model, through the
// command table as the page calls it: the server holds the answer to the request's schema, so
// whatever the model writes comes back as a list the proposal reads.
#include <gtest/gtest.h>

#include <iostream>

#include "db/db.hpp"
#include "runtime/runtime_state.hpp"
#include "support/real_chat_fixture.hpp"

namespace quorel {
namespace {

using FactsReal = realtest::RealChatTest;

TEST_F(FactsReal, TheSchemaRequestYieldsAList) {
  // The answer's own length limit: a list cut short would be no list.
  write_overrides(Json{{"max_tokens", 700}});
  auto project = state.db->create_project("Voyage", "");
  ASSERT_TRUE(project);
  ASSERT_TRUE(state.db->set_conversation_project(conversation_id, project->id));
  for (auto [role, text] : {std::pair{"user", "Je prépare un voyage à Lyon en mai."}, std::pair{"assistant", "Noté : Lyon en mai."},
                            std::pair{"user", "Je voyage toujours en train."}, std::pair{"assistant", "Entendu, en train."}})
    ASSERT_TRUE(state.db->add_message(conversation_id, role, text));

  auto facts = run("propose_project_memory_facts", Json{{"projectId", project->id}});
  state.runtime->stop();
  // The tiny model writes word salad: a list of it, or an empty one, never an unreadable answer.
  if (facts) {
    const Json list = *facts;
    ASSERT_TRUE(list.is_array()) << dump_compact(list);
    EXPECT_GE(list.size(), 1u);
    EXPECT_LE(list.size(), 5u);
    for (const auto& fact : list) EXPECT_TRUE(fact.is_string() && !fact.get<std::string>().empty()) << dump_compact(list);
  } else {
    EXPECT_EQ(facts.error(), "Aucune nouvelle préférence trouvée");
  }
  Json sent;
  for (const Json& body : chat_requests())
    if (body.contains("response_format")) sent = body;
  ASSERT_TRUE(sent.is_object()) << "no request asked for the schema";
  EXPECT_EQ(sent["response_format"]["type"], "json_schema");
  std::cout << "[ facts ] " << (facts ? dump_compact(*facts) : facts.error()) << "\n";
}

}  // namespace
}  // namespace quorel
