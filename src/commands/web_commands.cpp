// search_web: the HTML web search, on a task thread.
#include "app/services.hpp"
#include "commands/commands.hpp"
#include "network/gate.hpp"
#include "web_search/search.hpp"

namespace quorel::commands {

void register_web_commands(CommandTable& t) {
  t.task("search_web", uses<NetworkGate>([](Call& call, NetworkGate& gate) -> Result<Json> {
    auto args = call.read(Req<std::string>{"query"});
    // Arguments are read first, so a bad call never reaches the search.
    if (!args) return fail(args.error());
    auto hits = web_search::search(gate, std::get<0>(*args));
    if (!hits) return fail(hits.error());
    // Made an array up front: a search without hits still answers an empty list, while a failed
    // one has already returned its error.
    Json out = Json::array();
    for (const auto& hit : *hits) out.push_back(web_search::to_json(hit));
    return out;
  }));
}

}  // namespace quorel::commands
