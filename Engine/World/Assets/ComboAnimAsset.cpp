/*
 * Checks big-endian animation clips in place and evaluates them at a given time into joint and
 * locator poses, visibility, morph weights and root motion. The evaluators rely on the counts,
 * offsets, indices and key frames that Checker has tested, so a clip must pass Validate before any
 * of them runs. For a pose, FrameOf turns time into a frame, EvalSegments picks the segment and
 * row, and Lay finds the segment's parts. An IndexReader and a KeyWalker then move through the
 * channels in one fixed order, feeding key pairs to the blending helpers. Root motion, visibility
 * and morph data follow the segment tables, and GetOffsets locates them in the same order that
 * Checker::Whole measures them.
 */
#include "Engine/World/Assets/ComboAnimAsset.h"

#include "Engine/Math/Math.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstdint>

namespace World {

namespace {

using Clip = ComboAnimBlobAssetV2;

// Maps a short to the range -1 up to just under 1, so 16384 becomes 0.5.
constexpr float kShortToUnit = 1.0f / 32768.0f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Key sizes by stream kind.
constexpr u32 kRotInterleaveKey = sizeof(Clip::RotInterleaveKey);
constexpr u32 kRotSingleKey = sizeof(Clip::RotSingleKey);
constexpr u32 kVecInterleaveKey = sizeof(Clip::VecInterleaveKey);
constexpr u32 kVecSingleKey = sizeof(Clip::VecSingleKey);
constexpr u32 kVecRawKey = sizeof(Clip::VecRawKey);

s16 S16At(const u8* p) { return Platform::LoadBE<s16>(p); }
u16 U16At(const u8* p) { return Platform::LoadBE<u16>(p); }
u32 U32At(const u8* p) { return Platform::LoadBE<u32>(p); }
float F32At(const u8* p) { return Platform::LoadBE<float>(p); }

// The frame of a key, as its kind stores it.
u32 KeyFrame(const u8* key, u32 keySize) { return keySize == kVecRawKey ? U32At(key + 12) : U16At(key + keySize - 2); }

// a, b, c: the packed quaternion's three shorts, flag bits included.
void DecodePacked(float* out, s16 a, s16 b, s16 c) {
  // The flag bits are not masked off first; each shifts its component by at most 1/32768.
  const float c0 = static_cast<float>(a) * kShortToUnit;
  const float c1 = static_cast<float>(b) * kShortToUnit;
  const float c2 = static_cast<float>(c) * kShortToUnit;
  // The low bits of a and b say which component was left out: its index is k ^ 3, so k = 0, 1, 2,
  // 3 drops w, z, y, x. The index expressions below give four different slots for every k. With k
  // = 1, for example, c0, c1, c2 and c3 go to y, x, w and z.
  const int b1 = a & 1;
  const int b0 = b & 1;
  const int k = b0 + 2 * b1;
  // A rotation has unit length, so the dropped component's square is 1 minus the other three.
  // Shorts 16384, 0, 0 give 0.5, 0, 0 and a rebuilt w of sqrt(0.75), about 0.866.
  float r = 1.0f - c0 * c0 - c1 * c1 - c2 * c2;
  if (r < 0.0f) r = 0.0f;  // rounding in the stored components: no square root of a negative
  float c3 = Math::sqrt(r);
  // The square root loses the sign, so the low bit of c carries it.
  if (c & 1) c3 = -c3;
  out[b0] = c0;
  out[k ^ 1] = c1;
  out[b0 ^ 2] = c2;
  out[k ^ 3] = c3;
}

// t of frame within the pair of keys at frames f0, f1 (f1 > f0 in a checked clip).
float PairT(float frame, u32 f0, u32 f1) {
  // Keys at frames 4 and 8 with frame 5 give 0.25. The result is not clamped, so a frame outside
  // the pair extrapolates. Equal key frames would divide by zero, which is why Checker::Segment
  // refuses such pairs.
  return (frame - static_cast<float>(f0)) / (static_cast<float>(f1) - static_cast<float>(f0));
}

void Lerp3(float* out, const float* a, const float* b, float t) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] * (1.0f - t) + b[c] * t;
}

// The shorts of a 16-bit vector key pair blended: k0 (1 - t) / 16384 + k1 t / 16384.
void LerpShorts(float* out, const u8* k0, const u8* k1, float t) {
  // 16384 stands for 1.0, so values reach from -2 to just under 2. Shorts 8192 and 16384 at t =
  // 0.5 give 0.25 + 0.5 = 0.75.
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<float>(S16At(k0 + 2 * c)) * (1.0f - t) / 16384.0f +
             static_cast<float>(S16At(k1 + 2 * c)) * t / 16384.0f;
  }
}

void VecSingleLerp(float* out, const u8* key, float frame) {
  const u8* next = key + kVecSingleKey;
  LerpShorts(out, key, next, PairT(frame, KeyFrame(key, kVecSingleKey), KeyFrame(next, kVecSingleKey)));
}

