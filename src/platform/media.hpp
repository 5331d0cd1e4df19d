// The media module (src/media/media_module.hpp), loaded once at first use: next to the
// running program, else where the dynamic linker finds it (the build folder for tests).
#pragma once
#include "util/result.hpp"

namespace quorel::platform {

// The address of one of the module's entry points; fails with "module média indisponible: {}"
// (the loader's reason) when the module or the entry cannot be loaded. Safe from any thread.
Result<void*> media_entry(const char* name);

}  // namespace quorel::platform
