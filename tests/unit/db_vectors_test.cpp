// Vector hits over stored chunk vectors and their fusion with a full-text page.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "db/vector_codes.hpp"
#include "db/vectors.hpp"
#include "support/db_bench_data.hpp"
#include "support/db_fixture.hpp"

namespace quorel {
namespace {

std::string blob(const std::vector<float>& v) {
  std::string out(v.size() * 4, '\0');
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::vector<float> unit(std::size_t dim, std::size_t at = 0) {
  std::vector<float> v(dim, 0.0f);
  v[at] = 1.0f;
  return v;
}

TEST(DbVectorBlobs, UnusableBlobsReadAsNoVector) {
  EXPECT_EQ(db::unpack_f32(""), std::nullopt);
  EXPECT_EQ(db::unpack_f32(std::string(10, 'x')), std::nullopt);
  EXPECT_EQ(db::unpack_f32(blob({1.5f, -2.0f})), (std::vector<float>{1.5f, -2.0f}));
}

// A vector whose cosine with `q` is `similarity`: q's direction turned towards a random one.
std::vector<float> at_similarity(const std::vector<float>& q, float similarity, std::mt19937& rng) {
  std::normal_distribution<float> gauss;
  std::vector<float> u(q.size());
  for (auto& x : u) x = gauss(rng);
  double qq = 0, qu = 0;
  for (std::size_t i = 0; i < q.size(); ++i) qq += double(q[i]) * q[i], qu += double(q[i]) * u[i];
  double uu = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    u[i] -= static_cast<float>(qu / qq) * q[i];
    uu += double(u[i]) * u[i];
  }
  const double sine = std::sqrt(1.0 - double(similarity) * similarity);
  std::vector<float> v(q.size());
  for (std::size_t i = 0; i < q.size(); ++i)
    v[i] = static_cast<float>(similarity * q[i] / std::sqrt(qq) + sine * u[i] / std::sqrt(uu));
  return v;
}

// The codes' dot product is the integer one for every length, the wide steps and the tail alike.
TEST(DbVectorCodes, CodeDotIsTheIntegerSum) {
  std::mt19937 rng(7);
  for (std::size_t n : {0u, 1u, 7u, 31u, 32u, 33u, 64u, 100u, 384u, 768u, 1000u}) {
    std::vector<std::int8_t> a(n), b(n);
    std::int32_t want = 0;
    for (std::size_t i = 0; i < n; ++i) {
      a[i] = static_cast<std::int8_t>(static_cast<int>(rng() % 255) - 127);
      b[i] = static_cast<std::int8_t>(static_cast<int>(rng() % 255) - 127);
      want += a[i] * b[i];
    }
    EXPECT_EQ(db::code_dot(a.data(), b.data(), n), want) << n;
  }
}

// What the search's exactness rests on: the similarity of two coded vectors is never further
// from the exact one than the bound the codes carry, for spread-out and for lopsided vectors.
TEST(DbVectorCodes, CodedSimilarityStaysWithinItsBound) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss;
  std::exponential_distribution<float> heavy(1.0f);
  for (std::size_t n : {2u, 8u, 384u, 768u}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<float> q(n), x(n);
      for (std::size_t i = 0; i < n; ++i) {
        q[i] = gauss(rng);
        x[i] = round % 2 ? gauss(rng) : gauss(rng) * heavy(rng) * heavy(rng);
      }
      if (round % 3 == 0) x = at_similarity(q, 0.9f, rng);
      std::vector<std::int8_t> qc(n), xc(n);
      db::Coded cq{}, cx{};
      ASSERT_TRUE(db::encode(q.data(), n, qc.data(), cq));
      ASSERT_TRUE(db::encode(x.data(), n, xc.data(), cx));
      const float coded = (cq.scale / cq.length) * (cx.scale / cx.length) *
                          static_cast<float>(db::code_dot(qc.data(), xc.data(), n));
      const float q_error = cq.residual / cq.length;
      const float bound = q_error + (1 + q_error) * (cx.residual / cx.length);
      EXPECT_LE(std::fabs(coded - db::exact_similarity(q.data(), x.data(), n)), bound + db::kRoundingSlack)
          << "n " << n << ", round " << round;
    }
  }
}

