#include "Engine/Util/Sort.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/OS/OS.h"

#include <cstdlib>

namespace Util {

void QuickSortInt(void* base, int count, int width, int keyOffset) {
  QuickSort(base, count, width, SortIntFunctor{keyOffset});
}

void QuickSortUint(void* base, int count, int width, int keyOffset) {
  QuickSort(base, count, width, SortUintFunctor{keyOffset});
}

namespace {

// The key first in records of kWidth bytes (render entries are 32).
template <int kWidth>
void QuickSortUint64First(void* base, int count) {
  QuickSort<kWidth, true>(base, count, kWidth, [](const void* a, const void* b) {
    return SortDetail::ThreeWay(SortDetail::KeyAt<u64>(a, 0), SortDetail::KeyAt<u64>(b, 0));
  });
}

}  // namespace

void QuickSortUint64(void* base, int count, int width, int keyOffset) {
  if (keyOffset == 0 && width == 16) return QuickSortUint64First<16>(base, count);
  if (keyOffset == 0 && width == 32) return QuickSortUint64First<32>(base, count);
  QuickSort(base, count, width, SortUint64Functor{keyOffset});
}

// --- The order memo --------------------------------------------------------------

namespace {

// A key and the index of its record, sorted in the records' stead.
struct KeyIndex {
  u64 key;
  u64 index;
};
static_assert(sizeof(KeyIndex) == 16);


// Copies the records in the order into `out`: out[j] = the record at
// order[j] (records of kWidth bytes move as whole values; 0: any width).
template <int kWidth>
void GatherInOrder(char* out, const char* records, int count, int width, const u32* order) {
  if constexpr (kWidth > 0) width = kWidth;
  for (int j = 0; j < count; ++j) {
    const char* from = records + static_cast<long>(order[j]) * width;
    if constexpr (kWidth > 0) std::memcpy(out + static_cast<long>(j) * kWidth, from, kWidth);
    else std::memcpy(out + static_cast<long>(j) * width, from, static_cast<size_t>(width));
  }
}

}  // namespace

bool KeyOrderMemo::Reserve(int count) {
  if (count <= capacity_) return true;
  Release();
  const u32 bytes = static_cast<u32>(count) * (sizeof(u64) + sizeof(u32));
  void* block = Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, 8, eMemMgrTag_Utils, false);
  if (!block) return false;
  keys_ = static_cast<u64*>(block);
  order_ = reinterpret_cast<u32*>(keys_ + count);
  capacity_ = count;
  return true;
}

void KeyOrderMemo::Release() {
  if (keys_) Memory::FreeGlobalHeap(keys_, Memory::GlobalHeap);
  keys_ = nullptr;
  order_ = nullptr;
  capacity_ = count_ = 0;
  ordered_ = false;
}

void KeyOrderMemo::Sort(void* base, int count, int width) {
  char* records = static_cast<char*>(base);
  if (count < 2 || width < static_cast<int>(sizeof(u64))) {
    QuickSortUint64(base, count, width, 0);
    return;
  }
  auto keyOf = [&](int i) { return SortDetail::KeyAt<u64>(records + static_cast<long>(i) * width, 0); };
  // Compared a block at a time, the differences of a block gathered without
  // a branch per key: a sequence that differs stops at the block's end.
  constexpr int kBlock = 64;
  bool same = count == count_;
  for (int i = 0; same && i < count; i += kBlock) {
    const int end = count - i < kBlock ? count : i + kBlock;
    u64 diff = 0;
    for (int j = i; j < end; ++j) diff |= keyOf(j) ^ keys_[j];
    same = diff == 0;
  }
  if (!same) {
    // Another sequence: kept, and sorted as it stands.
    if (Reserve(count)) {
      for (int i = 0; i < count; ++i) keys_[i] = keyOf(i);
      count_ = count;
    } else {
      count_ = 0;
    }
    ordered_ = false;
    QuickSortUint64(base, count, width, 0);
    return;
  }
  Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);
  if (!ordered_) {
    // The same sequence again: its order is learnt from (key, index) pairs,
    // which the sort compares and exchanges as it would the records.
    KeyIndex* pairs = NewArray<KeyIndex>(Memory::ThreadStack, eMemMgrTag_Utils, count);
    if (!pairs) {
      QuickSortUint64(base, count, width, 0);
      return;
    }
    for (int i = 0; i < count; ++i) pairs[i] = KeyIndex{keys_[i], static_cast<u64>(i)};
    QuickSortUint64(pairs, count, sizeof(KeyIndex), 0);
    for (int i = 0; i < count; ++i) order_[i] = static_cast<u32>(pairs[i].index);
    ordered_ = true;
  }
  // The records are copied out in the order, then back.
  char* sorted = NewArray<char>(Memory::ThreadStack, eMemMgrTag_Utils, count * width);
  if (!sorted) {
    QuickSortUint64(base, count, width, 0);
    return;
  }
  if (width == 32) GatherInOrder<32>(sorted, records, count, width, order_);
  else GatherInOrder<0>(sorted, records, count, width, order_);
  std::memcpy(records, sorted, static_cast<size_t>(count) * static_cast<size_t>(width));
  // The records now hold the sorted keys; the memo keeps the sequence they
  // came in, which a frame that gathers the same way meets again.
}

