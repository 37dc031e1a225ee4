// Registration of record declarations and the typed-slot dispatch: the cases
// of Vuva::FixWmlType are a table of (type-name hash, declaration) pairs kept
// sorted by hash, filled by the declarations' registrars.
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Schema {

namespace {

// Room for every schema type of the system and a few more.
constexpr int kMaxCases = 640;

// One layout serves both tables below. The record is kept by address and nothing is copied, so a
// declaration has to outlive its entry.
struct Case {
  u32 hash;
  const Record* record;
};

// Constant initialization makes the table ready before any dynamic constructor runs, so a
// Registrar that is a global in another source file can insert into it whatever the link order.
// Entries 0 to gCaseCount - 1 are in ascending hash order with no hash twice; LowerBound depends
// on that, and SetWmlCase, the one writer, preserves it.
constinit Case gCases[kMaxCases] = {};
constinit int gCaseCount = 0;

// The index of the first case whose hash is not below hash.
int LowerBound(u32 hash) {
  // Halves the range [lo, hi) until it is empty. With hashes 10, 20, 30 and a search for 20: mid
  // is 1, hi becomes 1, mid is 0, lo becomes 1, and the result is 1. A search for 40 gives 3,
  // which equals gCaseCount, so a caller must test the index before it reads the entry.
  int lo = 0, hi = gCaseCount;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (gCases[mid].hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The declarations registered for type-table rows, for the writers.
constexpr int kMaxRows = 400;
// Kept in order of registration, not by hash, which is why FindDeclaration scans it from the
// front. A hash may occur twice here; the earlier entry is the one found.
constinit Case gRows[kMaxRows] = {};
constinit int gRowCount = 0;

// The schema type names the typed-slot fix-up has a case for: a declaration
// registered for a type-table row under one of them is that case as well.
// Sorted (plain byte order) for the search.
constexpr const char* kCaseNames[] = {
    "Accomplishment", "ActionNode", "Action_HandleEvent", "Action_NPC_Debug_Text", "Action_NPC_ElectricArc",
    "Action_NPC_Escort", "Action_NPC_Flee", "Action_NPC_Flutter", "Action_NPC_Follow",
    "Action_NPC_FollowPerceptionTarget", "Action_NPC_FollowPlayer", "Action_NPC_FollowProjectile",
    "Action_NPC_GestureCorrect", "Action_NPC_GestureCorrectOverTime", "Action_NPC_MoveTo", "Action_NPC_Orbit",
    "Action_NPC_PathFollowMP", "Action_NPC_PathThruMPsShifted", "Action_NPC_Shoot", "Action_SendEvent",
    "Advertisement", "AmmunitionAsset", "AnimList", "AnimParamNode", "AnimSelectNode", "AnimSequenceNode",
    "AnimSound", "AnimVFX", "AnimationSet", "ArcadeGestureCombo", "ArcadeGestureComboSet", "BSP", "Basic3D",
    "BasicCurve", "BasicPolygon", "BehaviorSet", "BehaviorTree", "BranchSwitch", "BreakawayPlatform", "BugSpawner",
    "Button_Masher_Widget", "CamBaseParamWrap", "CamDriverParamWrap", "CamFirstPersonParamWrap",
    "CamLockedOnTargetParamWrap", "CamThirdPersonParamWrap", "CamTweakCurve", "Camera", "CameraD", "Camera_Tweak",
    "CarryableDropZone", "CarryableObject", "CharacterAssets", "CheckPoint", "CinematicPlayer", "Clip", "Cloud",
    "CollectibleAsset", "CollectibleSpawner", "ColorCurveWithMinMax", "ConditionNode",
    "Condition_NPC_SphereCollided", "Conditional", "ConsoleCommand", "ControlPoint", "Counter", "CoverSpot",
    "CurrencyAsset", "Curve", "CurveCamera", "CylinderAsset", "DLCExerciseGroup", "DLCSessionGroup", "DTRControls",
    "DTRMovieSettings", "DamageVFXTable", "Decal", "Destructible", "DifficultyAdjuster", "Direction", "Dispatcher",
    "ElectricArc", "ElectricPoint", "Env", "EventActionKWOBShowHUDTextPrompt", "EventActionOneString",
    "EventActionTextboxOn", "EventActionTextboxSetStringDuration", "EventArrayElement", "EventSpy", "Exercise",
    "Exercise2", "ExerciseCmd", "ExerciseCmdList", "ExercisePeripheralScreens", "ExerciseProgram",
    "ExerciseSession", "ExplosionAsset", "FMVReference", "FXBlend", "FXInstance", "FXObjectSystem",
    "FXParticleSystem", "FXScreenWarp", "FXSpawn", "FloatingCollectible", "Flythrough", "FootstepDetectorConfig",
    "Function_Generator", "GenericCurve", "GestureCombo", "GestureMotion", "GestureOrientation", "GesturePattern",
    "GesturePiece", "GesturePieceGroup", "GestureRate", "GestureSubChain", "GradientCurve",
    "GrenadeAmmunitionAsset", "Group", "HazardAsset", "HazardPlaced", "HealthAsset", "HudKWOB", "HudMIRB",
    "HudVUNT", "Icon", "ImmediateInstance", "InputMapping", "Interaction", "InventoryItemAsset",
    "KWOBFighterLogic", "KWOBGestureHUD", "KWOBUnlockableItemAsset", "KWOB_ShowHUD_TextPrompt", "LOCATOR", "Light",
    "Light_Effect_Flicker", "Light_Effect_Strobe", "LinkAsset", "LinkAssetBaseNew", "LoadingScreen",
    "LoadingScreenElement", "MG2PCamera", "MIRBBrimboldMinigame", "MIRBPlayerTemplate", "ModelInstance",
    "ModelVolume", "MovePoint", "Movie", "NPCAsset", "NPCCounterPattern", "NPCGeneric", "NPCGroupAsset",
    "NPCRegulator", "NPCRegulatorRule", "NPCRegulatorRuleGroup", "NPCSpawner", "NPCSpawnerRule",
    "NPCSpawnerRulePopulate", "NPCSpawnerRuleQueue", "NPCSpawnerRuleSet", "NPCSpawnerRuleWave",
    "NPCSpawnerSpawnPointFilter", "NPCStruct", "NPCTemplate", "NPC_Action_MovementData", "NPC_Combat",
    "NPC_FB_Action", "NPC_FB_Brain_Move_Base", "NPC_FB_Brain_Move_Random", "NPC_FB_Brain_Move_Sequence",
    "NPC_FB_Brain_Move_Single", "NPC_FighterBrain", "NPC_Perception", "NatalMaskEvaluator", "NatalPose",
    "NatalPoseWatcher", "NavLink", "NavMarker", "NetProxy", "NuiSpeechGrammarList", "Objective",
    "ObjectiveTargetList", "OverlayAnimationSet", "PLAX_HUD_ShowInfoText", "PLAX_SetHUD_CircleString",
    "PLAX_SetHUD_LString", "PLAX_SetHUD_RString", "PLAX_SetHUD_SquareString", "PLAX_SetHUD_TriangleString",
    "PLAX_SetHUD_XString", "ParticleSink", "PhysicsDataStruct", "Platform", "Player", "PlayerAICommand",
    "PlayerAICommandGroup", "PlayerAnimSeq", "PlayerCustomizationBodyType", "PlayerCustomizationColorSet",
    "PlayerCustomizationFighter", "PlayerCustomizationLoadSet", "PlayerCustomizationMaster",
    "PlayerCustomizationMaterialSet", "PlayerCustomizationPreset", "PlayerCustomizationTattooSet",
    "PlayerCustomizationTextureSet", "PlayerCustomizationTrainer", "PlayerLocker", "PlayerMoveActivator",
    "PlayerMoveActivatorConditionEntry", "PlayerMoveActivatorConditionIntendedHitArea",
    "PlayerMoveActivatorEventCallback", "PlayerMoveActivatorNextMoveEntry", "PlayerMoveActivatorSet",
    "PlayerRespawnPoint", "PlayerTemplate", "Player_Location_Ent_Connector", "PolygonalVolume", "Portal",
    "ProjectileAsset", "ProjectileLauncher", "ProjectileSpawner", "PropSwapKWOB", "QuickGesture", "RainControl",
    "Reference", "Reflection", "RenderedPhysicsModel", "Ribbon", "Rumble", "Rumble_Box_Emitter",
    "Rumble_Spherical_Emitter", "RuntimeEntityAsset", "SaveLoad", "ScaleformPlayer", "ScaleformTextures", "Scene",
    "ScreenFade", "ScreenWarp", "Script", "SelectorNode", "ShaderRemapParam", "ShaderVertexStream",
    "ShadowMapSettings", "ShadowSettings", "ShrapnelAssetDef", "SimpleObject", "Skydome", "SoundAlertSettings",
    "SoundBankSource", "SoundBankWrap", "SoundCue", "SoundEntity", "SoundFX", "SoundFXMultiple", "SoundMask",
    "SoundNamed", "SoundSourcesPhysics", "SoundWiimoteSpeakerList", "SoundsNamed", "SpawnedEvent",
    "SpeechRecognizer", "Springboard", "StringReference", "Subtitles", "Surface", "SurfaceGamePlay",
    "TacticalCommander", "TargetList", "TemplateInst", "TextureAnimationSettings", "Timer", "TriggerBSPVisibility",
    "TriggerEnt", "TriggerJQ", "TriggerJQBase", "TriggerOnScreen", "TriggerPhantom", "UIDModelReference", "UIText",
    "UI_Box", "UI_Controller", "UI_Flash_On_Screen_Text", "UI_Group", "UI_Hint_Box", "UI_Image", "UI_Model",
    "UI_Motion", "UI_Text", "UI_User_String", "VUNTBarInteraction", "VUNTBrawlManager", "VUNTInteractionHub",
    "VUNTWeapon", "VehicleConfiguration", "VehiclePart", "VideoFile", "VideoRenderer", "ViewportTexture",
    "ViewportWrapperAsset", "WallNetGroup", "WeaponAsset", "ZZTestMaterial", "binary_poi", "text_box",
    "transition_time", "volumeUnion", "xBaseAsset", "xBaseEnt", "xBaseScene", "xEntAsset", "zMIRBChallengeAsset",
    "zOneLiner", "zUI", "zUIMessageTarget",
};

// The binary search is right only while kCaseNames stays in strcmp order, where capitals come
// before the underscore and the underscore before small letters: "ActionNode" stands before
// "Action_HandleEvent" because 'N' is 0x4E and '_' is 0x5F. A name inserted out of that order can
// be missed, or can hide its neighbours.
bool IsCaseName(const char* name) {
  const auto* end = std::end(kCaseNames);
  const auto* at = std::lower_bound(std::begin(kCaseNames), end, name,
                                    [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  // lower_bound gives the first name not below the one asked for, which may be a different name or
  // the end, so both are ruled out here.
  return at != end && std::strcmp(*at, name) == 0;
}

}  // namespace

// Accepts null and answers false for it; IsCaseName itself would pass the null on to strcmp.
bool IsListedCase(const char* schemaName) { return schemaName && IsCaseName(schemaName); }

// Looks among the typed-slot cases first and falls back to the rows, so a case set through
// SetWmlCase takes precedence over a row declaration with the same hash.
const Record* FindDeclaration(u32 typeHash) {
  if (const Record* r = FindWmlCase(typeHash)) return r;
  for (int i = 0; i < gRowCount; ++i)
    if (gRows[i].hash == typeHash) return gRows[i].record;
  return nullptr;
}

const Record* FindWmlCase(u32 typeHash) {
  const int i = LowerBound(typeHash);
  // The index is tested before the entry is read: it can equal gCaseCount, and the entry there may
  // be a leftover copy from a removal or, with a full table, lie past the array.
  return i < gCaseCount && gCases[i].hash == typeHash ? gCases[i].record : nullptr;
}

// Inserts, replaces or removes, depending on whether the hash is present and whether record is
// null. The result is false only when a new entry finds the table full.
bool SetWmlCase(u32 typeHash, const Record* record) {
  const int i = LowerBound(typeHash);
  const bool present = i < gCaseCount && gCases[i].hash == typeHash;
  if (present) {
    if (record) {
      gCases[i].record = record;
    } else {
      // Closes the gap from the left: removing 20 from 10, 20, 30 copies 30 over it and leaves a
      // count of 2.
      for (int j = i; j + 1 < gCaseCount; ++j) gCases[j] = gCases[j + 1];
      --gCaseCount;
    }
    return true;
  }
  // Removing a hash that has no case leaves the table as it was and counts as success.
  if (!record) return true;
  // Tested only once the hash is known to be new, so replacing or removing still works in a full
  // table.
  if (gCaseCount == kMaxCases) {
    OSReport("Schema: no room for the case of %s (%08X)\n", record->name, typeHash);
    return false;
  }
  // Runs from the top down so that each entry is moved before its place is overwritten. Inserting
  // 20 into 10, 30 moves 30 to index 2 and then writes 20 at index 1.
  for (int j = gCaseCount; j > i; --j) gCases[j] = gCases[j - 1];
  gCases[i] = Case{typeHash, record};
  ++gCaseCount;
  return true;
}

// Enters one declaration under the hash of its schema name: as a typed-slot case, as a type-table
// row with its fix routine, or both, as the flags ask.
Registrar::Registrar(const Record& record, const char* schemaName, unsigned int flags,
                     bool (*routine)(void*, u32, u32)) {
  const u32 hash = xStrHash(schemaName);
  // An explicit kWmlCase replaces whatever is there, while a row's declaration only fills an empty
  // place. The explicit one therefore wins whichever of the two registrars runs first.
  if (flags & kWmlCase)
    SetWmlCase(hash, &record);
  else if ((flags & kTypeTable) && IsCaseName(schemaName) && !FindWmlCase(hash))
    SetWmlCase(hash, &record);  // a row's declaration the fix-up also meets in typed slots
  if (flags & kTypeTable) {
    // Index 0 is taken as "not found", so such a name gets neither a routine nor an entry in
    // gRows.
    const unsigned int tid = Util::RTTID_FindTypeByHash(hash);
    if (tid == 0) {
      OSReport("Schema: no type-table row is named %s\n", schemaName);
    } else {
      // This is the routine that Schema::FixBlob later fetches from the row and calls.
      Util::RTTID_SetFixCB(tid, routine);
      if (gRowCount < kMaxRows) gRows[gRowCount++] = Case{hash, &record};
    }
  }
}

}  // namespace Schema

namespace Vuva {

// Fixes one typed sub-object inside a blob. base is the blob's address as a 32-bit word, type
// carries the hash of the schema type name, data points at the sub-object and size is that of the
// whole blob, not of the sub-object.
bool FixWmlType(u32 base, int type, void* data, u32 size) {
  const Schema::Record* record = Schema::FindWmlCase(static_cast<u32>(type));
  // A type without a case has nothing to fix and is no error.
  if (!record) return true;
  u8* blob = static_cast<u8*>(Platform::WordToAddress(base));
  const u8* at = static_cast<const u8*>(data);
  // The first comparison keeps the subtraction from going negative. An offset equal to size still
  // passes here; the walk then refuses it if the record takes up any bytes.
  if (at < blob || static_cast<u64>(at - blob) > size) {
    OSReport("Schema: %s refused: the sub-object lies outside its blob\n", record->name);
    return false;
  }
  // The sub-object is passed as an offset into the blob, because its own offsets count from the
  // blob's first byte unless its record is self-relative.
  return Schema::FixAt(*record, blob, size, static_cast<u32>(at - blob), base);
}

}  // namespace Vuva
