/*
 * Plays sound bank events through the sound module and keeps 3-D ones at a fixed point or on a
 * moving emitter. Setup copies the source's index path and registers the asset, Play stores the
 * event the module returns, and SetPosition works on that event, so it has to come after Play.
 * zSoundAssetMultiple lets several owners play the same event, with one instance per owner; it
 * loads an instance into the inherited members so that the base methods can act on it.
 */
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

// Once this is true, Stop and SetPosition leave the event alone and the destructor does not
// unregister.
bool KitGone() { return System::gSoundReadyToExit; }

bool Is3D(FMOD::Event* event) {
  int mode = 0;
  return event->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode) == FMOD_OK && mode == FMOD_3D;
}

bool ChannelsActive(FMOD::Event* event) {
  FMOD_EVENT_STATE state = 0;
  return event && event->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_CHANNELSACTIVE);
}

// Neither playing nor sounding: the event has ended (or was stopped).
bool Ended(FMOD::Event* event) {
  // A failed query counts as ended, so a handle the kit no longer accepts is let go. The event
  // must not be null here, unlike in ChannelsActive.
  FMOD_EVENT_STATE state = 0;
  return event->getState(&state) != FMOD_OK ||
         !(state & (FMOD_EVENT_STATE_PLAYING | FMOD_EVENT_STATE_CHANNELSACTIVE));
}

}  // namespace

zSoundAsset::~zSoundAsset() {
  // An asset that goes without being unregistered leaves no address in the
  // module's list.
  if (registeredIndex >= 0 && !KitGone()) GlobalGetSoundModule().UnregisterSoundAsset(this);
  FreePath();
}

void zSoundAsset::FreePath() {
  if (ownsPath && indicesTree) Memory::FreeGlobalHeap(indicesTree, Memory::GlobalHeap);
  if (ownsPath) indicesTree = nullptr;
  ownsPath = false;
}

void zSoundAsset::Setup(const Vuva::SoundBankSource& src) {
  const char* source = src.Source();
  if (globals.NoSoundFX || !source || !source[0]) {
    // IsInitialized then reports false, while a path copied earlier stays as it was.
    if (src.indices.Get()) soundSourceName = nullptr;
    return;
  }
  const s32 count = src.Count();
  if (count <= 0) return;
  streamed = src.streamed != 0;
  soundSourceName = source;
  // The old path has to go before the pointer is overwritten, or its block would leak.
  FreePath();
  indicesTree = static_cast<s32*>(
      Memory::AllocGlobalHeap(static_cast<u32>(count) * sizeof(s32), Memory::GlobalHeap, eMemMgrTag_Audio, false));
  ownsPath = true;
  // The asset needs its own copy because zSoundAsset_Fix rewrites entry 0.
  for (s32 i = 0; i < count; ++i) indicesTree[i] = src.Path()[i];
  indicesCount = count;
  // Comes last, when the name, path and count that zSoundAsset_Fix reads are in place.
  zSoundAsset_Register(this);
}

// A given position wins over the emitter. An emitter with the xEffectAttachIntf interface is asked
// for its sound position alone: if that is null, the model matrix is not tried. On false, out is
// left unwritten.
bool zSoundAsset::CurrentPosition(const FMOD_VECTOR* p, FMOD_VECTOR& out) const {
  if (p) {
    out = *p;
    return true;
  }
  if (!soundEmitter) return false;
  // Read now and not kept: a body's sound position and a model's matrix live
  // in the model block, which a model swap frees.
  const xVec3* at = nullptr;
  if (auto* body = dynamic_cast<xEffectAttachIntf*>(soundEmitter))
    at = body->GetSoundPosition();
  else if (soundEmitter->jqModel.data)
    at = &soundEmitter->jqModel.data->Mat.pos;
  if (!at) return false;
  out = {at->x, at->y, at->z};
  return true;
}

