#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel {

void Db::close() {
  Lock lock(*this);
  sqlite3_close_v2(conn_);
  conn_ = nullptr;
}

}  // namespace quorel
