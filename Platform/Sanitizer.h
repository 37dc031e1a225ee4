// What the program's own heaps tell AddressSanitizer, in the sanitizer build
// (scripts/test-asan.sh); in every other build these do nothing.
//
// The sanitizer watches the host's allocator, but the system allocates from
// its own arenas. So the heaps mark the bytes a caller may not touch (free
// blocks, block headers, slack after a block's usable size) as poisoned, and
// the usable bytes of a block in use as addressable; an access to a poisoned
// byte is reported with its stack. A heap's own code, which reads headers and
// free lists, is marked PLATFORM_HEAP_INTERNAL so that it is not checked.
//
//   Platform::PoisonBytes(block, size);     // freed
//   Platform::UnpoisonBytes(block, size);   // handed out
#pragma once

#include "Platform/Types.h"

// GCC names the address sanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_ASAN_FEATURE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PLATFORM_ASAN_FEATURE)
#define PLATFORM_ASAN 1
extern "C" {
void __asan_poison_memory_region(void const volatile* addr, size_t size);
void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
}
#define PLATFORM_HEAP_INTERNAL [[gnu::no_sanitize_address]]
#include <mutex>
#else
#define PLATFORM_ASAN 0
#define PLATFORM_HEAP_INTERNAL
#endif

namespace Platform {

#if PLATFORM_ASAN
// The sanitizer keeps one mark per 8-byte granule, and blocks smaller than
// that (the 4-byte pool's) share one: two threads changing the marks of the
// two halves at once could lose one change. Changes are made one at a time.
inline std::mutex& ShadowLock() {
  static constinit std::mutex lock;
  return lock;
}
#endif

// Marks bytes no caller may touch. A granule shared with bytes in use stays
// addressable, so marks are never stricter than the truth.
inline void PoisonBytes(const void* addr, size_t size) {
#if PLATFORM_ASAN
  if (size == 0) return;
  std::lock_guard<std::mutex> held(ShadowLock());
  __asan_poison_memory_region(addr, size);
#else
  (void)addr;
  (void)size;
#endif
}

// Marks bytes a caller may use.
inline void UnpoisonBytes(const void* addr, size_t size) {
#if PLATFORM_ASAN
  if (size == 0) return;
  std::lock_guard<std::mutex> held(ShadowLock());
  __asan_unpoison_memory_region(addr, size);
#else
  (void)addr;
  (void)size;
#endif
}

}  // namespace Platform