class Vectors : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    root_ = db().insert_source_root("/r", "r", "global")->id;
  }
  // A file whose chunks carry the given vectors (an empty optional stores a raw blob).
  std::string file(const std::string& name, const std::vector<std::string>& blobs) {
    std::string path = "/r/" + name;
    EXPECT_TRUE(db().apply_source_file_updates(root_, {{path, name, "contenu de " + name, 0, 0}}, {}));
    std::string id = db().list_file_mtimes_for_root(root_)->at(path).first;
    std::vector<std::string> texts, hashes;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      texts.push_back(name + " chunk " + std::to_string(i));
      hashes.push_back("h" + std::to_string(i));
    }
    EXPECT_TRUE(db().replace_file_chunks(id, texts, hashes));
    auto pending = *db().list_chunks_missing_embedding(500, {});
    for (auto& chunk : pending)
      for (std::size_t i = 0; i < blobs.size(); ++i)
        if (chunk.text == texts[i]) {
          EXPECT_TRUE(db().set_chunk_embedding(chunk.id, blobs[i], 0));
        }
    return id;
  }
  std::vector<VectorHit> hits(const std::vector<float>& q, std::uint32_t limit = 40) {
    auto r = db().vector_file_hits(q, limit, std::nullopt);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<VectorHit>{};
  }
  // The fusion of a page with the vector hits of the query vector (1, 0); the page's words
  // ("mot") are in none of the stored files.
  Result<SourceSearchPage> fuse(const SourceSearchPage& page, std::uint32_t limit, std::uint32_t offset,
                                const std::string& scope) {
    return db().fuse_file_hits(page, "mot", hits({1, 0}), limit, offset, scope);
  }
  std::string root_;
};

TEST_F(Vectors, ThresholdIsInclusiveAtOneQuarter) {
  // 16 equal components against a unit axis: exactly 1/4. With 17 components: below it.
  file("quarter.txt", {blob(std::vector<float>(16, 1.0f))});
  auto found = hits(unit(16));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].similarity, 0.25f);
  file("below.txt", {blob(std::vector<float>(17, 1.0f))});
  EXPECT_TRUE(hits(unit(17)).empty());
}

TEST_F(Vectors, UnusableAndNonFiniteVectorsAreSkipped) {
  std::vector<float> nan_vec = unit(4);
  nan_vec[1] = std::nanf("");
  std::vector<float> inf_vec = unit(4);
  inf_vec[2] = INFINITY;
  file("bad.txt", {"", std::string(10, 'x'), blob({0, 0, 0, 0}), blob(nan_vec), blob(inf_vec), blob(unit(8))});
  EXPECT_TRUE(hits(unit(4)).empty());
  EXPECT_TRUE(hits({}).empty());
  EXPECT_TRUE(hits({0, 0, 0, 0}).empty());
}

TEST_F(Vectors, BestChunkPerFileAndItsSnippet) {
  auto v = [](float sim) { return blob({sim, std::sqrt(1 - sim * sim)}); };
  file("rising.txt", {v(0.5f), v(0.7f)});
  file("equal.txt", {v(0.7f), v(0.7f)});
  file("best.txt", {v(0.9f)});
  auto found = hits({1, 0});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].hit.title, "best.txt");
  for (auto& h : found) {
    EXPECT_EQ(h.hit.kind, "file");
    if (h.hit.title == "rising.txt") {
      EXPECT_EQ(h.hit.snippet, "rising.txt chunk 1");
    }
    if (h.hit.title == "equal.txt") {
      EXPECT_EQ(h.hit.snippet, "equal.txt chunk 0");
    }
  }
  EXPECT_EQ(hits({1, 0}, 0).size(), 1u);
}

SourceHit text_hit(const std::string& id) { return SourceHit{"file", id, std::nullopt, std::nullopt, id, "fts", "/" + id}; }

TEST_F(Vectors, FusionScoresReciprocalRanksInSinglePrecision) {
  auto axis = [](float x) { return blob({x, std::sqrt(1 - x * x)}); };
  std::string a = file("a.txt", {axis(0.99f)});
  std::string b = file("b.txt", {axis(0.98f)});
  std::string c = file("c.txt", {axis(0.97f)});
  // Full-text order: c, x; vector order: a, b, c. c scores 1/61 + 1/63 and keeps its text snippet.
  SourceSearchPage page{{text_hit(c), text_hit("x"),
                         SourceHit{"message", "m", "conv", std::nullopt, "T", "S", std::nullopt}},
                        7};
  auto fused = fuse(page, 20, 0, "all");
  ASSERT_TRUE(fused) << fused.error();
  std::vector<std::string> ids;
  for (auto& h : fused->hits) ids.push_back(h.id);
  // x (second in text) and b (second in vectors) tie at 1/62, in no defined order.
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 2), (std::vector<std::string>{c, a}));
  EXPECT_EQ((std::set<std::string>{ids[2], ids[3]}), (std::set<std::string>{b, "x"}));
  EXPECT_EQ(ids[4], "m");
  float c_score = 1.0f / ((0.0f + 60.0f) + 1.0f) + 1.0f / ((2.0f + 60.0f) + 1.0f);
  EXPECT_GT(c_score, 1.0f / 61.0f);
  EXPECT_EQ(fused->hits[0].snippet, "fts");
  EXPECT_EQ(fused->hits[1].snippet, "a.txt chunk 0");
  EXPECT_EQ(fused->total, 9u);  // a and b match by their vectors only
  EXPECT_EQ(fuse(page, 20, 0, "files")->hits.size(), 4u);
  auto none = fuse(page, 0, 0, "all");
  ASSERT_EQ(none->hits.size(), 1u);
  EXPECT_EQ(none->hits[0].kind, "message");
}

