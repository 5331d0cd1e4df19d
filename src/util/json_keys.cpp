#include "util/json_keys.hpp"

#include <unordered_map>

namespace quorel {
namespace {

// Builds the value from the parser's events. The library's own builder looks every key up in
// the object's member list before adding it, which takes time quadratic in the members; here
// each open object keeps its keys hashed, so a member is added in constant time.
class LinearBuilder {
 public:
  using Members = Json::object_t::Container;

  WatchedJson& out;
  explicit LinearBuilder(WatchedJson& o) : out(o) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t& v) { return scalar(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Two equal keys: the member keeps the first one's place and takes the last one's value, as
  // the library's parser does.
  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    Members& members = *f.value->get_ptr<Json::object_t*>();
    auto [slot, added] = f.index.try_emplace(k, members.size());
    if (added) {
      members.emplace_back(std::move(k), nullptr);
    } else if (!out.duplicate) {
      std::vector<std::string> path;
      for (const Frame& open : frames_)
        if (open.value->is_object()) path.push_back(open.key);
      path.back() = k;
      out.duplicate = std::move(path);
    }
    f.slot = slot->second;
    f.key = slot->first;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    Json* value;
    std::unordered_map<std::string, std::size_t> index;  // objects: key -> member position
    std::size_t slot = 0;                                // objects: the member being read
    std::string key;                                     // objects: its key, for the duplicate path
  };
  std::vector<Frame> frames_;

  // Where the next value goes: the top, the end of the open array or the open object's member.
  Json* place(Json value) {
    if (frames_.empty()) {
      out.value = std::move(value);
      return &out.value;
    }
    Frame& f = frames_.back();
    if (f.value->is_array()) {
      auto& items = *f.value->get_ptr<Json::array_t*>();
      items.push_back(std::move(value));
      return &items.back();
    }
    Members& members = *f.value->get_ptr<Json::object_t*>();
    Json& member = members[f.slot].second;
    member = std::move(value);
    return &member;
  }
  bool scalar(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json empty) {
    frames_.push_back({place(std::move(empty)), {}, 0, {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }
};

}  // namespace

WatchedJson parse_json_watching_duplicates(std::string_view text) {
  WatchedJson out;
  LinearBuilder builder(out);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) out.value = Json(Json::value_t::discarded);
  return out;
}

}  // namespace quorel
