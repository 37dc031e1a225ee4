/*
 * Turns animation clips into poses, and poses into a model's joint matrices, morph weights and
 * texture blends. xAnimPlayEval drives a frame: it evaluates single 0, lays the further singles
 * over it and hands the result to the render side. Each single passes through SingleEval, which
 * fades it in from its partner, and xAnimFileEval, which samples one clip or interpolates a grid
 * of clips. A pose travels as parallel arrays of translation, scale and rotation, and the locator
 * UV slots ride in the same arrays behind the joints.
 */
#include "Core/x/xAnimFile.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>

using World::ComboAnimBlobAssetV2;

static_assert(sizeof(xQuat) == sizeof(Math::Quaternion) && sizeof(xVec3) == sizeof(Math::Vector),
              "poses are read by the skeleton as its own vector types");
static_assert(sizeof(Math::Matrix43) == sizeof(Mtx), "joint matrices are the matrix library's");

namespace {

// FillFromClip casts its counts to u8, so 255 is the largest that survives: a clip with 300 joints
// counts as 255 instead of wrapping to 44.
constexpr int kMaxBones = 255;

// A NaN comes back unchanged because both comparisons fail, which is why Position and
// xAnimFileEval replace one before they clamp.
template <class T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Fills the entries from "from" up to but not including "to", and skips an array that is null.
void IdentityPose(xVec3* tran, xVec3* scale, xQuat* quat, int from, int to) {
  for (int i = from; i < to; ++i) {
    if (tran) tran[i] = xVec3{0.0f, 0.0f, 0.0f};
    if (scale) scale[i] = xVec3{1.0f, 1.0f, 1.0f};
    if (quat) quat[i] = g_IQ;
  }
}

Math::Vector* AsVector(xVec3* v) { return reinterpret_cast<Math::Vector*>(v); }
Math::Quaternion* AsQuaternion(xQuat* q) { return reinterpret_cast<Math::Quaternion*>(q); }
xVec3 FromVector(const Math::Vector& v) { return xVec3{v.x, v.y, v.z}; }
xQuat FromQuaternion(const Math::Quaternion& q) { return xQuat{xVec3{q.v.x, q.v.y, q.v.z}, q.v.w}; }

MtxPtr AsMtx(Math::Matrix43* m) { return reinterpret_cast<MtxPtr>(m); }

// FileFlags must be final before this call: the QSPM flag forces the bone count to 0, and such a
// file leaves xAnimFileEval before any pose is written.
void FillFromClip(xAnimFile* file, const ComboAnimBlobAssetV2* raw) {
  const int bones = AnimDAE::BoneCount(raw);
  const int morphs = AnimDAE::MorphCount(raw);
  file->BoneCount = static_cast<u8>(bones < kMaxBones ? bones : kMaxBones);
  file->MorphCount = static_cast<u8>(morphs < kMaxBones ? morphs : kMaxBones);
  if (file->FileFlags & kAnimFileQSPM) file->BoneCount = 0;
}

// A back-and-forth file lasts twice its clip: 1.5 seconds become 3.0, and xAnimFileEval plays the
// second half backwards.
float FileLength(const xAnimFile* file, const ComboAnimBlobAssetV2* raw) {
  const float d = AnimDAE::Duration(raw);
  return file->IsFlagBackAndForth() ? 2.0f * d : d;
}

}  // namespace

// --- Quaternions --------------------------------------------------------------------------

void _xQuatMul(xQuat* o, const xQuat* a, const xQuat* b) {
  // This is the product a * b, which turns a vector by b first and then by a. Both parts are
  // computed before o is written, so o may be a or b, as in _xQuatMulVec.
  const xVec3 v = b->v * a->s + a->v * b->s + a->v.cross(b->v);
  const float s = a->s * b->s - a->v.dot(b->v);
  o->v = v;
  o->s = s;
}

// The conjugate is the inverse only for a quaternion of unit length; MirrorFixUp uses it that way
// to go from model space into a bone's space.
void xQuatConj(xQuat* o, const xQuat* q) {
  o->v = -q->v;
  o->s = q->s;
}

// Computes q * (v, 0) * conj(q). A q that is not of unit length also scales the result, by its
// squared length.
void _xQuatMulVec(xVec3* o, const xQuat* q, const xVec3* v) {
  const xQuat p{*v, 0.0f};
  xQuat c, t;
  xQuatConj(&c, q);
  _xQuatMul(&t, q, &p);
  _xQuatMul(&t, &t, &c);
  *o = t.v;
}

void v3smul(xVec3* o, const xVec3* v, float s) { *o = *v * s; }

// --- Clips ---------------------------------------------------------------------------------

