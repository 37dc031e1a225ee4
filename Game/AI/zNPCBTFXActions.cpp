/*
 * Carries out an NPC's behaviour-tree actions for effects, sounds, damage, pushes, collision,
 * collectibles and spawning, and switches entities in and out of ragdoll. Actions read their
 * settings from the record behind actionAsset and act through npcBase, whose components may be
 * missing. Longer-lived ones acquire something in Begin, poll it in Update and release it in End;
 * Begin returns nothing, so a failed start is kept as a null pointer or false flag that Update
 * turns into a failure. One-step actions do all their work in Update. Values pass between actions
 * through the tree client's blackboard.
 */
#include "Game/AI/zNPCBTFXActions.h"

#include "Core/x/xMath.h"
#include "Core/x/xEntDrive.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Math/Matrix.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCFX.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCPointOfInterest.h"
#include "Game/Player/zCombat.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/World/zCollectibleSpawner.h"

#include <cmath>

namespace {

template <class R>
const R& FXRecord(const zBTAction* a) {
  return zBTRecord<R>(a->actionAsset);
}

// Null while the action has no client, so callers test the board before they read or write.
zBlackboard* Board(const zBTAction* a) { return a->btClient ? &a->btClient->blackboard : nullptr; }

xVec3 Vec(const BE<float> (&v)[3]) { return xVec3{v[0], v[1], v[2]}; }

// p + the rotation of m applied to offset.
xVec3 Offset(const xMat4x3& m, const xVec3& offset) {
  xVec3 out;
  xMat3x3RMulVec(&out, &m, &offset);
  return m.pos + out;
}

zNPCCombat* CombatOf(const zBTAction* a, const zNPCBase* npc) {
  (void)a;
  return npc ? npc->GetCombat() : nullptr;
}

// The NPC's entity index, as the key of its instance of a multiple sound.
u64 SoundKey(const zNPCBase* npc) { return static_cast<u64>(npc->idx); }

// The sound object of the uid, kept by kind.
void FindSound(u64 uid, zSoundFX*& single, zSoundFXMultiple*& multiple) {
  // A uid of 0 means no sound and skips the lookup. The casts of a null object give null, so a
  // missing object and one of another kind both leave the two pointers null, and at most one of
  // them is ever set.
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  single = dynamic_cast<zSoundFX*>(o);
  multiple = single ? nullptr : dynamic_cast<zSoundFXMultiple*>(o);
}

}  // namespace

// --- Effects ------------------------------------------------------------------------------------

xBase* zNPCBTFXSpawnAction::TakeSpawnPoint(u64 templateUid) {
  // Cleared first so that every early return leaves fxSpawn null, which is what Update reads as a
  // failed start. The pool is asked last, so a missing effect or NPC never takes a spawn point.
  fxSpawn = nullptr;
  xBase* effect = templateUid ? zSceneFindObject(templateUid) : nullptr;
  if (!effect || !npcBase) return nullptr;
  fxSpawn = zNPCFXSpawnerGet().GetPoolSpawnPoint("Action_PlayFX");
  return fxSpawn ? effect : nullptr;
}

eTaskState zNPCBTFXSpawnAction::Update(float) {
  if (!fxSpawn) return eTaskState_Fail;
  // The position is refreshed before the running test, so the update that completes the action
  // still moves the effect.
  Follow();
  // Without StopWhenDone the action completes on its first update, even though the effect may
  // still be running.
  if (StopWhenDone() && zNPCFXSpawnerGet().IsRunning(fxSpawn)) return eTaskState_Running;
  return eTaskState_Complete;
}

void zNPCBTFXSpawnAction::End() {
  // Begin calls End after a failed start and the tree may call it again later; the null test, with
  // the reset at the bottom, gives a spawn point back only once.
  if (!fxSpawn) return;
  if (Kill())
    zNPCFXSpawnerGet().ImmediateReturnPoolSpawnPoint(fxSpawn);
  else
    zNPCFXSpawnerGet().ReturnPoolSpawnPoint(fxSpawn);
  fxSpawn = nullptr;
}

