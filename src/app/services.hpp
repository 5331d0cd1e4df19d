// Binding a command to the shared objects it uses. A row names them once, at registration:
//
//   t.main("rename_conversation", uses<Db>([](Call& call, Db& db) -> Result<Json> { ... }));
//
// Before the work runs, each named object is looked up in the order written; the first one not
// yet registered ends the call with "state not managed for field `Db` on command `x`". The work
// then receives exactly those objects, as references, and nothing else of the application.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/dispatch.hpp"
#include "app/state.hpp"

namespace quorel {

// The slot of each shared object and the name its refusal shows.
template <class T>
struct Service;
#define QUOREL_SERVICE(T, field)                                  \
  template <>                                                     \
  struct Service<T> {                                             \
    static constexpr auto slot = &AppState::field;                \
    static constexpr std::string_view name = #T;                  \
  };
QUOREL_SERVICE(Db, db)
QUOREL_SERVICE(NetworkGate, network)
QUOREL_SERVICE(RuntimeState, runtime)
QUOREL_SERVICE(ScanControl, scan)
QUOREL_SERVICE(GenerationControl, generation)
QUOREL_SERVICE(EmbedRuntime, embed)
QUOREL_SERVICE(CompactControl, compact)
QUOREL_SERVICE(DownloadControl, download)
#undef QUOREL_SERVICE

namespace detail {

template <class T>
std::shared_ptr<T> lookup(const Call& call, std::optional<std::string>& error) {
  if (error) return nullptr;
  std::shared_ptr<T> found = call.state().*Service<T>::slot;
  if (!found) error = call.unregistered_text(Service<T>::name);
  return found;
}

}  // namespace detail

template <class... S, class F>
Work uses(F work) {
  return [work = std::move(work)](Call& call) -> Result<Answer> {
    std::optional<std::string> error;
    // Braced initialisation runs the lookups left to right: the refusal names the first missing.
    std::tuple<std::shared_ptr<S>...> found{detail::lookup<S>(call, error)...};
    if (error) return fail(*error);
    return std::apply([&](const std::shared_ptr<S>&... s) { return work(call, *s...); }, found);
  };
}

}  // namespace quorel