namespace AnimDAE {

// These readers answer zero for a null clip, so a file can be filled in while its first slot is
// empty.
float Duration(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<float>(raw->duration) : 0.0f; }
int BoneCount(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<int>(raw->jointCount) : 0; }
int MorphCount(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<int>(raw->morphCount) : 0; }
float TexMergeStart(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<float>(raw->texMergeStartTime) : 0.0f; }
float TexMergeEnd(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<float>(raw->texMergeEndTime) : 0.0f; }
u64 DestMergeTex(const ComboAnimBlobAssetV2* raw) { return raw ? static_cast<u64>(raw->destBlendTexture) : 0; }
u64 DestMergeSpecularTex(const ComboAnimBlobAssetV2* raw) {
  return raw ? static_cast<u64>(raw->destSpecularBlendTexture) : 0;
}

void Eval(ComboAnimBlobAssetV2* raw, float time, xVec3* tran, xVec3* scale, xQuat* quat, float* morphs,
          ModelVisibility* vis) {
  if (!raw) return;
  // The shown and hidden bits exclude each other: setting one clears the other, and the remaining
  // bits of the mask are kept.
  if (vis) {
    for (u32 k = 0; k < raw->visCount; ++k) {
      u8 part = 0;
      const bool visible = raw->RefEvalVisibility(time, k, part);
      ModelVisibility::PartsVisibility* rec = vis->GetPartVisibility(part);
      if (!rec) continue;  // all 64 records taken: the part keeps its state
      rec->stateMask = visible ? static_cast<u8>((rec->stateMask | kPartVisShownByAnim) & ~kPartVisHiddenByAnim)
                               : static_cast<u8>((rec->stateMask | kPartVisHiddenByAnim) & ~kPartVisShownByAnim);
    }
  }
  // When the clip has no morphs or more than kMaxMorphs, nothing is written and the caller's
  // weights stay as they were.
  if (morphs && raw->morphCount > 0 && raw->morphCount <= ComboAnimBlobAssetV2::kMaxMorphs) {
    if (raw->morphData.Raw() != 0) {
      // A held morph: it never runs backwards and stops at its end.
      const auto* held = reinterpret_cast<const ComboAnimBlobAssetV2*>(raw->morphData.Get());
      // The furthest time reached is stored in the clip's own record, so it outlasts this call and
      // is shared by whoever evaluates the same clip. With 0.8 stored and an end of 1.0, time 0.3
      // samples at 0.8 and time 1.4 samples at 1.0.
      if (time > raw->currentMorphTime) raw->currentMorphTime = time;
      const float current = raw->currentMorphTime;
      const float end = raw->morphTime;
      const float t = time > current ? time : current;
      if (held->morphCount <= ComboAnimBlobAssetV2::kMaxMorphs) held->RefEvalMorphWeights(t < end ? t : end, morphs);
    } else {
      raw->RefEvalMorphWeights(time, morphs);
    }
  }
  raw->RefEvalJoints(time, &quat[0].v.x, scale ? &scale[0].x : nullptr, &tran[0].x, sizeof(xVec3));
}

}  // namespace AnimDAE

// --- Files ---------------------------------------------------------------------------------

u32 xAnimFileSize(u32 count) {
  // One block holds the xAnimFile, then count clip pointers, then count floats. With 8-byte
  // pointers a grid of 4 clips adds 4 * (8 + 4) = 48 bytes. xAnimFileNewBilinearPrealloc lays the
  // block out in the same order, so the two must change together.
  return static_cast<u32>(sizeof(xAnimFile) + count * (sizeof(ComboAnimBlobAssetV2*) + sizeof(float)));
}

// A plain file is a grid of 1 x 1 x 1. Passing the address of the parameter is enough, because the
// pointer is copied into the file's own table.
xAnimFile* xAnimFileNew(ComboAnimBlobAssetV2* rawData, const char* name, u32 flags, xAnimFile** list,
                        const char* subName) {
  return xAnimFileNewBilinear(&rawData, name, xStrHash(name), flags, list, 1, 1, 1, subName);
}

xAnimFile* xAnimFileNewBilinear(ComboAnimBlobAssetV2* const* rawData, const char* name, u32 id, u32 flags,
                                xAnimFile** list, int numX, int numY, int numZ, const char* subName) {
  const u32 count = static_cast<u32>(numX * numY * numZ);
  auto* file = static_cast<xAnimFile*>(xMemAlloc(Memory::GlobalHeap, xAnimFileSize(count), 0, eMemMgrTag_Anim));
  xAnimFileNewBilinearPrealloc(file, rawData, name, id, flags, list, numX, numY, numZ, subName);
  return file;
}

// file must point to at least xAnimFileSize(numX * numY * numZ) bytes. The name is kept as a
// pointer, so its text has to outlive the file.
void xAnimFileNewBilinearPrealloc(xAnimFile* file, ComboAnimBlobAssetV2* const* rawData, const char* name, u32 id,
                                  u32 flags, xAnimFile** list, int numX, int numY, int numZ, const char*) {
  const u32 count = static_cast<u32>(numX * numY * numZ);
  file->Name = name;
  file->ID = id;
  file->FileFlags = flags;
  if (numX > 1 || numY > 1 || numZ > 1) file->FileFlags |= kAnimFileBilinear;
  const ComboAnimBlobAssetV2* first = count > 0 ? rawData[0] : nullptr;
  // The first clip's opening bytes decide for the whole grid. The test has to come before
  // FileLength and FillFromClip, which read the flags.
  if (first && std::memcmp(first, "QSPM", 4) == 0) file->FileFlags |= kAnimFileQSPM;
  file->Next = nullptr;
  // The new file becomes the head of the list and links to the former head; without a list it
  // stands alone.
  if (list) {
    file->Next = *list;
    *list = file;
  }
  file->RawData = reinterpret_cast<ComboAnimBlobAssetV2**>(file + 1);
  file->SpeedMultiplier = reinterpret_cast<float*>(file->RawData + count);
  for (u32 i = 0; i < count; ++i) {
    file->RawData[i] = rawData[i];
    file->SpeedMultiplier[i] = 1.0f;
  }
  // The first clip sets the length of the whole grid; the other clips are fitted to it only
  // through their speed multipliers.
  file->Duration = FileLength(file, first);
  file->TimeOffset = 0.0f;
  FillFromClip(file, first);
  file->NumAnims[0] = static_cast<u8>(numX);
  file->NumAnims[1] = static_cast<u8>(numY);
  file->NumAnims[2] = static_cast<u8>(numZ);
  file->TexMergeStartTime = AnimDAE::TexMergeStart(first);
  file->TexMergeEndTime = AnimDAE::TexMergeEnd(first);
  file->TexMergeTexture = AnimDAE::DestMergeTex(first);
  file->TexMergeSpecularTexture = AnimDAE::DestMergeSpecularTex(first);
  file->UserFlags = 0;
}

