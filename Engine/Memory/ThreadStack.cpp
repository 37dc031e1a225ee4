/*
 * Gives each thread one OS value that points to an array of slots, and keeps the thread's scratch
 * stack record in one of them. CreateThreadStack makes the record and the buffer, pushes and pops
 * then move the record's mark, and DestroyThreadStack frees the buffer before the record that
 * points to it. A thread without a record gets null from the getters and from pushes. Pops go by
 * size or by mark, not by address, so releases must mirror the pushes in reverse.
 */
#include "Engine/Memory/ThreadStack.h"

#include "Platform/OS/OS.h"

#include <cstring>

namespace Memory {

// --- Thread-local storage ------------------------------------------------------

constinit ThreadLocalStorageTable ThreadLocalStorageBase::table;

// Users must register before a thread's first CreateData, which sizes the slot array from the
// count at that moment.
int ThreadLocalStorageTable::AddUser() {
  if (!created) Create();
  return userCount++;
}

void ThreadLocalStorageTable::Create() {
  if (created) return;  // users registered earlier keep their indices
  userCount = 0;
  created = true;
}

void ThreadLocalStorageTable::Destroy() { created = false; }

void* ThreadLocalStorageTable::CreateData(int userIndex, int size) {
  void** slots = static_cast<void**>(OSGetThreadSpecific(kThreadLocalSpecificIndex));
  if (!slots) {
    slots = static_cast<void**>(
        AllocGlobalHeap(static_cast<u32>(sizeof(void*) * userCount), GlobalHeap, 16, eMemMgrTag_BufferAllocation, false));
    // DeleteUserData takes a null slot for an unused one, so the array must start zeroed.
    std::memset(slots, 0, sizeof(void*) * userCount);
    OSSetThreadSpecific(kThreadLocalSpecificIndex, slots);
  }
  void* data = AllocGlobalHeap(static_cast<u32>(size), GlobalHeap, 16, eMemMgrTag_BufferAllocation, false);
  std::memset(data, 0, static_cast<size_t>(size));
  slots[userIndex] = data;
  return data;
}

void* ThreadLocalStorageTable::GetData(int userIndex) {
  void** slots = static_cast<void**>(OSGetThreadSpecific(kThreadLocalSpecificIndex));
  return slots ? slots[userIndex] : nullptr;
}

void ThreadLocalStorageTable::DestroyData(int userIndex, int size) {
  void** slots = static_cast<void**>(OSGetThreadSpecific(kThreadLocalSpecificIndex));
  if (slots) DeleteUserData(slots, userIndex, size);
}

void ThreadLocalStorageTable::DeleteUserData(void** slots, int userIndex, int) {
  FreeGlobalHeap(slots[userIndex], GlobalHeap);
  slots[userIndex] = nullptr;
  // The array lives as long as one user still has data in it. The last one out frees it and clears
  // the thread's value, so GetData returns null again.
  for (int i = 0; i < userCount; ++i)
    if (slots[i]) return;
  FreeGlobalHeap(slots, GlobalHeap);
  OSSetThreadSpecific(kThreadLocalSpecificIndex, nullptr);
}

// --- Scratch stacks ------------------------------------------------------------

namespace {

// The thread-stack user's per-thread record.
struct ThreadLocal {
  u8* threadStackMem;
  s32 threadStackMemSize;
  StaticStackAllocator threadStackAllocator;
};

ThreadLocalStorage<ThreadLocal>& ThreadStackUser() {
  static ThreadLocalStorage<ThreadLocal> user;
  return user;
}
// Registered during static initialisation, as the only user.
[[maybe_unused]] const int gThreadStackUserIndex = ThreadStackUser().GetUserIndex();

ThreadLocal* Current() { return ThreadStackUser().Get(); }

inline int StackRoundUp16(int size) { return (size + 15) & ~15; }

void* ThreadStackAlloc(AbstractAllocator*, int size, eMemMgrTag tag) {
  return operator new(static_cast<std::size_t>(size), ThreadStack, tag);
}
void ThreadStackFree(AbstractAllocator*, void*, int size) { FreeThreadStack(size); }

}  // namespace

constinit AbstractAllocator aaThreadStack = {ThreadStackAlloc, ThreadStackFree};

void CreateThreadStack(int size, int) {
  ThreadLocal* tl = ThreadStackUser().Create();
  // A size of 0 still leaves a zeroed record: mark and end are both null, so a push of one byte or
  // more fails.
  if (size == 0) {
    tl->threadStackMem = nullptr;
    return;
  }
  // A size of 1000 becomes 1008, and 1024 bytes are allocated. The 16 spare bytes cover rounding
  // the start up, while threadStackMem keeps the address to free.
  size = StackRoundUp16(size);
  tl->threadStackMem =
      static_cast<u8*>(AllocGlobalHeap(static_cast<u32>(size + 16), GlobalHeapMain, 16, eMemMgrTag_BufferAllocation, false));
  tl->threadStackMemSize = size + 16;
  uintptr_t start = (reinterpret_cast<uintptr_t>(tl->threadStackMem) + 15) & ~static_cast<uintptr_t>(15);
  tl->threadStackAllocator = StaticStackAllocator(reinterpret_cast<void*>(start), size);
}

void DestroyThreadStack() {
  ThreadLocal* tl = Current();
  if (!tl) return;
  if (tl->threadStackMem) FreeGlobalHeap(tl->threadStackMem, GlobalHeapMain);
  tl->threadStackMem = nullptr;
  ThreadStackUser().Destroy();
}

StaticStackAllocator* GetThreadStackAllocator() {
  ThreadLocal* tl = Current();
  return tl ? &tl->threadStackAllocator : nullptr;
}

// The mark stays moved only when both the padding and the size fit. With the mark at 0x1010 and
// align 64, the block starts at 0x1040 and 48 bytes are skipped. FreeThreadStack does not count
// those bytes, so undo this push by restoring an earlier mark.
void* PushThreadStackAligned(int size, int align) {
  StaticStackAllocator* a = GetThreadStackAllocator();
  if (!a || size < 0) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(a->mark);
  const uintptr_t aligned = (at + static_cast<uintptr_t>(align) - 1) & ~(static_cast<uintptr_t>(align) - 1);
  if (aligned > reinterpret_cast<uintptr_t>(a->bufferEnd)) return nullptr;
  u8* const old = a->mark;
  a->mark = reinterpret_cast<u8*>(aligned);
  void* p = a->Push(size);
  if (!p) a->mark = old;
  return p;
}

// Rounds as operator new does: 20 bytes were pushed as 32 and are popped as 32.
void FreeThreadStack(int size) {
  if (StaticStackAllocator* a = GetThreadStackAllocator()) a->Pop(StackRoundUp16(size));
}

void SetThreadStackMark(ThreadStackEnum, u8* mark) {
  if (StaticStackAllocator* a = GetThreadStackAllocator()) a->mark = mark;
}

u8* GetThreadStackMark(ThreadStackEnum) {
  StaticStackAllocator* a = GetThreadStackAllocator();
  return a ? a->mark : nullptr;
}

ThreadStackMarkSentry::ThreadStackMarkSentry(ThreadStackEnum t) : wm(GetThreadStackMark(t)), tType(t), isVolatile(false) {}

// Setting isVolatile keeps what was pushed after the constructor took its mark.
ThreadStackMarkSentry::~ThreadStackMarkSentry() {
  if (!isVolatile) SetThreadStackMark(tType, wm);
}

}  // namespace Memory

// Because this is noexcept, a null result makes a new-expression skip the constructor.
void* operator new(std::size_t size, Memory::ThreadStackEnum, eMemMgrTag) noexcept {
  Memory::StaticStackAllocator* a = Memory::GetThreadStackAllocator();
  return a ? a->Push(static_cast<int>((size + 15) & ~std::size_t{15})) : nullptr;
}

void* operator new[](std::size_t size, Memory::ThreadStackEnum ts, eMemMgrTag tag) noexcept {
  return operator new(size, ts, tag);
}

void operator delete[](void*, Memory::ThreadStackEnum, int size) noexcept { Memory::FreeThreadStack(size); }