void zSoundAsset::Update3DPosition() {
  if (!event || (!pos && !soundEmitter)) return;
  if (Ended(event)) {
    // What it followed is not read again: the event may be handed out anew.
    pos = nullptr;
    soundEmitter = nullptr;
    return;
  }
  if (!Is3D(event)) return;
  FMOD_VECTOR p;
  if (CurrentPosition(pos, p)) event->set3DAttributes(&p, nullptr, nullptr);
}

// Only the pointer is dropped and the event plays on, whereas zSoundAssetMultiple::EntityLeaves
// stops it.
void zSoundAsset::EntityLeaves(const World::xJQEntity* entity) {
  if (soundEmitter == entity) soundEmitter = nullptr;
}

void zSoundAsset::SceneExit() {
  if (event) event->stop(false);
  event = nullptr;
  FreePath();
  // A count of 0 makes Play and SetPosition return early until Setup runs again.
  indicesCount = 0;
}

void zSoundAsset::PlayRouted(int controllerID) {
  if (indicesCount == 0) return;
  // The result can be null, so users of event check it first.
  event = GlobalGetSoundModule().Play(this, controllerID, false);
}

void zSoundAsset::Play() { PlayRouted(-1); }

void zSoundAsset::PlayWiimote(int remote) {
  if (remote >= 0 && remote <= 3) PlayRouted(remote);
}

void zSoundAsset::SetPosition(const FMOD_VECTOR* p) {
  if (KitGone() || indicesCount == 0 || !event) return;
  // The pointer is kept, not the value: Update3DPosition reads it again later, so the vector has
  // to outlive the event or be replaced by another SetPosition call.
  pos = const_cast<FMOD_VECTOR*>(p);
  // Stays 0 when the event is 2-D or has no position to use.
  max3Ddistance = 0.0f;
  FMOD_VECTOR where;
  if (!CurrentPosition(p, where) || !Is3D(event)) return;
  event->set3DAttributes(&where, nullptr, nullptr);
  event->getPropertyByIndex(FMOD_EVENTPROPERTY_3D_MAXDISTANCE, &max3Ddistance);
}

void zSoundAsset::KeyOff() {
  FMOD::EventParameter* primary = nullptr;
  // Index -1 asks FMOD for the event's primary parameter; keying it off lets a sound held at a
  // sustain point run on to its end.
  if (event && event->getParameterByIndex(-1, &primary) == FMOD_OK && primary) primary->keyOff();
}

void zSoundAsset::Stop(bool freeEvent) {
  if (KitGone()) return;
  if (event) {
    // False lets the event's fade-out play instead of cutting the sound.
    event->stop(false);
    if (freeEvent) {
      FMOD::EventGroup* group = nullptr;
      if (event->getParentGroup(&group) == FMOD_OK && group) group->freeEventData(event, true);
      // The event's data has been released, so the handle must not be used again.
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
  // The root group is the bank name up to its first dot: "vo.fev" gives n = 2 and "vo". Longer
  // names are cut to leave room for the terminating zero.
  size_t n = dot ? static_cast<size_t>(dot - src) : std::strlen(src);
  if (n >= sizeof asset->rootGroupName) n = sizeof asset->rootGroupName - 1;
  std::memcpy(asset->rootGroupName, src, n);
  asset->rootGroupName[n] = 0;
  zSoundModule& module = GlobalGetSoundModule();
  const int project = module.GetGroupIndex(asset->rootGroupName);
  // Only the low 12 bits change: 0x12005 with project 3 becomes 0x12003. This has to precede Play,
  // which is handed the asset with its path.
  asset->indicesTree[0] = (asset->indicesTree[0] & ~kProjectEntryMask) | (project & kProjectEntryMask);
  FMOD::Event* info = module.Play(asset, -1, true);
  int oneShot = 0;
  // An event that cannot be had counts as self-terminating; one whose property cannot be read does
  // not. zSoundAssetMultiple::Play uses the flag to decide whether a sounding instance may be
  // started again.
  asset->isSelfTerminating =
      !info || (info->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot) == FMOD_OK && oneShot == 1);
}

void zSoundAsset_Register(zSoundAsset* asset) { GlobalGetSoundModule().RegisterSoundAsset(asset); }

void zSoundAsset_Unregister(zSoundAsset* asset) {
  zSoundModule& module = GlobalGetSoundModule();
  // At exit the whole list is dropped at once, whichever asset was passed, and no event is
  // touched.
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
      // A negative index means the asset has left the list, so slot i may hold another one. If it
      // is still registered, i has to advance or the loop would not end.
      if (a->registeredIndex < 0) continue;
    }
    ++i;
  }
}

