// Movie objects: a scene object that plays a named full-screen movie on
// "Play", remembers whether the player has seen it and whether it is
// unlocked, and saves both with the scene when its base flags have bit
// value 2. Skippable 0: never skippable; 1: skippable once seen; any other
// value: always skippable.
//
//   zEntEvent(movie, zMovieAssetEvents::Play);   // queued on the full-screen movie queue
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

class xSerial;

namespace Vuva {

enum eCategory : u32 {
  INTRODUCTION = 0,
  CUTSCENE = 1,
  ENDING = 2,
  NUTRITION = 3,
  WORKOUTS = 4,
  LIFESTYLE = 5,
  EXTRA = 6,
};

struct Movie {
  xBaseAsset base;
  Pointer32<const char> Name;
  Pointer32<const char> MovieStr;  // the movie's file name
  BE<u32> Category;                // eCategory
  BE<u32> Skippable;
  u8 InitiallyLocked;
  u8 pad[7];
  BE<u64> Subtitle;  // subtitles asset uid

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Movie) == 48 && offsetof(Movie, MovieStr) == 20 && offsetof(Movie, Skippable) == 28 &&
              offsetof(Movie, InitiallyLocked) == 32 && offsetof(Movie, Subtitle) == 40);

extern const Schema::Record kMovieRecord;

}  // namespace Vuva

namespace zMovieAssetEvents {
constexpr u32 Play = 0x0ACC48B8;
constexpr u32 Unlock = 0xE65E763C;
}  // namespace zMovieAssetEvents

class zMovieAsset : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 188;
  // The base flag whose objects keep their state in the save data.
  static constexpr u16 kSavedFlag = 0x2;

  zMovieAsset(World::EntityHandleBase* handle, const Vuva::Movie* asset);

  void HandleEvent(xBase* from, unsigned int event, Vuva::EventAny* param);
  void Unlock() { isUnlocked = true; }
  // Both flags as one char each, only with kSavedFlag.
  void Save(xSerial* s, short playerIndex);
  void Load(xSerial* s, short playerIndex);

  const Vuva::Movie* mAsset = nullptr;
  bool hasViewedMovie = false;
  bool isUnlocked = false;
};