void QuickSortPointer(void* base, int count, int width, int keyOffset) {
  QuickSort(base, count, width, SortPointerFunctor{keyOffset});
}

void QuickSortFloat(void* base, int count, int width, int keyOffset) {
  QuickSort(base, count, width, SortFloatFunctor{keyOffset});
}

void QuickSortFP(void* base, int count, int width, int (*compare)(const void*, const void*)) {
  if (count < 2) return;
  std::qsort(base, static_cast<std::size_t>(count), static_cast<std::size_t>(width), compare);
}

// --- Relative ordering -----------------------------------------------------------

namespace {

struct RelativeNode {
  s32 depth;  // rank; -1 unvisited; -2 - d while on the search path at depth d
  s32 index;  // the item
};

// Depth-first walk that gives every item the length of the longest chain of
// runs-before relations leading to it.
struct RelativeVisit {
  RelativeNode* nodes;
  const int* const* after;
  int* error;          // cycle members, collected backwards while unwinding
  int errorCount = 0;
  int cycleStart = -1;
  bool collecting = false;

  bool Visit(int i, int d) {
    if (const int* succ = after[i]) {
      nodes[i].depth = -d - 2;
      for (; *succ != -1; ++succ) {
        int s = *succ;
        int ds = nodes[s].depth;
        if (ds >= d + 1) continue;
        if (ds <= -2) {
          BeginCycle(s, i);
          return false;
        }
        if (!Visit(s, d + 1)) {
          AddToCycle(i);
          return false;
        }
      }
    }
    nodes[i].depth = d;
    return true;
  }

  // s was found on the path, reached from i.
  void BeginCycle(int s, int i) {
    cycleStart = s;
    collecting = true;
    AddToCycle(i);
  }

  void AddToCycle(int i) {
    if (!collecting) return;
    if (error) error[errorCount++] = i;
    if (i == cycleStart) collecting = false;
  }

  // Path order: from the item found on the path to the one that reached it.
  void FinishCycle() {
    if (!error) return;
    for (int a = 0, b = errorCount - 1; a < b; ++a, --b) {
      int t = error[a];
      error[a] = error[b];
      error[b] = t;
    }
    error[errorCount] = -1;
  }
};

}  // namespace

bool RelativeSort(int* out, int num, const int* const* after, int* error) {
  if (num <= 0) {
    if (error) error[0] = -1;
    return true;
  }
  Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);
  RelativeNode* nodes = NewArray<RelativeNode>(Memory::ThreadStack, eMemMgrTag_Utils, num);
  if (!nodes) OSPanic(__FILE__, __LINE__, "RelativeSort: no scratch stack room for %d items", num);
  for (int i = 0; i < num; ++i) nodes[i] = RelativeNode{-1, i};

  RelativeVisit visit{nodes, after, error};
  for (int i = 0; i < num; ++i) {
    if (nodes[i].depth != -1) continue;
    if (!visit.Visit(i, 0)) {
      visit.FinishCycle();
      return false;
    }
  }
  if (error) error[0] = -1;

  // By rank; equal ranks keep item order, so the result never depends on how
  // the quick sort happens to split.
  QuickSort(nodes, num, static_cast<int>(sizeof(RelativeNode)), [](const void* a, const void* b) {
    const RelativeNode& x = *static_cast<const RelativeNode*>(a);
    const RelativeNode& y = *static_cast<const RelativeNode*>(b);
    if (x.depth != y.depth) return x.depth < y.depth ? -1 : 1;
    return x.index < y.index ? -1 : (x.index > y.index ? 1 : 0);
  });
  for (int i = 0; i < num; ++i) out[i] = nodes[i].index;
  return true;
}

}  // namespace Util

void quicksort(void* base, int count, int size, int (*compare)(const void*, const void*)) {
  Util::QuickSort(base, count, size, compare);
}
