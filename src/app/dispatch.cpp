/*
 * For a known command, turns a name and JSON arguments into one reply. dispatch looks the name up,
 * then runs the work inline or on a detached thread; both paths meet in run_and_reply, which
 * builds the Call, runs the work and hands over its result. While the work runs, Call::read uses
 * the conversions and error texts defined here to fetch its arguments. The table is read without a
 * lock, so it must not change while commands are being dispatched.
 */
#include "app/dispatch.hpp"

#include <format>
#include <thread>

#include "util/log.hpp"

namespace quorel {

template <>
std::optional<std::string> Call::convert<std::string>(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}
template <>
std::optional<bool> Call::convert<bool>(const Json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}
template <>
std::optional<std::uint32_t> Call::convert<std::uint32_t>(const Json& v) {
  // Whole numbers from 0 to 4294967295 are accepted: 4294967296 fails both range tests and -1 the
  // sign test. 3.0 is held as floating point, so neither branch takes it.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull) return v.get<std::uint32_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 0xFFFFFFFFll)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}
template <>
std::optional<float> Call::convert<float>(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return static_cast<float>(v.get<double>());
}
template <>
std::optional<Json> Call::convert<Json>(const Json& v) {
  // Any value fits. A JSON null does not get this far, since read_one treats it as absent.
  return v;
}
template <>
std::optional<std::vector<std::string>> Call::convert<std::vector<std::string>>(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& item : v) {
    // One item that is not a string refuses the whole array; an empty array gives an empty vector.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

template <>
const char* Call::type_name<std::string>() { return "a string"; }
template <>
const char* Call::type_name<bool>() { return "a boolean"; }
template <>
const char* Call::type_name<std::uint32_t>() { return "u32"; }
template <>
const char* Call::type_name<float>() { return "f32"; }
template <>
const char* Call::type_name<Json>() { return "a JSON value"; }
template <>
const char* Call::type_name<std::vector<std::string>>() { return "a sequence of strings"; }

const Json* Call::find(std::string_view key) const {
  // Arguments that are not an object hold no key: required ones then read as missing, optional
  // ones as absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Call::missing_text(std::string_view key) const {
  return std::format("command {} missing required key {}", command_, key);
}

std::string Call::type_text(std::string_view key, const char* expected) const {
  return std::format("invalid args `{}` for command `{}`: expected {}", key, command_, expected);
}

// Only a failed start-up leaves an object unregistered: the page gets a plain text of ours,
// the names go to the log.
std::string Call::unregistered_text(std::string_view name) const {
  log::warn(std::format("state not managed for field `{}` on command `{}`", name, command_));
  return unregistered_state_text;
}

std::string unknown_command_text(std::string_view name) { return std::format("Command {} not found", name); }

void CommandTable::add(std::string name, Runs runs, Work work) {
  // A name registered twice keeps the later command.
  commands_.insert_or_assign(std::move(name), Command{runs, std::move(work)});
}

const CommandTable::Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (auto& [name, _] : commands_) out.push_back(name);
  return out;
}

namespace {

// Runs a work and answers exactly once, whatever it throws.
void run_and_reply(const Work& work, std::string_view name, const Json& args, AppState& state, Emitter& emitter,
                   const Reply& reply) {
  Result<Answer> result = fail("erreur interne");
  try {
    Call call(name, args, state, emitter);
    result = work(call);
  } catch (const std::exception& e) {
    result = fail(e.what());
  } catch (...) {
    result = fail("erreur interne");
  }
  // Outside the try, so a reply that throws is not taken for a failure of the work.
  reply(std::move(result));
}

}  // namespace

bool Dispatcher::dispatch(std::string name, Json args, Reply reply) {
  const CommandTable::Command* command = table_.find(name);
  if (!command) return false;
  if (command->runs == Runs::main) {
    run_and_reply(command->work, name, args, state_, emitter_, reply);
    return true;
  }
  // A task never blocks the main thread; it is counted until it has answered, so that the exit
  // can wait for it. Counted before its thread starts: an exit that begins now sees it.
  tasks_.started();
  try {
    // The closure owns the name and arguments because Call keeps only a view and a reference to
    // them. State, emitter and task count are borrowed, so they must outlive the detached thread.
    std::thread([work = command->work, name = std::move(name), args = std::move(args), &state = state_,
                 &emitter = emitter_, reply = std::move(reply), &tasks = tasks_] {
      run_and_reply(work, name, args, state, emitter, reply);
      // Comes after the reply, so a count of zero means the started tasks have answered.
      tasks.ended();
    }).detach();
  } catch (...) {
    // The thread did not start, so nothing else would take this task off the count.
    tasks_.ended();
    throw;
  }
  return true;
}

}  // namespace quorel
