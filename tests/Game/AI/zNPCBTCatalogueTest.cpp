// The NPC leaves: every action and condition row built by its type name (in
// any letter case) gives its class, family and creation; the construction
// defaults of the embedded steering controls, animation settings and
// paths; the answers the catalogue fixes; the release hook of the effect
// actions; and "Condition_NPC_Probability" against the seeded draws.
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace npc_catalogue_test {

using namespace BTNodeTest;
using W = Tools::BehaviorTreeWriter;

// Gives the readable name of a run-time type, for comparison with the class column of the tables.
// The demangler belongs to the Itanium C++ ABI used by GCC and Clang, so this needs one of those
// toolchains. The result carries any enclosing namespace, and the tables hold bare names, so the
// classes they list have to be at global scope.
std::string ClassName(const std::type_info& t) {
  int status = 0;
  // With a null output buffer, __cxa_demangle allocates the result with malloc, so the caller owns
  // it and must release it with std::free rather than delete. On failure it returns null, the
  // deleter is not run, and the next line falls back to the mangled name.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  return status == 0 ? name.get() : t.name();
}

// Works on its own copy, so the row's spelling stays intact for the other half of the check. The
// cast to unsigned char is needed because std::toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Exact comparison per component, with no tolerance. That suits vectors set from constants such as
// {16, 16, 16}; a computed vector could differ in its last bit and fail, and a NaN component makes
// the result false.
bool Same(const xVec3& a, const xVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Selects which creation function a row expects to find registered: kInitialized stands for
// zNPCBTAction::Create<T>, kFactory for zBTCreateAction<T>. The four BossMeter rows are the ones
// marked kFactory.
enum Creation { kInitialized, kFactory };

struct ActionRow {
  // The name is hashed to find the type, cls is the demangled class the built object must have,
  // and create is the exact function pointer the registry must return for that hash.
  const char* name;
  const char* cls;
  zBTActionCreateFn create;
};
struct ConditionRow {
  // Conditions have no Creation column because every condition row expects
  // zNPCBTCondition::Create<T>.
  const char* name;
  const char* cls;
  zBTConditionCreateFn create;
};

// The type is given once as T and once as text. T fixes the expected creation function, while the
// text is compared with the run-time class of the built node, so a registration that points at the
// wrong class is caught by both. Taking the function's address also instantiates it, so a row
// whose class no longer exists fails to compile.
template <class T>
ActionRow A(const char* name, const char* cls, Creation c) {
  // Both operands must convert to the one function pointer type, zBTActionCreateFn, so the two
  // creation templates have to keep the same signature.
  return {name, cls, c == kInitialized ? &zNPCBTAction::Create<T> : &zBTCreateAction<T>};
}
// The condition counterpart of A, without a choice of creation function.
template <class T>
ConditionRow C(const char* name, const char* cls) {
  return {name, cls, &zNPCBTCondition::Create<T>};
}

// One row per action type, looked up by name, so the row order does not matter to the tests.
// Adding or removing a row means changing the count of 128 that the first test expects.
// "Action_WriteDamage" lacks the NPC part of the name but is held to the same family and creation
// as its neighbours.
const std::vector<ActionRow> kActions = {
    A<zNPCBTApplyExternalForceAction>("Action_NPC_ApplyExternalForce", "zNPCBTApplyExternalForceAction", kInitialized),
    A<zNPCBTApplyExternalImpulseAction>("Action_NPC_ApplyExternalImpulse", "zNPCBTApplyExternalImpulseAction", kInitialized),
    A<zNPCBTApplyKnockbackAction>("Action_NPC_ApplyKnockback", "zNPCBTApplyKnockbackAction", kInitialized),
    A<zNPCBTBadgeCollectedAction>("Action_NPC_BadgeCollected", "zNPCBTBadgeCollectedAction", kInitialized),
    A<zNPCBTActionBossMeterHide>("Action_NPC_BossMeterHide", "zNPCBTActionBossMeterHide", kFactory),
    A<zNPCBTActionBossMeterSet>("Action_NPC_BossMeterSet", "zNPCBTActionBossMeterSet", kFactory),
    A<zNPCBTActionBossMeterSetSecondary>("Action_NPC_BossMeterSetSecondary", "zNPCBTActionBossMeterSetSecondary", kFactory),
    A<zNPCBTActionBossMeterShow>("Action_NPC_BossMeterShow", "zNPCBTActionBossMeterShow", kFactory),
    A<zNPCBTClaimAttackSlotAction>("Action_NPC_ClaimAttackSlot", "zNPCBTClaimAttackSlotAction", kInitialized),
    A<zNPCBTClearDamageInfoAction>("Action_NPC_ClearDamageInfo", "zNPCBTClearDamageInfoAction", kInitialized),
    A<zNPCBTClearElementalDamageAction>("Action_NPC_ClearElementalDamage", "zNPCBTClearElementalDamageAction", kInitialized),
    A<zNPCBTColorMultiplierResetAction>("Action_NPC_ColorMultiplierReset", "zNPCBTColorMultiplierResetAction", kInitialized),
    A<zNPCBTColorMultiplierSetAction>("Action_NPC_ColorMultiplierSet", "zNPCBTColorMultiplierSetAction", kInitialized),
    A<zNPCBTDamagePlayerInRangeAction>("Action_NPC_DamagePlayerInRange", "zNPCBTDamagePlayerInRangeAction", kInitialized),
    A<zNPCBTDamagePlayerOnContactAction>("Action_NPC_DamagePlayerOnContact", "zNPCBTDamagePlayerOnContactAction", kInitialized),
    A<zNPCBTDamagePlayerShockwaveAction>("Action_NPC_DamagePlayerShockwave", "zNPCBTDamagePlayerShockwaveAction", kInitialized),
    A<zNPCBTDamageSelfAction>("Action_NPC_DamageSelf", "zNPCBTDamageSelfAction", kInitialized),
    A<zNPCBTDebugTextAction>("Action_NPC_Debug_Text", "zNPCBTDebugTextAction", kInitialized),
    A<zNPCBTDefeatedAction>("Action_NPC_Defeated", "zNPCBTDefeatedAction", kInitialized),
    A<zNPCBTEmitSoundAlertAction>("Action_NPC_EmitSoundAlert", "zNPCBTEmitSoundAlertAction", kInitialized),
    A<zNPCBTEscortAction>("Action_NPC_Escort", "zNPCBTEscortAction", kInitialized),
    A<zNPCBTExplosionAction>("Action_NPC_Explosion", "zNPCBTExplosionAction", kInitialized),
    A<zNPCBTExplosionAtPOIAction>("Action_NPC_ExplosionAtPOI", "zNPCBTExplosionAtPOIAction", kInitialized),
    A<zNPCBTExtraCollisionAction>("Action_NPC_Extra_Collision", "zNPCBTExtraCollisionAction", kInitialized),
    A<zNPCBTFaceFromEventAction>("Action_NPC_FaceFromEvent", "zNPCBTFaceFromEventAction", kInitialized),
    A<zNPCBTFadeInAction>("Action_NPC_FadeIn", "zNPCBTFadeInAction", kInitialized),
    A<zNPCBTFadeOutAction>("Action_NPC_FadeOut", "zNPCBTFadeOutAction", kInitialized),
    A<zNPCBTFleeAction>("Action_NPC_Flee", "zNPCBTFleeAction", kInitialized),
    A<zNPCBTFlutterAction>("Action_NPC_Flutter", "zNPCBTFlutterAction", kInitialized),
    A<zNPCFlyingBTWriteCurrentPosition>("Action_NPC_Flying_Write_CurrentPosition", "zNPCFlyingBTWriteCurrentPosition", kInitialized),
    A<zNPCFlyingBTWriteInsideWallnetAction>("Action_NPC_Flying_Write_InsideWallnet", "zNPCFlyingBTWriteInsideWallnetAction", kInitialized),
    A<zNPCFlyingBTWritePlayerPositionAction>("Action_NPC_Flying_Write_PlayerPosition", "zNPCFlyingBTWritePlayerPositionAction", kInitialized),
    A<zNPCFlyingBTWriteWanderPositionAction>("Action_NPC_Flying_Write_WanderPosition", "zNPCFlyingBTWriteWanderPositionAction", kInitialized),
    A<zNPCBTFollowAction>("Action_NPC_Follow", "zNPCBTFollowAction", kInitialized),
    A<zNPCBTFollowPlayerAction>("Action_NPC_FollowPlayer", "zNPCBTFollowPlayerAction", kInitialized),
    A<zNPCBTGenerateCollectiblesAction>("Action_NPC_GenerateCollectibles", "zNPCBTGenerateCollectiblesAction", kInitialized),
    A<zNPCBTHideAction>("Action_NPC_Hide", "zNPCBTHideAction", kInitialized),
    A<zNPCBTHitAction>("Action_NPC_Hit", "zNPCBTHitAction", kInitialized),
    A<zNPCBTIdleAction>("Action_NPC_Idle", "zNPCBTIdleAction", kInitialized),
    A<zNPCBTIncrementDamageSumAction>("Action_NPC_IncrementDamageSum", "zNPCBTIncrementDamageSumAction", kInitialized),
    A<zNPCBT_InstantSpawnNPC_Action>("Action_NPC_InstantSpawnNPC", "zNPCBT_InstantSpawnNPC_Action", kInitialized),
    A<zNPCBTJumpAction>("Action_NPC_Jump", "zNPCBTJumpAction", kInitialized),
    A<zNPCBTKillAction>("Action_NPC_Kill", "zNPCBTKillAction", kInitialized),
    A<zNPCBTKnockbackPlayersAction>("Action_NPC_KnockbackPlayers", "zNPCBTKnockbackPlayersAction", kInitialized),
    A<zNPCBTLockMainTarget>("Action_NPC_LockMainTarget", "zNPCBTLockMainTarget", kInitialized),
    A<zNPCBTMoveToAction>("Action_NPC_MoveTo", "zNPCBTMoveToAction", kInitialized),
    A<zNPCBTOrbitAction>("Action_NPC_Orbit", "zNPCBTOrbitAction", kInitialized),
    A<zNPCBTPathFollowMPAction>("Action_NPC_PathFollowMP", "zNPCBTPathFollowMPAction", kInitialized),
    A<zNPCBTPathThruMPsShiftedAction>("Action_NPC_PathThruMPsShifted", "zNPCBTPathThruMPsShiftedAction", kInitialized),
    A<zNPCBTPauseHeadTrackingAction>("Action_NPC_PauseHeadTracking", "zNPCBTPauseHeadTrackingAction", kInitialized),
    A<zNPCBTPlayAnimationAction>("Action_NPC_PlayAnimation", "zNPCBTPlayAnimationAction", kInitialized),
    A<zNPCBTPlayAnimationOverlayTypeAction>("Action_NPC_PlayAnimationOverlayType", "zNPCBTPlayAnimationOverlayTypeAction", kInitialized),
    A<zNPCBTPlayAnimationTypeAction>("Action_NPC_PlayAnimationType", "zNPCBTPlayAnimationTypeAction", kInitialized),
    A<zNPCBTPlayFXAction>("Action_NPC_PlayFX", "zNPCBTPlayFXAction", kInitialized),
    A<zNPCBTPlayFXAtPOIAction>("Action_NPC_PlayFXAtPOI", "zNPCBTPlayFXAtPOIAction", kInitialized),
    A<zNPCBTPlayNPCFXAction>("Action_NPC_PlayNPCFX", "zNPCBTPlayNPCFXAction", kInitialized),
    A<zNPCBTPlayOneLinerAction>("Action_NPC_PlayOneLiner", "zNPCBTPlayOneLinerAction", kInitialized),
    A<zNPCBTPlaySoundFXAction>("Action_NPC_PlaySoundFX", "zNPCBTPlaySoundFXAction", kInitialized),
    A<zNPCBTPositionEntAtBoneAction>("Action_NPC_PositionEntAtBone", "zNPCBTPositionEntAtBoneAction", kInitialized),
    A<zNPCBTRagdollBegin>("Action_NPC_RagdollBegin", "zNPCBTRagdollBegin", kInitialized),
    A<zNPCBTRagdollEnd>("Action_NPC_RagdollEnd", "zNPCBTRagdollEnd", kInitialized),
    A<zNPCBTReleaseAttackAction>("Action_NPC_ReleaseAttack", "zNPCBTReleaseAttackAction", kInitialized),
    A<zNPCBTReleaseAttackSlotAction>("Action_NPC_ReleaseAttackSlot", "zNPCBTReleaseAttackSlotAction", kInitialized),
    A<zNPCBTRemoveAction>("Action_NPC_Remove", "zNPCBTRemoveAction", kInitialized),
    A<zNPCBTRequestAttackAction>("Action_NPC_RequestAttack", "zNPCBTRequestAttackAction", kInitialized),
    A<zNPCBTResetThreat>("Action_NPC_ResetThreat", "zNPCBTResetThreat", kInitialized),
    A<zNPCBTResetCurrentPlayerAction>("Action_NPC_Reset_CurrentPlayer", "zNPCBTResetCurrentPlayerAction", kInitialized),
    A<zNPCBTRespondToKnockbackAction>("Action_NPC_RespondToKnockback", "zNPCBTRespondToKnockbackAction", kInitialized),
    A<zNPCBTResumeHeadTrackingAction>("Action_NPC_ResumeHeadTracking", "zNPCBTResumeHeadTrackingAction", kInitialized),
    A<zNPCBTRotateToFaceAction>("Action_NPC_Rotate_To_Face", "zNPCBTRotateToFaceAction", kInitialized),
    A<zNPCBTRunAvateering>("Action_NPC_RunAvateering", "zNPCBTRunAvateering", kInitialized),
    A<zNPCBTSetAutoTargetableAction>("Action_NPC_SetAutoTargetable", "zNPCBTSetAutoTargetableAction", kInitialized),
    A<zNPCBTSetCollectibleAction>("Action_NPC_SetCollectible", "zNPCBTSetCollectibleAction", kInitialized),
    A<zNPCBTSetCollidesAction>("Action_NPC_SetCollides", "zNPCBTSetCollidesAction", kInitialized),
    A<zNPCBTSetCollisionLayerAction>("Action_NPC_SetCollisionLayer", "zNPCBTSetCollisionLayerAction", kInitialized),
    A<zNPCBTSetDamageTextureAction>("Action_NPC_SetDamageTexture", "zNPCBTSetDamageTextureAction", kInitialized),
    A<zNPCBTSetDiffuseTextureAction>("Action_NPC_SetDiffuseTexture", "zNPCBTSetDiffuseTextureAction", kInitialized),
    A<zNPCBTSetFlyingAction>("Action_NPC_SetFlying", "zNPCBTSetFlyingAction", kInitialized),
    A<zNPCBTSetHitProfileAction>("Action_NPC_SetHitProfile", "zNPCBTSetHitProfileAction", kInitialized),
    A<zNPCBTSetHoveringAction>("Action_NPC_SetHovering", "zNPCBTSetHoveringAction", kInitialized),
    A<zNPCBTSetInWorldIconAction>("Action_NPC_SetInWorldIcon", "zNPCBTSetInWorldIconAction", kInitialized),
    A<zNPCBTSetInvulnerableAction>("Action_NPC_SetInvulnerable", "zNPCBTSetInvulnerableAction", kInitialized),
    A<zNPCBTSetMainTarget>("Action_NPC_SetMainTarget", "zNPCBTSetMainTarget", kInitialized),
    A<zNPCBTSetUndamageableAction>("Action_NPC_SetUndamageable", "zNPCBTSetUndamageableAction", kInitialized),
    A<zNPCBTSetCurrentHitPointsAction>("Action_NPC_Set_CombatCurHitPoints", "zNPCBTSetCurrentHitPointsAction", kInitialized),
    A<zNPCBTSetHitSpotsDamageScaleAction>("Action_NPC_Set_HitSpotsDamageScale", "zNPCBTSetHitSpotsDamageScaleAction", kInitialized),
    A<zNPCBTSetNeedCombatCleanupAction>("Action_NPC_Set_NeedCombatCleanup", "zNPCBTSetNeedCombatCleanupAction", kInitialized),
    A<zNPCBTSetNeedCombatTargetingCleanupAction>("Action_NPC_Set_NeedCombatTargetingCleanup", "zNPCBTSetNeedCombatTargetingCleanupAction", kInitialized),
    A<zNPCBTShowAction>("Action_NPC_Show", "zNPCBTShowAction", kInitialized),
    A<zNPCBTSnapToFloorAction>("Action_NPC_SnapToFloor", "zNPCBTSnapToFloorAction", kInitialized),
    A<zNPCBTStartHeadTrackingAction>("Action_NPC_StartHeadTracking", "zNPCBTStartHeadTrackingAction", kInitialized),
    A<zNPCBTStopAction>("Action_NPC_Stop", "zNPCBTStopAction", kInitialized),
    A<zNPCBTStopAnimationOverlayTypeAction>("Action_NPC_StopAnimationOverlayType", "zNPCBTStopAnimationOverlayTypeAction", kInitialized),
    A<zNPCBTStopHeadTrackingAction>("Action_NPC_StopHeadTracking", "zNPCBTStopHeadTrackingAction", kInitialized),
    A<zNPCBTStopSoundFXAction>("Action_NPC_StopSoundFX", "zNPCBTStopSoundFXAction", kInitialized),
    A<zNPCBTStrikeAction>("Action_NPC_Strike", "zNPCBTStrikeAction", kInitialized),
    A<zNPCBTStunAction>("Action_NPC_Stun", "zNPCBTStunAction", kInitialized),
    A<zNPCBTTeleportAction>("Action_NPC_Teleport", "zNPCBTTeleportAction", kInitialized),
    A<zNPCBTTextureSwapAction>("Action_NPC_TextureSwap", "zNPCBTTextureSwapAction", kInitialized),
    A<zNPCBTUnlockMainTarget>("Action_NPC_UnlockMainTarget", "zNPCBTUnlockMainTarget", kInitialized),
    A<zNPCBTUpdateCoverAction>("Action_NPC_UpdateCover", "zNPCBTUpdateCoverAction", kInitialized),
    A<zNPCBTWriteBlackboardUidPosition>("Action_NPC_Write_BlackboardUidPosition", "zNPCBTWriteBlackboardUidPosition", kInitialized),
    A<zNPCBTWriteBlackboardCurrMovePointDelay>("Action_NPC_Write_Blackboard_CurrMovePointDelay", "zNPCBTWriteBlackboardCurrMovePointDelay", kInitialized),
    A<zNPCBTWriteBonePositionAction>("Action_NPC_Write_BonePosition", "zNPCBTWriteBonePositionAction", kInitialized),
    A<zNPCBTWriteChildMovePointAction>("Action_NPC_Write_ChildMovePoint", "zNPCBTWriteChildMovePointAction", kInitialized),
    A<zNPCBTWriteClosestPlayerAction>("Action_NPC_Write_ClosestPlayer", "zNPCBTWriteClosestPlayerAction", kInitialized),
    A<zNPCBTWriteCoverPosition>("Action_NPC_Write_CoverPosition", "zNPCBTWriteCoverPosition", kInitialized),
    A<zNPCBTWriteCurHitPointsAction>("Action_NPC_Write_CurHitPoints", "zNPCBTWriteCurHitPointsAction", kInitialized),
    A<zNPCBTWriteCurrentPosition>("Action_NPC_Write_CurrentPosition", "zNPCBTWriteCurrentPosition", kInitialized),
    A<zNPCBTWriteDamageFromWhomAction>("Action_NPC_Write_DamageFromWhom", "zNPCBTWriteDamageFromWhomAction", kInitialized),
    A<zNPCBTWriteDistanceBetween>("Action_NPC_Write_DistanceBetween", "zNPCBTWriteDistanceBetween", kInitialized),
    A<zNPCBTWriteInsideWallnetAction>("Action_NPC_Write_InsideWallnet", "zNPCBTWriteInsideWallnetAction", kInitialized),
    A<zNPCBTWriteLockedPlayerAction>("Action_NPC_Write_LockedPlayer", "zNPCBTWriteLockedPlayerAction", kInitialized),
    A<zNPCBTWriteMaxHitPointsAction>("Action_NPC_Write_MaxHitPoints", "zNPCBTWriteMaxHitPointsAction", kInitialized),
    A<zNPCBTWriteNetworkMovePointAction>("Action_NPC_Write_NetworkMovePoint", "zNPCBTWriteNetworkMovePointAction", kInitialized),
    A<zNPCBTWriteNumberOfMovepointsAction>("Action_NPC_Write_NumberOfMovepoints", "zNPCBTWriteNumberOfMovepointsAction", kInitialized),
    A<zNPCBTWriteNumberOfPathMovepointsAction>("Action_NPC_Write_NumberOfPathMovepoints", "zNPCBTWriteNumberOfPathMovepointsAction", kInitialized),
    A<zNPCBTWritePathMovePointAction>("Action_NPC_Write_PathMovePoint", "zNPCBTWritePathMovePointAction", kInitialized),
    A<zNPCBTWritePatrolMovePointAction>("Action_NPC_Write_PatrolMovePoint", "zNPCBTWritePatrolMovePointAction", kInitialized),
    A<zNPCBTWritePatrolMovePointShiftedAction>("Action_NPC_Write_PatrolMovePointShifted", "zNPCBTWritePatrolMovePointShiftedAction", kInitialized),
    A<zNPCBTWritePlayerPositionAction>("Action_NPC_Write_PlayerPosition", "zNPCBTWritePlayerPositionAction", kInitialized),
    A<zNPCBTWritePositionAction>("Action_NPC_Write_Position", "zNPCBTWritePositionAction", kInitialized),
    A<zNPCBTWriteRandomAction>("Action_NPC_Write_Random", "zNPCBTWriteRandomAction", kInitialized),
    A<zNPCBTWriteSpawnedCountAction>("Action_NPC_Write_SpawnedCount", "zNPCBTWriteSpawnedCountAction", kInitialized),
    A<zNPCBTWriteSpawnerInfoAction>("Action_NPC_Write_SpawnerInfo", "zNPCBTWriteSpawnerInfoAction", kInitialized),
    A<zNPCBTWriteTargetPlayerAction>("Action_NPC_Write_TargetPlayer", "zNPCBTWriteTargetPlayerAction", kInitialized),
    A<zNPCBTWriteWanderPositionAction>("Action_NPC_Write_WanderPosition", "zNPCBTWriteWanderPositionAction", kInitialized),
    A<zNPCBTActionWriteDamage>("Action_WriteDamage", "zNPCBTActionWriteDamage", kInitialized),
};

// One row per condition type, with the count pinned at 63 by the first test. Two class naming
// patterns occur here, zNPCBT... and zBTConditionNPC..., and both are expected to go through
// zNPCBTCondition::Create, so the prefix says nothing about how a node is made.
const std::vector<ConditionRow> kConditions = {
    C<zNPCBTActiveCondition>("Condition_NPC_Active", "zNPCBTActiveCondition"),
    C<zNPCBTAffectedByElementalCondition>("Condition_NPC_AffectedByElemental", "zNPCBTAffectedByElementalCondition"),
    C<zNPCBTAliveCondition>("Condition_NPC_Alive", "zNPCBTAliveCondition"),
    C<zBTConditionNPCCheckCoverSettings>("Condition_NPC_CheckCoverSettings", "zBTConditionNPCCheckCoverSettings"),
    C<zNPCBTCheckPerceptionTargetCondition>("Condition_NPC_CheckPerceptionTarget", "zNPCBTCheckPerceptionTargetCondition"),
    C<zNPCBTCheckPerceptionTargetInWallnetCondition>("Condition_NPC_CheckPerceptionTargetInWallnet", "zNPCBTCheckPerceptionTargetInWallnetCondition"),
    C<zNPCBTCheckPlayerInventoryCondition>("Condition_NPC_CheckPlayerInventory", "zNPCBTCheckPlayerInventoryCondition"),
    C<zNPCBTCheckPlayerTypeCondition>("Condition_NPC_CheckPlayerType", "zNPCBTCheckPlayerTypeCondition"),
    C<zNPCBTCollidedWithWallCondition>("Condition_NPC_CollidedWithWall", "zNPCBTCollidedWithWallCondition"),
    C<zBTConditionNPCCoverActionHasLosToTarget>("Condition_NPC_CoverActionHasLosToTarget", "zBTConditionNPCCoverActionHasLosToTarget"),
    C<zNPCBTCurrPlayerIsHumanCondition>("Condition_NPC_CurrPlayerIsHuman", "zNPCBTCurrPlayerIsHumanCondition"),
    C<zNPCBTCurrPlayerIsPlayerCondition>("Condition_NPC_CurrPlayerIsPlayer", "zNPCBTCurrPlayerIsPlayerCondition"),
    C<zNPCBTDOTCondition>("Condition_NPC_DOT", "zNPCBTDOTCondition"),
    C<zNPCBTDamageHPCondition>("Condition_NPC_DamageHP", "zNPCBTDamageHPCondition"),
    C<zNPCBTDamageModifierFlags>("Condition_NPC_DamageModifierFlags", "zNPCBTDamageModifierFlags"),
    C<zNPCBTDamagedCondition>("Condition_NPC_Damaged", "zNPCBTDamagedCondition"),
    C<zNPCBTDamagedByTeamCondition>("Condition_NPC_DamagedByTeam", "zNPCBTDamagedByTeamCondition"),
    C<zNPCBTDamagedByTypeCondition>("Condition_NPC_DamagedByType", "zNPCBTDamagedByTypeCondition"),
    C<zNPCBTDamagedFromDirectionCondition>("Condition_NPC_DamagedFromDirection", "zNPCBTDamagedFromDirectionCondition"),
    C<zNPCBTDamagedInAreaCondition>("Condition_NPC_DamagedInArea", "zNPCBTDamagedInAreaCondition"),
    C<zNPCBTDefeatedCondition>("Condition_NPC_Defeated", "zNPCBTDefeatedCondition"),
    C<zBTConditionNPCDirectPathBetween>("Condition_NPC_DirectPathBetween", "zBTConditionNPCDirectPathBetween"),
    C<zNPCBTDirectionToPOICondition>("Condition_NPC_DirectionToPOI", "zNPCBTDirectionToPOICondition"),
    C<zNPCBTDirectionToVelocityCondition>("Condition_NPC_DirectionToVelocity", "zNPCBTDirectionToVelocityCondition"),
    C<zBTConditionNPCDistanceBetween>("Condition_NPC_DistanceBetween", "zBTConditionNPCDistanceBetween"),
    C<zNPCBTDistanceFromFloatingObjectCondition>("Condition_NPC_DistanceFromFloatingObject", "zNPCBTDistanceFromFloatingObjectCondition"),
    C<zBTConditionNPCDistanceTo>("Condition_NPC_Distance_To", "zBTConditionNPCDistanceTo"),
    C<zBTConditionNPCDoesAnimExist>("Condition_NPC_DoesAnimExist", "zBTConditionNPCDoesAnimExist"),
    C<zBTConditionNPCHeightDifference>("Condition_NPC_HeightDifference", "zBTConditionNPCHeightDifference"),
    C<zNPCBTHitCondition>("Condition_NPC_Hit", "zNPCBTHitCondition"),
    C<zNPCBTHitPointCountCondition>("Condition_NPC_HitPointCount", "zNPCBTHitPointCountCondition"),
    C<zNPCBTInHearingAidRangeCondition>("Condition_NPC_InHearingAidRange", "zNPCBTInHearingAidRangeCondition"),
    C<zBTConditionNPCIsAttackSlotClaimed>("Condition_NPC_IsAttackSlotClaimed", "zBTConditionNPCIsAttackSlotClaimed"),
    C<zBTConditionNPCIsCoverCompromised>("Condition_NPC_IsCoverCompromised", "zBTConditionNPCIsCoverCompromised"),
    C<zBTConditionNPCIsCoverFlankedAround>("Condition_NPC_IsCoverFlankedAround", "zBTConditionNPCIsCoverFlankedAround"),
    C<zBTConditionNPCIsCoverSemiCompromised>("Condition_NPC_IsCoverSemiCompromised", "zBTConditionNPCIsCoverSemiCompromised"),
    C<zBTConditionNPCIsCoverSettingsSet>("Condition_NPC_IsCoverSettingsSet", "zBTConditionNPCIsCoverSettingsSet"),
    C<zNPCBTIsFloatingObjectActiveCondition>("Condition_NPC_IsFloatingObjectActive", "zNPCBTIsFloatingObjectActiveCondition"),
    C<zNPCBTIsFloatingObjectValidCondition>("Condition_NPC_IsFloatingObjectValid", "zNPCBTIsFloatingObjectValidCondition"),
    C<zNPCBTIsInWallnetCondition>("Condition_NPC_IsInWallnet", "zNPCBTIsInWallnetCondition"),
    C<zNPCBTIsOnGroundCondition>("Condition_NPC_IsOnGround", "zNPCBTIsOnGroundCondition"),
    C<zNPCBTIsPlayerDefeatedCondition>("Condition_NPC_IsPlayerDefeated", "zNPCBTIsPlayerDefeatedCondition"),
    C<zNPCBTIsPlayerValidCondition>("Condition_NPC_IsPlayerValid", "zNPCBTIsPlayerValidCondition"),
    C<zNPCBTIsToLockedPlayerSideCondition>("Condition_NPC_IsToLockedPlayerSide", "zNPCBTIsToLockedPlayerSideCondition"),
    C<zNPCBTLastLiveEnemyCondition>("Condition_NPC_LastLiveEnemy", "zNPCBTLastLiveEnemyCondition"),
    C<zBTConditionNPCLineOfSightBetween>("Condition_NPC_LineOfSightBetween", "zBTConditionNPCLineOfSightBetween"),
    C<zNPCBTLockedPlayerIsHumanCondition>("Condition_NPC_LockedPlayerIsHuman", "zNPCBTLockedPlayerIsHumanCondition"),
    C<zNPCBTLostHitPointCountCondition>("Condition_NPC_LostHitPointCount", "zNPCBTLostHitPointCountCondition"),
    C<zNPCBTMovingCondition>("Condition_NPC_Moving", "zNPCBTMovingCondition"),
    C<zNPCBTNeedCombatCleanupCondition>("Condition_NPC_NeedCombatCleanup", "zNPCBTNeedCombatCleanupCondition"),
    C<zNPCBTNeedCombatTargetingCleanupCondition>("Condition_NPC_NeedCombatTargetingCleanup", "zNPCBTNeedCombatTargetingCleanupCondition"),
    C<zNPCBTOffScreenCondition>("Condition_NPC_OffScreen", "zNPCBTOffScreenCondition"),
    C<zNPCBTPlayerIsBeingAttackedCondition>("Condition_NPC_PlayerIsBeingAttacked", "zNPCBTPlayerIsBeingAttackedCondition"),
    C<zNPCBTPlayerIsHumanCondition>("Condition_NPC_PlayerIsHuman", "zNPCBTPlayerIsHumanCondition"),
    C<zNPCBTPlayerIsPlayerCondition>("Condition_NPC_PlayerIsPlayer", "zNPCBTPlayerIsPlayerCondition"),
    C<zNPCBTPlayerIsTargetableCondition>("Condition_NPC_PlayerIsTargetable", "zNPCBTPlayerIsTargetableCondition"),
    C<zNPCBTProbabilityCondition>("Condition_NPC_Probability", "zNPCBTProbabilityCondition"),
    C<zNPCBTSpecialAbilityOnCondition>("Condition_NPC_SpecialAbilityOn", "zNPCBTSpecialAbilityOnCondition"),
    C<zNPCBTSphereCollidedCondition>("Condition_NPC_SphereCollided", "zNPCBTSphereCollidedCondition"),
    C<zNPCBTUndamageableCondition>("Condition_NPC_Undamageable", "zNPCBTUndamageableCondition"),
    C<zNPCBTVisibleCondition>("Condition_NPC_Visible", "zNPCBTVisibleCondition"),
    C<zNPCBTWillAnimLeaveWallnetCondition>("Condition_NPC_WillAnimLeaveWallnet", "zNPCBTWillAnimLeaveWallnetCondition"),
    C<zBTConditionNPCWithinMaxTargetDistance>("Condition_NPC_WithinMaxTargetDistance", "zBTConditionNPCWithinMaxTargetDistance"),
};

// Fixture for the tests below. GuardedBranch and BranchTaken are a pair: the first builds a tree
// whose outcome is a number in a blackboard variable, the second runs it and reads that number
// back. BuildAction is for tests that look inside one action without a tree.
class NPCCatalogueTest : public NodeWorld {
 protected:
  // The key both helpers share. GuardedBranch writes to it and BranchTaken registers and reads it,
  // so they must keep using the same hash.
  static inline const u32 kBranch = xStrHash("TestBranch");
  // A priority selector over a sequence that the condition guard adds (as
  // node 3) leads into, writing 1 to the branch variable, and a fallback
  // writing 2.
  static W GuardedBranch(u64 id, const std::function<void(W&)>& guard) {
    // Both outcomes use this one leaf type with different payloads, so the number left on the
    // blackboard is what tells the branches apart.
    const u32 kWrite = xStrHash("Action_WriteToBlackboard");
    W w(id);
    // The second argument follows a node's place among its siblings: 2 and 5 are numbers 0 and 1
    // under the selector, and 3 and 4 are numbers 0 and 1 under the sequence. With the priority
    // selector the guarded sequence is tried first and the fallback follows if it fails.
    w.Selector(1, 0, Vuva::eSelectorType_Priority).Sequence(2, 0);
    // The callback has to add exactly the node with id 3 at position 0, because the links below
    // attach that id to the sequence ahead of action 4.
    guard(w);
    // If the guard holds, action 4 writes 1, the sequence completes and the selector stops there.
    // If the guard fails, the sequence fails before action 4 and the selector moves on to action
    // 5, which writes 2.
    w.Action(4, 1, kWrite, SetIntPayload(kBranch, 1))
        .Action(5, 1, kWrite, SetIntPayload(kBranch, 2))
        .Link(0, 1).Link(1, 2).Link(2, 3).Link(2, 4).Link(1, 5);
    return w;
  }
  // The branch a run of the tree took, after it completed in one frame.
  static int BranchTaken(zBT* tree) {
    // A new runner is made for each call, so several runs of one tree start from a fresh
    // blackboard and cannot see the number left by the run before.
    TreeRunner r;
    // Registered before the tree runs so that the write has a variable to land in. The starting 0
    // matches neither payload, so a result of 0 means that no branch wrote.
    r.client.blackboard.Register<int>(kBranch, 0, false, false);
    r.Run(tree);
    r.Update();
    // One update must give exactly one report. A tree that was still running would leave the list
    // empty and fail here. Complete does not tell the branches apart, since the fallback completes
    // as well; the variable does.
    EXPECT_EQ(r.root.reports, std::vector<eTaskState>{eTaskState_Complete});
    int branch = 0;
    r.client.blackboard.Read(kBranch, branch);
    return branch;
  }
  // Builds an action by name through the runner's own builder and returns it as T. The caller owns
  // the node and must hand it back with r.actions.Destroy. A wrong class is recorded as a failure
  // and gives null, so callers assert on the result before they read any member.
  template <class T>
  T* BuildAction(TreeRunner& r, const char* name) {
    // The hash is an unsigned 32-bit value while Build takes an int, hence the cast seen at each
    // Build call. Hashes with the top bit set arrive as negative numbers, and the builder has to
    // treat them as the same id.
    zBTAction* a = r.actions.Build(static_cast<int>(xStrHash(name)), nullptr);
    T* typed = dynamic_cast<T*>(a);
    // EXPECT is used because the fatal ASSERT macros of GoogleTest work only in functions that
    // return void. The type name in the message is worked out only when the check fails.
    EXPECT_NE(typed, nullptr) << name << " is a " << ClassName(typeid(*a));
    return typed;
  }
};

// Takes every table row through lookup, build, inspection and release, once in its own spelling
// and once in capitals. The expected id is computed from the original spelling, so the capitals
// pass only if xStrHash gives both spellings the same hash.
TEST_F(NPCCatalogueTest, EveryTypeNameGivesItsClassFamilyAndCreation) {
  // Fixed counts catch a row dropped from a table, which the loops below could not notice because
  // they visit only the rows that are there.
  EXPECT_EQ(kActions.size(), 128u);
  EXPECT_EQ(kConditions.size(), 63u);
  TreeRunner r;
  // A made-up address that serves as an identity to compare, with no NPC behind it. Building,
  // initialising and destroying a node must therefore only store or copy the pointer; a
  // constructor or Initialize that read through it would most likely crash this test.
  auto* const npc = reinterpret_cast<zNPCBase*>(0x7300);
  // Separate builders are made here, rather than using the runner's, so that they carry the chosen
  // NPC pointer and the test can check that it reaches each node.
  zNPCBTActionBuilder actions(&r.client, npc);
  zNPCBTConditionBuilder conditions(&r.client, npc);
  // Taken after the runner and the builders exist, so blocks they may hold belong to the baseline
  // and the final comparison measures just the nodes built in the loops.
  const int blocks = zBTFactory::BlocksInUse();
  for (const ActionRow& row : kActions) {
    const u32 id = xStrHash(row.name);
    // Compares function addresses, which the class check further down cannot replace: both
    // creation functions could yield the right class, yet a kFactory row must not be registered
    // with the initialising one, or the reverse.
    EXPECT_EQ(zBTActionBuilder::FindType(id), row.create) << row.name << ": its creation";
    for (const std::string& spelt : {std::string(row.name), Upper(row.name)}) {
      zBTAction* a = actions.Build(static_cast<int>(xStrHash(spelt.c_str())), nullptr);
      // This has to be fatal. The lines below cast the node to zNPCBTAction and destroy it, and
      // neither is valid for the shared gActionAlwaysFail object.
      ASSERT_NE(a, &zBTAction::gActionAlwaysFail) << spelt;
      // Applying typeid to the dereferenced pointer gives the dynamic class of the object rather
      // than zBTAction, because the class has virtual functions.
      EXPECT_EQ(ClassName(typeid(*a)), row.cls) << spelt;
      // Actions and conditions in these tables must both answer family 3.
      EXPECT_EQ(a->GetFamily(), 3) << spelt;
      EXPECT_EQ(a->GetTypeID(), id) << spelt;
      // The pointer must be the one given to the builder, and the next check asks the same of the
      // client. This shows that building a node binds it to its owner without a separate call from
      // the test.
      EXPECT_EQ(static_cast<zNPCBTAction*>(a)->npcBase, npc) << spelt;
      EXPECT_EQ(a->btClient, &r.client) << spelt;
      actions.Destroy(a);
    }
  }
  // The condition half follows the same path: compare the registered function, build under both
  // spellings, check class, family, id and NPC pointer, then destroy. Each node is given back
  // before the next is built.
  for (const ConditionRow& row : kConditions) {
    const u32 id = xStrHash(row.name);
    EXPECT_EQ(zBTConditionBuilder::FindType(id), row.create) << row.name << ": its creation";
    for (const std::string& spelt : {std::string(row.name), Upper(row.name)}) {
      zBTCondition* c = conditions.Build(static_cast<int>(xStrHash(spelt.c_str())), nullptr);
      EXPECT_EQ(ClassName(typeid(*c)), row.cls) << spelt;
      EXPECT_EQ(c->GetFamily(), 3) << spelt;
      EXPECT_EQ(c->GetTypeID(), id) << spelt;
      EXPECT_EQ(static_cast<zNPCBTCondition*>(c)->npcBase, npc) << spelt;
      conditions.Destroy(c);
    }
  }
  // Each Build must be matched by one Destroy that returns its storage. A destroy path that missed
  // one class would leave the count above the baseline.
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks) << "every built node went back";
}

// Builds eight action types and views each through the common base zNPCBTMoveToAction, so one list
// of expectations covers them all. A derived class that changes any of these starting values in
// its constructor or Initialize fails under its own name.
TEST_F(NPCCatalogueTest, TheMoveToFamilyStartsWithItsSteeringDefaults) {
  TreeRunner r;
  for (const char* name : {"Action_NPC_MoveTo", "Action_NPC_Follow", "Action_NPC_FollowPlayer", "Action_NPC_Flee",
                           "Action_NPC_Escort", "Action_NPC_Orbit", "Action_NPC_Flutter",
                           "Action_NPC_PathThruMPsShifted"}) {
    auto* a = BuildAction<zNPCBTMoveToAction>(r, name);
    ASSERT_NE(a, nullptr);
    // A reference into the action itself, so it must not be used after the Destroy at the end of
    // the loop body.
    const zNPCSteeringMoveToControl& c = a->moveToControl;
    // Of the four optional steering parts checked here, wall avoidance is the one that starts
    // switched on. The others start off, yet the checks below still require their numbers to be
    // filled in, so enabling one later does not leave it with unset limits.
    EXPECT_FALSE(c.wanderData.enabled) << name;
    EXPECT_TRUE(c.wallAvoidanceData.enabled) << name;
    EXPECT_FALSE(c.playerAvoidanceData.enabled) << name;
    EXPECT_FALSE(c.objectAvoidanceData.enabled) << name;
    EXPECT_TRUE(c.useWallNet) << name;
    EXPECT_EQ(c.maxAcc, 16.0f) << name;
    // The limiter repeats maxAcc on all three axes, 16 in each. The two are separate fields, so
    // changing the default of one means changing the other to keep them in agreement.
    EXPECT_TRUE(Same(c.accLimiter.limitV, {16, 16, 16})) << name;
    EXPECT_TRUE(c.accLimiter.isSphere) << name;
    EXPECT_TRUE(Same(c.wanderData.prevWanderDir, {0, 0, 1})) << name;
    EXPECT_EQ(c.wallAvoidanceData.avoidanceMaxAcc, 54.0f) << name;
    // Player avoidance starts with an acceleration of 20 below its own cap of 30. That cap, the
    // object cap of 20 and the wall cap of 54 are separate from the control's maxAcc of 16.
    EXPECT_EQ(c.playerAvoidanceData.avoidanceAcc, 20.0f) << name;
    EXPECT_EQ(c.playerAvoidanceData.avoidanceMaxAcc, 30.0f) << name;
    EXPECT_EQ(c.playerAvoidanceData.avoidanceMaxDist, 3.0f) << name;
    EXPECT_TRUE(c.playerAvoidanceData.ignoreY) << name;
    EXPECT_EQ(c.objectAvoidanceData.avoidanceMaxAcc, 20.0f) << name;
    EXPECT_EQ(c.objectAvoidanceData.avoidanceTime, 1.0f) << name;
    // A new control has no destination, in either this field or the wall-net one checked below.
    // One has to be set after creation before there is anywhere to steer to.
    EXPECT_FALSE(c.destination.IsSet()) << name;
    EXPECT_EQ(c.pidController.kP, 2.5f) << name;
    EXPECT_EQ(c.pidController.kI, 2.0f) << name;
    EXPECT_EQ(c.pidController.kD, 1.0f) << name;
    EXPECT_EQ(c.pidController.lastPos, -1) << name;
    // Compared with GoogleTest's small float tolerance, so a default that is computed also passes:
    // 0.1f * 0.1f, for instance, differs from 0.01f in the last bit and would fail EXPECT_EQ.
    EXPECT_FLOAT_EQ(c.arriveTolerance2, 0.01f) << name;
    EXPECT_EQ(c.arriveToDest, 0) << name;
    EXPECT_FALSE(c.wallNetDestination.isValid) << name;
    EXPECT_EQ(c.wallNetDestination.wantedDestination.curWallNet, nullptr) << name;
    EXPECT_EQ(c.headingCalcType, eHeadingCalcType_UseAcc) << name;
    EXPECT_EQ(c.speedLimitXZ, 8.0f) << name;
    EXPECT_EQ(c.speedLimitY, 19.0f) << name;
    // Four flags in one expression: the first three must be true and forceApplyGravity false. A
    // failure names the action but not the flag, so the fields then have to be looked at one by
    // one.
    EXPECT_TRUE(c.gravityEnabled && c.turnSpringEnabled && c.ignoreYComponent && !c.forceApplyGravity) << name;
    EXPECT_TRUE(a->endWhenArrived) << name << ": the shared Initialize ran";
    EXPECT_FLOAT_EQ(a->stuckCheck.stuckVel2, 0.01f) << name;
    EXPECT_EQ(a->stuckCheck.stuckTime, 0.5f) << name;
    EXPECT_EQ(a->actionAnim.blendTime, 0.2f) << name;
    EXPECT_TRUE(a->actionAnim.enabled) << name;
    EXPECT_EQ(a->actionAnim.animationName, nullptr) << name;
    // The cost calculator has its own NPC pointer, separate from the action's, and creation leaves
    // it null. It must be set before any code reads through it.
    EXPECT_EQ(a->costCalculator.npcBase, nullptr) << name;
    r.actions.Destroy(a);
  }
  // The loop above already checked the moveToControl this action inherits. These checks concern
  // escortControl, a second control that the escort holds beside it.
  auto* escort = BuildAction<zNPCBTEscortAction>(r, "Action_NPC_Escort");
  ASSERT_NE(escort, nullptr);
  EXPECT_TRUE(escort->escortControl.wanderData.enabled) << "the escort's own wander is on";
  // The escort control declares a wanderData of its own that hides the inherited one, so two
  // copies exist and the qualified name is needed to reach the base copy. The plain name finds the
  // enabled copy, while code that works through a zNPCSteeringMoveToControl reference sees the
  // disabled one. Setting one does not change the other.
  EXPECT_FALSE(escort->escortControl.zNPCSteeringMoveToControl::wanderData.enabled);
  EXPECT_TRUE(escort->escortControl.wallAvoidanceData.enabled);
  EXPECT_EQ(escort->escortControl.wallAvoidanceData.avoidanceMaxAcc, 54.0f);
  EXPECT_EQ(escort->escortControl.maxAcc, 16.0f);
  EXPECT_TRUE(escort->escortControl.accLimiter.isSphere);
  EXPECT_TRUE(escort->escortControl.useWallNet);
  r.actions.Destroy(escort);
  // The orbit action has a second animation setting, orbitAnim, besides the actionAnim checked in
  // the loop. Both must start with the same blend time of 0.2 and enabled.
  auto* orbit = BuildAction<zNPCBTOrbitAction>(r, "Action_NPC_Orbit");
  ASSERT_NE(orbit, nullptr);
  EXPECT_EQ(orbit->orbitAnim.blendTime, 0.2f);
  EXPECT_TRUE(orbit->orbitAnim.enabled);
  r.actions.Destroy(orbit);
}

// Covers the actions outside the move-to family. Each is built by name and inspected before Begin
// or Setup, so the values seen come from the constructor and from any Initialize that creation
// runs.
TEST_F(NPCCatalogueTest, JumpStopAndPathFollowControlsStartWithTheirDefaults) {
  TreeRunner r;
  auto* jump = BuildAction<zNPCBTJumpAction>(r, "Action_NPC_Jump");
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->jumpControl.apexHeight, 2.0f);
  EXPECT_EQ(jump->jumpControl.launchVelXZ, 5.0f);
  EXPECT_EQ(jump->jumpControl.maxLaunchVelY, 10.0f);
  // The jump starts in its height mode with an apex of 2. The horizontal launch speed of 5 and the
  // vertical limit of 10 are filled in as well, and the destination is unset.
  EXPECT_TRUE(jump->jumpControl.useHeight);
  EXPECT_FALSE(jump->jumpControl.destination.IsSet());
  EXPECT_EQ(jump->jumpControl.maxAcc, 16.0f);
  EXPECT_TRUE(jump->jumpControl.accLimiter.isSphere);
  // The move-to family starts with UseAcc instead. If creation stopped running the jump's
  // Initialize, this is the check that would notice.
  EXPECT_EQ(jump->jumpControl.headingCalcType, eHeadingCalcType_UseVel) << "its own Initialize";
  EXPECT_EQ(jump->actionAnim.blendTime, 0.2f);
  r.actions.Destroy(jump);

  // The stop control's heading after creation: the stand-still rows (but the
  // hit) and the animation type run an Initialize that keeps the heading.
  struct Heading {
    const char* name;
    eHeadingCalcType heading;
  };
  // Hit is listed beside Idle, Strike, Stun and Defeated, and PlayAnimation beside
  // PlayAnimationType, because the pairs look alike yet start with different headings. Merging
  // their initialisation would break one row of each pair.
  for (const Heading& h : std::vector<Heading>{{"Action_NPC_Idle", eHeadingCalcType_UsePreviousFrameHeading},
                                               {"Action_NPC_Strike", eHeadingCalcType_UsePreviousFrameHeading},
                                               {"Action_NPC_Stun", eHeadingCalcType_UsePreviousFrameHeading},
                                               {"Action_NPC_Defeated", eHeadingCalcType_UsePreviousFrameHeading},
                                               {"Action_NPC_Hit", eHeadingCalcType_UseAcc},
                                               {"Action_NPC_PlayAnimationType", eHeadingCalcType_UsePreviousFrameHeading},
                                               {"Action_NPC_PlayAnimation", eHeadingCalcType_UseAcc},
                                               {"Action_NPC_FaceFromEvent", eHeadingCalcType_UseAcc}}) {
    zBTAction* a = r.actions.Build(static_cast<int>(xStrHash(h.name)), nullptr);
    // Both pointers stay null until one of the casts below succeeds. Each branch sets the two
    // together, so the single assertion on stop also covers the later use of anim.
    const zNPCSteeringStopControl* stop = nullptr;
    const zNPCBTActionAnim* anim = nullptr;
    // The classes are tried one after another because stopControl and actionAnim are reached
    // through four different class types here. A new row whose class fits none of them needs its
    // own branch, or it ends at the assertion.
    if (auto* idle = dynamic_cast<zNPCBTIdleAction*>(a)) {
      stop = &idle->stopControl;
      anim = &idle->actionAnim;
    } else if (auto* other = dynamic_cast<zNPCBTStopAnimAction*>(a)) {
      stop = &other->stopControl;
      anim = &other->actionAnim;
    } else if (auto* type = dynamic_cast<zNPCBTPlayAnimationTypeAction*>(a)) {
      stop = &type->stopControl;
      anim = &type->actionAnim;
    } else if (auto* play = dynamic_cast<zNPCBTPlayAnimationAction*>(a)) {
      stop = &play->stopControl;
      anim = &play->actionAnim;
    }
    ASSERT_NE(stop, nullptr) << h.name;
    EXPECT_EQ(stop->headingCalcType, h.heading) << h.name;
    // Stop controls are limited to 10, where the move, jump and path controls in these tests start
    // at 16.
    EXPECT_EQ(stop->maxAcc, 10.0f) << h.name;
    EXPECT_EQ(anim->blendTime, 0.2f) << h.name;
    r.actions.Destroy(a);
  }
  // Kept out of the table above because it is checked for its stop control alone, with no
  // animation setting to compare.
  auto* stop = BuildAction<zNPCBTStopAction>(r, "Action_NPC_Stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->stopControl.headingCalcType, eHeadingCalcType_UsePreviousFrameHeading);
  EXPECT_EQ(stop->stopControl.maxAcc, 10.0f);
  r.actions.Destroy(stop);

  auto* follow = BuildAction<zNPCBTPathFollowMPAction>(r, "Action_NPC_PathFollowMP");
  ASSERT_NE(follow, nullptr);
  EXPECT_FALSE(follow->followControl.wanderData.enabled);
  // The control starts without a path even though the action contains a path object of its own,
  // checked further down. Creation does not connect the two.
  EXPECT_EQ(follow->followControl.path, nullptr);
  EXPECT_EQ(follow->followControl.maxAcc, 16.0f);
  EXPECT_TRUE(follow->followControl.accLimiter.isSphere);
  // The multiplier starts at 1, so it has no effect until it is raised, and has a rate of 2 and a
  // ceiling of 20.
  EXPECT_FLOAT_EQ(follow->stuckRangeMultiplier.stuckVel2, 0.1f);
  EXPECT_EQ(follow->stuckRangeMultiplier.multiplierRate, 2.0f);
  EXPECT_EQ(follow->stuckRangeMultiplier.maxMultiplier, 20.0f);
  EXPECT_EQ(follow->stuckRangeMultiplier.curMultiplier, 1.0f);
  const zSteeringPathMovePoints& path = follow->path;
  // The path object is itself a zSteeringPath and contains two more, one for lines and one for
  // splines, each with its own width. The casts give all three pointers the same type, which the
  // braced list needs for its element type to be deduced.
  for (const zSteeringPath* p : {static_cast<const zSteeringPath*>(&path), static_cast<const zSteeringPath*>(&path.linePath),
                                 static_cast<const zSteeringPath*>(&path.splinePath)}) {
    EXPECT_EQ(p->halfWidth, 0.5f);
    // The square is stored beside the width, 0.5 * 0.5 = 0.25, so code that changes halfWidth must
    // update halfWidthSqr in the same step.
    EXPECT_EQ(p->halfWidthSqr, 0.25f);
  }
  EXPECT_EQ(path.currMP, nullptr);
  EXPECT_EQ(path.prevMP, nullptr);
  EXPECT_EQ(path.currPath, nullptr);
  // With no current point and no current path, the object reports that it is at its end. Code that
  // asks before a path has been set up gets true, the same answer as for a path that was walked to
  // its finish.
  EXPECT_TRUE(path.IsPathEnd());
  EXPECT_FLOAT_EQ(path.arriveTol2, 0.001f);
  r.actions.Destroy(follow);
}

// Runs actions and conditions directly through their builders, without a tree. Setup is not
// called, so the answers below are those given without a record.
TEST_F(NPCCatalogueTest, TheRunsTheCatalogueFixes) {
  // Declared before the runner so that it is already collecting when the first node is built, and
  // it outlives the runner because locals are destroyed in reverse order.
  TestSupport::ReportCapture reports;
  TreeRunner r;
  struct Fixed {
    const char* name;
    eTaskState answer;
    bool reported;  // no row reports itself: each does all its row asks
  };
  // Most rows complete at once. BadgeCollected fails, while DamagePlayerOnContact and
  // RunAvateering keep running, which in a sequence would hold back every step after them.
  for (const Fixed& f : std::vector<Fixed>{{"Action_NPC_RagdollBegin", eTaskState_Complete, false},
                                           {"Action_NPC_RagdollEnd", eTaskState_Complete, false},
                                           {"Action_NPC_SetCollisionLayer", eTaskState_Complete, false},
                                           {"Action_NPC_StopAnimationOverlayType", eTaskState_Complete, false},
                                           {"Action_NPC_StopSoundFX", eTaskState_Complete, false},
                                           {"Action_NPC_BossMeterHide", eTaskState_Complete, false},
                                           {"Action_NPC_BossMeterShow", eTaskState_Complete, false},
                                           {"Action_NPC_BossMeterSet", eTaskState_Complete, false},
                                           {"Action_NPC_BossMeterSetSecondary", eTaskState_Complete, false},
                                           {"Action_NPC_Debug_Text", eTaskState_Complete, false},
                                           {"Action_NPC_KnockbackPlayers", eTaskState_Complete, false},
                                           {"Action_NPC_SetDamageTexture", eTaskState_Complete, false},
                                           {"Action_NPC_SnapToFloor", eTaskState_Complete, false},
                                           {"Action_NPC_BadgeCollected", eTaskState_Fail, false},
                                           {"Action_NPC_DamagePlayerOnContact", eTaskState_Running, false},
                                           {"Action_NPC_RunAvateering", eTaskState_Running, false},
                                           {"Action_NPC_Kill", eTaskState_Complete, false}}) {
    zBTAction* a = r.actions.Build(static_cast<int>(xStrHash(f.name)), nullptr);
    ASSERT_NE(a, &zBTAction::gActionAlwaysFail) << f.name;
    a->Begin();
    // Three updates rather than one, because the answer has to stay the same: a running action
    // must not finish by itself on the second or third update, and a completing one must give the
    // same answer if it is asked again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Update(1.0f / 60.0f), f.answer) << f.name << " update " << i;
    a->End();
    r.actions.Destroy(a);
    // Searched after Destroy, so a report from any stage of the action's life counts. The
    // quotation marks are part of the search: without the closing one, a report about
    // "Action_NPC_BossMeterSetSecondary" would also match the row for Action_NPC_BossMeterSet.
    EXPECT_EQ(reports.text().find(std::string("\"") + f.name + "\"") != std::string::npos, f.reported)
        << f.name << "\n" << reports.text();
  }
  struct Answer {
    const char* name;
    bool holds;
  };
  // All eight answers are false, including the one for Alive. A tree that puts one of these in
  // front of a branch, without negating it, does not enter that branch under these conditions.
  for (const Answer& c : std::vector<Answer>{{"Condition_NPC_InHearingAidRange", false},
                                             {"Condition_NPC_LastLiveEnemy", false},
                                             {"Condition_NPC_IsFloatingObjectValid", false},
                                             {"Condition_NPC_IsFloatingObjectActive", false},
                                             {"Condition_NPC_DistanceFromFloatingObject", false},
                                             {"Condition_NPC_SpecialAbilityOn", false},
                                             {"Condition_NPC_SphereCollided", false},
                                             {"Condition_NPC_Alive", false}}) {
    zBTCondition* cond = r.conditions.Build(static_cast<int>(xStrHash(c.name)), nullptr);
    EXPECT_EQ(cond->Evaluate(), c.holds) << c.name;
    r.conditions.Destroy(cond);
  }
}

// Shows that the action does not cost a frame. If it answered Running on its first update, the
// sequence would wait there, and the single update below would leave the variable at 0.
TEST_F(NPCCatalogueTest, SnapToFloorInASequenceCompletesInTheSameFrame) {
  const u32 kDone = xStrHash("TestDone");
  // The tree ids used in these tests are all different, from 0x920 to 0x923 and then 0x930 and
  // 0x931. Keep a new tree's id distinct as well.
  W w(0x920);
  w.Sequence(1, 0)
      .Action(2, 0, xStrHash("Action_NPC_SnapToFloor"), {})
      .Action(3, 1, xStrHash("Action_WriteToBlackboard"), SetIntPayload(kDone, 7))
      .Link(0, 1).Link(1, 2).Link(1, 3);
  zBT* tree = Build(w);
  TreeRunner r;
  r.client.blackboard.Register<int>(kDone, 0, false, false);
  r.Run(tree);
  r.Update();
  int done = 0;
  r.client.blackboard.Read(kDone, done);
  EXPECT_EQ(done, 7) << "the step after it ran in the same frame";
  EXPECT_EQ(r.root.reports, std::vector<eTaskState>{eTaskState_Complete});
}

// The action is the whole tree, so the root can receive a report only if the action itself
// finishes.
TEST_F(NPCCatalogueTest, DamagePlayerOnContactRunsUntilTheTreeAbortsIt) {
  zBT* tree = Build(W(0x921).Action(1, 0, xStrHash("Action_NPC_DamagePlayerOnContact"), {}).Link(0, 1));
  {
    // The inner scope matters: the runner has to be destroyed before the block count is read, as
    // its destruction is what ends the action that is still running.
    TreeRunner r;
    r.Run(tree);
    for (int i = 0; i < 5; ++i) r.Update();
    EXPECT_TRUE(r.root.reports.empty()) << "still running";
  }  // the client exits: the tree is torn down
  // Zero is expected outright, whereas the first test compares with a starting count. Nothing else
  // may hold a factory block at this point.
  EXPECT_EQ(zBTFactory::BlocksInUse(), 0) << "the action was cleaned up and given back with the rest";
}

// An action whose End counts.
class CountingEnd : public zNPCBTAction {
 public:
  // Counts in a static member because the test reads the number after the object has been
  // destroyed, when a field of the instance would be gone.
  void End() override { ++ends; }
  eTaskState Update(float) override { return eTaskState_Running; }
  // The test creates this class directly through zBTFactory and does not look it up by name, so
  // the id needs no real value.
  u32 GetTypeID() const override { return 0; }
  // Shared by all instances, including those of the wrapper derived from this class, so it must be
  // reset to 0 before each case.
  static inline int ends = 0;
};

// Checks the release hook from two sides: that the two effect actions are built on it, and what it
// does when applied to an action that counts its End calls.
TEST_F(NPCCatalogueTest, DestroyingAnEffectActionRepeatsItsEnd) {
  TreeRunner r;
  for (const char* name : {"Action_NPC_PlayFX", "Action_NPC_PlayFXAtPOI"}) {
    zBTAction* a = r.actions.Build(static_cast<int>(xStrHash(name)), nullptr);
    EXPECT_NE(dynamic_cast<zBTEndAtReleaseAction<zNPCBTAction>*>(a), nullptr) << name;
    // This action is destroyed without having begun. With the hook, End runs here too, so the End
    // of an effect action must cope with an action that started nothing.
    r.actions.Destroy(a);
  }
  // The hook itself: destroying through the builder runs End once more; an
  // action without it does not.
  struct Case {
    zBTAction* action;
    int endsAfterDestroy;
  };
  // Both objects are created while the list is being filled, before the counter is first reset.
  // The first case expects 1 explicit End plus 1 from the hook, which makes 2; the second has no
  // hook and stays at 1.
  for (const Case& c : std::vector<Case>{{zBTFactory::Create<zBTEndAtReleaseAction<CountingEnd>>(), 2},
                                         {zBTFactory::Create<CountingEnd>(), 1}}) {
    ASSERT_NE(c.action, nullptr);
    // Reset per case, otherwise the second case would start from the 2 left by the first and end
    // at 3 instead of 1.
    CountingEnd::ends = 0;
    c.action->End();  // the end of its run
    // Destruction has to go through the builder, since that is the path on which the hook runs. It
    // also returns the block to the factory.
    r.actions.Destroy(c.action);
    EXPECT_EQ(CountingEnd::ends, c.endsAfterDestroy);
  }
}

// The condition answers false, so the plain guard leads to the fallback and a result of 2, and the
// negated guard opens the branch with a result of 1.
TEST_F(NPCCatalogueTest, LastLiveEnemyNeverEntersItsBranchAndNegatedAlwaysDoes) {
  for (const bool negate : {false, true}) {
    // The callback captures negate by reference, which is fine because GuardedBranch calls it
    // before returning. The id becomes 0x922 for the plain tree and 0x923 for the negated one.
    zBT* tree = Build(GuardedBranch(0x922 + (negate ? 1 : 0), [&](W& w) {
      w.Condition(3, 0, 0, xStrHash("Condition_NPC_LastLiveEnemy"), {}, negate);
    }));
    // The same built tree is run three times, which also shows that a run leaves nothing in the
    // tree that changes the next result.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(BranchTaken(tree), negate ? 1 : 2) << "negated " << negate << ", run " << run;
  }
}

// The two conditions have different names but must agree. The test fixes no particular value; it
// requires the shared base class and equal answers, so changing the rule for one of them alone
// breaks it.
TEST_F(NPCCatalogueTest, ThePlayerAttackConditionsShareOneAnswer) {
  TreeRunner r;
  zBTCondition* targetable = r.conditions.Build(static_cast<int>(xStrHash("Condition_NPC_PlayerIsTargetable")), nullptr);
  zBTCondition* attacked = r.conditions.Build(static_cast<int>(xStrHash("Condition_NPC_PlayerIsBeingAttacked")), nullptr);
  ASSERT_NE(dynamic_cast<zNPCBTPlayerAttackCondition*>(targetable), nullptr);
  ASSERT_NE(dynamic_cast<zNPCBTPlayerAttackCondition*>(attacked), nullptr);
  // Evaluates the pair three times in a row. The runner is not updated in between, so frame is
  // just a counter for the failure message.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(targetable->Evaluate(), attacked->Evaluate()) << frame;
  r.conditions.Destroy(targetable);
  r.conditions.Destroy(attacked);
}

// Draws the expected random numbers beforehand, restarts the generator from the same seed, and
// then compares each evaluation with the draw it should have used. This ties down the comparison
// as well as the number of draws taken.
TEST_F(NPCCatalogueTest, ProbabilityIsTrueExactlyWhenTheDrawIsBelowIt) {
  const u32 kChance = xStrHash("TestChance");
  const u32 kMissing = xStrHash("TestMissing");
  TreeRunner r;
  r.client.blackboard.Register<float>(kChance, 0.5f, false, false);
  // Builds a record that holds the probability itself. The empty braces clear the remaining
  // fields, so the type tag and the value are all that need setting.
  const auto literal = [](float p) {
    Vuva::Condition_NPC_Probability rec{};
    rec.Probability.type = Vuva::eFloatValue_FloatValue;
    rec.Probability.FloatValue = p;
    return rec;
  };
  // Builds a record that names a blackboard variable by its hash. With kChance the variable exists
  // and holds 0.5; kMissing is not registered on this blackboard.
  const auto variable = [](u32 key) {
    Vuva::Condition_NPC_Probability rec{};
    rec.Probability.type = Vuva::eFloatValue_FloatVariable;
    rec.Probability.FloatVariable = key;
    return rec;
  };
  struct Case {
    const char* what;
    Vuva::Condition_NPC_Probability record;
    float threshold;  // < 0: never true, and no draw is taken
  };
  // The list owns the records and stays unchanged for the whole loop, so the pointers passed to
  // Setup remain valid until each condition is destroyed.
  const std::vector<Case> cases = {{"literal 0.5", literal(0.5f), 0.5f},
                                   {"variable of 0.5", variable(kChance), 0.5f},
                                   {"literal 1", literal(1.0f), 1.0f},
                                   {"literal 0", literal(0.0f), 0.0f},
                                   {"missing variable", variable(kMissing), -1.0f}};
  const u32 id = xStrHash("Condition_NPC_Probability");
  for (const Case& c : cases) {
    const auto* record = reinterpret_cast<const Vuva::ConditionBase*>(&c.record);
    zBTCondition* cond = r.conditions.Build(static_cast<int>(id), nullptr);
    // Called before the generator is seeded, so anything Setup might draw cannot shift the
    // sequence being compared.
    cond->Setup(record);  // as the condition's task does
    xrand_Seed(1234);
    std::vector<float> draws;
    for (int i = 0; i < 40; ++i) draws.push_back(xurand());
    // Seeding again with the same value makes the evaluations see the same 40 numbers in the same
    // order. If one evaluation took two draws, or none, the later ones would be compared with the
    // wrong entry.
    xrand_Seed(1234);
    int trues = 0;
    for (int i = 0; i < 40; ++i) {
      const bool holds = cond->Evaluate();
      trues += holds;
      if (c.threshold < 0.0f) {
        EXPECT_FALSE(holds) << c.what;
      } else {
        // The comparison is strict: a draw of exactly 0.5 against a probability of 0.5 gives
        // false. It also means that a probability of 0 cannot succeed, as no draw from 0 upwards
        // lies below it.
        EXPECT_EQ(holds, draws[static_cast<std::size_t>(i)] < c.threshold) << c.what << " evaluation " << i;
      }
    }
    if (c.threshold < 0.0f) {
      // After 40 evaluations the next number must still be the first of the sequence. Had the
      // condition taken even one draw before giving up on the missing variable, the generator
      // would have moved on and a later number would come out.
      EXPECT_EQ(xurand(), draws[0]) << c.what << ": no draw was taken";
    }
    // Guards against an empty check. If all 40 draws fell on one side of 0.5, a condition with a
    // constant answer could pass the loop above, so both outcomes must occur at least once.
    if (c.threshold == 0.5f) {
      EXPECT_TRUE(trues > 0 && trues < 40) << c.what;
    }
    r.conditions.Destroy(cond);
  }
  zBTCondition* none = r.conditions.Build(static_cast<int>(id), nullptr);
  // A null record is allowed and makes the condition false, the same result as for a variable that
  // cannot be found.
  none->Setup(nullptr);
  EXPECT_FALSE(none->Evaluate()) << "no record";
  r.conditions.Destroy(none);
}

// Takes the record through the writer and a built tree instead of filling the struct in memory as
// the test above does. The names passed to the writer must therefore match the record's fields.
TEST_F(NPCCatalogueTest, TheProbabilityRecordIsWrittenByTheToolsAndGuardsABranch) {
  // The two extremes give a known outcome without seeding the generator: at 1 every draw below 1
  // succeeds, and at 0 none does.
  for (const double p : {1.0, 0.0}) {
    zBT* tree = Build(GuardedBranch(p > 0.5 ? 0x930 : 0x931, [&](W& w) {
      w.Condition(3, 0, 0, Vuva::kCondition_NPC_ProbabilityRecord,
                  [&](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
                    // Probability is a nested part of the record, so it is opened with Embed
                    // before its type and value are set. Both values, 1.0 and 0.0, convert from
                    // double to float exactly.
                    n.Embed("Probability").Set("type", Vuva::eFloatValue_FloatValue).Set("FloatValue", p);
                  });
    }));
    // Repeated because each run can take a new draw. A guard that was merely likely to hold could
    // pass once, so all three runs must take the expected branch.
    for (int run = 0; run < 3; ++run) EXPECT_EQ(BranchTaken(tree), p > 0.5 ? 1 : 2) << "probability " << p;
  }
}

}  // namespace npc_catalogue_test
