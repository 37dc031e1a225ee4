/*
 * Builds a list's sounds from its asset and turns trial events into plays and stops on a remote's
 * speaker. Setup claims the static SoundList for the first list and fills soundAssetList;
 * HandleEvent then reaches those sounds through _Play and _Stop. SceneExit unregisters them,
 * called by the scene-wide function or by the destructor.
 */
#include "Game/Sound/zSoundWiimoteSpeakerList.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kSpeakerListFields[] = {
    SCHEMA_EMBED(zSoundWiimoteSpeakerListAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zSoundWiimoteSpeakerListAsset, soundCount),
    SCHEMA_POINTER(zSoundWiimoteSpeakerListAsset, SoundList, Items(kSoundBankSourceRecord, SCHEMA_COUNT(zSoundWiimoteSpeakerListAsset, soundCount))),
};
}  // namespace

constinit const Record kSoundWiimoteSpeakerListRecord =
    SCHEMA_RECORD(zSoundWiimoteSpeakerListAsset, "SoundWiimoteSpeakerList", kSpeakerListFields, 8);
SCHEMA_REGISTER(kSoundWiimoteSpeakerListRecord, kTypeTable | kWmlCase);

World::Entity* zSoundWiimoteSpeakerListAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSoundWiimoteSpeakerList, zSoundWiimoteSpeakerListAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSpeakerListRegistrar(Util::RTTID_SoundWiimoteSpeakerList, nullptr,
                                                         &zSoundWiimoteSpeakerListAsset::Create);

}  // namespace Vuva

zSoundWiimoteSpeakerList* zSoundWiimoteSpeakerList::SoundList = nullptr;

zSoundWiimoteSpeakerList::zSoundWiimoteSpeakerList(World::EntityHandleBase* handle,
                                                   const Vuva::zSoundWiimoteSpeakerListAsset* a)
    : xJQEntity(handle) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = &zSoundWiimoteSpeakerList::HandleEvent;
}

// SoundList keeps its value after its list goes: it is only ever compared,
// never followed.
zSoundWiimoteSpeakerList::~zSoundWiimoteSpeakerList() { SceneExit(); }

void zSoundWiimoteSpeakerList::Setup() {
  // A list that comes after the claim gets a zero count and no array, so _Play returns false for
  // it and _Stop does nothing.
  if (SoundList && SoundList != this) {
    soundCount = 0;
    return;
  }
  if (soundAssetList) return;  // set up already
  // Claimed before the count is checked, so a first list without sounds still shuts out later
  // ones.
  SoundList = this;
  // A stored count above 0x7FFFFFFF turns negative here, 0xFFFFFFFF becoming -1, and the next line
  // then leaves the list without sounds.
  soundCount = static_cast<s32>(static_cast<u32>(asset->soundCount));
  if (soundCount <= 0) return;
  soundAssetList = std::make_unique<zSoundAsset[]>(static_cast<size_t>(soundCount));
  for (s32 i = 0; i < soundCount; ++i) soundAssetList[i].Setup(asset->SoundList.Get()[i]);
}

// The array stays allocated until the object is destroyed, so the destructor passes over the same
// sounds again after a scene exit.
void zSoundWiimoteSpeakerList::SceneExit() {
  if (!soundAssetList) return;
  for (s32 i = 0; i < soundCount; ++i) zSoundAsset_Unregister(&soundAssetList[i]);
}

bool zSoundWiimoteSpeakerList::_Play(int index, int remote) {
  // With soundCount 3, indexes 0 to 2 pass and 3 fails. A true result means the request was made;
  // PlayWiimote's outcome is not looked at.
  if (index < 0 || index >= soundCount || remote < 0 || remote > 3 || !soundAssetList) return false;
  soundAssetList[index].PlayWiimote(remote);
  return true;
}

void zSoundWiimoteSpeakerList::_Stop(int index) {
  if (index >= 0 && index < soundCount && soundAssetList) soundAssetList[index].Stop(false);
}

void zSoundWiimoteSpeakerList::HandleEvent(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* self = dynamic_cast<zSoundWiimoteSpeakerList*>(to);
  if (!self) return;
  switch (event) {
    case kEventPlayTrial:
      // Without parameters the first sound is played; the remote is fixed at 0 for this event.
      self->_Play(params ? params->S32(0) : 0, 0);
      break;
    case kEventStopTrial:
      self->_Stop(params ? params->S32(0) : 0);
      break;
    case eEvent_Reset:
    case eEvent_DebugReset:
      xBaseReset(self, &self->asset->base);
      break;
    default:
      break;
  }
}

void zSoundWiimoteSpeakerList_SceneExit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[Util::RTTID_SoundWiimoteSpeakerList].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* l = dynamic_cast<zSoundWiimoteSpeakerList*>(o)) l->SceneExit();
}
