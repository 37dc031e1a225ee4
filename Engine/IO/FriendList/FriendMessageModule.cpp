/*
 * Sends and receives friend messages through NWC24, with messagesLocked recording that this module
 * has the library open. Lock makes the first attempt and Update repeats it while the console is
 * busy; Update also finishes the one pending send once GetLockStatus is no longer busy. Counts,
 * indexes and deletions by index go through ListAcceptedIds, which screens the receive box afresh
 * on each call. Both directions share one layout: attachment 0 is the big-endian CRC-32,
 * attachment 1 the data.
 */
#include "Engine/IO/FriendList/FriendMessageModule.h"

#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/Memory/Memory.h"
#include "Platform/BigEndian.h"
#include "Platform/NWC24/NWC24.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/VF/VF.h"

#include <cstdio>
#include <cstring>

namespace IO {

namespace {

// Errors worth another open attempt; the same three codes have a kind 0 text, which is shown only
// once the retries are used up.
bool IsRetryable(s32 err) { return err == -29 || err == -26 || err == -22; }

// Which library errors show a box, by where they happen, and with which text.
struct ErrorText {
  int kind;  // FriendMessageModule's ErrorKind
  // Unused places are filled with 0, which FindErrorText skips; the longest row uses all 11.
  s32 codes[11];
  const char* key;
  bool withButton;
};
// The same code can read differently by kind: -38 gives a box without a button for kind 0, no box
// for kind 1, and ERROR_9 with a button for kind 2.
const ErrorText kErrorTexts[] = {
    {0, {-49}, "UI_TXT_WIICONNECT_ERROR_2", true},
    {0, {-46, -43, -21, -20, -19, -18, -17, -16, -14}, "UI_TXT_WIICONNECT_ERROR_1", true},
    {0, {-42, -1}, "UI_TXT_WIICONNECT_ERROR_3", true},
    {0, {-38}, "MNUI_SAVELOAD_WII_NAND08", false},
    {0, {-29, -26, -22}, "UI_TXT_WIICONNECT_ERROR_4", true},
    {1, {-39}, "UI_TXT_WIICONNECT_ERROR_5", true},
    {1, {-31}, "UI_TXT_WIICONNECT_ERROR_6", true},
    {1, {-32}, "UI_TXT_WIICONNECT_ERROR_7", true},
    {1, {-6}, "UI_TXT_WIICONNECT_ERROR_8", true},
    {1, {-7}, "UI_TXT_WIICONNECT_ERROR_12", true},
    {2, {-46, -43, -41, -38, -21, -20, -19, -18, -17, -16, -14}, "UI_TXT_WIICONNECT_ERROR_9", true},
    {2, {-42, -11, -1}, "UI_TXT_WIICONNECT_ERROR_10", true},
};

// The text of a library error, or null when that error shows no box.
const ErrorText* FindErrorText(int kind, s32 err) {
  for (const ErrorText& t : kErrorTexts) {
    if (t.kind != kind) continue;
    for (s32 c : t.codes)
      if (c != 0 && c == err) return &t;
  }
  return nullptr;
}

// Reads the CRC attachment and the data attachment of a stored message into
// `buffer`, which must be exactly the data's size. NWC24_OK with *match set
// when both could be read; a library error otherwise.
NWC24Err ReadCheckedData(const NWC24MsgObj& msg, void* buffer, u32 size, bool* match) {
  *match = false;
  u32 count = 0, crcSize = 0, dataSize = 0;
  if (NWC24Err e = NWC24GetMsgNumAttached(&msg, &count)) return e;
  // A wrong attachment count or size is not a library error: the caller gets NWC24_OK with *match
  // still false.
  if (count < 2) return NWC24_OK;
  if (NWC24Err e = NWC24GetMsgAttachedSize(&msg, 0, &crcSize)) return e;
  if (NWC24Err e = NWC24GetMsgAttachedSize(&msg, 1, &dataSize)) return e;
  if (crcSize != 4 || dataSize != size) return NWC24_OK;
  u8 crc[4];
  if (NWC24Err e = NWC24ReadMsgAttached(&msg, 0, reinterpret_cast<char*>(crc), sizeof crc)) return e;
  if (NWC24Err e = NWC24ReadMsgAttached(&msg, 1, static_cast<char*>(buffer), size)) return e;
  *match = Platform::LoadBE<u32>(crc) == OSCalcCRC32(buffer, size);
  return NWC24_OK;
}

}  // namespace

FriendMessageModule::FriendMessageModule()
    : sendMessageContext(nullptr),
      getMessageContext(nullptr),
      messagesLocked(false),
      lockRetriesRemaining(0),
      lockRetryStartTime(0),
      errorString{},
      vfWorkBuffer{} {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

void FriendMessageModule::Startup(int) {
  if (!VFIsAvailable()) VFInitEx(vfWorkBuffer, kVFWorkSize);
}

void FriendMessageModule::ResetForTest() {
  Unlock();
  // The box goes before its text is cleared, since its message points at errorString.
  TRC::MsgBoxManager::Instance.Remove(&errorBox);
  sendMessageContext = nullptr;
  getMessageContext = nullptr;
  errorString[0] = 0;
}

// --- The lock -------------------------------------------------------------------

bool FriendMessageModule::Lock() {
  if (messagesLocked) return false;
  lockRetriesRemaining = kLockRetries;
  lockRetryStartTime = OSGetTime();
  TryLock();
  return true;
}

bool FriendMessageModule::TryLock() {
  int err = Network::Comm::GetSystem()->OpenNWC24();
  if (err == 0) {
    lockRetriesRemaining = 0;
    messagesLocked = true;
    return true;
  }
  // A busy console leaves the state as it is, so GetLockStatus reports Busy and Update tries
  // again; any other error, or a busy one with no retries left, ends the attempt.
  if (IsRetryable(err) && lockRetriesRemaining > 0) return false;
  Unlock();
  ShowError(kOpenError, err);
  return false;
}

FriendMessageModule::LockStatus FriendMessageModule::GetLockStatus() const {
  if (messagesLocked) return LockStatus_Success;
  // Failed also covers a lock never requested or already released, as both have no retries left.
  if (lockRetriesRemaining <= 0) return LockStatus_Failed;
  return LockStatus_Busy;
}

void FriendMessageModule::Unlock() {
  lockRetriesRemaining = 0;
  // Only a held lock has the library open; a lock that was never taken has
  // nothing to close (and must not close another user's opening).
  if (messagesLocked) Network::Comm::GetSystem()->CloseNWC24();
  messagesLocked = false;
}

void FriendMessageModule::Update(int) {
  // With kLockRetries at 7, Lock opens once and this repeats it up to seven times, at least 1000
  // ms apart. The count drops before TryLock, so the seventh repeat runs with 0 left and a busy
  // error there becomes a failure.
  if (lockRetriesRemaining > 0 &&
      OSTicksToMilliseconds(OSGetTime() - lockRetryStartTime) >= static_cast<OSTime>(kLockRetryMilliseconds)) {
    --lockRetriesRemaining;
    lockRetryStartTime = OSGetTime();
    TryLock();
  }
  if (!sendMessageContext) return;
  switch (GetLockStatus()) {
    case LockStatus_Success: {
      // Forgotten first: the context may send again from its callback.
      SendMessageContext* context = sendMessageContext;
      sendMessageContext = nullptr;
      FinishSendingMessage(context);  // releases the lock on every path
      break;
    }
    case LockStatus_Failed: {
      SendMessageContext* context = sendMessageContext;
      sendMessageContext = nullptr;
      FailSend(context);
      break;
    }
    case LockStatus_Busy:
      break;
  }
}

// --- Sending ----------------------------------------------------------------------

bool FriendMessageModule::SendMessage(SendMessageContext* context) {
  if (sendMessageContext) {
    // One send at a time: the pending one keeps its lock and its callback.
    context->Completed(FriendMessageResult_Failed);
    return true;
  }
  // Lock is false only when the lock is held; a first open that fails at once still returns true,
  // so the context is stored and Update reports the failure.
  if (Lock()) {
    sendMessageContext = context;
  } else {
    Unlock();
    context->Completed(FriendMessageResult_Failed);
  }
  return true;
}

// Releases the lock before the callback, so Completed can start another send; with the lock still
// held, SendMessage would refuse it.
void FriendMessageModule::FailSend(SendMessageContext* context) {
  Unlock();
  context->Completed(FriendMessageResult_Failed);
}

void FriendMessageModule::FinishSendingMessage(SendMessageContext* context) {
  if (NWC24Err e = NWC24Check(NWC24_USE_MESSAGES)) {
    ShowError(kCheckError, e);
    FailSend(context);
    return;
  }
  NWC24MsgObj msg;
  u8 crc[4];
  // From here the first error stays in e and skips the remaining steps, so a partly built message
  // is never committed.
  NWC24Err e = NWC24InitMsgObj(&msg, NWC24_MSGTYPE_CONSOLE_APP);
  if (!e) e = NWC24SetMsgToId(&msg, context->recipientId);
  if (!e && context->subject)
    e = NWC24SetMsgSubject(&msg, context->subject, static_cast<u32>(std::strlen(context->subject)));
  if (!e && context->text)
    e = NWC24SetMsgText(&msg, context->text, static_cast<u32>(std::strlen(context->text)), NWC24_CHARSET_DEFAULT,
                        NWC24_ENCODING_DEFAULT);
  if (!e && context->data && context->dataSize > 0) {
    // The CRC must be attached before the data, because ReadCheckedData takes attachment 0 as the
    // CRC and 1 as the data; StoreBE matches its LoadBE.
    Platform::StoreBE<u32>(crc, OSCalcCRC32(context->data, context->dataSize));
    e = NWC24SetMsgAttached(&msg, reinterpret_cast<const char*>(crc), sizeof crc, NWC24_ATTACHED_APP_DATA);
    if (!e)
      e = NWC24SetMsgAttached(&msg, static_cast<const char*>(context->data), context->dataSize,
                              NWC24_ATTACHED_APP_DATA);
  }
  if (!e) e = NWC24CommitMsg(&msg);
  if (e) {
    ShowError(kOtherError, e);
    FailSend(context);
    return;
  }
  Unlock();
  context->Completed(FriendMessageResult_Success);
}

// --- The receive box --------------------------------------------------------------

FriendMessageModule::Verdict FriendMessageModule::Screen(u32 id, const char** why, NWC24Err* err) {
  *err = NWC24_OK;
  NWC24MsgObj msg;
  NWC24Err e = NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id);
  if (e == NWC24_ERR_NOT_FOUND) return kVanished;
  if (e == NWC24_ERR_BROKEN) return *why = "it cannot be read", kRefused;
  u64 from = 0;
  if (!e) e = NWC24GetMsgFromId(&msg, &from);
  if (e) return *err = e, kLibraryError;
  if (!friendListMod.FindNameById(from)) return *why = "its sender is not on the friend roster", kRefused;

  u32 count = 0, size = 0;
  if (NWC24GetMsgNumAttached(&msg, &count) != NWC24_OK || count < 2 ||
      NWC24GetMsgAttachedSize(&msg, 1, &size) != NWC24_OK)
    return *why = "it has no data attachment", kRefused;
  // The buffer takes its size from the attachment, so ReadCheckedData's data-size test passes and
  // the CRC attachment decides; a size of 0 still allocates one byte.
  u8* data = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_Networking, static_cast<int>(size ? size : 1), 4);
  bool match = false;
  e = ReadCheckedData(msg, data, size, &match);
  DeleteArray(Memory::GlobalHeap, data, static_cast<int>(size ? size : 1));
  // These two codes count against the message and get it deleted; other errors stop the listing
  // and leave it in place.
  if (e == NWC24_ERR_BROKEN || e == NWC24_ERR_OVERFLOW) return *why = "its data cannot be read", kRefused;
  if (e) return *err = e, kLibraryError;
  if (!match) return *why = "its data does not match its CRC-32", kRefused;
  return kAccepted;
}