TEST_F(Vectors, FusionPagesFiftyDistinctFiles) {
  std::vector<std::string> vector_files;
  for (int i = 0; i < 40; ++i) {
    float x = 0.3f + 0.01f * static_cast<float>(i);
    vector_files.push_back(file("v" + std::to_string(i), {blob({x, std::sqrt(1 - x * x)})}));
  }
  SourceSearchPage page;
  page.total = 30;
  for (int i = 0; i < 20; ++i) page.hits.push_back(text_hit(vector_files[static_cast<std::size_t>(i)]));
  for (int i = 0; i < 10; ++i) page.hits.push_back(text_hit("t" + std::to_string(i)));
  auto first = *fuse(page, 20, 0, "files");
  auto second = *fuse(page, 20, 20, "files");
  auto third = *fuse(page, 20, 40, "files");
  EXPECT_EQ(first.hits.size(), 20u);
  EXPECT_EQ(second.hits.size(), 20u);
  EXPECT_EQ(third.hits.size(), 10u);
  EXPECT_EQ(first.total, 50u);
  std::set<std::string> seen;
  for (auto* p : {&first, &second, &third})
    for (auto& h : p->hits) EXPECT_TRUE(seen.insert(h.id).second) << h.id;
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(Vectors, FallbacksApplyTheCallersPageToo) {
  SourceSearchPage page;
  page.total = 45;
  for (int i = 0; i < 45; ++i) page.hits.push_back(text_hit("t" + std::to_string(i)));
  // No vector at all in the store.
  auto p2 = *fuse(page, 20, 20, "all");
  ASSERT_EQ(p2.hits.size(), 20u);
  EXPECT_EQ(p2.hits[0].id, "t20");
  EXPECT_EQ(p2.total, 45u);
  // Vectors stored, none close enough.
  file("far.txt", {blob({0, 1})});
  auto p3 = *fuse(page, 20, 40, "all");
  ASSERT_EQ(p3.hits.size(), 5u);
  EXPECT_EQ(p3.hits[0].id, "t40");
  // Chats: the widened page holds chat hits only; its second page.
  SourceSearchPage chats;
  for (int i = 0; i < 30; ++i)
    chats.hits.push_back(SourceHit{"message", "m" + std::to_string(i), "c", std::nullopt, "T", "S", std::nullopt});
  chats.total = 30;
  auto c2 = *fuse(chats, 20, 20, "chats");
  ASSERT_EQ(c2.hits.size(), 10u);
  EXPECT_EQ(c2.hits[0].id, "m20");
}

// Which files are found by meaning does not depend on how many chunks were stored before them.
TEST_F(Vectors, ANoteFoundOnlyByMeaningPastTheFirstEightThousandChunks) {
  std::vector<SourceFileUpdate> updates;
  for (int i = 0; i < 425; ++i) updates.push_back({"/r/long" + std::to_string(i), "long", "texte long", 0, 0});
  ASSERT_TRUE(db().apply_source_file_updates(root_, updates, {}));
  auto ids = *db().list_file_mtimes_for_root(root_);
  for (auto& [path, id_mtime] : ids) {
    std::vector<std::string> texts, hashes;
    for (int c = 0; c < 20; ++c) {
      texts.push_back(path + " " + std::to_string(c));
      hashes.push_back(path + std::to_string(c));
    }
    ASSERT_TRUE(db().replace_file_chunks(id_mtime.first, texts, hashes));
  }
  const std::string far = blob(unit(8, 1));
  for (;;) {
    auto pending = *db().list_chunks_missing_embedding(500, {});
    if (pending.empty()) break;
    for (auto& chunk : pending) ASSERT_TRUE(db().set_chunk_embedding(chunk.id, far, 8));
  }
  std::string note = file("plombier.txt", {blob(unit(8, 0))});
  ASSERT_TRUE(db().wait_for_vectors());
  auto found = hits(unit(8, 0));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hit.id, note);
}

