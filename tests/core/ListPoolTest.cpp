/*
 * Exercises a pool of reusable objects and the shared list pool through their counters and through
 * pointer identity: an object that is released and asked for again comes back at the same address.
 * Tests with a local pool can state exact counts, while the one on ListPool has to compare with a
 * count taken first, because that pool outlives a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "core/ListPool.h"

namespace {

const char* kDoubleRelease = "Internal error. Trying to destroy object that is already released to pool.";

struct Vertex {
  float x = 0;
};

TEST(ListPoolTest, GetCreatesOnlyWhenNothingIsIdle) {
  int gets = 0, releases = 0;
  UIObjectPool<std::string> pool([&](std::string&) { ++gets; },
                                 [&](std::string& s) {
                                   ++releases;
                                   s = "released";
                                 });
  std::string* a = pool.Get();
  std::string* b = pool.Get();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.countAll, 2);
  EXPECT_EQ(pool.CountActive(), 2);
  pool.Release(a);
  EXPECT_EQ(*a, "released");
  EXPECT_EQ(pool.CountInactive(), 1);
  EXPECT_EQ(pool.Get(), a);  // the idle one, no new element
  EXPECT_EQ(pool.countAll, 2);
  // Three calls of Get so far (a, b, then a again), so the get hook also runs for a reused element
  // while countAll stays at 2.
  EXPECT_EQ(gets, 3);
  EXPECT_EQ(releases, 1);

  // Last released, first handed out.
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Get(), b);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.countAll, 2);
}

TEST(ListPoolTest, ADoubleReleaseIsLoggedAndStoredOnce) {
  LogCapture log;
  UIObjectPool<std::vector<int>> pool(nullptr, nullptr);
  std::vector<int>* a = pool.Get();
  pool.Release(a);
  pool.Release(a);
  // The second Release finds a already idle, logs one error and leaves the idle count at 1.
  EXPECT_TRUE(log.Contains(kDoubleRelease, Log::Level::Error));
  EXPECT_EQ(log.Count(Log::Level::Error), 1);
  EXPECT_EQ(pool.CountInactive(), 1);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_NE(pool.Get(), a);  // not handed out a second time
  EXPECT_EQ(pool.countAll, 2);
}

TEST(ListPoolTest, ReleasedListsComeBackEmpty) {
  // A process-wide pool: measure from wherever earlier users left it.
  const int before = ListPool<Vertex>::Pool().countAll;
  std::vector<Vertex>* list = ListPool<Vertex>::Get();
  list->resize(12);
  const size_t capacity = list->capacity();
  ListPool<Vertex>::Release(list);
  std::vector<Vertex>* again = ListPool<Vertex>::Get();
  EXPECT_EQ(again, list);
  EXPECT_TRUE(again->empty());
  EXPECT_GE(again->capacity(), capacity);  // the storage is what is reused
  ListPool<Vertex>::Release(again);
  // An idle list left by earlier users keeps countAll at before; with none idle, the first Get
  // made one, giving before + 1.
  EXPECT_LE(ListPool<Vertex>::Pool().countAll, before + 1);

  // One pool per element type.
  std::vector<int>* ints = ListPool<int>::Get();
  EXPECT_NE(static_cast<void*>(ints), static_cast<void*>(list));
  ListPool<int>::Release(ints);
}

TEST(ListPoolTest, ReleasingNothingIsIgnored) {
  UIObjectPool<std::vector<int>> pool(nullptr, [](std::vector<int>& l) { l.clear(); });
  pool.Release(nullptr);
  EXPECT_EQ(pool.CountInactive(), 0);
  // Had the null been stored, this Get would hand it out.
  EXPECT_NE(pool.Get(), nullptr);
}

}  // namespace
