/*
 * Reads motion recordings, as text or in a packed binary form, into a list of entries or into one
 * block of bytes, and writes the packed form. Text goes line by line through ParseEntries, and
 * packed files are mapped and checked entry by entry in TakeMapping; both hold entries to the same
 * port rules through CheckEntry and a PortTrack per port. The table kFields ties the two forms
 * together: its names are the words of a text line, its order gives the bits and the value order
 * of a packed sample. Results are built aside and moved out only when the whole input has passed.
 */
#include "Platform/WPAD/MotionRecording.h"

#include "Platform/Host/HostFile.h"
#include "Platform/Host/HostMemory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Motion {

// The lambda gives the address of the member in a sample as void*, so parsing, packing and reading
// can share one table. The type named in a row must match the member's real layout, because that
// address is cast or copied by the type alone.
#define MOTION_FIELD(name, type, member) \
  {name, FieldType::type, [](Sample& s) -> void* { return &s.member; }},

// A field's index here is its bit in a packed sample's field set, and values are stored in this
// order. Moving or removing a row would change the meaning of packed files already written; "err"
// is bit 0, "btn" bit 1, "acc" bit 2.
const Field kFields[] = {
    MOTION_FIELD("err", S8, kpad.wpad_err)
    MOTION_FIELD("btn", Hex32, kpad.hold)
    MOTION_FIELD("acc", Vec3, kpad.acc)
    MOTION_FIELD("pos", Vec2, kpad.pos)
    MOTION_FIELD("hor", Vec2, kpad.horizon)
    MOTION_FIELD("dist", F32, kpad.dist)
    MOTION_FIELD("dpd", S8, kpad.dpd_valid_fg)
    MOTION_FIELD("nacc", Vec3, kpad.ex_status.fs.acc)
    MOTION_FIELD("cbtn", Hex32, kpad.ex_status.cl.hold)
    MOTION_FIELD("lstick", Vec2, kpad.ex_status.cl.lstick)
    MOTION_FIELD("rstick", Vec2, kpad.ex_status.cl.rstick)
    MOTION_FIELD("ltrig", F32, kpad.ex_status.cl.ltrigger)
    MOTION_FIELD("rtrig", F32, kpad.ex_status.cl.rtrigger)
    MOTION_FIELD("rate", Vec3, kpad.mpls.mpls)
    MOTION_FIELD("angle", Vec3, kpad.mpls.angle)
    MOTION_FIELD("dirx", Vec3, kpad.mpls.X)
    MOTION_FIELD("diry", Vec3, kpad.mpls.Y)
    MOTION_FIELD("dirz", Vec3, kpad.mpls.Z)
    MOTION_FIELD("w", F64x4, kpad.ex_status.bl.weight)
    MOTION_FIELD("wavg", F64x4, kpad.ex_status.bl.weight_ave)
    MOTION_FIELD("werr", S32, kpad.ex_status.bl.weight_err)
    MOTION_FIELD("press", U16x4, board.press)
    MOTION_FIELD("temp", S8, board.temp)
    MOTION_FIELD("battery", U8, board.battery)
};
#undef MOTION_FIELD

const int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);

// Bytes a value takes in a packed entry, which must equal what the member takes in memory, since
// values are copied whole: a Vec3 is three f32, so 12.
int FieldSize(FieldType type) {
  switch (type) {
    case FieldType::S8: return 1;
    case FieldType::U8: return 1;
    case FieldType::S32: return 4;
    case FieldType::Hex32: return 4;
    case FieldType::F32: return 4;
    case FieldType::Vec2: return 8;
    case FieldType::Vec3: return 12;
    case FieldType::F64x4: return 32;
    case FieldType::U16x4: return 8;
  }
  return 0;
}

// The values that fields left out of a line take: all zero, except a horizon of (1, 0) and three
// axes that form the identity. Packed::Read starts from the same sample, so both forms give the
// same result for a field not given.
Sample DefaultSample() {
  Sample s;
  std::memset(&s, 0, sizeof s);
  s.kpad.horizon.x = 1.0f;
  s.kpad.mpls.X.x = 1.0f;
  s.kpad.mpls.Y.y = 1.0f;
  s.kpad.mpls.Z.z = 1.0f;
  return s;
}

