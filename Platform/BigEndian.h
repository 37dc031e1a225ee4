// Big-endian field types and 32-bit pointers.
//
// The console is a 32-bit big-endian machine. Loaded records stay big-endian
// in memory and are used in place; pointers inside them are 32-bit words.
// Every record is declared with these types, so conversions happen on access
// and nothing else swaps bytes by hand:
//
//   struct Header { BE<u32> count; BE<float> scale; Pointer32<Item> items; };
//   u32 n = hdr.count;            // converts on read
//   hdr.items.Fix(blobBase);      // offset -> address, in place
//
// All memory the system allocates, and its static data, lies below 2 GB, so a
// host address fits a 32-bit word. Storing an address that does not fit is a
// fault that would point the word at other memory, so every build checks it.
#pragma once

#include "Platform/Types.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace Platform {

// The highest address (exclusive) the system may store in a 32-bit word.
constexpr std::uintptr_t kLowAddressLimit = 0x80000000u;

// Reports and stops when an address cannot be stored in 32 bits.
void ReportHighAddress(const void* address);

inline bool IsLowAddress(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) < kLowAddressLimit;
}

// Checks that an address may be stored in a 32-bit word; stops if not.
inline u32 AddressToWord(const void* address) {
  if (!IsLowAddress(address)) [[unlikely]] ReportHighAddress(address);
  return static_cast<u32>(reinterpret_cast<std::uintptr_t>(address));
}

inline void* WordToAddress(u32 word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

template <typename T>
constexpr T ByteSwap(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(ByteSwap(static_cast<std::underlying_type_t<T>>(value)));
  } else if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    if constexpr (sizeof(T) == 2) u = static_cast<U>(__builtin_bswap16(u));
    else if constexpr (sizeof(T) == 4) u = static_cast<U>(__builtin_bswap32(u));
    else if constexpr (sizeof(T) == 8) u = static_cast<U>(__builtin_bswap64(u));
    return static_cast<T>(u);
  } else {
    using U = std::conditional_t<sizeof(T) == 2, u16, std::conditional_t<sizeof(T) == 4, u32, u64>>;
    static_assert(sizeof(T) == sizeof(U));
    U u = std::bit_cast<U>(value);
    return std::bit_cast<T>(ByteSwap(u));
  }
}

// Loads and stores of big-endian values at unaligned byte addresses.
template <typename T>
inline T LoadBE(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
  return v;
}

template <typename T>
inline void StoreBE(void* p, T v) {
  if constexpr (std::endian::native == std::endian::little) v = ByteSwap(v);
  std::memcpy(p, &v, sizeof(T));
}

}  // namespace Platform

// A big-endian field of a record: the bytes in memory are in the console's
// order whatever the host is; reads and writes convert.
template <typename T>
class BE {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "BE<> holds numbers");

 public:
  BE() = default;
  BE(T value) { Set(value); }  // NOLINT: implicit like the plain field it replaces
  BE& operator=(T value) {
    Set(value);
    return *this;
  }
  operator T() const { return Get(); }  // NOLINT

  T Get() const { return Platform::LoadBE<T>(bytes_); }
  void Set(T value) { Platform::StoreBE<T>(bytes_, value); }

  BE& operator+=(T v) { return *this = Get() + v; }
  BE& operator-=(T v) { return *this = Get() - v; }
  BE& operator|=(T v) { return *this = Get() | v; }
  BE& operator&=(T v) { return *this = Get() & v; }
  BE& operator++() { return *this = Get() + 1; }
  BE& operator--() { return *this = Get() - 1; }

  const unsigned char* Bytes() const { return bytes_; }

 private:
  alignas(sizeof(T) <= 4 ? sizeof(T) : 4) unsigned char bytes_[sizeof(T)];
};

static_assert(sizeof(BE<u32>) == 4 && sizeof(BE<u16>) == 2 && sizeof(BE<u64>) == 8 && sizeof(BE<float>) == 4);

// A 32-bit pointer as the console stores it: four big-endian bytes holding an
// address, or (before the fix-up) an offset from the start of the loaded data.
// The value 0xFFFFFFFF stays "no pointer" where a format says so.
template <typename T>
class Pointer32 {
 public:
  Pointer32() = default;
  Pointer32(T* p) { Set(p); }  // NOLINT
  Pointer32& operator=(T* p) {
    Set(p);
    return *this;
  }

  // The raw 32-bit word (an offset before the fix-up, an address after).
  u32 Raw() const { return word_.Get(); }
  void SetRaw(u32 w) { word_.Set(w); }

  T* Get() const { return static_cast<T*>(Platform::WordToAddress(word_.Get())); }
  void Set(T* p) { word_.Set(Platform::AddressToWord(p)); }

  operator T*() const { return Get(); }  // NOLINT
  T* operator->() const { return Get(); }
  bool IsNull() const { return word_.Get() == 0; }
  bool IsNone() const { return word_.Get() == 0xFFFFFFFFu; }

  // Turn the stored offset into an address by adding the base of the loaded
  // block. Offset -1 is left alone when keepNone is set.
  void Fix(const void* base, bool keepNone = false) {
    u32 w = word_.Get();
    if (keepNone && w == 0xFFFFFFFFu) return;
    word_.Set(w + Platform::AddressToWord(base));
  }

 private:
  BE<u32> word_;
};

static_assert(sizeof(Pointer32<int>) == 4);
