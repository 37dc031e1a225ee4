#include "Engine/Util/Sort.h"

#include "Engine/Memory/ThreadStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// 12-byte records with the key last: the whole record must move with its key.
struct Rec12 {
  u32 tag;
  u32 check;  // tag * 7, to see that records stay whole
  s32 key;
};
static_assert(sizeof(Rec12) == 12);

std::vector<int> Shapes(int n, int shape, std::mt19937& rng) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) {
    switch (shape) {
      case 0: v[i] = static_cast<int>(rng() % 1000) - 500; break;  // random with repeats
      case 1: v[i] = i; break;                                     // sorted
      case 2: v[i] = n - i; break;                                 // reversed
      case 3: v[i] = 5; break;                                     // all equal
      case 4: v[i] = i < n / 2 ? i : n - i; break;                 // organ pipe
      default: v[i] = static_cast<int>(rng() % 3); break;          // few distinct keys
    }
  }
  return v;
}

TEST(QuickSort, TypedIntSortMatchesStdSortAndKeepsRecordsWhole) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 7, 8, 9, 31, 100, 1000, 20000}) {
    for (int shape = 0; shape < 6; ++shape) {
      std::vector<int> keys = Shapes(n, shape, rng);
      std::vector<Rec12> recs(n);
      for (int i = 0; i < n; ++i) recs[i] = Rec12{static_cast<u32>(i), static_cast<u32>(i) * 7u, keys[i]};
      Util::QuickSortInt(recs.data(), n, sizeof(Rec12), offsetof(Rec12, key));
      std::sort(keys.begin(), keys.end());
      std::vector<bool> seen(n, false);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(recs[i].key, keys[i]) << "n=" << n << " shape=" << shape << " i=" << i;
        ASSERT_EQ(recs[i].check, recs[i].tag * 7u);
        ASSERT_FALSE(seen[recs[i].tag]);
        seen[recs[i].tag] = true;
      }
    }
  }
}

TEST(QuickSort, UnsignedKeysOrderAboveTheSignBitAnd64BitKeysByHighWordFirst) {
  struct U32Rec {
    u32 key;
    u32 pad;
  };
  U32Rec u[] = {{0xFFFFFFFFu, 0}, {1, 0}, {0x80000000u, 0}, {0, 0}};
  Util::QuickSortUint(u, 4, sizeof(U32Rec), 0);
  EXPECT_EQ(u[0].key, 0u);
  EXPECT_EQ(u[1].key, 1u);
  EXPECT_EQ(u[2].key, 0x80000000u);
  EXPECT_EQ(u[3].key, 0xFFFFFFFFu);

  s32 i[] = {1, -1, 0};
  Util::QuickSortInt(i, 3, 4, 0);
  EXPECT_EQ(i[0], -1);
  EXPECT_EQ(i[2], 1);

  struct U64Rec {
    u32 tag;
    u32 pad;
    u64 key;
  };
  U64Rec w[] = {{0, 0, 0x0000000500000003ull}, {1, 0, 0x0000000500000001ull}, {2, 0, 0x0000000400000009ull},
                {3, 0, 0xFFFFFFFF00000000ull}};
  Util::QuickSortUint64(w, 4, sizeof(U64Rec), offsetof(U64Rec, key));
  EXPECT_EQ(w[0].tag, 2u);
  EXPECT_EQ(w[1].tag, 1u);  // equal high words: by the low word
  EXPECT_EQ(w[2].tag, 0u);
  EXPECT_EQ(w[3].tag, 3u);

  float f[] = {3.0f, 0.25f, -0.5f};
  Util::QuickSortFloat(f, 3, 4, 0);
  EXPECT_EQ(f[0], -0.5f);
  EXPECT_EQ(f[1], 0.25f);
  EXPECT_EQ(f[2], 3.0f);
}

TEST(QuickSort, FloatSortMatchesStdSort) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  std::vector<float> v(5000);
  for (float& x : v) x = d(rng);
  std::vector<float> expect = v;
  std::sort(expect.begin(), expect.end());
  Util::QuickSortFloat(v.data(), static_cast<int>(v.size()), 4, 0);
  EXPECT_EQ(v, expect);
}

// The float comparison is the sign of the single-precision difference read
// as an integer: -0.0 counts as less than +0.0, but not the other way round.
TEST(QuickSort, FloatComparisonTreatsNegativeZeroDifferenceAsLessConsoleQuirk) {
  Util::SortFloatFunctor cmp{0};
  float negZero = -0.0f, posZero = 0.0f;
  EXPECT_LT(cmp(&negZero, &posZero), 0);
  EXPECT_EQ(cmp(&posZero, &negZero), 0);
  EXPECT_EQ(cmp(&posZero, &posZero), 0);
}