bool zNPCBTPlayFXAction::StopWhenDone() const { return FXRecord<Vuva::Action_NPC_PlayFX>(this).StopWhenFXDone != 0; }
bool zNPCBTPlayFXAction::Kill() const { return FXRecord<Vuva::Action_NPC_PlayFX>(this).kill != 0; }

void zNPCBTPlayFXAction::Begin() {
  const auto& r = FXRecord<Vuva::Action_NPC_PlayFX>(this);
  xBase* effect = TakeSpawnPoint(r.fx);
  if (!effect) {
    End();
    return;
  }
  zNPCFXSpawner::Start start;
  start.effect = effect;
  start.referenceModel = &npcBase->jqModel;
  const s32 bone = r.bone;
  // Bone 0 is a valid bone, so only negative numbers select the offset. A bone ties the effect to
  // the model, while an offset places it by a position that this action keeps up to date.
  if (bone >= 0) {
    start.attachModel = &npcBase->jqModel;
    start.bone = bone;
  } else {
    pos = Offset(*npcBase->GetMat(), Vec(r.offset));
    // The address of the member is handed over, not that of a local, so what Follow later writes
    // to pos is what the spawn point follows. The action must therefore outlive its hold on the
    // spawn point.
    start.driverPos = &pos;
    xMat3x3Copy(&start.mat, npcBase->GetMat());
    start.mat.pos = pos;
  }
  zNPCFXSpawnerGet().Init(fxSpawn, start);
}

void zNPCBTPlayFXAction::Follow() {
  const auto& r = FXRecord<Vuva::Action_NPC_PlayFX>(this);
  // The same bone test as in Begin. Only the position is refreshed: the rotation copied into
  // start.mat at the start is not updated when the NPC turns.
  if (r.bone < 0 && npcBase) pos = Offset(*npcBase->GetMat(), Vec(r.offset));
}

bool zNPCBTPlayFXAtPOIAction::StopWhenDone() const {
  return FXRecord<Vuva::Action_NPC_PlayFXAtPOI>(this).StopWhenFXDone != 0;
}
bool zNPCBTPlayFXAtPOIAction::Kill() const { return FXRecord<Vuva::Action_NPC_PlayFXAtPOI>(this).kill != 0; }

void zNPCBTPlayFXAtPOIAction::Begin() {
  const auto& r = FXRecord<Vuva::Action_NPC_PlayFXAtPOI>(this);
  xBase* effect = TakeSpawnPoint(r.fx);
  if (!effect) {
    End();
    return;
  }
  xMat4x3 poi;
  const xBase* object = nullptr;
  if (!BT_Utility::GetPointOfInterest(npcBase, &r.PointOfInterest, &poi, &object)) return;
  zNPCFXSpawner::Start start;
  start.effect = effect;
  start.referenceModel = &npcBase->jqModel;
  // The offset is turned by the point's own rotation, not the NPC's. No driverPos is set and
  // Follow is not overridden, so the effect stays where the point was when the action began.
  pos = Offset(poi, Vec(r.offset));
  xMat3x3Copy(&start.mat, &poi);
  start.mat.pos = pos;
  zNPCFXSpawnerGet().Init(fxSpawn, start);
}

void zNPCBTPlayNPCFXAction::Setup(const Vuva::ActionBase*) {
  // The record is copied so that starting, polling and stopping all use the same effect name.
  asset = FXRecord<Vuva::Action_NPC_PlayNPCFX>(this);
  FXFound = false;
}

void zNPCBTPlayNPCFXAction::Begin() {
  zNPCFX* fx = npcBase ? npcBase->GetFX() : nullptr;
  // Remembered because Update cannot otherwise tell an effect that never started from one that has
  // already finished: the first must fail, the second succeed.
  FXFound = fx && fx->RunFX(asset);
}