namespace {

// Holds only what is wrong; the line or entry number is added where the fault is handed to the
// caller.
struct Fault {
  std::string message;
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Splits a line (comment removed) into words.
void Split(std::string_view line, HostVector<std::string_view>* words) {
  // The words are views into the line, so the recording's text must outlive them.
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    // Nothing is left to add when the line ends in blanks.
    if (i > start) words->push_back(line.substr(start, i - start));
  }
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Takes the text only if all of it is a number from lo to hi, and writes *out only then. Empty
// text, blanks, a leading plus sign and trailing characters are all refused.
bool ParseInt(std::string_view text, long long lo, long long hi, long long* out, int base = 10) {
  if (text.empty()) return false;
  // from_chars does not take a 0x prefix itself. "0x" alone is too short to lose it and is then
  // refused at the x.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // A number too big for long long sets ec; "12a" stops at the a, before the end of the text.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

template <typename F>
bool ParseFloat(std::string_view text, F* out) {
  F v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also reads "inf" and "nan", so the finite test is needed to keep them out.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Parses n comma-separated floats.
template <typename F>
bool ParseList(std::string_view text, int n, F* out) {
  // Each value but the last must have a comma after it, and the last must have none. With n = 3,
  // "1,2" fails at the second value, where the comma is missing, and "1,2,3,4" at the third, where
  // one is left over. Values before the fault are already in out, so a caller must drop the sample
  // on failure.
  for (int i = 0; i < n; ++i) {
    size_t comma = text.find(',');
    bool last = (i == n - 1);
    if (last != (comma == std::string_view::npos)) return false;
    if (!ParseFloat(last ? text : text.substr(0, comma), out + i)) return false;
    if (!last) text.remove_prefix(comma + 1);
  }
  return true;
}

// The same walk as ParseList, for exactly four integers. Each goes through a long long, so 65536
// or -1 is refused instead of wrapping round.
bool ParseU16List(std::string_view text, u16* out) {
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(',');
    bool last = (i == 3);
    if (last != (comma == std::string_view::npos)) return false;
    long long v;
    if (!ParseInt(last ? text : text.substr(0, comma), 0, 65535, &v)) return false;
    out[i] = static_cast<u16>(v);
    if (!last) text.remove_prefix(comma + 1);
  }
  return true;
}

// Writes one value into its member of the sample. The cast of p relies on the type in the field's
// row, and the integer ranges are tested before narrowing.
bool ParseFieldValue(const Field& f, std::string_view text, Sample* s) {
  void* p = f.at(*s);
  long long v;
  switch (f.type) {
    case FieldType::S8:
      if (!ParseInt(text, -128, 127, &v)) return false;
      *static_cast<s8*>(p) = static_cast<s8>(v);
      return true;
    case FieldType::U8:
      if (!ParseInt(text, 0, 255, &v)) return false;
      *static_cast<u8*>(p) = static_cast<u8>(v);
      return true;
    case FieldType::S32:
      if (!ParseInt(text, INT32_MIN, INT32_MAX, &v)) return false;
      *static_cast<s32*>(p) = static_cast<s32>(v);
      return true;
    case FieldType::Hex32:
      if (!ParseInt(text, 0, UINT32_MAX, &v, 16)) return false;
      *static_cast<u32*>(p) = static_cast<u32>(v);
      return true;
    case FieldType::F32: return ParseFloat(text, static_cast<f32*>(p));
    case FieldType::Vec2: return ParseList(text, 2, static_cast<f32*>(p));
    case FieldType::Vec3: return ParseList(text, 3, static_cast<f32*>(p));
    case FieldType::F64x4: return ParseList(text, 4, static_cast<f64*>(p));
    case FieldType::U16x4: return ParseU16List(text, static_cast<u16*>(p));
  }
  return false;
}

// Ends the sentence "... is not" in the message for a bad value, so each text must read on from
// there and match the ranges in ParseFieldValue.
const char* Expected(FieldType t) {
  switch (t) {
    case FieldType::S8: return "an integer from -128 to 127";
    case FieldType::U8: return "an integer from 0 to 255";
    case FieldType::S32: return "a 32-bit integer";
    case FieldType::Hex32: return "a 32-bit hexadecimal word";
    case FieldType::F32: return "a finite number";
    case FieldType::Vec2: return "two finite numbers x,y";
    case FieldType::Vec3: return "three finite numbers x,y,z";
    case FieldType::F64x4: return "four finite numbers a,b,c,d";
    case FieldType::U16x4: return "four integers a,b,c,d from 0 to 65535";
  }
  return "?";
}

// Per port, what the recording has made of the hardware so far.
struct PortTrack {
  // Samples, disconnects and attachments need this to be true, and a connect needs it to be false.
  bool connected = false;
  bool board = false;
  // Steps start at 0, so -1 matches none and the first sample starts a new count.
  s32 sampleStep = -1;
  int samplesThisStep = 0;
};

// Fills the sample from the name=value words of a line. Bits are only added to *fields, so the
// caller clears it first; on failure the sample is part filled and must not be used.
bool ParseSampleFields(const HostVector<std::string_view>& words, Sample* s, u32* fields, Fault* fault) {
  // Each field needs a bit of its own in the 32-bit set.
  static_assert(sizeof kFields / sizeof kFields[0] <= 32);
  *s = DefaultSample();
  bool seen[64] = {};
  int next = 0;
  // Words 0 to 2 are the step, the port and the kind. A sample with no further words is valid and
  // holds only defaults.
  for (size_t w = 3; w < words.size(); ++w) {
    std::string_view word = words[w];
    // The first equals sign splits the word; one at the very start would leave an empty name.
    size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      fault->message = "sample field " + Quote(word) + " is not name=value";
      return false;
    }
    std::string_view name = word.substr(0, eq);
    // Lines give their fields mostly in table order: the field after the
    // last one found is tried first.
    static const auto names = [] {
      std::array<std::string_view, 32> n{};
      for (int i = 0; i < kFieldCount; ++i) n[static_cast<size_t>(i)] = kFields[i].name;
      return n;
    }();
    // After "acc" at index 2, "pos" at index 3 is found at the first try. Any other order is still
    // accepted, through the search of the whole table below.
    int idx = next < kFieldCount && names[static_cast<size_t>(next)] == name ? next : -1;
    for (int i = 0; idx < 0 && i < kFieldCount; ++i)
      if (name == names[static_cast<size_t>(i)]) idx = i;
    next = idx + 1;
    if (idx < 0) {
      fault->message = "unknown sample field " + Quote(name);
      return false;
    }
    // Without this a second value would silently replace the first.
    if (seen[idx]) {
      fault->message = "sample field " + Quote(name) + " given twice";
      return false;
    }
    seen[idx] = true;
    *fields |= 1u << idx;
    if (!ParseFieldValue(kFields[idx], word.substr(eq + 1), s)) {
      fault->message = "sample field " + Quote(name) + ": " + Quote(word.substr(eq + 1)) + " is not " +
                       Expected(kFields[idx].type);
      return false;
    }
  }
  return true;
}

// In the order of EntryKind: an index into this list is cast to a kind and a kind back to an
// index, so both must change together.
constexpr const char* kKindNames[] = {"sample", "connect", "disconnect", "extension", "motionplus"};

// Holds an entry to the rules of the ports' hardware, given the entries
// before it, and moves the ports on. `valueWord` is the value as a line gives
// it (empty: the value itself is told).
bool CheckEntry(const Entry& e, std::string_view valueWord, PortTrack* ports, Fault* fault) {
  // The port is used as an index unchecked; both readers test its range before they come here.
  PortTrack& port = ports[e.port];
  // The messages are made only for a fault: this runs for every entry.
  auto value = [&] { return valueWord.empty() ? Quote(std::to_string(e.value)) : Quote(valueWord); };
  auto needConnected = [&]() {
    if (port.connected) return true;
    fault->message = Quote(kKindNames[static_cast<int>(e.kind)]) + " on port " + std::to_string(e.port) +
                     ", which is not connected";
    return false;
  };
  switch (e.kind) {
    case EntryKind::Sample:
      if (!needConnected()) return false;
      // A sample of a new step starts a new count; the count below then includes the sample at
      // hand, so exactly kMaxSamplesPerStep of them pass.
      if (port.sampleStep != e.step) port.sampleStep = e.step, port.samplesThisStep = 0;
      if (++port.samplesThisStep > kMaxSamplesPerStep) {
        fault->message = "more than " + std::to_string(kMaxSamplesPerStep) + " samples on port " +
                         std::to_string(e.port) + " in step " + std::to_string(e.step);
        return false;
      }
      return true;
    case EntryKind::Connect:
      // A port must be disconnected before another device can connect to it, even one of the same
      // type.
      if (port.connected) {
        fault->message = "port " + std::to_string(e.port) + " is already connected";
        return false;
      }
      if (e.value < 0 || e.value > 3) {
        fault->message = "device type " + value() + " is not 0, 1, 2 or 3";
        return false;
      }
      port.connected = true;
      // Remembered so that later extension and motionplus entries on this port can be refused.
      port.board = (e.value == WPAD_DEV_BALANCE_BOARD);
      return true;
    case EntryKind::Disconnect:
      if (!needConnected()) return false;
      // The sample count stays, so disconnecting and connecting again within a step does not allow
      // more samples in it.
      port.connected = false;
      return true;
    case EntryKind::Extension:
      if (!needConnected()) return false;
      // The range is tested before the board, so a bad value on a board is told as a bad value.
      if (e.value < 0 || (e.value > 2 && e.value != WPAD_DEV_UNKNOWN)) {
        fault->message = "extension type " + value() + " is not 0, 1, 2 or 255";
        return false;
      }
      if (port.board) {
        fault->message = "a balance board takes no extension";
        return false;
      }
      return true;
    case EntryKind::MotionPlus:
      if (!needConnected()) return false;
      if (e.value < 0 || e.value > 1) {
        fault->message = "motionplus takes 0 or 1, not " + value();
        return false;
      }
      if (port.board) {
        fault->message = "a balance board takes no MotionPlus";
        return false;
      }
      return true;
  }
  fault->message = "unknown entry kind " + std::to_string(static_cast<int>(e.kind));
  return false;
}

// Reads the words of one line in the order step, port, kind, value, and stops at the first fault.
// The ports move on in CheckEntry before a sample's fields are read, which does no harm because
// any fault ends the whole recording.
bool ParseEntry(const HostVector<std::string_view>& words, s32 lastStep, PortTrack* ports, Entry* e, u32* fields,
                Fault* fault) {
  long long v;
  *fields = 0;
  if (words.size() < 3) {
    fault->message = "expected <step> <port> <kind>";
    return false;
  }
  // The largest s32 is kept out as a step, here and in the packed reader alike.
  if (!ParseInt(words[0], 0, INT32_MAX - 1, &v)) {
    fault->message = "step " + Quote(words[0]) + " is not a number from 0";
    return false;
  }
  e->step = static_cast<s32>(v);
  // Equal steps are fine: several entries may share one step.
  if (e->step < lastStep) {
    fault->message = "step " + std::to_string(e->step) + " comes after step " + std::to_string(lastStep);
    return false;
  }
  if (!ParseInt(words[1], 0, WPAD_MAX_CONTROLLERS - 1, &v)) {
    fault->message = "port " + Quote(words[1]) + " is not 0 to 3";
    return false;
  }
  e->port = static_cast<s32>(v);
  const std::string_view kind = words[2];
  int k = 0;
  while (k < 5 && kind != kKindNames[k]) ++k;
  if (k == 5) {
    fault->message = "unknown entry kind " + Quote(kind);
    return false;
  }
  e->kind = static_cast<EntryKind>(k);
  std::string_view valueWord;
  if (e->kind != EntryKind::Sample) {
    // The number of values a kind takes: a disconnect none, extension and motionplus exactly one,
    // a connect none or one. A connect without a value is read as device type 0.
    const size_t most = e->kind == EntryKind::Disconnect ? 0 : 1;
    const size_t least = e->kind == EntryKind::Extension || e->kind == EntryKind::MotionPlus ? 1 : 0;
    if (words.size() - 3 < least || words.size() - 3 > most) {
      fault->message = Quote(kind) + (most ? " takes one value" : " takes no value");
      return false;
    }
    if (words.size() == 4) valueWord = words[3];
  }
  // A value that is no number from 0 is out of every kind's range: the
  // rules tell it in their order.
  e->value = valueWord.empty() ? 0 : ParseInt(valueWord, 0, INT32_MAX, &v) ? static_cast<s32>(v) : -1;
  if (!CheckEntry(*e, valueWord, ports, fault)) return false;
  return e->kind != EntryKind::Sample || ParseSampleFields(words, &e->sample, fields, fault);
}

// Reads a recording, handing each entry to `add` with the fields its line
// gives; answers the last step, or false with error filled.
template <typename Add>
bool ParseEntries(std::string_view text, Add&& add, s32* lastStep, ParseError* error) {
  // Starts with every port disconnected, so a recording has to connect a port before it gives
  // samples for it.
  PortTrack ports[WPAD_MAX_CONTROLLERS];
  HostVector<std::string_view> words;
  bool header = false;
  int lineNo = 0;
  Fault fault;
  size_t pos = 0;
  // Stays -1 for a recording that has a header but no entries.
  s32 last = -1;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a newline is read like any other.
    pos = (nl == std::string_view::npos) ? text.size() : nl + 1;
    ++lineNo;
    // Lets files with CR LF line ends through; otherwise the CR would become part of the last
    // word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The comment goes first, so a NUL byte inside one is not a fault.
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    if (line.find('\0') != std::string_view::npos) {
      fault.message = "line holds a NUL byte";
      goto bad;
    }
    Split(line, &words);
    // Blank and comment lines are skipped but have been counted, so the line numbers in errors
    // match the file.
    if (words.empty()) continue;
    // The first line with words on it must be the header; entries are looked at only after that.
    if (!header) {
      long long version;
      if (words.size() != 2 || words[0] != kHeaderWord) {
        fault.message = std::string("expected the header \"") + kHeaderWord + " " + std::to_string(kVersion) + "\"";
        goto bad;
      }
      if (!ParseInt(words[1], 0, INT32_MAX, &version) || version != kVersion) {
        fault.message = "unsupported recording version " + Quote(words[1]) + " (this reader knows " +
                        std::to_string(kVersion) + ")";
        goto bad;
      }
      header = true;
      continue;
    }
    {
      Entry e;
      u32 fields;
      if (!ParseEntry(words, last < 0 ? 0 : last, ports, &e, &fields, &fault)) goto bad;
      last = e.step;
      add(e, fields);
    }
  }
  if (!header) {
    lineNo = 0;
    fault.message = std::string("no header \"") + kHeaderWord + " " + std::to_string(kVersion) + "\": empty recording";
    goto bad;
  }
  *lastStep = last;
  return true;

bad:
  // A caller that does not want the reason may pass null.
  if (error) {
    error->line = lineNo;
    error->message = fault.message;
  }
  return false;
}

// A file's bytes, mapped read-only from the host for as long as this lives.
class MappedFile {
 public:
  // Unmaps only what Release has not handed on.
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  bool Open(const char* path, ParseError* error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Fail closes the descriptor when there is one, so both causes can share this line.
    if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(fd, "cannot open: ", error);
    if (!S_ISREG(st.st_mode)) {
      // Not a regular file (a pipe, a device): read as a stream.
      return ReadStream(fd, error);
    }
    size_ = static_cast<size_t>(st.st_size);
    // An empty file is left unmapped, because mmap refuses a length of 0; Text then gives the
    // empty stream.
    if (size_ > 0) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p == MAP_FAILED) return Fail(fd, "cannot read: ", error);
      // The mapping stays valid after the descriptor is closed.
      data_ = p;
      ::madvise(p, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);
    return true;
  }
  std::string_view Text() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view(stream_);
  }
  // Hands the bytes over as a mapping of their own (a stream's are copied
  // into one), for the taker to unmap; null when there are none.
  void* Release() {
    // Once a mapping has been handed over, Text no longer gives its bytes, so the taker must have
    // noted the size before; munmap needs it.
    void* p = data_;
    if (!p && !stream_.empty()) {
      p = ::mmap(nullptr, stream_.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      // Thrown here rather than told through an error, as with any other lack of memory.
      if (p == MAP_FAILED) throw std::bad_alloc();
      std::memcpy(p, stream_.data(), stream_.size());
    }
    data_ = nullptr;
    return p;
  }

 private:
  bool Fail(int fd, const char* what, ParseError* error) {
    // Saved first, because close may change errno.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (error) {
      error->line = 0;
      error->message = std::string(what) + std::strerror(e);
    }
    return false;
  }
  bool ReadStream(int fd, ParseError* error) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // A read broken off by a signal has taken nothing and is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(fd, "cannot read: ", error);
      if (n == 0) break;
      stream_.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
  }

  void* data_ = nullptr;
  size_t size_ = 0;
  std::string stream_;
};

}  // namespace