void VecInterleaveLerp(float** outs, const u8* key, float frame) {
  const u8* next = key + kVecInterleaveKey;
  // The four channels of a group share one frame number per key, so a single t serves them all.
  const float t = PairT(frame, KeyFrame(key, kVecInterleaveKey), KeyFrame(next, kVecInterleaveKey));
  for (int j = 0; j < 4; ++j) LerpShorts(outs[j], key + 6 * j, next + 6 * j, t);
}

void VecRawLerp(float* out, const u8* key, float frame) {
  const u8* next = key + kVecRawKey;
  const float t = PairT(frame, KeyFrame(key, kVecRawKey), KeyFrame(next, kVecRawKey));
  // The stored floats are big-endian and must be loaded into locals before Lerp3 can use them.
  float a[3], b[3];
  for (int c = 0; c < 3; ++c) {
    a[c] = F32At(key + 4 * c);
    b[c] = F32At(next + 4 * c);
  }
  Lerp3(out, a, b, t);
}

void SetQuat(float* o, float x, float y, float z, float w) {
  o[0] = x;
  o[1] = y;
  o[2] = z;
  o[3] = w;
}

// --- Segments ----------------------------------------------------------------

std::uintptr_t Align16(std::uintptr_t a) { return (a + 15) & ~static_cast<std::uintptr_t>(15); }

// Where the parts of a segment lie. The constants' alignments are of memory
// addresses, so the layout is worked out from where the segment is.
struct SegmentLayout {
  // Interleave counts are in groups: a group takes four entries of the index list but only one
  // stream of a row. Channels and Streams differ for that reason.
  u32 frameUnique, numStreams;
  u32 rotIdent, rotConst, rotInterleave, rotSingle;
  u32 scaleIdent, scaleConst, scaleInterleave, scaleSingle, scaleRaw;
  u32 tranIdent, tranConst, tranInterleave, tranSingle, tranRaw;
  // These are absolute addresses, not offsets into the blob. Checker::Off converts them when they
  // are compared with the blob's size.
  std::uintptr_t rotConsts, scaleConsts, tranConsts, frames, rows, indices, indicesEnd;

  // Channels of the index list and streams of a row.
  u32 Channels() const {
    return rotIdent + rotConst + 4 * rotInterleave + rotSingle + scaleIdent + scaleConst + 4 * scaleInterleave +
           scaleSingle + scaleRaw + tranIdent + tranConst + 4 * tranInterleave + tranSingle + tranRaw;
  }
  u32 Streams() const {
    return rotInterleave + rotSingle + scaleInterleave + scaleSingle + scaleRaw + tranInterleave + tranSingle + tranRaw;
  }
};

// Reads the segment header without testing it, so the caller must know that the header lies inside
// the blob. The checker and the evaluator both take their addresses from here, so a change to the
// layout reaches both.
SegmentLayout Lay(const u8* seg, u32 indexSize) {
  const auto* h = reinterpret_cast<const Clip::SegmentHeader*>(seg);
  SegmentLayout s;
  s.frameUnique = h->frameUnique;
  s.numStreams = h->numStreams;
  s.rotIdent = h->rotIdent;
  s.rotConst = h->rotConst;
  s.rotInterleave = h->rotInterleave;
  s.rotSingle = h->rotSingle;
  s.scaleIdent = h->scaleIdent;
  s.scaleConst = h->scaleConst;
  s.scaleInterleave = h->scaleInterleave;
  s.scaleSingle = h->scaleSingle;
  s.scaleRaw = h->scaleRaw;
  s.tranIdent = h->tranIdent;
  s.tranConst = h->tranConst;
  s.tranInterleave = h->tranInterleave;
  s.tranSingle = h->tranSingle;
  s.tranRaw = h->tranRaw;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(seg);
  // For a segment at address 0x1004 the header ends at 0x1024 and the packed rotations start at
  // 0x1030. One 6-byte rotation ends at 0x1036, so the scale constants start at 0x1040. The same
  // bytes at a differently aligned address would be laid out differently.
  s.rotConsts = Align16(at + sizeof(Clip::SegmentHeader));
  s.scaleConsts = Align16(s.rotConsts + 6u * s.rotConst);
  s.tranConsts = Align16(s.scaleConsts + 12u * s.scaleConst);
  s.frames = s.tranConsts + 12u * s.tranConst;
  s.rows = s.frames + 2u * s.frameUnique;
  // There is one row per interval between neighbouring entries of the frame table, hence one fewer
  // than the entries. The test keeps a count of 0 from wrapping round.
  const u64 rowCount = s.frameUnique > 0 ? s.frameUnique - 1 : 0;
  s.indices = s.rows + static_cast<std::uintptr_t>(2u * rowCount * s.numStreams);
  s.indicesEnd = s.indices + static_cast<std::uintptr_t>(indexSize) * s.Channels();
  return s;
}

