/*
 * Moves bits between caller-owned memory and a stream position, cutting each transfer to the room
 * left. Writer and Reader keep their positions in bits and share CopyBits for unaligned fields,
 * while whole bytes are aligned first and block copied. SizeFinder makes the same position moves
 * without touching memory, so any change to alignment or length in Writer has to be mirrored
 * there. Data zones form a linked stack through the caller's DataZone objects, which must stay
 * alive until closed, innermost first.
 */
#include "Engine/IO/Serialize/Serialize.h"

#include "Core/x/xDate.h"

#include <cstring>

namespace IO::Serialize {

const unsigned char g_maskTable[16] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
                                       0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
const unsigned char* const g_invertedMaskTable = g_maskTable + 8;

namespace Detail {
WholeValue<xDateCompact>::Stored WholeValue<xDateCompact>::Get(const xDateCompact& v) { return v.ldn; }
void WholeValue<xDateCompact>::Set(xDateCompact& v, Stored s) { v.ldn = s; }
}  // namespace Detail

void CopyBits(const unsigned char* source, DataPosition sourceBit, unsigned char* target, DataPosition targetBit,
              DataSize count) {
  u32 s = sourceBit.currentPosition;
  u32 t = targetBit.currentPosition;
  u32 n = count.size;
  if (((s | t) & 7) == 0) {
    // Both byte aligned: whole bytes by block copy, then the tail bit by bit.
    std::memmove(target + (t >> 3), source + (s >> 3), n >> 3);
    // With n = 21 the block copy has moved 2 bytes, so both positions advance by 16 and the loop
    // below copies the last 5 bits.
    u32 whole = n & ~7u;
    s += whole;
    t += whole;
    n -= whole;
  }
  // Sets or clears one bit at a time, so neighbouring bits in a shared target byte keep their
  // values.
  for (u32 i = 0; i < n; ++i, ++s, ++t) {
    if (source[s >> 3] & g_maskTable[s & 7]) {
      target[t >> 3] |= g_maskTable[t & 7];
    } else {
      target[t >> 3] &= g_invertedMaskTable[t & 7];
    }
  }
}

namespace {
// A byte count in bits, kept within 32 bits.
u32 BitsOfBytes(unsigned bytes) {
  // The largest byte count whose bit count fits: 0x1FFFFFFF * 8 is 0xFFFFFFF8, and one byte more
  // would wrap to 0.
  constexpr unsigned kMaxBytes = 0x1FFFFFFFu;
  return (bytes > kMaxBytes ? kMaxBytes : bytes) * 8u;
}

// The characters of a string written with a length limit: at most
// maxLength - 1, never reading past maxLength bytes of the text.
u32 StringLength(const char* text, unsigned maxLength) {
  if (!text || maxLength == 0) return 0;
  u32 length = static_cast<u32>(strnlen(text, maxLength));
  // Leaves a place for the zero byte: "abcdef" with maxLength 4 measures 4 and is cut to 3.
  return length > maxLength - 1 ? maxLength - 1 : length;
}
}  // namespace

// --- Writer ------------------------------------------------------------------------

Writer::Writer(unsigned char* buffer, unsigned bytes)
    : writeBuffer(buffer), writeBufferSize(buffer ? BitsOfBytes(bytes) : 0) {}

unsigned Writer::WriteBytes(DataSize size, const unsigned char* source) {
  Align();
  // Taken after aligning, since the skipped bits use up room too. At bit 13 of a 4-byte buffer the
  // position becomes 16, so a 4-byte write is cut to 2 bytes and answers 16.
  DataSize room = Room();
  if (size.size > room.size) size = room;
  size.RoundDownToByteBoundary();
  if (size.size) std::memcpy(writeBuffer + curWritePos.GetByte(), source, size.size >> 3);
  Advance(size);
  return size.size;
}

unsigned Writer::WriteBits(DataSize size, const unsigned char* source, DataPosition sourceBit) {
  DataSize room = Room();
  if (size.size > room.size) size = room;
  if (size.size) CopyBits(source, sourceBit, writeBuffer, curWritePos, size);
  Advance(size);
  return size.size;
}

unsigned Writer::WriteBitsZero(DataSize size) {
  DataSize room = Room();
  if (size.size > room.size) size = room;
  u32 t = curWritePos.currentPosition;
  u32 n = size.size;
  // Clears single bits up to a byte boundary, then whole bytes, then the rest. Twenty bits from
  // bit 5 go as 3 bits, 2 bytes and 1 bit.
  for (; n && (t & 7); --n, ++t) writeBuffer[t >> 3] &= g_invertedMaskTable[t & 7];
  if (n >= 8) {
    std::memset(writeBuffer + (t >> 3), 0, n >> 3);
    t += n & ~7u;
    n &= 7;
  }
  for (; n; --n, ++t) writeBuffer[t >> 3] &= g_invertedMaskTable[t & 7];
  Advance(size);
  return size.size;
}

unsigned Writer::WriteValueBits(u32 value, unsigned bits) {
  if (bits > 32) bits = 32;
  // Little-endian order puts the value's lowest bits in bytes[0], so copying from bit 0 takes the
  // low bits first on any host.
  u32 le = FixEndianness32(value);
  unsigned char bytes[4];
  std::memcpy(bytes, &le, 4);
  return WriteBits(DataSize(bits), bytes, DataPosition(0));
}

unsigned Writer::WriteString(const char* text, unsigned maxLength) {
  u32 length = StringLength(text, maxLength);
  unsigned written = WriteBytes(DataSize::FromBytes(length), reinterpret_cast<const unsigned char*>(text));
  // A cut text gets no zero byte. A null or empty text has length 0, passes this test and is
  // written as the zero byte alone.
  if (written != length * 8) return written;
  const unsigned char zero = 0;
  return written + WriteBytes(DataSize(8), &zero);
}

unsigned Writer::WriteU64RunBigEndian(const unsigned long long* data, unsigned count) {
  unsigned written = 0;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(data[i] >> (56 - 8 * b));
    unsigned w = WriteBytes(DataSize(64), bytes);
    written += w;
    // Stops at the first value that did not fit whole; the bytes of it that were stored are
    // already counted.
    if (w != 64) break;
  }
  return written;
}

