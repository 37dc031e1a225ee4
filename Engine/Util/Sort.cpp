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
