/*
 * Pins the runtime type table: ids, names, parents, name hashes, creation order and registered
 * routines. Each test starts from RTTID_TableInit, then compares the global tables with rows
 * written out here, or checks one table against another, such as the sorted hash table against the
 * type rows and the child lists against the parent table. Type ids serve as array indexes
 * throughout, so the position of a row matters as much as its content. The tables are shared by
 * the whole process, so the test that registers routines has to put the earlier ones back.
 */
#include "Engine/Util/RTTID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <set>

namespace {

using namespace Util;

// One expected row. tid is also the index into g_rttidDataTable, parent is compared with the
// separate parent table, and hash with the row's wmlType. A createSort of 0 means that the type
// has no place in the create order; other values count from 1.
struct EngineRow {
  unsigned tid;
  const char* tidName;
  const char* uiName;
  unsigned parent;
  unsigned hash;
  unsigned createSort;
};

// The engine's own types as the type table must hold them.
const EngineRow kEngineRows[] = {
    {0, "ROOT", "ROOT", 0, 0x0B11B42E, 0},
    {1, "Unknown", "Unknown", 0, 0x00000000, 0},
    {2, "Entity", "Entity", 0, 0x2F2AA26F, 0},
    {3, "xJQEntity", "xJQEntity", 2, 0xC30A0E5B, 0},
    {4, "RawBlob", "RawBlob", 2, 0xBDE21A8D, 1},
    {5, "GestureBlob", "GestureBlob", 2, 0x3F97B766, 2},
    {6, "NuiSpeechGrammarBlob", "NuiSpeechGrammarBlob", 2, 0xA78E40BC, 3},
    {7, "VertexDecl", "VertexDecl", 2, 0x51827566, 4},
    {8, "ShaderCodeBlob", "ShaderCodeBlob", 2, 0x1075999B, 5},
    {9, "SkeletonBlob", "SkeletonBlob", 2, 0x9E3F4786, 6},
    {10, "GenericShader", "GenericShader", 2, 0x0A208F1C, 7},
    {11, "Geometry", "Geometry", 2, 0xC024776E, 0},
    {12, "StaticGeometry", "StaticGeometry", 11, 0x86EF2978, 22},
    {13, "SkinGeometry", "SkinGeometry", 11, 0x66EC031B, 23},
    {14, "ImmediateGeometry", "ImmediateGeometry", 2, 0x3206524B, 24},
    {15, "LightGradient", "LightGradient", 2, 0x5989E14E, 8},
    {16, "RenderCustomizerBase", "RenderCustomizerBase", 2, 0x22283502, 0},
    {17, "Font", "Font", 2, 0x09761067, 11},
    {18, "FontAssetBlob", "FontAsset", 2, 0xC923DEA5, 9},
    {19, "Texture", "Art: Texture", 2, 0x2952081F, 10},
    {20, "NuiSpeechGrammarAsset", "NuiSpeechGrammarAsset", 2, 0xAD2E9721, 12},
    {21, "GestureAsset", "GestureAsset", 2, 0x7A06501F, 13},
    {22, "NuiViewSettings", "NuiViewSettings", 2, 0x5D549E06, 14},
    {23, "RawAsset", "RawAsset", 2, 0x1A170D14, 15},
    {24, "Curve", "Curve", 2, 0xA39020D3, 16},
    {25, "LightKit", "Art: Light Kit", 2, 0xB604E800, 17},
    {26, "LightKitScene", "Art: Light Kit: Env", 2, 0x8E2ADD70, 18},
    {27, "RenderMode", "Art: Render Mode", 2, 0x714C4581, 19},
    {28, "Effect", "Effect", 2, 0xA0DB9C91, 20},
    {29, "Material", "Art: Material", 2, 0x189F55BF, 21},
    {30, "UVMovementSettings", "Art: UV Scrolling", 16, 0x2F2F3873, 166},
    {31, "TextureAnimationSettings", "Art: UV Sequence Animation", 16, 0x0A7BD900, 25},
    {32, "DTRMovieSettings", "DTR Movie (deprecated - use Video Renderer)", 16, 0xBE29D785, 26},
    {33, "DTRFrontBufferSettings", "DTR FrontBuffer", 16, 0x1B8F3B8A, 27},
    {34, "DTRViewportSettings", "DTR Viewport", 16, 0x24CC1D03, 28},
    {35, "Model", "Art: Model", 2, 0x5247BB31, 36},
    {36, "ShadowSettings", "Shadow Settings", 2, 0xFC13350B, 81},
    {37, "ShadowMapSettings", "Shadow Map Settings", 2, 0xD349AF5B, 29},
    {38, "SSAOSettings", "SSAO Settings", 2, 0x15AEFF75, 30},
    {39, "ToonSettings", "Toon Settings", 2, 0x95D0CC15, 31},
    {40, "ImmediateModel", "Immediate Model", 2, 0xCF187818, 32},
    {41, "ComboAnimBlob", "Animation", 2, 0x9B14DD74, 33},
    {42, "AnimBlendNode", "Animation Node - Blend", 2, 0xC8579886, 184},
    {43, "AnimParamNode", "Animation Node - Parameterized", 2, 0x0B3FA4E2, 181},
    {44, "AnimSelectNode", "Animation Node - Select", 2, 0x3DCA3067, 182},
    {45, "AnimSequenceNode", "Animation Node - Sequence", 2, 0x00C96EFC, 183},
    {46, "BoneMask", "Bone Mask", 2, 0xF33D4358, 37},
    {47, "CameraFlyBlob", "CameraFlythrough", 2, 0xACE8C832, 34},
    {48, "Clip", "CinematicClip", 2, 0x090E5BE8, 82},
    {49, "CinematicBlob", "Cinematic", 2, 0xC5087DAD, 83},
    {50, "CollisionMeshBlob", "Art: Collision Mesh", 2, 0xBA0466EB, 35},
    {51, "GlobalFX", "GlobalFX", 2, 0xEF649009, 38},
    {52, "SoundBankWrap", "SoundBankWrap", 3, 0xC9F2C7F9, 39},
    {53, "ScaleformBlob", "Scaleform Asset", 2, 0x21AA26F6, 40},
    {54, "StringsAsset", "Strings Asset", 2, 0xC414A526, 41},
    {55, "ScaleformTexture", "Art: ScaleformTexture", 2, 0xB8FABA65, 42},
    {56, "RVLFaceLib", "RVLFaceLib", 2, 0x9F998CDC, 43},
    {57, "Basic3D", "Basic3D", 2, 0x2D6F3953, 84},
    {58, "BasicBox", "BasicBox", 2, 0x3FEE48F9, 44},
    {59, "BasicCurve", "BasicCurve", 2, 0xAED3DDC5, 45},
    {60, "BasicLightPointSpot", "BasicLightPointSpot", 2, 0xE6022A1A, 46},
    {61, "BasicMarker", "BasicMarker", 2, 0xEA804EE8, 47},
    {62, "BasicPolygon", "BasicPolygon", 2, 0x778AD1F8, 48},
    {63, "BasicRectangle", "BasicRectangle", 2, 0x63AB1F15, 49},
    {64, "BasicSphere", "BasicSphere", 2, 0xD58F2EAF, 50},
};

// The game layer's case-folding name hash: bytes with bits 5 and 6 set lose bit 5.
unsigned FoldedHash(const char* s) {
  // An unsigned accumulator wraps modulo 2 to the power 32, which is what keeps the result well
  // defined for long names.
  unsigned h = 0;
  for (; *s; ++s) {
    // Read as signed, so a byte above 0x7F is sign-extended before it is added. Reading it as
    // unsigned would change the hash of names with such bytes.
    int c = static_cast<signed char>(*s);
    // Works on bits, not letters: 'a' (0x61) becomes 'A' (0x41), but '{' (0x7B) becomes '[' (0x5B)
    // as well. Digits and '_' lack one of the two bits and stay as they are.
    if ((c & 0x60) == 0x60) c &= ~0x20;
    // "ROOT" has the bytes 82, 79, 79, 84, so the steps give 82, 10821, 1417630 and 185709614,
    // which is the 0x0B11B42E of the first engine row.
    h = h * 131u + static_cast<unsigned>(c);
  }
  return h;
}

// Initialises the table before every test. As the tests share one process, this relies on repeated
// calls being harmless, which ChildListsInIncreasingIdOrder checks.
class TypeTable : public ::testing::Test {
 protected:
  void SetUp() override { RTTID_TableInit(); }
};

TEST_F(TypeTable, EngineRowsAreExact) {
  // Asserted first because the loop uses each tid as an index. The counts fit together: 309 types
  // less the 14 with createSort 0, counted in CreateOrder, leave 295.
  ASSERT_EQ(g_rttidMaxType, 309u);
  ASSERT_EQ(g_rttidCreateCount, 295u);  // the movie-texture list (308), then locators (305), come last
  for (const EngineRow& r : kEngineRows) {
    const RTTID_Data& d = g_rttidDataTable[r.tid];
    // Names the row in a failure message, as the failing line is the same for all rows.
    SCOPED_TRACE(r.tidName);
    EXPECT_EQ(d.tid, r.tid);
    EXPECT_STREQ(d.tidName, r.tidName);
    EXPECT_STREQ(d.uiName, r.uiName);
    EXPECT_EQ(g_rttidParentTable[r.tid], r.parent);
    EXPECT_EQ(d.wmlType, r.hash);
    EXPECT_EQ(d.createSort, r.createSort);
  }
}

// Every row's schema type name, whose hash is the row's type hash. Null: a
// reserved row, which has none, or an engine row whose hash is given with
// the table as a number (Unknown, xJQEntity, FontAssetBlob, CinematicBlob).
// "zFogAsset" (92) and "MATSItem" (145) name kinds whose schema names the
// type table's sources do not give; every other name is a documented one.
struct SchemaName {
  unsigned tid;
  const char* name;
};
// Holds one entry per type id, in order, because the test indexes it by id. That is why ids
// without a name keep a null entry: dropping one would shift all the entries after it.
const SchemaName kSchemaNames[] = {
    {0, "ROOT"}, {1, nullptr}, {2, "Entity"}, {3, nullptr}, {4, "RawBlob"}, {5, "GestureBlob"},
    {6, "NuiSpeechGrammarBlob"}, {7, "VertexDecl"}, {8, "ShaderCodeBlob"}, {9, "SkeletonBlob"},
    {10, "GenericShader"}, {11, "Geometry"}, {12, "StaticGeometry"}, {13, "SkinGeometry"},
    {14, "ImmediateGeometry"}, {15, "LightGradient"}, {16, "RenderCustomizerBase"}, {17, "Font"}, {18, nullptr},
    {19, "Texture"}, {20, "NuiSpeechGrammarAsset"}, {21, "GestureAsset"}, {22, "NuiViewSettings"},
    {23, "RawAsset"}, {24, "Curve"}, {25, "LightKit"}, {26, "LightKitScene"}, {27, "RenderMode"}, {28, "Effect"},
    {29, "Material"}, {30, "UVMovementSettings"}, {31, "TextureAnimationSettings"}, {32, "DTRMovieSettings"},
    {33, "DTRFrontBufferSettings"}, {34, "DTRViewportSettings"}, {35, "Model"}, {36, "ShadowSettings"},
    {37, "ShadowMapSettings"}, {38, "SSAOSettings"}, {39, "ToonSettings"}, {40, "ImmediateModel"},
    {41, "ComboAnimBlob"}, {42, "AnimBlendNode"}, {43, "AnimParamNode"}, {44, "AnimSelectNode"},
    {45, "AnimSequenceNode"}, {46, "BoneMask"}, {47, "CameraFly"}, {48, "Clip"}, {49, nullptr},
    {50, "CollisionMesh"}, {51, "GlobalFX"}, {52, "SoundBankWrap"}, {53, "ScaleformAsset"}, {54, "StringsAsset"},
    {55, "ScaleformTexture"}, {56, "RVLFaceLib"}, {57, "Basic3D"}, {58, "BasicBox"}, {59, "BasicCurve"},
    {60, "BasicLightPointSpot"}, {61, "BasicMarker"}, {62, "BasicPolygon"}, {63, "BasicRectangle"},
    {64, "BasicSphere"}, {65, "Collidable"}, {66, nullptr}, {67, nullptr}, {68, nullptr}, {69, "OyFloatingObject"},
    {70, "xSceneObj"}, {71, "xEnt"}, {72, "NPC_Entity"}, {73, "NPC_Base"}, {74, nullptr}, {75, "UIDReference"},
    {76, "SoundCue"}, {77, "zOneLiner"}, {78, "SoundFX"}, {79, "SoundFXMultiple"}, {80, "SoundWiimoteSpeakerList"},
    {81, "SoundsNamed"}, {82, "Advertisement"}, {83, "Light_Effect_Flicker"}, {84, "Light_Effect_Strobe"},
    {85, "Rumble"}, {86, "Decal"}, {87, "Rumble_Box_Emitter"}, {88, "Reflection"}, {89, "OverlayAnimationSet"},
    {90, "BSP"}, {91, "RainControl"}, {92, "zFogAsset"}, {93, "CamFirstPersonParamWrap"},
    {94, "CamLockedOnTargetParamWrap"}, {95, "Camera"}, {96, "CameraD"}, {97, "MG2PCamera"}, {98, "CurveCamera"},
    {99, "Subtitles"}, {100, "Conditional"}, {101, "Counter"}, {102, "AnimationSet"}, {103, "Dispatcher"},
    {104, nullptr}, {105, "Group"}, {106, "MovePoint"}, {107, "ViewportTexture"}, {108, "AnimList"},
    {109, "PlayerTemplate"}, {110, nullptr}, {111, "PlayerJQ"}, {112, "Platform"}, {113, "Skydome"},
    {114, "PlayerAICommand"}, {115, "PlayerAICommandGroup"}, {116, "ConsoleCommand"}, {117, "NetProxy"},
    {118, "Script"}, {119, "SimpleObject"}, {120, "Timer"}, {121, "TriggerPhantom"}, {122, "TriggerJQ"},
    {123, "TriggerEnt"}, {124, "TriggerOnScreen"}, {125, "TriggerBSPVisibility"}, {126, "SoundAlertSettings"},
    {127, "UIDModelReference"}, {128, "FMVReference"}, {129, "SaveLoad"}, {130, "WallNet"}, {131, "Direction"},
    {132, "PlayerRespawnPoint"}, {133, "Portal"}, {134, "EventSpy"}, {135, "PolygonalVolume"},
    {136, "CylinderAsset"}, {137, "ElectricPoint"}, {138, "ElectricArc"}, {139, "CollectibleSpawner"},
    {140, "Interaction"}, {141, "FloatingCollectible"}, {142, "BreakawayPlatform"}, {143, "Destructible"},
    {144, "CinematicPlayer"}, {145, "MATSItem"}, {146, "SpeechRecognizer"}, {147, "GesturePattern"},
    {148, "NatalMaskEvaluator"}, {149, "NavMarker"}, {150, "NavLink"}, {151, "WallNetGroup"}, {152, "BehaviorSet"},
    {153, "BehaviorTree"}, {154, "ExercisePeripheralScreens"}, {155, "Button_Masher_Widget"},
    {156, "DifficultyAdjuster"}, {157, "SoundMask"}, {158, "Env"}, {159, "ScreenWarp"}, {160, "TemplateInst"},
    {161, nullptr}, {162, nullptr}, {163, "ViewportWrapperAsset"}, {164, nullptr}, {165, nullptr}, {166, nullptr},
    {167, "NatalPose"}, {168, nullptr}, {169, "PlayerMoveActivator"}, {170, "PlayerMoveActivatorSet"},
    {171, "NatalPoseWatcher"}, {172, "NPC_Combat"}, {173, "NPC_Perception"}, {174, "GesturePiece"}, {175, nullptr},
    {176, "GesturePieceGroup"}, {177, "GestureOrientation"}, {178, "QuickGesture"}, {179, "KWOBGestureHUD"},
    {180, "Exercise"}, {181, "Exercise2"}, {182, nullptr}, {183, "ExerciseProgram"}, {184, "ExerciseSession"},
    {185, "DLCSessionGroup"}, {186, "DLCExerciseGroup"}, {187, "Accomplishment"}, {188, "Movie"},
    {189, "GestureRate"}, {190, "GestureSubChain"}, {191, "GestureCombo"}, {192, nullptr}, {193, nullptr},
    {194, nullptr}, {195, nullptr}, {196, nullptr}, {197, nullptr}, {198, nullptr}, {199, nullptr}, {200, nullptr},
    {201, nullptr}, {202, nullptr}, {203, nullptr}, {204, nullptr}, {205, nullptr}, {206, nullptr}, {207, nullptr},
    {208, nullptr}, {209, nullptr}, {210, nullptr}, {211, "PlayerCustomizationLoadSet"},
    {212, "PlayerCustomizationMaster"}, {213, "PlayerCustomizationBodyType"}, {214, "PropSwapKWOB"},
    {215, "PlayerCustomizationTextureSet"}, {216, "PlayerCustomizationColorSet"},
    {217, "PlayerCustomizationTattooSet"}, {218, "PlayerCustomizationMaterialSet"},
    {219, "PlayerCustomizationTrainer"}, {220, "PlayerCustomizationFighter"}, {221, "PlayerCustomizationPreset"},
    {222, "HazardAsset"}, {223, "HazardPlaced"}, {224, nullptr}, {225, nullptr}, {226, nullptr}, {227, nullptr},
    {228, nullptr}, {229, nullptr}, {230, nullptr}, {231, nullptr}, {232, nullptr}, {233, "DamageVFXTable"},
    {234, nullptr}, {235, "Icon"}, {236, "Objective"}, {237, nullptr}, {238, "CoverSpot"},
    {239, "ProjectileSpawner"}, {240, nullptr}, {241, nullptr}, {242, nullptr}, {243, nullptr},
    {244, "Flythrough"}, {245, "Camera_Tweak"}, {246, "CamTweakCurve"}, {247, "text_box"},
    {248, "Player_Location_Ent_Connector"}, {249, "Reference"}, {250, "StringReference"},
    {251, "Function_Generator"}, {252, "UI_Text"}, {253, "UI_User_String"}, {254, "UI_Image"}, {255, "UI_Model"},
    {256, "UI_Box"}, {257, "UI_Controller"}, {258, "ScaleformPlayer"}, {259, "UI_Motion"}, {260, "UI_Group"},
    {261, "ControlPoint"}, {262, "HudKWOB"}, {263, nullptr}, {264, nullptr}, {265, nullptr}, {266, nullptr},
    {267, nullptr}, {268, "Rumble_Spherical_Emitter"}, {269, "ScreenFade"}, {270, "ShrapnelAssetDef"},
    {271, "Light"}, {272, nullptr}, {273, nullptr}, {274, nullptr}, {275, "NPCRegulatorRuleGroup"},
    {276, "NPCRegulatorRule"}, {277, "NPCRegulator"}, {278, "NPCSpawnerRuleSet"}, {279, "NPCSpawnerRulePopulate"},
    {280, "NPCSpawnerRuleWave"}, {281, "NPCSpawnerRuleQueue"}, {282, "NPCSpawnerSpawnPointFilter"},
    {283, "NPCSpawner"}, {284, nullptr}, {285, nullptr}, {286, "NPCTemplate"}, {287, "NPCGeneric"}, {288, "Scene"},
    {289, "transition_time"}, {290, "binary_poi"}, {291, "CheckPoint"}, {292, "Springboard"}, {293, "Ribbon"},
    {294, nullptr}, {295, "UI_Flash_On_Screen_Text"}, {296, nullptr}, {297, "GradientCurve"},
    {298, "GenericCurve"}, {299, "FXParticleSystem"}, {300, "FXObjectSystem"}, {301, "FXBlend"}, {302, "FXSpawn"},
    {303, "FXInstance"}, {304, "CharacterAssets"}, {305, "LOCATOR"}, {306, nullptr}, {307, "FXScreenWarp"},
    {308, "ScaleformTextures"},
};

// The rows whose schema name is not their type name. Four are the blob and
// object rows that are well known to differ; the movie row (188) is a fifth,
// easily missed: its records are typed "Movie", the name its own record and
// its fix-up case carry, while the table calls the type MovieAsset.
constexpr unsigned kOtherNames[] = {RTTID_CameraFlyBlob, RTTID_CollisionMeshBlob, RTTID_ScaleformBlob,
                                    RTTID_SimpleObjectJQ, RTTID_MovieAsset};

TEST_F(TypeTable, EveryRowHashesItsSchemaName) {
  // Stops the test before the loop when the lengths differ, since a longer type table would carry
  // the index past the end of this array.
  ASSERT_EQ(sizeof(kSchemaNames) / sizeof(kSchemaNames[0]), g_rttidMaxType);
  char reserved[32];
  for (unsigned t = 0; t < g_rttidMaxType; ++t) {
    const SchemaName& row = kSchemaNames[t];
    const RTTID_Data& d = g_rttidDataTable[t];
    SCOPED_TRACE(d.tidName);
    // Catches an entry that is out of place, which would otherwise show up as a confusing hash
    // mismatch.
    ASSERT_EQ(row.tid, t);
    // Builds the name a reserved row must carry, such as "Reserved66" for id 66. The longest has
    // 11 characters, so 32 bytes are ample.
    std::snprintf(reserved, sizeof reserved, "Reserved%u", t);
    if (!row.name) {
      // Below 65 a null name marks an engine row, whose hash EngineRowsAreExact compares as a
      // number. From 65 up it marks a reserved row, whose hash must come from its generated name.
      if (t >= 65) {
        EXPECT_STREQ(d.tidName, reserved);
        EXPECT_EQ(d.wmlType, FoldedHash(reserved));
      }
      continue;
    }
    // The hash belongs to the schema name, so for the rows in kOtherNames hashing tidName instead
    // would fail.
    EXPECT_EQ(d.wmlType, FoldedHash(row.name)) << "the hash of " << row.name;
    const bool other = std::find(std::begin(kOtherNames), std::end(kOtherNames), t) != std::end(kOtherNames);
    // Compared without regard to case, as the hash folds letter case too. The check works both
    // ways: a listed row whose names now agree fails just like an unlisted row whose names differ.
    EXPECT_EQ(strcasecmp(d.tidName, row.name) != 0, other) << row.name;
  }
}

TEST_F(TypeTable, GameRowsHaveLowerParents) {
  // A parent with a lower id makes every walk up the chain strictly descend, so it has to end and
  // cannot loop. The rows below 65 have their parents pinned one by one in kEngineRows.
  for (unsigned t = 65; t < g_rttidMaxType; ++t) EXPECT_LT(g_rttidParentTable[t], t) << g_rttidDataTable[t].tidName;
  // Ids spread over the game range are pinned as numbers, since the tables in this test depend on
  // exact positions.
  EXPECT_EQ(RTTID_OyFloatingObject, 69u);
  EXPECT_EQ(RTTID_xSceneObj, 70u);
  EXPECT_EQ(g_rttidParentTable[RTTID_xEnt], 70u);
  EXPECT_EQ(RTTID_Group, 105u);
  EXPECT_EQ(RTTID_PlayerJQ, 111u);
  EXPECT_STREQ(g_rttidDataTable[RTTID_PlayerJQ].uiName, "Player");
  EXPECT_EQ(RTTID_NPCGeneric, 287u);
  EXPECT_EQ(RTTID_Springboard, 292u);
  EXPECT_EQ(RTTID_FXScreenWarp, 307u);
}

TEST_F(TypeTable, HashTableSortedWithUnknownFirst) {
  // Unknown has hash 0, the smallest unsigned value, so in ascending order it can stand nowhere
  // but first.
  EXPECT_EQ(g_rttidHash[0].wmlTypeID, 0u);
  EXPECT_EQ(g_rttidHash[0].tid, RTTID_Unknown);
  // The strict comparison proves two things at once: ascending order, which a binary search needs,
  // and no two types with the same hash.
  for (unsigned i = 1; i < g_rttidMaxType; ++i) EXPECT_LT(g_rttidHash[i - 1].wmlTypeID, g_rttidHash[i].wmlTypeID);
}

TEST_F(TypeTable, EveryHashFindsItsType) {
  std::set<unsigned> hashes;
  for (unsigned t = 0; t < g_rttidMaxType; ++t) {
    // Looking up a row's own hash must lead back to that row; a hash shared with another type
    // would give the wrong id for one of them.
    EXPECT_EQ(RTTID_FindTypeByHash(g_rttidDataTable[t].wmlType), t) << g_rttidDataTable[t].tidName;
    hashes.insert(g_rttidDataTable[t].wmlType);
  }
  // A set drops duplicates, so a size equal to the type count means that all hashes differ.
  EXPECT_EQ(hashes.size(), g_rttidMaxType);
  EXPECT_EQ(RTTID_FindTypeByHash(0x2F2AA26Fu), RTTID_Entity);
  // Near and far misses: just above the lowest hash, one above Entity's 0x2F2AA26F, and the
  // largest value there is.
  for (unsigned missing : {0x00000001u, 0x2F2AA270u, 0xFFFFFFFFu}) {
    // First makes sure that no type has this hash, for otherwise a result of 0 would be the wrong
    // thing to expect.
    ASSERT_EQ(hashes.count(missing), 0u);
    // 0 is also the id of ROOT, so a caller cannot tell an unknown hash from ROOT by the result
    // alone.
    EXPECT_EQ(RTTID_FindTypeByHash(missing), 0u);
  }
}

TEST_F(TypeTable, IsTypeWalksTheParentChain) {
  // StaticGeometry (12) has parent Geometry (11), whose parent is Entity (2), so the chain holds
  // both. SkinGeometry (13) is a sibling and is not on it.
  EXPECT_TRUE(IsType(RTTID_StaticGeometry, RTTID_Geometry));
  EXPECT_FALSE(IsType(RTTID_StaticGeometry, RTTID_SkinGeometry));
  EXPECT_TRUE(IsType(RTTID_StaticGeometry, RTTID_Entity));
  EXPECT_TRUE(IsType(RTTID_NPCGeneric, RTTID_NPC_Base));
  EXPECT_TRUE(IsType(RTTID_NPCGeneric, RTTID_xSceneObj));
  EXPECT_TRUE(IsType(RTTID_Platform, RTTID_xJQEntity));
  // The relation runs one way, from a type up to its ancestors.
  EXPECT_FALSE(IsType(RTTID_Geometry, RTTID_StaticGeometry));
  // The root is nobody's ancestor.
  EXPECT_TRUE(IsType(0, 0));
  // Reaching 0 ends the walk without counting as a match, so asking for type 0 succeeds just for 0
  // itself, although every chain ends there.
  EXPECT_FALSE(IsType(RTTID_Entity, 0));
  EXPECT_FALSE(IsType(RTTID_Unknown, 0));
  // 309 is the first id past the table. Equal arguments are not enough: an id outside the table is
  // of no type, not even its own.
  EXPECT_FALSE(IsType(309, 309));
  EXPECT_FALSE(IsType(5000, RTTID_Entity));

  // Against the ancestors read straight from the parent table, for all pairs.
  for (unsigned t = 0; t < g_rttidMaxType; ++t) {
    // Starts with the type itself, because a type counts as its own kind.
    std::set<unsigned> ancestors = {t};
    // Stops at 0 without adding it, which keeps the root out. For StaticGeometry the set becomes
    // 12, 11, 2, while for ROOT the loop does not run and the set is just 0.
    for (unsigned a = g_rttidParentTable[t]; a != 0; a = g_rttidParentTable[a]) ancestors.insert(a);
    for (unsigned b = 0; b < g_rttidMaxType; ++b) {
      // Asserted, not merely expected: there are 95481 pairs, and one wrong link could otherwise
      // fail a great many of them.
      ASSERT_EQ(IsType(t, b), ancestors.count(b) == 1) << t << " under " << b;
    }
  }
}

// The template form of IsType takes its target id from the class constant kRTTID, so a class with
// nothing else in it is enough and no object is needed.
struct AnimBlobEntity {
  static constexpr unsigned kRTTID = RTTID_ComboAnimBlob;
};
struct AnyEntity {
  static constexpr unsigned kRTTID = RTTID_Entity;
};

TEST_F(TypeTable, TemplateFormUsesTheClassTypeId) {
  EXPECT_TRUE(IsType<AnimBlobEntity>(RTTID_ComboAnimBlob));
  // The class is the ancestor asked for and the argument is the type tested. AnimBlendNode sits
  // beside ComboAnimBlob under Entity, so this is false and the Entity form below is true.
  EXPECT_FALSE(IsType<AnimBlobEntity>(RTTID_AnimBlendNode));
  EXPECT_TRUE(IsType<AnyEntity>(RTTID_AnimBlendNode));
}

TEST_F(TypeTable, ChildListsInIncreasingIdOrder) {
  // Geometry has exactly two children, 12 and 13, which makes the whole list short enough to check
  // link by link.
  const RTTID_Data* c = g_rttidDataTable[RTTID_Geometry].children;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tid, RTTID_StaticGeometry);
  ASSERT_NE(c->childNext, nullptr);
  EXPECT_EQ(c->childNext->tid, RTTID_SkinGeometry);
  EXPECT_EQ(c->childNext->childNext, nullptr);

