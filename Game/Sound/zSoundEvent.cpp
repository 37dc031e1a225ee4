/*
 * Plays events for light handles that hold little more than a kit event pointer. The manager keeps
 * one list entry per playing event, with its position, emitter and callback, and stores that
 * entry's address as the event's user data; handle calls find their entry through it. A finished
 * event's callback removes the entry and clears the link, which is what makes a handle read as no
 * longer playing. Entries must therefore be relinked whenever they move. Init has to run before
 * anything can play.
 */
#include "Game/Sound/zSoundEvent.h"

#include "Core/x/xJQEntity.h"
#include "Core/x/xModel.h"
#include "Engine/Memory/Memory.h"
#include "Game/App/zGlobals.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/OS/OS.h"

#include <cstring>

zSoundEventManager g_soundEventManager;

namespace {

constexpr int kMaxPath = 32;  // event paths are a few group levels deep

FMOD_VECTOR ToKit(const xVec3& v) { return {v.x, v.y, v.z}; }

int EventMode(FMOD::Event* event) {
  int mode = 0;
  // The 0 given on failure equals neither FMOD_2D nor FMOD_3D, so such an event is not reported as
  // 2-D and is not moved either.
  if (event->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode) != FMOD_OK) return 0;
  return mode;
}

}  // namespace

// --- zSoundEventEntry ---------------------------------------------------------------------------------

bool zSoundEventEntry::GetPosition(xVec3& out) const {
  // The emitter wins over the fixed position and is read afresh on each call. An emitter without a
  // model falls through to the fixed position; with neither, out is left untouched.
  if (zSoundEvent::GetSoundPosition(soundEmitter, out)) return true;
  if (!hasPosition) return false;
  out = position;
  return true;
}

// --- zSoundEvent ---------------------------------------------------------------------------------------

void zSoundEvent::Play(u64 uid, const Vuva::SoundBankSource& source, const World::xJQEntity* emitter,
                       FMOD_EVENT_CALLBACK callback, void* userData, const char* eventName,
                       const char* altEventName) {
  g_soundEventManager.Play(this, uid, source, nullptr, emitter, callback, userData, eventName, altEventName);
}

void zSoundEvent::Play(u64 uid, const Vuva::SoundBankSource& source, const xVec3* position,
                       FMOD_EVENT_CALLBACK callback, void* userData, const char* eventName,
                       const char* altEventName) {
  g_soundEventManager.Play(this, uid, source, position, nullptr, callback, userData, eventName, altEventName);
}

void zSoundEvent::SetPosition(const xVec3* p) { g_soundEventManager.SetPosition(this, p); }
void zSoundEvent::AttachTo(const World::xJQEntity* entity) { g_soundEventManager.AttachTo(this, entity); }
void zSoundEvent::KeyOff() { g_soundEventManager.KeyOff(this); }
void zSoundEvent::Stop(bool immediate) { g_soundEventManager.Stop(this, immediate); }
bool zSoundEvent::IsPlaying() const { return g_soundEventManager.IsPlaying(this); }
bool zSoundEvent::IsSelfTerminating() const { return g_soundEventManager.IsSelfTerminating(this); }
void zSoundEvent::Pause() { g_soundEventManager.Pause(this); }
void zSoundEvent::Unpause() { g_soundEventManager.Unpause(this); }
bool zSoundEvent::IsPaused() const { return g_soundEventManager.IsPaused(this); }

const char* zSoundEvent::GetEventName() const {
  char* name = nullptr;
  // Callers get an empty string rather than null when there is no event or its name can't be read.
  if (!fmodEvent || fmodEvent->getInfo(nullptr, &name, nullptr) != FMOD_OK || !name) return "";
  return name;
}

bool zSoundEvent::Is2DSound() const { return fmodEvent && EventMode(fmodEvent) == FMOD_2D; }

bool zSoundEvent::GetSoundPosition(const World::xJQEntity* entity, xVec3& out) {
  if (!entity) return false;
  const World::xJQModel* model = entity->jqModel.data;
  if (!model) return false;
  // An animated model is placed by its bone 0, a still one by its matrix.
  if (model->Anim)
    xModelGetBoneLocationNoScale(&out, model, 0);
  else
    out = model->Mat.pos;
  return true;
}

// --- zSoundEventManager ----------------------------------------------------------------------------

void zSoundEventManager::Init() {
  // The old list is destroyed before the new one is built. Until this has run the list is absent,
  // and playing, position updates and project release do nothing.
  activeSoundList.reset();
  activeSoundList.emplace(Memory::GlobalHeap, eMemMgrTag_Audio, kBlockSize);
}

// Empties the list but leaves it in place, so playing again needs no new Init.
void zSoundEventManager::DeInit() {
  if (activeSoundList) activeSoundList->Clear();
}

