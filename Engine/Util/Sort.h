// In-place sorting of fixed-width records, and relative (topological)
// ordering.
//
//   Util::QuickSortInt(entries, n, sizeof(Entry), offsetof(Entry, rank));
//   Util::QuickSort(items, n, sizeof(Item), [](const void* a, const void* b) { ... });
//   quicksort(elems, n, sizeof(Elem*), CompareElems);   // qsort-style comparator
//
// One quick sort serves every key type: a median-of-three partition with an
// explicit range stack (no allocation, no recursion), and insertion sort for
// ranges of up to 7 records. It is not stable. Records of the typed sorts
// are a multiple of 4 bytes wide.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <cstring>

namespace Util {

namespace SortDetail {

// Ranges of at most this many records are sorted by insertion.
constexpr int kInsertionMax = 7;
// Pending ranges. The smaller part of a split is always sorted first, so the
// depth stays below log2 of the record count: 32 covers any int count.
constexpr int kStackRanges = 32;

// Exchanges two records: 32 bits at a time, then any remaining bytes.
inline void SwapRecords(char* a, char* b, int width) {
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    u32 x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    std::memcpy(a + i, &y, 4);
    std::memcpy(b + i, &x, 4);
  }
  for (; i < width; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace SortDetail

// Sorts count records of width bytes at base into increasing order of cmp,
// which compares two records by address and answers negative, 0 or positive.
// A caller that knows the width when compiling names it as kWidth (the
// records then move as whole values; the order is the same). A caller whose
// cmp orders records exactly as an unsigned 64-bit key at their start does
// sets kKeyFirstU64: the scans then hold the pivot's key in a register
// (cmp would read it again after every exchange), with the same answers.
template <int kWidth = 0, bool kKeyFirstU64 = false, typename Cmp>
void QuickSort(void* base, int count, int width, Cmp cmp) {
  if constexpr (kWidth > 0) width = kWidth;
  if (count < 2 || width <= 0) return;
  auto SwapRecords = [](char* a, char* b, int w) __attribute__((always_inline)) {
    if constexpr (kWidth > 0) {
      char t[kWidth > 0 ? kWidth : 1];
      if (a == b) return;
      std::memcpy(t, a, kWidth);
      std::memcpy(a, b, kWidth);
      std::memcpy(b, t, kWidth);
    } else {
      SortDetail::SwapRecords(a, b, w);
    }
  };
  char* stack[2 * SortDetail::kStackRanges];
  int sp = 0;
  char* lo = static_cast<char*>(base);
  char* hi = lo + static_cast<long>(count) * width;
  for (;;) {
    long n = (hi - lo) / width;
    if (n <= SortDetail::kInsertionMax) {
      for (char* p = lo + width; p < hi; p += width) {
        for (char* q = p; q > lo && cmp(static_cast<const void*>(q - width), static_cast<const void*>(q)) > 0; q -= width)
          SwapRecords(q - width, q, width);
      }
      if (sp == 0) return;
      hi = stack[--sp];
      lo = stack[--sp];
      continue;
    }

    // Median of three: the middle record becomes the pivot at the front, the
    // second and the last records end up as sentinels (second <= pivot <= last).
    SwapRecords(lo + (n / 2) * width, lo, width);
    char* second = lo + width;
    char* last = hi - width;
    if (cmp(static_cast<const void*>(second), static_cast<const void*>(last)) > 0) SwapRecords(second, last, width);
    if (cmp(static_cast<const void*>(lo), static_cast<const void*>(last)) > 0) {
      SwapRecords(lo, last, width);
    } else if (cmp(static_cast<const void*>(second), static_cast<const void*>(lo)) > 0) {
      SwapRecords(second, lo, width);
    }

    // The sentinels stop both scans inside the range for any consistent
    // comparator; the bounds keep them there for one that is not (keys that
    // are not numbers, differences that overflow): the records are then left
    // in some order, never swapped with bytes outside the range.
    char* i = second;
    char* j = last;
    // The pivot stays at lo until the scans are done.
    [[maybe_unused]] auto keyAt = [](const char* r) {
      u64 k;
      std::memcpy(&k, r, sizeof k);
      return k;
    };
    [[maybe_unused]] const u64 pivotKey = kKeyFirstU64 ? keyAt(lo) : 0;
    auto below = [&](const char* r) {
      if constexpr (kKeyFirstU64) return keyAt(r) < pivotKey;
      else return cmp(static_cast<const void*>(r), static_cast<const void*>(lo)) < 0;
    };
    auto above = [&](const char* r) {
      if constexpr (kKeyFirstU64) return keyAt(r) > pivotKey;
      else return cmp(static_cast<const void*>(r), static_cast<const void*>(lo)) > 0;
    };
    for (;;) {
      do i += width;
      while (i < last && below(i));
      do j -= width;
      while (j > second && above(j));
      if (j < i) break;
      SwapRecords(i, j, width);
    }
    SwapRecords(lo, j, width);

    // Left part [lo, j), right part [i, hi): push the larger, go on with the
    // smaller.
    if (hi - i < j - lo) {
      stack[sp++] = lo;
      stack[sp++] = j;
      lo = i;
    } else {
      stack[sp++] = i;
      stack[sp++] = hi;
      hi = j;
    }
  }
}

// Comparators of the typed sorts; each holds the key's byte offset.
namespace SortDetail {
template <typename T>
inline T KeyAt(const void* record, int keyOffset) {
  T key;
  std::memcpy(&key, static_cast<const char*>(record) + keyOffset, sizeof key);
  return key;
}
template <typename T>
inline int ThreeWay(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}
}  // namespace SortDetail

struct SortIntFunctor {
  int keyOffset;
  // The 32-bit difference: keys must lie less than 2^31 apart.
  int operator()(const void* a, const void* b) const {
    return static_cast<s32>(SortDetail::KeyAt<u32>(a, keyOffset) - SortDetail::KeyAt<u32>(b, keyOffset));
  }
};

struct SortUintFunctor {
  int keyOffset;
  int operator()(const void* a, const void* b) const {
    return SortDetail::ThreeWay(SortDetail::KeyAt<u32>(a, keyOffset), SortDetail::KeyAt<u32>(b, keyOffset));
  }
};

// A native unsigned 64-bit key (on the console: high word at the offset,
// low word after it).
struct SortUint64Functor {
  int keyOffset;
  int operator()(const void* a, const void* b) const {
    return SortDetail::ThreeWay(SortDetail::KeyAt<u64>(a, keyOffset), SortDetail::KeyAt<u64>(b, keyOffset));
  }
};

// The single-precision difference read as a signed 32-bit integer: positive
// counts as greater, negative (and -0.0) as less, only +0.0 as equal.
struct SortFloatFunctor {
  int keyOffset;
  int operator()(const void* a, const void* b) const {
    float d = SortDetail::KeyAt<float>(a, keyOffset) - SortDetail::KeyAt<float>(b, keyOffset);
    s32 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  }
};

// An address key (a native pointer). Addresses are compared, never
// subtracted, so any two addresses order correctly.
struct SortPointerFunctor {
  int keyOffset;
  int operator()(const void* a, const void* b) const {
    return SortDetail::ThreeWay(SortDetail::KeyAt<std::uintptr_t>(a, keyOffset),
                                SortDetail::KeyAt<std::uintptr_t>(b, keyOffset));
  }
};

void QuickSortInt(void* base, int count, int width, int keyOffset);
void QuickSortUint(void* base, int count, int width, int keyOffset);
void QuickSortUint64(void* base, int count, int width, int keyOffset);
void QuickSortPointer(void* base, int count, int width, int keyOffset);
void QuickSortFloat(void* base, int count, int width, int keyOffset);
// The C library's qsort with the given comparison.
void QuickSortFP(void* base, int count, int width, int (*compare)(const void*, const void*));

// Orders the items 0 .. num-1 so that every item comes after all items that
// must run before it. after[i] lists the items that must come after item i,
// ended by -1 (null: none). On success out holds the items by rank (the
// length of the longest chain of runs-before relations that ends at the
// item), items of equal rank in ascending item order, and the result is
// true. When the relations form a cycle the result is false, out is left
// alone, and error (when not null, room for num + 1 values) receives the
// cycle's members in path order, ended by -1.
//
// Working memory comes from the calling thread's scratch stack.
bool RelativeSort(int* out, int num, const int* const* after, int* error);

}  // namespace Util

// qsort-style sort (any record width, comparator on two record addresses)
// with the quick sort above: not stable.
void quicksort(void* base, int count, int size, int (*compare)(const void*, const void*));
