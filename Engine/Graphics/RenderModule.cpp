/*
 * Runs rendering as phases of the calling thread: StartRenderThread and StopRenderThread create or
 * end no thread, but manage the channel buffers and call the modules' render startup and shutdown.
 * Each frame, FrameStepBegin announces the frame to the modules and FrameStepEnd draws it under
 * the critical section. The steps raise a shared phase flag around their render work, and the
 * thread queries answer from that flag.
 */
#include "Engine/Graphics/RenderModule.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

namespace Graphics {

constinit System::CriticalSection renderThreadCriticalSection;

namespace {
bool inRenderPhase = false;
}  // namespace

RenderModule::RenderModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void RenderModule::InitCriticalSection() { renderThreadCriticalSection.Create(); }

// Starts the movie queues; nothing else.
void RenderModule::Startup(int) { MovieRenderStartup(); }

RenderModule renderModule;
// Defined after renderModule, so the module is already constructed when it is registered.
System::ModuleRegistrator renderModuleReg(&renderModule, "Graphics::RenderModule");

void RenderLoopEnterCS() { renderThreadCriticalSection.Enter(); }
void RenderLoopExitCS() { renderThreadCriticalSection.Exit(); }

u8* Channel::buffer = nullptr;
u8* PostRenderChannel::buffer = nullptr;

void Channel::Create(OSThread*, OSThread*) {
  // A repeated Create keeps the existing buffer; Destroy nulls the pointer so that a later one
  // allocates again.
  if (!buffer) buffer = static_cast<u8*>(Memory::AllocGlobalHeap(kBufferSize, Memory::GlobalHeap, 16, eMemMgrTag_Graphics, false));
}

void Channel::Destroy() {
  Memory::FreeGlobalHeap(buffer, Memory::GlobalHeap);
  buffer = nullptr;
}

// Allocates nothing itself, so Channel::Create has to come first.
void PostRenderChannel::Create(OSThread*, OSThread*) { buffer = Channel::GetBuffer(); }

namespace Limbo {
Batcher* Batcher::head = nullptr;
int Batcher::size = 0;
// Pushes itself at the front: constructing A, then B gives the list B, A with size 2.
Batcher::Batcher(Command* command) : cmd(command), next(head) {
  head = this;
  ++size;
}
}  // namespace Limbo

void StartRenderThread() {
  inRenderPhase = false;
  Channel::Create(nullptr, nullptr);
  PostRenderChannel::Create(nullptr, nullptr);
  inRenderPhase = true;
  System::ModuleManager::RenderStartup();
  inRenderPhase = false;
}

void StopRenderThread() {
  Channel::Destroy();
  PostRenderChannel::Destroy();
  inRenderPhase = true;
  System::ModuleManager::RenderShutdown();
  inRenderPhase = false;
}

void FrameStepBegin() {
  inRenderPhase = true;
  System::ModuleManager::RenderFrameBegin();
  inRenderPhase = false;
}

void FrameStepEnd() {
  System::ModuleManager::SwapUpdate();
  RenderLoopEnterCS();
  inRenderPhase = true;
  Display::FrameBegin();
  SceneGraph::RenderFrame();
  System::ModuleManager::RenderFrameEnd();
  Memory::SwapRenderFrameBuffers();
  System::ModuleManager::SwapRender();
  // Lowered before the movie stop events go out, so their handlers see the update phase, though
  // the lock is still held.
  inRenderPhase = false;
  Movie::PropagateStopEvents();
  RenderLoopExitCS();
  // Yields only after the lock is released, so that a waiting thread can take it.
  OSYieldThread();
}

// Tells the phase, not the caller's identity: the answer is the same whichever thread asks.
bool IsUpdateThread() { return !inRenderPhase; }
bool IsRenderThread() { return !IsUpdateThread(); }

}  // namespace Graphics