// An index outside the grid leaves the file unchanged. The length is computed after the slot is
// written, because the slot replaced may be slot 0, which sets it.
void xAnimSetRawData(xAnimState* state, ComboAnimBlobAssetV2* rawData, int index) {
  if (!state || !state->Data) return;
  xAnimFile* file = state->Data;
  if (index < 0 || static_cast<u32>(index) >= file->GridCount()) return;
  file->RawData[index] = rawData;
  file->Duration = FileLength(file, file->RawData[0]);
  file->TimeOffset = 0.0f;
  FillFromClip(file, rawData);
}

// Copies clip pointers, not clips, so both files refer to the same records afterwards.
void xAnimSetMultifileRawData(xAnimState* dest, xAnimState* source) {
  if (!dest || !source || !dest->Data || !source->Data) return;
  xAnimFile* d = dest->Data;
  const xAnimFile* s = source->Data;
  const u32 count = s->GridCount();
  // A larger source would write past the end of dest's table. A smaller one fits, and dest's slots
  // beyond its count keep their clips.
  if (count > d->GridCount()) {
    OSReport("xAnimFile: \"%s\" holds %u clips, not the %u of \"%s\"; not copied\n", d->Name ? d->Name : "",
             d->GridCount(), count, s->Name ? s->Name : "");
    return;
  }
  for (u32 i = 0; i < count; ++i) d->RawData[i] = s->RawData[i];
  d->FileFlags = s->FileFlags;
  d->Duration = s->Duration;
  d->TimeOffset = s->TimeOffset;
  d->BoneCount = s->BoneCount;
  d->MorphCount = s->MorphCount;
  dest->animAsset = source->animAsset;
}

// --- Part visibility and locator UV animation --------------------------------------------

ModelVisibility::PartsVisibility* ModelVisibility::GetPartVisibility(int partIndex) {
  // The search comes first so that a part never gets a second record. A new record starts with an
  // empty mask, and a full table gives null only for a part that has none yet.
  for (int i = 0; i < visCount; ++i)
    if (visParts[i].partIndex == partIndex) return &visParts[i];
  if (visCount >= kMaxParts) return nullptr;
  PartsVisibility* rec = &visParts[visCount++];
  rec->partIndex = static_cast<u8>(partIndex);
  rec->stateMask = 0;
  return rec;
}

// Entry 0 of uvMap holds the number of slots in use, and entries 1 to 7 map a locator id to its
// slot. The value 255 marks an id without a slot: it is not below the slot count, so Eval skips
// it.
void xAnimLocatorUVInfo::Clear(int jointCount_) {
  jointCount = static_cast<u16>(jointCount_);
  flags = 0;
  uvMap[0] = 0;
  for (int i = 1; i < 8; ++i) uvMap[i] = 255;
}

namespace {

// A stored count of kSlots or more is read as 2.
int UVSlots(const xAnimLocatorUVInfo& info) { return info.uvMap[0] < xAnimLocatorUVInfo::kSlots ? info.uvMap[0] : 2; }

}  // namespace

void xAnimLocatorUVInfo::Eval(const ComboAnimBlobAssetV2* raw, float time, xVec3* tran, xVec3* scale,
                              xQuat* quat) const {
  const int slots = UVSlots(*this);
  // kUnset in z marks a slot no locator has written, and Blend reads that mark. It is set before
  // the early return below, so a clip without locators leaves its slots marked too.
  for (int k = 0; k < slots; ++k)
    if (jointCount + k < xAnimWorkBlock::kSlots) tran[jointCount + k].z = kUnset;
  constexpr int kMaxLocators = 16;
  if (!raw || raw->locatorCount == 0 || raw->locatorCount > kMaxLocators) return;
  const float* anData;
  const BE<u32>* parts;
  const BE<u32>* bits;
  const BE<u32>* tags;
  raw->GetOffsets(anData, parts, bits, tags);
  // Pass 0 samples at the plain time and pass 1 at the time rounded down to a thirtieth of a
  // second, each only if its bit in flags is set. Time 0.05 is stepped to floor(1.5) / 30, about
  // 0.033. A slot takes its value from the pass its frameAnim names.
  for (int stepped = 0; stepped < 2; ++stepped) {
    if (!(flags & (1u << stepped))) continue;
    xQuat lq[kMaxLocators];
    xVec3 lt[kMaxLocators], ls[kMaxLocators];
    IdentityPose(lt, ls, lq, 0, kMaxLocators);
    const float t = stepped ? std::floor(30.0f * time) / 30.0f : time;
    raw->RefEvalLocators(t, &lq[0].v.x, &ls[0].x, &lt[0].x, sizeof(xVec3));
    for (int i = 0; i < raw->locatorCount; ++i) {
      const u32 id = tags[i];
      // Entry 0 of uvMap is the slot count, so an id of 0 must not be looked up as a locator.
      if (id < 1 || id > 7) continue;
      const int slot = uvMap[id];
      if (slot >= slots || uvList[slot].frameAnim != stepped) continue;
      const int at = jointCount + slot;
      if (at >= xAnimWorkBlock::kSlots) continue;
      tran[at] = lt[i];
      if (scale) scale[at] = ls[i];
      if (quat) quat[at] = lq[i];
    }
  }
}

