// One-liners: short spoken lines placed in the scene (zOneLiner) and the
// system that arbitrates between them (zOneLinerSystem). At most 16 lines
// sound at once, one speaker says one line at a time, a line interrupts
// another only by priority, lines of priority 2 and up exclude each other, a
// milestone banter line silences the players' lines and lines that never end
// by themselves are refused. While a 2-D line sounds, music and sound
// effects are ducked by up to 6 dB. The system also keeps the registry of
// the entities whose jaws move while they speak.
//
//   zOneLinerSystem::SceneInit();                 // scene initialisation
//   line->Play(speaker, nullptr, nullptr);        // or the events "Play OneLiner"...
//   zOneLinerSystem::Update(dt);                  // once a frame: ducking, jaw flaps
//   zOneLinerSystem::RegisterJawFlapper(player, "AB");
//
// The kit's callbacks run inside its update on the main thread.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/System/Time.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

namespace Vuva {

enum eOneLinerType : u32 {
  eOneLinerType_Switch = 0,
  eOneLinerType_Specific = 1,
  eOneLinerType_NonPlayer = 2,
  eOneLinerType_Ambient = 3,
  eOneLinerType_Simple = 4,
  eOneLinerType_MilestoneBanterHack = 5,
};

struct zOneLinerAsset {
  xBaseAsset base;
  BE<u32> Priority;
  struct {
    BE<u32> type;  // eOneLinerType
    union {
      struct {
        Pointer32<const char> EventName;
      } CharacterSwitchOneLiner;
      struct {
        SoundBankSource SoundSource;
        BE<u32> Character;  // player name
      } CharacterSpecificOneLiner;
      struct {
        SoundBankSource SoundSource;
        u8 pad[4];
        BE<u64> Speaker;
      } NonPlayerOneLiner;
      struct {
        SoundBankSource SoundSource;
        BE<float> Position[3];
      } AmbientOneLiner;
      struct {
        SoundBankSource SoundSource;
      } SimpleOneLiner;
    };
  } OneLinerType;
  BE<float> MinTimeBetweenPlays;  // seconds; 0 or less: no limit

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(zOneLinerAsset, OneLinerType) == 20 && offsetof(zOneLinerAsset, MinTimeBetweenPlays) == 48);

// "zOneLiner": a case of the typed slots (the type table has no row for it).
extern const Schema::Record kOneLinerRecord;

}  // namespace Vuva

class zOneLiner : public World::xJQEntity {
 public:
  static constexpr u32 kEventPlayOneLiner = 0x97B43AD8;          // "Play OneLiner"
  static constexpr u32 kEventPlayOneLinerOnTarget = 0xEAD29C70;  // "Play OneLiner On Target"

  zOneLiner(World::EntityHandleBase* handle, const Vuva::zOneLinerAsset* asset);
  // A line that goes (its pack let go) while it sounds is stopped, and the
  // system keeps nothing of it.
  ~zOneLiner() override;

  // Asks the system for the line. Animation effects pass a prefix put in
  // front of a switch line's event name; objectives and NPC actions pass a
  // speaker; a source replaces the one the line names.
  void Play(World::xJQEntity* speaker, const char* prefix, const Vuva::SoundBankSource* source);
  bool CanInterrupt(const zOneLiner* other) const;
  bool IsMilestoneBanterHack() const { return asset->OneLinerType.type == Vuva::eOneLinerType_MilestoneBanterHack; }
  void FinishedPlaying();
  u32 Priority() const { return asset->Priority; }
  static void HandleEvent(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  const Vuva::zOneLinerAsset* asset = nullptr;
  bool alreadyPlaying = false;
  bool hasPlayedAtLeastOnce = false;
  System::Time lastFinishedPlayingTime;
};

class zOneLinerSystem {
 public:
  static constexpr int kMaxEntries = 16;
  static constexpr int kMaxJawFlaps = 20;
  static constexpr int kMaxJawFlappers = 64;

  struct OneLinerRequest {
    zOneLiner* oneLiner = nullptr;
    World::xJQEntity* speaker = nullptr;
    xVec3 position{};
    const Vuva::SoundBankSource* soundSource = nullptr;
    const char* eventName = nullptr;
    const char* altEventName = nullptr;
    u32 playerName = 0;
    bool globallyExclusive = false;
  };
  struct OneLinerEntry {
    zSoundEvent event;
    zOneLiner* oneLiner = nullptr;
    World::xJQEntity* speaker = nullptr;
    u32 playerName = 0;
    bool isActive = false;  // its sound has started
    // Handed to a line: from the request that takes it until its sound's
    // finished report (or the refusal of a line that never played), so that
    // a second request of the same frame takes another entry.
    bool isTaken = false;
  };
  struct JawFlapEntry {
    OneLinerEntry* triggeringEntry = nullptr;
    float timeRemaining = 0.0f;
    World::xJQEntity* jawFlapper = nullptr;
    u32 id = 0;
    bool isActive = false;
  };
  struct JawFlapper {
    World::xJQEntity* entity;
    u32 id;
  };

  static void SceneInit();
  static void Update(float dt);
  static void Reset();
  static void SceneExit() { Reset(); }
  static bool SubmitRequest(OneLinerRequest& request);
  // The line goes: its entries stop and let it go, so that no finished
  // report reaches it afterwards.
  static void OneLinerLeaves(const zOneLiner* oneLiner);
  static FMOD_RESULT FMODCallBack(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2,
                                  void* userData);

  static void RegisterJawFlapper(World::xJQEntity* entity, const char* name);
  static void UnregisterJawFlapper(World::xJQEntity* entity);
  static u32 GetJawFlapperID(const World::xJQEntity* entity);

  static OneLinerEntry oneLinerEntries[kMaxEntries];
  static int oneLinerEntriesCount;
  static OneLinerEntry* oneLinerExclusiveEntry;
  static JawFlapEntry jawFlapEntries[kMaxJawFlaps];
  static JawFlapper jawFlapRegistry[kMaxJawFlappers];
  static int jawFlapRegistryCount;
  static float duckingValue;

 private:
  static void StopEntry(OneLinerEntry& e);
  static void StartJawFlap(OneLinerEntry* entry, World::xJQEntity* speaker);
  static void StopJawFlaps(const OneLinerEntry* entry);
  static void UpdateJawFlaps(float dt);
  static void UpdateJawFlapIdChange(World::xJQEntity* entity, u32 code);
};