// Screens the box in one pass; on true a non-null *ids belongs to the caller, and on false the
// outputs stay null and 0.
bool FriendMessageModule::ListAcceptedIds(u32** ids, u32* count) {
  *ids = nullptr;
  *count = 0;
  if (!friendListMod.IsRosterRead()) {
    // Senders cannot be checked: nothing is accepted, and nothing is deleted.
    OSReport("IO::FriendMessageModule: no friend roster; received messages are left unread\n");
    return true;
  }
  u32 total = 0;
  NWC24Err e = NWC24GetNumMsgs(NWC24_RECV_BOX, &total);
  if (e) {
    ShowError(kOtherError, e);
    return false;
  }
  if (total == 0) return true;
  u32* list = NewArray<u32>(Memory::GlobalHeap, eMemMgrTag_Networking, static_cast<int>(total));
  // The box may have shrunk since it was counted: only the ids the listing
  // wrote are the box's.
  u32 listed = 0;
  e = NWC24GetMsgIdList(NWC24_RECV_BOX, list, total, &listed);
  u32 kept = 0;
  for (u32 i = 0; i < listed && !e; ++i) {
    const char* why = "";
    switch (Screen(list[i], &why, &e)) {
      case kAccepted:
        // kept never passes i, so accepted ids are packed in place: with 10, 11, 12 and 11
        // refused, the list starts 10, 12 and kept is 2.
        list[kept++] = list[i];
        break;
      case kRefused: {
        OSReport("IO::FriendMessageModule: message %u refused and deleted unread: %s\n", list[i], why);
        NWC24Err d = NWC24DeleteMsg(NWC24_RECV_BOX, list[i]);
        if (d && d != NWC24_ERR_NOT_FOUND) e = d;
        break;
      }
      case kVanished:
      case kLibraryError:
        break;
    }
  }
  if (e) {
    ShowError(kOtherError, e);
    DeleteArray(Memory::GlobalHeap, list, static_cast<int>(total));
    return false;
  }
  *ids = list;
  *count = kept;
  return true;
}

