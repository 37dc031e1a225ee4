// A movie that lives in a domain of its own, loaded on demand: the caller
// names the movie it wants, and over the following frames the object stops
// and deregisters the previous movie, releases its domain, loads the new one,
// finds the movie in it and registers it with the UI manager. The controller
// tutorials shown before an exercise are such movies; their table is the
// peripheral-screens asset.
//
//   movie.Load(entry.ScaleformScene.Get(), entry.Scaleform);  // records the request
//   movie.Update();                                            // once per frame
//   if (movie.IsReady()) movie.Play();
//   movie.Unload(true);                                        // scene exit
//
// Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

namespace World {
class Entity;
class EntityHandleBase;
}  // namespace World

namespace Vuva {

// One tutorial: the movie object's uid and the domain that holds it.
struct PeripheralEntry {
  BE<u64> Scaleform;
  Pointer32<const char> ScaleformScene;
  u8 pad[4];
};
static_assert(sizeof(PeripheralEntry) == 16);

// The tutorial table: three consoles' tables in a row (only the first is
// read here).
struct zExercisePeripheralScreensAsset {
  enum WiiEntry {
    None,
    Belt,
    RightLeg,
    LeftLeg,
    RightHand,
    RightHandArrows,
    LeftHand,
    BothHandsRightRemote,
    BothHandsLeftRemote,
    BothHandsTwoRemotesRightHand,
    BothHandsTwoRemotesLeftHand,
    TwoPlayerRightHand,
    TwoPlayerBothHandsRightRemote,
    TwoPlayerBothHandsLeftRemote,
    TwoPlayerBothHandsTwoRemotesRightHand,
    TwoPlayerBothHandsTwoRemotesLeftHand,
    kWiiEntries
  };
  // The other two consoles' tutorials, carried as the data has them.
  enum class PS3Entry {
    None,
    Belt,
    RightLeg,
    LeftLeg,
    RightHand,
    LeftHand,
    BothHands,
    BothHandsLeftHanded,
    TwoPlayerRightHand,
    TwoPlayerLeftHand,
    TwoPlayerBothHandsRightHanded,
    TwoPlayerBothHandsLeftHanded,
  };
  static constexpr int kPS3Entries = static_cast<int>(PS3Entry::TwoPlayerBothHandsLeftHanded) + 1;
  enum class Xbox360Entry {
    None,
    GroundPlank,
    GroundSideways,
    StandDiagonal,
    StandDiagonalLeft,
    StandFront,
    StandFrontArrows,
    TwoPlayerStandFront,
    GroundFront,
  };
  static constexpr int kXbox360Entries = static_cast<int>(Xbox360Entry::GroundFront) + 1;

  PeripheralEntry ScreensWii[kWiiEntries];
  PeripheralEntry ScreensPS3[kPS3Entries];
  PeripheralEntry ScreensXbox360[kXbox360Entries];

  // Hands the table to the programme manager; the asset's entity is a
  // placeholder.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zExercisePeripheralScreensAsset) == 592 &&
              offsetof(zExercisePeripheralScreensAsset, ScreensPS3) == 256 &&
              offsetof(zExercisePeripheralScreensAsset, ScreensXbox360) == 448);

extern const Schema::Record kPeripheralEntryRecord;
extern const Schema::Record kExercisePeripheralScreensRecord;

}  // namespace Vuva

class zDynamicallyLoadedScaleformMovie {
 public:
  static constexpr u32 kNoLoadSet = 0xFFFFFFFFu;

  zDynamicallyLoadedScaleformMovie();

  // Records the request only; uid 0 asks for no movie (and no domain).
  void Load(const char* domainPath, u64 uid);
  // One step towards the requested movie.
  void Update();
  bool IsReady() const;
  void Play();
  // Stops the movie once; whether that stopped it (false when not ready).
  bool Stop();
  bool IsPlaying() const;
  // Clears the request; immediate: stops and deregisters the movie and
  // releases its domain now.
  void Unload(bool immediate);

  u32 loadID;
  World::Entity* dynamicScaleform;
  const char* domainPath;
  u64 dynamicScaleformUID;
  const char* nextDomainPath;
  u64 nextDynamicScaleformUID;

 private:
  // Stops a playing movie once and deregisters it.
  void Release();
};
