// Player templates: the tuning of a kind of player (its character asset,
// behaviour set, collision capsule, health limits, combat asset, movement
// and jump tuning), built from its asset record. The template resolves the
// combat asset and derives the jump kinematics.
//
//   auto* t = static_cast<zPlayerTemplate*>(Vuva::PlayerTemplate::Create(handle, record));
//   float maxHealth = t->GetMaxMaximumHealth();
//   t->jumpParams.initialVelocity;           // rises by height in timeApex
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"
#include "Game/Player/zCombat.h"
#include "Game/Sound/zSoundBankSource.h"

namespace Vuva {

// The player template record (184 bytes).
struct PlayerTemplate {
  struct CapsuleCollShape {
    BE<float> Radius;
    BE<float> Height;
    u8 Axis;
    u8 pad[3];
    BE<float> YOffset;
  };
  struct MovementData {
    BE<float> MaxSpeed;
    BE<float> Acceleration;
    BE<float> WalkThreshold;
    BE<float> RunThreshold;
  };
  struct JumpData {
    BE<float> Height;
    BE<float> AirTime;
  };
  struct SpaceProberGroupParams {
    BE<float> NumAttempts;
    BE<float> TraceDist;
    BE<float> GroundProbeDist;
  };

  xBaseAsset base;
  BE<u64> ChrAssetID;
  BE<u64> AIBehaviorSet;
  BE<u64> TeamBuffFX;
  u8 CollisionType;
  u8 pad[3];
  CapsuleCollShape CollisionCapsuleShape;
  u8 CollisionRotWithPlayer;
  u8 pad0, pad1, pad2;
  BE<float> CollisionMaxSlope;  // radians
  BE<float> StartingHealth;
  BE<float> MaxMaximumHealth;
  BE<float> BuffedMaxHPScale;
  BE<u64> CombatAsset;
  BE<float> StaticFriction;
  BE<float> DynamicFriction;
  BE<float> AirDrag;
  MovementData GroundMovement;
  MovementData AirMovement;
  JumpData JumpParameter;
  JumpData DoubleJumpParameter;
  SoundBankSource OneLinerGroup;
  Pointer32<const char> JawFlapName;
  BE<u32> PlayerName;
  SpaceProberGroupParams SpaceProberGroup;
  u8 pad3[4];  // the record's stated size is 184

  static World::Entity* Create(World::EntityHandleBase* handle, PlayerTemplate* asset);
};
static_assert(sizeof(PlayerTemplate) == 184 && offsetof(PlayerTemplate, CollisionCapsuleShape) == 44 &&
              offsetof(PlayerTemplate, CollisionMaxSlope) == 64 && offsetof(PlayerTemplate, BuffedMaxHPScale) == 76 &&
              offsetof(PlayerTemplate, CombatAsset) == 80 && offsetof(PlayerTemplate, GroundMovement) == 100 &&
              offsetof(PlayerTemplate, JumpParameter) == 132 && offsetof(PlayerTemplate, OneLinerGroup) == 148 &&
              offsetof(PlayerTemplate, JawFlapName) == 160 && offsetof(PlayerTemplate, SpaceProberGroup) == 168);

extern const Schema::Record kPlayerTemplateRecord;

}  // namespace Vuva

struct zJumpParams {
  zJumpParams() = default;
  // From the data, or height 2.1 and air time 0.775 without.
  void Setup(const Vuva::PlayerTemplate::JumpData* data);

  float height = 2.1f;
  float time = 0.775f;  // the whole air time
  float timeApex = 0.0f;
  float initialVelocity = 0.0f;
  float deceleration = 0.0f;  // negative
};

struct zCombatAttack;

struct zCombatParams {
  float hitPoints = 1.0f;
  float regenRate = 0.0f;
  zCombatAttack* attackTable = nullptr;
  u32 attackTableSize = 0;
};

class zPlayerTemplate : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 109;

  zPlayerTemplate(World::EntityHandleBase* handle, Vuva::PlayerTemplate* asset);
  // A zeroed record with the default tuning when there is none.
  virtual void SetupDefaultTemplate();

  void Setup(Vuva::PlayerTemplate* asset);
  void InitJumpParams(const Vuva::PlayerTemplate* asset);

  float GetMaxMaximumHealth() const { return templateAsset->MaxMaximumHealth; }
  float GetBuffedMaxHPScale() const { return templateAsset->BuffedMaxHPScale; }
  float GetCapsuleRadius() const { return templateAsset->CollisionCapsuleShape.Radius; }
  float GetCapsuleHeight() const { return templateAsset->CollisionCapsuleShape.Height; }
  float GetCapsuleYOffset() const { return templateAsset->CollisionCapsuleShape.YOffset; }
  u64 GetAIBehaviorSetID() const { return templateAsset->AIBehaviorSet; }
  // The name the player's jaw flapping is registered under, or null.
  const char* GetJawFlapName() const { return templateAsset ? templateAsset->JawFlapName.Get() : nullptr; }

  Vuva::PlayerTemplate* templateAsset = nullptr;
  const Vuva::NPC_Combat* combatAsset = nullptr;
  zCombatParams combatParams;
  zJumpParams jumpParams;
  zJumpParams doubleJumpParams;
};