int FriendMessageModule::GetNumMessages() {
  u32* ids;
  u32 count;
  if (!ListAcceptedIds(&ids, &count)) return 0;
  if (ids) DeleteArray(Memory::GlobalHeap, ids, static_cast<int>(count));
  return static_cast<int>(count);
}

bool FriendMessageModule::GetMsgId(int index, u32* id) {
  u32* ids;
  u32 count;
  if (!ListAcceptedIds(&ids, &count)) return false;
  // index counts accepted messages only: with ids 10, 11, 12 in the box and 11 refused, index 1
  // gives 12.
  bool found = index >= 0 && static_cast<u32>(index) < count && id;
  if (found) *id = ids[index];
  if (ids) DeleteArray(Memory::GlobalHeap, ids, static_cast<int>(count));
  return found;
}

bool FriendMessageModule::ReadTextPart(u32 id, char* buffer, unsigned size,
                                       NWC24Err (*read)(const NWC24MsgObj*, char*, u32)) {
  if (!buffer || size == 0) return false;
  NWC24MsgObj msg;
  NWC24Err e = NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id);
  if (!e) e = read(&msg, buffer, size);
  // Terminates even after a failed read, when the rest of the buffer may hold anything.
  buffer[size - 1] = 0;
  if (e) ShowError(kOtherError, e);
  return !e;
}

