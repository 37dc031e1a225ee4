// A sound source of the game: one event path into a sound project, taken
// from a source record (Game/Sound/zSoundBankSource.h) and registered with
// the sound module (Game/Sound/zSoundModule.h), which fixes it up once the
// banks are loaded, keeps its 3-D position current and stops it when its bank
// is released.
//
//   zSoundAsset asset;
//   asset.Setup(record.source);          // registers it
//   zSoundAsset_Fix();                   // once the banks are in
//   asset.Play();  asset.SetPosition(&where);
//   zSoundAsset_Unregister(&asset);      // scene exit
//
// The entity an event follows is read each frame only while the event
// plays: an event that has ended lets its entity go, and an entity that
// leaves (Game/Sound/zSoundFollower.h) stops every instance that follows it.
#pragma once

#include "Engine/Util/PoolList.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundFollower.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

namespace World {
class xJQEntity;
}

class zSoundAsset : public zSoundFollower {
 public:
  zSoundAsset() = default;
  // Out of the module's list when it is still in it.
  ~zSoundAsset() override;
  zSoundAsset(const zSoundAsset&) = delete;
  zSoundAsset& operator=(const zSoundAsset&) = delete;

  // Takes the record's path (a copy) and registers; with NoSoundFX or an
  // empty source nothing is taken.
  virtual void Setup(const Vuva::SoundBankSource& src);
  // Every frame, for a registered asset that has an event: the event follows
  // the asset's position or emitter; an event that has ended lets both go.
  virtual void Update3DPosition();
  // Stops the event (kept loaded) and lets the path go.
  virtual void SceneExit();
  // The emitter that leaves is let go; the event stays where it was placed.
  void EntityLeaves(const World::xJQEntity* entity) override;

  void Play();
  // Played through remote 0 to 3's speaker; other numbers play nothing.
  void PlayWiimote(int remote);
  void SetPosition(const FMOD_VECTOR* p);
  void KeyOff();
  void Stop(bool freeEvent);
  void Pause();
  bool IsInitialized() const;

  s32 registeredIndex = -1;               // slot in the module's registered list
  const char* soundSourceName = nullptr;  // the bank file: project name + ".fdp"
  s32 soundSourceIdx = 0;
  s32 indicesCount = 0;                   // event path entries; 0: nothing to play
  s32* indicesTree = nullptr;             // the event path (entry 0: the project's index)
  FMOD::Event* event = nullptr;           // the event last played or fetched
  World::xJQEntity* soundEmitter = nullptr;  // followed: its position is read each frame
  FMOD_VECTOR* pos = nullptr;                // followed by address: outlives the event
  FMOD_EVENT_CALLBACK userCallback = nullptr;
  void* userCallbackData = nullptr;
  char rootGroupName[6] = {};             // the project name, filled by the fix-up
  bool streamed = false;
  bool isSelfTerminating = true;
  float max3Ddistance = 0.0f;

 private:
  bool ownsPath = false;

 protected:
  // Frees the path when Setup copied it (a path set by hand stays its owner's).
  void FreePath();
  // The position the event follows: pos, else the emitter's sound position
  // as it is now (a body's GetSoundPosition, else its model's position).
  bool CurrentPosition(const FMOD_VECTOR* p, FMOD_VECTOR& out) const;
  void PlayRouted(int controllerID);
};

// Fixes the asset up against its loaded project: the project's name and
// index, and whether its event ends by itself.
void zSoundAsset_Fix(zSoundAsset* asset);
void zSoundAsset_Register(zSoundAsset* asset);
// SceneExit, then out of the module's list.
void zSoundAsset_Unregister(zSoundAsset* asset);
// Every registered asset of the bank file stopped (event freed) and unregistered.
void zSoundAsset_UnregisterBank(const char* bankFile);
// Scene exit: the banks count as not preloaded and every project's event data goes.
void zSoundFX_SceneExit();

// One event path played for several owners at once, one instance per owner
// key, up to the event's own playback limit (the pool holds that many + 1).
//
//   zSoundAssetMultiple voices;
//   voices.Setup(record.source);
//   voices.Play(ownerId, nullptr, owner);   // follows the owner's sound position
//   if (voices.IsPlaying(ownerId)) voices.Stop(ownerId);
class zSoundAssetMultiple : public zSoundAsset {
 public:
  struct EventInstance {
    u64 owner;
    FMOD::Event* event;
    FMOD_VECTOR* position;
    World::xJQEntity* soundEmitter;
    float max3Ddistance;
  };
  using InstanceListType = Util::PoolList<EventInstance>;

  ~zSoundAssetMultiple() override;
  void Setup(const Vuva::SoundBankSource& src) override;
  void Update3DPosition() override;
  void SceneExit() override;
  // Every instance that follows the entity is stopped and removed.
  void EntityLeaves(const World::xJQEntity* entity) override;

  void Play(u64 owner, const FMOD_VECTOR* position, const World::xJQEntity* emitter);
  FMOD::Event* GetEvent(u64 owner);
  void Stop(u64 owner);
  void KeyOff(u64 owner);
  void StopAll();
  bool IsPlaying(u64 owner);

  s32 InstanceListSize = 0;  // pool capacity; 0: never plays
  InstanceListType InstanceList;

 private:
  bool Usable() const;
  EventInstance* Find(u64 owner);
  // A new event for the instance: played, positioned, taken over.
  void PlayInto(EventInstance& instance, u64 owner, const FMOD_VECTOR* position, const World::xJQEntity* emitter);
  void FreePool();
  InstanceListType::NodeType* pool_ = nullptr;
};