void xAnimLocatorUVInfo::Blend(float factor, const xVec3* tranA, const xVec3* scaleA, const xQuat* quatA,
                               const xVec3* tranB, const xVec3* scaleB, const xQuat* quatB, xVec3* tranO,
                               xVec3* scaleO, xQuat* quatO) const {
  // The output arrays may be those of side A, as in Grid, because each slot is read before it is
  // written.
  const int slots = UVSlots(*this);
  for (int k = 0; k < slots; ++k) {
    const int at = jointCount + k;
    if (at >= xAnimWorkBlock::kSlots) continue;
    const bool setA = tranA[at].z != kUnset;
    const bool setB = tranB[at].z != kUnset;
    bool takeA;
    // A stepped slot is never interpolated; the side with the larger weighted z is taken whole.
    // With z of 2 and 1 and a factor of 0.6, A scores 0.8 and B 0.6, so A stays.
    if (uvList[k].frameAnim) {
      // Stepped: z ranks the two sides.
      takeA = tranA[at].z * (1.0f - factor) > tranB[at].z * factor;
    } else if (setA && setB) {
      tranO[at] = xVec3::Lerp(tranA[at], tranB[at], factor);
      if (scaleO && scaleA && scaleB) scaleO[at] = xVec3::Lerp(scaleA[at], scaleB[at], factor);
      if (quatO && quatA && quatB) xQuatSlerp(&quatO[at], &quatA[at], &quatB[at], factor);
      continue;
    } else {
      // With one side set, that side is taken. With neither set B is copied, and its mark keeps
      // the slot unset for a later blend.
      takeA = setA;
    }
    const xVec3* t = takeA ? tranA : tranB;
    const xVec3* s = takeA ? scaleA : scaleB;
    const xQuat* q = takeA ? quatA : quatB;
    tranO[at] = t[at];
    if (scaleO && s) scaleO[at] = s[at];
    if (quatO && q) quatO[at] = q[at];
  }
}

void xAnimLocatorUVInfo::Output(const xVec3* tran, const xVec3*, const xQuat*) {
  const int slots = UVSlots(*this);
  for (int k = 0; k < slots; ++k) {
    const int at = jointCount + k;
    if (at >= xAnimWorkBlock::kSlots) continue;
    // Only x and y are given out; z has served as mark and rank.
    uvList[k].translate[0] = tran[at].x;
    uvList[k].translate[1] = tran[at].y;
  }
}

// --- Blending -------------------------------------------------------------------------------

void xAnimBlend(float BlendFactor, float BlendRecip, const u16* BlendTimeOffset, const float* BoneTable,
                int BoneCount, const xVec3* Tran1, const xVec3* Scale1, const xQuat* Quat1, const xVec3* Tran2,
                const xVec3* Scale2, const xQuat* Quat2, xVec3* TranDest, xVec3* ScaleDest, xQuat* QuatDest) {
  // Each bone runs from side 1 at weight 0 to side 2 at weight 1. A destination may be either
  // source array, since a bone is read before it is written.
  const int count = BoneCount < kMaxBones ? BoneCount : kMaxBones;
  bool invert = false;
  // Without Quat2, side 2 is the identity pose and the weight is flipped, so the factor tells how
  // much of side 1 remains: 0.25 gives w = 0.75 and leaves a quarter. A negative factor flips the
  // weight once more and fades the other way.
  const bool identity2 = Quat2 == nullptr;
  if (identity2) invert = !invert;
  if (BlendFactor < 0.0f) {
    BlendFactor = -BlendFactor;
    invert = !invert;
  }
  const float plain = Clamp(BlendFactor * BlendRecip, 0.0f, 1.0f);
  const u16* stagger = BlendTimeOffset;
  for (int i = 0; i < count; ++i) {
    float w = plain;
    // The stagger table holds a delay and a rate per bone in units of 1/1024, ended by 0xFFFF. The
    // pair 512, 2048 means delay 0.5 and rate 2, so a BlendFactor of 0.75 gives 0.5. Rate 0
    // switches from 0 to 1 at the delay. BlendRecip has no part in a staggered weight.
    if (stagger && stagger[0] != 0xFFFF) {
      const float delay = static_cast<float>(stagger[0]) / 1024.0f;
      const float rate = static_cast<float>(stagger[1]) / 1024.0f;
      w = stagger[1] == 0 ? (BlendFactor < delay ? 0.0f : 1.0f) : Clamp((BlendFactor - delay) * rate, 0.0f, 1.0f);
      stagger += 2;
    } else if (stagger) {
      stagger = nullptr;  // past the table's end: the plain weight
    }
    if (invert) w = 1.0f - w;
    if (BoneTable) w *= BoneTable[i];
    if (Quat1) {
      const xQuat b = identity2 ? g_IQ : Quat2[i];
      xQuatSlerp(&QuatDest[i], &Quat1[i], &b, w);
    }
    if (Tran1) {
      const xVec3 b = identity2 ? xVec3{0.0f, 0.0f, 0.0f} : Tran2[i];
      TranDest[i] = xVec3::Lerp(Tran1[i], b, w);
    }
    // A side 2 without scale counts as scale 1, so poses with and without scale can be blended.
    if (Scale1 && ScaleDest) {
      const xVec3 b = identity2 || !Scale2 ? xVec3{1.0f, 1.0f, 1.0f} : Scale2[i];
      ScaleDest[i] = xVec3::Lerp(Scale1[i], b, w);
    }
  }
}

// out may be a or b: Grid passes its output as a, SingleEval as b.
void xAnimBlendMorphs(float lerp, int count, const float* a, const float* b, float* out) {
  for (int i = 0; i < count; ++i) out[i] = a[i] + lerp * (b[i] - a[i]);
}

// --- Evaluating a file ------------------------------------------------------------------------

namespace {

// Borrowed pointers into arrays that must outlive the Pose. A null scale or morphs means that part
// is not wanted, and the evaluation steps skip it.
struct Pose {
  xVec3* tran;
  xVec3* scale;
  xQuat* quat;
  float* morphs;
};

Pose PoseOf(xAnimWorkBlock& w, bool wantScale, bool wantMorphs) {
  return {w.tran, wantScale ? w.scale : nullptr, w.quat, wantMorphs ? w.morphs : nullptr};
}

// Samples one file at the file time e. InitPose has to prepare an output first, because an empty
// grid slot writes nothing, and Position has to run before Grid, which reads the bounds and
// fractions it stores.
class FileEval {
 public:
  FileEval(const xAnimFile* file, float e, ModelVisibility* vis) : file_(file), e_(e), vis_(vis) {}

