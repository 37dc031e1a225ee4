// The fixed-point skinning forms: pairs of vertices with 16-bit positions,
// byte normals and byte weights, deformed by the joint matrices and written
// through the pipe's write-gather port; morph targets on a copy of the
// input; virtual bones.
#include "Engine/Graphics/Builders/SkinBuilder.h"

#include "Platform/GX/GX.h"
#include "Platform/GX/GXWriteGather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Graphics {

const s32 s_dynConfigSizeTable[4] = {12, 16, 32, 32};
float g_wiiShellVec[4] = {0.0f, 0.0f, 0.0f, 0.0f};
float g_wiiShellParam[2] = {0.0025f, 40.0f};

WiiWriteGatherSentry::WiiWriteGatherSentry(void* out) { GXRedirectWriteGatherPipe(out); }
WiiWriteGatherSentry::~WiiWriteGatherSentry() { GXRestoreWriteGatherPipe(); }

namespace {

// p.R + T and n.R in the row-vector view: component j from stored row j.
inline void AddPoint(float o[3], const Math::Matrix43& m, const float p[3], float w) {
  for (int j = 0; j < 3; ++j) o[j] += w * (m.v[j].x * p[0] + m.v[j].y * p[1] + m.v[j].z * p[2] + m.v[j].w);
}
inline void AddDirection(float o[3], const Math::Matrix43& m, const float n[3], float w) {
  for (int j = 0; j < 3; ++j) o[j] += w * (m.v[j].x * n[0] + m.v[j].y * n[1] + m.v[j].z * n[2]);
}

// A float stored as a signed byte with scale 7 (units of 1/128), rounded to
// the nearest and held to the byte's range; a value that is not a number
// (from joint matrices that are not) gives 0.
inline s8 StoreS8Scale7(float v) {
  const float x = std::nearbyint(v * 128.0f);
  if (std::isnan(x)) return 0;
  return static_cast<s8>(x > 127.0f ? 127.0f : x < -128.0f ? -128.0f : x);
}

// One vertex of a pair record as read: positions, normal bytes, and the
// joint and weight of each influence.
struct PairVertex {
  float p[3];
  s8 nb[3];
  int joint[4];
  float weight[4];
};

// The joint of influence k of count from an index word: the last influence
// takes the whole word shifted down.
inline int InfluenceJoint(u32 word, int k, int count) {
  return static_cast<int>(k == count - 1 ? word >> (8 * k) : (word >> (8 * k)) & 0xFF);
}

// Reads vertex v of the pair record at rec.
template <bool kNormals>
void ReadPair(PairVertex& out, const u8* rec, int v, int influences, float posScale) {
  const auto* pos = reinterpret_cast<const BE<s16>(*)[2]>(rec);
  for (int a = 0; a < 3; ++a) out.p[a] = static_cast<float>(static_cast<s16>(pos[a][v])) * posScale;
  if (influences == 1) {
    if constexpr (kNormals) {
      const auto* r = reinterpret_cast<const SkinRecPN*>(rec);
      for (int a = 0; a < 3; ++a) out.nb[a] = r->norm[a][v];
      out.joint[0] = r->index[v];
    } else {
      out.joint[0] = reinterpret_cast<const SkinRecP*>(rec)->index[v];
    }
    out.weight[0] = 1.0f;
    return;
  }
  const u8(*weight)[2];
  u32 word;
  if constexpr (kNormals) {
    const auto* r = reinterpret_cast<const SkinRecWPN*>(rec);
    for (int a = 0; a < 3; ++a) out.nb[a] = r->norm[a][v];
    weight = r->weight;
    word = r->index[v];
  } else {
    const auto* r = reinterpret_cast<const SkinRecWP*>(rec);
    weight = r->weight;
    word = r->index[v];
  }
  for (int k = 0; k < influences; ++k) {
    out.joint[k] = InfluenceJoint(word, k, influences);
    out.weight[k] = static_cast<float>(weight[k][v]) * (1.0f / 256.0f);
  }
}

int PairRecordSize(bool normals, int influences) {
  if (normals) return influences == 1 ? 20 : 36;
  return influences == 1 ? 16 : 28;
}

void WritePosition(GXWGRun& run, const float p[3]) { run.F32(p[0]), run.F32(p[1]), run.F32(p[2]); }

void WriteNormal(GXWGRun& run, const s8 n[3]) {
  run.U8(static_cast<u8>(n[0])), run.U8(static_cast<u8>(n[1])), run.U8(static_cast<u8>(n[2]));
  run.U8(static_cast<u8>(n[2]));  // the pad byte carries a copy of z
}

// The shell position: the position pushed along the (scaled) normal by the
// distance to the shell plane, scaled and held to the largest distance.
void WriteShell(GXWGRun& run, const float p[3], const float n[3]) {
  const float d = p[0] * g_wiiShellVec[0] + p[1] * g_wiiShellVec[1] + p[2] * g_wiiShellVec[2] + g_wiiShellVec[3];
  const float s = g_wiiShellParam[0] * std::min(d, g_wiiShellParam[1]);
  const float shell[3] = {p[0] + n[0] * s, p[1] + n[1] * s, p[2] + n[2] * s};
  WritePosition(run, shell);
}

// Every fixed-point form: pairs of the sections in order, two output
// vertices per pair (an odd section ends with a padding vertex). With
// skinMat null the vertices are written as read.
template <bool kNormals, bool kShell>
void SkinPairs(void* out, const void* input, const Math::Matrix43* skinMat, const SkinSection* sections,
               int sectionCount) {
  if (sectionCount <= 0) return;
  WiiWriteGatherSentry sentry(out);
  const float posScale = std::ldexp(1.0f, -static_cast<int>(sections[0].wiiGQRPosScale));
  const u8* rec = static_cast<const u8*>(input);
  for (int s = 0; s < sectionCount; ++s) {
    const int influences = sections[s].influenceCount;
    const int pairs = (sections[s].size + 1) / 2;
    const int recSize = PairRecordSize(kNormals, influences);
    for (int i = 0; i < pairs; ++i, rec += recSize) {
      for (int v = 0; v < 2; ++v) {
        PairVertex in;
        ReadPair<kNormals>(in, rec, v, influences, posScale);
        float p[3] = {in.p[0], in.p[1], in.p[2]};
        float n[3] = {0, 0, 0};
        s8 nb[3] = {0, 0, 0};
        if (kNormals) {
          for (int a = 0; a < 3; ++a) n[a] = static_cast<float>(in.nb[a]) * (1.0f / 128.0f), nb[a] = in.nb[a];
        }
        if (skinMat) {
          float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0};
          for (int k = 0; k < influences; ++k) {
            const Math::Matrix43& m = skinMat[in.joint[k]];
            AddPoint(sp, m, p, in.weight[k]);
            if (kNormals) AddDirection(sn, m, n, in.weight[k]);
          }
          std::copy(sp, sp + 3, p);
          if (kNormals) {
            const float len2 = sn[0] * sn[0] + sn[1] * sn[1] + sn[2] * sn[2];
            const float e = len2 > 0.0f ? 0.9921875f / std::sqrt(len2) : 0.0f;
            for (int a = 0; a < 3; ++a) n[a] = sn[a] * e, nb[a] = StoreS8Scale7(n[a]);
          }
        }
        GXWGRun run;  // the vertex under one take of the pipe
        WritePosition(run, p);
        if (kShell) WriteShell(run, p, n);
        if (kNormals) WriteNormal(run, nb);
      }
    }
  }
}

}  // namespace

