// The services the frame calls that live in higher layers: the game's
// background-movie player and the Flash host's drawing. Each hook is
// optional; without it the frame does without that service (no background
// movie is drawn, no Flash movie is drawn).
//
//   Graphics::FrameHooks hooks = Graphics::GetFrameHooks();
//   hooks.flashDisplay = MyFlashDisplay;
//   Graphics::SetFrameHooks(hooks);
#pragma once

#include "Platform/Types.h"

namespace Graphics {

struct FrameHooks {
  // The game's background movie, played once a frame before the first UI
  // batch (and to release it while a full-screen movie plays).
  void (*playBackgroundMovie)() = nullptr;
  // The Flash movies of a display layer: over the UI viewport with its
  // visibility mask, into a texture with the texture's uid.
  void (*flashDisplay)(u64 mask) = nullptr;
};

const FrameHooks& GetFrameHooks();
void SetFrameHooks(const FrameHooks& hooks);

}  // namespace Graphics
