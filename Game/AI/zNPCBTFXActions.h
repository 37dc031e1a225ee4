// The NPC leaves that play effects and sounds, speak one-liners, read and
// clear the damage the NPC took, push it (knockback, outside forces and
// impulses), change its collision, drop collectibles, spawn another NPC at
// once and, without effect on this game's NPCs, start and end a ragdoll.
// Each is a family-3 action built by its row of the NPC catalogue
// (Game/AI/zNPCBTCatalogue.h) from its record (Game/AI/zNPCBTActionRecords.h).
//
//   W(tree).Action(1, 0, xStrHash("Action_NPC_PlayNPCFX"), Bytes(record));
//   // Begin: the NPC's effects run every effect of the name; Update
//   // succeeds, or keeps running while it runs (StopWhenFXDone).
//
// Missing components, objects and variables show only as a failed result.
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"

class zSoundFX;
class zSoundFXMultiple;
class zNPCGeneric;
namespace World {
class xJQEntity;
}

// A pooled effect spawn point started from a template effect and held while
// the action runs. End (also the release hook) gives it back: at once with
// kill, else letting the effect finish.
class zNPCBTFXSpawnAction : public zBTEndAtReleaseAction<zNPCBTAction> {
 public:
  void Setup(const Vuva::ActionBase*) override { fxSpawn = nullptr; }
  // Failure without a spawn point; with StopWhenFXDone running while it
  // runs; else success.
  eTaskState Update(float dt) override;
  void End() override;

  void* fxSpawn = nullptr;
  xVec3 pos{0, 0, 0};  // the position the spawn point follows

 protected:
  // A spawn point of "Action_PlayFX" for the template (none when either is
  // missing).
  xBase* TakeSpawnPoint(u64 templateUid);
  virtual bool StopWhenDone() const = 0;
  virtual bool Kill() const = 0;
  virtual void Follow() {}
};

// Plays a template effect at a bone of the NPC's model, or at an offset
// from the NPC that it follows.
class zNPCBTPlayFXAction final : public zNPCBTFXSpawnAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;

 private:
  bool StopWhenDone() const override;
  bool Kill() const override;
  void Follow() override;
};

// Plays a template effect at a point of interest (fixed).
class zNPCBTPlayFXAtPOIAction final : public zNPCBTFXSpawnAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;

 private:
  bool StopWhenDone() const override;
  bool Kill() const override;
};

// Runs the NPC's named effect (Game/AI/zNPCFX.h); End stops it.
class zNPCBTPlayNPCFXAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  Vuva::Action_NPC_PlayNPCFX asset{};
  bool FXFound = false;
};

// A sound effect (or the NPC's instance of a multiple one) played at or
// on the NPC; failure when the uid names neither kind.
class zNPCBTPlaySoundFXAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;

  zSoundFX* soundFX = nullptr;
  zSoundFXMultiple* soundFXMultiple = nullptr;
};

// Stops the sound effect (or the NPC's instance of a multiple one); success.
class zNPCBTStopSoundFXAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float) override { return eTaskState_Complete; }

  zSoundFX* soundFX = nullptr;
  zSoundFXMultiple* soundFXMultiple = nullptr;
};

// The template's last one-liner of the name spoken by the NPC; success.
class zNPCBTPlayOneLinerAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
};

// A leaf whose work is one update.
#define ZBT_NPC_DECLARE_STEP(cls)                \
  class cls final : public zNPCBTAction {        \
   public:                                       \
    u32 GetTypeID() const override;              \
    eTaskState Update(float dt) override;        \
  };