bool Parse(std::string_view text, Recording* out, ParseError* error) {
  // Filled aside, so *out keeps its old contents when the text has a fault.
  Recording rec;
  if (!ParseEntries(text, [&](const Entry& e, u32) { rec.entries.push_back(e); }, &rec.lastStep, error)) return false;
  *out = std::move(rec);
  return true;
}

bool Parse(std::string_view text, Packed* out, ParseError* error) {
  Packed rec;
  // The packed entries take less room than their text, as a rule.
  rec.Reserve(text.size());
  if (!ParseEntries(text, [&](const Entry& e, u32 fields) { rec.Add(e, fields); }, &rec.lastStep, error)) return false;
  *out = std::move(rec);
  return true;
}

bool LoadFile(const char* path, Recording* out, ParseError* error) {
  MappedFile file;
  return file.Open(path, error) && Parse(file.Text(), out, error);
}

// Tells the two forms apart by the first bytes: a file that starts with the magic is taken as
// packed, anything else is read as text, where a wrong header is reported.
bool LoadFile(const char* path, Packed* out, ParseError* error) {
  MappedFile file;
  if (!file.Open(path, error)) return false;
  const std::string_view bytes = file.Text();
  if (!bytes.starts_with(Packed::kFileMagic)) return Parse(bytes, out, error);
  Packed rec;
  // Taken before the call below, since Release leaves the file object without its mapping.
  // TakeMapping owns the mapping from then on, even when it fails.
  const size_t size = bytes.size();
  if (!rec.TakeMapping(file.Release(), size, error)) return false;
  *out = std::move(rec);
  return true;
}

