// The console's video set-up: the render mode chosen from the TV format and
// the progressive-scan and aspect-ratio settings, the graphics FIFO, the two
// external frame buffers, the copy to them, the frame-rate lock and the
// pipe's initial state. The display module does this at render start-up,
// before the scene graph's.
//
//   int w = Graphics::Display::GetScreenWidth();     // 640
//   const GXRenderModeObj* rm = Graphics::Display::GetRenderModeObj();
#pragma once

#include "Platform/Types.h"

struct GXRenderModeObj;
namespace System {
struct RelativePriority;
}

namespace Graphics {

class Viewport;

// Extra retraces each frame waits for from the frame-rate lock (0 to 3).
extern u32 numVSyncWaitWii;

class Display {
 public:
  static int GetScreenWidth();
  static int GetScreenHeight();
  static const GXRenderModeObj* GetRenderModeObj();
  // Bytes of one external frame buffer.
  static u32 GetFrameBufferSize();
  static Viewport* GetViewport() { return activeViewport; }
  // Start of the render half: the vertex and texture caches are invalidated.
  static void FrameBegin();
  // The current external frame buffer becomes black (full-screen movies).
  static void ClearForFMV();

  // The display's start-up and shutdown (the display module's render
  // start-up and shutdown).
  static void Startup();
  static void Shutdown();

  // The mode a console with these settings gets (a copy of the predefined
  // mode with the system's frame geometry). Answers false for a TV format the
  // system does not know, leaving out as it was.
  static bool ChooseRenderMode(GXRenderModeObj& out, u32 tvFormat, bool progressive, bool wide);
  // "LockFramerate" of the engine settings file: 60, 30, 20 or 15 frames per
  // second; any other value locks nothing.
  static void ApplyLockFramerate(int framesPerSecond);
  // The rate the engine settings file named by the start-up configuration
  // asks for: 60 without the file, 0 (no lock) without the key.
  static int ReadLockFramerate();

  // An index buffer's display list and its sizes packed in one word: the
  // header size in the low 12 bits, the list's size in bytes in the upper 20.
  struct IndexBufferHandle {
    u8* displayList = nullptr;
    u32 headerAndSize = 0;
    void SetSizes(u32 header, u32 size) { headerAndSize = header | (size << 12); }
    u32 GetSize() const { return headerAndSize >> 12; }
  };

  // The order of a module that needs the display: after it at render
  // start-up, before it at render shutdown. Fills two relations.
  static void OrderAroundDisplay(System::RelativePriority rel[2]);

  static Viewport* activeViewport;
  static constexpr u32 kFifoSize = 0x80000;
};

}  // namespace Graphics
