// The sound side of physically simulated objects: each owner keeps a record
// naming its hit, scrape and roll sounds, and a scene-wide table of active
// scrape and roll sounds stops each sound when its timer runs out and then
// drops the entry. The table lives for one scene and is kept packed.
//
//   zSoundSourcesPhysics::InitMemory();           // scene initialisation
//   sounds.Init(record, ownerUid);
//   zSoundSourcesPhysics::UpdatePhysicsSounds(dt); // scene update
//   zSoundSourcesPhysics::DeInitInstances();      // scene exit
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

namespace Vuva {

struct SoundPhysicsData {
  BE<float> MinHitVelocity;
  BE<float> MinScrapeVelocity;
};

struct SoundSourcesPhysics {
  SoundBankSource SoundHit;
  SoundBankSource SoundScrape;
  SoundBankSource SoundRoll;
  SoundPhysicsData PhysicsData;
};
static_assert(sizeof(SoundSourcesPhysics) == 44);

extern const Schema::Record kSoundSourcesPhysicsRecord;

}  // namespace Vuva

class zSoundSourcesPhysics {
 public:
  static constexpr int kMaxActiveSounds = 32;

  struct ActiveSound {
    zSoundSourcesPhysics* m_source;
    zSoundEvent m_scrapeEvent;
    float m_scrapeTimer;
    zSoundEvent m_rollEvent;
    float m_rollTimer;
  };

  void Init(const Vuva::SoundSourcesPhysics& record, u64 owner);
  // Stops the owner's active scrape and roll sounds and drops its entry.
  void CleanUp();

  // The table for a scene (allocated once per scene, empty).
  static void InitMemory();
  // Every entry's sounds stopped, every owner's index cleared, the table empty.
  static void DeInitInstances();
  // Timers run down; a sound whose timer runs out is stopped, an entry with
  // both timers out is dropped.
  static void UpdatePhysicsSounds(float dt);

  const Vuva::SoundSourcesPhysics* m_asset = nullptr;
  u64 m_owner = 0;
  s32 m_activeSoundIndex = -1;

  static ActiveSound* ms_activeSounds;
  static int ms_activeSoundsLast;

 private:
  static void RemoveAt(int i);
};