void zSoundFX_SceneExit() {
  zSoundModule& module = GlobalGetSoundModule();
  // Cleared along with the event data, so that the flag does not outlive what it stands for.
  module.IsAllSoundbanksPreloaded = false;
  module.FreeEventDataForAllProject();
}

// --- zSoundAssetMultiple -------------------------------------------------------------------------------

zSoundAssetMultiple::~zSoundAssetMultiple() { FreePool(); }

bool zSoundAssetMultiple::Usable() const { return !KitGone() && !globals.NoSoundFX && InstanceListSize > 0; }

void zSoundAssetMultiple::FreePool() {
  // The list's nodes live in the pool, so it is emptied before the block is freed.
  InstanceList.Clear();
  if (pool_) Memory::FreeGlobalHeap(pool_, Memory::GlobalHeap);
  pool_ = nullptr;
}

void zSoundAssetMultiple::Setup(const Vuva::SoundBankSource& src) {
  if (KitGone() || globals.NoSoundFX) return;
  zSoundAsset::Setup(src);
  if (!IsInitialized()) return;
  FMOD::Event* info = GlobalGetSoundModule().Play(this, -1, true);
  int limit = 0;
  if (info && info->getPropertyByIndex(FMOD_EVENTPROPERTY_MAX_PLAYBACKS, &limit) == FMOD_OK && limit > 0) {
    FreePool();
    // A playback limit of 3 gives a pool of 4 nodes.
    InstanceListSize = limit + 1;
    pool_ = static_cast<InstanceListType::NodeType*>(Memory::AllocGlobalHeap(
        static_cast<u32>(InstanceListSize) * sizeof(InstanceListType::NodeType), Memory::GlobalHeap,
        eMemMgrTag_Audio, false));
    InstanceList.SetPool(pool_, InstanceListSize);
  } else {
    // Makes Usable false, so the per-owner calls do nothing.
    InstanceListSize = 0;
  }
  event = nullptr;  // the description is not kept
}

zSoundAssetMultiple::EventInstance* zSoundAssetMultiple::Find(u64 owner) {
  for (EventInstance& i : InstanceList)
    if (i.owner == owner) return &i;
  return nullptr;
}

void zSoundAssetMultiple::PlayInto(EventInstance& instance, u64 owner, const FMOD_VECTOR* position,
                                   const World::xJQEntity* emitter) {
  zSoundAsset::Play();
  // SetPosition falls back on soundEmitter when position is null, so the emitter is set first; the
  // instance then takes a snapshot of the members.
  soundEmitter = const_cast<World::xJQEntity*>(emitter);
  SetPosition(position);
  instance = {owner, event, pos, soundEmitter, max3Ddistance};
  // The kit hands an ended event out again: an instance that still names it
  // lets it go, so that it neither moves nor stops its new owner's sound.
  if (!event) return;
  for (EventInstance& other : InstanceList)
    if (&other != &instance && other.event == event) other = {other.owner, nullptr, nullptr, nullptr, 0.0f};
}