const u8* Ptr(std::uintptr_t a) { return reinterpret_cast<const u8*>(a); }

// Reads a channel index list entry by entry.
class IndexReader {
 public:
  IndexReader(const u8* p, bool wide) : p_(p), wide_(wide) {}
  u32 Next() {
    if (wide_) {
      const u32 v = U16At(p_);
      p_ += 2;
      return v;
    }
    return *p_++;
  }
  // Passes over n entries, so that channels nobody asked for leave the reader at the right place
  // for the next kind.
  void Skip(u32 n) { p_ += wide_ ? 2 * n : n; }

 private:
  const u8* p_;
  bool wide_;
};

// The running key pointer: each stream of the row advances it by the
// stream's row value in 2-byte units; the key pair starts there.
class KeyWalker {
 public:
  // start is the beginning of the index list, not its end, so the first step of a row has to cover
  // the list as well. Steps add up: row values 20 and 13 put the keys at 40 and 66 bytes from
  // start. A stream that is not wanted must still be stepped over, or all later keys in the row
  // are misplaced.
  KeyWalker(const u8* start, const u8* row) : key_(start), row_(row) {}
  const u8* Next() {
    key_ += 2u * U16At(row_);
    row_ += 2;
    return key_;
  }

 private:
  const u8* key_;
  const u8* row_;
};

// frame selects segments, rows and bits, while frameF keeps the fraction used for blending. They
// part at the end of the clip, where frame stays on the last frame and frameF reaches the frame
// count.
struct FramePos {
  s64 frame;
  float frameF;
};

// Step 1 of every evaluation. A time that is not a number counts as 0.
FramePos FrameOf(const Clip& c, float time) {
  const float f = time * static_cast<float>(c.timeToFrames);
  const u32 fd = c.frameDuration;
  // Written as a negated comparison so that a NaN is caught along with negative times.
  if (!(f >= 0.0f)) return {0, 0.0f};
  // With 30 frames at 30 per second, time 1.5 gives f = 45 and the result is {29, 30.0}. The last
  // interval is then blended right up to its end. The frame count must be at least 1, or frame
  // would become -1; Whole refuses a count of 0.
  if (f >= static_cast<float>(fd)) return {static_cast<s64>(fd) - 1, static_cast<float>(fd)};
  return {static_cast<s64>(f), f};
}

// --- Checking ------------------------------------------------------------------

class Checker {
 public:
  Checker(const u8* blob, u32 size, const char* what) : blob_(blob), size_(size), what_(what) {}

  // Always answers false, so a check can report and give up in one return statement. at is a byte
  // offset from the start of the blob.
  bool Fail(const char* why, u64 at) const {
    OSReport("ComboAnimBlob: %s refused: %s (byte %llu of %u)\n", what_, why, static_cast<unsigned long long>(at),
             size_);
    return false;
  }
  u64 Off(std::uintptr_t a) const { return a - reinterpret_cast<std::uintptr_t>(blob_); }
  bool Inside(std::uintptr_t from, u64 bytes) const { return Off(from) + bytes <= size_; }

  // bound is the number of joints or locators that the channel indices must stay below. With check
  // false only the header's place and alignment are tested, and bound and wide are not used.
  bool Segment(u32 offset, u32 bound, bool wide, bool check) {
    // The sum is made in 64 bits so that an offset near the top of the u32 range cannot wrap and
    // pass.
    if (static_cast<u64>(offset) + sizeof(Clip::SegmentHeader) > size_)
      return Fail("segment header past the end", offset);
    if (offset % alignof(Clip::SegmentHeader) != 0) return Fail("segment header misaligned", offset);
    if (!check) return true;
    const SegmentLayout s = Lay(blob_ + offset, wide ? 2 : 1);
    // Must come before the loops below, which read the frame table, rows and index list without
    // further size tests.
    if (Off(s.indicesEnd) > size_) return Fail("segment tables past the end", offset);
    const u32 streams = s.Streams();
    // Rows are strided by numStreams but walked by the per-kind counts. If the two disagreed, each
    // row after the first would be read from the wrong place.
    if (s.numStreams != streams) return Fail("stream count disagrees with the channel counts", offset + 2);
    // With fewer than two frame entries there are no rows, so a stream would have no row value to
    // find its keys by.
    if (streams > 0 && s.frameUnique < 2) return Fail("streams without a key interval", offset);
    for (u32 i = 1; i < s.frameUnique; ++i) {
      if (U16At(Ptr(s.frames) + 2 * i) <= U16At(Ptr(s.frames) + 2 * (i - 1)))
        return Fail("frame table not ascending", Off(s.frames) + 2 * i);
    }
    IndexReader idx(Ptr(s.indices), wide);
    for (u32 i = 0; i < s.Channels(); ++i) {
      if (idx.Next() >= bound) return Fail("channel index out of range", Off(s.indices) + (wide ? 2 : 1) * i);
    }
    // Every row's key pairs lie past the index list and inside the blob,
    // each pair over a frame interval of its own.
    const u32 sizes[] = {kRotInterleaveKey, kRotSingleKey,     kVecInterleaveKey, kVecSingleKey,
                         kVecRawKey,        kVecInterleaveKey, kVecSingleKey,     kVecRawKey};
    const u32 counts[] = {s.rotInterleave, s.rotSingle,      s.scaleInterleave, s.scaleSingle,
                          s.scaleRaw,      s.tranInterleave, s.tranSingle,      s.tranRaw};
    for (u32 r = 0; streams > 0 && r + 1 < s.frameUnique; ++r) {
      const u8* row = Ptr(s.rows) + 2u * r * s.numStreams;
      // Each row starts again from the index list, as a fresh KeyWalker does; nothing carries over
      // from the row before.
      u64 key = Off(s.indices);
      for (int kind = 0; kind < 8; ++kind) {
        for (u32 n = 0; n < counts[kind]; ++n, row += 2) {
          key += 2u * U16At(row);
          // The factor 2 covers both keys of the pair, since the decoders read the key after this
          // one too. A 26-byte interleave key therefore needs 52 bytes from here.
          if (key < Off(s.indicesEnd) || key + 2 * sizes[kind] > size_)
            return Fail("key pair outside the segment's keys", key);
          const u8* k0 = blob_ + key;
          if (KeyFrame(k0, sizes[kind]) >= KeyFrame(k0 + sizes[kind], sizes[kind]))
            return Fail("key pair without a frame interval", key);
        }
      }
    }
    return true;
  }

