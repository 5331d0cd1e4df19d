// A clean-up run once at each open: file chunks whose file row is gone, as earlier versions
// left them when a folder was removed during its embedding pass.
#pragma once
#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// Deletes the file chunks whose file row is gone. Reads the chunk index and the file keys only;
// a failure leaves the store as it was.
Status remove_orphan_chunks(sqlite3* conn);

}  // namespace quorel::db
