/*
 * Tells one team's NPCs about a noise, using the distance ranges of the settings object in force.
 * Settings objects put themselves on a small stack when constructed and take themselves off when
 * destroyed, and soundAlertSettings follows the top of that stack. EmitSoundAlert turns the
 * loudness class into two ranges, walks the current scene's generic NPCs and sends those in range
 * either a blackboard write or a semi-alert event. Without settings both ranges are 0 and no NPC
 * is told anything.
 */
#include "Game/Sound/zSoundAlert.h"

#include "Core/x/xEvent.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

namespace Vuva {

namespace {
constinit const Schema::Field kSoundAlertSettingsFields[] = {
    SCHEMA_EMBED(zSoundAlertSettingsAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, VeryCloseAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, VeryCloseSemiAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, CloseAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, CloseSemiAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, MediumAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, MediumSemiAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, FarAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, FarSemiAlertRange),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, PlayerTauntSoundAlert),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, PlayerMovementSoundAlert),
    SCHEMA_VALUE(zSoundAlertSettingsAsset, PlayerMovementSoundAlertSpeedThreshold),
};
}  // namespace

constinit const Schema::Record kSoundAlertSettingsRecord =
    SCHEMA_RECORD(zSoundAlertSettingsAsset, "SoundAlertSettings", kSoundAlertSettingsFields, 8);
SCHEMA_REGISTER(kSoundAlertSettingsRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zSoundAlertSettingsAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundAlertSettings, zSoundAlertSettingsAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSoundAlertRegistrar(Util::RTTID_SoundAlertSettings, nullptr,
                                                        &zSoundAlertSettingsAsset::Create);

}  // namespace Vuva

namespace SoundAlert {

// Equals the last stacked entry, or null while the stack is empty; code that changes the stack has
// to keep the two in step.
const zSoundAlertSettings* soundAlertSettings = nullptr;
const zSoundAlertSettings* soundAlertSettingsStack[kStackSize] = {};
int soundAlertSettingsStack_Size = 0;

void SceneExit() {
  // Slot 0 is not read from an empty stack. Dropped objects are not deleted here: {G, A, B}
  // becomes {G}, and when A is destroyed later its destructor finds no entry to remove and leaves
  // G in force.
  if (soundAlertSettingsStack_Size < 2) return;
  for (int i = 1; i < soundAlertSettingsStack_Size; ++i) soundAlertSettingsStack[i] = nullptr;
  soundAlertSettingsStack_Size = 1;
  soundAlertSettings = soundAlertSettingsStack[0];
}

void GetSoundAlertClassRanges(Vuva::eSoundAlertClass soundClass, float* alertRange, float* semiAlertRange) {
  float alert = 0.0f, semi = 0.0f;
  if (const zSoundAlertSettings* s = soundAlertSettings) {
    const Vuva::zSoundAlertSettingsAsset& a = *s->asset;
    switch (soundClass) {
      case Vuva::eSoundAlertClass_VeryClose:
        alert = a.VeryCloseAlertRange, semi = a.VeryCloseSemiAlertRange;
        break;
      case Vuva::eSoundAlertClass_Close:
        alert = a.CloseAlertRange, semi = a.CloseSemiAlertRange;
        break;
      case Vuva::eSoundAlertClass_Medium:
        alert = a.MediumAlertRange, semi = a.MediumSemiAlertRange;
        break;
      case Vuva::eSoundAlertClass_Far:
        alert = a.FarAlertRange, semi = a.FarSemiAlertRange;
        break;
      default:
        break;
    }
  }
  if (alertRange) *alertRange = alert;
  if (semiAlertRange) *semiAlertRange = semi;
}

void EmitSoundAlert(const xVec3& alertPos, Vuva::eSoundAlertClass soundClass, const xVec3& soundPos,
                    Teams_MIRB teamToAffect) {
  if (soundClass == Vuva::eSoundAlertClass_None) return;
  float alert = 0.0f, semi = 0.0f;
  GetSoundAlertClassRanges(soundClass, &alert, &semi);
  zScene* scene = globals.sceneCur;
  if ((alert <= 0.0f && semi <= 0.0f) || !scene) return;
  // Squares are compared, which saves a square root per NPC. With ranges 5 and 10 the limits are
  // 25 and 100: an NPC offset by (3, 0, 4) has d2 = 25, which is not below 25, so it gets the
  // semi-alert.
  const float alert2 = alert * alert, semi2 = semi * semi;
  for (xBase* o = scene->baseInfo[Util::RTTID_NPCGeneric].entz.head; o; o = zSceneObjectList::Next(o)) {
    auto* npc = dynamic_cast<zNPCBase*>(o);
    if (!npc || !npc->IsActivated() || npc->GetTeam() != teamToAffect) continue;
    const xVec3& p = npc->GetPosition();
    const float dx = p.x - alertPos.x, dy = p.y - alertPos.y, dz = p.z - alertPos.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < alert2) {
      zNPCBase::SendWriteToBlackboardEvent(nullptr, npc, "ALERT_SECONDS", 5);
    } else if (d2 < semi2) {
      // Three 4-byte floats at offsets 0, 4 and 8. Distance is measured from alertPos, but the NPC
      // is told soundPos, so the two can differ.
      Vuva::EventAny p3(12);
      p3.SetF32(0, soundPos.x);
      p3.SetF32(4, soundPos.y);
      p3.SetF32(8, soundPos.z);
      zEntEvent(npc, kNPCSoundSemiAlert, &p3);
    }
  }
}

void EmitSoundAlert(const xVec3& alertPos, Vuva::eSoundAlertClass soundClass) {
  EmitSoundAlert(alertPos, soundClass, alertPos, MIRB_BADDY_NPCS);
}

}  // namespace SoundAlert

zSoundAlertSettings::zSoundAlertSettings(World::EntityHandleBase* handle, const Vuva::zSoundAlertSettingsAsset* a)
    : xBase(handle) {
  xBaseInit(this, &a->base);
  asset = a;
  using namespace SoundAlert;
  // With kStackSize entries stacked, a further object is neither stored nor put in force, and its
  // destructor then has nothing to remove.
  if (soundAlertSettingsStack_Size < kStackSize) {
    soundAlertSettingsStack[soundAlertSettingsStack_Size++] = this;
    soundAlertSettings = this;
  }
}

// Destroys the object itself, so the caller must not touch it after this call.
void zSoundAlertSettings::Deactivate() {
  zSoundAlertSettings* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

// Settings that go while stacked leave the stack, so nothing points at them.
zSoundAlertSettings::~zSoundAlertSettings() {
  using namespace SoundAlert;
  // Packs the stack in place; kept never passes i, so no entry is overwritten before it is read.
  // Removing A from {G, A, B} moves B to slot 1, clears slot 2 and leaves a size of 2.
  int kept = 0;
  for (int i = 0; i < soundAlertSettingsStack_Size; ++i)
    if (soundAlertSettingsStack[i] != this) soundAlertSettingsStack[kept++] = soundAlertSettingsStack[i];
  for (int i = kept; i < soundAlertSettingsStack_Size; ++i) soundAlertSettingsStack[i] = nullptr;
  soundAlertSettingsStack_Size = kept;
  if (soundAlertSettings == this) soundAlertSettings = kept ? soundAlertSettingsStack[kept - 1] : nullptr;
}
