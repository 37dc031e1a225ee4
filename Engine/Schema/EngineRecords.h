// The engine's schema records: curves, basic 3-D placements, clips, model
// references, render-customiser and shadow settings, sound banks, the
// sequence, parameterised and select animation nodes, and the volume union.
// Big-endian, used in place after the fix-up.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Engine/World/Assets/ModelAsset.h"

namespace World {
class Entity;
class EntityHandleBase;
}  // namespace World

namespace Vuva {

struct Curve {
  BE<s32> ClosedCurve;
  BE<float> LowBounds[3];
  BE<float> HighBounds[3];
  Schema::Array<BE<float>> Coefficients;  // count vec3s, four per segment
  Schema::Array<BE<float>> SegmentLengths;
  Schema::Array<BE<float>> ParamValues;

  // The type's create routine: the curve entity (Engine/Entities/CurveEntity.h).
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Curve) == 52 && offsetof(Curve, Coefficients) == 28);

// Also the record of BasicPolygon.
struct BasicCurve {
  BE<u32> header;
  Pointer32<const u8> data;  // the word at byte 4
};
static_assert(sizeof(BasicCurve) == 8);

struct Basic3D {
  BE<float> transform[12];  // 3 rows of 4
  World::ModelInstanceAsset model;
  BE<u32> hackVisible;
  u8 pad[12];  // the record is 144 bytes

  // The type's create routine: the basic 3-D entity (Engine/Entities/Basic3DEntity.h).
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Basic3D) == 144 && offsetof(Basic3D, model) == 48 && offsetof(Basic3D, hackVisible) == 128);

struct UIDModelReference {
  BE<u32> nameHash;
  BE<u32> dummy1;
  World::ModelInstanceAsset mia;
  BE<float> location[3];
  u8 pad[4];
};
static_assert(sizeof(UIDModelReference) == 104 && offsetof(UIDModelReference, location) == 88);

struct ClipPart {
  u8 head[8];
  World::ModelInstanceAsset model;
};
static_assert(sizeof(ClipPart) == 88);

struct Clip {
  Schema::Array<ClipPart> parts;
  BE<u64> camera;

  // The type's create routine: the clip entity (Engine/Entities/BoneMaskEntity.h).
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Clip) == 16);

struct TextureFrame {
  BE<u32> TexureIndex;  // 1-based atlas cell
  BE<u32> FramesToDisplay;
};

struct TextureAnimationSettings {
  BE<u32> TextureRows;
  BE<u32> TextureColumns;
  BE<float> TextureAnimationRateMultiplier;
  BE<u32> TextureAnimationFlags;
  BE<u32> BaseFrames;
  BE<u32> RandomFrames;
  Schema::Array<TextureFrame> TextureFrameTable;
};
static_assert(sizeof(TextureAnimationSettings) == 32);

struct DTRMovieSettings {
  Pointer32<const char> MovieName;
  BE<u32> FirstMip;
  BE<u32> LastMip;
  BE<u32> pad;
  BE<u64> TargetTexture;
  u8 Alpha;
  u8 Immediate;
  u8 Preload;
  u8 Pause;
  u8 Loop;
  u8 Wii;
  u8 pad2[2];
};
static_assert(sizeof(DTRMovieSettings) == 32 && offsetof(DTRMovieSettings, TargetTexture) == 16);

struct SoundBankWrap {
  Pointer32<const char> file;  // the bank's file name
  BE<u32> simpleEventPoolSize;
};
static_assert(sizeof(SoundBankWrap) == 8);

struct MultiShadowInfo {
  u8 shadowDirectionType;
  u8 pad[3];
  BE<float> shadowVector[3];
};

struct ShadowSettings {
  BE<u32> shadowColor;
  s8 shadowPriority;
  u8 pad[3];
  BE<float> shadowStartDepth;
  BE<float> shadowBlurRadius;
  BE<u32> shadowMinBlur;
  BE<u32> shadowMaxBlur;
  BE<float> shadowHeightRange;
  BE<float> shadowHeightScale;
  Schema::Array<MultiShadowInfo> multiShadow;
};
static_assert(sizeof(ShadowSettings) == 40 && sizeof(MultiShadowInfo) == 16);

struct AnimSeq {
  BE<u64> Animation;
  BE<float> BlendTime;
  u8 pad[4];
};
struct AnimParamEntry {
  BE<u64> Animation;
  BE<float> Parameter;
  u8 pad[4];
};
static_assert(sizeof(AnimSeq) == 16 && sizeof(AnimParamEntry) == 16);

// The create routines of the three node types build their node entities
// (Engine/Entities/AnimNode.h).
struct AnimSequenceNodeAsset {
  Schema::Array<AnimSeq> Animations;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
struct AnimParamNodeAsset {
  BE<float> Parameter;
  u8 TimeWarp;
  u8 pad1, pad2, pad3;
  Schema::Array<AnimParamEntry> Animations;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
struct AnimSelectNodeAsset {
  BE<float> Parameter;
  Schema::Array<AnimParamEntry> Animations;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(AnimSequenceNodeAsset) == 8 && sizeof(AnimParamNodeAsset) == 16 &&
              sizeof(AnimSelectNodeAsset) == 12);

// A volume whose kind word chooses what follows; kind 4 holds a model instance.
struct volumeUnion {
  enum : u32 { kModelKind = 4 };
  BE<u32> kind;
  u8 pad[12];
  World::ModelInstanceAsset model;  // only for kModelKind
};
static_assert(sizeof(volumeUnion) == 96 && offsetof(volumeUnion, model) == 16);

extern const Schema::Record kCurveRecord;
extern const Schema::Record kBasicCurveRecord;
extern const Schema::Record kBasic3DRecord;
extern const Schema::Record kUIDModelReferenceRecord;
extern const Schema::Record kClipRecord;
extern const Schema::Record kTextureAnimationSettingsRecord;
extern const Schema::Record kDTRMovieSettingsRecord;
extern const Schema::Record kSoundBankWrapRecord;
extern const Schema::Record kShadowSettingsRecord;
extern const Schema::Record kAnimSequenceNodeRecord;
extern const Schema::Record kAnimParamNodeRecord;
extern const Schema::Record kAnimSelectNodeRecord;
extern const Schema::Record kvolumeUnionRecord;

}  // namespace Vuva
