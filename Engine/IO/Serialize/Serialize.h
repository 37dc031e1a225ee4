// The compact bit stream shared by the table database, the save data and the
// network messages.
//
// Writer, Reader and SizeFinder speak one vocabulary. A caller describes its
// values once, runs the description on a SizeFinder to learn the byte count,
// then on a Writer over a zeroed buffer of that size, and reads it back with
// a Reader in the same order:
//
//   IO::Serialize::SizeFinder sf;  Describe(&sf);
//   Writer w(buf, sf.GetWrittenBytes());  Describe(&w);  // same byte count
//   Reader r(buf, bytes);  if (!r.ReadData(&value)) ...
//
// Stream format. Bit n of the stream is bit (n mod 8) of byte n div 8,
// counting from the least significant bit. Bit fields take the next k bits,
// least significant bit first, with no alignment. Whole values first move to
// the next byte boundary and are then stored least significant byte first,
// whatever the host's byte order. Strings are their characters and one zero
// byte. A data zone begins with a size prefix (usually 32 bits) holding the
// zone's length in bits, prefix included.
//
// Nothing is ever written or read beyond the buffer: writes are cut at its
// end and report the shorter length; reads answer false when short.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <bit>
#include <compare>
#include <cstring>
#include <type_traits>

struct xDateCompact;

namespace IO::Serialize {

// The single-bit masks, then their complements (g_invertedMaskTable).
extern const unsigned char g_maskTable[16];
extern const unsigned char* const g_invertedMaskTable;

// Conversions between the host's byte order and little-endian.
template <typename T>
inline T FixEndianness(T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::endian::native == std::endian::big) return Platform::ByteSwap(v);
  return v;
}
inline u16 FixEndianness16(u16 v) { return FixEndianness(v); }
inline u32 FixEndianness32(u32 v) { return FixEndianness(v); }
inline u64 FixEndianness64(u64 v) { return FixEndianness(v); }

// A length in bits.
struct DataSize {
  u32 size = 0;

  constexpr DataSize() = default;
  constexpr explicit DataSize(u32 bits) : size(bits) {}

  template <typename T>
  static constexpr DataSize Get() {
    return DataSize(static_cast<u32>(sizeof(T) * 8));
  }
  static constexpr DataSize FromBytes(u32 bytes) { return DataSize(bytes * 8); }

  constexpr DataSize& RoundDownToByteBoundary() {
    size &= ~7u;
    return *this;
  }
  constexpr u32 GetBytesRoundedUp() const { return (size >> 3) + ((size & 7) ? 1 : 0); }
  constexpr DataSize operator*(u32 count) const { return DataSize(size * count); }
  constexpr bool operator==(const DataSize&) const = default;
};

// A position in bits from the start of the buffer.
struct DataPosition {
  u32 currentPosition = 0;

  constexpr DataPosition() = default;
  constexpr explicit DataPosition(u32 bit) : currentPosition(bit) {}

  // Rounds up to a multiple of 8; 0 stays 0.
  constexpr DataPosition& MoveToNextByteBoundry() {
    currentPosition = (currentPosition + 7u) & ~7u;
    return *this;
  }
  constexpr u32 GetByte() const { return currentPosition >> 3; }
  constexpr u32 GetBit() const { return currentPosition & 7; }
  constexpr DataPosition operator+(DataSize s) const { return DataPosition(currentPosition + s.size); }
  constexpr DataPosition& operator+=(DataSize s) {
    currentPosition += s.size;
    return *this;
  }
  // The distance from other to this; 0 instead of a negative distance.
  constexpr DataSize operator-(DataPosition other) const {
    return DataSize(currentPosition > other.currentPosition ? currentPosition - other.currentPosition : 0);
  }
  constexpr auto operator<=>(const DataPosition&) const = default;
};

// A size-prefixed section of the stream, supplied by the caller.
struct DataZone {
  DataPosition startPos;     // where the size prefix begins
  DataSize dataSize;         // the zone's length, prefix included
  DataSize spaceForDataSize; // width of the prefix (at most 32 bits)
  DataZone* parent = nullptr;
};

// Copies count bits in stream order, setting or clearing each target bit.
void CopyBits(const unsigned char* source, DataPosition sourceBit, unsigned char* target, DataPosition targetBit,
              DataSize count);