void Writer::StartDataZone(DataZone* zone, unsigned width) {
  PushZone(zone, width);
  // Reserves the prefix, whose value is unknown until EndDataZone comes back to fill it in.
  WriteBitsZero(zone->spaceForDataSize);
}

void Writer::EndDataZone() {
  DataZone* zone = currentDataZone;
  if (!zone) return;
  DataPosition end = curWritePos;
  zone->dataSize = end - zone->startPos;
  // Steps back over the reserved prefix, then returns to the end. A 32-bit prefix followed by 5
  // bits stores 37.
  SetWritePos(zone->startPos);
  WriteValueBits(zone->dataSize.size, zone->spaceForDataSize.size);
  SetWritePos(end);
  currentDataZone = zone->parent;
}

// --- SizeFinder ------------------------------------------------------------------

unsigned SizeFinder::WriteString(const char* text, unsigned maxLength) {
  // Text and zero byte are counted in one step, which matches the writer's two because the
  // position is still byte aligned after the text.
  return WriteBytes(DataSize::FromBytes(StringLength(text, maxLength) + 1), nullptr);
}

void SizeFinder::StartDataZone(DataZone* zone, unsigned width) {
  PushZone(zone, width);
  Advance(zone->spaceForDataSize);
}

void SizeFinder::EndDataZone() {
  DataZone* zone = currentDataZone;
  if (!zone) return;
  zone->dataSize = curWritePos - zone->startPos;
  currentDataZone = zone->parent;
}

// --- Reader ------------------------------------------------------------------------

Reader::Reader(const unsigned char* buffer, unsigned bytes)
    : readBuffer(buffer), readBufferSize(buffer ? BitsOfBytes(bytes) : 0), maxReadPos(readBufferSize.size) {}

unsigned Reader::ReadBytes(DataSize size, unsigned char* target, bool peek) {
  curReadPos.MoveToNextByteBoundry();
  // A zone may end inside a byte, so aligning can pass the limit: from bit 17 with the limit at 20
  // it reaches 24 and is pulled back to 20, leaving nothing to read.
  if (curReadPos > maxReadPos) curReadPos = maxReadPos;
  DataSize left = maxReadPos - curReadPos;
  if (size.size > left.size) size = left;
  size.RoundDownToByteBoundary();
  if (size.size) std::memcpy(target, readBuffer + curReadPos.GetByte(), size.size >> 3);
  // A peek holds back only the advance; the alignment above stays in effect.
  if (!peek) curReadPos += size;
  return size.size;
}