// --- Packed entries ----------------------------------------------------------------
//
// An entry is its step (4 bytes), port and kind (a byte each), then for a
// sample the bit set of the fields given (4 bytes) and their values in field
// order, each FieldSize bytes; for any other kind its value (1 byte).

namespace {

// Step 4 bytes, port 1, kind 1.
constexpr size_t kEntryHead = 6;
constexpr u32 kPackedVersion = 1;
// Stored in the writer's own byte order. A reader of the other order loads it as 0x04030201 and so
// sees that the rest of the file would be swapped too.
constexpr u32 kByteOrderMark = 0x01020304;

// Bytes of an entry of that kind giving those fields; a bit of no known
// field carries no value (a reader refuses the entry by its bit set).
size_t EntryBytes(EntryKind kind, u32 fields) {
  // One byte holds the value: the port rules allow none above 255.
  if (kind != EntryKind::Sample) return kEntryHead + 1;
  size_t n = kEntryHead + 4;
  // Each turn clears the lowest set bit. A sample with "btn" and "acc" (bits 1 and 2, set 0x6)
  // takes 6 + 4 + 4 + 12 = 26 bytes.
  for (u32 bits = fields; bits; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    if (i < kFieldCount) n += static_cast<size_t>(FieldSize(kFields[i].type));
  }
  return n;
}

template <typename T>
T Load(const u8* at) {
  // Entries follow each other without padding, so a value may lie at any address; the copy avoids
  // a misaligned read.
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Whether a packed value of that type holds finite numbers only.
bool Finite(FieldType type, const u8* at) {
  switch (type) {
    case FieldType::F32: return std::isfinite(Load<f32>(at));
    case FieldType::Vec2: return std::isfinite(Load<f32>(at)) && std::isfinite(Load<f32>(at + 4));
    case FieldType::Vec3:
      return std::isfinite(Load<f32>(at)) && std::isfinite(Load<f32>(at + 4)) && std::isfinite(Load<f32>(at + 8));
    case FieldType::F64x4:
      for (int i = 0; i < 4; ++i)
        if (!std::isfinite(Load<f64>(at + 8 * i))) return false;
      return true;
    default: return true;
  }
}

// What a sample giving a set of fields holds, worked out once for the set
// (a recording gives few sets): its bytes, and where its numbers lie from
// the start of its values, so the check of every entry is one pass over
// them.
struct FieldPlan {
  // A set names at most 32 fields, each at most three f32 or four f64.
  static constexpr int kMaxF32 = 3 * 32, kMaxF64 = 4 * 32;
  u32 fields = ~0u;  // none worked out yet
  size_t bytes = 0;
  int f32Count = 0, f64Count = 0;
  u16 f32At[kMaxF32] = {};
  u16 f64At[kMaxF64] = {};

  // Works out the size and the number offsets of a set. For "err" and "acc" (set 0x5) err takes
  // byte 0, so the three floats lie at 1, 5 and 9, and the entry takes 10 + 13 = 23 bytes. The set
  // must name known fields only, since each bit is used as an index into kFields.
  void For(u32 set) {
    fields = set;
    bytes = EntryBytes(EntryKind::Sample, set);
    f32Count = f64Count = 0;
    // Counts from the first value, behind the entry's head and field set.
    u16 at = 0;
    for (u32 bits = set; bits; bits &= bits - 1) {
      const FieldType type = kFields[std::countr_zero(bits)].type;
      const int floats = type == FieldType::F32 ? 1 : type == FieldType::Vec2 ? 2 : type == FieldType::Vec3 ? 3 : 0;
      for (int i = 0; i < floats; ++i) f32At[f32Count++] = static_cast<u16>(at + 4 * i);
      if (type == FieldType::F64x4)
        for (int i = 0; i < 4; ++i) f64At[f64Count++] = static_cast<u16>(at + 8 * i);
      at = static_cast<u16>(at + FieldSize(type));
    }
  }
  // Whether every number is finite (its exponent not all ones).
  bool Finite(const u8* values) const {
    // Faults are gathered without leaving early, which keeps the loops free of branches on the
    // data. Infinity is 0x7F800000 and a NaN has the same exponent bits, while 1.0 is 0x3F800000
    // and passes.
    u32 bad = 0;
    for (int i = 0; i < f32Count; ++i) {
      const u32 w = Load<u32>(values + f32At[i]);
      bad |= static_cast<u32>((w & 0x7F800000u) == 0x7F800000u);
    }
    for (int i = 0; i < f64Count; ++i) {
      const u64 w = Load<u64>(values + f64At[i]);
      bad |= static_cast<u32>((w & 0x7FF0000000000000ull) == 0x7FF0000000000000ull);
    }
    return bad == 0;
  }
};

// The plans of the last few field sets seen: the ports of a recording
// interleave their samples, each port with a set of its own.
struct FieldPlans {
  static constexpr int kHeld = 4;
  FieldPlan plans[kHeld];
  int next = 0;

  const FieldPlan* Find(u32 set) const {
    for (const FieldPlan& p : plans)
      if (p.fields == set) return &p;
    return nullptr;
  }
  // Gives the held plan of a set or works one out in the slot filled longest ago. The reference
  // stays good only until that slot is used again, so it must be fetched anew for each sample.
  const FieldPlan& For(u32 set) {
    if (const FieldPlan* p = Find(set)) return *p;
    FieldPlan& p = plans[next];
    next = (next + 1) % kHeld;
    p.For(set);
    return p;
  }
};

// Most of a recording is samples, of a set or two of fields: after a
// sample, the samples that follow it are held to the same rules in a tight
// pass, which stops before the first entry that is of another kind or of a
// set not yet planned, or that breaks a rule, and leaves that entry to the
// full check (which names what is wrong with it). Answers the entries
// passed; *offset and *last move past them.
u32 CheckSampleRun(const u8* data, size_t size, const FieldPlans& plans, PortTrack* ports, size_t* offset,
                   s32* last) {
  size_t at = *offset;
  s32 lastStep = *last;
  u32 n = 0;
  // The offset never passes the size, so the subtraction cannot wrap round.
  while (size - at >= kEntryHead + 4) {
    const u8* e = data + at;
    if (e[5] != static_cast<u8>(EntryKind::Sample)) break;
    const FieldPlan* plan = plans.Find(Load<u32>(e + kEntryHead));
    const s32 step = Load<s32>(e);
    if (!plan || size - at < plan->bytes) break;
    if (step < lastStep || step == INT32_MAX || e[4] >= WPAD_MAX_CONTROLLERS) break;
    PortTrack& port = ports[e[4]];
    // Worked out aside and stored only once the entry has passed. If the port were changed before
    // a break, the full check would count the same sample a second time.
    const int samples = port.sampleStep == step ? port.samplesThisStep + 1 : 1;
    if (!port.connected || samples > kMaxSamplesPerStep || !plan->Finite(e + kEntryHead + 4)) break;
    port.sampleStep = step;
    port.samplesThisStep = samples;
    lastStep = step;
    at += plan->bytes;
    ++n;
  }
  *offset = at;
  *last = lastStep;
  return n;
}

}  // namespace

Packed::~Packed() { Release(); }

// Gives back the block and the mapping, whichever there is, and leaves the recording empty; free
// takes a null pointer. lastStep is not touched, so a caller that goes on using the object sets
// it.
void Packed::Release() {
  std::free(bytes_);
  if (map_) ::munmap(map_, mapBytes_);
  data_ = bytes_ = nullptr;
  map_ = nullptr;
  mapBytes_ = size_ = capacity_ = 0;
  count_ = 0;
}

// The assignment first releases what this object holds, so the members must already be null from
// their defaults in the class.
Packed::Packed(Packed&& other) noexcept { *this = std::move(other); }

Packed& Packed::operator=(Packed&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_, bytes_ = other.bytes_, map_ = other.map_, mapBytes_ = other.mapBytes_;
    size_ = other.size_, capacity_ = other.capacity_, count_ = other.count_, lastStep = other.lastStep;
    // The source must let go of the storage, or both objects would free it.
    other.data_ = other.bytes_ = nullptr;
    other.map_ = nullptr;
    other.mapBytes_ = other.size_ = other.capacity_ = 0;
    other.count_ = 0;
    other.lastStep = -1;
  }
  return *this;
}

