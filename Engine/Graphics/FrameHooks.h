// The services the frame calls that live in higher layers or in parts of the
// renderer that register themselves: full-screen and background movies, the
// game's background-movie player, and the Flash host's drawing over the UI
// viewport. Each hook is optional; without it the frame does without that
// service (no movie plays, no Flash movie is drawn).
//
//   Graphics::FrameHooks hooks = Graphics::GetFrameHooks();
//   hooks.flashDisplay = MyFlashDisplay;
//   Graphics::SetFrameHooks(hooks);
#pragma once

#include "Platform/Types.h"

namespace Graphics {

struct FrameHooks {
  // Movies on the frame: start of the render start-up (the movie system's
  // start), first step of the frame (full-screen and background movies,
  // until the full-screen movie, if any, has played or waits), and the
  // stop notifications after the render half.
  void (*movieRenderStartup)() = nullptr;
  void (*stepMovies)() = nullptr;
  void (*propagateMovieStopEvents)() = nullptr;
  // Whether a viewport of that role draws while a background movie plays.
  bool (*movieBackgroundCheck)(int viewportIndex) = nullptr;
  // The game's background movie, played once a frame before the first UI batch.
  void (*playBackgroundMovie)() = nullptr;
  // The Flash movies of a display layer drawn over the UI viewport.
  void (*flashDisplay)(u64 mask) = nullptr;
};

const FrameHooks& GetFrameHooks();
void SetFrameHooks(const FrameHooks& hooks);

}  // namespace Graphics
