// Ring buffers of a power-of-two capacity, indexed from the oldest element.
// CircularQueue works over the owner's buffer; DynamicCircularQueue allocates
// its buffer from the global heap with memory tag Tag. A push onto a full
// queue is refused and a pop of an empty one ignored (both reported in debug
// builds); nothing is overwritten.
//
//   unsigned char buf[128];
//   Util::CircularQueue<unsigned char> q(buf, 128);
//   q.PushBack(1);
//   unsigned char oldest = q.At(0);
//   q.PopFront();
//
//   Util::DynamicCircularQueue<DB::DataDate, eMemMgrTag_Database> dates(256);
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/Util/DebugReport.h"

#include <new>

namespace Util {

template <class T>
class CircularQueue {
 public:
  class ConstIterator {
   public:
    ConstIterator(T* p, u32 i, u32 m) : pool(p), index(i), mask(m) {}
    T& operator*() const { return pool[index & mask]; }
    T* operator->() const { return &pool[index & mask]; }
    ConstIterator& operator++() {
      ++index;
      return *this;
    }
    bool operator!=(const ConstIterator& o) const { return index != o.index; }
    bool operator==(const ConstIterator& o) const { return index == o.index; }
    // Elements between two iterators of one queue.
    int operator-(const ConstIterator& o) const { return static_cast<int>(index - o.index); }

    T* pool;
    u32 index;  // physical position, not reduced by the mask
    u32 mask;
  };

  // capacity should be a power of two; any other capacity is taken down to
  // the power of two below it, so no slot is ever shared.
  CircularQueue(T* buffer, u32 capacity)
      : start(0), size(0), mask(MaskFor(capacity)), pool(capacity ? buffer : nullptr) {}
  CircularQueue(const CircularQueue&) = delete;
  CircularQueue& operator=(const CircularQueue&) = delete;

  T& At(u32 i) { return pool[(start + i) & mask]; }
  const T& At(u32 i) const { return pool[(start + i) & mask]; }
  T& Front() { return pool[start]; }
  T& Back() { return pool[(start + size - 1) & mask]; }

  // The new back element, default-constructed in place; null when full.
  T* PushBack() {
    if (!Room()) return nullptr;
    ++size;
    return ::new (static_cast<void*>(&Back())) T;
  }
  bool PushBack(const T& value) {
    if (!Room()) return false;
    ++size;
    Back() = value;
    return true;
  }
  bool PushFront(const T& value) {
    if (!Room()) return false;
    start = (start - 1) & mask;
    ++size;
    Front() = value;
    return true;
  }
  // Drops the front element (left in place); false when empty.
  bool PopFront() {
    if (size == 0) {
      DebugReport("CircularQueue: pop of an empty queue ignored\n");
      return false;
    }
    start = (start + 1) & mask;
    --size;
    return true;
  }

  ConstIterator Begin() const { return ConstIterator(pool, start, mask); }
  ConstIterator End() const { return ConstIterator(pool, start + size, mask); }
  ConstIterator begin() const { return Begin(); }
  ConstIterator end() const { return End(); }
  ConstIterator CreateIterator(const T* element) const {
    return ConstIterator(pool, static_cast<u32>(element - pool), mask);
  }

  u32 Size() const { return size; }
  u32 Capacity() const { return pool ? mask + 1 : 0; }
  bool Empty() const { return size == 0; }
  bool Full() const { return size >= Capacity(); }
  void Clear() {
    start = 0;
    size = 0;
  }

  u32 start;  // physical index of the oldest element
  u32 size;
  u32 mask;   // capacity - 1
  T* pool;

 protected:
  static u32 MaskFor(u32 capacity) {
    if (capacity == 0) return 0;
    u32 p = 1;
    while (p <= capacity / 2) p <<= 1;
    if (p != capacity) DebugReport("CircularQueue: capacity %u is not a power of two; %u used\n", capacity, p);
    return p - 1;
  }

 private:
  bool Room() const {
    if (size < Capacity()) return true;
    DebugReport("CircularQueue: push refused, all %u elements in use\n", Capacity());
    return false;
  }
};

// A circular queue that owns its buffer: capacity elements from the global
// heap (memory tag Tag, alignment 16), returned when the queue ends.
template <class T, int Tag>
class DynamicCircularQueue : public CircularQueue<T> {
 public:
  explicit DynamicCircularQueue(u32 capacity) : CircularQueue<T>(nullptr, capacity) {
    if (capacity == 0) return;
    allocated = this->mask + 1;
    this->pool = NewArray<T>(Memory::GlobalHeap, static_cast<eMemMgrTag>(Tag), static_cast<int>(allocated));
  }
  ~DynamicCircularQueue() { DeleteArray(Memory::GlobalHeap, this->pool, static_cast<int>(allocated)); }

 private:
  u32 allocated = 0;
};

}  // namespace Util
