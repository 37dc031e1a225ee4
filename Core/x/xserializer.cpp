/*
 * Packs and unpacks game state bit by bit in one big-endian buffer that is cut into an area per
 * tag. xSerialStartup must run first: it fills the bit masks and builds the client records and the
 * main and backup buffers, all shared through file-level state. setClient finds a tag in the
 * sorted client list and points a cursor at its area; the Write and Read overloads then go through
 * the two forms that take a size and a count, which feed single bits to wrbit and rdbit. The
 * backup has the main buffer's layout, so one offset serves for both.
 */
#include "Core/x/xserializer.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xutil.h"
#include "Platform/OS/OS.h"

#include <cstring>

st_XSERIAL_DATA_PRIV g_xserdata;

namespace {

constexpr int kSpareClientSize = 2048;

int g_serinit = 0;
BE<u32>* g_initbitbuf = nullptr;  // the backup buffer
// One mask per bit of a word, and its complement below. xSerialStartup fills them, and setClient
// gives a cursor a client only after that, so wrbit and rdbit find them ready.
u32 g_tbl_onbit[32];
u32 g_tbl_clear[32];

int ClientCount() { return g_xserdata.cltlist.max; }

int CompareClients(void* a, void* b) {
  const u32 ta = static_cast<st_SERIAL_CLIENTINFO*>(a)->idtag, tb = static_cast<st_SERIAL_CLIENTINFO*>(b)->idtag;
  return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

int TestClient(const void* key, void* element) {
  const u32 tag = *static_cast<const u32*>(key), te = static_cast<st_SERIAL_CLIENTINFO*>(element)->idtag;
  return tag < te ? -1 : (tag > te ? 1 : 0);
}

bool CheckStarted(const char* what) {
  if (g_serinit > 0) return true;
  OSReport("%s: the serialiser is not started\n", what);
  return false;
}

// The one buffer set is player index 0.
bool CheckPlayer(const char* what, int playerIndex) {
  if (playerIndex == 0) return true;
  OSReport("%s: no buffer set for player index %d\n", what, playerIndex);
  return false;
}

st_SERIAL_CLIENTINFO* FindClient(u32 idtag) {
  const int i = XOrdLookup(&g_xserdata.cltlist, &idtag, TestClient);
  return i < 0 ? nullptr : static_cast<st_SERIAL_CLIENTINFO*>(g_xserdata.cltlist.list[i]);
}

// The client of idtag; an unknown tag claims the next spare client.
st_SERIAL_CLIENTINFO* XSER_get_client(u32 idtag, int playerIndex) {
  if (!CheckStarted("xSerial") || !CheckPlayer("xSerial", playerIndex)) return nullptr;
  if (st_SERIAL_CLIENTINFO* c = FindClient(idtag)) return c;
  if (g_xserdata.cltnext >= g_xserdata.cltbuf + ClientCount()) {
    OSReport("xSerial: no spare client for the tag '%s'\n", xUtil_idtag2string(idtag, 0));
    return nullptr;
  }
  st_SERIAL_CLIENTINFO* c = g_xserdata.cltnext++;
  c->idtag = idtag;
  // The client already has its area from start-up; only the tag and its place in the list are new.
  // Inserting in order keeps FindClient's binary search working.
  XOrdInsert(&g_xserdata.cltlist, c, CompareClients);
  return c;
}

void PointAt(xSerial* s, u32 idtag, st_SERIAL_CLIENTINFO* client) {
  s->idtag = idtag;
  s->ctxtdata = client;
  // With no client the cursor keeps a null ctxtdata, which wrbit and rdbit test before touching
  // memory.
  s->baseoff = client ? client->trueoff : 0;
  s->warned = 0;
  s->curele = 0;
  s->bitidx = 0;
  s->bittally = 0;
}

// Numbers of 2, 4 and 8 bytes go out in the console's byte order (most
// significant byte first); elements of other sizes are bytes as they lie.
bool IsNumberSize(int size) { return size == 2 || size == 4 || size == 8; }

template <typename T>
void StoreConsoleOrder(u8* out, const u8* in) {
  T v;
  std::memcpy(&v, in, sizeof v);
  Platform::StoreBE(out, v);
}

template <typename T>
void LoadConsoleOrder(u8* out, const u8* in) {
  const T v = Platform::LoadBE<T>(in);
  std::memcpy(out, &v, sizeof v);
}

void ToConsoleOrder(u8* out, const u8* in, int size) {
  if (size == 2) StoreConsoleOrder<u16>(out, in);
  else if (size == 4) StoreConsoleOrder<u32>(out, in);
  else StoreConsoleOrder<u64>(out, in);
}

void FromConsoleOrder(u8* out, const u8* in, int size) {
  if (size == 2) LoadConsoleOrder<u16>(out, in);
  else if (size == 4) LoadConsoleOrder<u32>(out, in);
  else LoadConsoleOrder<u64>(out, in);
}

}  // namespace

// --- Cursor ------------------------------------------------------------------------

void xSerial::setClient(u32 tag, int playerIndex) { PointAt(this, tag, XSER_get_client(tag, playerIndex)); }

void xSerial::SetLoc(int bit) {
  // Bit 70 is word 2, bit 6. The position is not checked here; wrbit and rdbit refuse one that is
  // negative or past the area.
  curele = bit / 32;
  bitidx = bit % 32;
  bittally = bit;
}

void xSerial::wrbit(int bit) {
  // bittally is the absolute position, so this one test guards membuf at both ends of the area. A
  // refused bit leaves the cursor where it was.
  if (!ctxtdata || bittally < 0 || bittally + 1 > ctxtdata->actsize * 8) {
    warned = 1;
    return;
  }
  BE<u32>& word = ctxtdata->membuf[curele];
  // Clearing first lets a stream be written over old data: a 0 bit must erase an earlier 1.
  word = (word & g_tbl_clear[bitidx]) | (bit ? g_tbl_onbit[bitidx] : 0u);
  if (++bitidx == 32) {
    bitidx = 0;
    ++curele;
  }
  ++bittally;
}

int xSerial::rdbit() {
  if (!ctxtdata || bittally < 0 || bittally + 1 > ctxtdata->actsize * 8) {
    warned = 1;
    return 0;
  }
  const int bit = (ctxtdata->membuf[curele] & g_tbl_onbit[bitidx]) ? 1 : 0;
  if (++bitidx == 32) {
    bitidx = 0;
    ++curele;
  }
  ++bittally;
  return bit;
}

void xSerial::WriteBytes(const u8* bytes, int count) {
  // Writing the byte 0x41 at position 0 sets bits 0 and 6 of the first word, which then lies in
  // memory as 00 00 00 41.
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) wrbit((bytes[i] >> b) & 1);
}