  // One clip of the grid at e times its multiplier.
  void Corner(u32 index, const Pose& out, ModelVisibility* vis) const {
    ComboAnimBlobAssetV2* raw = file_->RawData[index];
    if (!raw) return;
    // The multiplier fits a clip to the length of the grid: at e = 0.5 a multiplier of 2 samples
    // the clip at 1.0.
    const float t = e_ * file_->SpeedMultiplier[index];
    AnimDAE::Eval(raw, t, out.tran, out.scale, out.quat, out.morphs, vis);
    if (UV()) vis_->locUVInfo.Eval(raw, t, out.tran, out.scale, out.quat);
  }

  // Axis k and those below it, at the grid position idx; X is interpolated
  // first, then Y, then Z.
  void Grid(int k, int* idx, const Pose& out) const {
    if (k < 0) {
      // X runs fastest in the clip table: in a 3 x 2 x 2 grid, position (1, 1, 1) is clip 1 + 3 *
      // (1 + 2 * 1) = 10. Part visibility is not interpolated; the corners write the same records,
      // so the one evaluated last decides.
      Corner(static_cast<u32>(idx[0] + file_->NumAnims[0] * (idx[1] + file_->NumAnims[1] * idx[2])), out, vis_);
      return;
    }
    idx[k] = lo_[k];
    Grid(k - 1, idx, out);
    // An axis that sits on a grid point needs no second half. A position between points on all
    // three axes samples eight clips, one on a point in each axis samples a single clip.
    if (!lerp_[k]) return;
    // Each level needs a block of its own, because the levels below fill theirs while this one
    // still holds the lower half in out.
    xAnimWorkBlock work;
    const Pose upper = PoseOf(work, out.scale != nullptr, out.morphs != nullptr);
    InitPose(upper);
    idx[k] = hi_[k];
    Grid(k - 1, idx, upper);
    const float f = frac_[k];
    xAnimBlend(f, 1.0f, nullptr, nullptr, file_->BoneCount, out.tran, out.scale, out.quat, upper.tran, upper.scale,
               upper.quat, out.tran, out.scale, out.quat);
    if (out.morphs) xAnimBlendMorphs(f, file_->MorphCount, out.morphs, upper.morphs, out.morphs);
    if (UV())
      vis_->locUVInfo.Blend(f, out.tran, out.scale, out.quat, upper.tran, upper.scale, upper.quat, out.tran,
                            out.scale, out.quat);
  }

  void Position(const float* bilinear) {
    for (int k = 0; k < 3; ++k) {
      const int n = file_->NumAnims[k] > 0 ? file_->NumAnims[k] : 1;
      // A NaN differs from itself and becomes 0. With 3 clips on the axis, 1.25 gives lower 1,
      // upper 2 and fraction 0.25, while 5.0 is clamped to 2, where upper equals lower and nothing
      // is interpolated.
      const float p = Clamp(bilinear[k] == bilinear[k] ? bilinear[k] : 0.0f, 0.0f, static_cast<float>(n - 1));
      lo_[k] = static_cast<int>(std::floor(p));
      hi_[k] = lo_[k] + 1 < n ? lo_[k] + 1 : n - 1;
      frac_[k] = p - std::floor(p);
      lerp_[k] = frac_[k] >= 1e-5f && hi_[k] != lo_[k];
    }
  }

  void InitPose(const Pose& p) const {
    IdentityPose(p.tran, p.scale, p.quat, 0, file_->BoneCount);
    // The UV slots start at jointCount, which may lie beyond the file's bones, so they are reset
    // separately.
    if (UV()) IdentityPose(p.tran, p.scale, p.quat, vis_->locUVInfo.jointCount,
                           Clamp(vis_->locUVInfo.jointCount + UVSlots(vis_->locUVInfo), 0, xAnimWorkBlock::kSlots));
    if (p.morphs) std::memset(p.morphs, 0, file_->MorphCount * sizeof(float));
  }

 private:
  bool UV() const { return vis_ && vis_->locUVInfo.flags != 0; }

  const xAnimFile* file_;
  float e_;
  ModelVisibility* vis_;
  int lo_[3] = {};
  int hi_[3] = {};
  float frac_[3] = {};
  bool lerp_[3] = {};
};

// The model-space placement of the first n bones of a pose.
void ModelSpace(const Graphics::Skeleton* skel, const xVec3* tran, const xQuat* quat, int n, xVec3* pos, xQuat* rot) {
  for (int i = 0; i < n; ++i) {
    const int p = skel->GetParentIndex(i);
    // A parent's placement is read from pos and rot as filled earlier in this loop, so it must
    // come before its child; any other bone is placed as a root. Scale has no part in the result.
    if (p >= 0 && p < i) {
      xVec3 t;
      _xQuatMulVec(&t, &rot[p], &tran[i]);
      pos[i] = pos[p] + t;
      _xQuatMul(&rot[i], &rot[p], &quat[i]);
    } else {
      pos[i] = tran[i];
      rot[i] = quat[i];
    }
  }
}

// The one character rig whose mirrored pose moves two bones away from their
// reference bones: they are put back where the bind pose has them.
void MirrorFixUp(const Graphics::Skeleton* skel, xVec3* tran, const xQuat* quat) {
  // The rig is recognised by its joint total and the parents of bones 67 and 86; any other
  // skeleton keeps its pose. The arrays below hold 87 entries because 86 is the highest bone used.
  if (skel->GetSkinJointTotal() != 104 || skel->GetParentIndex(67) != 1 || skel->GetParentIndex(86) != 1) return;
  constexpr int kBones = 87;
  xVec3 bindTran[kBones], bindPos[kBones], pos[kBones];
  xQuat bindRot[kBones], bindWorld[kBones], rot[kBones];
  for (int i = 0; i < kBones; ++i) {
    bindTran[i] = FromVector(skel->bindTran[i]);
    bindRot[i] = FromQuaternion(skel->bindRot[i]);
  }
  ModelSpace(skel, bindTran, bindRot, kBones, bindPos, bindWorld);
  ModelSpace(skel, tran, quat, kBones, pos, rot);
  const int pairs[2][2] = {{86, 43}, {67, 53}};
  for (const auto& pr : pairs) {
    const int bone = pr[0], ref = pr[1];
    xQuat inv;
    xVec3 dBind, dMirror;
    // Both offsets are turned into the reference bone's own space, so that they can be compared
    // although the bone is oriented differently in the bind pose and in the mirrored one.
    const xVec3 bindOff = bindPos[bone] - bindPos[ref];
    const xVec3 mirrorOff = pos[bone] - pos[ref];
    xQuatConj(&inv, &bindWorld[ref]);
    _xQuatMulVec(&dBind, &inv, &bindOff);
    xQuatConj(&inv, &rot[ref]);
    _xQuatMulVec(&dMirror, &inv, &mirrorOff);
    const xVec3 diff = dBind - dMirror;
    // The length is squared, so differences up to 0.01 are left alone.
    if (diff.length2() > 1e-4f) {
      xVec3 fix;
      _xQuatMulVec(&fix, &rot[ref], &diff);
      tran[bone] += fix;
    }
  }
}

}  // namespace