  unsigned linked = 0;
  for (unsigned t = 0; t < g_rttidMaxType; ++t) {
    // Starting at 0 also keeps ROOT out of its own list: its parent entry is 0, but a child with
    // id 0 would fail the strict comparison.
    unsigned last = 0;
    for (const RTTID_Data* k = g_rttidDataTable[t].children; k; k = k->childNext) {
      EXPECT_EQ(g_rttidParentTable[k->tid], t);
      // Strictly increasing ids rule out a repeated child as well as a wrong order.
      EXPECT_GT(k->tid, last);
      last = k->tid;
      ++linked;
    }
  }
  // Together with the parent check above, a total of 308 means that each type except ROOT is
  // linked exactly once, under its own parent.
  EXPECT_EQ(linked, g_rttidMaxType - 1);  // everything but the root
  RTTID_TableInit();                      // a second call changes nothing
  EXPECT_EQ(g_rttidDataTable[RTTID_Geometry].children->tid, RTTID_StaticGeometry);
}

TEST_F(TypeTable, CreateOrder) {
  EXPECT_EQ(g_rttidDataTable[RTTID_RawBlob].createSort, 1u);
  EXPECT_EQ(g_rttidDataTable[RTTID_ROOT].createSort, 0u);
  unsigned withoutCreate = 0;
  // Each comparison adds 0 or 1, so the sum counts the types outside the create order.
  for (unsigned t = 0; t < g_rttidMaxType; ++t) withoutCreate += g_rttidDataTable[t].createSort == 0;
  // Six of these are the engine rows with createSort 0: ROOT, Unknown, Entity, xJQEntity, Geometry
  // and RenderCustomizerBase. The other eight have ids of 65 or more.
  EXPECT_EQ(withoutCreate, 14u);
  for (unsigned j = 0; j < g_rttidCreateCount; ++j) {
    // The create table and createSort are inverses of each other, shifted by one because 0 is
    // taken as the mark for no place: entry 0 is RawBlob, with createSort 1.
    EXPECT_EQ(g_rttidDataTable[g_rttidCreateTable[j].tid].createSort, j + 1);
  }
}

