// Motion recordings: what the controllers did, step by step, as plain text.
//
// Format, version 1 (one entry per line, '#' starts a comment to the end of
// the line, blank lines are ignored):
//
//   motion-recording 1                      the header: the first entry of the file
//   <step> <port> connect [<device type>]   a remote (type 0, default; 1 with a
//                                           Nunchuk, 2 with a Classic Controller
//                                           plugged in) or a balance board (3) connects
//   <step> <port> disconnect                it disconnects
//   <step> <port> extension <type>          an extension is plugged in or out:
//                                           0 none, 1 Nunchuk, 2 Classic, 255 attaching
//   <step> <port> motionplus <0|1>          a MotionPlus is plugged in (1) or out (0)
//   <step> <port> sample [<field>=<value>]...   one sample of the remote library
//
// Steps count from 0, one each 1/60 s of the console's clock (one engine step
// at 60 steps a second), and never decrease from one line to the next;
// ports are 0 to 3; a port holds at most 16 samples per step. Entries of one
// step play in file order. Sample fields not given keep their defaults (zero,
// except hor=1,0 and the orientation dirx=1,0,0 diry=0,1,0 dirz=0,0,1); each
// field may appear once:
//
//   err=<int>         wpad_err of the sample           btn=<hex>   remote buttons held
//   acc=x,y,z         remote acceleration (g)          pos=x,y     pointer position
//   hor=x,y           horizon                          dist=<f>    distance from the bar
//   dpd=<int>         sensor-bar points seen           nacc=x,y,z  Nunchuk acceleration
//   cbtn=<hex>        Classic buttons held             lstick=x,y rstick=x,y  Classic sticks
//   ltrig=<f> rtrig=<f>  Classic triggers              rate=x,y,z  MotionPlus rates
//   angle=x,y,z       MotionPlus angles                dirx= diry= dirz=  orientation rows
//   w=a,b,c,d         board weights (kg)               wavg=a,b,c,d  averaged weights
//   werr=<int>        board weight error               press=a,b,c,d  raw load cells
//   temp=<int>        board temperature                battery=<int>  raw battery
//
// Numbers are decimal (buttons hexadecimal with or without 0x); floats must be
// finite. Units are those of Platform/KPAD/KPAD.h. A recording that breaks any
// rule is refused whole, with the number of the first bad line.
//
// The same recording may also be kept packed (Packed::WriteFile): a 48-byte
// head, then the entries as playback holds them (see Packed), little-endian:
//
//   "motion-recording packed\n"  24 bytes, then u32 version (1), u32 0x01020304,
//   s32 last step (-1 when empty), u32 entries, u64 bytes of entries
//
// A packed file is read where the host maps it, not parsed: it is checked
// entry by entry against the rules above and refused whole, with the number
// of its first bad entry, as a text is.
#pragma once

#include "Platform/KPAD/KPAD.h"
#include "Platform/Types.h"
#include "Platform/WPAD/WPAD.h"

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Motion {

inline constexpr const char* kHeaderWord = "motion-recording";
inline constexpr int kVersion = 1;
inline constexpr int kMaxSamplesPerStep = KPAD_MAX_READ_BUFS;

// One sample: what KPADRead delivers (dev_type and data_format are the
// library's at play time), and the board's raw state that WPADRead answers
// from then on.
struct Sample {
  KPADStatus kpad;
  WPADBLStatus board;
};

// The defaults of a sample line's fields.
Sample DefaultSample();

enum class EntryKind : u8 { Sample, Connect, Disconnect, Extension, MotionPlus };

struct Entry {
  s32 step;
  s32 port;
  EntryKind kind;
  s32 value;      // Connect: device type; Extension: type; MotionPlus: 0 or 1
  Sample sample;  // EntryKind::Sample only
};

struct Recording {
  std::vector<Entry> entries;  // in file order
  s32 lastStep = -1;           // the last step any entry names; -1 when empty
};

struct ParseError {
  int line = 0;  // 1-based; 0 for a file that cannot be read
  std::string message;
};

// A recording as playback holds it: its entries packed one after another in
// the host's memory, never in the system's arenas (a test input is the
// host's, not the console's), a sample keeping only the fields its line
// gives. Entries are read in file order from an offset that starts at 0.
class Packed {
 public:
  static constexpr char kFileMagic[] = "motion-recording packed\n";
  static constexpr size_t kFileHead = 48;

  Packed() = default;
  ~Packed();
  Packed(Packed&& other) noexcept;
  Packed& operator=(Packed&& other) noexcept;
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;

  // Appends an entry; `fields` has bit i set for each kFields[i] the sample
  // gives (the others keep their defaults).
  void Add(const Entry& e, u32 fields);
  // Room for at least `bytes` of entries, its pages made ready at once.
  void Reserve(size_t bytes);
  bool More(size_t offset) const { return offset < size_; }
  // Entries held.
  u32 Count() const { return count_; }
  // The step of the entry at `offset` (More(offset) holds).
  s32 StepAt(size_t offset) const;
  // Reads the entry at *offset and moves the offset past it.
  void Read(size_t* offset, Entry* e) const;
  size_t Bytes() const { return size_; }
  // Writes the packed file (head and entries) in one piece; false with
  // error filled when it cannot.
  bool WriteFile(const char* path, std::string* error) const;

  s32 lastStep = -1;  // the last step any entry names; -1 when empty

 private:
  friend bool LoadFile(const char* path, Packed* out, ParseError* error);
  // Checks a packed file's bytes and, when they hold a recording, reads its
  // entries from them from now on (unmapping them when done).
  bool TakeMapping(void* map, size_t bytes, ParseError* error);
  void Release();

  const u8* data_ = nullptr;  // the entries: bytes_, or inside the mapping
  u8* bytes_ = nullptr;       // entries this holds in its own block
  void* map_ = nullptr;       // a packed file's mapping the entries are read from
  size_t mapBytes_ = 0;
  size_t size_ = 0, capacity_ = 0;
  u32 count_ = 0;
};

// Reads a recording; on any fault answers false, fills error and leaves out
// untouched. A file is read where the host maps it, without a copy; the
// Packed form of LoadFile also takes a packed file (by its head), whose
// entries stay where they are mapped.
bool Parse(std::string_view text, Recording* out, ParseError* error);
bool LoadFile(const char* path, Recording* out, ParseError* error);
bool Parse(std::string_view text, Packed* out, ParseError* error);
bool LoadFile(const char* path, Packed* out, ParseError* error);

// The sample fields, in line order, for the parser and the writers.
enum class FieldType : u8 {
  S8,     // signed 8-bit
  U8,     // unsigned 8-bit
  S32,    // signed 32-bit
  Hex32,  // 32-bit button word
  F32,
  Vec2,   // two f32
  Vec3,   // three f32
  F64x4,  // four f64
  U16x4,  // four u16
};

struct Field {
  const char* name;
  FieldType type;
  void* (*at)(Sample&);
};

extern const Field kFields[];
extern const int kFieldCount;

// Bytes a field's value takes in a Sample.
int FieldSize(FieldType type);

inline const void* FieldAt(const Field& f, const Sample& s) { return f.at(const_cast<Sample&>(s)); }

}  // namespace Platform::Motion
