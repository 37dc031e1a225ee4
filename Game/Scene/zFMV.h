// Full-motion video: movie references (scene objects naming a built-in movie
// by number, whose file name is the letter V and the number), the end
// callback that plays a queued full-screen movie (PlayMovieTemp) and the
// player call around the console movie player (zFMVPlay).
//
//   char name[16];
//   zFMVFileGetName(name, 3);                          // "V3"
//   Graphics::RenderMovie(PlayMovieTemp, name, 0, true, true, &r, &r, 0, nullptr, busy, 0);
//
// The movie player pauses sound and rumble around a movie, shows its
// subtitles, tells the Flash movies how it ended and clears the pads' presses
// so that the skip press does not reach the game. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

enum FMVIdentifier : u32 {
  FMV_None = 0,
  FMV_alphatst = 1,
  FMV_TEST0900 = 2,
  FMV_A = 3,
  FMV_B = 4,
  FMV_C = 5,
  FMV_Logo1 = 6,
  FMV_Logo2 = 7,
  FMV_Logo3 = 8,
  FMV_Logo4 = 9,
  FMV_Legal = 10,
  FMV_Attract = 11,
  END_FMV_ENUM = 12,
};

struct FMVReference {
  xBaseAsset base;
  BE<u32> fmv;  // FMVIdentifier
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(FMVReference, fmv) == 16 && offsetof(FMVReference, EventLinksNew) == 20);

extern const Schema::Record kFMVReferenceRecord;

}  // namespace Vuva

class zFMVReference : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 128;
  zFMVReference(World::EntityHandleBase* handle, const Vuva::FMVReference* asset);

  u32 fmv = 0;
  char fileName[12] = {};  // "V" and the identifier in decimal
};

// "V" followed by id as an unsigned decimal; buffer holds at least 12 bytes.
void zFMVFileGetName(char* buffer, unsigned int id);

// The end callback of queued full-screen movies: plays data's movie at once.
Graphics::movieEndCode PlayMovieTemp(Graphics::MovieData* data);

// Plays "FMV/<name>" at once (nothing when noMovies is set: 0). buttons are
// the pad buttons that skip, time the skip delay in seconds. 0 when the movie
// played to its end, 1 when its file is missing, else the player's answer.
int zFMVPlay(const char* name, unsigned int buttons, float time, bool skippable);

// The delay callback of movie requests: the save system is busy.
bool zFMVSaveSystemBusy();

// The pad buttons a skippable movie is skipped with, and every button.
constexpr unsigned int kFMVSkipButtons = 0x2FFFF;
