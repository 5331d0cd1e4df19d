// A clean-up done once per store, at the open that first meets it: file chunks whose file row
// is gone, as earlier versions left them when a folder was removed during its embedding pass.
// Chunks are now written only while their file exists, so none can appear again.
#pragma once
#include "util/result.hpp"

struct sqlite3;

namespace quorel::db {

// Deletes the file chunks whose file row is gone and marks the store (user_version 2) in one
// transaction; a marked store is only read for its mark. A failure leaves the store as it was,
// for the next open to try again.
Status remove_orphan_chunks(sqlite3* conn);

}  // namespace quorel::db