// Writes can go beyond the file's bones, up to the joint count of the skeleton's first skin and to
// the UV slots, so the arrays must have room for those as well.
void xAnimFileEval(const xAnimFile* file, float time, const float* bilinear, xVec3* tran, xVec3* scale, xQuat* quat,
                   float* morphs, const Graphics::Skeleton* skel, ModelVisibility* vis,
                   float retargetingTranslationScale) {
  if (!file || file->GridCount() == 0 || !file->RawData || !file->RawData[0]) return;
  const float t = Clamp(time == time ? time : 0.0f, 0.0f, file->Duration);
  float e = file->TimeOffset + t;
  // Past the middle a back-and-forth file runs back: with a Duration of 3.0, time 2.0 is sampled
  // at 1.0. A reversed file uses the same formula over its whole length.
  if ((file->FileFlags & kAnimFileReversed) || (file->IsFlagBackAndForth() && t > 0.5f * file->Duration))
    e = file->TimeOffset + file->Duration - t;
  if ((file->FileFlags & kAnimFileQSPM) || file->BoneCount == 0) return;
  const int bones = file->BoneCount;

  FileEval eval(file, e, vis);
  const Pose out{tran, scale, quat, morphs};
  eval.InitPose(out);
  if (bilinear && file->IsFlagBilinear()) {
    eval.Position(bilinear);
    int idx[3] = {};
    eval.Grid(2, idx, out);
  } else {
    // Without grid coordinates a bilinear file plays its clip 0.
    eval.Corner(0, out, vis);
  }

  // The two flags cancel each other, so a mirrored file with the temporary flag set plays
  // unmirrored.
  const bool mirror = file->IsFlagMirror() != file->IsFlagTempMirror();
  // The scaling comes before any bind translation is added or filled in, so those keep the size
  // the skeleton gives them.
  if (std::fabs(retargetingTranslationScale - 1.0f) > 1e-5f)
    for (int i = 0; i < bones; ++i) tran[i] *= retargetingTranslationScale;
  if (!skel) return;
  // An additive clip holds offsets from the bind pose, and clip 0 decides for the grid. The
  // product bind * offset applies the offset in the space of the bone as the bind pose turns it.
  if (file->RawData[0]->GetAnimAdditive()) {
    for (int i = 0; i < bones; ++i) {
      tran[i] += FromVector(skel->bindTran[i]);
      const xQuat bind = FromQuaternion(skel->bindRot[i]);
      _xQuatMul(&quat[i], &bind, &quat[i]);
      if (scale) {
        scale[i].x *= skel->bindScale[i].x;
        scale[i].y *= skel->bindScale[i].y;
        scale[i].z *= skel->bindScale[i].z;
      }
    }
  }
  // Bones the file does not animate hold the bind pose.
  int filled = bones;
  if (skel->skinCount > 0 && skel->skins) {
    // With 60 animated bones and 87 joints, entries 60 to 86 take the bind pose and the mirror
    // step then covers all 87.
    const int joints = Clamp(static_cast<int>(skel->skins[0].jointCount), 0, kMaxBones);
    for (int i = bones; i < joints; ++i) {
      tran[i] = FromVector(skel->bindTran[i]);
      quat[i] = FromQuaternion(skel->bindRot[i]);
      if (scale) scale[i] = FromVector(skel->bindScale[i]);
    }
    if (joints > filled) filled = joints;
  }
  if (mirror) {
    skel->ApplyMirror(AsVector(tran), AsQuaternion(quat), scale ? AsVector(scale) : nullptr, false, filled);
    // MirrorFixUp reads 87 bones, so a shorter pose must not reach it.
    if (filled >= 87) MirrorFixUp(skel, tran, quat);
  }
}

// --- Evaluating a player ------------------------------------------------------------------------

void xAnimLocalMatrix(Math::Matrix43* out, const xQuat* q, const xVec3* t, const xVec3* s) {
  MtxPtr m = AsMtx(out);
  const Qtrn qq{q->v.x, q->v.y, q->v.z, q->s};
  PSMTXQuat(m, &qq);
  // Each column is multiplied by one component, so the scale acts along the bone's own axes before
  // the rotation.
  if (s) {
    for (int r = 0; r < 3; ++r) {
      m[r][0] *= s->x;
      m[r][1] *= s->y;
      m[r][2] *= s->z;
    }
  }
  m[0][3] = t->x;
  m[1][3] = t->y;
  m[2][3] = t->z;
}

