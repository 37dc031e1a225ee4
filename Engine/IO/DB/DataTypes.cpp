/*
 * Implements the text and stream conversions that are too long for the value classes, and the
 * buffer handling of the variable byte array. Assignment, copying and loading of such an array all
 * go through FixDataSize, which is the one place that allocates its buffer; the bytes are filled
 * in afterwards.
 */
#include "Engine/IO/DB/DataTypes.h"

#include "Engine/IO/DB/DBMemory.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace DB {

// --- Text ----------------------------------------------------------------------------

namespace Text {

s32 ReadInt32(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  s64 v = 0;
  const s64 limit = negative ? 2147483648LL : 2147483647LL;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Clamping at each digit keeps v small enough that the next multiplication fits in 64 bits,
    // however long the number is. For "4294967296", 429496729 still passes and the last digit
    // takes v over the limit, giving 2147483647.
    if (v > limit) v = limit;
  }
  return static_cast<s32>(negative ? -v : v);
}

double ReadDouble(const char* text) { return std::strtod(text, nullptr); }
float ReadFloat(const char* text) { return std::strtof(text, nullptr); }

void Format(char* buffer, unsigned capacity, const char* format, ...) {
  if (!buffer || capacity == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, capacity, format, args);
  va_end(args);
}

}  // namespace Text

// --- Dates -----------------------------------------------------------------------------

void DataDate::ToString(char* buffer, unsigned capacity) const {
  char text[32];
  data.ToString(text, sizeof(text));
  Text::Format(buffer, capacity, "'%s'", text);
}

bool DataDate::FromString(const char* text) {
  // Accept the quoted form that ToString writes.
  char unquoted[32];
  std::size_t n = std::strlen(text);
  // Quotes are stripped only as a pair around at most 31 characters, which leaves room for the
  // terminator; other text goes on unchanged.
  if (n >= 2 && text[0] == '\'' && text[n - 1] == '\'' && n - 2 < sizeof(unquoted)) {
    std::memcpy(unquoted, text + 1, n - 2);
    unquoted[n - 2] = '\0';
    text = unquoted;
  }
  return data.FromString(text);
}

// --- Variable byte arrays -----------------------------------------------------------------

bool DataByteArrayVar::FixDataSize(u32 n) {
  if (n == data.size) return true;
  // The old buffer goes back first, so the heap needn't hold both, but its bytes are lost if the
  // new request fails.
  Destroy();
  if (n == 0) return true;
  auto* bytes = static_cast<unsigned char*>(AllocBytes(n));
  if (!bytes) return false;
  data = {n, bytes};
  return true;
}

void DataByteArrayVar::Destroy() {
  if (data.data) FreeBytes(data.data);
  data = {0, nullptr};
}

void DataByteArrayVar::CopyFrom(const DataByteArrayVar& other) {
  if (!FixDataSize(other.data.size)) return;
  if (other.data.size) std::memcpy(data.data, other.data.data, other.data.size);
}

void DataByteArrayVar::Serialize(IO::Serialize::Writer* s) const {
  s->WriteData(&data.size);
  if (data.size) s->WriteDataArray(data.data, data.size);
}

// Mirrors Serialize call for call, so the counted size matches what is written.
void DataByteArrayVar::FindSize(IO::Serialize::SizeFinder* s) const {
  s->WriteData(&data.size);
  if (data.size) s->WriteDataArray(data.data, data.size);
}

bool DataByteArrayVar::Deserialize(IO::Serialize::Reader* s) {
  u32 size;
  if (!s->ReadData(&size)) return false;
  if (size > s->GetAlignedBytesLeft()) return false;
  if (!FixDataSize(size)) return false;
  // An empty value has no array in the stream, just as Serialize wrote none.
  return size == 0 || s->ReadDataArray(data.data, size);
}

}  // namespace DB