  bool Whole() {
    // Comes first because the tests below read header fields directly.
    if (size_ < Clip::kHeaderSize) return Fail("shorter than its header", 0);
    const auto* c = reinterpret_cast<const World::ComboAnimBlobAssetV2*>(blob_);
    const u64 fd = c->frameDuration;
    // Besides being an empty clip, a count of 0 would make FrameOf return frame -1.
    if (fd == 0) return Fail("no frames", offsetof(World::ComboAnimBlobAssetV2, frameDuration));
    // Set only by a live replacement, which hands over a blob checked on its own.
    if (c->rtuData.Raw() != 0)
      return Fail("a replacement reference on disc", offsetof(World::ComboAnimBlobAssetV2, rtuData));
    // Set only by the animation player, which hands over a clip it holds.
    if (c->morphData.Raw() != 0)
      return Fail("a morph reference on disc", offsetof(World::ComboAnimBlobAssetV2, morphData));
    // Channel indices are held below jointCount, so this limit also keeps every joint index at 254
    // or less.
    if (c->jointCount > Clip::kMaxJoints) return Fail("more joints than a pose holds", 56);
    if (c->morphCount > Clip::kMaxMorphs)
      return Fail("more morph weights than a pose holds", offsetof(World::ComboAnimBlobAssetV2, morphCount));
    const u32 nJoint = c->numJointSegments, nLoc = c->numLocatorSegments, nUser = c->numUserSegments;
    // The tables start inside the header at byte 76, not after it. Two joint segments and one
    // locator segment end at 76 + 24 = 100.
    const u64 tablesEnd = offsetof(World::ComboAnimBlobAssetV2, segments) + 8ull * (nJoint + nLoc + nUser);
    if (tablesEnd > size_) return Fail("segment tables past the end", tablesEnd);
    const bool wide = (c->flags & Clip::kFlagIndex16) != 0;
    // The tables run on past the one entry the header declares.
    const auto* tables = &c->segments[0];
    // The tables lie back to back: joint segments, then locator segments, then user segments, so
    // the index alone tells which count bounds the channels.
    for (u32 i = 0; i < nJoint + nLoc + nUser; ++i) {
      const u32 offset = tables[i].offset;
      const bool read = i < nJoint + nLoc;  // user segments are never evaluated
      if (!Segment(offset, i < nJoint ? c->jointCount : c->locatorCount, wide, read)) return false;
    }
    // What follows the tables, in order.
    const u64 rootMotion = (fd + 1) * static_cast<u64>(c->GetAnPhStride()) * 4;
    // One bit per channel per frame, packed with no gap between frames and rounded up to whole
    // words: 3 channels over 20 frames are 60 bits, so 2 words.
    const u64 visWords = (static_cast<u64>(c->visCount) * fd + 31) / 32;
    const u64 morphs = c->numMorphs;
    const u64 morphTargets = tablesEnd + rootMotion + 4ull * c->locatorCount + 4ull * c->visCount + 4 * visWords;
    // One target byte per morph channel, then a row of weights for each frame and one more. The
    // extra row, like the extra root-motion row, is the far end of the last interval.
    const u64 end = morphTargets + morphs + (fd + 1) * morphs;
    if (end > size_) return Fail("root motion, tags, visibility or morphs past the end", end);
    for (u32 m = 0; m < morphs; ++m) {
      // RefEvalMorphWeights uses these bytes directly as indices into an output of morphCount
      // entries.
      if (blob_[morphTargets + m] >= c->morphCount) return Fail("morph target out of range", morphTargets + m);
    }
    return true;
  }