// Returns the joints' model-space matrices, or null if the bone counts differ or the model has no
// skin or no matrices to fill. On null xAnimPlayEval leaves out the inverse bind step.
Math::Matrix43* xAnimSetModelBones(World::xJQModel* model, const xQuat* quats, const xVec3* trans,
                                   const xVec3* scales, int boneCount) {
  const int modelBones = xModelGetBoneCount(model);
  if (!model || boneCount != modelBones) return nullptr;
  const Graphics::Skeleton* skel = xModelRender().GetSkeleton(*model);
  if (!skel || skel->skinCount < 1 || !skel->skins) return nullptr;
  Math::Matrix43* mats = xModelRender().NextJointMatrices(*model);
  if (!mats) return nullptr;
  const Graphics::Skeleton::SkinCluster& cluster = skel->skins[0];
  const auto* sections = reinterpret_cast<const Graphics::Skeleton::EvaluatorSkinSection*>(cluster.sections.Get());
  const u8* parents = cluster.parentIndices.Get();
  const int slots = cluster.jointCount < modelBones ? cluster.jointCount : modelBones;
  int slot = 0;
  for (int sec = 0; sec < cluster.sectionCount && slot < slots; ++sec) {
    for (int j = 0; j < sections[sec].size && slot < slots; ++j, ++slot) {
      // slot counts joints through the sections in order, while entry indexes the pose. With
      // sections of start 0, size 2 and start 5, size 3, slot 2 reads entry 5. Parents and
      // matrices go by slot.
      const int entry = sections[sec].start + j;
      Math::Matrix43 local;
      if (entry < xAnimWorkBlock::kSlots) {
        xAnimLocalMatrix(&local, &quats[entry], &trans[entry], scales ? &scales[entry] : nullptr);
      } else {
        local = Math::_matIdentity;
      }
      const int parent = parents[slot];
      // A parent is written before its children; anything else counts as none.
      if (parent != Graphics::Skeleton::kNone && parent < slot) {
        PSMTXConcat(AsMtx(&mats[parent]), AsMtx(&local), AsMtx(&mats[slot]));
      } else {
        mats[slot] = local;
      }
    }
  }
  return mats;
}

void SingleEval(xAnimSingle* single, xVec3* tran, xVec3* scale, xQuat* quat, float* morphs, ModelVisibility* vis) {
  const xAnimState* state = single->State;
  if (!state || !state->Data) return;
  xAnimPlay* play = single->Play;
  const Graphics::Skeleton* skel = play->ModelInst ? xModelRender().GetSkeleton(*play->ModelInst) : nullptr;
  xAnimFileEval(state->Data, single->Time, single->BilinearLerp, tran, scale, quat, morphs, skel, vis,
                play->retargetingTranslationScale);
  const xAnimSingle* partner = single->Blend;
  const xAnimTransition* tran_ = single->Tran;
  if (!partner || !partner->State || !partner->State->Data || !tran_) return;
  xAnimWorkBlock work;
  const Pose from = PoseOf(work, scale != nullptr, morphs != nullptr);
  // The partner gets no visibility record, so parts and UV slots follow the single that is fading
  // in.
  xAnimFileEval(partner->State->Data, partner->Time, partner->BilinearLerp, from.tran, from.scale, from.quat,
                from.morphs, skel, nullptr, play->retargetingTranslationScale);
  const int bones = play->BoneCount ? play->BoneCount : state->Data->BoneCount;
  // The partner is side 1 and this single side 2: a BlendFactor of 0.1 with a BlendRecip of 4
  // gives 40 percent of this single and 60 percent of the partner.
  xAnimBlend(single->BlendFactor, tran_->BlendRecip, tran_->BlendOffset, nullptr, bones, from.tran, from.scale,
             from.quat, tran, scale, quat, tran, scale, quat);
  if (morphs) {
    // Morphs have no stagger table and use the plain weight.
    const float f = Clamp(single->BlendFactor * tran_->BlendRecip, 0.0f, 1.0f);
    xAnimBlendMorphs(f, state->Data->MorphCount, from.morphs, morphs, morphs);
  }
}

namespace {

// The morph a morph clip leaves on the model is held by the clips played
// after it.
void CarryMorph(xAnimPlay* play, xAnimSingle* s0) {
  World::xJQModel* model = play->ModelInst;
  const xAnimFile* file = s0->State->Data;
  ComboAnimBlobAssetV2* raw = file->RawData[0];
  if (!model || !raw) return;
  if (raw->flags & 0x180) {
    model->morphOverride = raw;
    model->morphTime = file->Duration;
    model->currentMorphTime = 0.0f;
    // xAnimFileEval clamps the time to the file's Duration, so a forward clip shorter than this is
    // sampled at its end.
    s0->Time = 100.0f;
  } else if (model->morphOverride) {
    // Once the clip points at the override this block is skipped, so the time that AnimDAE::Eval
    // advances is not reset each frame. Starting at morphTime makes the held morph show its end at
    // once.
    if (raw->morphData.Get() != reinterpret_cast<u8*>(model->morphOverride)) {
      model->currentMorphTime = model->morphTime;  // the first hand-over
      raw->morphData = reinterpret_cast<u8*>(model->morphOverride);
      raw->morphTime = model->morphTime;
      raw->currentMorphTime = model->currentMorphTime;
    }
  } else {
    // Drops a link left in the shared clip record by an earlier play, so that the clip's own morph
    // weights are evaluated again.
    raw->morphData.SetRaw(0);
    raw->morphTime = 0.0f;
  }
}

}  // namespace