// The vectors are held as 8-bit codes and the closest candidates compared again as stored: the
// files found, their order and their similarities are those of comparing every stored vector
// exactly. Clustered vectors put many files near the cut; files a few ten-thousandths apart
// (closer than the codes can tell) and exact copies, which tie, sit across it.
TEST_F(Vectors, CodedComparisonFindsTheFilesOfTheExactOne) {
  struct Case {
    std::size_t dim;
    int files;
    float spread;  // how far the chunks stray from the query's direction; 0: a ladder of close steps
    std::uint32_t limit;
  };
  const Case cases[] = {{8, 60, 0.6f, 5},   {64, 100, 0.35f, 40}, {768, 80, 0.05f, 40}, {768, 60, 0.03f, 1},
                        {384, 120, 0.06f, 40}, {768, 100, 0, 40},   {64, 60, 0, 10}};
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + ", limit " + std::to_string(c.limit));
    ASSERT_TRUE(db().wipe_user_data());
    root_ = db().insert_source_root("/r", "r", "global")->id;
    std::mt19937 rng(static_cast<unsigned>(++seed));
    std::normal_distribution<float> gauss;
    std::vector<float> query(c.dim);
    for (auto& x : query) x = gauss(rng);
    std::vector<int> steps(static_cast<std::size_t>(c.files));
    for (int f = 0; f < c.files; ++f) steps[static_cast<std::size_t>(f)] = f;
    std::shuffle(steps.begin(), steps.end(), rng);
    struct Expected {
      float similarity;
      int order;  // files and chunks are written in order: the older first on a tie
      std::string id;
    };
    std::vector<Expected> expected;
    std::vector<float> copied;
    for (int f = 0; f < c.files; ++f) {
      std::vector<std::string> blobs;
      float best = -2;
      for (int k = 0; k < 3; ++k) {
        std::vector<float> v(c.dim);
        if (c.spread == 0) {
          v = at_similarity(query, k == 1 ? 0.6f + 0.0002f * static_cast<float>(steps[std::size_t(f)]) : 0.3f, rng);
        } else {
          const float stray = c.spread * static_cast<float>(k + 1 + f % 7);
          for (std::size_t i = 0; i < c.dim; ++i) v[i] = query[i] + stray * std::sqrt(float(c.dim)) * gauss(rng) / 4;
        }
        // Every tenth file repeats a chunk of the first: equal similarities.
        if (f % 10 == 0 && k == 1) {
          if (copied.empty()) copied = v;
          v = copied;
        }
        best = std::max(best, db::exact_similarity(query.data(), v.data(), c.dim));
        blobs.push_back(blob(v));
      }
      std::string id = file("f" + std::to_string(f), blobs);
      if (best >= 0.25f) expected.push_back({best, f, id});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
      return a.similarity != b.similarity ? a.similarity > b.similarity : a.order < b.order;
    });
    if (expected.size() > c.limit) expected.resize(c.limit);
    ASSERT_GE(expected.size(), std::min<std::size_t>(c.limit, 5));
    ASSERT_TRUE(db().wait_for_vectors());
    auto found = hits(query, c.limit);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].hit.id, expected[i].id) << "at " << i;
      EXPECT_EQ(found[i].similarity, expected[i].similarity) << "at " << i;
    }
  }
}

// The write hook keeps the held vectors current: a vector written after the load is the one
// compared, and the wipe lets go of every vector.
TEST_F(Vectors, AVectorWrittenAfterTheLoadIsTheOneCompared) {
  std::string a = file("a.txt", {blob({1, 0})});
  ASSERT_EQ(hits({1, 0}).size(), 1u);
  ASSERT_TRUE(db().wait_for_vectors());
  auto chunk = testing::sql_scalar(testing::shared_store_file(), testing::shared_store_key(),
                                   "SELECT id FROM source_chunks WHERE ref_id = '" + a + "'");
  ASSERT_TRUE(db().set_chunk_embedding(chunk, blob({0, 1}), 2));
  EXPECT_TRUE(hits({1, 0}).empty());
  ASSERT_EQ(hits({0, 1}).size(), 1u);
  ASSERT_TRUE(db().wipe_user_data());
  EXPECT_EQ(db().held_vectors(), 0u);
  EXPECT_TRUE(hits({0, 1}).empty());
}

// A search while the vectors are read in the background does not wait for them: it compares
// those held. The load goes on by itself to the last chunk and nothing drops what it read, however
// long nobody searches.
TEST_F(Vectors, ASearchDuringTheLoadComparesTheVectorsHeld) {
  constexpr std::size_t chunks = 40000;
  testing::generate_files(testing::shared_store_file(), testing::shared_store_key(), "/vec", chunks / 4, 100, 4, 64);
  db().load_vectors();
  auto during = db().vector_file_hits(std::vector<float>(64, 1.0f), 40, std::nullopt);
  ASSERT_TRUE(during) << during.error();
  const std::size_t held_then = db().held_vectors();
  EXPECT_LT(held_then, chunks);
  std::size_t held = held_then;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (held < chunks && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::size_t now = db().held_vectors();
    ASSERT_GE(now, held) << "vectors dropped while loading";
    held = now;
  }
  ASSERT_EQ(held, chunks);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(db().held_vectors(), chunks);
}

}  // namespace
}  // namespace quorel
