// The value types of the table database.
//
// A column holds values of one of 18 types; the type code travels as one
// byte in the saved column headers, so the codes are part of the save format.
// Every value class offers the same operations, which the columns call:
//
//   Create(other)           copy-construct in place
//   operator=               copy
//   IsEqual(other)          equality for primary keys
//   KeyHash(&hash)          a hash that equal values share; false for a value
//                           equal to none (a NaN), which no key check needs
//   Serialize / FindSize / Deserialize   the stream form
//   ToString(buffer, capacity) / FromString(text)   the text form
//
// Only DataByteArrayVar allocates; every other value is a plain record.
#pragma once

#include "Core/x/xDate.h"
#include "Engine/IO/Serialize/Serialize.h"
#include "Platform/Types.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace DB {

enum DataType {
  DT_UInt8 = 0,
  DT_UInt16 = 1,
  DT_UInt32 = 2,
  DT_UInt64 = 3,
  DT_Int8 = 4,
  DT_Int16 = 5,
  DT_Int32 = 6,
  DT_Int64 = 7,
  DT_Float = 8,
  DT_Double = 9,
  DT_ByteArray16 = 10,
  DT_ByteArray24 = 11,
  DT_ByteArray32 = 12,
  DT_ByteArrayVar = 13,
  DT_CharString16 = 14,
  DT_CharString24 = 15,
  DT_CharString32 = 16,
  DT_Date = 17,
  DT_DataTypeCount = 18
};

enum DBResult {
  DBR_Success = 0,
  DBR_Error_DoesntExist = 1,
  DBR_Error_OutOfMemory = 2,
  DBR_Error_InvalidData = 3,
  DBR_Error_Internal = 4
};

// --- Text forms shared by the value classes -----------------------------------------

namespace Text {
// Signed 32-bit decimal as strtol reads it on a 32-bit machine: leading white
// space, a sign, digits, anything after ignored, no digits giving 0, values
// beyond the range saturating.
s32 ReadInt32(const char* text);
double ReadDouble(const char* text);
float ReadFloat(const char* text);
// snprintf into the buffer, cut to fit and always terminated.
void Format(char* buffer, unsigned capacity, const char* format, ...) PLATFORM_PRINTF(3, 4);
}  // namespace Text

// --- Key hashes ----------------------------------------------------------------------------
namespace Hash {
// Mixes 64 bits into 32 well spread ones.
inline u32 Mix(u64 v) {
  v ^= v >> 33;
  v *= 0xFF51AFD7ED558CCDull;
  v ^= v >> 33;
  v *= 0xC4CEB9FE1A85EC53ull;
  v ^= v >> 33;
  return static_cast<u32>(v);
}
// FNV-1a over bytes, mixed.
inline u32 Bytes(const void* data, u32 size, u64 seed = 0) {
  const auto* b = static_cast<const unsigned char*>(data);
  u64 h = 1469598103934665603ull ^ seed;
  for (u32 i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return Mix(h);
}
}  // namespace Hash

// --- Value classes --------------------------------------------------------------------

template <typename T>
struct Data {
  T data;
};

namespace Detail {

// The plain scalar value of one type code.
template <typename T, DataType Code>
struct Scalar : Data<T> {
  using ElementType = T;
  static constexpr DataType kType = Code;

  void Create(const Scalar& other) { ::new (static_cast<void*>(this)) Scalar(other); }
  bool IsEqual(const Scalar& other) const { return this->data == other.data; }
  bool KeyHash(u32* hash) const {
    if constexpr (std::is_floating_point_v<T>) {
      if (this->data != this->data) return false;  // NaN: equal to nothing
      if (this->data == 0) {                        // +0 and -0 are equal
        *hash = Hash::Mix(0);
        return true;
      }
      *hash = Hash::Bytes(&this->data, sizeof(T));
    } else {
      *hash = Hash::Mix(static_cast<u64>(this->data));
    }
    return true;
  }
  void Serialize(IO::Serialize::Writer* s) const { s->WriteData(&this->data); }
  void FindSize(IO::Serialize::SizeFinder* s) const { s->WriteData(&this->data); }
  bool Deserialize(IO::Serialize::Reader* s) { return s->ReadData(&this->data); }

  void ToString(char* buffer, unsigned capacity) const {
    if constexpr (std::is_floating_point_v<T>) {
      Text::Format(buffer, capacity, "%f", static_cast<double>(this->data));
    } else if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) {
      Text::Format(buffer, capacity, "%llu", static_cast<unsigned long long>(this->data));
    } else if constexpr (sizeof(T) == 8) {
      Text::Format(buffer, capacity, "%lld", static_cast<long long>(this->data));
    } else if constexpr (std::is_unsigned_v<T>) {
      Text::Format(buffer, capacity, "%u", static_cast<unsigned>(this->data));
    } else {
      Text::Format(buffer, capacity, "%d", static_cast<int>(this->data));
    }
  }

