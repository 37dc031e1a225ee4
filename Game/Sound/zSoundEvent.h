// Sound events: a zSoundEvent is a one-word handle to an event of the audio
// kit, started, moved, paused and stopped through g_soundEventManager. The
// manager keeps an entry for every event it started until the kit reports it
// finished; the entry's address is the kit event's user data, so a handle
// plays exactly while its event carries an entry. Once a frame every 3-D
// event is moved to its emitter (bone 0 of an animated model, else the
// model's position) or to its fixed position.
//
//   zSoundEvent zse;
//   zse.Play(uid, source, &emitter);          // follows the emitter
//   zse.Play(uid, source, &pos);              // at a fixed position
//   if (zse.IsPlaying()) zse.Stop(false);
//
// An emitter that leaves (Game/Sound/zSoundFollower.h) is let go: its events
// play on where they were last placed. The sound module's render start-up
// calls Init, its update UpdateSoundPositions, its shutdown DeInit. Main
// thread only: the kit's finished callbacks come from its update on the main
// thread.
#pragma once

#include "Core/x/xVec3.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundFollower.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

#include <optional>

namespace World {
class xJQEntity;
}

struct zSoundEventEntry {
  FMOD::Event* fmodEvent = nullptr;
  const World::xJQEntity* soundEmitter = nullptr;
  xVec3 position{};
  FMOD_EVENT_CALLBACK callback = nullptr;
  void* userData = nullptr;
  bool hasPosition = false;
  char project[8] = {};  // the project the event is of

  // The emitter's sound position, else the fixed position; false when neither.
  bool GetPosition(xVec3& out) const;
};

class zSoundEvent {
 public:
  void Play(u64 uid, const Vuva::SoundBankSource& source, const World::xJQEntity* emitter,
            FMOD_EVENT_CALLBACK callback = nullptr, void* userData = nullptr, const char* eventName = nullptr,
            const char* altEventName = nullptr);
  void Play(u64 uid, const Vuva::SoundBankSource& source, const xVec3* position,
            FMOD_EVENT_CALLBACK callback = nullptr, void* userData = nullptr, const char* eventName = nullptr,
            const char* altEventName = nullptr);
  void SetPosition(const xVec3* p);
  void AttachTo(const World::xJQEntity* entity);
  void KeyOff();
  void Stop(bool immediate);
  bool IsPlaying() const;
  bool IsSelfTerminating() const;
  void Pause();
  void Unpause();
  bool IsPaused() const;
  // The event's name, "" when the kit cannot tell.
  const char* GetEventName() const;
  bool Is2DSound() const;
  // Bone 0 of an animated model, else the model's position; false without
  // an entity or a model.
  static bool GetSoundPosition(const World::xJQEntity* entity, xVec3& out);

  FMOD::Event* fmodEvent = nullptr;
};

class zSoundEventManager : public zSoundFollower {
 public:
  static constexpr int kBlockSize = 1024;

  void Init();
  void DeInit();
  void Play(zSoundEvent* handle, u64 uid, const Vuva::SoundBankSource& source, const xVec3* position,
            const World::xJQEntity* emitter, FMOD_EVENT_CALLBACK callback, void* userData, const char* eventName,
            const char* altEventName);
  void SetPosition(const zSoundEvent* handle, const xVec3* p);
  void AttachTo(const zSoundEvent* handle, const World::xJQEntity* entity);
  void KeyOff(const zSoundEvent* handle);
  void Stop(const zSoundEvent* handle, bool immediate);
  bool IsPlaying(const zSoundEvent* handle);
  bool IsSelfTerminating(const zSoundEvent* handle);
  void Pause(const zSoundEvent* handle);
  void Unpause(const zSoundEvent* handle);
  bool IsPaused(const zSoundEvent* handle);
  zSoundEventEntry* GetEventEntry(const zSoundEvent* handle);
  void UpdateSoundPositions();
  // Every event that follows the entity stays where it was last placed.
  void EntityLeaves(const World::xJQEntity* entity) override;
  // The project goes (its bank is released): each event of it still held
  // stops at once and ends as if it had finished (its caller's callback
  // told), before the kit frees it.
  void ProjectGoes(const char* project);
  FMOD_RESULT FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2,
                           zSoundEventEntry* entry);
  int ActiveCount() const { return activeSoundList ? activeSoundList->Size() : 0; }
  zSoundEventEntry* EntryAt(int i) { return &(*activeSoundList)[i]; }

  std::optional<Util::BlockAllocatorArray<zSoundEventEntry>> activeSoundList;
};

FMOD_RESULT zSoundEventManagerFMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1,
                                           void* param2, void* userdata);

extern zSoundEventManager g_soundEventManager;
