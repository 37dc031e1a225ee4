/*
 * Tracks scrape and roll sounds by tying owner and table entry together in both directions: the
 * entry points to its owner through m_source, and the owner keeps its slot number in
 * m_activeSoundIndex. CleanUp and UpdatePhysicsSounds both drop entries through RemoveAt, which
 * keeps the two sides in step. InitMemory has to come first, because it points the shared table at
 * its storage.
 */
#include "Game/Sound/zSoundSourcesPhysics.h"


namespace Vuva {

namespace {

constinit const Schema::Field kSoundSourcesPhysicsFields[] = {
    SCHEMA_EMBED(SoundSourcesPhysics, SoundHit, kSoundBankSourceRecord),
    SCHEMA_EMBED(SoundSourcesPhysics, SoundScrape, kSoundBankSourceRecord),
    SCHEMA_EMBED(SoundSourcesPhysics, SoundRoll, kSoundBankSourceRecord),
    SCHEMA_VALUE(SoundSourcesPhysics, PhysicsData.MinHitVelocity),
    SCHEMA_VALUE(SoundSourcesPhysics, PhysicsData.MinScrapeVelocity),
};

}  // namespace

constinit const Schema::Record kSoundSourcesPhysicsRecord =
    SCHEMA_RECORD(SoundSourcesPhysics, "SoundSourcesPhysics", kSoundSourcesPhysicsFields, 4);

}  // namespace Vuva

zSoundSourcesPhysics::ActiveSound* zSoundSourcesPhysics::ms_activeSounds = nullptr;
int zSoundSourcesPhysics::ms_activeSoundsLast = 0;

void zSoundSourcesPhysics::Init(const Vuva::SoundSourcesPhysics& record, u64 owner) {
  m_asset = &record;
  m_owner = owner;
  m_activeSoundIndex = -1;
}

namespace {
// One table for the program, emptied for every scene: nothing to leak when a
// scene goes without its exit.
zSoundSourcesPhysics::ActiveSound activeSoundStorage[zSoundSourcesPhysics::kMaxActiveSounds];
}  // namespace

void zSoundSourcesPhysics::InitMemory() {
  ms_activeSounds = activeSoundStorage;
  for (ActiveSound& a : activeSoundStorage) a = ActiveSound{};
  ms_activeSoundsLast = 0;
}

// Moves the last entry into the hole, so order is not kept. With 5 entries, removing slot 1 lowers
// the count to 4, copies slot 4 into slot 1 and gives the moved owner its new index; removing slot
// 4 copies nothing. Stopping the sounds is left to the caller.
void zSoundSourcesPhysics::RemoveAt(int i) {
  ms_activeSounds[i].m_source->m_activeSoundIndex = -1;
  --ms_activeSoundsLast;
  if (i != ms_activeSoundsLast) {
    ms_activeSounds[i] = ms_activeSounds[ms_activeSoundsLast];
    ms_activeSounds[i].m_source->m_activeSoundIndex = i;
  }
}

void zSoundSourcesPhysics::CleanUp() {
  // An index of -1 means no entry, so a second CleanUp does nothing.
  if (m_activeSoundIndex < 0 || !ms_activeSounds) return;
  ActiveSound& a = ms_activeSounds[m_activeSoundIndex];
  a.m_scrapeEvent.Stop(false);
  a.m_rollEvent.Stop(false);
  RemoveAt(m_activeSoundIndex);
}

void zSoundSourcesPhysics::DeInitInstances() {
  for (int i = 0; i < ms_activeSoundsLast; ++i) {
    ms_activeSounds[i].m_scrapeEvent.Stop(false);
    ms_activeSounds[i].m_rollEvent.Stop(false);
    ms_activeSounds[i].m_source->m_activeSoundIndex = -1;
  }
  ms_activeSoundsLast = 0;
}

void zSoundSourcesPhysics::UpdatePhysicsSounds(float dt) {
  auto runDown = [dt](float& timer, zSoundEvent& event) {
    // Skipping a spent timer means Stop is called once, on the step that reaches zero: 0.05 at dt
    // 0.03 goes to 0.02, then to -0.01 and stops.
    if (timer <= 0.0f) return;
    timer -= dt;
    if (timer <= 0.0f) event.Stop(false);
  };
  int i = 0;
  while (i < ms_activeSoundsLast) {
    ActiveSound& a = ms_activeSounds[i];
    runDown(a.m_scrapeTimer, a.m_scrapeEvent);
    runDown(a.m_rollTimer, a.m_rollEvent);
    if (a.m_scrapeTimer <= 0.0f && a.m_rollTimer <= 0.0f)
      RemoveAt(i);  // the moved entry is examined in this slot next
    else
      ++i;
  }
}