void xSerial::ReadBytes(u8* bytes, int count) {
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b) {
      const u8 mask = static_cast<u8>(1u << b);
      // Each bit is replaced on its own, so the byte's earlier contents are gone after eight
      // reads; refused reads put zeros there.
      bytes[i] = static_cast<u8>(rdbit() ? (bytes[i] | mask) : (bytes[i] & ~mask));
    }
}

// --- Writers and readers --------------------------------------------------------------

int xSerial::Write(const char* data, int size, int count) {
  const u8* p = reinterpret_cast<const u8*>(data);
  if (count < 0) {  // -count bits of 32-bit words
    const int bits = -count;
    for (int i = 0; i < bits; ++i) {
      u32 word;
      // A whole 4-byte word is read even for one bit, so data must be at least that long. Bit 33
      // comes from the word at p + 4, shifted by 1.
      std::memcpy(&word, p + 4 * (i / 32), 4);
      wrbit((word >> (i % 32)) & 1u);
    }
    return bits;
  }
  if (count == 0 || size <= 0) return 0;
  for (int e = 0; e < count; ++e) {
    const u8* element = p + e * size;
    if (IsNumberSize(size)) {
      u8 bytes[8];
      // The int 1 becomes the bytes 00 00 00 01, whose last byte takes the last 8 of the 32 bits.
      // Written at a word boundary, that makes the word 0x01000000.
      ToConsoleOrder(bytes, element, size);
      WriteBytes(bytes, size);
    } else {
      WriteBytes(element, size);
    }
  }
  // Counts the bits asked for; warned is what shows that some were dropped.
  return size * count * 8;
}