eTaskState zNPCBTPlayNPCFXAction::Update(float) {
  zNPCFX* fx = npcBase ? npcBase->GetFX() : nullptr;
  if (!fx || !FXFound) return eTaskState_Fail;
  if (asset.StopWhenFXDone && fx->IsFXRunning(asset.FXName)) return eTaskState_Running;
  return eTaskState_Complete;
}

void zNPCBTPlayNPCFXAction::End() {
  if (zNPCFX* fx = npcBase ? npcBase->GetFX() : nullptr) fx->StopFX(asset.FXName);
}

// --- Sounds -------------------------------------------------------------------------------------

void zNPCBTPlaySoundFXAction::Setup(const Vuva::ActionBase*) {
  soundFX = nullptr;
  soundFXMultiple = nullptr;
}

void zNPCBTPlaySoundFXAction::Begin() {
  const auto& r = FXRecord<Vuva::Action_NPC_PlaySoundFX>(this);
  // Looked up again at every start, so a pointer from an earlier run is not reused.
  FindSound(r.sfx, soundFX, soundFXMultiple);
  if (!npcBase) return;
  if (soundFX) {
    // Attached before playing, so the sound already has its owner when it starts. A sound that is
    // already playing is not restarted, but it is still attached or moved to this NPC.
    if (r.AttachToNPC) soundFX->attachedTo = npcBase;
    if (!soundFX->IsPlaying()) soundFX->Play();
    // An unattached sound sounds where the NPC is (its play starts it at
    // the sound's own place).
    if (!r.AttachToNPC) {
      const xVec3 at = npcBase->GetPosition();
      soundFX->zse.SetPosition(&at);
    }
  } else if (soundFXMultiple) {
    // Keyed by the NPC, so several NPCs can each have their own instance of the same sound, and
    // one that is already playing is left alone.
    const u64 key = SoundKey(npcBase);
    if (!soundFXMultiple->IsPlaying(key)) soundFXMultiple->zsam.Play(key, nullptr, nullptr);
  }
}

eTaskState zNPCBTPlaySoundFXAction::Update(float) {
  const bool untilDone = FXRecord<Vuva::Action_NPC_PlaySoundFX>(this).StopWhenSFXDone != 0;
  bool playing;
  if (soundFX)
    playing = soundFX->IsPlaying();
  else if (soundFXMultiple && npcBase)
    playing = soundFXMultiple->IsPlaying(SoundKey(npcBase));
  else
    return eTaskState_Fail;
  // Without StopWhenSFXDone this succeeds at once while the sound plays on; the class has no End
  // of its own that would stop it.
  return untilDone && playing ? eTaskState_Running : eTaskState_Complete;
}

void zNPCBTStopSoundFXAction::Begin() {
  FindSound(FXRecord<Vuva::Action_NPC_StopSoundFX>(this).sfx, soundFX, soundFXMultiple);
  if (soundFX && soundFX->IsPlaying()) soundFX->zse.Stop(false);
  if (soundFXMultiple && npcBase) {
    const u64 key = SoundKey(npcBase);
    // Only the instance under this NPC's key is stopped; those of other NPCs go on.
    if (soundFXMultiple->IsPlaying(key)) soundFXMultiple->zsam.Stop(key);
  }
}

eTaskState zNPCBTPlayOneLinerAction::Update(float) {
  const zNPCTemplate* t = npcBase ? npcBase->GetNPCTemplate() : nullptr;
  // Having nothing to say is not a failure: a missing template, an unknown name and a uid that is
  // no one-liner all succeed in silence.
  if (!t) return eTaskState_Complete;
  const u64 uid = t->FindOneLiner(FXRecord<Vuva::Action_NPC_PlayOneLiner>(this).OneLinerName);
  if (auto* line = dynamic_cast<zOneLiner*>(uid ? zSceneFindObject(uid) : nullptr)) line->Play(npcBase, nullptr, nullptr);
  return eTaskState_Complete;
}

// --- Damage -------------------------------------------------------------------------------------