void SkinPos::Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void*,
                        const SkinSection* sections, int sectionCount) {
  SkinPairs<false, false>(out, input, skinMat, sections, sectionCount);
}

void SkinPosNorm::Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void*,
                            const SkinSection* sections, int sectionCount) {
  SkinPairs<true, false>(out, input, skinMat, sections, sectionCount);
}

void ShellSkinPosNorm::Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void*,
                                 const SkinSection* sections, int sectionCount) {
  SkinPairs<true, true>(out, input, skinMat, sections, sectionCount);
}

void SkinIdentityPos::Transform(void* out, const void* input, const SkinSection* sections, int sectionCount) {
  SkinPairs<false, false>(out, input, nullptr, sections, sectionCount);
}

void SkinIdentityPosNorm::Transform(void* out, const void* input, const SkinSection* sections, int sectionCount) {
  SkinPairs<true, false>(out, input, nullptr, sections, sectionCount);
}

void ShellSkinIdentityPosNorm::Transform(void* out, const void* input, const SkinSection* sections,
                                         int sectionCount) {
  SkinPairs<true, true>(out, input, nullptr, sections, sectionCount);
}

// --- Morphs -------------------------------------------------------------------------------

namespace {

// Rounded to the nearest and held to the type's range; a value that is not
// a number keeps the stored one.
inline s16 ClampS16(float v, s16 stored) {
  const float x = std::nearbyint(v);
  if (std::isnan(x)) return stored;
  return static_cast<s16>(x > 32767.0f ? 32767.0f : x < -32768.0f ? -32768.0f : x);
}
inline s8 ClampS8(float v, s8 stored) {
  const float x = std::nearbyint(v);
  if (std::isnan(x)) return stored;
  return static_cast<s8>(x > 127.0f ? 127.0f : x < -128.0f ? -128.0f : x);
}

// A delta record: position deltas (7 fraction bits) and target normals.
struct MorphDelta {
  BE<s16> d[3][2];
  s8 n[3][2];
};
static_assert(sizeof(MorphDelta) == 18);

}  // namespace