int xSerial::Read(char* data, int size, int count) {
  u8* p = reinterpret_cast<u8*>(data);
  if (count < 0) {
    const int bits = -count;
    for (int i = 0; i < bits; ++i) {
      u32 word;
      // The word is loaded before it is changed so that bits beyond the requested count keep their
      // values.
      std::memcpy(&word, p + 4 * (i / 32), 4);
      const u32 mask = 1u << (i % 32);
      word = rdbit() ? (word | mask) : (word & ~mask);
      std::memcpy(p + 4 * (i / 32), &word, 4);
    }
    return bits;
  }
  if (count == 0 || size <= 0) return 0;
  for (int e = 0; e < count; ++e) {
    u8* element = p + e * size;
    if (IsNumberSize(size)) {
      u8 bytes[8];
      // ReadBytes merges bits into what the bytes hold, so they are filled from the element first
      // rather than left undefined.
      ToConsoleOrder(bytes, element, size);
      ReadBytes(bytes, size);
      FromConsoleOrder(element, bytes, size);
    } else {
      ReadBytes(element, size);
    }
  }
  return size * count * 8;
}

namespace {
template <typename T>
const char* Bytes(const T* v) {
  return reinterpret_cast<const char*>(v);
}
template <typename T>
char* Bytes(T* v) {
  return reinterpret_cast<char*>(v);
}
}  // namespace

// Only bit 0 of the int goes out, so 2 is written as 0 and 3 as 1.
int xSerial::Write_b1(int bit) { return Write(Bytes(&bit), 4, -1); }
int xSerial::Write(char v) { return Write(&v, 1, 1); }
int xSerial::Write(unsigned short v) { return Write(Bytes(&v), 2, 1); }
int xSerial::Write(int v) { return Write(Bytes(&v), 4, 1); }
int xSerial::Write(float v) { return Write(Bytes(&v), 4, 1); }
int xSerial::Write(unsigned long long v) { return Write(Bytes(&v), 8, 1); }
int xSerial::Write(const char* data, int n) { return Write(data, 1, n); }
int xSerial::Write(const unsigned long long* data, int n) { return Write(Bytes(data), 8, n); }

int xSerial::Read_b1(int* bit) {
  int v = 0;
  const int bits = Read(Bytes(&v), 4, -1);
  *bit = v;
  return bits;
}
int xSerial::Read(char* v) { return Read(v, 1, 1); }
int xSerial::Read(unsigned short* v) { return Read(Bytes(v), 2, 1); }
int xSerial::Read(int* v) { return Read(Bytes(v), 4, 1); }
int xSerial::Read(float* v) { return Read(Bytes(v), 4, 1); }
int xSerial::Read(unsigned long long* v) { return Read(Bytes(v), 8, 1); }
int xSerial::Read(char* data, int n) { return Read(data, 1, n); }
int xSerial::Read(unsigned long long* data, int n) { return Read(Bytes(data), 8, n); }

// --- The buffer ------------------------------------------------------------------------