 private:
  const u8* blob_;
  u32 size_;
  const char* what_;
};

bool CheckComboSpecial(const u8* data, u32 avail, u32 count, u32* extent) {
  // Refused before any byte is read, since Validate takes count as the number of readable bytes.
  if (count > avail) return false;
  *extent = count;
  return Clip::Validate(data, count, "cinematic animation");
}

// The type's check routine: a clip has nothing to fix, only to check.
bool CheckComboAnimBlob(void* asset, u32, u32 size) { return Clip::Validate(asset, size); }

const Util::RTTID_Registrar gComboAnimCheck(Util::RTTID_ComboAnimBlob, &CheckComboAnimBlob, nullptr);

}  // namespace

constinit const Schema::Special kComboAnimBlobSpecial = {
    "animation blob refused", 0, &CheckComboSpecial, nullptr, {}, 0,
};

// --- Decoders --------------------------------------------------------------------

void RefQuat3_Decompress(float* out, const BE<s16>* in) {
  const u8* p = reinterpret_cast<const u8*>(in);
  DecodePacked(out, S16At(p), S16At(p + 2), S16At(p + 4));
}

void RefQuat_Lerp(float* o, const float* a, const float* b, float t, bool nlerpOnly) {
  // q and -q are the same rotation. A negative dot product means b lies on the far side, so its
  // sign is flipped to take the shorter arc.
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float sb = 1.0f;
  if (d < 0.0f) {
    d = -d;
    sb = -1.0f;
  }
  // Near d = 1 the sine of the angle approaches 0 and the spherical weights would divide by it.
  // This branch also takes a d that rounding has pushed above 1, for which acos would give NaN.
  if (nlerpOnly || d >= 0.9999f) {
    for (int c = 0; c < 4; ++c) o[c] = a[c] * (1.0f - t) + b[c] * sb * t;
    const float len2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] + o[3] * o[3];
    // Unit inputs with d at or above 0 keep the squared length at 0.5 or more, so this fails only
    // for inputs that are themselves close to zero. The sum is then left unnormalised.
    if (len2 > 0.000001f) {
      const float r = Math::rsqrt(len2);
      for (int c = 0; c < 4; ++c) o[c] *= r;
    }
    return;
  }
  // The weights turn at constant speed along the arc. For d = 0 and t = 0.5, theta is a quarter
  // turn and both weights are sin(45 degrees) / 1, about 0.707.
  const float theta = std::acos(d);
  const float s = std::sin(theta);
  const float wa = std::sin((1.0f - t) * theta) / s;
  const float wb = sb * std::sin(t * theta) / s;
  for (int c = 0; c < 4; ++c) o[c] = a[c] * wa + b[c] * wb;
}

void ComboAnimBlobAssetV2::VecSingleKey::RefLerp(float* out, float frame) const {
  VecSingleLerp(out, reinterpret_cast<const u8*>(this), frame);
}

void ComboAnimBlobAssetV2::VecInterleaveKey::RefLerp(float** outs, float frame) const {
  VecInterleaveLerp(outs, reinterpret_cast<const u8*>(this), frame);
}

void ComboAnimBlobAssetV2::VecRawKey::RefLerp(float* out, float frame) const {
  VecRawLerp(out, reinterpret_cast<const u8*>(this), frame);
}

// --- The clip ----------------------------------------------------------------------

bool ComboAnimBlobAssetV2::Validate(const void* blob, u32 size, const char* what) {
  if (!blob) return false;
  return Checker(static_cast<const u8*>(blob), size, what).Whole();
}

// The counts come from this header but the address comes from DataBase, so after a live update
// this header's counts must match the replacement's data. anData is typed as float but holds
// big-endian values, so read it through F32At. Pointers are returned even for parts with a count
// of 0 and must not be read then.
void ComboAnimBlobAssetV2::GetOffsets(const float*& anData, const BE<u32>*& visPartIndices, const BE<u32>*& visFlags,
                                      const BE<u32>*& locatorTags) const {
  const u8* base = reinterpret_cast<const u8*>(DataBase());
  const u32 segs = static_cast<u32>(numJointSegments) + numLocatorSegments + numUserSegments;
  const u8* p = base + offsetof(ComboAnimBlobAssetV2, segments) + 8u * segs;
  anData = reinterpret_cast<const float*>(p);
  p += (static_cast<u64>(frameDuration) + 1) * GetAnPhStride() * 4;
  locatorTags = reinterpret_cast<const BE<u32>*>(p);
  p += 4u * locatorCount;
  visPartIndices = reinterpret_cast<const BE<u32>*>(p);
  p += 4u * visCount;
  visFlags = reinterpret_cast<const BE<u32>*>(p);
}

