/*
 * Builds full media paths and passes command records through a channel laid over one heap buffer.
 * A sender calls CmdAcquire, fills the record and calls CmdCommit; the receiver calls CmdReceive,
 * then CmdAcknowledge. Init comes before all of these and Done after the last, since it frees the
 * buffer.
 */
#include "Engine/IO/File/MediaCmd.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/OS/OS.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace IO {

// --- Open record ---------------------------------------------------------------------

bool MediaCmdOpen::FullyQualify(char* buffer, int length, const char* name) {
  const char* root = System::config->io.mediaIO.contentRoot;
  const char delim = System::config->io.mediaIO.pathDelim;
  // A leading slash serves as the separator, so "/a/b" and "a/b" give the same path once slashes
  // are converted.
  int n = (name[0] == '/' || name[0] == '\\') ? std::snprintf(buffer, static_cast<size_t>(length), "%s%s", root, name)
                                              : std::snprintf(buffer, static_cast<size_t>(length), "%s%c%s", root, delim, name);
  // snprintf returns the length without the terminator, so n equal to length is already one too
  // many.
  if (n < 0 || n >= length) {
    OSReport("Media: file name too long (%d characters, %d allowed): %s%c%s\n", n, length - 1, root, delim, name);
    buffer[0] = 0;
    return false;
  }
  for (char* p = buffer; *p; ++p)
    if (*p == '/' || *p == '\\') *p = delim;
  return true;
}

void MediaCmdOpen::Set(const char* name, int flags, MediaObject::enPriority prio) {
  isPatch = false;
  FullyQualify(filename, kMediaNameLength, name);
  openFlags = flags;
  priority = prio;
}

// --- Queue ------------------------------------------------------------------------------

namespace {
std::atomic<CmdQueue::CommitHook> gCommitHook{nullptr};
thread_local bool tReceives = false;  // this thread takes commands off a queue
}  // namespace

void CmdQueue::SetCommitHook(CommitHook hook) { gCommitHook.store(hook); }

void CmdQueue::Init(int size) {
  commChan.Init(1);
  pool = NewArray<char>(Memory::GlobalHeap, eMemMgrTag_IO, size, 16);
  poolSize = size;
  commChan.SetPool(pool, size);
}

MediaCmd* CmdQueue::CmdAcquire(enMediaCmdType type, MediaObject* owner) {
  // The whole record, whatever the command: pointers inside need their
  // alignment on the host.
  void* mem = commChan.Acquire(sizeof(MediaCmd), alignof(MediaCmd));
  MediaCmd* cmd = static_cast<MediaCmd*>(mem);
  // Clears whatever the channel's memory held before, so fields the sender leaves alone read as
  // zero.
  std::memset(static_cast<void*>(cmd), 0, sizeof *cmd);
  cmd->header.cmdType = type;
  cmd->header.owner = owner;
  return cmd;
}

void CmdQueue::CmdCommit(MediaCmd* cmd) {
  MediaObject* const owner = cmd->header.owner;
  // Set before the commit: afterwards the receiver may already be updating the status, and BUSY
  // could overwrite its result.
  if (owner) owner->SetStatus(MediaObject::STATUS_BUSY);
  commChan.Commit();
  // tReceives is never cleared, so a thread that has once received triggers no hook on any queue.
  if (owner && !tReceives)
    if (CommitHook hook = gCommitHook.load()) hook();
}

MediaCmd* CmdQueue::CmdReceive(bool wait) {
  tReceives = true;
  int amount = 0;
  return static_cast<MediaCmd*>(commChan.Receive(&amount, wait));
}

void CmdQueue::CmdAcknowledge() { commChan.Acknowledge(); }

void CmdQueue::Done() {
  DeleteArray(Memory::GlobalHeap, pool, poolSize);
  pool = nullptr;
  poolSize = 0;
}

}  // namespace IO
