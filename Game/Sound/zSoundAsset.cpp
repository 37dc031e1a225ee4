#include "Game/Sound/zSoundAsset.h"

#include "Core/x/xJQEntity.h"
#include "Core/x/xModel.h"
#include "Engine/Memory/Memory.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundModule.h"

#include <cstring>

namespace {

constexpr int kProjectEntryMask = 0xFFF;  // entry 0's low 12 bits: the project's index

bool KitGone() { return System::gSoundReadyToExit; }

bool Is3D(FMOD::Event* event) {
  int mode = 0;
  return event->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode) == FMOD_OK && mode == FMOD_3D;
}

}  // namespace

zSoundAsset::~zSoundAsset() { FreePath(); }

void zSoundAsset::FreePath() {
  if (ownsPath && indicesTree) Memory::FreeGlobalHeap(indicesTree, Memory::GlobalHeap);
  if (ownsPath) indicesTree = nullptr;
  ownsPath = false;
}

void zSoundAsset::Setup(const Vuva::SoundBankSource& src) {
  const char* source = src.Source();
  if (globals.NoSoundFX || !source || !source[0]) {
    if (src.indices.Get()) soundSourceName = nullptr;
    return;
  }
  const s32 count = src.Count();
  if (count <= 0) return;
  streamed = src.streamed != 0;
  soundSourceName = source;
  FreePath();
  indicesTree = static_cast<s32*>(
      Memory::AllocGlobalHeap(static_cast<u32>(count) * sizeof(s32), Memory::GlobalHeap, eMemMgrTag_Audio, false));
  ownsPath = true;
  for (s32 i = 0; i < count; ++i) indicesTree[i] = src.Path()[i];
  indicesCount = count;
  zSoundAsset_Register(this);
}

bool zSoundAsset::CurrentPosition(const FMOD_VECTOR* p, FMOD_VECTOR& out) const {
  if (p) {
    out = *p;
    return true;
  }
  if (!soundEmitter || !soundEmitter->jqModel.data) return false;
  const xVec3& m = soundEmitter->jqModel.data->Mat.pos;
  out = {m.x, m.y, m.z};
  return true;
}

void zSoundAsset::Update3DPosition() {
  if (!event || (!pos && !soundEmitter) || !Is3D(event)) return;
  FMOD_VECTOR p;
  if (CurrentPosition(pos, p)) event->set3DAttributes(&p, nullptr, nullptr);
}

void zSoundAsset::SceneExit() {
  if (event) event->stop(false);
  event = nullptr;
  FreePath();
  indicesCount = 0;
}

void zSoundAsset::PlayRouted(int controllerID) {
  if (indicesCount == 0) return;
  event = GlobalGetSoundModule().Play(this, controllerID, false);
}

void zSoundAsset::Play() { PlayRouted(-1); }

void zSoundAsset::PlayWiimote(int remote) {
  if (remote >= 0 && remote <= 3) PlayRouted(remote);
}

void zSoundAsset::SetPosition(const FMOD_VECTOR* p) {
  if (KitGone() || indicesCount == 0 || !event) return;
  pos = const_cast<FMOD_VECTOR*>(p);
  max3Ddistance = 0.0f;
  FMOD_VECTOR where;
  if (!CurrentPosition(p, where) || !Is3D(event)) return;
  event->set3DAttributes(&where, nullptr, nullptr);
  event->getPropertyByIndex(FMOD_EVENTPROPERTY_3D_MAXDISTANCE, &max3Ddistance);
}

void zSoundAsset::KeyOff() {
  FMOD::EventParameter* primary = nullptr;
  if (event && event->getParameterByIndex(-1, &primary) == FMOD_OK && primary) primary->keyOff();
}

void zSoundAsset::Stop(bool freeEvent) {
  if (KitGone()) return;
  if (event) {
    event->stop(false);
    if (freeEvent) {
      FMOD::EventGroup* group = nullptr;
      if (event->getParentGroup(&group) == FMOD_OK && group) group->freeEventData(event, true);
      event = nullptr;
    }
  }
  max3Ddistance = 0.0f;
}

void zSoundAsset::Pause() {
  if (event) event->setPaused(true);
}

bool zSoundAsset::IsInitialized() const {
  return !globals.NoSoundFX && indicesCount > 0 && soundSourceName && soundSourceName[0];
}

void zSoundAsset_Fix(zSoundAsset* asset) {
  if (!asset || !asset->soundSourceName || asset->indicesCount <= 0) return;
  const char* src = asset->soundSourceName;
  const char* dot = std::strchr(src, '.');
  size_t n = dot ? static_cast<size_t>(dot - src) : std::strlen(src);
  if (n >= sizeof asset->rootGroupName) n = sizeof asset->rootGroupName - 1;
  std::memcpy(asset->rootGroupName, src, n);
  asset->rootGroupName[n] = 0;
  zSoundModule& module = GlobalGetSoundModule();
  const int project = module.GetGroupIndex(asset->rootGroupName);
  asset->indicesTree[0] = (asset->indicesTree[0] & ~kProjectEntryMask) | (project & kProjectEntryMask);
  FMOD::Event* info = module.Play(asset, -1, true);
  int oneShot = 0;
  asset->isSelfTerminating =
      !info || (info->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot) == FMOD_OK && oneShot == 1);
}

void zSoundAsset_Register(zSoundAsset* asset) { GlobalGetSoundModule().RegisterSoundAsset(asset); }

void zSoundAsset_Unregister(zSoundAsset* asset) {
  zSoundModule& module = GlobalGetSoundModule();
  if (KitGone()) {
    module.ClearRegisteredList();
    return;
  }
  if (!asset) return;
  asset->SceneExit();
  module.UnregisterSoundAsset(asset);
}

void zSoundAsset_UnregisterBank(const char* bankFile) {
  if (!bankFile) return;
  zSoundModule& module = GlobalGetSoundModule();
  // Unregistering packs the list: the slot is looked at again after a removal.
  for (int i = 0; i < module.GetRegisteredSize();) {
    zSoundAsset* a = module.GetRegisteredSoundAsset(i);
    if (a && a->soundSourceName && std::strcmp(a->soundSourceName, bankFile) == 0) {
      a->Stop(true);
      zSoundAsset_Unregister(a);
      if (a->registeredIndex < 0) continue;
    }
    ++i;
  }
}

void zSoundFX_SceneExit() {
  zSoundModule& module = GlobalGetSoundModule();
  module.IsAllSoundbanksPreloaded = false;
  module.FreeEventDataForAllProject();
}