// Null means no live entry: the handle has no event, the kit rejects the event, or the event has
// finished and its user data was cleared. The other handle operations rest on this test.
zSoundEventEntry* zSoundEventManager::GetEventEntry(const zSoundEvent* handle) {
  if (!handle || !handle->fmodEvent) return nullptr;
  void* data = nullptr;
  if (handle->fmodEvent->getUserData(&data) != FMOD_OK) return nullptr;
  return static_cast<zSoundEventEntry*>(data);
}

void zSoundEventManager::Play(zSoundEvent* handle, u64 /*uid*/, const Vuva::SoundBankSource& source,
                              const xVec3* position, const World::xJQEntity* emitter, FMOD_EVENT_CALLBACK callback,
                              void* userData, const char* eventName, const char* altEventName) {
  if (globals.NoSoundFX || !handle || !activeSoundList) return;
  if (GetEventEntry(handle)) handle->fmodEvent = nullptr;  // the old event plays on under its own entry
  const char* src = source.Source();
  if (!src || !src[0]) return;

  char project[8] = {};
  const char* dot = std::strchr(src, '.');
  // The project is the part before the first dot: "MUS.fdp" gives a length of 3. A name without a
  // dot is taken whole.
  const size_t len = dot ? static_cast<size_t>(dot - src) : std::strlen(src);
  // A length below 8 leaves at least one zero byte at the end of the cleared array, which
  // terminates the name.
  if (len >= sizeof project) {
    OSReport("sound event: \"%s\" names no project of at most 5 characters\n", src);
    return;
  }
  std::memcpy(project, src, len);

  const s32 count = source.Count();
  // A path that is too long is refused rather than cut, since a shortened path would lead to
  // another place in the project.
  if (count < 0 || count > kMaxPath) {
    OSReport("sound event: \"%s\" has a path of %d entries; at most %d are played\n", src, count, kMaxPath);
    return;
  }
  int path[kMaxPath] = {};
  // Each entry is converted from the record's big-endian form to a native int for the kit.
  for (s32 i = 0; i < count; ++i) path[i] = source.Path()[i];

  zSoundEventEntry entry;
  if (position) {
    entry.position = *position;
    entry.hasPosition = true;
  }
  entry.soundEmitter = emitter;
  entry.callback = callback;
  entry.userData = userData;
  std::memcpy(entry.project, project, sizeof entry.project);

  xVec3 start;
  FMOD_VECTOR kitStart{};
  FMOD_VECTOR* initial = nullptr;
  // The start position is worked out before the event is requested, so the request can already
  // carry it. It stays null when neither an emitter nor a position places the sound.
  if (entry.GetPosition(start)) {
    kitStart = ToKit(start);
    initial = &kitStart;
  }
  FMOD::Event* event =
      GlobalGetSoundModule().GetEvent(project, path, count, initial, false, eventName, altEventName);
  if (!event) return;

  handle->fmodEvent = event;
  entry.fmodEvent = event;
  // The list stores a copy, so the links below must use the stored entry's address, not the local
  // one. Linking comes before start(), so that a callback raised while starting already finds its
  // entry.
  activeSoundList->PushBack(entry);  // a block is added when the array is full
  zSoundEventEntry* stored = &activeSoundList->Back();
  event->setUserData(stored);
  event->setCallback(&zSoundEventManagerFMODCallBack, stored);
  // The entry just added is the last one, so PopBack takes back exactly that. With the user data
  // cleared, the handle reads as not playing although it still holds the event pointer.
  if (event->start() != FMOD_OK) {
    activeSoundList->PopBack();
    event->setUserData(nullptr);
    event->setCallback(nullptr, nullptr);
  }
}

void zSoundEventManager::SetPosition(const zSoundEvent* handle, const xVec3* p) {
  zSoundEventEntry* e = GetEventEntry(handle);
  if (!e) return;
  if (p)
    e->position = *p;
  else
    e->hasPosition = false;
}

void zSoundEventManager::AttachTo(const zSoundEvent* handle, const World::xJQEntity* entity) {
  if (zSoundEventEntry* e = GetEventEntry(handle)) e->soundEmitter = entity;
}

void zSoundEventManager::KeyOff(const zSoundEvent* handle) {
  zSoundEventEntry* e = GetEventEntry(handle);
  if (!e) return;
  FMOD::EventParameter* primary = nullptr;
  // Index -1 asks the kit for the event's primary parameter; an event without one is left as it
  // is.
  if (e->fmodEvent->getParameterByIndex(-1, &primary) == FMOD_OK && primary) primary->keyOff();
}

