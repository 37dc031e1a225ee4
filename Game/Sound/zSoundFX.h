// The placeable sound objects of a scene:
//   - zSoundFX (type 78): a sound at a position or on an attached entity that
//     scripts play, stop, pause and key off through events; after a play
//     event it plays again while a listener is within its range.
//   - zSoundFXMultiple (type 79): one event played for many owner keys at
//     once (dialogue, overlay animations, NPC actions, the voice-over queue).
//   - zSoundCue (type 76): a music cue placeholder.
// The scene reaches them through the hooks zSoundFXRegisterHooks installs:
// set-up, reset, scene exit and the per-frame update.
//
//   zEntEvent(sfx, kSoundEventPlay);     // plays; retriggers near a listener
//   sfx->Update(dt);                     // each frame (scene update)
//   multiple->PlayAt(owner->id, owner);     // follows the owner's sound position
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"

namespace Vuva {

class EventAny;

struct zSoundFXAsset {  // a SoundEntity: the base header, then its fields
  xBaseAsset base;
  BE<float> pos[3];
  u8 pad[4];
  BE<u64> attach;  // uid of the entity it sounds on; 0: at pos
  SoundBankSource source;
  BE<float> AutoUpdateRange;  // retrigger range; 0 or less: none

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSoundFXAsset) == 56 && offsetof(zSoundFXAsset, attach) == 32 &&
              offsetof(zSoundFXAsset, source) == 40 && offsetof(zSoundFXAsset, AutoUpdateRange) == 52);

struct zSoundFXMultipleAsset {
  xBaseAsset base;
  SoundBankSource source;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSoundFXMultipleAsset) == 32 && offsetof(zSoundFXMultipleAsset, source) == 16);

struct zSoundCueAsset {
  xBaseAsset base;
  BE<s32> cueID;
  LinkAsset EventLinksNew;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSoundCueAsset) == 32 && offsetof(zSoundCueAsset, EventLinksNew) == 20);

extern const Schema::Record kSoundFXRecord;
extern const Schema::Record kSoundFXMultipleRecord;
extern const Schema::Record kSoundCueRecord;

}  // namespace Vuva

// The events a zSoundFX answers.
constexpr u32 kSoundEventPlay = 0x3835F5B0;     // "FMOD Play Sound"
constexpr u32 kSoundEventStop = 0x48B5A5BE;     // "FMOD Stop Sound"
constexpr u32 kSoundEventPause = 0x4BD0D6E4;    // "FMOD Pause Sound"
constexpr u32 kSoundEventUnpause = 0x3F203DB1;  // "FMOD Unpause Sound"
constexpr u32 kSoundEventKeyOff = 0xCE48D967;   // "FMOD Key Off"

class zSoundFX : public World::xJQEntity, public zSoundFollower {
 public:
  static constexpr float kRetriggerDelay = 0.25f;  // seconds after a play ends

  zSoundFX(World::EntityHandleBase* handle, const Vuva::zSoundFXAsset* asset);

  virtual void Init(const Vuva::zSoundFXAsset* asset);
  virtual void Reset();
  virtual void Setup();
  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);

  void ResetAttachedTo();
  void Play();
  bool IsPlaying() const;
  // The retrigger: plays again while a listener is in range.
  void Update(float dt);
  // The entity it is attached to leaves: it sounds at its own place from now on.
  void EntityLeaves(const World::xJQEntity* entity) override;

  zSoundEvent zse;
  const Vuva::zSoundFXAsset* asset = nullptr;
  World::xJQEntity* attachedTo = nullptr;
  float autoUpdateRange2 = -1.0f;  // squared retrigger range; -1: off
  float nextUpdateTime = 0.0f;     // seconds until the next retrigger
};

class zSoundFXMultiple : public World::xJQEntity {
 public:
  zSoundFXMultiple(World::EntityHandleBase* handle, const Vuva::zSoundFXMultipleAsset* asset);
  ~zSoundFXMultiple() override;

  virtual void Init(const Vuva::zSoundFXMultipleAsset* asset);
  virtual void SceneExit();
  virtual void Setup();

  bool IsPlaying(u64 owner) { return zsam.IsPlaying(owner); }
  // Plays for the owner key at the body's sound position, which the event
  // follows while it lasts (asked of the body each frame), or unplaced
  // without a body.
  void PlayAt(u64 owner, xEffectAttachIntf* body);
  // The length in milliseconds of one play through of the event playing for
  // the owner key, as the audio kit tells it; -1 without one.
  int EventLengthMs(u64 owner);
  // Installed on every event played from now on, and on the current one.
  void SetCallback(FMOD_EVENT_CALLBACK callback, void* data);

  zSoundAssetMultiple zsam;
  const Vuva::zSoundFXMultipleAsset* asset = nullptr;
  bool registered = false;
};

class zSoundCue : public World::xJQEntity {
 public:
  zSoundCue(World::EntityHandleBase* handle, const Vuva::zSoundCueAsset* asset);

  virtual void Init(const Vuva::zSoundCueAsset* asset);
  virtual void SceneExit();
  virtual void Reset();
  virtual void Setup();

  bool IsActive() const;

  const Vuva::zSoundCueAsset* asset = nullptr;
  FMOD::MusicPrompt* musicPrompt = nullptr;  // none unless one was prepared
};

// The scene's set-up, reset, scene-exit and update hooks of the three types,
// and the multi-instance sounds as the animation states' sound objects
// (Core/x/xAnimFX.h): a state entered plays, stops or keys off a
// zSoundFXMultiple for its owner; objects of other kinds are left alone.
void zSoundFXRegisterHooks();
