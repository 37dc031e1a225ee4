// The display's external frame buffers and the flip state that the frame
// flip, the disc-error screen and the HOME menu share. All of it is used
// under the render-loop lock.
//
// The display module fills these in at its render start-up; until it has,
// DisplayExists() answers false and the disc-error screen sets up a display
// of its own.
//
//   GXCopyDisp(Graphics::WiiCurrentBuffer, GX_TRUE);        // draw into the current buffer
//   VISetNextFrameBuffer(Graphics::WiiCurrentBuffer);       // flip to it
//   Graphics::WiiCurrentBuffer = Graphics::OtherFrameBuffer(Graphics::WiiCurrentBuffer);
#pragma once

#include "Platform/Types.h"

struct GXRenderModeObj;

namespace Graphics {

extern void* WiiFrameBuffer1;
extern void* WiiFrameBuffer2;
// The buffer the next frame is copied into.
extern void* WiiCurrentBuffer;
// Flips that stay black before the screen is shown again (1 at start: the
// first flipped frame is shown).
extern s32 WiiBlankFrames;
// The display's render mode; null until the display is set up.
extern const GXRenderModeObj* displayRenderMode;

// The display has its render mode and both frame buffers.
bool DisplayExists();

// The other of the two buffers (WiiFrameBuffer1 for anything that is not it).
inline void* OtherFrameBuffer(void* buffer) { return buffer == WiiFrameBuffer1 ? WiiFrameBuffer2 : WiiFrameBuffer1; }

}  // namespace Graphics
