/*
 * Checks that a motion recording reads the same from text and from its packed file form, and that
 * a malformed one is refused with the place of its first fault. A text goes through Parse into a
 * Recording, which keeps plain entries, or a Packed, which WriteFile turns into bytes and LoadFile
 * reads back. Packed faults are made by patching bytes of a good file or by MadeEntries, which
 * packs entries without the parser's checks. The tests that load through Pad change state shared
 * by the whole process, so they reset it before and after.
 */
#include "Platform/WPAD/MotionRecording.h"

#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/MotionEntries.h"
#include "tests/Support/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Platform;

// Ten entries, with a comment, a header with a trailing comment, a blank line and one line ending
// in CR LF among them. The tests below index these entries by position, and the packed test
// patches bytes at fixed offsets in the first two, so a change there moves both.
const char* kGood =
    "# a comment line\n"
    "motion-recording 1   # header\n"
    "\n"
    "0 0 connect\n"
    "0 0 sample acc=0,-1,0 btn=0x800\n"
    "1 0 sample err=-3 pos=0.5,-0.25 dpd=2 hor=0,1 dist=2.5\r\n"
    "2 3 connect 3\n"
    "2 3 sample w=1,2,3,4 wavg=1.5,2,3,4 werr=-5 press=1,2,3,65535 temp=-4 battery=200\n"
    "3 0 extension 1\n"
    "3 0 motionplus 1\n"
    "3 0 sample nacc=0.25,0.5,-2 rate=0.1,0.2,0.3 angle=1,2,3 dirx=0,1,0 diry=1,0,0 dirz=0,0,-1\n"
    "3 0 sample cbtn=10 lstick=-1,1 rstick=0.5,0 ltrig=0.75 rtrig=1\n"
    "4 0 disconnect\n";

TEST(MotionRecording, ReadsEveryKindAndField) {
  Motion::Recording rec;
  Motion::ParseError err;
  ASSERT_TRUE(Motion::Parse(kGood, &rec, &err)) << err.line << ": " << err.message;
  // Comment, blank and header lines make no entries, so entries[0] is the connect on the fourth
  // line and entries[1] the sample on the fifth.
  ASSERT_EQ(rec.entries.size(), 10u);
  EXPECT_EQ(rec.lastStep, 4);

  const Motion::Entry& s0 = rec.entries[1];
  EXPECT_EQ(s0.kind, Motion::EntryKind::Sample);
  EXPECT_EQ(s0.sample.kpad.hold, 0x800u);
  EXPECT_EQ(s0.sample.kpad.acc.y, -1.0f);
  EXPECT_EQ(s0.sample.kpad.horizon.x, 1.0f);  // default
  EXPECT_EQ(s0.sample.kpad.mpls.Z.z, 1.0f);   // default orientation

  const KPADStatus& s1 = rec.entries[2].sample.kpad;
  EXPECT_EQ(s1.wpad_err, -3);
  EXPECT_EQ(s1.pos.x, 0.5f);
  EXPECT_EQ(s1.pos.y, -0.25f);
  EXPECT_EQ(s1.dpd_valid_fg, 2);
  EXPECT_EQ(s1.horizon.y, 1.0f);
  EXPECT_EQ(s1.dist, 2.5f);

  EXPECT_EQ(rec.entries[3].kind, Motion::EntryKind::Connect);
  EXPECT_EQ(rec.entries[3].value, 3);
  const Motion::Sample& b = rec.entries[4].sample;
  EXPECT_EQ(b.kpad.ex_status.bl.weight[3], 4.0);
  EXPECT_EQ(b.kpad.ex_status.bl.weight_ave[0], 1.5);
  EXPECT_EQ(b.kpad.ex_status.bl.weight_err, -5);
  EXPECT_EQ(b.board.press[3], 65535);
  EXPECT_EQ(b.board.temp, -4);
  EXPECT_EQ(b.board.battery, 200);

  EXPECT_EQ(rec.entries[5].kind, Motion::EntryKind::Extension);
  EXPECT_EQ(rec.entries[6].kind, Motion::EntryKind::MotionPlus);
  const KPADStatus& m = rec.entries[7].sample.kpad;
  EXPECT_EQ(m.ex_status.fs.acc.z, -2.0f);
  // 0.3 has no exact binary form, so equality holds only if the parser rounds the text to the very
  // float that the literal 0.3f is.
  EXPECT_EQ(m.mpls.mpls.z, 0.3f);
  EXPECT_EQ(m.mpls.angle.y, 2.0f);
  EXPECT_EQ(m.mpls.X.y, 1.0f);
  EXPECT_EQ(m.mpls.Z.z, -1.0f);
  const KPADStatus& c = rec.entries[8].sample.kpad;
  // The text says cbtn=10 with no 0x before it: button fields are hexadecimal either way, so this
  // is 16 and not ten.
  EXPECT_EQ(c.ex_status.cl.hold, 0x10u);
  EXPECT_EQ(c.ex_status.cl.lstick.x, -1.0f);
  EXPECT_EQ(c.ex_status.cl.ltrigger, 0.75f);
  EXPECT_EQ(rec.entries[9].kind, Motion::EntryKind::Disconnect);
}