// Makes room for that many bytes in a block of its own and never shrinks it. A recording still
// resting on a mapped file has capacity 0, so its first growth also moves it off the file.
void Packed::Reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  // With no block yet this acts as malloc. On failure the old block stays valid and the object
  // unchanged, since nothing is assigned before the test.
  void* p = std::realloc(bytes_, bytes);
  if (!p) throw std::bad_alloc();
  bytes_ = static_cast<u8*>(p);
  capacity_ = bytes;
  if (map_) {
    // Entries read from a file are copied into the block before it grows.
    std::memcpy(bytes_, data_, size_);
    ::munmap(map_, mapBytes_);
    map_ = nullptr;
    mapBytes_ = 0;
  }
  // realloc may have moved the block, so the read pointer is set again each time.
  data_ = bytes_;
#ifdef MADV_POPULATE_WRITE
  // The whole pages of the block, ready in one call rather than one fault
  // each (a hint: a host without it takes the faults).
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // madvise wants whole pages, so the start is rounded up and the end down. With 4096-byte pages,
  // a block of 0x3000 bytes at 0x1010 gives 0x2000 to 0x4000; the parts at its edges are left to
  // ordinary faults.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes_) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes_) + bytes) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

// Appends one entry. When the room runs out the capacity doubles, starting from 65536 bytes, or
// grows to what the entry needs if that is more. The entry is not checked here: its port and value
// are cut to a byte each, which the rules in CheckEntry make sure they fit.
void Packed::Add(const Entry& e, u32 fields) {
  const size_t need = EntryBytes(e.kind, fields);
  // Host memory: a large block grows by remapping, without a copy.
  if (size_ + need > capacity_) Reserve(std::max(size_ + need, capacity_ ? capacity_ * 2 : size_t{1} << 16));
  u8* at = bytes_ + size_;
  std::memcpy(at, &e.step, 4);
  at[4] = static_cast<u8>(e.port);
  at[5] = static_cast<u8>(e.kind);
  at += kEntryHead;
  if (e.kind == EntryKind::Sample) {
    std::memcpy(at, &fields, 4);
    at += 4;
    // Going up through the table gives the same order as the readers, which take the lowest set
    // bit first.
    for (int i = 0; i < kFieldCount; ++i) {
      if (!(fields & (1u << i))) continue;
      const int n = FieldSize(kFields[i].type);
      std::memcpy(at, FieldAt(kFields[i], e.sample), static_cast<size_t>(n));
      at += n;
    }
  } else {
    *at++ = static_cast<u8>(e.value);
  }
  size_ = static_cast<size_t>(at - bytes_);
  ++count_;
}

