// What the double tells the tests: one JSON line per event, appended to the file named by
// LLAMA_FAKE_RECORD (nothing when unset). Environment values are never written, only keys.
#pragma once
#include <string>

#include "util/json.hpp"

namespace fake {

void record(quorel::Json line);

}  // namespace fake