// Integer keys are compared by their 32-bit difference, so keys 2^31 or more
// apart order the wrong way round; the engine's keys never are.
TEST(QuickSort, IntComparisonWrapsForKeysFarApartConsoleQuirk) {
  s32 k[] = {0x7FFFFFFF, -2};
  Util::QuickSortInt(k, 2, 4, 0);
  EXPECT_EQ(k[0], 0x7FFFFFFF);
  EXPECT_EQ(k[1], -2);
}

// A comparator that does not order the records (float keys that are not
// numbers, a comparison that answers at random or always "less") leaves
// them in some order, but every record stays whole and inside the range:
// the records around it are never read or swapped.
TEST(QuickSort, AComparatorThatDoesNotOrderKeepsEveryRecordInsideTheRange) {
  struct Rec {
    float key;
    u32 tag;
  };
  constexpr int kGuard = 16, kCount = 96;
  const float nan = std::nanf(""), negNan = -std::nanf("");
  std::mt19937 rng(11);
  auto check = [&](std::vector<Rec>& all, const std::vector<Rec>& before) {
    for (int g = 0; g < kGuard; ++g) {
      EXPECT_EQ(all[static_cast<size_t>(g)].tag, 0xA000u + static_cast<u32>(g));
      EXPECT_EQ(all[static_cast<size_t>(kGuard + kCount + g)].tag, 0xB000u + static_cast<u32>(g));
    }
    std::vector<u32> got, want;
    for (int i = 0; i < kCount; ++i) {
      got.push_back(all[static_cast<size_t>(kGuard + i)].tag);
      want.push_back(before[static_cast<size_t>(kGuard + i)].tag);
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::vector<Rec> all(kGuard + kCount + kGuard);
    for (int g = 0; g < kGuard; ++g) {
      all[static_cast<size_t>(g)] = Rec{-1e30f, 0xA000u + static_cast<u32>(g)};
      all[static_cast<size_t>(kGuard + kCount + g)] = Rec{1e30f, 0xB000u + static_cast<u32>(g)};
    }
    for (int i = 0; i < kCount; ++i) {
      const u32 r = rng() % 4;
      const float key = r == 0 ? nan : r == 1 ? negNan : static_cast<float>(rng() % 50);
      all[static_cast<size_t>(kGuard + i)] = Rec{key, static_cast<u32>(i)};
    }
    const std::vector<Rec> before = all;
    // A range the sort has left stops the test before the next sort, which
    // would run further still.
    Util::QuickSortFloat(&all[kGuard], kCount, sizeof(Rec), offsetof(Rec, key));
    check(all, before);
    if (HasFailure()) return;
    all = before;
    Util::QuickSort(&all[kGuard], kCount, sizeof(Rec), [&](const void*, const void*) {
      return static_cast<int>(rng() % 3) - 1;
    });
    check(all, before);
    if (HasFailure()) return;
    all = before;
    Util::QuickSort(&all[kGuard], kCount, sizeof(Rec), [](const void*, const void*) { return -1; });
    check(all, before);
    all = before;
    Util::QuickSort(&all[kGuard], kCount, sizeof(Rec), [](const void*, const void*) { return 1; });
    check(all, before);
    if (HasFailure()) return;
  }
}

TEST(QuickSort, PointerKeysOrderByAddressWithoutOverflow) {
  struct PtrRec {
    u32 tag;
    u32 pad;
    const void* p;
  };
  // Addresses more than 2^31 apart order correctly.
  std::vector<PtrRec> v = {
      {0, 0, reinterpret_cast<const void*>(std::uintptr_t{0x90000000})},
      {1, 0, reinterpret_cast<const void*>(std::uintptr_t{0x10})},
      {2, 0, reinterpret_cast<const void*>(~std::uintptr_t{0} - 15)},
      {3, 0, reinterpret_cast<const void*>(std::uintptr_t{0x7FFFFFF0})},
  };
  Util::QuickSortPointer(v.data(), 4, sizeof(PtrRec), offsetof(PtrRec, p));
  EXPECT_EQ(v[0].tag, 1u);
  EXPECT_EQ(v[1].tag, 3u);
  EXPECT_EQ(v[2].tag, 0u);
  EXPECT_EQ(v[3].tag, 2u);
}

TEST(QuickSort, SmallRangesKeepEqualNeighboursInOrder) {
  // Up to 7 records go by insertion alone, which is stable.
  Rec12 r[7];
  const s32 keys[7] = {2, 1, 2, 1, 2, 1, 0};
  for (int i = 0; i < 7; ++i) r[i] = Rec12{static_cast<u32>(i), static_cast<u32>(i) * 7u, keys[i]};
  Util::QuickSortInt(r, 7, sizeof(Rec12), offsetof(Rec12, key));
  const u32 expect[7] = {6, 1, 3, 5, 0, 2, 4};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r[i].tag, expect[i]) << i;
}

