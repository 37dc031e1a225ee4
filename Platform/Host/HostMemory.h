// Memory from the host's heap for what the host keeps beside the system
// (logs, test inputs, caches of the software pipe): never the system's
// arenas, so keeping it changes nothing the system allocates.
//
//   Platform::HostVector<u32> words(640);
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace Platform {

template <typename T>
struct HostAllocator {
  using value_type = T;
  HostAllocator() = default;
  template <typename U>
  HostAllocator(const HostAllocator<U>&) {}
  T* allocate(size_t n) {
    if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  bool operator==(const HostAllocator<U>&) const { return true; }
};
template <typename T>
using HostVector = std::vector<T, HostAllocator<T>>;

}  // namespace Platform