const u8* ApplyMorphRun(u8* base, int format, const u8* data, int count, float weight, float) {
  const int recSize = format == 0 ? 20 : 36;
  for (int i = 0; i < count; ++i, base += recSize, data += sizeof(MorphDelta)) {
    MorphDelta delta;
    std::memcpy(&delta, data, sizeof delta);
    auto* pos = reinterpret_cast<BE<s16>(*)[2]>(base);
    auto* norm = reinterpret_cast<s8(*)[2]>(base + 12);
    for (int a = 0; a < 3; ++a)
      for (int v = 0; v < 2; ++v) {
        // Positions and deltas are both raw 16-bit values with 7 fraction
        // bits; the section's position scale does not enter.
        const float p = static_cast<float>(static_cast<s16>(pos[a][v]));
        const float d = static_cast<float>(static_cast<s16>(delta.d[a][v]));
        pos[a][v] = ClampS16(p + d * weight, static_cast<s16>(pos[a][v]));
        const float n = static_cast<float>(norm[a][v]);
        norm[a][v] = ClampS8(n + (static_cast<float>(delta.n[a][v]) - n) * weight, norm[a][v]);
      }
  }
  return data;
}

void ApplyMorphRuns(const World::MorphRun* runs, int runCount, u8* base, const u8* data, float weight,
                    float posScale) {
  for (int r = 0; r < runCount; ++r)
    data = ApplyMorphRun(base + runs[r].offset, runs[r].format, data, runs[r].count, weight, posScale);
}

void WiiMorphMemcpy(void* dest, const void* src, u32 n) {
  u8* d = static_cast<u8*>(dest);
  const u8* s = static_cast<const u8*>(src);
  const u32 blocks = n / 32;
  for (u32 b = 0; b < blocks; ++b, d += 32, s += 32) {
    std::memset(d, 0, 32);  // the cache block is zeroed, never read
    std::memcpy(d, s, 32);
  }
  // (A skin without input bytes has no input at all: nothing to read.)
  if (n % 32 != 0) std::memcpy(d, s, n % 32);
}

// --- Matrices -----------------------------------------------------------------------------

void WiiSkinCalcVBone(Math::Matrix43* mats, const World::SkeletonBlobAsset::WiiSkinVBone* vbones, int vboneCount,
                      int jointCount) {
  for (int v = 0; v < vboneCount; ++v) {
    const float w0 = static_cast<float>(vbones[v].srcWeight[0]) * (1.0f / 256.0f);
    const float w1 = static_cast<float>(vbones[v].srcWeight[1]) * (1.0f / 256.0f);
    const Math::Matrix43& a = mats[vbones[v].srcBone[0]];
    const Math::Matrix43& b = mats[vbones[v].srcBone[1]];
    Math::Matrix43& o = mats[jointCount + v];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) o.v[r][c] = w0 * a.v[r][c] + w1 * b.v[r][c];
  }
}

void WiiMTXConcatArray33(Math::Matrix43* out, const Math::Matrix43* a, const Math::Matrix43& b, int count) {
  for (int i = 0; i < count; ++i) {
    Math::Matrix43 o = Math::_matIdentity;
    Math::Mul(static_cast<Math::Matrix33&>(o), a[i], b);
    o.SetPos(0.0f, 0.0f, 0.0f);
    out[i] = o;
  }
}

}  // namespace Graphics
