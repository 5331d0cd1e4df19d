// The command table and its dispatcher. A request is a command name, a JSON object of
// camelCase arguments and a reply called exactly once. Main-thread commands run inline on the
// caller's thread; tasks run each on a thread of their own and reply when done.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/command_answer.hpp"
#include "app/emitter.hpp"
#include "app/running_tasks.hpp"
#include "app/state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorel {

template <class T>
struct Req {
  std::string_view key;
  using type = T;
};
template <class T>
struct Opt {
  std::string_view key;
  using type = std::optional<T>;
};

// What a command's work sees: its name, its arguments and the emitter. The shared objects it
// uses reach it through its binding (app/services.hpp), never through the call.
class Call {
 public:
  Call(std::string_view command, const Json& args, AppState& state, Emitter& emitter)
      : command_(command), args_(args), state_(state), emitter_(emitter) {}

  std::string_view command() const { return command_; }
  Emitter& emitter() const { return emitter_; }
  // The registry, for the binding's lookups.
  const AppState& state() const { return state_; }
  // The shell's refusal of a shared object not yet registered.
  std::string unregistered_text(std::string_view name) const;

  // Reads the arguments in order; the first missing or mistyped one ends the read.
  template <class... Spec>
  Result<std::tuple<typename Spec::type...>> read(Spec... specs) const {
    std::optional<std::string> error;
    std::tuple<typename Spec::type...> values{read_one(specs, error)...};
    if (error) return fail(*error);
    return values;
  }

 private:
  template <class T>
  T read_one(Req<T> spec, std::optional<std::string>& error) const {
    if (error) return T{};
    const Json* value = find(spec.key);
    if (!value || value->is_null()) {
      error = missing_text(spec.key);
      return T{};
    }
    std::optional<T> out = convert<T>(*value);
    if (!out) error = type_text(spec.key, type_name<T>());
    return out ? std::move(*out) : T{};
  }
  template <class T>
  std::optional<T> read_one(Opt<T> spec, std::optional<std::string>& error) const {
    if (error) return std::nullopt;
    const Json* value = find(spec.key);
    if (!value || value->is_null()) return std::nullopt;
    std::optional<T> out = convert<T>(*value);
    if (!out) error = type_text(spec.key, type_name<T>());
    return out;
  }

  template <class T>
  static std::optional<T> convert(const Json& v);
  template <class T>
  static const char* type_name();

  const Json* find(std::string_view key) const;
  std::string missing_text(std::string_view key) const;
  std::string type_text(std::string_view key, const char* expected) const;

  std::string_view command_;
  const Json& args_;
  AppState& state_;
  Emitter& emitter_;
};


// The argument types a command can read (defined with the dispatcher).
#define QUOREL_ARG_TYPE(T)                                      \
  template <>                                                   \
  std::optional<T> Call::convert<T>(const Json& v);             \
  template <>                                                   \
  const char* Call::type_name<T>();
QUOREL_ARG_TYPE(std::string)
QUOREL_ARG_TYPE(bool)
QUOREL_ARG_TYPE(std::uint32_t)
QUOREL_ARG_TYPE(float)
QUOREL_ARG_TYPE(Json)
QUOREL_ARG_TYPE(std::vector<std::string>)
#undef QUOREL_ARG_TYPE

using Work = std::function<Result<Answer>(Call&)>;
using Reply = std::function<void(Result<Answer>)>;

enum class Runs { main, task };

class CommandTable {
 public:
  void main(std::string name, Work work) { add(std::move(name), Runs::main, std::move(work)); }
  void task(std::string name, Work work) { add(std::move(name), Runs::task, std::move(work)); }

  struct Command {
    Runs runs;
    Work work;
  };
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  void add(std::string name, Runs runs, Work work);
  std::map<std::string, Command, std::less<>> commands_;
};

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, AppState& state, Emitter& emitter)
      : table_(table), state_(state), emitter_(emitter) {}

  // False when no command has this exact name: the shell then rejects the call itself.
  bool dispatch(std::string name, Json args, Reply reply);
  // The tasks started and not yet answered.
  RunningTasks& tasks() { return tasks_; }

 private:
  const CommandTable& table_;
  AppState& state_;
  Emitter& emitter_;
  RunningTasks tasks_;
};

// A command whose shared object was never registered (start-up failed).
inline constexpr const char* unregistered_state_text = "Quorel n'est pas prêt : le démarrage a échoué.";

// The shell's own rejection of a name that no command has.
std::string unknown_command_text(std::string_view name);

}  // namespace quorel
