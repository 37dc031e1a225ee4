// Subtitles: the spoken lines of cinematics, full-screen movies and voice
// overs. A line comes from a subtitles asset (a timed list of string keys)
// or as one string with a display time, and shows through the scene's
// subtitle box movie ("Subtitle_TextBox_reference"), or, while a
// full-screen movie plays or when the scene has no box, through the Flash
// host's custom text at the bottom of the screen. Everything waits on the
// player's subtitles option. The movie calls, the custom text and the
// options come through the text host (Core/x/xTextHost.h).
//
//   xSubTitlesInit();                        // once, at the game's start
//   xSubTitlesRender("=VO_INTRO_01", 4.0f);  // a localised line for 4 s (-1: until cleared)
//   xSubTitlesRender(asset);                 // or an asset's timed lines
//   xSubTitlesUpdate(dt);                    // each frame
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"

namespace Vuva {

// One timed line: shown while StartTime <= t < StopTime.
struct SubtitlesType {
  BE<float> StartTime;
  BE<float> StopTime;
  Pointer32<const char> StringRef;  // a string key
};
static_assert(sizeof(SubtitlesType) == 12);

struct xSubtitlesAsset {
  xBaseAsset base;
  u8 DisplayAtTop;
  u8 pad[3];
  Schema::Array<SubtitlesType> SubtitlesList;

  // The scene entity through which the asset is found and passed by uid.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xSubtitlesAsset) == 28 && offsetof(xSubtitlesAsset, DisplayAtTop) == 16 &&
              offsetof(xSubtitlesAsset, SubtitlesList) == 20);

extern const Schema::Record kSubtitlesTypeRecord;
extern const Schema::Record kSubtitlesRecord;

}  // namespace Vuva

// A subtitles asset's entity; it has no behaviour of its own.
class xSubtitles : public World::xJQEntity {
 public:
  xSubtitles(World::EntityHandleBase* handle, const Vuva::xSubtitlesAsset* asset);
  const Vuva::xSubtitlesAsset* asset;
};

// The layout values (font size from the screen height, the box).
void xSubTitlesInit();
// Starts an asset's lines (null or empty: clears and hides).
void xSubTitlesRender(const Vuva::xSubtitlesAsset* asset);
// Shows one line for time seconds (-1: until replaced or cleared); a text
// starting with '=' is a text key. Null, empty, or a time of 0 or below
// other than -1: clears and hides.
void xSubTitlesRender(const char* string, float time);
void xSubTitlesUpdate(float dt);
// Blanks the directly drawn text.
void xSubTitlesHide();
// Drops the current subtitles.
void xSubTitlesClear();
// Forgets everything, the box movie included (tests and a restart).
void xSubTitlesReset();
// The scene leaves: its subtitles stop and its box movie is forgotten (the
// object goes with the scene).
void xSubTitlesSceneExit();

// What is showing (tests and reports): the displayed text and the font size.
const char* xSubTitlesDisplayedText();
float xSubTitlesFontSize();