eTaskState zNPCBTWriteDamageFromWhomAction::Update(float) {
  Vuva::uid from = 0;
  if (zNPCCombat* combat = CombatOf(this, npcBase)) {
    // The first hit that qualifies wins. With hits from the NPC itself, then A, then B, the first
    // is skipped, A's id is taken and the loop ends before B.
    for (u32 i = 0; i < combat->GetDamageCount(); ++i) {
      const zNPCGetsDamageInfo* hit = combat->GetDamageInfo(i);
      if (hit && hit->from && hit->from != npcBase) {
        from = hit->from->id;
        break;
      }
    }
  }
  zBlackboard* board = Board(this);
  const u32 key = FXRecord<Vuva::Action_NPC_Write_DamageFromWhom>(this).VariableName;
  // When no hit qualifies, 0 is still written and the action succeeds, so a value left from an
  // earlier run does not survive. Only a missing board or a refused write fails.
  return board && board->Write(key, from) ? eTaskState_Complete : eTaskState_Fail;
}

eTaskState zNPCBTIncrementDamageSumAction::Update(float) {
  const auto& r = FXRecord<Vuva::Action_NPC_IncrementDamageSum>(this);
  const zBlackboard* board = Board(this);
  Vuva::uid target = 0;
  float amount = 0.0f;
  if (!board || !board->Read(r.TargetVariableName, target) || !board->Read(r.AmountVariableName, amount))
    return eTaskState_Fail;
  // An NPC without perception still succeeds, since there is no sum to raise. A target id of 0 is
  // passed on as null.
  if (zNPCPerception* perception = npcBase ? npcBase->GetPerception() : nullptr)
    perception->IncrementTargetDamageSum(target ? zSceneFindObject(target) : nullptr, amount);
  return eTaskState_Complete;
}

eTaskState zNPCBTDamageSelfAction::Update(float) {
  const auto& r = FXRecord<Vuva::Action_NPC_DamageSelf>(this);
  const zBlackboard* board = Board(this);
  Vuva::uid fromId = 0;
  float amount = 0.0f;
  if (!board || !board->Read(r.FromVariableName, fromId)) return eTaskState_Fail;
  xBase* from = fromId ? zSceneFindObject(fromId) : nullptr;
  // Unlike the damage sum, which accepts a null target, this hit needs an existing source. The
  // amount is read only once the source is found.
  if (!from || !board->Read(r.AmountVariableName, amount) || !npcBase) return eTaskState_Fail;
  constexpr u32 kSelfDamageFlags = 25;
  const Vuva::DamageStruct damage =
      SetupDamageInfo(amount, Vuva::eHitSourceGENERAL, Vuva::eHitSourceSubType1, kSelfDamageFlags);
  const xVec3 zero{0, 0, 0};
  const zCombatDamageInfo info(from, damage, zHT_GENERAL, zero, zero, zero, zNPCCombat::kNoAttack, nullptr, 0);
  zCombatDamage(npcBase, info);
  return eTaskState_Complete;
}

eTaskState zNPCBTActionWriteDamage::Update(float) {
  zNPCCombat* combat = CombatOf(this, npcBase);
  const float total = combat ? combat->GetDamageTotal() : 0.0f;
  // The result of the write is ignored, so a missing board or variable still counts as success.
  if (zBlackboard* board = Board(this)) board->Write(FXRecord<Vuva::Action_WriteDamage>(this).DestinationVariable, total);
  return eTaskState_Complete;
}

eTaskState zNPCBTClearDamageInfoAction::Update(float) {
  zNPCCombat* combat = CombatOf(this, npcBase);
  if (!combat) return eTaskState_Fail;
  combat->m_damageList.Init();
  return eTaskState_Complete;
}

eTaskState zNPCBTClearElementalDamageAction::Update(float) {
  zNPCCombat* combat = CombatOf(this, npcBase);
  if (!combat) return eTaskState_Fail;
  combat->ClearElementalDamage();
  return eTaskState_Complete;
}

// --- Forces -------------------------------------------------------------------------------------