// Tries the owner's own instance, then a new node, then any instance whose channels are silent,
// which changes owner. If all are sounding, the request is dropped. Adding or taking over only
// after Find fails keeps an owner to one instance.
void zSoundAssetMultiple::Play(u64 owner, const FMOD_VECTOR* position, const World::xJQEntity* emitter) {
  if (!Usable()) return;
  if (EventInstance* mine = Find(owner)) {
    if (ChannelsActive(mine->event) && !isSelfTerminating) return;  // a loop is not restarted
    PlayInto(*mine, owner, position, emitter);
    return;
  }
  if (InstanceList.Size() < InstanceListSize) {
    if (EventInstance* fresh = InstanceList.PushBack(EventInstance{})) PlayInto(*fresh, owner, position, emitter);
    return;
  }
  for (EventInstance& i : InstanceList) {
    if (!ChannelsActive(i.event)) {
      PlayInto(i, owner, position, emitter);
      return;
    }
  }
}

// Also loads the owner's instance into the inherited members, which is what KeyOff relies on. The
// event returned can be null even when the instance exists.
FMOD::Event* zSoundAssetMultiple::GetEvent(u64 owner) {
  if (!Usable()) return nullptr;
  EventInstance* i = Find(owner);
  if (!i) return nullptr;
  event = i->event;
  soundEmitter = i->soundEmitter;
  pos = i->position;
  max3Ddistance = i->max3Ddistance;
  return event;
}

void zSoundAssetMultiple::Stop(u64 owner) {
  if (!Usable()) return;
  for (auto it = InstanceList.Begin(); it != InstanceList.End(); ++it) {
    if (it->owner != owner) continue;
    if (it->event) it->event->stop(false);
    InstanceList.Erase(it);
    // An owner has at most one instance, and the erased iterator must not be advanced.
    return;
  }
}

void zSoundAssetMultiple::KeyOff(u64 owner) {
  if (Usable() && GetEvent(owner)) zSoundAsset::KeyOff();
}

void zSoundAssetMultiple::StopAll() {
  if (!Usable()) return;
  for (EventInstance& i : InstanceList)
    if (i.event) i.event->stop(false);
  // The pool is kept, so Play can fill the list again without another Setup.
  InstanceList.Clear();
}

bool zSoundAssetMultiple::IsPlaying(u64 owner) {
  if (!Usable()) return false;
  EventInstance* i = Find(owner);
  return i && ChannelsActive(i->event);
}

void zSoundAssetMultiple::Update3DPosition() {
  if (!Usable()) return;
  // The base method works on the inherited members, so each instance is swapped in and the values
  // loaded by the last GetEvent or Play are put back afterwards.
  FMOD::Event* savedEvent = event;
  World::xJQEntity* savedEmitter = soundEmitter;
  FMOD_VECTOR* savedPos = pos;
  const float savedDistance = max3Ddistance;
  for (EventInstance& i : InstanceList) {
    event = i.event;
    soundEmitter = i.soundEmitter;
    pos = i.position;
    max3Ddistance = i.max3Ddistance;
    zSoundAsset::Update3DPosition();
    i.soundEmitter = soundEmitter;  // an ended instance has let its owner go
    i.position = pos;
  }
  event = savedEvent;
  soundEmitter = savedEmitter;
  pos = savedPos;
  max3Ddistance = savedDistance;
}

void zSoundAssetMultiple::EntityLeaves(const World::xJQEntity* entity) {
  for (auto it = InstanceList.Begin(); it != InstanceList.End();) {
    if (it->soundEmitter != entity) {
      ++it;
      continue;
    }
    // Instances are erased even when sound is off or shutting down, because their emitter pointer
    // would dangle; only the stop depends on live events.
    if (it->event && zSoundModule::EventsLive()) it->event->stop(false);
    it = InstanceList.Erase(it);
  }
  zSoundAsset::EntityLeaves(entity);  // the members the last look-up loaded
}

void zSoundAssetMultiple::SceneExit() {
  if (InstanceListSize > 0) {
    // StopAll returns early once InstanceListSize is 0, so the size is reset last.
    StopAll();
    FreePool();
    InstanceListSize = 0;
  }
  zSoundAsset::SceneExit();
}