  // Integers are read as a signed 32-bit value: unsigned types refuse a
  // negative one, narrower types keep the low bits, 64-bit types widen it.
  bool FromString(const char* text) {
    if constexpr (std::is_same_v<T, float>) {
      this->data = Text::ReadFloat(text);
    } else if constexpr (std::is_same_v<T, double>) {
      this->data = Text::ReadDouble(text);
    } else {
      s32 v = Text::ReadInt32(text);
      if (std::is_unsigned_v<T> && v < 0) return false;
      if constexpr (sizeof(T) == 8) {
        this->data = static_cast<T>(static_cast<s64>(v));
      } else {
        this->data = static_cast<T>(static_cast<u32>(v));
      }
    }
    return true;
  }
};

template <typename T>
constexpr DataType UIntegerCode() {
  static_assert(std::is_same_v<T, u8> || std::is_same_v<T, u16> || std::is_same_v<T, u32>);
  return sizeof(T) == 1 ? DT_UInt8 : sizeof(T) == 2 ? DT_UInt16 : DT_UInt32;
}
template <typename T>
constexpr DataType IntegerCode() {
  static_assert(std::is_same_v<T, s8> || std::is_same_v<T, s16> || std::is_same_v<T, s32>);
  return sizeof(T) == 1 ? DT_Int8 : sizeof(T) == 2 ? DT_Int16 : DT_Int32;
}
template <typename T>
constexpr DataType FloatingCode() {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  return std::is_same_v<T, float> ? DT_Float : DT_Double;
}
template <typename T, unsigned N>
constexpr DataType ArrayCode() {
  static_assert(N == 16 || N == 24 || N == 32);
  if constexpr (std::is_same_v<T, char>) {
    return N == 16 ? DT_CharString16 : N == 24 ? DT_CharString24 : DT_CharString32;
  } else {
    static_assert(std::is_same_v<T, unsigned char>);
    return N == 16 ? DT_ByteArray16 : N == 24 ? DT_ByteArray24 : DT_ByteArray32;
  }
}

}  // namespace Detail

// DT_UInt8, DT_UInt16, DT_UInt32.
template <typename T>
struct DataUInteger : Detail::Scalar<T, Detail::UIntegerCode<T>()> {};
// DT_Int8, DT_Int16, DT_Int32.
template <typename T>
struct DataInteger : Detail::Scalar<T, Detail::IntegerCode<T>()> {};
// DT_UInt64.
struct DataUInteger64 : Detail::Scalar<u64, DT_UInt64> {};
// DT_Int64.
struct DataInteger64 : Detail::Scalar<s64, DT_Int64> {};
// DT_Float, DT_Double: equality is numeric (NaN never equal, +0 equals -0).
template <typename T>
struct DataFloating : Detail::Scalar<T, Detail::FloatingCode<T>()> {};

// A date as its day number. A default date is day 0 (15 October 1582).
struct DataDate : Data<xDateCompact> {
  using ElementType = xDateCompact;
  static constexpr DataType kType = DT_Date;

  DataDate() { data.ldn = 0; }
  void Create(const DataDate& other) { ::new (static_cast<void*>(this)) DataDate(other); }
  bool IsEqual(const DataDate& other) const { return data.ldn == other.data.ldn; }
  bool KeyHash(u32* hash) const {
    *hash = Hash::Mix(static_cast<u64>(static_cast<s64>(data.ldn)));
    return true;
  }
  void Serialize(IO::Serialize::Writer* s) const { s->WriteData(&data); }
  void FindSize(IO::Serialize::SizeFinder* s) const { s->WriteData(&data); }
  bool Deserialize(IO::Serialize::Reader* s) { return s->ReadData(&data); }
  // The date's own text in single quotes: '2010-3-5'.
  void ToString(char* buffer, unsigned capacity) const;
  // "year-month-day"; the single quotes of the text form are accepted
  // around it. An impossible date fails and keeps the value.
  bool FromString(const char* text);
};

// N raw bytes (DT_ByteArray16/24/32), or the base of the strings.
template <typename T, unsigned N>
struct DataArray {
  using ElementType = T;
  static constexpr DataType kType = Detail::ArrayCode<T, N>();
  static constexpr unsigned kLength = N;

  T data[N];

  void Create(const DataArray& other) { ::new (static_cast<void*>(this)) DataArray(other); }
  // All N bytes count, also those after a string's terminator.
  bool IsEqual(const DataArray& other) const { return std::memcmp(data, other.data, N) == 0; }
  bool KeyHash(u32* hash) const {
    *hash = Hash::Bytes(data, N);
    return true;
  }
  void Serialize(IO::Serialize::Writer* s) const { s->WriteDataArray(data, N); }
  void FindSize(IO::Serialize::SizeFinder* s) const { s->WriteDataArray(data, N); }
  bool Deserialize(IO::Serialize::Reader* s) { return s->ReadDataArray(data, N); }
  // Byte arrays have no text form.
  void ToString(char* buffer, unsigned capacity) const { Text::Format(buffer, capacity, "%s", "FIX ME"); }
  bool FromString(const char*) { return false; }
};

