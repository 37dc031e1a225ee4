/*
 * Defines the single shared copy of the display's buffers and flip state.
 */
#include "Engine/Graphics/FrameBuffers.h"

namespace Graphics {

void* WiiFrameBuffer1 = nullptr;
void* WiiFrameBuffer2 = nullptr;
void* WiiCurrentBuffer = nullptr;
s32 WiiBlankFrames = 1;
const GXRenderModeObj* displayRenderMode = nullptr;

// WiiCurrentBuffer is not tested, so true says nothing about it.
bool DisplayExists() { return displayRenderMode && WiiFrameBuffer1 && WiiFrameBuffer2; }

}  // namespace Graphics
