// The save-data bit serialiser.
//
// All game state that goes into the save data is written bit by bit into one
// buffer divided into areas, the clients, one per four-character tag. The
// layout follows from the size table given at start-up; the buffer carries no
// headers or tags of its own. Bit k of a client's stream is bit k mod 32 of
// 32-bit word k / 32 of its area, and the words are big-endian, so the buffer
// has the console's layout byte for byte.
//
//   xSerial s;
//   s.setClient(xUtil_MakeTag('G', 'L', 'B', 'L'), 0);
//   s.Write_b1(flag);
//   s.Write(score);                       // 32 bits
//   ...
//   s.setClient(xUtil_MakeTag('G', 'L', 'B', 'L'), 0);
//   s.Read_b1(&flag);                     // the same sizes in the same order
//   s.Read(&score);
//
// Writes past a client's area are dropped and reads there give zero bits;
// both set the cursor's warned flag. Main thread only.
#pragma once

#include "Core/x/xordarray.h"
#include "Platform/BigEndian.h"

// One row of the size table; the table ends with a row whose tag is 0.
struct st_SERIAL_PERCID_SIZE {
  u32 idtag;
  int needsize;  // bytes
};

struct st_SERIAL_CLIENTINFO {
  u32 idtag;        // 0 for a spare client not yet claimed
  BE<u32>* membuf;  // the area inside the main buffer
  int trueoff;      // byte offset of the area
  int actsize;      // bytes: needsize rounded up to 4, or 2048 for a spare client
};

struct st_XSERIAL_DATA_PRIV {
  int flg_info = 0;
  BE<u32>* bitbuf = nullptr;  // the main buffer
  int buf_bytcnt = 0;
  st_SERIAL_CLIENTINFO* cltbuf = nullptr;
  st_SERIAL_CLIENTINFO* cltnext = nullptr;  // the next spare client
  st_XORDEREDARRAY cltlist;                 // the claimed clients by tag, ascending
};

class xSerial {
 public:
  // Points the cursor at the client of idtag (claiming a spare client for an
  // unknown tag) and resets it to bit 0. A tag that finds no client, or a
  // player index other than 0, is refused with a report: the cursor then
  // drops every write and reads zero bits.
  void setClient(u32 idtag, int playerIndex);
  void prepare(u32 idtag, int playerIndex) { setClient(idtag, playerIndex); }
  // Moves to bit position bit of the area.
  void SetLoc(int bit);

  // Writers return the number of bits written.
  int Write_b1(int bit);
  int Write(char v);
  int Write(unsigned short v);
  int Write(int v);
  int Write(float v);
  int Write(unsigned long long v);
  int Write(const char* data, int n);
  int Write(const unsigned long long* data, int n);
  // count elements of size bytes (multi-byte elements in the console's byte
  // order, each byte least significant bit first); a negative count writes
  // -count bits of 32-bit words, bit 0 of the first word first.
  int Write(const char* data, int size, int count);

  // Readers mirror the writers. Read_b1 stores 0 or 1.
  int Read_b1(int* bit);
  int Read(char* v);
  int Read(unsigned short* v);
  int Read(int* v);
  int Read(float* v);
  int Read(unsigned long long* v);
  int Read(char* data, int n);
  int Read(unsigned long long* data, int n);
  int Read(char* data, int size, int count);

  u32 idtag = 0;
  int baseoff = 0;
  st_SERIAL_CLIENTINFO* ctxtdata = nullptr;
  int warned = 0;
  int curele = 0;
  int bitidx = 0;
  int bittally = 0;

 private:
  void wrbit(int bit);
  int rdbit();
  void WriteBytes(const u8* bytes, int count);
  void ReadBytes(u8* bytes, int count);
};

// The first call builds the buffer from the size table (count clients: the
// table's rows, then spare clients of 2048 bytes); later calls only count.
// Returns the new start-up count.
int xSerialStartup(int count, const st_SERIAL_PERCID_SIZE* sizeinfo);
// Decreases the count and returns it; frees nothing.
int xSerialShutdown();
// Calls func(tag, cursor) for each claimed client in ascending tag order,
// with a fresh cursor at the client's start; stops when func returns 0.
void xSerialTraverse(int (*func)(u32 idtag, xSerial* cursor), int playerIndex);
// The main buffer and its size in bytes.
void* xSerialGetBuffer(int* size, int playerIndex);
void xSerialWipeMainBuffer(int playerIndex);
// Copies the whole main buffer into the backup buffer.
void xSerialSetBackUpBuffer();
// Copies the backup back: all of it for idtag 0, otherwise that client's area.
void xSerialLoadBackUpBuffer(int playerIndex, u32 idtag);
// Forgets the serialiser (its memory goes with the watermark level it came
// from), so that tests can start it afresh.
void xSerialReset();

// The serialiser's state (tests look at the layout).
extern st_XSERIAL_DATA_PRIV g_xserdata;