// The 64-bit sort of records whose key comes first (render entries) puts
// equal keys in the very order the sort of any other width does: the order
// of draws with equal keys never depends on which of them ran.
TEST(QuickSort, KeyFirst64BitRecordsKeepTheOrderOfTheGeneralSort) {
  struct Rec16 {
    u64 key;
    u64 tag;
  };
  struct Rec32 {
    u64 key;
    u64 tag, check, pad;
  };
  auto general = [](void* base, int n, int width) { Util::QuickSort(base, n, width, Util::SortUint64Functor{0}); };
  std::mt19937 rng(55);
  for (int shape = 0; shape < 6; ++shape)
    for (int n : {2, 7, 8, 9, 100, 2000}) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " records");
      const std::vector<int> keys = Shapes(n, shape, rng);
      std::vector<Rec16> a(n), b;
      std::vector<Rec32> c(n), d;
      for (int i = 0; i < n; ++i) {
        const u64 key = (static_cast<u64>(static_cast<u32>(keys[i] % 7)) << 40) | static_cast<u32>(keys[i]);
        a[i] = Rec16{key, static_cast<u64>(i)};
        c[i] = Rec32{key, static_cast<u64>(i), static_cast<u64>(i) * 7, 0};
      }
      b = a, d = c;
      Util::QuickSortUint64(a.data(), n, sizeof(Rec16), 0);
      general(b.data(), n, sizeof(Rec16));
      Util::QuickSortUint64(c.data(), n, sizeof(Rec32), 0);
      general(d.data(), n, sizeof(Rec32));
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(a[i].tag, b[i].tag) << i;
        ASSERT_EQ(c[i].tag, d[i].tag) << i;
        ASSERT_EQ(c[i].check, c[i].tag * 7) << i;
        if (i > 0) {
          ASSERT_LE(a[i - 1].key, a[i].key) << i;
        }
      }
    }
}

// Render entries come with few distinct keys (every unsorted pass of a
// material shares one) spread over the whole 64-bit range: over random
// lists of that kind the key-first sort leaves every record where the
// general sort, comparing through its functor, does.
TEST(QuickSort, KeyFirst64BitRecordsWithManyEqualKeysKeepTheGeneralOrder) {
  struct Rec32 {
    u64 key;
    u64 tag, check, pad;
  };
  std::mt19937_64 rng(808);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 5000);
    const int distinct = 1 + static_cast<int>(rng() % 48);
    std::vector<u64> palette(static_cast<size_t>(distinct));
    for (u64& k : palette) {
      // High bits set on some keys: a signed comparison would misplace them.
      k = (rng() % 3 == 0) ? (rng() | 0x8000000000000000ull) : (rng() >> (rng() % 64));
    }
    std::vector<Rec32> a(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const u64 key = palette[static_cast<size_t>(rng() % static_cast<u64>(distinct))];
      a[static_cast<size_t>(i)] = Rec32{key, static_cast<u64>(i), static_cast<u64>(i) * 7, 0};
    }
    std::vector<Rec32> b = a;
    Util::QuickSortUint64(a.data(), n, sizeof(Rec32), 0);
    Util::QuickSort(b.data(), n, sizeof(Rec32), Util::SortUint64Functor{0});
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(a[static_cast<size_t>(i)].tag, b[static_cast<size_t>(i)].tag) << "trial " << trial << ", record " << i;
      ASSERT_EQ(a[static_cast<size_t>(i)].check, a[static_cast<size_t>(i)].tag * 7);
      if (i > 0) {
        ASSERT_LE(a[static_cast<size_t>(i) - 1].key, a[static_cast<size_t>(i)].key);
      }
    }
  }
}

int CompareBytes3(const void* a, const void* b) {
  // 3-byte records ordered by their bytes as a big number.
  return std::memcmp(a, b, 3);
}

