/*
 * Owns the life of the handlers' threads and queues and finds a handler by its target. Startup
 * phase 0 makes the mogul, and phase 1 starts a thread for each handler in its table. Registration
 * therefore belongs between the two: before phase 0 there is no table to add to, and phase 1
 * passes over the table only once.
 */
#include "Engine/IO/File/MediaHandler.h"

#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

namespace IO {

MediaModule mediaModule;
static System::ModuleRegistrator mediaModuleReg(&mediaModule, "IO::MediaModule");

// The command ring holds three whole records at once (each with the
// channel's 12-byte header and its alignment padding).
static_assert(3 * (sizeof(MediaCmd) + alignof(MediaCmd) + 15) <= MediaHandler::kCmdQueueSize);

// --- Handler ------------------------------------------------------------------------------

void MediaHandler::ThreadPrepare() {
  if (!thread.IsCreated()) thread.Create("MediaHandler", 0, 0, 0, 0, System::TP_NORMAL);
}

void MediaHandler::ThreadCreate() {
  ThreadPrepare();
  // The queue comes before the start, so cmdQueue is already set when the runner begins.
  CmdQueueCreate();
  thread.Start(CreateRunner());
}

void MediaHandler::ThreadSendHalt() {
  MediaCmd* cmd = cmdQueue->CmdAcquire(MEDIA_SYSCMD_HALT_THREAD, nullptr);
  cmd->haltInfo.haltType = HALT_GRACEFUL;
  cmdQueue->CmdCommit(cmd);
}

void MediaHandler::ThreadDestroy() {
  // A queue marks a thread that was started; one merely prepared has none and gets no halt. The
  // queue outlives the wait because the thread still has to receive the halt from it.
  if (cmdQueue) {
    ThreadSendHalt();
    thread.WaitForStop();
    CmdQueueDestroy();
  }
  thread.Destroy();
}

void MediaHandler::CmdQueueCreate() {
  cmdQueue = new (Memory::GlobalHeap, eMemMgrTag_IO) CmdQueue;
  cmdQueue->Init(GetCmdQueueSize());
}

void MediaHandler::CmdQueueDestroy() {
  if (!cmdQueue) return;
  cmdQueue->Done();
  Memory::Delete(Memory::GlobalHeap, cmdQueue);
  cmdQueue = nullptr;
}

// --- Mogul ------------------------------------------------------------------------------------

void MediaMogul::AddHandler(enMediaTarget target, MediaHandler* handler) {
  // The table takes 32 handlers. A 33rd keeps its old tgtDevice and FindHandler cannot return it.
  if (handlerArray.Full()) {
    OSReport("Media: more than %d handlers; handler for target %d dropped\n", kMaxHandlers, target);
    return;
  }
  handler->tgtDevice = target;
  handlerArray.PushBack(handler);
}

MediaHandler* MediaMogul::FindHandler(enMediaTarget target) {
  for (MediaHandler* h : handlerArray)
    if (h->tgtDevice == target) return h;
  return nullptr;
}

// --- Module -------------------------------------------------------------------------------------

MediaModule::MediaModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown);
  events.stage[1] = EventBit(EventType::Startup);
}

void MediaModule::Startup(int phase) {
  if (phase == 0) {
    mogul = new (Memory::GlobalHeap, eMemMgrTag_IO) MediaMogul;
  } else if (phase == 1) {
    for (MediaHandler* h : mogul->handlerArray) h->ThreadCreate();
    mogul->mediaConfig = new (Memory::GlobalHeap, eMemMgrTag_IO) MediaConfig;
  }
}

void MediaModule::Shutdown(int phase) {
  // A null mogul means phase 0 of Startup never ran or the shutdown is already done.
  if (phase != 0 || !mogul) return;
  // The table holds only pointers: the handlers are stopped here but not deleted.
  for (MediaHandler* h : mogul->handlerArray) h->ThreadDestroy();
  Memory::Delete(Memory::GlobalHeap, mogul->mediaConfig);
  Memory::Delete(Memory::GlobalHeap, mogul);
  mogul = nullptr;
}

void MediaModule::RegisterHandler(enMediaTarget target, MediaHandler* handler) { mogul->AddHandler(target, handler); }

}  // namespace IO