unsigned Reader::ReadBits(DataSize size, unsigned char* target, DataPosition targetBit, bool peek) {
  DataSize left = maxReadPos - curReadPos;
  if (size.size > left.size) size = left;
  if (size.size) CopyBits(readBuffer, curReadPos, target, targetBit, size);
  if (!peek) curReadPos += size;
  return size.size;
}

bool Reader::ReadValueBits(unsigned int* value, unsigned bits) {
  *value = 0;
  if (bits > 32) bits = 32;
  // Must start zeroed, because ReadBits fills only the bits it obtains and the rest become the
  // value's upper bits.
  unsigned char bytes[4] = {};
  unsigned got = ReadBits(DataSize(bits), bytes, DataPosition(0), false);
  u32 le;
  std::memcpy(&le, bytes, 4);
  *value = FixEndianness32(le);
  return got == bits;
}

bool Reader::ReadString(char* buffer, unsigned maxLength) {
  if (!buffer || maxLength == 0) return false;
  for (unsigned count = 0; count < maxLength; ++count) {
    unsigned char c;
    if (!ReadData(&c)) {
      buffer[count < maxLength - 1 ? count : maxLength - 1] = '\0';
      return false;
    }
    buffer[count] = static_cast<char>(c);
    if (c == 0) return true;
  }
  // All maxLength bytes have been consumed, and the last gives way to the terminator: "abcdef"
  // with maxLength 4 leaves "abc" and the reader at 'e'.
  buffer[maxLength - 1] = '\0';
  return false;
}

DataPosition Reader::ZoneEnd(const DataZone* zone) const {
  DataPosition bufferEnd = GetReadBufferEndPosition();
  if (!zone) return bufferEnd;
  // Summed in 64 bits so a huge size from the stream cannot wrap: start 64 plus 0xFFFFFFF0 would
  // become 48 in 32 bits and put the end before the start.
  u64 end = static_cast<u64>(zone->startPos.currentPosition) + zone->dataSize.size;
  return end < bufferEnd.currentPosition ? DataPosition(static_cast<u32>(end)) : bufferEnd;
}

bool Reader::StartDataZone(DataZone* zone, unsigned width) {
  if (width > 32) width = 32;
  DataPosition start = curReadPos;
  unsigned int size = 0;
  // A zone shorter than its own prefix cannot have been written; refusing it
  // keeps a damaged stream from moving the reader backwards.
  if (!ReadValueBits(&size, width) || size < width) {
    // Undoes the prefix read; the caller's zone and the current limits are untouched on failure.
    curReadPos = start;
    return false;
  }
  zone->startPos = start;
  zone->dataSize = DataSize(size);
  zone->spaceForDataSize = DataSize(width);
  zone->parent = currentDataZone;
  // A nested zone never reaches beyond the zone or buffer around it.
  DataPosition end = ZoneEnd(zone);
  // maxReadPos still holds the enclosing limit here, so it must be compared before being replaced.
  // The zone's dataSize keeps the length found in the stream, even when the limit is cut.
  if (end > maxReadPos) end = maxReadPos;
  currentDataZone = zone;
  maxReadPos = end;
  return true;
}

void Reader::EndDataZone() {
  DataZone* zone = currentDataZone;
  if (!zone) return;
  // Computed while the zone is still current, so the reader can jump to its end however much of it
  // was read; unread fields are skipped.
  DataPosition end = ZoneEnd(zone);
  currentDataZone = zone->parent;
  maxReadPos = ZoneEnd(currentDataZone);
  // Keep the enclosing limits that were cut on entering them.
  for (DataZone* z = currentDataZone; z; z = z->parent) {
    // Each outer zone still carries its uncut length, so the smallest end along the chain is the
    // real limit. The limit is rebuilt from the zones and the buffer alone, so one set through
    // SetMaxReadPos does not survive this call.
    DataPosition e = ZoneEnd(z);
    if (e < maxReadPos) maxReadPos = e;
  }
  curReadPos = end <= maxReadPos ? end : maxReadPos;
}

}  // namespace IO::Serialize