bool FriendMessageModule::GetSenderId(u32 id, unsigned long long* sender) {
  NWC24MsgObj msg;
  u64 from = 0;
  NWC24Err e = NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id);
  if (!e) e = NWC24GetMsgFromId(&msg, &from);
  if (e) {
    ShowError(kOtherError, e);
    return false;
  }
  *sender = from;
  return true;
}

bool FriendMessageModule::GetSubject(u32 id, char* buffer, unsigned size) {
  return ReadTextPart(id, buffer, size, NWC24ReadMsgSubject);
}

bool FriendMessageModule::GetText(u32 id, char* buffer, unsigned size) {
  return ReadTextPart(id, buffer, size, NWC24ReadMsgText);
}

// False covers two cases: a library error, which goes to ShowError, and a size or CRC mismatch,
// which is silent. After a CRC mismatch the buffer already holds the rejected bytes.
bool FriendMessageModule::GetData(u32 id, void* buffer, unsigned size) {
  if (!buffer || size == 0) return false;
  NWC24MsgObj msg;
  bool match = false;
  NWC24Err e = NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id);
  if (!e) e = ReadCheckedData(msg, buffer, size, &match);
  if (e) {
    ShowError(kOtherError, e);
    return false;
  }
  return match;
}

// Reads the parts in order and stops at the first failure. The lock stays held afterwards, so a
// reader can go on to other messages and must call Unlock itself.
bool FriendMessageModule::GetMessage(GetMessageContext* context) {
  if (!messagesLocked || !context) return false;
  getMessageContext = context;
  u32 id = 0;
  context->senderId = 0;
  bool ok = GetMsgId(context->index, &id);
  if (ok) ok = GetSenderId(id, &context->senderId);
  if (ok && context->subject && context->subjectSize) ok = GetSubject(id, context->subject, context->subjectSize);
  if (ok && context->text && context->textSize) ok = GetText(id, context->text, context->textSize);
  // dataSize must equal the attachment's size exactly; otherwise the whole read reports failure.
  if (ok && context->data && context->dataSize) ok = GetData(id, context->data, context->dataSize);
  // Cleared before the callback, which may call GetMessage again; context is not used after
  // Completed, so it may be destroyed there.
  getMessageContext = nullptr;
  context->Completed(ok ? FriendMessageResult_Success : FriendMessageResult_Failed);
  return ok;
}

