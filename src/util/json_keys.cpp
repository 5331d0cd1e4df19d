#include "util/json_keys.hpp"

#include <set>

namespace quorel {

WatchedJson parse_json_watching_duplicates(std::string_view text) {
  struct Frame {
    bool object = false;
    std::string key;  // the member being read
    std::set<std::string> keys;
  };
  std::vector<Frame> frames;
  WatchedJson out;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start: frames.push_back({true, {}, {}}); break;
      case E::array_start: frames.push_back({false, {}, {}}); break;
      case E::object_end:
      case E::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case E::key: {
        if (frames.empty()) break;
        std::string key = parsed.get<std::string>();
        frames.back().key = key;
        if (!frames.back().keys.insert(key).second && !out.duplicate) {
          std::vector<std::string> path;
          for (const auto& f : frames)
            if (f.object) path.push_back(f.key);
          out.duplicate = std::move(path);
        }
        break;
      }
      default: break;
    }
    return true;
  };
  out.value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  return out;
}

}  // namespace quorel