eTaskState zNPCBTRespondToKnockbackAction::Update(float dt) {
  zNPCCombat* combat = CombatOf(this, npcBase);
  zNPCSteering* steering = npcBase ? npcBase->GetSteering() : nullptr;
  if (!combat || !steering) return eTaskState_Fail;
  const auto& r = FXRecord<Vuva::Action_NPC_RespondToKnockback>(this);
  xVec3 k = combat->GetMostRecentKnockbackVector();
  // Type 1 keeps the knockback's length and compass heading but replaces its slope; any other
  // value leaves the direction alone. For k = (3, 0, 4) and 30 degrees the length is 5, sy = 0.6
  // and cy = 0.8, which gives about (2.6, 2.5, 3.46). A multiplier of 2 then doubles that.
  if (r.TweakDirType == 1) {
    const float length = xsqrt(k.x * k.x + k.y * k.y + k.z * k.z);
    const float theta = r.DegreesFromHorizontal * (xPI / 180.0f);
    // The angle is measured from +z towards +x, which is why x comes first and why the sine below
    // goes with x and the cosine with z.
    const float yaw = std::atan2(k.x, k.z);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    xVec3 dir;
    if (sy * sy + cy * cy < 1e-5f)
      dir = xVec3{0.0f, std::sin(theta) < 0.0f ? -1.0f : 1.0f, 0.0f};
    else
      dir = xVec3{sy * std::cos(theta), std::sin(theta), cy * std::cos(theta)};
    k = dir * length;
  }
  k = k * r.Multiplier;
  steering->SetExternalVelocity(k);
  // Lifted after the velocity is set and before the move, so the step below starts from the raised
  // position.
  npcBase->GetMat()->pos.y += 0.1f;
  npcBase->UpdateWithVelocity(dt);
  return eTaskState_Complete;
}

eTaskState zNPCBTApplyKnockbackAction::Update(float) {
  zNPCCombat* combat = CombatOf(this, npcBase);
  zNPCSteering* steering = npcBase ? npcBase->GetSteering() : nullptr;
  if (!combat || !steering) return eTaskState_Fail;
  const auto& r = FXRecord<Vuva::Action_NPC_ApplyKnockback>(this);
  const xVec3 k = combat->GetMostRecentKnockbackVector();
  const float length = xsqrt(k.x * k.x + k.y * k.y + k.z * k.z);
  steering->SetExternalVelocity(xVec3{0.0f, r.VelocityY, 0.0f});
  // A zero knockback would divide by zero, so it becomes a zero direction: the vertical velocity
  // still applies, but the horizontal push and its time are both 0.
  const xVec3 unit = length > 0.0f ? k * (1.0f / length) : xVec3{0, 0, 0};
  // The direction is normalised with y included and y is dropped afterwards, so a steep knockback
  // pushes less sideways. For k = (0, 8, 6) the length is 10 and the unit (0, 0.8, 0.6); a
  // VelocityXZ of 5 gives (0, 0, 3), and a Time of 0.1 lasts 0.1 * 10 = 1.
  steering->knockbackVelocity = xVec3{unit.x, 0.0f, unit.z} * r.VelocityXZ;
  steering->knockbackTime = r.Time * length;
  return eTaskState_Complete;
}

eTaskState zNPCBTApplyExternalForceAction::Update(float) {
  zNPCSteering* steering = npcBase ? npcBase->GetSteering() : nullptr;
  if (!steering) return eTaskState_Fail;
  // The record's vector is passed on as it stands, not turned by the NPC's matrix as the effect
  // offsets are.
  steering->ApplyExternalForce(Vec(FXRecord<Vuva::Action_NPC_ApplyExternalForce>(this).Force));
  return eTaskState_Complete;
}

eTaskState zNPCBTApplyExternalImpulseAction::Update(float) {
  zNPCSteering* steering = npcBase ? npcBase->GetSteering() : nullptr;
  if (!steering) return eTaskState_Fail;
  steering->ApplyExternalImpulse(Vec(FXRecord<Vuva::Action_NPC_ApplyExternalImpulse>(this).Impulse));
  return eTaskState_Complete;
}

// --- Collision, collectibles, cover -------------------------------------------------------------