// The oldest hit's source other than the NPC itself (0 for none) into the
// key; failure when it cannot be written.
ZBT_NPC_DECLARE_STEP(zNPCBTWriteDamageFromWhomAction)
// The amount added to the target's damage sum in the NPC's perception;
// failure when a variable cannot be read.
ZBT_NPC_DECLARE_STEP(zNPCBTIncrementDamageSumAction)
// A general hit of the amount from the object on the NPC; failure when a
// variable cannot be read or the object does not exist.
ZBT_NPC_DECLARE_STEP(zNPCBTDamageSelfAction)
// The combat's damage total (0 without combat) as a float; success.
ZBT_NPC_DECLARE_STEP(zNPCBTActionWriteDamage)
// The combat's damage list emptied, or its elemental damage cleared;
// failure without combat.
ZBT_NPC_DECLARE_STEP(zNPCBTClearDamageInfoAction)
ZBT_NPC_DECLARE_STEP(zNPCBTClearElementalDamageAction)
// The most recent knockback (tilted and scaled) as the steering's set
// velocity, the NPC lifted and moved once; failure without combat or
// steering.
ZBT_NPC_DECLARE_STEP(zNPCBTRespondToKnockbackAction)
// A vertical set velocity and a horizontal knockback along the most recent
// knockback; failure without combat or steering.
ZBT_NPC_DECLARE_STEP(zNPCBTApplyKnockbackAction)
// Outside force or impulse on the steering; failure without steering.
ZBT_NPC_DECLARE_STEP(zNPCBTApplyExternalForceAction)
ZBT_NPC_DECLARE_STEP(zNPCBTApplyExternalImpulseAction)
// The NPC's collectible flag from the record; success.
ZBT_NPC_DECLARE_STEP(zNPCBTSetCollectibleAction)
// The NPC's cover choice brought up to date; success.
ZBT_NPC_DECLARE_STEP(zNPCBTUpdateCoverAction)
#undef ZBT_NPC_DECLARE_STEP

// With the flag set, an NPC without collision gets its template's; a clear
// flag changes nothing. Success.
class zNPCBTSetCollidesAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  eTaskState Update(float dt) override;

  bool collides = false;
};

// Keeps the layer; no collision layers exist for NPCs here. Success.
class zNPCBTSetCollisionLayerAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  eTaskState Update(float) override { return eTaskState_Complete; }

  u32 layer = 0;  // eCollisionLayer
};

// A collectible of the type requested at the bone (plus offset) from the
// template's collectible spawner when the NPC drops collectibles; failure
// without a spawner for the type.
class zNPCBTGenerateCollectiblesAction final : public zNPCBTAction {
 public:
  static constexpr const char* kRequestName = "NPC Generate Collectibles Action";

  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  eTaskState Update(float dt) override;

  u32 boneIndex = 0;
  xVec3 offset{0, 0, 0};
  u32 type = 0;  // eNPCCollectibleType
};

// The bone's matrix with the offset as its position, each update; no
// collision body exists for it. Failure for bone -1, else running.
class zNPCBTExtraCollisionAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  void Cleanup() override { End(); }

  xMat4x3 boneMat{};
};

// Reaches the NPC's ragdoll hooks, which do nothing for NPCs; success.
class zNPCBTRagdollBegin final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};
class zNPCBTRagdollEnd final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};

// Raises the class-wide avateering flag while it runs.
class zNPCBTRunAvateering final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override { sRunAvateering = true; }
  eTaskState Update(float) override { return eTaskState_Running; }
  void End() override { sRunAvateering = false; }
  void Cleanup() override { End(); }

  static inline bool sRunAvateering = false;
};

// Spawns an NPC of the template from the pool beside this one, retrying
// every update until one is free; its id into the record's variable.
class zNPCBT_InstantSpawnNPC_Action final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float dt) override;
  // A spawned NPC's velocities killed, then forgotten.
  void End() override;

  zNPCGeneric* spawnedNpc = nullptr;
};

// Tells an entity it goes into and out of a ragdoll, and lays its model's
// root on the entity's model matrix before its renderables update.
class zNPCRagdollListener {
 public:
  virtual ~zNPCRagdollListener() = default;
  virtual void RagdollTransitioningOn(zNPCEntity* ent);
  virtual void RagdollTransitioningOff(zNPCEntity* ent);
  virtual void RagdollPreRenderableUpdate(zNPCEntity* ent, float dt);

  static zNPCRagdollListener sInstance;
};
