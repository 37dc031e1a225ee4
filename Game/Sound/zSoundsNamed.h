// Named sounds: a scene object holding sounds, each under a name, that
// scripts play, pause and stop by name ("Play Sound by Name", "Pause Sound by
// Name", "Stop Sound by Name", the name the event's first parameter).
//
//   named->Setup();           // scene set-up: the sounds made from the records
//   named->Play("door");      // the first sound of that name; a paused one resumes
//   named->DeInit();          // scene exit
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <vector>

namespace Vuva {

struct SoundNamed {
  Pointer32<const char> Name;
  SoundBankSource BankSource;
};
static_assert(sizeof(SoundNamed) == 16);

struct zSoundsNamedAsset {
  xBaseAsset base;
  BE<u32> soundCount;
  Pointer32<const SoundNamed> Sounds;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};

extern const Schema::Record kSoundNamedRecord;
extern const Schema::Record kSoundsNamedRecord;

}  // namespace Vuva

class zSoundNamed {
 public:
  explicit zSoundNamed(const Vuva::SoundNamed& record) : m_asset(record) {}
  // Resumes a paused sound, else plays it for owner uid.
  void Play(u64 uid);
  void Pause() { m_soundEvent.Pause(); }
  void Stop() { m_soundEvent.Stop(false); }

  Vuva::SoundNamed m_asset;
  zSoundEvent m_soundEvent;
};

class zSoundsNamed : public World::xJQEntity {
 public:
  static constexpr u32 kEventPlay = 0xDC750B31;   // "Play Sound by Name"
  static constexpr u32 kEventPause = 0x336C0FCB;  // "Pause Sound by Name"
  static constexpr u32 kEventStop = 0x6A05C10F;   // "Stop Sound by Name"

  zSoundsNamed(World::EntityHandleBase* handle, const Vuva::zSoundsNamedAsset* asset);
  ~zSoundsNamed() override;

  void Setup();
  void DeInit();
  void Play(const char* name);
  void Pause(const char* name);
  void Stop(const char* name);
  static void HandleEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // Setup / DeInit of every named-sound object that exists (they have no
  // scene list of their own).
  static void SceneSetup();
  static void SceneExit();

  const Vuva::zSoundsNamedAsset* asset = nullptr;
  std::vector<zSoundNamed> m_pSounds;
  u32 m_soundsQuantity = 0;

 private:
  zSoundNamed* Find(const char* name);
  static std::vector<zSoundsNamed*>& All();
};