void zNPCBTSetCollidesAction::Setup(const Vuva::ActionBase*) {
  collides = FXRecord<Vuva::Action_NPC_Flag>(this).Value != 0;
}

eTaskState zNPCBTSetCollidesAction::Update(float) {
  if (collides && npcBase && npcBase->collisionType == eNPCEntityCollType_None) npcBase->EnableCollision();
  return eTaskState_Complete;
}

void zNPCBTSetCollisionLayerAction::Setup(const Vuva::ActionBase*) {
  layer = FXRecord<Vuva::Action_NPC_SetCollisionLayer>(this).Layer;
}

eTaskState zNPCBTSetCollectibleAction::Update(float) {
  // The flag is written both ways, unlike the collision action, which only ever switches on.
  if (npcBase) npcBase->collectible = FXRecord<Vuva::Action_NPC_Flag>(this).Value != 0;
  return eTaskState_Complete;
}

void zNPCBTGenerateCollectiblesAction::Setup(const Vuva::ActionBase*) {
  const auto& r = FXRecord<Vuva::Action_NPC_GenerateCollectibles>(this);
  boneIndex = r.BoneIndex;
  offset = Vec(r.Offset);
  type = r.Type;
}

eTaskState zNPCBTGenerateCollectiblesAction::Update(float) {
  const Vuva::NPCAsset* placed = npcBase ? npcBase->GetNPCAsset() : nullptr;
  // An NPC that is not meant to drop anything succeeds here. Past this point a drop is expected,
  // so a missing template or spawner is a failure.
  if (!placed || !placed->DropCollectibles) return eTaskState_Complete;
  const zNPCTemplate* t = npcBase->GetNPCTemplate();
  if (!t) return eTaskState_Fail;
  xBase* found = t->GetCollectibleSpawner(static_cast<Vuva::eNPCCollectibleType>(type));
  auto* spawner = found ? dynamic_cast<zCollectibleSpawner*>(found) : nullptr;
  if (!spawner) return eTaskState_Fail;
  // The NPC's own matrix stands in when there is no model, so the drop then starts from the NPC's
  // position.
  xMat4x3 bone = *npcBase->GetMat();
  if (World::xJQModel* model = npcBase->Model())
    xModelGetBoneMatNoScale(&bone, model, static_cast<int>(boneIndex), &model->Mat);
  xVec3 turned;
  // The offset turns with the NPC, not with the bone, so an animated bone moves the drop point but
  // does not swing the offset around.
  xMat3x3RMulVec(&turned, npcBase->GetMat(), &offset);
  spawner->AddRequest(kRequestName, bone.pos + turned, xVec3{1, 1, 1}, npcBase);
  return eTaskState_Complete;
}

eTaskState zNPCBTUpdateCoverAction::Update(float) {
  const auto& r = FXRecord<Vuva::Action_NPC_UpdateCover>(this);
  // The cast of a null or non-generic NPC gives null; such an NPC has no cover to update and the
  // action still succeeds.
  if (auto* generic = dynamic_cast<zNPCGeneric*>(npcBase))
    generic->UpdateCover(r.ImprovementNeededToSwitchCoverSpots, r.IgnoreTarget != 0);
  return eTaskState_Complete;
}

eTaskState zNPCBTExtraCollisionAction::Update(float) {
  const auto& r = FXRecord<Vuva::Action_NPC_Extra_Collision>(this);
  const s32 bone = r.bone;
  if (bone == -1) return eTaskState_Fail;
  if (World::xJQModel* model = npcBase ? npcBase->Model() : nullptr)
    xModelGetBoneMatScaled(&boneMat, model, bone);
  boneMat.pos = Vec(r.offset);
  // The action does not finish by itself; it runs until it is ended from outside.
  return eTaskState_Running;
}

// --- Spawning -----------------------------------------------------------------------------------

