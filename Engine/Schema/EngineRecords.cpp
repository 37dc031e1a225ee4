/*
 * Describes engine record types as constant data that the schema walker uses to check a blob and
 * turn its offsets into addresses. Each type goes through three stages: a field table taken from
 * the mirroring struct, a Record joining that table to a size and alignment, and a static
 * registrar that files the Record under a name hash. The tables and Records are constinit, so they
 * are complete before any registrar's constructor runs. Nothing here touches a blob itself;
 * loading reaches these declarations through the registered hash.
 */
#include "Engine/Schema/EngineRecords.h"

namespace Vuva {

using namespace Schema;

namespace {

// The empty count passed to Data is replaced by ArrayField with the array's own count word.
// Coefficients counts vec3s although its element type is a float, hence the unit of 12: a count of
// 8 spans 96 bytes, two segments.
constinit const Field kCurveFields[] = {
    SCHEMA_VALUE(Curve, ClosedCurve),
    SCHEMA_VALUE(Curve, LowBounds),
    SCHEMA_VALUE(Curve, HighBounds),
    SCHEMA_ARRAY(Curve, Coefficients, Data(12, {}, 4)),
    SCHEMA_ARRAY(Curve, SegmentLengths, Data(4, {}, 4)),
    SCHEMA_ARRAY(Curve, ParamValues, Data(4, {}, 4)),
};

// Opaque requires only that the offset lands inside the blob, since no length is declared for what
// it points at.
constinit const Field kBasicCurveFields[] = {
    SCHEMA_VALUE(BasicCurve, header),
    SCHEMA_POINTER(BasicCurve, data, Opaque()),
};

// The embedded model is walked through its own record, its field offsets counted from byte 48
// here. The trailing pad has no field but still counts in the record's size, which is sizeof.
constinit const Field kBasic3DFields[] = {
    SCHEMA_VALUE(Basic3D, transform),
    SCHEMA_EMBED(Basic3D, model, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(Basic3D, hackVisible),
};

constinit const Field kUIDModelReferenceFields[] = {
    SCHEMA_VALUE(UIDModelReference, nameHash),
    SCHEMA_VALUE(UIDModelReference, dummy1),
    SCHEMA_EMBED(UIDModelReference, mia, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(UIDModelReference, location),
};

constinit const Field kClipPartFields[] = {
    SCHEMA_VALUE(ClipPart, head),
    SCHEMA_EMBED(ClipPart, model, World::kModelInstanceAssetRecord),
};
// Needs no registration, because it is reached by address from the parts array of Clip and not by
// a name hash.
constinit const Record kClipPartRecord = SCHEMA_RECORD(ClipPart, "ClipPart", kClipPartFields, 8);

// Items makes the walker visit each part as a record, so the embedded models get fixed too; plain
// Data would leave their offsets unconverted. Three parts span 3 * 88 = 264 bytes.
constinit const Field kClipFields[] = {
    SCHEMA_ARRAY(Clip, parts, Items(kClipPartRecord)),
    SCHEMA_VALUE(Clip, camera),
};

constinit const Field kTextureAnimationSettingsFields[] = {
    SCHEMA_VALUE(TextureAnimationSettings, TextureRows),
    SCHEMA_VALUE(TextureAnimationSettings, TextureColumns),
    SCHEMA_VALUE(TextureAnimationSettings, TextureAnimationRateMultiplier),
    SCHEMA_VALUE(TextureAnimationSettings, TextureAnimationFlags),
    SCHEMA_VALUE(TextureAnimationSettings, BaseFrames),
    SCHEMA_VALUE(TextureAnimationSettings, RandomFrames),
    SCHEMA_ARRAY(TextureAnimationSettings, TextureFrameTable, Data(sizeof(TextureFrame), {}, 4)),
};

constinit const Field kDTRMovieSettingsFields[] = {
    SCHEMA_POINTER(DTRMovieSettings, MovieName, Text()),
    SCHEMA_VALUE(DTRMovieSettings, FirstMip),
    SCHEMA_VALUE(DTRMovieSettings, LastMip),
    SCHEMA_VALUE(DTRMovieSettings, TargetTexture),
    SCHEMA_VALUE(DTRMovieSettings, Alpha),
    SCHEMA_VALUE(DTRMovieSettings, Immediate),
    SCHEMA_VALUE(DTRMovieSettings, Preload),
    SCHEMA_VALUE(DTRMovieSettings, Pause),
    SCHEMA_VALUE(DTRMovieSettings, Loop),
    SCHEMA_VALUE(DTRMovieSettings, Wii),
};

constinit const Field kSoundBankWrapFields[] = {
    SCHEMA_POINTER(SoundBankWrap, file, Text()),
    SCHEMA_VALUE(SoundBankWrap, simpleEventPoolSize),
};

// MultiShadowInfo holds no offsets, so its 16-byte elements are bounded as plain data and not
// walked.
constinit const Field kShadowSettingsFields[] = {
    SCHEMA_VALUE(ShadowSettings, shadowColor),
    SCHEMA_VALUE(ShadowSettings, shadowPriority),
    SCHEMA_VALUE(ShadowSettings, shadowStartDepth),
    SCHEMA_VALUE(ShadowSettings, shadowBlurRadius),
    SCHEMA_VALUE(ShadowSettings, shadowMinBlur),
    SCHEMA_VALUE(ShadowSettings, shadowMaxBlur),
    SCHEMA_VALUE(ShadowSettings, shadowHeightRange),
    SCHEMA_VALUE(ShadowSettings, shadowHeightScale),
    SCHEMA_ARRAY(ShadowSettings, multiShadow, Data(sizeof(MultiShadowInfo), {}, 4)),
};

// Elements are aligned to 8 because AnimSeq starts with a 64-bit id, while the record itself holds
// only 32-bit words and is declared with alignment 4.
constinit const Field kAnimSequenceNodeFields[] = {
    SCHEMA_ARRAY(AnimSequenceNodeAsset, Animations, Data(sizeof(AnimSeq), {}, 8)),
};
constinit const Field kAnimParamNodeFields[] = {
    SCHEMA_VALUE(AnimParamNodeAsset, Parameter),
    SCHEMA_VALUE(AnimParamNodeAsset, TimeWarp),
    SCHEMA_ARRAY(AnimParamNodeAsset, Animations, Data(sizeof(AnimParamEntry), {}, 8)),
};
constinit const Field kAnimSelectNodeFields[] = {
    SCHEMA_VALUE(AnimSelectNodeAsset, Parameter),
    SCHEMA_ARRAY(AnimSelectNodeAsset, Animations, Data(sizeof(AnimParamEntry), {}, 8)),
};

// Only the alternative the kind word selects is fixed.
constinit const Field kvolumeUnionFields[] = {
    SCHEMA_VALUE(volumeUnion, kind),
    SCHEMA_EMBED(volumeUnion, model, World::kModelInstanceAssetRecord)
        .When(Equals(SCHEMA_COUNT(volumeUnion, kind), volumeUnion::kModelKind)),
};

}  // namespace

// The header's extern declarations give these const objects external linkage; without them, each
// would be private to this file.
constinit const Record kCurveRecord = SCHEMA_RECORD(Curve, "Curve", kCurveFields, 4);
constinit const Record kBasicCurveRecord = SCHEMA_RECORD(BasicCurve, "BasicCurve", kBasicCurveFields, 4);
constinit const Record kBasic3DRecord = SCHEMA_RECORD(Basic3D, "Basic3D", kBasic3DFields, 8);
constinit const Record kUIDModelReferenceRecord =
    SCHEMA_RECORD(UIDModelReference, "UIDModelReference", kUIDModelReferenceFields, 8);
constinit const Record kClipRecord = SCHEMA_RECORD(Clip, "Clip", kClipFields, 8);
constinit const Record kTextureAnimationSettingsRecord =
    SCHEMA_RECORD(TextureAnimationSettings, "TextureAnimationSettings", kTextureAnimationSettingsFields, 4);
constinit const Record kDTRMovieSettingsRecord =
    SCHEMA_RECORD(DTRMovieSettings, "DTRMovieSettings", kDTRMovieSettingsFields, 8);
constinit const Record kSoundBankWrapRecord = SCHEMA_RECORD(SoundBankWrap, "SoundBankWrap", kSoundBankWrapFields, 4);
constinit const Record kShadowSettingsRecord =
    SCHEMA_RECORD(ShadowSettings, "ShadowSettings", kShadowSettingsFields, 4);
// The string, not the struct's name, is the hash key, so the Asset suffix must stay out of it.
constinit const Record kAnimSequenceNodeRecord =
    SCHEMA_RECORD(AnimSequenceNodeAsset, "AnimSequenceNode", kAnimSequenceNodeFields, 4);
constinit const Record kAnimParamNodeRecord =
    SCHEMA_RECORD(AnimParamNodeAsset, "AnimParamNode", kAnimParamNodeFields, 4);
constinit const Record kAnimSelectNodeRecord =
    SCHEMA_RECORD(AnimSelectNodeAsset, "AnimSelectNode", kAnimSelectNodeFields, 4);
// The size is 96 bytes for every kind, as it comes from sizeof; only the walk into model depends
// on kind being 4.
constinit const Record kvolumeUnionRecord = SCHEMA_RECORD(volumeUnion, "volumeUnion", kvolumeUnionFields, 8);

// One flag serves blobs loaded by type index, the other sub-objects reached through a typed slot.
constexpr unsigned int kBoth = kTypeTable | kWmlCase;
SCHEMA_REGISTER(kCurveRecord, kBoth);
SCHEMA_REGISTER(kBasicCurveRecord, kBoth);
// A second hash for the same Record, whose own name field still reads BasicCurve.
SCHEMA_REGISTER_AS(kBasicCurveRecord, "BasicPolygon", kBoth);
SCHEMA_REGISTER(kBasic3DRecord, kBoth);
SCHEMA_REGISTER(kUIDModelReferenceRecord, kBoth);
SCHEMA_REGISTER(kClipRecord, kBoth);
SCHEMA_REGISTER(kTextureAnimationSettingsRecord, kBoth);
SCHEMA_REGISTER(kDTRMovieSettingsRecord, kBoth);
SCHEMA_REGISTER(kSoundBankWrapRecord, kBoth);
SCHEMA_REGISTER(kShadowSettingsRecord, kBoth);
SCHEMA_REGISTER(kAnimSequenceNodeRecord, kBoth);
SCHEMA_REGISTER(kAnimParamNodeRecord, kBoth);
SCHEMA_REGISTER(kAnimSelectNodeRecord, kBoth);
// Registered only as a typed-slot case, so this line gives no type-table row a fix routine.
SCHEMA_REGISTER(kvolumeUnionRecord, kWmlCase);

}  // namespace Vuva