// The routines here are told apart by address and are not called, so their bodies do not matter.
// Two create routines are needed to see one replace the other.
World::Entity* CreateNothing(World::EntityHandleBase*, void*) { return nullptr; }
World::Entity* CreateOther(World::EntityHandleBase*, void*) { return nullptr; }
bool FixNothing(void*, u32, u32) { return true; }

TEST_F(TypeTable, RoutinesRegisterByTypeId) {
  // Kept so that the routine in place before this test can be restored at its end.
  const RTTID_CreateCB shaderCodeCreate = g_rttidDataTable[RTTID_ShaderCodeBlob].createCB;
  EXPECT_TRUE(RTTID_SetCreateCB(RTTID_ShaderCodeBlob, &CreateNothing));
  EXPECT_EQ(g_rttidDataTable[RTTID_ShaderCodeBlob].createCB, &CreateNothing);
  // createSort counts from 1, so the index is one less: ShaderCodeBlob has 5 and sits at index 4.
  // The routine is stored in the type row and in the create table, and both have to change
  // together.
  const unsigned pos = g_rttidDataTable[RTTID_ShaderCodeBlob].createSort - 1;
  EXPECT_EQ(g_rttidCreateTable[pos].createCB, &CreateNothing);
  EXPECT_TRUE(RTTID_SetCreateCB(RTTID_ShaderCodeBlob, &CreateOther));  // replaces
  EXPECT_EQ(g_rttidDataTable[RTTID_ShaderCodeBlob].createCB, &CreateOther);

  // Routines registered at start-up are put back at the end.
  const RTTID_FixCB textureFix = g_rttidDataTable[RTTID_Texture].fixCB;
  EXPECT_TRUE(RTTID_SetFixCB(RTTID_Texture, &FixNothing));
  EXPECT_EQ(g_rttidDataTable[RTTID_Texture].fixCB, &FixNothing);

  // Types outside the create order, and ids outside the table, are refused.
  EXPECT_FALSE(RTTID_SetCreateCB(RTTID_Geometry, &CreateNothing));
  // A refused call must leave the row as it was, without storing half of the registration.
  EXPECT_EQ(g_rttidDataTable[RTTID_Geometry].createCB, nullptr);
  EXPECT_FALSE(RTTID_SetCreateCB(309, &CreateNothing));
  EXPECT_FALSE(RTTID_SetFixCB(309, &FixNothing));

  // A registrar without a fix routine leaves the row's own one in place.
  const RTTID_CreateCB lightKitCreate = g_rttidDataTable[RTTID_LightKit].createCB;
  const RTTID_FixCB lightKitFix = g_rttidDataTable[RTTID_LightKit].fixCB;
  {
    // Registration happens in the constructor, which takes the id, then the fix routine, then the
    // create routine. A null fix routine means "keep the present one" and does not clear it.
    RTTID_Registrar reg(RTTID_LightKit, nullptr, &CreateNothing);
    EXPECT_EQ(g_rttidDataTable[RTTID_LightKit].createCB, &CreateNothing);
    EXPECT_EQ(g_rttidDataTable[RTTID_LightKit].fixCB, lightKitFix);
  }

  // The tables outlive this test and a further RTTID_TableInit changes nothing, so without these
  // calls the test's routines would stay registered for later tests. LightKit's fix routine was
  // not altered and needs no restoring.
  RTTID_SetCreateCB(RTTID_ShaderCodeBlob, shaderCodeCreate);
  RTTID_SetCreateCB(RTTID_LightKit, lightKitCreate);
  RTTID_SetFixCB(RTTID_Texture, textureFix);
}

}  // namespace