void ComboAnimBlobAssetV2::RefEvalJoints(float time, float* outRot, float* outScale, float* outTran,
                                         int vec3stride) const {
  EvalSegments(GetJointTable(), numJointSegments, time, outRot, outScale, outTran, vec3stride);
}

void ComboAnimBlobAssetV2::RefEvalLocators(float time, float* outRot, float* outScale, float* outTran,
                                           int vec3stride) const {
  // Locator tables follow the joint tables directly, so they start at entry numJointSegments.
  EvalSegments(GetJointTable() + numJointSegments, numLocatorSegments, time, outRot, outScale, outTran, vec3stride);
}

// Outputs without a channel in the chosen segment are left untouched, so the caller fills in the
// defaults beforehand. The order of kinds below is fixed by the data: rotations, scales,
// translations, each going from identity and constant channels to keyed ones.
void ComboAnimBlobAssetV2::EvalSegments(const SegmentTable* table, int count, float time, float* outRot,
                                        float* outScale, float* outTran, int vec3stride) const {
  if (count <= 0) return;
  FramePos fp = FrameOf(*this, time);
  // Takes the last segment that has started: with starts 0, 16 and 32, frame 20 selects the
  // second. Frames are then counted from the segment's own start, so frame 20 becomes 4, as the
  // frame table and keys expect.
  int s = 0;
  while (s < count - 1 && fp.frame >= static_cast<s64>(table[s + 1].frameStart)) ++s;
  const u32 frameStart = table[s].frameStart;
  fp.frame -= frameStart;
  const float frameF = fp.frameF - static_cast<float>(frameStart);

  const bool wide = (flags & kFlagIndex16) != 0;
  const bool nlerpOnly = (flags & kFlagNlerpOnly) != 0;
  const SegmentLayout seg = Lay(reinterpret_cast<const u8*>(DataBase()) + table[s].offset, wide ? 2 : 1);
  // Finds the interval holding the frame, stopping at the last row. For table entries 0, 5, 12,
  // frame 7 gives row 1, and so does frame 12, because there is no row 2.
  u32 i = 0;
  while (i + 2 < seg.frameUnique && fp.frame >= U16At(Ptr(seg.frames) + 2 * (i + 1))) ++i;

  IndexReader idx(Ptr(seg.indices), wide);
  KeyWalker keys(Ptr(seg.indices), Ptr(seg.rows) + 2u * i * seg.numStreams);
  // vec3stride is in bytes and is used here in floats, so it should be a multiple of 4; 16 becomes
  // 4.
  const std::ptrdiff_t stride = vec3stride / 4;
  auto rotAt = [&](u32 j) { return outRot + 4 * static_cast<std::ptrdiff_t>(j); };
  auto vecAt = [&](float* base, u32 j) { return base + stride * static_cast<std::ptrdiff_t>(j); };

  // Rotations.
  for (u32 n = 0; n < seg.rotIdent; ++n) SetQuat(rotAt(idx.Next()), 0, 0, 0, 1);
  for (u32 n = 0; n < seg.rotConst; ++n) {
    const u8* q = Ptr(seg.rotConsts) + 6 * n;
    DecodePacked(rotAt(idx.Next()), S16At(q), S16At(q + 2), S16At(q + 4));
  }
  for (u32 g = 0; g < seg.rotInterleave; ++g) {
    const u8* k0 = keys.Next();
    const u8* k1 = k0 + kRotInterleaveKey;
    const float t = PairT(frameF, KeyFrame(k0, kRotInterleaveKey), KeyFrame(k1, kRotInterleaveKey));
    for (int j = 0; j < 4; ++j) {
      float a[4], b[4];
      // Components are grouped across the channels, so channel 1 is made of shorts 1, 5 and 9. One
      // step of the key walker serves four entries of the index list.
      DecodePacked(a, S16At(k0 + 2 * j), S16At(k0 + 2 * (4 + j)), S16At(k0 + 2 * (8 + j)));
      DecodePacked(b, S16At(k1 + 2 * j), S16At(k1 + 2 * (4 + j)), S16At(k1 + 2 * (8 + j)));
      float* o = rotAt(idx.Next());
      if (!nlerpOnly) {
        RefQuat_Lerp(o, a, b, t, false);
        continue;
      }
      const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
      // Negating the weight of b has the same effect as flipping b itself, which keeps the blend
      // on the shorter arc.
      const float tb = d < 0.0f ? -t : t;
      float q[4];
      for (int c = 0; c < 4; ++c) q[c] = a[c] * (1.0f - t) + b[c] * tb;
      const float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
      // A sum too short to normalise becomes the identity rotation here, whereas RefQuat_Lerp
      // leaves such a sum as it is.
      if (len2 < 1e-12f) {
        SetQuat(o, 0, 0, 0, 1);
      } else {
        const float r = Math::rsqrt(len2);
        SetQuat(o, q[0] * r, q[1] * r, q[2] * r, q[3] * r);
      }
    }
  }
  for (u32 n = 0; n < seg.rotSingle; ++n) {
    const u8* k0 = keys.Next();
    const u8* k1 = k0 + kRotSingleKey;
    float a[4], b[4];
    DecodePacked(a, S16At(k0), S16At(k0 + 2), S16At(k0 + 4));
    DecodePacked(b, S16At(k1), S16At(k1 + 2), S16At(k1 + 4));
    RefQuat_Lerp(rotAt(idx.Next()), a, b, PairT(frameF, KeyFrame(k0, kRotSingleKey), KeyFrame(k1, kRotSingleKey)),
                 nlerpOnly);
  }

  // Scales, then translations: the same channel kinds on vectors.
  struct VecKinds {
    u32 ident, cons, interleave, single, raw;
    std::uintptr_t consts;
  };
  const VecKinds kinds[2] = {
      {seg.scaleIdent, seg.scaleConst, seg.scaleInterleave, seg.scaleSingle, seg.scaleRaw, seg.scaleConsts},
      {seg.tranIdent, seg.tranConst, seg.tranInterleave, seg.tranSingle, seg.tranRaw, seg.tranConsts},
  };
  for (int v = 0; v < 2; ++v) {
    const VecKinds& k = kinds[v];
    float* out = v == 0 ? outScale : outTran;
    // Both readers must still pass the unwanted channels: four index entries for each interleaved
    // group, but one key step. Without this, a null outScale would make the translations read the
    // scales' indices and keys.
    if (!out) {
      idx.Skip(k.ident + k.cons + 4 * k.interleave + k.single + k.raw);
      for (u32 n = 0; n < k.interleave + k.single + k.raw; ++n) keys.Next();
      continue;
    }
    // A channel at rest has scale 1 or translation 0.
    const float identity = v == 0 ? 1.0f : 0.0f;
    for (u32 n = 0; n < k.ident; ++n) {
      float* o = vecAt(out, idx.Next());
      o[0] = o[1] = o[2] = identity;
    }
    for (u32 n = 0; n < k.cons; ++n) {
      float* o = vecAt(out, idx.Next());
      for (int c = 0; c < 3; ++c) o[c] = F32At(Ptr(k.consts) + 12 * n + 4 * c);
    }
    for (u32 g = 0; g < k.interleave; ++g) {
      const u8* key = keys.Next();
      float* outs[4];
      for (int j = 0; j < 4; ++j) outs[j] = vecAt(out, idx.Next());
      VecInterleaveLerp(outs, key, frameF);
    }
    // The two Next calls may run in either order, since they advance separate readers.
    for (u32 n = 0; n < k.single; ++n) VecSingleLerp(vecAt(out, idx.Next()), keys.Next(), frameF);
    for (u32 n = 0; n < k.raw; ++n) VecRawLerp(vecAt(out, idx.Next()), keys.Next(), frameF);
  }
}