// Reads in binary and appends by count, so NUL bytes in a packed file survive. A file that does
// not open gives an empty string, the same as an empty file.
std::string ReadAll(const char* path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// kGood written as a packed file, as its bytes.
std::string PackedGood() {
  // The checks here are EXPECT because ASSERT returns without a value and so cannot stand in a
  // function that returns a string. After a failure the function still returns whatever the file
  // holds.
  Motion::Packed packed;
  Motion::ParseError err;
  EXPECT_TRUE(Motion::Parse(kGood, &packed, &err)) << err.message;
  TestSupport::TempFile file("");
  std::string error;
  EXPECT_TRUE(packed.WriteFile(file.Path(), &error)) << error;
  return ReadAll(file.Path());
}

TEST(MotionRecording, PackedEntriesReadBackAsParsedInLessSpace) {
  // Playback's packed form, from the text, from the same text in a file and
  // from a packed file written from it, reads back every entry field for
  // field, the given and the defaults.
  Motion::Recording rec;
  // One Packed for each way in: straight from text, from a text file and from a packed file. The
  // plain Recording is the reference the three are compared with.
  Motion::Packed text, mapped, packedFile;
  Motion::ParseError err;
  ASSERT_TRUE(Motion::Parse(kGood, &rec, &err)) << err.message;
  ASSERT_TRUE(Motion::Parse(kGood, &text, &err)) << err.message;
  TestSupport::TempFile file(kGood);
  ASSERT_TRUE(Motion::LoadFile(file.Path(), &mapped, &err)) << err.message;
  TestSupport::TempFile packedBytes(PackedGood());
  // The same LoadFile takes both forms and is not told which one it gets, so it has to tell them
  // apart by their content.
  ASSERT_TRUE(Motion::LoadFile(packedBytes.Path(), &packedFile, &err)) << err.message;
  EXPECT_EQ(packedFile.Count(), rec.entries.size());
  for (const Motion::Packed* packed : {&text, &mapped, &packedFile}) EXPECT_TRUE(TestSupport::SameEntries(rec, *packed));
  // For these ten entries the packed form must take less room than two and a half plain ones. An
  // entry stores the sample fields it was given, and the defaults are filled in on reading.
  EXPECT_LT(text.Bytes(), rec.entries.size() * sizeof(Motion::Entry) / 4);

  // An empty file is read as an empty recording: refused for its missing header.
  TestSupport::TempFile empty("");
  EXPECT_FALSE(Motion::LoadFile(empty.Path(), &mapped, &err));
  EXPECT_EQ(err.line, 0);
  EXPECT_NE(err.message.find("no header"), std::string::npos) << err.message;
}

TEST(MotionRecording, RefusesMalformedLinesWithTheirNumber) {
  const std::string head = "motion-recording 1\n0 0 connect\n";  // lines 1 and 2
  struct Case {
    // A std::string because the last row holds a NUL: ten characters, the NUL, seven more and the
    // newline make the 19 bytes given. Without the count the literal would end at the NUL and read
    // as a good sample.
    std::string text;
    int line;
    const char* why;
  } cases[] = {
      {"", 0, "no header"},
      {"# only a comment\n", 0, "no header"},
      {"motion-recording 2\n", 1, "unsupported recording version"},
      {"motion 1\n", 1, "expected the header"},
      {"0 0 connect\n", 1, "expected the header"},
      {head + "0 0 sample acc=1,2\n", 3, "three finite numbers"},
      {head + "0 0 sample acc=1,2,3,4\n", 3, "three finite numbers"},
      {head + "0 0 sample acc=1,nan,3\n", 3, "three finite numbers"},
      {head + "0 0 sample acc=1,inf,3\n", 3, "three finite numbers"},
      {head + "0 0 sample dist=1.5x\n", 3, "finite number"},
      {head + "0 0 sample err=200\n", 3, "-128 to 127"},
      {head + "0 0 sample btn=0xG\n", 3, "hexadecimal"},
      {head + "0 0 sample btn=0x100000000\n", 3, "hexadecimal"},
      {head + "0 0 sample press=1,2,3,70000\n", 3, "0 to 65535"},
      {head + "0 0 sample wobble=1\n", 3, "unknown sample field \"wobble\""},
      {head + "0 0 sample acc\n", 3, "not name=value"},
      {head + "0 0 sample =1\n", 3, "not name=value"},
      {head + "0 0 sample dist=1 dist=2\n", 3, "given twice"},
      {head + "0 4 sample\n", 3, "port \"4\""},
      {head + "-1 0 sample\n", 3, "step \"-1\""},
      {head + "x 0 sample\n", 3, "step \"x\""},
      {head + "0 0\n", 3, "expected <step> <port> <kind>"},
      {head + "0 0 jump\n", 3, "unknown entry kind"},
      {head + "5 0 sample\n4 0 sample\n", 4, "comes after step 5"},
      {head + "0 1 sample\n", 3, "not connected"},
      {head + "0 0 connect\n", 3, "already connected"},
      {head + "0 0 disconnect\n0 0 disconnect\n", 4, "not connected"},
      {head + "0 0 disconnect now\n", 3, "takes no value"},
      {head + "0 0 connect 4\n", 3, "already connected"},
      {"motion-recording 1\n0 1 connect 4\n", 2, "device type"},
      {head + "0 0 extension 3\n", 3, "extension type"},
      {head + "0 0 extension\n", 3, "takes one value"},
      {head + "0 0 motionplus 2\n", 3, "0 or 1"},
      {"motion-recording 1\n0 3 connect 3\n0 3 motionplus 1\n", 3, "takes no MotionPlus"},
      {"motion-recording 1\n0 3 connect 3\n0 3 extension 1\n", 3, "takes no extension"},
      {head + std::string("0 0 sample\0 dist=1\n", 19), 3, "NUL"},
  };
  for (const Case& c : cases) {
    Motion::Recording rec;
    // A mark that no row's text could produce. If it is still there after the refusal, the parser
    // did not write its result before it had accepted the whole text.
    rec.lastStep = 77;
    Motion::ParseError err;
    EXPECT_FALSE(Motion::Parse(c.text, &rec, &err)) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
    EXPECT_NE(err.message.find(c.why), std::string::npos) << c.text << " -> " << err.message;
    EXPECT_EQ(rec.lastStep, 77) << "the output is left alone";
  }
}

TEST(MotionRecording, APackedFileIsRefusedWholeWithItsFirstBadEntry) {
  // kGood packed: a 48-byte head, entry 1 "0 0 connect" at 48 (7 bytes),
  // entry 2 "0 0 sample btn acc" at 55: step, port, kind, fields, btn, acc.
  const std::string good = PackedGood();
  // Entry 1 has its step at 48, port at 52, kind at 53 and value at 54. Entry 2 has its step at
  // 55, port at 59, kind at 60, field mask at 61 to 64, btn at 65 and acc at 69 to 80. The patches
  // below reach up to byte 80, so more than 81 bytes also means that further entries follow.
  ASSERT_GT(good.size(), 81u);
  // Overwrites bytes of a copy in place and never lengthens it, so the offset and what is written
  // from it must lie inside the file. Numbers are given low byte first: 00 00 C0 7F is 0x7FC00000,
  // a float NaN.
  auto with = [&](size_t at, std::initializer_list<u8> bytes) {
    std::string b = good;
    for (u8 v : bytes) b[at++] = static_cast<char>(v);
    return b;
  };
  // Losing the last byte makes the file disagree with the byte count in its head, which is refused
  // before the entries are reached.
  const std::string cut = good.substr(0, good.size() - 1);
  std::string cutAndSaid = cut;  // the head gives the bytes the file holds
  const u64 entryBytes = cut.size() - Motion::Packed::kFileHead;
  // The count of entry bytes is the eight bytes at 40. Lowering it to match the shortened file
  // gets past the head's check, so the reader goes on to entry 10 and finds that one cut.
  std::memcpy(cutAndSaid.data() + 40, &entryBytes, 8);
  // The entry named is the one where the rule breaks, not always the one patched. Moving entry 1's
  // connect to port 1 is fine in itself, but leaves entry 2 sampling port 0 unconnected; raising
  // entry 1's step to 5 makes entry 2's step 0 go backwards.
  struct Case {
    std::string bytes;
    const char* why;
  } cases[] = {
      {good.substr(0, 40), "the packed head is cut short"},
      {with(24, {2}), "unsupported packed recording version 2"},
      {with(28, {1, 2, 3, 4}), "other byte order"},
      {cut, "the head gives"},
      {cutAndSaid, "entry 10: the entry is cut short"},
      {with(52, {4}), "entry 1: port 4 is not 0 to 3"},
      {with(53, {9}), "entry 1: unknown entry kind 9"},
      {with(54, {7}), "entry 1: device type \"7\" is not 0, 1, 2 or 3"},
      {with(52, {1}), "entry 2: \"sample\" on port 0, which is not connected"},
      {with(48, {5}), "entry 2: step 0 comes after step 5"},
      {with(48, {0xFF, 0xFF, 0xFF, 0xFF}), "entry 1: step -1 is not a number from 0"},
      {with(69, {0x00, 0x00, 0xC0, 0x7F}), "entry 2: sample field \"acc\" is not finite"},
      {with(77, {0x00, 0x00, 0x80, 0xFF}), "entry 2: sample field \"acc\" is not finite"},  // its z, -infinity
      {with(64, {0x40}), "entry 2: the sample gives fields this reader does not know"},
      {with(36, {11}), "the head gives 11 entries, the file holds 10"},
      {with(32, {3}), "the head gives last step 3, the entries 4"},
  };
  for (const Case& c : cases) {
    TestSupport::TempFile file(c.bytes);
    Motion::Packed rec;
    rec.lastStep = 77;
    Motion::ParseError err;
    EXPECT_FALSE(Motion::LoadFile(file.Path(), &rec, &err)) << c.why;
    // A packed file has no lines, so the line stays 0 and the message itself carries the entry
    // number, counted from 1.
    EXPECT_EQ(err.line, 0) << c.why;
    EXPECT_NE(err.message.find(c.why), std::string::npos) << c.why << " -> " << err.message;
    EXPECT_EQ(rec.lastStep, 77) << "the output is left alone";
  }

  // The stand-in names the path and the entry, and keeps what plays.
  Pad::Reset();
  std::string error;
  ASSERT_TRUE(Pad::LoadRecordingText("motion-recording 1\n0 2 connect\n", &error)) << error;
  TestSupport::TempFile bad(with(53, {9}));
  EXPECT_FALSE(Pad::LoadRecordingFile(bad.Path(), &error));
  EXPECT_EQ(error, std::string("\"") + bad.Path() + "\": entry 1: unknown entry kind 9");
  // The connect on port 2 is due at step 0, which the first update after the reset plays. Had the
  // refused file replaced the recording, port 2 would stay unconnected.
  Pad::Update();
  EXPECT_TRUE(Pad::IsConnected(2)) << "the earlier recording still plays";
  Pad::Reset();
}

// Entries made here, unchecked, packed as a file would hold them and kept
// as a recording to compare with.
struct MadeEntries {
  // The two are filled side by side, so that what a reader makes of the packed bytes can be
  // compared with the plain entries.
  Motion::Packed packed;
  Motion::Recording rec;

  void Add(s32 step, s32 port, Motion::EntryKind kind, s32 value = 0) {
    Motion::Entry e{};
    e.step = step, e.port = port, e.kind = kind, e.value = value;
    // The second argument is the mask of sample fields given, and an entry that is not a sample
    // gives none.
    packed.Add(e, 0);
    Keep(e);
  }
  // A sample giving the named fields, each with its numbers (stored as the
  // field's type holds them).
  void AddSample(s32 step, s32 port, std::initializer_list<std::pair<const char*, std::vector<double>>> given) {
    Motion::Entry e{};
    e.step = step, e.port = port, e.kind = Motion::EntryKind::Sample;
    // Fields that are not named must hold the defaults, because the packed form leaves them out
    // and a reader fills them in again. Zeros here would make the comparison fail.
    e.sample = Motion::DefaultSample();
    u32 fields = 0;
    for (const auto& [name, numbers] : given) {
      int i = 0;
      while (std::strcmp(Motion::kFields[i].name, name) != 0) ++i;
      fields |= 1u << i;
      u8* at = static_cast<u8*>(Motion::kFields[i].at(e.sample));
      for (size_t k = 0; k < numbers.size(); ++k) {
        // The numbers are copied bytewise at the width of the field's type, so the third number of
        // a float field lands 8 bytes in and that of a U16x4 field 4 bytes in.
        switch (Motion::kFields[i].type) {
          // The cast goes through s8 first because converting a negative double straight to an
          // unsigned type is undefined: -3 becomes s8 -3 and then the byte 0xFD.
          case Motion::FieldType::S8: at[k] = static_cast<u8>(static_cast<s8>(numbers[k])); break;
          case Motion::FieldType::U8: at[k] = static_cast<u8>(numbers[k]); break;
          case Motion::FieldType::S32:
          case Motion::FieldType::Hex32: {
            // Button masks share this signed path, so a number given for one must fit an s32, at
            // most 0x7FFFFFFF.
            const s32 v = static_cast<s32>(numbers[k]);
            std::memcpy(at + 4 * k, &v, 4);
            break;
          }
          case Motion::FieldType::U16x4: {
            const u16 v = static_cast<u16>(numbers[k]);
            std::memcpy(at + 2 * k, &v, 2);
            break;
          }
          case Motion::FieldType::F64x4: std::memcpy(at + 8 * k, &numbers[k], 8); break;
          default: {
            // NaN and infinity survive the narrowing to float, and the tests of non-finite fields
            // count on that.
            const float f = static_cast<float>(numbers[k]);
            std::memcpy(at + 4 * k, &f, 4);
          }
        }
      }
    }
    packed.Add(e, fields);
    Keep(e);
  }
  void Keep(const Motion::Entry& e) {
    rec.entries.push_back(e);
    // Takes the largest step and not the latest, because one case adds an entry that goes back to
    // step 1 after step 2. The head then still gives 2, and the reader's complaint is about the
    // entry.
    packed.lastStep = rec.lastStep = std::max(rec.lastStep, e.step);
  }
  std::string FileBytes() const {
    TestSupport::TempFile file("");
    std::string error;
    EXPECT_TRUE(packed.WriteFile(file.Path(), &error)) << error;
    return ReadAll(file.Path());
  }
};

// A remote on port 0 and a board on port 3, sampled in turn, two samples a
// port and step, each port with a field set of its own: 14 entries.
MadeEntries TwoPortsSampledInTurn() {
  // Two connects and three steps of four samples make the 14 entries, so the first one a test adds
  // is entry 15.
  MadeEntries m;
  m.Add(0, 0, Motion::EntryKind::Connect, 0);
  m.Add(0, 3, Motion::EntryKind::Connect, 3);
  for (s32 step = 0; step < 3; ++step) {
    // The last number changes with step and i, 1 and then 1.5 in step 1, so a reader that repeats
    // or swaps samples is caught. The halves and quarters are exact in binary.
    for (int i = 0; i < 2; ++i) m.AddSample(step, 0, {{"acc", {0, -1, step + 0.5 * i}}, {"dist", {2}}});
    for (int i = 0; i < 2; ++i) m.AddSample(step, 3, {{"w", {17.5, 17.5, 17.5, step + 0.25 * i}}, {"temp", {20}}});
  }
  return m;
}

TEST(MotionRecording, APackedFilesRunsOfSamplesAreHeldToEveryRule) {
  // Static, so that the lambdas in the table can name them without a capture and still convert to
  // the plain function pointer in Case.
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  {
    // Samples in turn, and one port cycling through more field sets than a
    // reader keeps worked out at once, read back entry for entry.
    MadeEntries m = TwoPortsSampledInTurn();
    // Three rounds of six one-field samples add 18 entries, 32 in all. Each round has a step of
    // its own, which keeps port 0 well under 16 samples a step.
    for (int round = 0; round < 3; ++round)
      for (const char* name : {"dist", "temp", "battery", "werr", "dpd", "err"})
        m.AddSample(3 + round, 0, {{name, {1}}});
    TestSupport::TempFile file(m.FileBytes());
    Motion::Packed loaded;
    Motion::ParseError err;
    ASSERT_TRUE(Motion::LoadFile(file.Path(), &loaded, &err)) << err.message;
    EXPECT_EQ(loaded.Count(), m.rec.entries.size());
    EXPECT_TRUE(TestSupport::SameEntries(m.rec, loaded));
  }
  // Each fault comes after a run of samples in turn (entries 3 to 14).
  struct Case {
    void (*add)(MadeEntries&);
    const char* why;
  } cases[] = {
      {[](MadeEntries& m) { m.AddSample(2, 0, {{"acc", {0, kNaN, 1}}, {"dist", {2}}}); },
       "entry 15: sample field \"acc\" is not finite"},
      {[](MadeEntries& m) { m.AddSample(2, 3, {{"w", {1, 2, -kInf, 4}}, {"temp", {20}}}); },
       "entry 15: sample field \"w\" is not finite"},
      {[](MadeEntries& m) { m.AddSample(1, 0, {{"acc", {0, 0, 1}}, {"dist", {2}}}); },
       "entry 15: step 1 comes after step 2"},
      {[](MadeEntries& m) { m.AddSample(2, 1, {{"acc", {0, 0, 1}}, {"dist", {2}}}); },
       "entry 15: \"sample\" on port 1, which is not connected"},
      {[](MadeEntries& m) { m.AddSample(2, 4, {{"acc", {0, 0, 1}}, {"dist", {2}}}); },
       "entry 15: port 4 is not 0 to 3"},
      {[](MadeEntries& m) { m.AddSample(INT32_MAX, 0, {{"acc", {0, 0, 1}}, {"dist", {2}}}); },
       "entry 15: step 2147483647 is not a number from 0"},
      {[](MadeEntries& m) { m.Add(2, 0, static_cast<Motion::EntryKind>(9)); }, "entry 15: unknown entry kind 9"},
      {[](MadeEntries& m) {
         Motion::Entry e{};
         e.step = 2, e.kind = Motion::EntryKind::Sample;
         // AddSample can set only the bits of known fields, so this entry is packed directly, with
         // bit 31 in its mask.
         m.packed.Add(e, 1u << 31);
       },
       "entry 15: the sample gives fields this reader does not know"},
      {[](MadeEntries& m) {
         m.Add(2, 0, Motion::EntryKind::Disconnect);
         m.AddSample(2, 0, {{"acc", {0, 0, 1}}, {"dist", {2}}});
       },
       "entry 16: \"sample\" on port 0, which is not connected"},
      {[](MadeEntries& m) {
         // Step 2 already has two samples on port 3. Fourteen more, entries 15 to 28, fill the
         // limit of 16, and the fifteenth is entry 29, the one refused.
         for (int i = 0; i < 15; ++i) m.AddSample(2, 3, {{"w", {1, 2, 3, 4}}, {"temp", {20}}});
       },
       "entry 29: more than 16 samples on port 3 in step 2"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because add appends its fault to the entries.
    MadeEntries m = TwoPortsSampledInTurn();
    c.add(m);
    TestSupport::TempFile file(m.FileBytes());
    Motion::Packed rec;
    Motion::ParseError err;
    EXPECT_FALSE(Motion::LoadFile(file.Path(), &rec, &err)) << c.why;
    EXPECT_NE(err.message.find(c.why), std::string::npos) << c.why << " -> " << err.message;
  }
  // A last sample cut short, the head giving the bytes the file holds.
  MadeEntries m = TwoPortsSampledInTurn();
  m.AddSample(2, 3, {{"w", {1, 2, 3, 4}}, {"temp", {20}}});
  std::string bytes = m.FileBytes();
  bytes.pop_back();
  const u64 entryBytes = bytes.size() - Motion::Packed::kFileHead;
  // The head must agree with the shortened file, or the mismatch would be refused before any entry
  // is read.
  std::memcpy(bytes.data() + 40, &entryBytes, 8);
  TestSupport::TempFile file(bytes);
  Motion::Packed rec;
  Motion::ParseError err;
  EXPECT_FALSE(Motion::LoadFile(file.Path(), &rec, &err));
  EXPECT_NE(err.message.find("entry 15: the entry is cut short"), std::string::npos) << err.message;
}

TEST(MotionRecording, AtMostSixteenSamplesPerPortAndStep) {
  std::string text = "motion-recording 1\n0 0 connect\n0 1 connect\n";
  // The ports take turns, so a count kept over both ports would pass 16 halfway through and refuse
  // a text that is valid.
  for (int i = 0; i < 16; ++i) text += "0 0 sample\n0 1 sample\n";
  Motion::Recording rec;
  Motion::ParseError err;
  EXPECT_TRUE(Motion::Parse(text, &rec, &err)) << err.message;
  // The next step starts a fresh count.
  EXPECT_TRUE(Motion::Parse(text + "1 0 sample\n", &rec, &err)) << err.message;
  EXPECT_FALSE(Motion::Parse(text + "0 0 sample\n", &rec, &err));
  EXPECT_EQ(err.line, 3 + 32 + 1);
  EXPECT_NE(err.message.find("more than 16 samples on port 0 in step 0"), std::string::npos) << err.message;
}

TEST(MotionRecording, ARefusedRecordingLeavesThePlayingOneInPlace) {
  Pad::Reset();
  std::string error;
  ASSERT_TRUE(Pad::LoadRecordingText("motion-recording 1\n0 2 connect\n", &error)) << error;
  EXPECT_FALSE(Pad::LoadRecordingText("motion-recording 1\n0 2 connect\n1 2 sample acc=1\n", &error));
  // Found at position 0, so the message starts with the line number: a recording given as text has
  // no path to name.
  EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
  Pad::Update();
  EXPECT_TRUE(Pad::IsConnected(2)) << "the earlier recording still plays";

  EXPECT_FALSE(Pad::LoadRecordingFile("/nonexistent/motion.rec", &error));
  EXPECT_NE(error.find("\"/nonexistent/motion.rec\": cannot open"), std::string::npos) << error;
  Pad::Reset();
}

TEST(MotionRecording, FileErrorsNameThePathAndLine) {
  TestSupport::TempFile file("motion-recording 1\n0 0 connect\n0 0 sample btn=zz\n");
  Pad::Reset();
  std::string error;
  EXPECT_FALSE(Pad::LoadRecordingFile(file.Path(), &error));
  EXPECT_NE(error.find(std::string("\"") + file.Path() + "\", line 3: sample field \"btn\""), std::string::npos)
      << error;
  // Nothing was loaded after the reset, so a refused file must leave no recording at all, not the
  // part before the bad line.
  EXPECT_FALSE(Pad::HasRecording());
}

}  // namespace
