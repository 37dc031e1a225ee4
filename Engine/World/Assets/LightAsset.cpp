/*
 * Describes the lighting records and the list of global effect models as constant schema tables.
 * Small records for a colour, a gradient entry and a light direction are embedded in the larger
 * ones, so nested floats are described once and reused. With no pointers and no trailing steps,
 * every record has a fixed size. The World and Vuva halves follow the same pattern, and the point
 * or spot light is exported without being registered here.
 */
#include "Engine/World/Assets/LightAsset.h"

namespace World {

using namespace Schema;

namespace {

constinit const Field kLightColorFields[] = {
    SCHEMA_VALUE(LightColorAsset, r),
    SCHEMA_VALUE(LightColorAsset, g),
    SCHEMA_VALUE(LightColorAsset, b),
};
constinit const Record kLightColorRecord = SCHEMA_RECORD(LightColorAsset, "LightColor", kLightColorFields, 4);

constinit const Field kGradientEntryFields[] = {
    SCHEMA_VALUE(LightGradientBufferWii::Entry, r),
    SCHEMA_VALUE(LightGradientBufferWii::Entry, g),
    SCHEMA_VALUE(LightGradientBufferWii::Entry, b),
    SCHEMA_VALUE(LightGradientBufferWii::Entry, a),
};
constinit const Record kGradientEntryRecord =
    SCHEMA_RECORD(LightGradientBufferWii::Entry, "LightGradientEntry", kGradientEntryFields, 4);

// One embed stands for the whole array of 64 entries: 64 * 16 = 1024 bytes, the size the header
// asserts.
constinit const Field kLightGradientFields[] = {
    SCHEMA_EMBED(LightGradientBufferWii, data, kGradientEntryRecord),
};

// Colour and orientation take 12 bytes each, so a direction is 24 bytes and the array of them has
// no gaps.
constinit const Field kLightKitDirFields[] = {
    SCHEMA_EMBED(LightKitAsset::Direction, color, kLightColorRecord),
    SCHEMA_VALUE(LightKitAsset::Direction, orientation),
};
constinit const Record kLightKitDirRecord =
    SCHEMA_RECORD(LightKitAsset::Direction, "LightKitDirection", kLightKitDirFields, 4);

// The dir entry covers all five directions, including the one the header calls unused, because the
// members after it depend on that space: 12 + 5 * 24 = 132 is where cameraFollow lies. Three pad
// bytes then bring lookupTex to 136, a multiple of 8. lookupTex and gradients are uids, so they
// are values with nothing to fix.
constinit const Field kLightKitFields[] = {
    SCHEMA_EMBED(LightKitAsset, ambientColor, kLightColorRecord),
    SCHEMA_EMBED(LightKitAsset, dir, kLightKitDirRecord),
    SCHEMA_VALUE(LightKitAsset, cameraFollow),
    SCHEMA_VALUE(LightKitAsset, lookupTex),
    SCHEMA_VALUE(LightKitAsset, gradients),
};

}  // namespace

// The gradient holds only floats and needs alignment 4, while the kit holds 64-bit uids and needs
// 8.
constinit const Record kLightGradientAssetRecord =
    SCHEMA_RECORD(LightGradientBufferWii, "LightGradient", kLightGradientFields, 4);
constinit const Record kLightKitAssetRecord = SCHEMA_RECORD(LightKitAsset, "LightKit", kLightKitFields, 8);

SCHEMA_REGISTER(kLightGradientAssetRecord, kTypeTable);
SCHEMA_REGISTER(kLightKitAssetRecord, kTypeTable);

}  // namespace World

namespace Vuva {

using namespace Schema;

namespace {

constinit const Field kLightKitSceneFields[] = {
    SCHEMA_VALUE(LightKitSceneAsset, NPC),
    SCHEMA_VALUE(LightKitSceneAsset, Player),
    SCHEMA_VALUE(LightKitSceneAsset, Object),
    SCHEMA_VALUE(LightKitSceneAsset, Environment),
};

// The colour is listed by member path, color.r to color.b, instead of by an embedded record. The
// three floats lie at offsets 8, 12 and 16, between projectScale and intensity.
constinit const Field kLightPointSpotFields[] = {
    SCHEMA_VALUE(LightPointSpotAsset, lightType),
    SCHEMA_VALUE(LightPointSpotAsset, lightMask),
    SCHEMA_VALUE(LightPointSpotAsset, projectScale),
    SCHEMA_VALUE(LightPointSpotAsset, color.r),
    SCHEMA_VALUE(LightPointSpotAsset, color.g),
    SCHEMA_VALUE(LightPointSpotAsset, color.b),
    SCHEMA_VALUE(LightPointSpotAsset, intensity),
    SCHEMA_VALUE(LightPointSpotAsset, pos),
    SCHEMA_VALUE(LightPointSpotAsset, radius),
    SCHEMA_VALUE(LightPointSpotAsset, orientation),
    SCHEMA_VALUE(LightPointSpotAsset, coneAngles),
};

// Twelve uids of 8 bytes make up the 96-byte record. An unused model must keep its place, since
// removing one would shift those after it: ScreenQuad is at 64 because eight uids come before it.
constinit const Field kGlobalFXFields[] = {
    SCHEMA_VALUE(GlobalFX, HDRImmediateModel),
    SCHEMA_VALUE(GlobalFX, DepthOfFieldImmediateModel),
    SCHEMA_VALUE(GlobalFX, MotionBlurImmediateModel),
    SCHEMA_VALUE(GlobalFX, PostProcessImmediateModel),
    SCHEMA_VALUE(GlobalFX, SimpleShadowImmediateModel),
    SCHEMA_VALUE(GlobalFX, ShadowReceiveImmediateModel),
    SCHEMA_VALUE(GlobalFX, DecalImmediateModel),
    SCHEMA_VALUE(GlobalFX, DoF_HDR_BlurImmediateModel),
    SCHEMA_VALUE(GlobalFX, ScreenQuad),
    SCHEMA_VALUE(GlobalFX, SSAOImmediateModel),
    SCHEMA_VALUE(GlobalFX, DoF3_ImmediateModel),
    SCHEMA_VALUE(GlobalFX, LineAAImmediateModel),
};

}  // namespace

constinit const Record kLightKitSceneAssetRecord =
    SCHEMA_RECORD(LightKitSceneAsset, "LightKitScene", kLightKitSceneFields, 8);
// Alignment 4, as its widest members are floats. No SCHEMA_REGISTER line below names this record,
// so code that needs it must refer to it directly.
constinit const Record kLightPointSpotAssetRecord =
    SCHEMA_RECORD(LightPointSpotAsset, "LightPointSpot", kLightPointSpotFields, 4);
constinit const Record kGlobalFXRecord = SCHEMA_RECORD(GlobalFX, "GlobalFX", kGlobalFXFields, 8);

SCHEMA_REGISTER(kLightKitSceneAssetRecord, kTypeTable);
SCHEMA_REGISTER(kGlobalFXRecord, kTypeTable);

}  // namespace Vuva
