// What counts as a letter or a digit in reply text, for the fact proposals. Pure; never fails.
#pragma once

namespace quorel::chat {

// Unicode Alphabetic, or a Numeric general category (Nd, Nl, No).
bool is_alnum(char32_t c);

}  // namespace quorel::chat