bool ComboAnimBlobAssetV2::RefEvalVisibility(float time, u32 vis, u8& partIndex) const {
  // partIndex is left unwritten in this case.
  if (vis >= visCount) return false;
  const float* anData;
  const BE<u32>* parts;
  const BE<u32>* bits;
  const BE<u32>* tags;
  GetOffsets(anData, parts, bits, tags);
  const FramePos fp = FrameOf(*this, time);
  partIndex = static_cast<u8>(parts[vis] & 0xFF);
  // Bits run channel by channel within a frame, lowest bit first. With 3 channels, channel 1 at
  // frame 12 is bit 37, which is bit 5 of word 1.
  const u64 n = vis + static_cast<u64>(visCount) * static_cast<u64>(fp.frame);
  return ((bits[n / 32] >> (n % 32)) & 1u) != 0;
}

void ComboAnimBlobAssetV2::RefEvalMorphWeights(float time, float* weights) const {
  const u32 count = morphCount;
  // Clears the whole output first, so weights that no stored channel drives come out as 0.
  for (u32 m = 0; m < count; ++m) weights[m] = 0.0f;
  const u32 morphs = numMorphs;
  if (morphs == 0) return;
  const float* anData;
  const BE<u32>* parts;
  const BE<u32>* bits;
  const BE<u32>* tags;
  GetOffsets(anData, parts, bits, tags);
  // The target bytes start after the visibility words, whose count is rounded up exactly as in
  // Checker::Whole.
  const u8* targets = reinterpret_cast<const u8*>(bits + (static_cast<u64>(visCount) * frameDuration + 31) / 32);
  const FramePos fp = FrameOf(*this, time);
  // At or past the end this is 1, because frame stops one short of frameF. The blend then lands
  // fully on the extra last row.
  const float u = fp.frameF - static_cast<float>(fp.frame);
  const u8* row0 = targets + morphs + static_cast<u64>(fp.frame) * morphs;
  const u8* row1 = row0 + morphs;
  for (u32 m = 0; m < morphs; ++m) {
    // Bytes 0 to 255 stand for weights 0 to 1, so bytes 0 and 255 at u = 0.25 give 0.25. If two
    // channels name the same target, the later one overwrites the earlier.
    weights[targets[m]] = static_cast<float>(row0[m]) / 255.0f * (1.0f - u) + static_cast<float>(row1[m]) / 255.0f * u;
  }
}