bool Packed::WriteFile(const char* path, std::string* error) const {
  std::string file(kFileHead, '\0');
  u8* head = reinterpret_cast<u8*>(file.data());
  // The head holds the magic at 0, the version at 24, the byte order mark at 28, the last step at
  // 32, the entry count at 36 and the byte count at 40. TakeMapping reads the same places, so a
  // change here needs one there and a new kPackedVersion.
  std::memcpy(head, kFileMagic, 24);
  // Widened to 64 bits, so the head has the same layout whatever the size of size_t.
  const u64 bytes = size_;
  std::memcpy(head + 24, &kPackedVersion, 4);
  std::memcpy(head + 28, &kByteOrderMark, 4);
  std::memcpy(head + 32, &lastStep, 4);
  std::memcpy(head + 36, &count_, 4);
  std::memcpy(head + 40, &bytes, 8);
  file.append(reinterpret_cast<const char*>(data_), size_);
  if (!WriteFileAtomically(path, file.data(), file.size())) {
    if (error) *error = "cannot write \"" + std::string(path) + "\": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Takes over a mapped packed file after checking all of it. The magic has been matched by LoadFile
// and is not looked at again. This object changes only when everything has passed.
bool Packed::TakeMapping(void* map, size_t bytes, ParseError* error) {
  Packed rec;
  // From here rec owns the mapping, so every way out either unmaps it or hands it on.
  rec.map_ = map;
  rec.mapBytes_ = bytes;
  const u8* head = static_cast<const u8*>(map);
  Fault fault;
  // Number of the entry being checked, from 1; 0 stands for the head and leaves the number out of
  // the message.
  u32 entry = 0;
  s32 headLast = -1;
  u32 headCount = 0;
  // The order matters: the length comes first so the loads stay inside the file, then the byte
  // order, without which the version and the sizes could not be read properly.
  if (bytes < kFileHead) {
    fault.message = "the packed head is cut short";
  } else if (Load<u32>(head + 28) != kByteOrderMark) {
    fault.message = "the packed recording is of the other byte order";
  } else if (Load<u32>(head + 24) != kPackedVersion) {
    fault.message = "unsupported packed recording version " + std::to_string(Load<u32>(head + 24)) +
                    " (this reader knows " + std::to_string(kPackedVersion) + ")";
  } else if (Load<u64>(head + 40) != bytes - kFileHead) {
    fault.message = "the head gives " + std::to_string(Load<u64>(head + 40)) + " bytes of entries, the file holds " +
                    std::to_string(bytes - kFileHead);
  } else {
    headLast = Load<s32>(head + 32);
    headCount = Load<u32>(head + 36);
    rec.data_ = head + kFileHead;
    rec.size_ = bytes - kFileHead;
  }
  // Every entry, held to the rules a text's lines are held to.
  PortTrack ports[WPAD_MAX_CONTROLLERS];
  // The same start as in ParseEntries, so a recording without entries agrees with a last step of
  // -1 in its head.
  s32 last = -1;
  size_t offset = 0;
  Entry e;
  FieldPlans plans;
  const FieldPlan* plan = &plans.plans[0];  // none worked out yet
  while (fault.message.empty() && offset < rec.size_) {
    ++entry;
    const size_t left = rec.size_ - offset;
    const u8* at = rec.data_ + offset;
    const s32 step = left >= kEntryHead ? Load<s32>(at) : 0;
    const EntryKind kind = left >= kEntryHead ? static_cast<EntryKind>(at[5]) : EntryKind::Connect;
    const u32 fields = kind == EntryKind::Sample && left >= kEntryHead + 4 ? Load<u32>(at + kEntryHead) : 0;
    // (A set with fields this reader does not know is refused below.)
    if (kind == EntryKind::Sample && !(fields >> kFieldCount)) plan = &plans.For(fields);
    // With unknown fields the plan is still that of an earlier set, but such an entry is refused
    // before this size is used.
    const size_t bytes = kind == EntryKind::Sample ? plan->bytes : EntryBytes(kind, fields);
    // The shortest entry is a head and one value byte; a sample needs its four-byte field set as
    // well.
    if (left < kEntryHead + 1 || (kind == EntryKind::Sample && left < kEntryHead + 4)) {
      fault.message = "the entry is cut short";
    } else if (step < 0 || step == INT32_MAX) {
      fault.message = "step " + std::to_string(step) + " is not a number from 0";
    } else if (step < last) {
      fault.message = "step " + std::to_string(step) + " comes after step " + std::to_string(last);
    } else if (at[4] >= WPAD_MAX_CONTROLLERS) {
      fault.message = "port " + std::to_string(at[4]) + " is not 0 to 3";
    } else if (at[5] > static_cast<u8>(EntryKind::MotionPlus)) {
      fault.message = "unknown entry kind " + std::to_string(at[5]);
    } else if (fields >> kFieldCount) {
      fault.message = "the sample gives fields this reader does not know";
    } else if (left < bytes) {
      fault.message = "the entry is cut short";
    } else {
      // The entry's head is enough for the rules; a sample's values are
      // checked where they lie.
      e.step = step;
      e.port = at[4];
      e.kind = kind;
      e.value = kind == EntryKind::Sample ? 0 : at[kEntryHead];
      // The port rules come first, as for a text line, and only then the numbers.
      if (CheckEntry(e, {}, ports, &fault) && kind == EntryKind::Sample && !plan->Finite(at + kEntryHead + 4)) {
        // Which field: looked for only when one is not finite.
        const u8* value = at + kEntryHead + 4;
        // Walks the values in the order they were packed and stops at the first field with a
        // fault.
        for (u32 bits = fields; bits && fault.message.empty(); bits &= bits - 1) {
          const Field& f = kFields[std::countr_zero(bits)];
          if (!Finite(f.type, value)) fault.message = std::string("sample field \"") + f.name + "\" is not finite";
          value += FieldSize(f.type);
        }
      }
      offset += bytes;
      last = step;
      ++rec.count_;
      // Only after a sample, whose set then has its plan ready. The run moves offset and last
      // itself, and its entries are added to both counts so that later messages still give the
      // right number.
      if (fault.message.empty() && kind == EntryKind::Sample) {
        const u32 passed = CheckSampleRun(rec.data_, rec.size_, plans, ports, &offset, &last);
        entry += passed;
        rec.count_ += passed;
      }
    }
  }
  // The entries are counted afresh and compared with the head, so a head that does not belong to
  // them is refused.
  if (fault.message.empty() && rec.count_ != headCount) {
    entry = 0;
    fault.message = "the head gives " + std::to_string(headCount) + " entries, the file holds " +
                    std::to_string(rec.count_);
  } else if (fault.message.empty() && headLast != last) {
    entry = 0;
    fault.message = "the head gives last step " + std::to_string(headLast) + ", the entries " + std::to_string(last);
  }
  if (!fault.message.empty()) {
    if (error) {
      error->line = 0;
      error->message = (entry ? "entry " + std::to_string(entry) + ": " : std::string()) + fault.message;
    }
    return false;  // rec unmaps the file
  }
  // The entries stay in the mapping and are read from there; nothing is copied unless something is
  // added later.
  rec.lastStep = last;
  *this = std::move(rec);
  return true;
}

// The offset must be the start of an entry below the recording's size, as Read leaves it; nothing
// is checked here.
s32 Packed::StepAt(size_t offset) const { return Load<s32>(data_ + offset); }

// Unpacks the entry at *offset and moves the offset to the next one. There are no bounds checks:
// the caller stops at the recording's size, and the entries were checked when they were read in.
void Packed::Read(size_t* offset, Entry* e) const {
  const u8* at = data_ + *offset;
  std::memcpy(&e->step, at, 4);
  e->port = at[4];
  e->kind = static_cast<EntryKind>(at[5]);
  at += kEntryHead;
  e->value = 0;
  if (e->kind == EntryKind::Sample) {
    static const Sample kDefault = DefaultSample();
    // Fields not in the set must not keep values from the entry read before into the same object.
    e->sample = kDefault;
    u32 fields;
    std::memcpy(&fields, at, 4);
    at += 4;
    // Each set bit is used as an index into kFields, which holds because both readers let only
    // known fields through.
    for (u32 bits = fields; bits; bits &= bits - 1) {
      const Field& f = kFields[std::countr_zero(bits)];
      const int n = FieldSize(f.type);
      std::memcpy(f.at(e->sample), at, static_cast<size_t>(n));
      at += n;
    }
  } else {
    e->value = *at++;
  }
  *offset = static_cast<size_t>(at - data_);
}

}  // namespace Platform::Motion
