/*
 * Turns a clip description into one big-endian blob: header, segment tables, clip-wide data, then
 * the segments, each starting at a 16-byte boundary. WriteComboAnimUnchecked collects the header
 * in one buffer and everything else in a second, then copies the header over the start of the
 * second. WriteSegment lays out one segment, reserving room for its rows and filling them once the
 * keys have their places. Mistakes found on the way end in Stop. WriteComboAnim runs the same path
 * and then has the engine validate an aligned copy.
 */
#include "tools/ComboAnimWriter.h"

#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tools {

namespace {

using Clip = World::ComboAnimBlobAssetV2;

[[noreturn]] void Stop(const char* what) { OSPanic(__FILE__, __LINE__, "ComboAnimWriter: %s", what); }

// Rounds up to a multiple of a, which need not be a power of two: 77 with a = 16 gives 92 / 16 =
// 5, so 80.
u32 Align(u32 v, u32 a) { return (v + a - 1) / a * a; }

// Rounds to nearest and clamps to 16 bits, so 1.0 at scale 32768 becomes 32767 instead of wrapping
// to -32768. At scale 16384 the values that fit run from -2 to just under 2.
s16 Quantise(float v, float scale) {
  const long q = std::lround(static_cast<double>(v) * scale);
  return static_cast<s16>(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

// The flag takes the place of the value's lowest bit, which costs the component one bit of
// precision.
s16 WithFlag(s16 v, int bit) { return static_cast<s16>((v & ~1) | (bit & 1)); }

// A growing buffer that stores big-endian. U8 to F32 append; the Put calls overwrite bytes that
// must already exist, as they neither grow the buffer nor check the offset.
class Bytes {
 public:
  u32 Size() const { return static_cast<u32>(b_.size()); }
  void PadTo(u32 n) {
    // n is an absolute offset, not a number of padding bytes; a smaller one would cut off data
    // already written.
    if (n < Size()) Stop("layout went backwards");
    b_.resize(n, 0);
  }
  void U8(u8 v) { b_.push_back(v); }
  void U16(u16 v) {
    b_.resize(Size() + 2);
    Platform::StoreBE<u16>(&b_[Size() - 2], v);
  }
  void S16(s16 v) { U16(static_cast<u16>(v)); }
  void U32(u32 v) {
    b_.resize(Size() + 4);
    Platform::StoreBE<u32>(&b_[Size() - 4], v);
  }
  void F32(float v) {
    b_.resize(Size() + 4);
    Platform::StoreBE<float>(&b_[Size() - 4], v);
  }
  void PutU16(u32 at, u16 v) { Platform::StoreBE<u16>(&b_[at], v); }
  void PutU32(u32 at, u32 v) { Platform::StoreBE<u32>(&b_[at], v); }
  void PutF32(u32 at, float v) { Platform::StoreBE<float>(&b_[at], v); }
  void PutU64(u32 at, u64 v) { Platform::StoreBE<u64>(&b_[at], v); }
  std::vector<u8>& Vec() { return b_; }

 private:
  std::vector<u8> b_;
};

// One stream of a segment: where its keys are, how big each is, the frame
// of each.
struct StreamKeys {
  u32 start = 0;
  u32 keySize = 0;
  std::vector<u32> frames;
};

// The offset of the key pair of stream s that covers [f0, f1].
u32 PairFor(const StreamKeys& s, u32 f0, u32 f1) {
  // One pair must span the whole interval. With keys at 0, 4 and 10, the interval 4 to 10 takes
  // pair k = 1, at start + keySize, while 2 to 6 straddles the key at 4 and stops. So the frame
  // table needs an entry at each key frame that falls inside its range.
  for (std::size_t k = 0; k + 1 < s.frames.size(); ++k) {
    if (s.frames[k] <= f0 && s.frames[k + 1] >= f1) return s.start + static_cast<u32>(k) * s.keySize;
  }
  Stop("no key pair of a stream covers an interval of the frame table");
}

template <typename K>
void NeedKeys(const std::vector<K>& keys) {
  if (keys.size() < 2) Stop("a stream needs at least two keys");
}

// Writes the segment at the current end of out, which the caller has aligned to 16. Channel order
// is the same throughout: rotations, then scale, then translation. The rows come before the keys
// they point to, so they are filled last.
void WriteSegment(Bytes& out, const ComboSegment& s, bool wide) {
  const u32 rotGroups = static_cast<u32>(s.rotInterleave.size());
  const ComboSegment::VecChannels* vecs[2] = {&s.scale, &s.tran};
  u32 streams = rotGroups + static_cast<u32>(s.rotSingle.size());
  u32 channels = static_cast<u32>(s.rotIdent.size() + s.rotConst.size() + 4 * rotGroups + s.rotSingle.size());
  for (const auto* v : vecs) {
    // An interleaved group is one stream, with one set of keys, but four channels, with four
    // entries in the index list.
    streams += static_cast<u32>(v->interleave.size() + v->single.size() + v->raw.size());
    channels += static_cast<u32>(v->ident.size() + v->cons.size() + 4 * v->interleave.size() + v->single.size() +
                                 v->raw.size());
  }
  const u32 frameUnique = static_cast<u32>(s.frames.size());
  if (streams > 0 && frameUnique < 2) Stop("a segment with streams needs two frame table entries");

  // Header.
  for (u32 v : {frameUnique, streams, static_cast<u32>(s.rotIdent.size()), static_cast<u32>(s.rotConst.size()),
                rotGroups, static_cast<u32>(s.rotSingle.size())})
    out.U16(static_cast<u16>(v));
  for (const auto* v : vecs) {
    out.U16(static_cast<u16>(v->ident.size()));
    out.U16(static_cast<u16>(v->cons.size()));
    out.U16(static_cast<u16>(v->interleave.size()));
    out.U16(static_cast<u16>(v->single.size()));
    out.U16(static_cast<u16>(v->raw.size()));
  }
  // Constants, each table 16-byte aligned.
  out.PadTo(Align(out.Size(), 16));
  for (const auto& c : s.rotConst)
    for (s16 v : c.q.v) out.S16(v);
  for (const auto* v : vecs) {
    out.PadTo(Align(out.Size(), 16));
    for (const auto& c : v->cons)
      for (float f : c.v) out.F32(f);
  }
  for (u16 f : s.frames) out.U16(f);
  const u32 rows = out.Size();
  // One row per interval between neighbouring frame entries, one u16 per stream: 3 entries and 4
  // streams reserve 2 * 2 * 4 = 16 bytes, zero until the loop at the end fills them.
  out.PadTo(rows + 2 * (frameUnique > 0 ? frameUnique - 1 : 0) * streams);
  // The index list, in channel order.
  const u32 indices = out.Size();
  auto index = [&](u32 j) {
    if (wide) {
      out.U16(static_cast<u16>(j));
    } else {
      if (j > 255) Stop("a channel index above 255 in an 8-bit index list");
      out.U8(static_cast<u8>(j));
    }
  };
  for (u16 j : s.rotIdent) index(j);
  for (const auto& c : s.rotConst) index(c.joint);
  for (const auto& g : s.rotInterleave)
    for (u16 j : g.joints) index(j);
  for (const auto& r : s.rotSingle) index(r.joint);
  for (const auto* v : vecs) {
    for (u16 j : v->ident) index(j);
    for (const auto& c : v->cons) index(c.joint);
    for (const auto& g : v->interleave)
      for (u16 j : g.joints) index(j);
    for (const auto& r : v->single) index(r.joint);
    for (const auto& r : v->raw) index(r.joint);
  }
  if (out.Size() - indices != (wide ? 2 : 1) * channels) Stop("index list size");
  // An odd number of byte-wide indices would leave the keys at an odd offset, which the rows'
  // 2-byte units cannot express.
  out.PadTo(Align(out.Size(), 2));

  // Keys, stream after stream in row order.
  std::vector<StreamKeys> keys;
  // The returned reference lasts only until the next begin, whose push_back may move the elements;
  // each loop is done with it by then.
  auto begin = [&](u32 keySize) -> StreamKeys& {
    keys.push_back(StreamKeys{out.Size(), keySize, {}});
    return keys.back();
  };
  for (const auto& g : s.rotInterleave) {
    NeedKeys(g.keys);
    StreamKeys& k = begin(sizeof(Clip::RotInterleaveKey));
    for (const auto& key : g.keys) {
      // Rotation groups go component by component: the first short of all four joints, then the
      // second, then the third.
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 4; ++j) out.S16(key.q[j].v[c]);
      out.U16(key.frame);
      k.frames.push_back(key.frame);
    }
  }
  for (const auto& r : s.rotSingle) {
    NeedKeys(r.keys);
    StreamKeys& k = begin(sizeof(Clip::RotSingleKey));
    for (const auto& key : r.keys) {
      for (s16 v : key.q.v) out.S16(v);
      out.U16(key.frame);
      k.frames.push_back(key.frame);
    }
  }
  for (const auto* v : vecs) {
    for (const auto& g : v->interleave) {
      NeedKeys(g.keys);
      StreamKeys& k = begin(sizeof(Clip::VecInterleaveKey));
      for (const auto& key : g.keys) {
        // Unlike rotation groups, these go joint by joint, three values each.
        for (const auto& vec : key.v)
          for (float f : vec) out.S16(Quantise(f, 16384.0f));
        out.U16(key.frame);
        k.frames.push_back(key.frame);
      }
    }
    for (const auto& r : v->single) {
      NeedKeys(r.keys);
      StreamKeys& k = begin(sizeof(Clip::VecSingleKey));
      for (const auto& key : r.keys) {
        for (float f : key.v) out.S16(Quantise(f, 16384.0f));
        if (key.frame > 0xFFFF) Stop("a 16-bit key's frame above 65535");
        out.U16(static_cast<u16>(key.frame));
        k.frames.push_back(key.frame);
      }
    }
    for (const auto& r : v->raw) {
      NeedKeys(r.keys);
      StreamKeys& k = begin(sizeof(Clip::VecRawKey));
      for (const auto& key : r.keys) {
        for (float f : key.v) out.F32(f);
        out.U32(key.frame);
        k.frames.push_back(key.frame);
      }
    }
  }

  // Rows: per interval, each stream's pair as an advance of the running key
  // pointer (in 2-byte units) from the index list.
  for (u32 i = 0; i + 1 < frameUnique && streams > 0; ++i) {
    // Each row starts again from the index list. With the list at 100 and pairs at 120 and 160 the
    // row holds 10 and 20. The subtraction wraps if a pair lies behind the pointer, so the test
    // below must come before the value is used.
    u32 pointer = indices;
    for (u32 n = 0; n < streams; ++n) {
      const u32 pair = PairFor(keys[n], s.frames[i], s.frames[i + 1]);
      const u32 advance = (pair - pointer) / 2;
      if (pair < pointer || advance > 0xFFFF) Stop("a stream's keys are out of reach of the row");
      out.PutU16(rows + 2 * (i * streams + n), static_cast<u16>(advance));
      pointer = pair;
    }
  }
}

}  // namespace

// Keeps the three smaller components and puts into their low bits which one was dropped (two bits)
// and its sign. Ties go to the lower index. For (0.7071, 0, 0, 0.7071) x is dropped, so r = 0 and
// k = 3; y, z and w are stored as 1, 1 and 23170, the ones being the bits of k. The identity drops
// w and packs to three zeros.
PackedQuat PackQuat(float x, float y, float z, float w) {
  const float q[4] = {x, y, z, w};
  int r = 0;
  for (int i = 1; i < 4; ++i) {
    if (std::fabs(q[i]) > std::fabs(q[r])) r = i;
  }
  const int k = r ^ 3;
  const int b0 = k & 1;
  const int b1 = k >> 1;
  PackedQuat p;
  // The order of the kept components depends on k: x y z without w, y z w without x, x w z without
  // y, and y x w without z. A reader has to undo the same permutation.
  p.v[0] = WithFlag(Quantise(q[b0], 32768.0f), b1);
  p.v[1] = WithFlag(Quantise(q[k ^ 1], 32768.0f), b0);
  p.v[2] = WithFlag(Quantise(q[b0 ^ 2], 32768.0f), q[r] < 0.0f ? 1 : 0);
  return p;
}

// A quaternion holds the sine and cosine of half the angle. An axis outside 0 to 2 counts as z.
PackedQuat PackTurn(int axis, float radians) {
  float q[3] = {0, 0, 0};
  q[axis < 0 || axis > 2 ? 2 : axis] = std::sin(0.5f * radians);
  return PackQuat(q[0], q[1], q[2], std::cos(0.5f * radians));
}

// Only the engine's validation is left out here. Arrays whose sizes disagree with the header's
// counts still stop, because they would shift everything laid out after them.
std::vector<u8> WriteComboAnimUnchecked(const ComboClip& clip) {
  const bool wide = (clip.flags & Clip::kFlagIndex16) != 0;
  // Floats of root motion per frame. With kFlagPhysTrans and kFlagPhysYaw set it is 4, so a
  // frameDuration of 10 needs 11 * 4 = 44 floats; with none of the three flags rootMotion must be
  // empty.
  const u32 stride = 3u * ((clip.flags & Clip::kFlagPhysTrans) != 0) + ((clip.flags & Clip::kFlagPhysYaw) != 0) +
                     4u * ((clip.flags & Clip::kFlagPhysQuat) != 0);
  // Widened before adding, so the largest frameDuration does not wrap to 0 frames.
  const u64 frames = static_cast<u64>(clip.frameDuration) + 1;
  if (clip.rootMotion.size() != frames * stride) Stop("root motion is not (frameDuration + 1) frames");
  if (clip.locatorTags.size() != clip.locatorCount) Stop("one locator tag per locator");
  if (clip.visParts.size() != clip.visCount) Stop("one part index per visibility channel");
  const std::size_t morphs = clip.morphTargets.size();
  if (clip.morphWeights.size() != frames * morphs) Stop("morph weights are not (frameDuration + 1) rows");

  Bytes out;
  out.PadTo(Clip::kHeaderSize);
  out.PutF32(offsetof(Clip, duration), clip.duration);
  out.PutF32(offsetof(Clip, timeToFrames), clip.timeToFrames);
  out.PutU32(offsetof(Clip, frameDuration), clip.frameDuration);
  out.PutF32(offsetof(Clip, texMergeStartTime), clip.texMergeStartTime);
  out.PutF32(offsetof(Clip, texMergeEndTime), clip.texMergeEndTime);
  out.PutU64(offsetof(Clip, destBlendTexture), clip.destBlendTexture);
  out.PutU64(offsetof(Clip, destSpecularBlendTexture), clip.destSpecularBlendTexture);
  // Written below to consecutive u16 fields starting at jointCount, so the order here must be the
  // order of the fields in Clip.
  const u16 counts[] = {clip.jointCount,
                        clip.locatorCount,
                        clip.visCount,
                        clip.userCount,
                        clip.morphCount,
                        clip.flags,
                        static_cast<u16>(clip.joints.size()),
                        static_cast<u16>(clip.locators.size()),
                        static_cast<u16>(clip.users.size()),
                        static_cast<u16>(morphs)};
  for (std::size_t i = 0; i < std::size(counts); ++i)
    out.PutU16(static_cast<u32>(offsetof(Clip, jointCount) + 2 * i), counts[i]);

  // Segment tables from byte 76, then the clip's data.
  std::vector<const ComboSegment*> segments;
  for (const auto* list : {&clip.joints, &clip.locators, &clip.users})
    for (const auto& s : *list) segments.push_back(&s);
  Bytes data;
  // Eight bytes per segment, start frame and offset, are reserved now and filled as each segment
  // is placed: three segments put the first clip data at 76 + 24 = 100.
  data.PadTo(offsetof(Clip, segments) + 8 * static_cast<u32>(segments.size()));
  for (float f : clip.rootMotion) data.F32(f);
  for (u32 t : clip.locatorTags) data.U32(t);
  for (u32 p : clip.visParts) data.U32(p);
  const u64 visBits = static_cast<u64>(clip.visCount) * clip.frameDuration;
  if (clip.visBits.size() > visBits) Stop("more visibility bits than channels x frames");
  // Bit n goes to word n / 32, lowest bit first. 3 channels over 11 frames make 33 bits and so two
  // words; entries missing from visBits stay 0.
  for (u64 w = 0; w < (visBits + 31) / 32; ++w) {
    u32 word = 0;
    for (u32 b = 0; b < 32; ++b) {
      const u64 n = w * 32 + b;
      if (n < clip.visBits.size() && clip.visBits[n]) word |= 1u << b;
    }
    data.U32(word);
  }
  for (u8 t : clip.morphTargets) data.U8(t);
  for (u8 w : clip.morphWeights) data.U8(w);
  // The header's bytes come first; the tables overlap its end.
  std::vector<u8>& bytes = data.Vec();
  // With few segments and little data the buffer can be shorter than the header. The copy stops
  // where the tables start, since the bytes from there on already belong to data.
  if (bytes.size() < Clip::kHeaderSize) bytes.resize(Clip::kHeaderSize, 0);
  std::memcpy(bytes.data(), out.Vec().data(), offsetof(Clip, segments));

  for (std::size_t i = 0; i < segments.size(); ++i) {
    // The padding must come before Size() is recorded, or the table would point at the padding
    // instead of the segment.
    data.PadTo(Align(data.Size(), 16));
    data.PutU32(static_cast<u32>(offsetof(Clip, segments) + 8 * i), segments[i]->frameStart);
    data.PutU32(static_cast<u32>(offsetof(Clip, segments) + 8 * i + 4), data.Size());
    WriteSegment(data, *segments[i], wide);
  }
  data.PadTo(Align(data.Size(), 16));
  return data.Vec();
}

std::vector<u8> WriteComboAnim(const ComboClip& clip) {
  std::vector<u8> blob = WriteComboAnimUnchecked(clip);
  // Checked where a loaded blob lies: at a 16-byte aligned address.
  std::vector<u8> room(blob.size() + 16);
  // A byte vector's storage need not start at a multiple of 16, hence the 16 spare bytes. An
  // address ending in 8 moves up by 8; the outer % 16 turns a step of 16 into 0 when it is already
  // aligned.
  u8* at = room.data() + (16 - reinterpret_cast<std::uintptr_t>(room.data()) % 16) % 16;
  std::memcpy(at, blob.data(), blob.size());
  if (!Clip::Validate(at, static_cast<u32>(blob.size()), "written clip"))
    Stop("the written clip does not pass the engine's check");
  return blob;
}

}  // namespace Tools