void ComboAnimBlobAssetV2::RefEvalAnimationPhysics(float time, float* trans, float* heading, float* quat) const {
  const int stride = GetAnPhStride();
  if (stride == 0) return;
  const float* anData;
  const BE<u32>* parts;
  const BE<u32>* bits;
  const BE<u32>* tags;
  GetOffsets(anData, parts, bits, tags);
  const float dur = duration;
  // The negated comparison also turns a NaN time into 0.
  if (!(time >= 0.0f)) time = 0.0f;
  if (time > dur) time = dur;
  const float f = time * static_cast<float>(timeToFrames);
  // A clip whose duration reaches past its frames keeps to its last frame.
  const s64 last = frameDuration;
  s64 frameNum = 0;
  float u = 0.0f;
  if (f >= 0.0f) {
    // Unlike FrameOf, this may return the frame count itself, as there is one more root-motion row
    // than frames.
    frameNum = f >= static_cast<float>(last) ? last : static_cast<s64>(f);
    u = f - static_cast<float>(frameNum);
  }
  // At the last row both ends are the same row, so u no longer matters, even above 1. With 30
  // frames and f = 31.5, u is 1.5 and the weights -0.5 and 1.5 still add up to that row.
  const s64 frameNxt = frameNum + 1 < last ? frameNum + 1 : last;
  const u8* a = reinterpret_cast<const u8*>(anData) + static_cast<u64>(frameNum) * stride * 4;
  const u8* b = reinterpret_cast<const u8*>(anData) + static_cast<u64>(frameNxt) * stride * 4;
  int at = 0;
  if (GetAnimPhysFlagTrans()) {
    if (trans) {
      for (int c = 0; c < 3; ++c) trans[c] = F32At(a + 4 * c) * (1.0f - u) + F32At(b + 4 * c) * u;
    }
    // Advances even when trans is null, because the offsets of the later parts depend on what the
    // clip holds and not on what was asked for.
    at += 3;
  }
  if (GetAnimPhysFlagYaw()) {
    if (heading) {
      const float h0 = F32At(a + 4 * at);
      float h1 = F32At(b + 4 * at);
      // Shifts the second heading by a full turn when that is the shorter way round. From 3.0 to
      // -3.0 the second becomes about 3.283, and halfway gives about 3.14 instead of 0. The result
      // is not wrapped back, so it can pass pi.
      if (h1 - h0 > kPi) h1 -= kTwoPi;
      if (h1 - h0 < -kPi) h1 += kTwoPi;
      *heading = h0 * (1.0f - u) + h1 * u;
    }
    at += 1;
  }
  if (GetAnimPhysFlagQuat() && quat) {
    float qa[4], qb[4];
    for (int c = 0; c < 4; ++c) {
      qa[c] = F32At(a + 4 * (at + c));
      qb[c] = F32At(b + 4 * (at + c));
    }
    RefQuat_Lerp(quat, qa, qb, u, false);
  }
}

void ComboAnimBlobAssetV2::RefEvalAnimationPhysicsDelta(float time0, float time1, float* trans, float* heading,
                                                        float* quat) const {
  if (GetAnPhStride() == 0) return;
  // Given as locals so that the outputs are written only after both times have been evaluated.
  float t0[3] = {}, t1[3] = {}, h0 = 0, h1 = 0, q0[4] = {}, q1[4] = {};
  RefEvalAnimationPhysics(time0, t0, &h0, q0);
  RefEvalAnimationPhysics(time1, t1, &h1, q1);
  if (GetAnimPhysFlagTrans() && trans) {
    // A plain difference in the clip's own space; it is not turned into the heading at time0.
    for (int c = 0; c < 3; ++c) trans[c] = t1[c] - t0[c];
  }
  if (GetAnimPhysFlagYaw() && heading) *heading = h1 - h0;
  if (GetAnimPhysFlagQuat() && quat) {
    // This is the conjugate of q0 times q1 with all four signs reversed, which is the same
    // rotation: the turn that, multiplied on the right of q0, leads to q1. Equal inputs give (0,
    // 0, 0, -1), the identity, so a caller must not expect a positive w.
    quat[0] = q0[0] * q1[3] - q0[3] * q1[0] + q0[1] * q1[2] - q0[2] * q1[1];
    quat[1] = q0[1] * q1[3] - q0[3] * q1[1] + q0[2] * q1[0] - q0[0] * q1[2];
    quat[2] = q0[2] * q1[3] - q0[3] * q1[2] + q0[0] * q1[1] - q0[1] * q1[0];
    quat[3] = -(q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3]);
  }
}

}  // namespace World
