// The float skinning forms: one record per vertex with a tangent, written
// with ordinary stores.
#include "Engine/Graphics/Builders/SkinBuilder.h"

#include <cmath>

namespace Graphics {

namespace {

// A float truncated toward zero into a signed byte, held to its range (a
// value that is not a number, from joint matrices that are not, gives 0).
inline s8 TruncS8(float v) {
  // The NaN test comes before the cast because NaN fails both range comparisons and would reach
  // the integer conversion. Fractions drop toward zero, so -0.9 gives 0 and 130.6 gives 127.
  const float x = std::trunc(v);
  if (std::isnan(x)) return 0;
  return static_cast<s8>(x > 127.0f ? 127.0f : x < -128.0f ? -128.0f : x);
}

template <typename Rec>
void ReadFloats(float p[3], float n[3], float t[4], const Rec& r) {
  for (int a = 0; a < 3; ++a) p[a] = r.pos[a], n[a] = r.norm[a];
  for (int a = 0; a < 4; ++a) t[a] = r.tan[a];
}

void Write(SkinOutputPosNormTan& o, const float p[3], const float n[3], const float t[4]) {
  o.pos.x = p[0], o.pos.y = p[1], o.pos.z = p[2];
  o.norm.x = TruncS8(n[0]), o.norm.y = TruncS8(n[1]), o.norm.z = TruncS8(n[2]);  // pad untouched
  o.tan.x = t[0], o.tan.y = t[1], o.tan.z = t[2], o.tan.w = t[3];
}

// The input and output pointers run on across sections. The influence count picks the record size
// (44 or 48 bytes), so one wrong count misreads every later vertex.
void SkinFloats(void* out, const void* input, const Math::Matrix43* skinMat, const SkinSection* sections,
                int sectionCount) {
  auto* o = static_cast<SkinOutputPosNormTan*>(out);
  const u8* rec = static_cast<const u8*>(input);
  for (int s = 0; s < sectionCount; ++s) {
    const int influences = sections[s].influenceCount;
    for (int i = 0; i < sections[s].size; ++i, ++o) {
      float p[3], n[3], t[4];
      int joint[4] = {0, 0, 0, 0};
      float weight[4] = {1, 0, 0, 0};
      if (influences == 1) {
        const auto& r = *reinterpret_cast<const SkinRecPNT*>(rec);
        ReadFloats(p, n, t, r);
        // The single-influence record stores a byte offset, not a joint number: 96 / 48 selects
        // joint 2.
        joint[0] = static_cast<int>(static_cast<u32>(r.index) / sizeof(Math::Matrix43));
        rec += sizeof(SkinRecPNT);
      } else {
        const auto& r = *reinterpret_cast<const SkinRecWPNT*>(rec);
        ReadFloats(p, n, t, r);
        const u32 w = r.weight, idx = r.index;
        for (int k = 0; k < influences; ++k) {
          // Weights are used as stored, without renormalising: a word of 0x7F80 gives 128/255 and
          // 127/255, which sum to 1.
          weight[k] = static_cast<float>((w >> (8 * k)) & 0xFF) * (1.0f / 255.0f);
          joint[k] = static_cast<int>((idx >> (8 * k)) & 0xFF);
        }
        rec += sizeof(SkinRecWPNT);
      }
      // The record pointer has already moved on, and the loop header advances the output, so this
      // early exit keeps both in step.
      if (!skinMat) {
        Write(*o, p, n, t);
        continue;
      }
      // The tangent's w is carried over unblended; only x, y and z go through the joints.
      float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, st[4] = {0, 0, 0, t[3]};
      for (int k = 0; k < influences; ++k) {
        const Math::Matrix43& m = skinMat[joint[k]];
        for (int j = 0; j < 3; ++j) {
          sp[j] += weight[k] * (m.v[j].x * p[0] + m.v[j].y * p[1] + m.v[j].z * p[2] + m.v[j].w);
          // Directions leave out the translation in w. The blended normal keeps its resulting
          // length, so joints that disagree shorten it.
          sn[j] += weight[k] * (m.v[j].x * n[0] + m.v[j].y * n[1] + m.v[j].z * n[2]);
          st[j] += weight[k] * (m.v[j].x * t[0] + m.v[j].y * t[1] + m.v[j].z * t[2]);
        }
      }
      Write(*o, sp, sn, st);
    }
  }
}

}  // namespace

void SkinPosNormTan::Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void*,
                               const SkinSection* sections, int sectionCount) {
  SkinFloats(out, input, skinMat, sections, sectionCount);
}

void SkinIdentityPosNormTan::Transform(void* out, const void* input, const SkinSection* sections, int sectionCount) {
  // The null matrix pointer selects the unskinned path, which still reads each record to step by
  // its size.
  SkinFloats(out, input, nullptr, sections, sectionCount);
}

}  // namespace Graphics
