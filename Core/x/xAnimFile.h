// Animation files and pose evaluation. A file wraps one clip (a combo
// animation blob) or a grid of clips to interpolate between (up to three
// axes, "bilinear" files) into what a state plays: a duration, a direction
// (reversed, back and forth), per-clip speed multipliers, mirroring and the
// texture-merge settings of its first clip. Evaluation turns a player's
// singles into one pose each frame (blends with their partners, layers,
// retargeting, mirroring) and writes it into the model: joint matrices, morph
// weights, rigid transforms, the texture-merge factor and animated UV
// offsets.
//
//   xAnimFile* f = xAnimFileNew(blob, "Walk", 0, nullptr, nullptr);
//   xAnimFileEval(f, 0.5f, nullptr, tran, scale, quat, morphs, skeleton, nullptr, 1.0f);
//   xAnimPlayEval(play, &model->visModel);          // the model bridge does this every frame
//
// Poses are per-bone arrays: translations and scales xVec3, rotations xQuat
// (x, y, z, w), morph weights floats; evaluation works in stack blocks of
// the working-block layout and allocates nothing.
#pragma once

#include "Core/x/xMath3.h"

namespace Graphics {
class Skeleton;
}
namespace Math {
struct Matrix43;
}
namespace World {
struct ComboAnimBlobAssetV2;
class xJQModel;
}  // namespace World
struct xAnimPlay;
struct xAnimSingle;
struct xAnimState;

// File flags.
enum : u32 {
  kAnimFileReversed = 0x1000,
  kAnimFileBackAndForth = 0x2000,  // twice the clip's length, the second half backwards
  kAnimFileBilinear = 0x4000,      // a grid of clips
  kAnimFileQSPM = 0x8000,          // the first clip begins "QSPM": not evaluated here
  kAnimFileMirror = 0x10000,
  kAnimFileNoGravity = 0x100000,
};
// File user flags.
enum : u8 {
  kAnimFileUserTempMirror = 0x01,  // mirror this time only
};

class xAnimFile {
 public:
  bool IsFlagBackAndForth() const { return (FileFlags & kAnimFileBackAndForth) != 0; }
  bool IsFlagBilinear() const { return (FileFlags & kAnimFileBilinear) != 0; }
  bool IsFlagMirror() const { return (FileFlags & kAnimFileMirror) != 0; }
  bool IsFlagTempMirror() const { return (UserFlags & kAnimFileUserTempMirror) != 0; }
  bool IsFlagNoGravity() const { return (FileFlags & kAnimFileNoGravity) != 0; }
  // Grid entries.
  u32 GridCount() const { return static_cast<u32>(NumAnims[0]) * NumAnims[1] * NumAnims[2]; }

  xAnimFile* Next;   // the caller's list of files
  const char* Name;  // not copied
  u32 ID;
  u32 FileFlags;
  float Duration;
  float TimeOffset;
  float TexMergeStartTime;
  float TexMergeEndTime;
  u64 TexMergeTexture;
  u64 TexMergeSpecularTexture;
  u8 BoneCount;  // 0: not evaluated
  u8 MorphCount;
  u8 NumAnims[3];  // grid size along X, Y, Z
  u8 UserFlags;
  // Entry (x, y, z) is x + NumAnims[0] * (y + NumAnims[1] * z).
  World::ComboAnimBlobAssetV2** RawData;
  float* SpeedMultiplier;
};

// Animated UV offsets driven by locators: up to two UV animations of the
// model's renderables, each fed by a locator id 1 to 7. The evaluated
// locators sit in the pose slots after the bones (from jointCount).
struct xAnimLocatorUVInfo {
  static constexpr int kSlots = 2;
  static constexpr float kUnset = -1000.0f;  // translation z of a slot nothing wrote

  struct UVAnim {
    float translate[2];
    void* rend;  // the renderable (Graphics::Renderable)
    u16 handle;  // its parameter
    u8 frameAnim;  // 1: stepped at 30 frames per second
    u8 pad;
  };

