// Arrays over a fixed buffer: PoolArray over the owner's buffer, and
// StackPoolArray over the calling thread's scratch stack for frame-temporary
// work. A push on a full array is refused: it answers false and, in debug
// builds, reports.
//
//   Util::PoolArray<Module*> mods;
//   mods.SetPool(buffer, 64);
//   if (!mods.PushBack(m)) ...              // full
//   Module* gone;
//   mods.Remove(0, &gone);                  // the last element takes its place
//
//   Util::StackPoolArray<Entry> tmp(n);     // released when tmp ends
#pragma once

#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/DebugReport.h"

#include <type_traits>

namespace Util {

template <class T>
class PoolArray {
 public:
  PoolArray() = default;
  PoolArray(const PoolArray&) = delete;
  PoolArray& operator=(const PoolArray&) = delete;

  // The array is empty and holds at most capacity elements.
  void SetPool(T* buffer, int capacity) {
    size = 0;
    pool = buffer;
    poolSize = buffer && capacity > 0 ? capacity : 0;
  }

  T& operator[](int i) { return pool[i]; }
  const T& operator[](int i) const { return pool[i]; }
  T& At(int i) { return pool[i]; }
  const T& At(int i) const { return pool[i]; }
  T& Back() { return pool[size - 1]; }
  T* Begin() { return pool; }
  T* End() { return pool + size; }
  T* begin() { return pool; }
  T* end() { return pool + size; }

  bool PushBack(const T& value) {
    if (size >= poolSize) {
      DebugReport("PoolArray: push refused, all %d elements in use\n", poolSize);
      return false;
    }
    pool[size++] = value;
    return true;
  }

  // Copies element index to out (when given), moves the last element into its
  // place and shrinks by one; order is not kept. An empty array stores a
  // value-initialised T (null for pointers) in out. An index outside the used
  // elements removes nothing and answers false.
  bool Remove(int index, T* out) {
    if (size <= 0) {
      if (out) *out = T();
      return false;
    }
    if (index < 0 || index >= size) {
      DebugReport("PoolArray: remove of element %d refused, %d in use\n", index, size);
      if (out) *out = T();
      return false;
    }
    if (out) *out = pool[index];
    pool[index] = pool[size - 1];
    --size;
    return true;
  }

  void Clear() { size = 0; }
  int Size() const { return size; }
  int Capacity() const { return poolSize; }
  bool Full() const { return size >= poolSize; }
  bool Empty() const { return size == 0; }

  s32 size = 0;
  T* pool = nullptr;
  s32 poolSize = 0;
};

// A pool array whose count elements lie on the calling thread's scratch stack
// (count x element size, rounded up to 16). When the stack has no room the
// array has capacity 0. Stack arrays and other scratch-stack users are
// released in the reverse order of their creation.
template <class T>
class StackPoolArray : public PoolArray<T> {
 public:
  explicit StackPoolArray(int count, eMemMgrTag tag = eMemMgrTag_BufferAllocation) {
    const std::size_t bytes = count > 0 ? sizeof(T) * static_cast<std::size_t>(count) : 0;
    T* buffer = bytes ? static_cast<T*>(operator new(bytes, Memory::ThreadStack, tag)) : nullptr;
    if (buffer) {
      reserved = count;
      Memory::Detail::ConstructArray<T>(buffer, count);
    } else if (count > 0) {
      DebugReport("StackPoolArray: no room for %d elements on the scratch stack\n", count);
    }
    PoolArray<T>::SetPool(buffer, reserved);
  }
  ~StackPoolArray() {
    if (!reserved) return;
    Memory::Detail::DestroyArray(this->pool, reserved);
    Memory::FreeThreadStack(static_cast<int>(sizeof(T)) * reserved);
  }

 private:
  int reserved = 0;
};

}  // namespace Util