// Single 0 is the base: without its state or file the call returns before it touches the model.
void xAnimPlayEval(xAnimPlay* play, ModelVisibility* vis) {
  xAnimSingle* s0 = &play->Single[0];
  if (!s0->State || !s0->State->Data) return;
  if (play->BoneCount > kMaxBones) play->BoneCount = kMaxBones;
  const int bones = play->BoneCount;
  World::xJQModel* model = play->ModelInst;
  const xAnimFile* file0 = s0->State->Data;
  // Has to come before SingleEval, which reads the Time and the morph fields set here.
  CarryMorph(play, s0);

  xAnimWorkBlock result;
  // The whole block is reset, not just the bones, because the rigid transforms and the UV output
  // can read entries beyond the bone count.
  IdentityPose(result.tran, result.scale, result.quat, 0, xAnimWorkBlock::kSlots);
  std::memset(result.morphs, 0, sizeof(result.morphs));
  SingleEval(s0, result.tran, result.scale, result.quat, result.morphs, vis);

  for (int i = 1; i < play->NumSingle; ++i) {
    xAnimSingle* s = &play->Single[i];
    xAnimState* st = s->State;
    if (!st || !st->Data || (s->SingleFlags & kAnimSingleNoEval)) continue;
    xAnimWorkBlock layer;
    IdentityPose(layer.tran, layer.scale, layer.quat, 0, xAnimWorkBlock::kSlots);
    // Morphs and visibility come from single 0 alone, so the layers pass null for both.
    SingleEval(s, layer.tran, layer.scale, layer.quat, nullptr, nullptr);
    // Its weight: 1, or the fade in or out running without a partner.
    float factor = 1.0f, recip = 1.0f;
    const u16* offset = nullptr;
    const bool partnerPlays = s->Blend && s->Blend->State;
    // With a playing partner SingleEval has already done the fade, and the layer keeps weight 1.
    // Otherwise a transition means a fade in, and none means the state's own fade out, whose
    // negated factor makes xAnimBlend flip the weight: BlendFactor 0.1 with FadeRecip 4 leaves
    // 0.6.
    if (s->BlendFactor != 0.0f && !partnerPlays) {
      if (s->Tran) {
        factor = s->BlendFactor;
        recip = s->Tran->BlendRecip;
        offset = s->Tran->BlendOffset;
      } else {
        factor = -s->BlendFactor;
        recip = st->FadeRecip;
        offset = st->FadeOffset;
      }
    }
    if ((s->SingleFlags & kAnimSingleLayerMask) == kAnimSingleAdditive) {
      // Fades the layer towards the identity pose before it is added. At factor 1 the flipped
      // weight is 0 and the layer stays whole.
      xAnimBlend(factor, recip, offset, st->BoneBlend, bones, layer.tran, layer.scale, layer.quat, nullptr, nullptr,
                 nullptr, layer.tran, layer.scale, layer.quat);
      for (int b = 0; b < bones; ++b) {
        result.tran[b] += layer.tran[b];
        result.scale[b].x *= layer.scale[b].x;
        result.scale[b].y *= layer.scale[b].y;
        result.scale[b].z *= layer.scale[b].z;
        xQuatMul(&result.quat[b], &result.quat[b], &layer.quat[b]);
      }
    } else {
      // Here the layer replaces what lies below it, bone by bone; a BoneBlend of 0 leaves the bone
      // to the earlier singles.
      xAnimBlend(factor, recip, offset, st->BoneBlend, bones, result.tran, result.scale, result.quat, layer.tran,
                 layer.scale, layer.quat, result.tran, result.scale, result.quat);
    }
  }

  // Both hooks get the live arrays, so their changes reach the matrices. They take translation and
  // scale in different orders, and as both are xVec3 arrays a mix-up would compile.
  if (s0->State->BeforeAnimMatrices) s0->State->BeforeAnimMatrices(play, result.quat, result.tran, result.scale, bones);
  if (play->BeforeAnimMatrices) play->BeforeAnimMatrices(play, result.quat, result.scale, result.tran, bones);

  if (model) {
    xModelRenderSide& side = xModelRender();
    if (const Graphics::Skeleton* skel = side.GetSkeleton(*model)) {
      if (Math::Matrix43* mats = xAnimSetModelBones(model, result.quat, result.tran, result.scale, file0->BoneCount)) {
        // This hook must run before the inverse bind, while the matrices still hold the joints'
        // placements in model space.
        if (play->AfterAnimMatrices) play->AfterAnimMatrices(play, mats, result.quat, result.scale, result.tran, bones);
        side.ApplyInverseBind(*model, mats);
      }
      if (skel->GetMorphWeightTotal() > 0) {
        if (float* weights = side.NextMorphWeights(*model)) {
          const int count = xModelGetMorphCount(model);
          const int evaluated = file0->MorphCount < count ? file0->MorphCount : count;
          // The model may have more morphs than the file; the rest are set to 0 so that no entry
          // is left unwritten.
          for (int m = 0; m < count; ++m) weights[m] = m < evaluated ? result.morphs[m] : 0.0f;
          if (play->AnimMorphWeights) play->AnimMorphWeights(play, weights, count);
        }
      }
    } else {
      // Without a skeleton each pose entry drives a rigid transform directly, with entry k going
      // to index k + 1. The commit follows once all are set.
      const int rigid = side.GetRigidTransformCount(*model);
      for (int k = 0; k < rigid && k < xAnimWorkBlock::kSlots; ++k) {
        Math::Matrix43 local;
        xAnimLocalMatrix(&local, &result.quat[k], &result.tran[k], &result.scale[k]);
        side.SetRigidTransform(*model, k + 1, local);
      }
      side.CommitWorldTransforms(*model);
    }
    if (!model->overrideAnimTexMerge) {
      const float start = file0->TexMergeStartTime, end = file0->TexMergeEndTime;
      if (end > start) side.SetTextureBlend(*model, s0->Time / (end - start));
      if (start > 0.0f || end > 0.0f) side.SetMergeTextures(*model, file0->TexMergeTexture, file0->TexMergeSpecularTexture);
    }
  }
  // Comes last so that the layers and the hooks before the matrices have had their turn on the
  // arrays.
  if (vis && vis->locUVInfo.flags) vis->locUVInfo.Output(result.tran, result.scale, result.quat);
}