// Text in N bytes (DT_CharString16/24/32): it ends at the first zero byte; a
// text of N characters fills all N bytes without a terminator.
template <unsigned N>
struct DataString : DataArray<char, N> {
  static constexpr DataType kType = Detail::ArrayCode<char, N>();

  void Create(const DataString& other) { ::new (static_cast<void*>(this)) DataString(other); }
  // At most N - 1 characters and a zero byte.
  void Serialize(IO::Serialize::Writer* s) const { s->WriteString(this->data, N); }
  void FindSize(IO::Serialize::SizeFinder* s) const { s->WriteString(this->data, N); }
  bool Deserialize(IO::Serialize::Reader* s) { return s->ReadString(this->data, N); }
  void ToString(char* buffer, unsigned capacity) const {
    Text::Format(buffer, capacity, "%.*s", static_cast<int>(N), this->data);
  }
  // The text's characters and its terminator, at most N bytes; the bytes
  // after the terminator stay as they were.
  bool FromString(const char* text) {
    std::size_t n = strnlen(text, N);
    std::memcpy(this->data, text, n);
    if (n < N) this->data[n] = '\0';
    return true;
  }
};

// An owned byte buffer of any length (DT_ByteArrayVar).
struct ByteArrayVar {
  u32 size;
  unsigned char* data;
};

struct DataByteArrayVar : Data<ByteArrayVar> {
  using ElementType = ByteArrayVar;
  static constexpr DataType kType = DT_ByteArrayVar;

  DataByteArrayVar() { data = {0, nullptr}; }
  DataByteArrayVar(const DataByteArrayVar& other) : DataByteArrayVar() { CopyFrom(other); }
  DataByteArrayVar& operator=(const DataByteArrayVar& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~DataByteArrayVar() { Destroy(); }

  // Starts empty, then takes the other's size and bytes (left empty when the
  // buffer cannot be allocated).
  void Create(const DataByteArrayVar& other) { ::new (static_cast<void*>(this)) DataByteArrayVar(other); }
  bool IsEqual(const DataByteArrayVar& other) const {
    return data.size == other.data.size && (data.size == 0 || std::memcmp(data.data, other.data.data, data.size) == 0);
  }
  bool KeyHash(u32* hash) const {
    *hash = Hash::Bytes(data.data, data.size, data.size);
    return true;
  }
  // The 32-bit size, then the bytes.
  void Serialize(IO::Serialize::Writer* s) const;
  void FindSize(IO::Serialize::SizeFinder* s) const;
  // A size larger than the bytes left in the stream is refused before
  // anything is allocated.
  bool Deserialize(IO::Serialize::Reader* s);
  void ToString(char* buffer, unsigned capacity) const { Text::Format(buffer, capacity, "%s", "FIX ME"); }
  bool FromString(const char*) { return false; }

  // Makes the buffer exactly n bytes long (contents undefined after a size
  // change); false, and empty, when it cannot be allocated.
  bool FixDataSize(u32 n);
  // Releases the buffer; the value becomes empty.
  void Destroy();

 private:
  void CopyFrom(const DataByteArrayVar& other);
};

// A value class for every type code, in code order.
template <DataType Code>
struct ValueOf;
template <> struct ValueOf<DT_UInt8> { using Type = DataUInteger<u8>; };
template <> struct ValueOf<DT_UInt16> { using Type = DataUInteger<u16>; };
template <> struct ValueOf<DT_UInt32> { using Type = DataUInteger<u32>; };
template <> struct ValueOf<DT_UInt64> { using Type = DataUInteger64; };
template <> struct ValueOf<DT_Int8> { using Type = DataInteger<s8>; };
template <> struct ValueOf<DT_Int16> { using Type = DataInteger<s16>; };
template <> struct ValueOf<DT_Int32> { using Type = DataInteger<s32>; };
template <> struct ValueOf<DT_Int64> { using Type = DataInteger64; };
template <> struct ValueOf<DT_Float> { using Type = DataFloating<float>; };
template <> struct ValueOf<DT_Double> { using Type = DataFloating<double>; };
template <> struct ValueOf<DT_ByteArray16> { using Type = DataArray<unsigned char, 16>; };
template <> struct ValueOf<DT_ByteArray24> { using Type = DataArray<unsigned char, 24>; };
template <> struct ValueOf<DT_ByteArray32> { using Type = DataArray<unsigned char, 32>; };
template <> struct ValueOf<DT_ByteArrayVar> { using Type = DataByteArrayVar; };
template <> struct ValueOf<DT_CharString16> { using Type = DataString<16>; };
template <> struct ValueOf<DT_CharString24> { using Type = DataString<24>; };
template <> struct ValueOf<DT_CharString32> { using Type = DataString<32>; };
template <> struct ValueOf<DT_Date> { using Type = DataDate; };

}  // namespace DB
