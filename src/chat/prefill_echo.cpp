#include "chat/prefill_echo.hpp"

#include "util/text.hpp"

namespace quorel::chat {

PrefillEcho::PrefillEcho(std::string_view continued) {
  const std::string_view words = text::trim(continued);
  const std::size_t at = words.empty() ? continued.size() : static_cast<std::size_t>(words.data() - continued.data());
  lead_ = continued.substr(0, at);
  core_ = words;
  trail_ = continued.substr(at + words.size());
  stage_ = core_.empty() ? Stage::passed : Stage::lead;
}

std::string PrefillEcho::give_back() {
  stage_ = Stage::passed;
  return std::move(held_);
}

std::string PrefillEcho::after_echo(std::string_view delta) {
  if (stage_ == Stage::passed) return std::string(delta);
  if (stage_ == Stage::trail) {
    // Blanks the echo left off, written again by the model: the reply already ends with them.
    std::size_t i = 0;
    while (i < delta.size() && trail_at_ < trail_.size() && delta[i] == trail_[trail_at_]) ++i, ++trail_at_;
    if (i == delta.size()) return {};
    stage_ = Stage::passed;
    return std::string(delta.substr(i));
  }
  const std::size_t checked = held_.size();
  held_ += delta;
  if (stage_ == Stage::lead) {
    const std::string_view blanks(held_.data(), held_.size() - text::trim_start(held_).size());
    // The echo's blanks before the words are some last part of the reply's own.
    if (!std::string_view(lead_).ends_with(blanks)) return give_back();
    if (blanks.size() == held_.size()) return {};
    lead_end_ = blanks.size();
    stage_ = Stage::core;
  }
  // Only the bytes new since the last call are compared.
  const std::size_t from = std::max(checked, lead_end_);
  const std::size_t upto = std::min(held_.size(), lead_end_ + core_.size());
  if (held_.compare(from, upto - from, core_, from - lead_end_, upto - from) != 0) return give_back();
  if (upto < lead_end_ + core_.size()) return {};  // may be the echo still
  std::string rest = held_.substr(upto);
  held_.clear();
  stage_ = Stage::trail;
  return after_echo(rest);
}

}  // namespace quorel::chat
