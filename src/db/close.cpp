#include "db/lock.hpp"
#include "db/sqlite.hpp"

namespace quorel {

void Db::close() {
  // Its step ends first: it holds the store lock while it reads.
  vectors_.stop();
  Lock lock(*this);
  sqlite3_close_v2(conn_);
  conn_ = nullptr;
}

}  // namespace quorel
