// The game's save slot file decoded as the game writes it, for tests that
// look into a save written by a run: a 60-byte header (payload CRC at byte
// 52, payload size at 56, big-endian), then the payload, the bit
// serialiser's clients one after another in the order of the game's size
// table, each area its size rounded up to 4 bytes. Inside an area, bit k is
// bit k mod 32 of big-endian word k / 32; numbers go most significant byte
// first, each byte from its lowest bit.
//
//   const TestSupport::DecodedSave save = TestSupport::DecodeSave(bytes);
//   ASSERT_EQ(save.error, "");
//   const TestSupport::SaveRecord* r = save.Record(0x0000000A00000051);   // 'GLBL'
//   EXPECT_EQ(save.checkpoint, 0x0000000A000000A1u);                     // 'PRIM'
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct SaveClient {
  const char* tag;
  int bytes;  // as the size table asks; the area is rounded up to 4
};

// The game's clients, in the order of its size table.
inline const std::vector<SaveClient>& GameSaveClients() {
  static const std::vector<SaveClient> kClients = {{"VERS", 64},   {"NSID", 124},  {"PLYE", 43008},
                                                    {"GLBL", 4096}, {"PRIM", 1024}, {"ACHI", 1024}};
  return kClients;
}

// Reads one client's area bit by bit as the serialiser wrote it. Reading
// past the area gives zero bits and sets overrun.
class SaveBits {
 public:
  SaveBits() = default;
  explicit SaveBits(std::vector<uint8_t> area) : area_(std::move(area)) {}

  int Bit() {
    if (at_ >= area_.size() * 8) {
      overrun = true;
      ++at_;
      return 0;
    }
    const std::size_t w = at_ / 32 * 4;
    const uint32_t word = static_cast<uint32_t>(area_[w]) << 24 | static_cast<uint32_t>(area_[w + 1]) << 16 |
                          static_cast<uint32_t>(area_[w + 2]) << 8 | area_[w + 3];
    const int bit = static_cast<int>(word >> (at_ % 32) & 1u);
    ++at_;
    return bit;
  }
  uint8_t Byte() {
    unsigned v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<unsigned>(Bit()) << b;
    return static_cast<uint8_t>(v);
  }
  uint64_t Number(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | Byte();
    return v;
  }
  int32_t Int() { return static_cast<int32_t>(static_cast<uint32_t>(Number(4))); }
  uint64_t U64() { return Number(8); }
  float Float() {
    const uint32_t bits = static_cast<uint32_t>(Number(4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::size_t Position() const { return at_; }
  void Seek(std::size_t bit) { at_ = bit; }
  std::size_t Bits() const { return area_.size() * 8; }

  bool overrun = false;

 private:
  std::vector<uint8_t> area_;
  std::size_t at_ = 0;
};

// One persistent object's record of 'GLBL': its uid and its body's bits.
struct SaveRecord {
  uint64_t uid = 0;
  std::vector<int> body;
};

struct DecodedSave {
  std::string error;  // empty when the file decoded whole
  uint32_t crc = 0;
  int32_t payloadBytes = 0;
  std::vector<std::pair<std::string, SaveBits>> clients;

  // 'GLBL'
  int32_t persistentCount = 0;
  std::vector<SaveRecord> records;
  // 'PRIM'
  uint64_t gameTimer = 0;
  uint64_t checkpoint = 0;
  int32_t maxLevelUnlocked = 0;

  const SaveRecord* Record(uint64_t uid) const {
    for (const SaveRecord& r : records)
      if (r.uid == uid) return &r;
    return nullptr;
  }
  // A fresh reader of the client of tag (an empty one when there is none).
  SaveBits Client(const std::string& tag) const {
    for (const auto& [t, bits] : clients)
      if (t == tag) return bits;
    return SaveBits();
  }
};

namespace SaveFileDetail {
inline uint32_t BigEndian32(const std::vector<char>& f, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 2])) << 8 | static_cast<uint8_t>(f[at + 3]);
}
}  // namespace SaveFileDetail

inline DecodedSave DecodeSave(const std::vector<char>& file,
                              const std::vector<SaveClient>& table = GameSaveClients()) {
  constexpr std::size_t kHeader = 60;
  DecodedSave out;
  if (file.size() < kHeader) {
    out.error = "the file of " + std::to_string(file.size()) + " bytes is shorter than the header";
    return out;
  }
  out.crc = SaveFileDetail::BigEndian32(file, 52);
  out.payloadBytes = static_cast<int32_t>(SaveFileDetail::BigEndian32(file, 56));
  std::size_t offset = kHeader;
  for (const SaveClient& c : table) {
    const std::size_t area = static_cast<std::size_t>((c.bytes + 3) & ~3);
    if (offset + area > file.size()) {
      out.error = std::string("the client '") + c.tag + "' runs past the file's end";
      return out;
    }
    out.clients.emplace_back(c.tag, SaveBits(std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                                                  file.begin() +
                                                                      static_cast<std::ptrdiff_t>(offset + area))));
    offset += area;
  }
  if (static_cast<std::size_t>(out.payloadBytes) != offset - kHeader) {
    out.error = "the header gives a payload of " + std::to_string(out.payloadBytes) + " bytes, the clients take " +
                std::to_string(offset - kHeader);
    return out;
  }

  // 'GLBL': two invert flags, the choice by time, the button layout, the
  // count, the records' total size in bits, the records.
  SaveBits g = out.Client("GLBL");
  g.Number(3);
  g.Int();
  out.persistentCount = g.Int();
  const int32_t total = g.Int();
  const std::size_t end = g.Position() + static_cast<std::size_t>(total);
  if (total < 0 || end > g.Bits()) {
    out.error = "'GLBL' gives records of " + std::to_string(total) + " bits";
    return out;
  }
  while (g.Position() < end) {
    SaveRecord r;
    r.uid = g.U64();
    const int32_t size = g.Int();
    if (size < 0 || g.Position() + static_cast<std::size_t>(size) > end) {
      out.error = "a 'GLBL' record gives a body of " + std::to_string(size) + " bits";
      return out;
    }
    for (int32_t i = 0; i < size; ++i) r.body.push_back(g.Bit());
    out.records.push_back(std::move(r));
  }

  // 'PRIM': subtitles, four volumes, 64 seen cinematics, 16 camera flights,
  // rumble, the screen offsets, the game timer, the checkpoint, the level.
  SaveBits p = out.Client("PRIM");
  p.Int();
  for (int i = 0; i < 4; ++i) p.Float();
  for (int i = 0; i < 64 + 16; ++i) p.U64();
  p.Byte();
  p.Float();
  p.Float();
  out.gameTimer = p.U64();
  out.checkpoint = p.U64();
  out.maxLevelUnlocked = p.Int();
  if (g.overrun || p.overrun) out.error = "a client was read past its end";
  return out;
}

}  // namespace TestSupport