int xSerialStartup(int count, const st_SERIAL_PERCID_SIZE* sizeinfo) {
  if (g_serinit > 0) return ++g_serinit;
  for (int i = 0; i < 32; ++i) {
    g_tbl_onbit[i] = 1u << i;
    g_tbl_clear[i] = ~g_tbl_onbit[i];
  }
  g_xserdata = {};

  // A null table counts as no rows, leaving spare clients only.
  int rows = 0;
  while (sizeinfo && sizeinfo[rows].idtag != 0) ++rows;
  if (count < rows) {
    OSReport("xSerialStartup: %d clients asked for a table of %d rows; every row gets its client\n", count, rows);
    count = rows;
  }
  XOrdInit(&g_xserdata.cltlist, count, eMemMgrTag_Serializer, 0);
  g_xserdata.cltbuf = static_cast<st_SERIAL_CLIENTINFO*>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(count) * static_cast<u32>(sizeof(st_SERIAL_CLIENTINFO)), 0,
      eMemMgrTag_Serializer));
  g_xserdata.cltnext = g_xserdata.cltbuf;

  // Rounding up to whole words, 5 to 8 for example, keeps each area on a word boundary; offset / 4
  // below relies on that.
  auto rounded = [](int bytes) { return bytes > 0 ? (bytes + 3) & ~3 : 0; };
  int total = (count - rows) * kSpareClientSize;
  for (int i = 0; i < rows; ++i) total += rounded(sizeinfo[i].needsize);
  g_xserdata.bitbuf = static_cast<BE<u32>*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(total), 0, eMemMgrTag_Serializer));
  g_xserdata.buf_bytcnt = total;

  int offset = 0;
  auto place = [&offset](st_SERIAL_CLIENTINFO* c, u32 tag, int size) {
    c->idtag = tag;
    c->trueoff = offset;
    c->actsize = size;
    c->membuf = g_xserdata.bitbuf + offset / 4;
    offset += size;
  };
  // Areas follow the table's row order, not the tag order, so reordering rows moves the data in
  // the buffer.
  for (int i = 0; i < rows; ++i) {
    place(g_xserdata.cltnext, sizeinfo[i].idtag, rounded(sizeinfo[i].needsize));
    XOrdAppend(&g_xserdata.cltlist, g_xserdata.cltnext++);
  }
  // Lookup needs ascending tags, and the rows may come in any order. Only the list's pointers
  // move; the clients keep their areas.
  XOrdSort(&g_xserdata.cltlist, CompareClients);
  // Spare clients get their areas now but stay out of the list, and cltnext stays at the first of
  // them for XSER_get_client to hand out.
  for (st_SERIAL_CLIENTINFO* c = g_xserdata.cltnext; c < g_xserdata.cltbuf + count; ++c) place(c, 0, kSpareClientSize);

  g_initbitbuf = static_cast<BE<u32>*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(total), 0, eMemMgrTag_Serializer));
  if (total > 0) std::memset(g_xserdata.bitbuf, 0, static_cast<std::size_t>(total));
  return ++g_serinit;
}

int xSerialShutdown() { return --g_serinit; }

void xSerialReset() {
  g_serinit = 0;
  g_xserdata = {};
  g_initbitbuf = nullptr;
}

void xSerialTraverse(int (*func)(u32 idtag, xSerial* cursor), int playerIndex) {
  if (!CheckStarted("xSerialTraverse") || !CheckPlayer("xSerialTraverse", playerIndex)) return;
  for (int i = 0; i < g_xserdata.cltlist.cnt; ++i) {
    auto* client = static_cast<st_SERIAL_CLIENTINFO*>(g_xserdata.cltlist.list[i]);
    xSerial cursor;
    PointAt(&cursor, client->idtag, client);
    if (!func(client->idtag, &cursor)) break;
  }
}

void* xSerialGetBuffer(int* size, int playerIndex) {
  if (!CheckStarted("xSerialGetBuffer") || !CheckPlayer("xSerialGetBuffer", playerIndex)) {
    *size = 0;
    return nullptr;
  }
  *size = g_xserdata.buf_bytcnt;
  return g_xserdata.bitbuf;
}

void xSerialWipeMainBuffer(int playerIndex) {
  if (!CheckStarted("xSerialWipeMainBuffer") || !CheckPlayer("xSerialWipeMainBuffer", playerIndex)) return;
  // Only the data goes; tags, areas and claimed spares stay as they are.
  std::memset(g_xserdata.bitbuf, 0, static_cast<std::size_t>(g_xserdata.buf_bytcnt));
}

void xSerialSetBackUpBuffer() {
  if (!CheckStarted("xSerialSetBackUpBuffer")) return;
  std::memcpy(g_initbitbuf, g_xserdata.bitbuf, static_cast<std::size_t>(g_xserdata.buf_bytcnt));
}

void xSerialLoadBackUpBuffer(int playerIndex, u32 idtag) {
  if (!CheckStarted("xSerialLoadBackUpBuffer") || !CheckPlayer("xSerialLoadBackUpBuffer", playerIndex)) return;
  if (idtag == 0) {
    std::memcpy(g_xserdata.bitbuf, g_initbitbuf, static_cast<std::size_t>(g_xserdata.buf_bytcnt));
    return;
  }
  const st_SERIAL_CLIENTINFO* c = FindClient(idtag);
  if (!c) {
    OSReport("xSerialLoadBackUpBuffer: no client with the tag '%s'\n", xUtil_idtag2string(idtag, 0));
    return;
  }
  // trueoff counts bytes and the pointers step in words: byte 2048 is word 512. Other clients'
  // areas are not touched.
  std::memcpy(g_xserdata.bitbuf + c->trueoff / 4, g_initbitbuf + c->trueoff / 4, static_cast<std::size_t>(c->actsize));
}