bool FriendMessageModule::DeleteMessageById(u32 id) {
  if (!messagesLocked) return false;
  NWC24MsgObj msg;
  NWC24Err e = NWC24GetMsgObj(&msg, NWC24_RECV_BOX, id);
  if (!e) e = NWC24DeleteMsg(NWC24_RECV_BOX, id);
  if (e) ShowError(kOtherError, e);
  return !e;
}

// Uses the same accepted order as GetMsgId; after a deletion the later messages move down one
// index.
bool FriendMessageModule::DeleteMessage(int index) {
  u32 id = 0;
  return GetMsgId(index, &id) && DeleteMessageById(id);
}

// --- Errors -----------------------------------------------------------------------

void FriendMessageModule::ShowError(ErrorKind kind, s32 err) {
  // kErrorTexts holds the kinds as the numbers 0 to 2, so reordering ErrorKind would change which
  // texts are found.
  const ErrorText* entry = FindErrorText(kind, err);
  if (!entry) return;
  int code = NWC24GetErrorCode();
  const char* text = FindLocalizedString(entry->key);
  if (text) {
    // Cut to errorString's size if too long; a code of 1234 is padded with two spaces to six
    // places before the dash and the text.
    std::snprintf(errorString, sizeof errorString, "%6d - %s", code, text);
  } else {
    std::snprintf(errorString, sizeof errorString, "%6d", code);
  }
  errorBox.message = errorString;
  errorBox.yesText = "=MNUS_NAVHELP_ACCEPT";
  errorBox.image = TRC::TRCMsgBox::Image_Caution;
  errorBox.promptType = entry->withButton ? TRC::TRCMsgBox::Button_OK : TRC::TRCMsgBox::Button_None;
  errorBox.msgType = TRC::TRCMsgBox::MsgType_LowPriority;
  errorBox.responseType = TRC::TRCMsgBox::Response_OK;
  errorBox.inputType = entry->withButton ? TRC::TRCMsgBox::InputTypeAllPads : TRC::TRCMsgBox::InputTypeNone;
  TRC::MsgBoxManager::Instance.Add(&errorBox);
}

FriendMessageModule friendMessageMod;
namespace {
// Must follow friendMessageMod: objects in one file are initialised in order of definition, so the
// module is constructed before it is registered.
System::ModuleRegistrator gFriendMessageModuleRegistration(&friendMessageMod, "IO::FriendMessageModule");
}  // namespace

}  // namespace IO
