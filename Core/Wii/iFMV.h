// Full-motion video: movies on the disc played two ways. A blocking
// full-screen player takes over the frame loop until the movie ends or the
// player skips it (A released after the first 0.3 s, once A was seen up);
// a background movie, requested through the engine's movie queue, is drawn
// by the renderer every frame behind the user interface. Both take the audio
// track of the player's language (track 0 when the movie lacks it), scale the
// picture to the screen with a 4:3 correction and run the movie's subtitles.
// A movie borrows 2.25 MB of the main memory volume while it plays.
//
//   int r = iFMVPlay("FMV/ENDING", 0, 0.0f, true);   // 0 ended, 2 skipped or aborted, 1 not played
//   iFMVRegisterBackground();                       // the renderer calls iFMVPlayBackground each frame
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct BINK;

// Blocking play of name + ".BIK" in the player's language. Names that are
// absolute, leave their folder or make a path longer than 63 characters are
// refused with a report (1).
int iFMVPlay(const char* name, u32 buttons, float time, bool skippable);
// The renderer's once-a-frame step of the background movie.
void iFMVPlayBackground();
// Registers iFMVPlayBackground as the frame's background-movie hook.
void iFMVRegisterBackground();

// Records whether a system message covers the movie; when one does, the
// subtitle text is blanked.
void iFMVHandleSystemMsg(bool visible);
// Whether a system message covers the movie (sysMsgVisible).
bool iFMVSystemMsgVisible();

BINK* iFMVOpen(const char* path, u32 flags);
void iFMVClose(BINK* movie);
// Opens the movie asking for one sound track (track 0 when it lacks that
// one) and readies its textures; null when it cannot be played.
BINK* iFMVPlayStartInternal(const char* path, u32 track);

// The pause-sound call around a full-screen movie: the game keeps the
// core's own callback, which asks whether the game is paused and changes
// nothing.
void xFMVPauseSound(bool pause);
// The movies' volume: 32768 x the cinematic master volume, truncated.
int xFMVGetBinkCompliantVolume();
void xFMVSetSkipMessageEnabled(bool on);
bool xFMVSkipMessageEnabled();
// Draws the skip message while speech recognition is active, which it never
// is here.
void xFMVRenderSkipMessage();

// The picture's scaling of the movie now playing.
struct iFMVScale {
  float videoAdjust = 1, widthScale = 1, heightScale = 1;
};
iFMVScale iFMVGetScale();
