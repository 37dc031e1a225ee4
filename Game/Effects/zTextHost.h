// The text host of the game: the engine's fonts, drawing and custom text
// (Core/Wii/iTextHost.h), the scene's movie objects through the UI's movie
// calls, and the game's subtitle switches. Registered by the game's start-up.
//
//   zTextHostRegister();
//
// Main thread only.
#pragma once

#include "Core/Wii/iTextHost.h"

class zTextHost : public iTextHost {
 public:
  xBase* FindMovie(const char* name) override;
  bool MovieIsPlaying(xBase* movie) override;
  void MoviePlay(xBase* movie) override;
  void MovieStop(xBase* movie) override;
  void MovieInvoke(xBase* movie, const char* function, const GFxValue* args, u32 count) override;
  bool SubtitlesOn() override;
  bool SubtitlesHidden() override;
  bool FullScreenMoviePlaying() override;
};

// Makes the game's text host the one text boxes and subtitles use, and the
// text core's tag parser the one the Flash translator runs localised
// strings through.
void zTextHostRegister();