TEST(QuickSort, QsortStyleSortTakesAnyWidth) {
  std::mt19937 rng(11);
  const int n = 3000;
  std::vector<unsigned char> buf(n * 3);
  for (auto& c : buf) c = static_cast<unsigned char>(rng() % 7);
  std::vector<std::array<unsigned char, 3>> expect(n);
  std::memcpy(expect.data(), buf.data(), buf.size());
  std::sort(expect.begin(), expect.end());
  quicksort(buf.data(), n, 3, CompareBytes3);
  EXPECT_EQ(std::memcmp(buf.data(), expect.data(), buf.size()), 0);

  std::vector<unsigned char> fp(n * 3);
  std::memcpy(fp.data(), expect.data(), fp.size());
  std::reverse(expect.begin(), expect.end());
  std::memcpy(buf.data(), expect.data(), buf.size());
  Util::QuickSortFP(buf.data(), n, 3, CompareBytes3);
  EXPECT_EQ(buf, fp);
}

// --- Relative sort -------------------------------------------------------------

class RelativeSortTest : public ::testing::Test {
 protected:
  void SetUp() override { Memory::CreateThreadStack(64 * 1024); }
  void TearDown() override { Memory::DestroyThreadStack(); }

  // Successor lists from a table of "a before b" pairs.
  void Relate(int n, std::initializer_list<std::pair<int, int>> before) {
    lists.assign(n, {});
    for (auto [a, b] : before) lists[a].push_back(b);
    ptrs.assign(n, nullptr);
    for (int i = 0; i < n; ++i) {
      if (lists[i].empty()) continue;
      lists[i].push_back(-1);
      ptrs[i] = lists[i].data();
    }
  }

  std::vector<std::vector<int>> lists;
  std::vector<const int*> ptrs;
};

TEST_F(RelativeSortTest, OrdersByLongestChainThenByItem) {
  struct Case {
    const char* what;
    int n;
    std::initializer_list<std::pair<int, int>> before;
    std::vector<int> expect;
  };
  const Case cases[] = {
      {"no relations", 3, {}, {0, 1, 2}},
      {"chain A<B<C, D free", 4, {{0, 1}, {1, 2}}, {0, 3, 1, 2}},
      {"chain given backwards", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
      // 3 is first reached at depth 1 from 0, then again at depth 2 through 1.
      {"longest chain wins", 4, {{0, 3}, {0, 1}, {1, 2}, {2, 3}}, {0, 1, 2, 3}},
      {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 1, 2, 3}},
      // A root visited first at depth 0 is pushed deeper by a later item.
      {"later root deepens earlier one", 3, {{2, 0}, {0, 1}}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    Relate(c.n, c.before);
    std::vector<int> out(c.n, -9);
    int error[8];
    ASSERT_TRUE(Util::RelativeSort(out.data(), c.n, ptrs.data(), error)) << c.what;
    EXPECT_EQ(out, c.expect) << c.what;
    EXPECT_EQ(error[0], -1) << c.what;
  }
}

TEST_F(RelativeSortTest, CycleIsReportedInPathOrder) {
  struct Case {
    const char* what;
    int n;
    std::initializer_list<std::pair<int, int>> before;
    std::vector<int> cycle;
  };
  const Case cases[] = {
      {"three in a ring", 4, {{0, 1}, {1, 2}, {2, 0}}, {0, 1, 2, -1}},
      {"ring below the root", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 1}}, {1, 2, 3, -1}},
      {"self", 2, {{1, 1}}, {1, -1}},
      {"two", 3, {{2, 1}, {1, 2}}, {1, 2, -1}},
  };
  for (const Case& c : cases) {
    Relate(c.n, c.before);
    std::vector<int> out(c.n, -9);
    std::vector<int> error(c.n + 1, -9);
    EXPECT_FALSE(Util::RelativeSort(out.data(), c.n, ptrs.data(), error.data())) << c.what;
    error.resize(c.cycle.size());
    EXPECT_EQ(error, c.cycle) << c.what;
    EXPECT_EQ(out, std::vector<int>(c.n, -9)) << c.what << ": the output is left alone";
    // Without an error list the answer is the same.
    EXPECT_FALSE(Util::RelativeSort(out.data(), c.n, ptrs.data(), nullptr)) << c.what;
  }
}

TEST_F(RelativeSortTest, ReleasesItsScratchMemory) {
  Relate(5, {{0, 1}, {1, 2}});
  int out[5];
  int before = Memory::GetThreadStackAllocator()->Size();
  EXPECT_TRUE(Util::RelativeSort(out, 5, ptrs.data(), nullptr));
  EXPECT_EQ(Memory::GetThreadStackAllocator()->Size(), before);
  Relate(5, {{0, 1}, {1, 0}});
  EXPECT_FALSE(Util::RelativeSort(out, 5, ptrs.data(), nullptr));
  EXPECT_EQ(Memory::GetThreadStackAllocator()->Size(), before);
  EXPECT_TRUE(Util::RelativeSort(out, 0, nullptr, nullptr));
}

}  // namespace