// Only asks the kit to stop. The entry goes when the finished callback arrives, so after a stop
// that is not immediate IsPlaying can stay true while the event fades.
void zSoundEventManager::Stop(const zSoundEvent* handle, bool immediate) {
  if (zSoundEventEntry* e = GetEventEntry(handle)) e->fmodEvent->stop(immediate);
}

// A paused event still has its entry and counts as playing.
bool zSoundEventManager::IsPlaying(const zSoundEvent* handle) { return GetEventEntry(handle) != nullptr; }

// A handle without an entry counts as ending by itself, as nothing is left to stop. For a live
// event, a property that can't be read gives false.
bool zSoundEventManager::IsSelfTerminating(const zSoundEvent* handle) {
  zSoundEventEntry* e = GetEventEntry(handle);
  if (!e) return true;
  int oneShot = 0;
  return e->fmodEvent->getPropertyByIndex(FMOD_EVENTPROPERTY_ONESHOT, &oneShot) == FMOD_OK && oneShot == 1;
}

void zSoundEventManager::Pause(const zSoundEvent* handle) {
  if (zSoundEventEntry* e = GetEventEntry(handle)) e->fmodEvent->setPaused(true);
}

void zSoundEventManager::Unpause(const zSoundEvent* handle) {
  if (zSoundEventEntry* e = GetEventEntry(handle)) e->fmodEvent->setPaused(false);
}

bool zSoundEventManager::IsPaused(const zSoundEvent* handle) {
  zSoundEventEntry* e = GetEventEntry(handle);
  if (!e) return false;
  FMOD_BOOL paused = 0;
  return e->fmodEvent->getPaused(&paused) == FMOD_OK && paused;
}

void zSoundEventManager::UpdateSoundPositions() {
  if (!activeSoundList) return;
  for (auto it = activeSoundList->CreateIterator(); it; ++it) {
    xVec3 p;
    // Events that have no position now, or are not 3-D, are left as they are.
    if (!it->GetPosition(p) || EventMode(it->fmodEvent) != FMOD_3D) continue;
    const FMOD_VECTOR kp = ToKit(p);
    it->fmodEvent->set3DAttributes(&kp, nullptr, nullptr);
  }
}

void zSoundEventManager::EntityLeaves(const World::xJQEntity* entity) {
  if (!activeSoundList) return;
  // The pointer is cleared so that the next position update does not read the departed entity. The
  // event plays on, at its fixed position if it has one, else where it was last placed.
  for (auto it = activeSoundList->CreateIterator(); it; ++it)
    if (it->soundEmitter == entity) it->soundEmitter = nullptr;
}

void zSoundEventManager::ProjectGoes(const char* project) {
  if (!activeSoundList || !project) return;
  // An ended entry is replaced by the last one: the slot is looked at again.
  for (int i = 0; i < activeSoundList->Size();) {
    zSoundEventEntry* e = &(*activeSoundList)[i];
    // The comparison covers the terminator as well, so releasing "MUS" does not end the events of
    // "MUSIC".
    if (std::strncmp(e->project, project, sizeof e->project) != 0) {
      ++i;
      continue;
    }
    FMOD::Event* event = e->fmodEvent;
    event->stop(true);
    FMODCallBack(event, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr, nullptr, e);
  }
}

// The entry's own callback hears of every event type; the list changes only when an event has
// finished. The callback runs first, while the entry still holds its data.
FMOD_RESULT zSoundEventManager::FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1,
                                             void* param2, zSoundEventEntry* entry) {
  if (!entry) return FMOD_OK;
  if (entry->callback) entry->callback(event, type, param1, param2, entry->userData);
  if (type != FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED || !activeSoundList || activeSoundList->Size() == 0)
    return FMOD_OK;
  zSoundEventEntry& last = activeSoundList->Back();
  // The gap is filled with the last entry to keep the list packed. With A, B, C and A finished, C
  // is copied to slot 0, and its event's user data and callback are pointed there before the tail
  // is dropped. Without that relinking, C's handle would reach a removed entry. When the last
  // entry itself finishes, only the pop is needed.
  if (&last != entry) {
    *entry = last;
    entry->fmodEvent->setUserData(entry);
    entry->fmodEvent->setCallback(&zSoundEventManagerFMODCallBack, entry);
  }
  activeSoundList->PopBack();
  // Uses the event passed in, because the entry may by now describe the event moved into its slot.
  event->setUserData(nullptr);
  event->setCallback(nullptr, nullptr);
  return FMOD_OK;
}

// The kit takes a plain function, so this one passes the call to the global manager, with the
// entry given to setCallback as user data.
FMOD_RESULT zSoundEventManagerFMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1,
                                           void* param2, void* userdata) {
  return g_soundEventManager.FMODCallBack(event, type, param1, param2, static_cast<zSoundEventEntry*>(userdata));
}