  // jointCount set, no UV animations, every locator mapped to none.
  void Clear(int jointCount_);
  // The slots marked unset, then each locator of the clip (16 at most) that
  // feeds a slot copied in: continuous slots at time, stepped ones at time
  // rounded down to 1/30 s.
  void Eval(const World::ComboAnimBlobAssetV2* raw, float time, xVec3* tran, xVec3* scale, xQuat* quat) const;
  // Slots of pose A and pose B combined into O: continuous slots interpolate
  // (or take the side that is set), stepped ones take the side whose z
  // outweighs the other's.
  void Blend(float factor, const xVec3* tranA, const xVec3* scaleA, const xQuat* quatA, const xVec3* tranB,
             const xVec3* scaleB, const xQuat* quatB, xVec3* tranO, xVec3* scaleO, xQuat* quatO) const;
  // Each slot's x and y into its UV animation.
  void Output(const xVec3* tran, const xVec3* scale, const xQuat* quat);

  u16 flags;       // bit 0 continuous UV animations, bit 1 stepped ones
  u16 jointCount;  // the first pose slot after the bones
  u8 uvMap[8];     // [0] the number of UV animations; [id] the slot of locator id, 255 none
  UVAnim uvList[kSlots];
};

// Part visibility records of a model, written by animation, applied by the
// model's visibility pass.
struct ModelVisibility {
  static constexpr int kMaxParts = 64;
  struct PartsVisibility {
    u8 partIndex;
    u8 stateMask;  // kPartVis...
  };

  // The record of a part, appended with state 0 when it has none; null when
  // all 64 are taken.
  PartsVisibility* GetPartVisibility(int partIndex);

  xAnimLocatorUVInfo locUVInfo;
  PartsVisibility visParts[kMaxParts];
  u8 visCount;
  bool disableVisibilityAnim;
};
enum : u8 {
  kPartVisShownByAnim = 0x01,
  kPartVisShown = 0x02,
  kPartVisHiddenByAnim = 0x04,
  kPartVisHidden = 0x08,
  kPartVisShowRequest = 0x10,
  kPartVisHideRequest = 0x20,
};

// The working block of evaluation: a pose and its morph weights.
struct xAnimWorkBlock {
  static constexpr int kSlots = 256;
  static constexpr int kMorphs = 255;
  xQuat quat[kSlots];
  xVec3 tran[kSlots];
  xVec3 scale[kSlots];
  float morphs[kMorphs];
};

// The gateway from animation files to clips: header values (0 for a null
// clip) and one clip's evaluation with part visibility and morph weights.
namespace AnimDAE {
float Duration(const World::ComboAnimBlobAssetV2* raw);
int BoneCount(const World::ComboAnimBlobAssetV2* raw);
int MorphCount(const World::ComboAnimBlobAssetV2* raw);
float TexMergeStart(const World::ComboAnimBlobAssetV2* raw);
float TexMergeEnd(const World::ComboAnimBlobAssetV2* raw);
u64 DestMergeTex(const World::ComboAnimBlobAssetV2* raw);
u64 DestMergeSpecularTex(const World::ComboAnimBlobAssetV2* raw);
// Part visibility into vis (when given), morph weights into morphs (when
// given and the clip has morphs; a held morph clip's weights when the clip
// carries one), then the joints. scale may be null.
void Eval(World::ComboAnimBlobAssetV2* raw, float time, xVec3* tran, xVec3* scale, xQuat* quat, float* morphs,
          ModelVisibility* vis);
}  // namespace AnimDAE

// --- Files --------------------------------------------------------------------------

// A 1 x 1 x 1 file of one clip, id xStrHash(name).
xAnimFile* xAnimFileNew(World::ComboAnimBlobAssetV2* rawData, const char* name, u32 flags, xAnimFile** list,
                        const char* subName);
