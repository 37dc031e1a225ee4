// Sound alerts: a noise of one of four loudness classes at a position puts
// every active NPC of a team within the class's alert range on alert (a
// blackboard timer) and tells those within the wider semi-alert range where
// it heard something. No audio is involved. The ranges come from a settings
// object placed in the content; a stack keeps the global settings and up to
// four scene-specific ones.
//
//   // made by its factory when its pack loads: pushed and in force
//   SoundAlert::EmitSoundAlert(where, Vuva::eSoundAlertClass_Close);  // enemy NPCs, heard at `where`
//   SoundAlert::SceneExit();                                          // the global settings back
#pragma once

#include "Core/x/xBase.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/AI/zNPCEntity.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

namespace Vuva {

enum eSoundAlertClass : u32 {
  eSoundAlertClass_None = 0,
  eSoundAlertClass_VeryClose = 1,
  eSoundAlertClass_Close = 2,
  eSoundAlertClass_Medium = 3,
  eSoundAlertClass_Far = 4,
};

struct zSoundAlertSettingsAsset {
  xBaseAsset base;
  BE<float> VeryCloseAlertRange;
  BE<float> VeryCloseSemiAlertRange;
  BE<float> CloseAlertRange;
  BE<float> CloseSemiAlertRange;
  BE<float> MediumAlertRange;
  BE<float> MediumSemiAlertRange;
  BE<float> FarAlertRange;
  BE<float> FarSemiAlertRange;
  BE<u32> PlayerTauntSoundAlert;    // eSoundAlertClass
  BE<u32> PlayerMovementSoundAlert;  // eSoundAlertClass
  BE<float> PlayerMovementSoundAlertSpeedThreshold;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSoundAlertSettingsAsset) == 60);

extern const Schema::Record kSoundAlertSettingsRecord;

}  // namespace Vuva

class zSoundAlertSettings : public xBase {
 public:
  zSoundAlertSettings(World::EntityHandleBase* handle, const Vuva::zSoundAlertSettingsAsset* asset);
  ~zSoundAlertSettings() override;
  // Made by the entity world, it goes when its handle is deactivated, and
  // leaves the stack as it goes.
  void Deactivate() override;

  const Vuva::zSoundAlertSettingsAsset* asset = nullptr;
};

namespace SoundAlert {

constexpr int kStackSize = 5;
// The event an NPC in semi-alert range receives, with the sound's position.
constexpr u32 kNPCSoundSemiAlert = 0x7FD4B158;  // "NPC Sound Semi-alert"

// The settings in force (null: none) and the stack under them.
extern const zSoundAlertSettings* soundAlertSettings;
extern const zSoundAlertSettings* soundAlertSettingsStack[kStackSize];
extern int soundAlertSettingsStack_Size;

// The stack cut back to its first entry (the global settings), which is in force.
void SceneExit();
// The class's two ranges from the settings in force; 0 and 0 for None,
// other values or without settings.
void GetSoundAlertClassRanges(Vuva::eSoundAlertClass soundClass, float* alertRange, float* semiAlertRange);
void EmitSoundAlert(const xVec3& alertPos, Vuva::eSoundAlertClass soundClass, const xVec3& soundPos,
                    Teams_MIRB teamToAffect);
// Heard where it happened, by the enemy NPCs.
void EmitSoundAlert(const xVec3& alertPos, Vuva::eSoundAlertClass soundClass);

}  // namespace SoundAlert
