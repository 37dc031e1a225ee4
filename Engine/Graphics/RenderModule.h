// The seam between the step loop and the renderer. There is no render
// thread: the update half and the render half of every step run one after the
// other on the main thread, and the render-loop lock guards every use of the
// graphics pipe and the frame buffers.
//
//   Graphics::RenderLoopEnterCS();   // e.g. a disc-error screen on its own thread
//   ... draw ...
//   Graphics::RenderLoopExitCS();
#pragma once

#include "Engine/System/Module.h"
#include "Engine/System/Multithread.h"
#include "Platform/Types.h"

struct OSThread;

namespace Graphics {

extern System::CriticalSection renderThreadCriticalSection;

class RenderModule : public System::Module {
 public:
  RenderModule();
  static void InitCriticalSection();
  void Startup(int phase) override;
};

extern RenderModule renderModule;

void RenderLoopEnterCS();
void RenderLoopExitCS();

// Runs the render start-up (once, after the modules' Startup) and shutdown.
void StartRenderThread();
void StopRenderThread();
// The start of a step (RenderFrameBegin) and its render half.
void FrameStepBegin();
void FrameStepEnd();

bool IsUpdateThread();
bool IsRenderThread();

// The render channel. Amend operations apply their change at once on the
// calling thread; the buffer exists but nothing passes through it.
class Channel {
 public:
  static void Create(OSThread* render, OSThread* update);
  static void Destroy();
  static u8* GetBuffer() { return buffer; }
  static constexpr int kBufferSize = 0x4000;

  template <typename T, typename... A>
  static void AutoMemberCommand(T* object, A... arguments, void (T::*member)(A...)) {
    (object->*member)(arguments...);
  }

 private:
  static u8* buffer;
};

class PostRenderChannel {
 public:
  static void Create(OSThread* render, OSThread* update);
  static void Destroy() {}
  static u8* GetBuffer() { return buffer; }

 private:
  static u8* buffer;
};

namespace Limbo {
class Command;
// A registry of destroy batchers of entity kinds; nothing walks it.
class Batcher {
 public:
  explicit Batcher(Command* command);
  static Batcher* head;
  static int size;
  Command* cmd;
  Batcher* next;
};
}  // namespace Limbo

}  // namespace Graphics
