/*
 * Checks a link and hands it to the system's opener. The offline gate is asked first, so in
 * offline mode even a malformed link gets the offline message.
 */
#include "network/links.hpp"

#include "network/gate.hpp"
#include "platform/platform.hpp"
#include "util/text.hpp"

namespace quorel {
namespace {

constexpr std::size_t max_url_bytes = 2048;

}  // namespace

Result<std::string> check_external_url(std::string_view url) {
  std::string_view trimmed = text::trim(url);
  if (trimmed.empty() || trimmed.size() > max_url_bytes) return fail(invalid_url_text);
  // The explicit length 3 is needed because the literal starts with NUL and would otherwise read
  // as an empty set.
  if (trimmed.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return fail(invalid_url_text);
  // A scheme is the same in any case ("HTTPS://"); the browser gets it in lower case.
  const std::size_t colon = trimmed.find("://");
  // Without a separator the scheme is empty and refused below, so colon is a real position at the
  // final substr.
  const std::string scheme = text::ascii_lower(trimmed.substr(0, colon == std::string_view::npos ? 0 : colon));
  if (scheme != "https" && scheme != "http") return fail(http_only_text);
  return scheme + std::string(trimmed.substr(colon));
}

Status open_external_url(const NetworkGate& gate, std::string_view url) {
  if (auto online = gate.require_online(); !online) return fail(online.error().text);
  auto checked = check_external_url(url);
  if (!checked) return fail(checked.error());
  return platform::open_with_system(*checked);
}

}  // namespace quorel