namespace Detail {

// The whole-value types of the stream and the width each takes.
template <typename T>
struct WholeValue {
  static constexpr bool kValid = (std::is_integral_v<T> || std::is_floating_point_v<T>) &&
                                 (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  using Stored = T;
  static Stored Get(const T& v) { return v; }
  static void Set(T& v, Stored s) { v = s; }
};
template <>
struct WholeValue<bool> {
  static constexpr bool kValid = true;
  using Stored = unsigned char;
  static Stored Get(const bool& v) { return v ? 1 : 0; }
  static void Set(bool& v, Stored s) { v = s != 0; }
};
// A compact date goes as its 32-bit day number.
template <>
struct WholeValue<xDateCompact> {
  static constexpr bool kValid = true;
  using Stored = s32;
  static Stored Get(const xDateCompact& v);
  static void Set(xDateCompact& v, Stored s);
};

// Position bookkeeping shared by the writer and the size finder.
class WritePositions {
 public:
  DataPosition GetWritePos() const { return curWritePos; }
  DataPosition GetMaxWrittenPos() const { return maxWrittenPos; }
  // Moves to a position, never beyond the highest one written.
  void SetWritePos(DataPosition pos) { curWritePos = pos <= maxWrittenPos ? pos : maxWrittenPos; }
  void ResetWritePos() { curWritePos = maxWrittenPos; }
  // The highest position ever written, rounded up to whole bytes.
  u32 GetWrittenBytes() {
    ResetWritePos();
    return DataSize(maxWrittenPos.currentPosition).GetBytesRoundedUp();
  }
  DataZone* GetCurrentDataZone() const { return currentDataZone; }

 protected:
  void Advance(DataSize bits) {
    curWritePos += bits;
    if (curWritePos > maxWrittenPos) maxWrittenPos = curWritePos;
  }
  void Align() {
    curWritePos.MoveToNextByteBoundry();
    if (curWritePos > maxWrittenPos) maxWrittenPos = curWritePos;
  }
  void PushZone(DataZone* zone, unsigned width) {
    zone->startPos = curWritePos;
    zone->dataSize = DataSize(0);
    zone->spaceForDataSize = DataSize(width > 32 ? 32 : width);
    zone->parent = currentDataZone;
    currentDataZone = zone;
  }

  DataZone* currentDataZone = nullptr;
  DataPosition curWritePos;
  DataPosition maxWrittenPos;
};

}  // namespace Detail

// Writes into a caller-owned buffer. Every write answers the bits written,
// which is less than asked only at the buffer's end.
class Writer : public Detail::WritePositions {
 public:
  Writer(unsigned char* buffer, unsigned bytes);

  template <typename T>
    requires Detail::WholeValue<T>::kValid
  unsigned WriteData(const T* value) {
    using S = typename Detail::WholeValue<T>::Stored;
    S le = FixEndianness<S>(Detail::WholeValue<T>::Get(*value));
    unsigned char bytes[sizeof(S)];
    std::memcpy(bytes, &le, sizeof(S));
    return WriteBytes(DataSize::Get<S>(), bytes);
  }

  template <typename T>
    requires std::is_same_v<T, unsigned int>
  unsigned WriteDataInBits(const T* value, unsigned bits) {
    return WriteValueBits(*value, bits);
  }
  template <typename T>
    requires std::is_same_v<T, unsigned int>
  unsigned WriteDataInBits(const T* value, DataSize bits) {
    return WriteValueBits(*value, bits.size);
  }

  // The first min(length, maxLength - 1) characters and a zero byte.
  unsigned WriteString(const char* text, unsigned maxLength);

  template <typename T>
    requires std::is_same_v<T, unsigned char>
  unsigned WriteDataArray(const T* data, unsigned count) {
    return WriteBytes(DataSize::FromBytes(count), data);
  }

  // A plain run of 8 * count bytes in the console's memory order: each
  // value's most significant byte first.
  template <typename T>
    requires std::is_same_v<T, unsigned long long>
  unsigned ProcDataArray(const T* data, unsigned count) {
    return WriteU64RunBigEndian(data, count);
  }

  unsigned WriteBytes(DataSize size, const unsigned char* source);
  unsigned WriteBits(DataSize size, const unsigned char* source, DataPosition sourceBit);
  unsigned WriteBitsZero(DataSize size);

  void StartDataZone(DataZone* zone, unsigned width);
  void EndDataZone();

  DataSize GetWriteBufferSize() const { return writeBufferSize; }

 private:
  unsigned WriteValueBits(u32 value, unsigned bits);
  unsigned WriteU64RunBigEndian(const unsigned long long* data, unsigned count);
  DataSize Room() const { return DataPosition(writeBufferSize.size) - curWritePos; }

  unsigned char* writeBuffer;
  DataSize writeBufferSize;
};

// Runs the writer's operations without a buffer, only moving the position as
// the writer would; it never cuts.
class SizeFinder : public Detail::WritePositions {
 public:
  SizeFinder() = default;

