// The double's tokenizer and chat template, shaped like a real one where sizes matter: every
// digit is a token, a word (with the space before it) is a token per four letters, every other
// character is a token, and "<|im_start|>" / "<|im_end|>" are one token each. Token ids stand
// for their pieces for the life of the process, so /detokenize gives the text back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace fake {

std::vector<std::string> token_pieces(std::string_view text);
std::vector<std::int64_t> tokenize(std::string_view text);
std::string detokenize(const std::vector<std::int64_t>& tokens);

// The ChatML prompt of an OpenAI-style message list; a last assistant message is left open
// (the reply continues it), else the assistant's turn is opened.
std::string chat_prompt(const quorel::Json& messages);

}  // namespace fake
