// Warming the vector search's pages: every embedded chunk is read once, in batches that let
// other store calls in between, and the warm stops when asked.
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

class VectorWarm : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // 300 embedded files of 2 chunks, and 10 files whose chunks have no vector yet.
    testing::generate_files(testing::shared_store_file(), testing::shared_store_key(), "/vec", 300, 200, 2, 8);
    testing::generate_files(testing::shared_store_file(), testing::shared_store_key(), "/text", 10, 200, 2, 0);
  }
};

TEST_F(VectorWarm, ReadsEveryEmbeddedChunkInBatchesThatReleaseTheLock) {
  int batches = 0;
  auto read = db().warm_vector_pages([&] {
    ++batches;
    // Between batches the lock is free: another call goes through at once.
    EXPECT_TRUE(db().has_file_embeddings());
    return true;
  });
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, 600u);
  EXPECT_EQ(batches, 10);  // nine of 64, then 24
}

TEST_F(VectorWarm, StopsWhenAskedBetweenBatches) {
  int calls = 0;
  auto read = db().warm_vector_pages([&] { return ++calls == 1; });
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, 64u);
  auto none = db().warm_vector_pages([] { return false; });
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
}

}  // namespace
}  // namespace quorel
