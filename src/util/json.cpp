#include "util/json.hpp"

#include <charconv>

namespace quorel {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Json f32_json(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return Json(static_cast<double>(value));
  // Parsing the shortest float text as a double keeps it short when dumped; a whole value
  // stays a number with a fraction (1.0, not 1).
  Json parsed = Json::parse(std::string_view(buf, end - buf), nullptr, false);
  if (!parsed.is_number_float()) return Json(static_cast<double>(value));
  return parsed;
}

}  // namespace quorel
