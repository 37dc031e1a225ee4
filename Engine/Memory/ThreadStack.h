// Per-thread scratch stacks and thread-local storage.
//
// Each engine thread that asks for one has a scratch stack (1 MB on the main
// thread by default). Frame-temporary arrays are pushed on it and popped in
// reverse order, usually through a sentry:
//
//   Memory::ThreadStackMarkSentry sentry(Memory::ThreadStack);
//   Entry* e = NewArray<Entry>(Memory::ThreadStack, eMemMgrTag_Graphics, n);  // null when full
//   // everything pushed after the sentry is released when it ends
#pragma once

#include "Engine/Memory/StackAllocator.h"

namespace Memory {

// --- Thread-local storage ------------------------------------------------------
// Each registered user owns one slot in every thread's slot array; the array
// lives in the thread's specific value 1.
class ThreadLocalStorageTable {
 public:
  constexpr ThreadLocalStorageTable() = default;
  int AddUser();
  void Create();
  void Destroy();
  void* CreateData(int userIndex, int size);
  void* GetData(int userIndex);
  void DestroyData(int userIndex, int size);
  void DeleteUserData(void** slots, int userIndex, int size);
  int GetUserCount() const { return userCount; }

  s32 userCount = 0;
  bool created = false;
};

class ThreadLocalStorageBase {
 public:
  static ThreadLocalStorageTable table;
};

template <typename T>
class ThreadLocalStorage : public ThreadLocalStorageBase {
 public:
  ThreadLocalStorage() : userIndex(table.AddUser()) {}
  T* Create() { return static_cast<T*>(table.CreateData(userIndex, sizeof(T))); }
  T* Get() { return static_cast<T*>(table.GetData(userIndex)); }
  void Destroy() { table.DestroyData(userIndex, sizeof(T)); }
  int GetUserIndex() const { return userIndex; }

 private:
  s32 userIndex;
};

// The thread-specific value that holds a thread's slot array.
constexpr int kThreadLocalSpecificIndex = 1;

// --- Scratch stacks ------------------------------------------------------------
void CreateThreadStack(int size, int unused = 0);
void DestroyThreadStack();
StaticStackAllocator* GetThreadStackAllocator();
// size bytes at a multiple of align (a power of two) on the calling thread's
// scratch stack, released with the enclosing mark; null when they do not fit.
void* PushThreadStackAligned(int size, int align);
void FreeThreadStack(int size);
void SetThreadStackMark(ThreadStackEnum, u8* mark);
u8* GetThreadStackMark(ThreadStackEnum);

class ThreadStackMarkSentry {
 public:
  explicit ThreadStackMarkSentry(ThreadStackEnum t);
  ~ThreadStackMarkSentry();
  ThreadStackMarkSentry(const ThreadStackMarkSentry&) = delete;
  ThreadStackMarkSentry& operator=(const ThreadStackMarkSentry&) = delete;

  u8* wm;
  ThreadStackEnum tType;
  int vType = 0;  // a second stack kind this system never uses
  bool isVolatile;
};

}  // namespace Memory

// Pushes size rounded up to 16 on the calling thread's scratch stack; null
// when it does not fit (or the thread has none).
void* operator new(std::size_t size, Memory::ThreadStackEnum, eMemMgrTag tag) noexcept;
void* operator new[](std::size_t size, Memory::ThreadStackEnum, eMemMgrTag tag) noexcept;
// Pops size rounded up to 16 (the address is not looked at).
void operator delete[](void* mem, Memory::ThreadStackEnum, int size) noexcept;
inline void operator delete(void*, Memory::ThreadStackEnum, eMemMgrTag) noexcept {}
inline void operator delete[](void*, Memory::ThreadStackEnum, eMemMgrTag) noexcept {}

template <typename T, typename H>
  requires std::is_same_v<H, Memory::ThreadStackEnum>
T* NewArray(H ts, eMemMgrTag tag, int count) {
  void* mem = operator new(sizeof(T) * static_cast<std::size_t>(count), ts, tag);
  return Memory::Detail::ConstructArray<T>(mem, count);
}

template <typename H, typename T>
  requires std::is_same_v<H, Memory::ThreadStackEnum>
void DeleteArray(H ts, T* mem, int count) {
  operator delete[](mem, ts, static_cast<int>(sizeof(T)) * count);
}