// A numX x numY x numZ grid of clips (rawData holds them in grid order), from
// the watermark stack.
xAnimFile* xAnimFileNewBilinear(World::ComboAnimBlobAssetV2* const* rawData, const char* name, u32 id, u32 flags,
                                xAnimFile** list, int numX, int numY, int numZ, const char* subName);
// The same in a file the caller allocated with room for the grid: the
// pointer and multiplier arrays follow the file record.
void xAnimFileNewBilinearPrealloc(xAnimFile* file, World::ComboAnimBlobAssetV2* const* rawData, const char* name,
                                  u32 id, u32 flags, xAnimFile** list, int numX, int numY, int numZ,
                                  const char* subName);
// Bytes of a file with a grid of count clips.
u32 xAnimFileSize(u32 count);

// Replaces clip index of the state's file (ignored outside the grid); the
// duration from clip 0, the counts from the new clip.
void xAnimSetRawData(xAnimState* state, World::ComboAnimBlobAssetV2* rawData, int index);
// The source state's clips, flags, duration and counts into the destination
// state's file (refused with a report when its grid is smaller), and the
// source's animation-set record.
void xAnimSetMultifileRawData(xAnimState* dest, xAnimState* source);

// --- Evaluation ---------------------------------------------------------------------

// The file at time into the pose: the clip (or the grid position bilinear
// gives, when the file is a grid), locator UV slots (vis), mirroring,
// retargeting, additive clips on the bind pose, the skeleton's bind pose for
// bones the file lacks. Nothing for a file without clips or bones.
void xAnimFileEval(const xAnimFile* file, float time, const float* bilinear, xVec3* tran, xVec3* scale, xQuat* quat,
                   float* morphs, const Graphics::Skeleton* skel, ModelVisibility* vis,
                   float retargetingTranslationScale);

// Pose 1 towards pose 2 (the identity when Quat2 is null) into Dest: weight
// BlendFactor x BlendRecip clamped to [0, 1], per bone with a staggered
// table (BlendTimeOffset) and times the bone's entry of BoneTable. Arrays
// whose pose-1 pointer is null are skipped.
void xAnimBlend(float BlendFactor, float BlendRecip, const u16* BlendTimeOffset, const float* BoneTable,
                int BoneCount, const xVec3* Tran1, const xVec3* Scale1, const xQuat* Quat1, const xVec3* Tran2,
                const xVec3* Scale2, const xQuat* Quat2, xVec3* TranDest, xVec3* ScaleDest, xQuat* QuatDest);
// out[i] = a[i] + lerp (b[i] - a[i]).
void xAnimBlendMorphs(float lerp, int count, const float* a, const float* b, float* out);

// One single with its blend partner into the pose.
void SingleEval(xAnimSingle* single, xVec3* tran, xVec3* scale, xQuat* quat, float* morphs, ModelVisibility* vis);
// The player's pose into its model (joint matrices through the model's
// render side, or its rigid transforms), texture merge and UV offsets.
void xAnimPlayEval(xAnimPlay* play, ModelVisibility* vis);
// Joint matrices from the pose, down the hierarchy of the skeleton's first
// skin cluster, into the model's next joint-matrix buffer; answers it, or
// null (nothing written) when boneCount is not the model's bone count.
Math::Matrix43* xAnimSetModelBones(World::xJQModel* model, const xQuat* quats, const xVec3* trans,
                                   const xVec3* scales, int boneCount);
// The local matrix of a pose entry: the rotation of q with its columns
// scaled by s (scale first), then the translation t.
void xAnimLocalMatrix(Math::Matrix43* out, const xQuat* q, const xVec3* t, const xVec3* s);

// --- Quaternions of this module -------------------------------------------------------

// o = a x b, not normalised.
void _xQuatMul(xQuat* o, const xQuat* a, const xQuat* b);
// v turned by q: q x (v, 0) x conjugate(q).
void _xQuatMulVec(xVec3* o, const xQuat* q, const xVec3* v);
void xQuatConj(xQuat* o, const xQuat* q);
void v3smul(xVec3* o, const xVec3* v, float s);