eTaskState zNPCBT_InstantSpawnNPC_Action::Update(float) {
  const auto& r = FXRecord<Vuva::Action_NPC_InstantSpawnNPC>(this);
  const Vuva::NPCAsset* asset = npcBase ? npcBase->GetNPCAsset() : nullptr;
  if (!asset) return eTaskState_Fail;
  const u32 variable = r.SpawnedNpcVariable;
  zBlackboard* board = Board(this);
  Vuva::uid unused = 0;
  // Variable 0 means that the id is not wanted. Otherwise the variable must already be readable as
  // a uid, and this is tested before spawning so that no NPC appears whose id could not be
  // reported.
  if (variable != 0 && (!board || !board->Read(variable, unused))) return eTaskState_Fail;

  const xMat4x3& m = *npcBase->GetMat();
  xVec3 euler;
  xMat3x3GetEuler(&m, &euler);
  zNPCDynamicSpawnDescriptor d;
  d.requester = npcBase->id;
  d.npcTemplateToSpawn = r.NPCTemplate;
  d.position = Offset(m, Vec(r.SpawnhPositionOffset));
  // The record's direction is added to this NPC's angles component by component, so it is relative
  // to the way this NPC faces.
  d.euler = euler + Vec(r.direction);
  d.wallNetId = asset->WallNet;
  d.movepointId = asset->MovePoint;
  const Teams_MIRB team = npcBase->GetTeam();
  // Points at the local above, so the descriptor is valid only within this call.
  d.teamOverride = &team;
  d.fractionOfMaxHP = 1.0f;
  d.LODType = r.LODAlwaysUpdate ? Vuva::eNPCLODType_LODAlwaysUpdate : Vuva::eNPCLODType_LODCylinder;
  d.LODTypeTopDown = Vuva::eNPCLODType_LODCylinder;
  // No cylinders are given: both take the request's standard one.
  for (Vuva::LODTypeCylinder* c : {&d.LODCylinderParams, &d.LODCylinderParamsTopDown}) {
    c->Radius = 100.0f;
    c->HeightUp = 25.0f;
    c->HeightDown = 25.0f;
  }
  d.dropCollectibles = true;
  d.spawned = false;
  d.highPriority = false;
  spawnedNpc = zNPCGenericPool::SpawnFromPoolInternal(d);
  // While the pool has nothing to give, 0 is written, so readers see no NPC until one exists. The
  // board is known to be present here, because a nonzero variable without one failed above.
  if (variable != 0) board->Write(variable, static_cast<Vuva::uid>(spawnedNpc ? spawnedNpc->id : 0));
  // Running brings the next update back here, where the descriptor is rebuilt, so a late spawn
  // uses this NPC's position at that time.
  return spawnedNpc ? eTaskState_Complete : eTaskState_Running;
}

void zNPCBT_InstantSpawnNPC_Action::End() {
  // Ended while still waiting for a free NPC, there is nothing to still. The reset below makes a
  // second End do nothing.
  if (!spawnedNpc) return;
  spawnedNpc->KillVelocity();
  spawnedNpc->animPhysicsVel = xVec3{0, 0, 0};
  spawnedNpc->animPhysicsDVel = xVec3{0, 0, 0};
  spawnedNpc = nullptr;
}

// --- Ragdoll ------------------------------------------------------------------------------------

zNPCRagdollListener zNPCRagdollListener::sInstance;

void zNPCRagdollListener::RagdollTransitioningOn(zNPCEntity* ent) {
  // The entity leaves whatever it is riding before it is marked as a ragdoll.
  if (ent->npcDrive) xEntDriveDismount(ent->npcDrive, 0.0f);
  ent->isInRagdollMode = true;
}

void zNPCRagdollListener::RagdollTransitioningOff(zNPCEntity* ent) { ent->isInRagdollMode = false; }

void zNPCRagdollListener::RagdollPreRenderableUpdate(zNPCEntity* ent, float) {
  World::xJQModel* model = ent->Model();
  if (!model) return;
  // The model's matrix is converted to the engine's own matrix type before it becomes the root
  // transform.
  Math::Matrix43 root;
  xMat4x3ToVQMatrix(&root, &model->Mat);
  model->mModelArt.model.SetRootTransform(root);
}