  template <typename T>
    requires Detail::WholeValue<T>::kValid
  unsigned WriteData(const T*) {
    return WriteBytes(DataSize::Get<typename Detail::WholeValue<T>::Stored>(), nullptr);
  }
  template <typename T>
    requires std::is_same_v<T, unsigned int>
  unsigned WriteDataInBits(const T*, unsigned bits) {
    return WriteBits(DataSize(bits > 32 ? 32 : bits), nullptr, DataPosition());
  }
  template <typename T>
    requires std::is_same_v<T, unsigned int>
  unsigned WriteDataInBits(const T*, DataSize bits) {
    return WriteBits(DataSize(bits.size > 32 ? 32 : bits.size), nullptr, DataPosition());
  }
  unsigned WriteString(const char* text, unsigned maxLength);
  template <typename T>
    requires std::is_same_v<T, unsigned char>
  unsigned WriteDataArray(const T*, unsigned count) {
    return WriteBytes(DataSize::FromBytes(count), nullptr);
  }
  template <typename T>
    requires std::is_same_v<T, unsigned long long>
  unsigned ProcDataArray(const T*, unsigned count) {
    return WriteBytes(DataSize::FromBytes(8 * count), nullptr);
  }

  unsigned WriteBytes(DataSize size, const unsigned char*) {
    Align();
    size.RoundDownToByteBoundary();
    Advance(size);
    return size.size;
  }
  unsigned WriteBits(DataSize size, const unsigned char*, DataPosition) {
    Advance(size);
    return size.size;
  }
  unsigned WriteBitsZero(DataSize size) { return WriteBits(size, nullptr, DataPosition()); }

  void StartDataZone(DataZone* zone, unsigned width);
  void EndDataZone();
};

// Reads from a caller-owned buffer. Every read answers true only when all the
// asked bits were read.
class Reader {
 public:
  Reader(const unsigned char* buffer, unsigned bytes);

  // A value that cannot be read whole leaves the target unchanged.
  template <typename T>
    requires Detail::WholeValue<T>::kValid
  bool ReadData(T* value) {
    using S = typename Detail::WholeValue<T>::Stored;
    unsigned char bytes[sizeof(S)] = {};
    if (ReadBytes(DataSize::Get<S>(), bytes, false) != sizeof(S) * 8) return false;
    S le;
    std::memcpy(&le, bytes, sizeof(S));
    Detail::WholeValue<T>::Set(*value, FixEndianness<S>(le));
    return true;
  }

  // The target is cleared first and receives the bits that could be read.
  template <typename T>
    requires std::is_same_v<T, unsigned int>
  bool ReadDataInBits(T* value, unsigned bits) {
    return ReadValueBits(value, bits);
  }
  template <typename T>
    requires std::is_same_v<T, unsigned int>
  bool ReadDataInBits(T* value, DataSize bits) {
    return ReadValueBits(value, bits.size);
  }

  // Bytes up to a zero byte, at most maxLength of them. Without a zero byte
  // in time (or at the stream's end) the buffer is terminated after at most
  // maxLength - 1 characters and the answer is false.
  bool ReadString(char* buffer, unsigned maxLength);

  template <typename T>
    requires std::is_same_v<T, unsigned char>
  bool ReadDataArray(T* data, unsigned count) {
    u64 bits = static_cast<u64>(count) * 8;
    if (bits > 0xFFFFFFF8u) return false;
    return ReadBytes(DataSize(static_cast<u32>(bits)), data, false) == bits;
  }

  unsigned ReadBytes(DataSize size, unsigned char* target, bool peek);
  unsigned ReadBits(DataSize size, unsigned char* target, DataPosition targetBit, bool peek);

  bool StartDataZone(DataZone* zone, unsigned width);
  void EndDataZone();

  void SetReadPos(DataPosition pos) { curReadPos = pos <= maxReadPos ? pos : maxReadPos; }
  void SetMaxReadPos(DataPosition pos) {
    DataPosition end = GetReadBufferEndPosition();
    maxReadPos = pos <= end ? pos : end;
  }
  DataPosition GetReadPos() const { return curReadPos; }
  DataPosition GetMaxReadPos() const { return maxReadPos; }
  DataPosition GetReadBufferEndPosition() const { return DataPosition(readBufferSize.size); }
  // Bits that can still be read before the end of the innermost zone.
  DataSize GetBitsLeft() const { return maxReadPos - curReadPos; }
  // Whole bytes that a byte-aligned read could still deliver.
  u32 GetAlignedBytesLeft() const {
    DataPosition p = curReadPos;
    p.MoveToNextByteBoundry();
    return (maxReadPos - p).size >> 3;
  }
  DataZone* GetCurrentDataZone() const { return currentDataZone; }

 private:
  bool ReadValueBits(unsigned int* value, unsigned bits);
  DataPosition ZoneEnd(const DataZone* zone) const;

  DataZone* currentDataZone = nullptr;
  const unsigned char* readBuffer;
  DataSize readBufferSize;
  DataPosition maxReadPos;
  DataPosition curReadPos;
};

}  // namespace IO::Serialize
