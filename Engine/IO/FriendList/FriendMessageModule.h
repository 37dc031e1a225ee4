// "IO::FriendMessageModule": console messages between friends. A message
// goes to one friend id with a subject, a text and a data block guarded by a
// CRC-32; the receive box is read, checked and emptied under a lock on the
// console's messaging library, which is retried once a second while the
// console is busy with it. Library errors are shown to the player in a
// console message box with a localised text and the library's error code.
//
// Sending takes the lock itself and completes in a later update:
//   struct Sent : IO::SendMessageContext { void Completed(IO::FriendMessageResult r) override; } ctx;
//   ctx.recipientId = friendId; ctx.subject = "..."; ctx.data = &record; ctx.dataSize = sizeof record;
//   IO::friendMessageMod.SendMessage(&ctx);
//
// Reading needs the caller to take the lock:
//   IO::friendMessageMod.Lock();
//   ... each update: if (GetLockStatus() == LockStatus_Success) { GetNumMessages(); GetMessage(&g); ... Unlock(); }
//
// Only messages from friends on the roster whose data matches its CRC-32
// attachment are counted and read; any other message is deleted unread when
// the receive box is listed. The data itself is still checked by its reader.
#pragma once

#include "Engine/System/Module.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Platform/OS/OS.h"

struct NWC24MsgObj;

namespace IO {

enum FriendMessageResult : s32 {
  FriendMessageResult_Success = 0,
  FriendMessageResult_Failed = 1,
  FriendMessageResult_Cancelled = 2,  // never reported by this module
};

// A message to send; the caller keeps it alive until Completed runs.
class SendMessageContext {
 public:
  virtual void Completed(FriendMessageResult result) = 0;

  unsigned long long recipientId = 0;
  const char* subject = nullptr;  // null: none
  const char* text = nullptr;     // null: none
  const void* data = nullptr;     // null or a size of 0: no data
  unsigned dataSize = 0;
  unsigned expireMinutes = 0;     // not used

 protected:
  ~SendMessageContext() = default;
};

// A message to read: the one at `index` of the receive box. A null buffer
// or a size of 0 skips that part.
class GetMessageContext {
 public:
  virtual void Completed(FriendMessageResult result) = 0;

  int index = 0;
  unsigned long long senderId = 0;  // the friend id of the console that sent it
  char* subject = nullptr;
  unsigned subjectSize = 0;
  char* text = nullptr;
  unsigned textSize = 0;
  void* data = nullptr;
  unsigned dataSize = 0;

 protected:
  ~GetMessageContext() = default;
};

class FriendMessageModule : public System::Module {
 public:
  enum LockStatus {
    LockStatus_Failed = 0,
    LockStatus_Success = 1,
    LockStatus_Busy = 2,
  };
  static constexpr int kLockRetries = 7;
  static constexpr u32 kLockRetryMilliseconds = 1000;
  static constexpr unsigned kVFWorkSize = 16 * 1024;
  static constexpr int kErrorStringSize = 1024;

  FriendMessageModule();

  void Startup(int phase) override;
  void Update(int phase) override;

  // Starts taking the lock: false when it is held already; otherwise one
  // attempt now and, while the console is busy, one a second (7 at most).
  // True even then: GetLockStatus tells how it ends.
  bool Lock();
  LockStatus GetLockStatus() const;
  // Releases the lock (and stops taking it).
  void Unlock();
  void StopLock() { Unlock(); }

  // Always true. Takes the lock and sends in a later update, then calls the
  // context. When the lock is held already (by a reader), it is released
  // and the context is told of the failure at once; so is a context sent
  // while another send is still pending.
  bool SendMessage(SendMessageContext* context);

  // Reads the message at the context's index (its sender, subject, text and data) and
  // calls the context with the outcome; false (no call) without the lock.
  bool GetMessage(GetMessageContext* context);
  // Messages in the receive box; 0 after an error.
  int GetNumMessages();
  // The id of the message at `index` of the receive box; false when there is none.
  bool GetMsgId(int index, u32* id);
  // The friend id of the console that sent message `id`.
  bool GetSenderId(u32 id, unsigned long long* sender);
  bool GetSubject(u32 id, char* buffer, unsigned size);
  bool GetText(u32 id, char* buffer, unsigned size);
  // The data attachment into the buffer; true only when it fills `size`
  // bytes and its CRC-32 matches the CRC attachment.
  bool GetData(u32 id, void* buffer, unsigned size);
  // Needs the lock.
  bool DeleteMessageById(u32 id);
  bool DeleteMessage(int index);

  // Back to the state after construction (tests).
  void ResetForTest();

  SendMessageContext* sendMessageContext;
  GetMessageContext* getMessageContext;
  bool messagesLocked;
  int lockRetriesRemaining;
  OSTime lockRetryStartTime;
  char errorString[kErrorStringSize];
  TRC::TRCMsgBox errorBox;  // shows errorString
  alignas(32) unsigned char vfWorkBuffer[kVFWorkSize];

 private:
  enum ErrorKind { kOpenError, kCheckError, kOtherError };
  enum Verdict { kAccepted, kRefused, kVanished, kLibraryError };

  bool TryLock();
  void FinishSendingMessage(SendMessageContext* context);
  void FailSend(SendMessageContext* context);
  // A subject or text into a caller's buffer, always terminated.
  bool ReadTextPart(u32 id, char* buffer, unsigned size, s32 (*read)(const NWC24MsgObj*, char*, u32));
  // Shows the library error `err` in the console message box (when it has a text).
  void ShowError(ErrorKind kind, s32 err);

  // The ids of the receive box's accepted messages, in order; refused ones
  // are deleted on the way. False after a library error (shown).
  bool ListAcceptedIds(u32** ids, u32* count);
  Verdict Screen(u32 id, const char** why, s32* err);
};

extern FriendMessageModule friendMessageMod;

}  // namespace IO
