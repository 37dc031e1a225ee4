// The console's messaging and friend-roster library: the console's own
// friend id, the roster of friends, and messages with a subject, a text and
// attachments, sent to a friend's console and kept in its receive box.
//
// This is the console-facing face of the stand-in; where the mailbox and the
// roster live on the host, and the hooks tests use, are in
// Platform/NWC24/NWC24Host.h.
//
//   static u8 work[NWC24_WORK_MEM_SIZE] __attribute__((aligned(32)));
//   if (NWC24OpenLib(work) == NWC24_OK) {
//     u32 n = 0;
//     NWC24GetNumMsgs(NWC24_RECV_BOX, &n);
//     NWC24CloseLib();
//   }
//
// Every call answers NWC24_OK or a negative error; NWC24GetErrorCode then
// tells the detailed code of the last call. Everything but NWC24GetMyUserId
// and NWC24GetErrorCode needs the library open.
#pragma once

#include "Platform/Types.h"

typedef s32 NWC24Err;

enum {
  NWC24_OK = 0,
  NWC24_ERR_FATAL = -1,          // the library's storage failed
  NWC24_ERR_NOT_SUPPORTED = -2,  // a request this library does not serve
  NWC24_ERR_NOT_OPENED = -3,     // the call needs NWC24OpenLib first
  NWC24_ERR_ALREADY_OPEN = -4,   // NWC24OpenLib while open
  NWC24_ERR_INVALID_VALUE = -5,  // a bad argument (null or misaligned work memory, bad index, ...)
  NWC24_ERR_OVERFLOW = -8,       // the caller's buffer cannot hold the attachment
  NWC24_ERR_NOT_FOUND = -13,     // no message of that id, no friend in that slot
  NWC24_ERR_BUSY = -22,          // in use by the console itself: try again later
  NWC24_ERR_LOCKED = -26,        // the message files are locked: try again later
  NWC24_ERR_IN_PROGRESS = -29,   // the background service is working: try again later
  NWC24_ERR_BROKEN = -27,        // a stored message cannot be read
};

// Work memory the library keeps while open: 16 KB, 32-byte aligned.
#define NWC24_WORK_MEM_SIZE 0x4000u
#define NWC24_WORK_MEM_ALIGN 32u

// ---------------------------------------------------------------------------
// Friend roster

#define NWC24_FRIEND_SLOTS 100u      // slots of the console's roster
#define NWC24_FRIEND_NAME_LENGTH 12  // UTF-16 code units, not terminated when full

enum {
  NWC24_FI_TYPE_NONE = 0,
  NWC24_FI_TYPE_CONSOLE = 1,  // a friend's console, known by its friend id
  NWC24_FI_TYPE_ADDRESS = 2,  // a mail address
};

enum {
  NWC24_FI_STATUS_NONE = 0,
  NWC24_FI_STATUS_PENDING = 1,      // asked, not yet confirmed by both sides
  NWC24_FI_STATUS_ESTABLISHED = 2,  // both consoles list each other
  NWC24_FI_STATUS_DECLINED = 3,
};

// One roster slot. The library reads it into memory aligned to 32 bytes.
struct NWC24FriendInfo {
  u32 type;    // NWC24_FI_TYPE_*
  u32 status;  // NWC24_FI_STATUS_*
  u64 userId;  // the friend's console id (type NWC24_FI_TYPE_CONSOLE)
  u16 name[NWC24_FRIEND_NAME_LENGTH];
  u8 reserved[8];
};
static_assert(sizeof(NWC24FriendInfo) == 48);

// ---------------------------------------------------------------------------
// Messages

typedef enum { NWC24_SEND_BOX = 0, NWC24_RECV_BOX = 1 } NWC24MsgBoxId;

// Message types.
#define NWC24_MSGTYPE_CONSOLE_APP 3u  // from an application on one console to the same on another

// Attachment type of application data.
#define NWC24_ATTACHED_APP_DATA 0x30000u
#define NWC24_MSG_ATTACHED_MAX 2u

// Text character sets and encodings (NWC24SetMsgText).
#define NWC24_CHARSET_DEFAULT 0u
#define NWC24_ENCODING_DEFAULT 0u

// NWC24Check: the console may send and receive messages.
#define NWC24_USE_MESSAGES 1u

// A message object in the caller's memory: filled only through the calls.
// A new message (NWC24InitMsgObj) refers to the caller's subject, text and
// attachment bytes until NWC24CommitMsg; a stored one (NWC24GetMsgObj)
// describes a message of a box, whose parts are read with the read calls.
struct NWC24MsgObj {
  u32 magic;
  u32 type;
  u32 box;
  u32 id;
  u64 owner;  // the console whose box holds a stored message
  u64 from;
  u64 to;
  const char* subject;
  u32 subjectLength;
  const char* text;
  u32 textLength;
  u32 charset;
  u32 encoding;
  u32 numAttached;
  const char* attached[NWC24_MSG_ATTACHED_MAX];
  u32 attachedSize[NWC24_MSG_ATTACHED_MAX];
  u32 attachedType[NWC24_MSG_ATTACHED_MAX];
};

extern "C" {

// Opens the library with its work memory (NWC24_WORK_MEM_SIZE bytes, aligned
// to NWC24_WORK_MEM_ALIGN). Null or misaligned memory: NWC24_ERR_INVALID_VALUE.
NWC24Err NWC24OpenLib(void* workMemory);
NWC24Err NWC24CloseLib(void);
// The detailed code of the last call: 0 after success, otherwise a negative
// six-digit code the console shows to the player.
s32 NWC24GetErrorCode(void);
// Whether the console may use the services of `flags` (NWC24_USE_MESSAGES).
NWC24Err NWC24Check(u32 flags);
// This console's friend id.
NWC24Err NWC24GetMyUserId(u64* id);

// The number of roster slots.
NWC24Err NWC24GetNumFriendInfos(u32* count);
// 1 when slot `index` holds a friend, 0 when it is empty, a negative error otherwise.
s32 NWC24IsFriendInfoThere(u32 index);
// Reads slot `index` into `info` (32-byte aligned); NWC24_ERR_NOT_FOUND for an empty slot.
NWC24Err NWC24ReadFriendInfo(NWC24FriendInfo* info, u32 index);

// Building and sending a message.
NWC24Err NWC24InitMsgObj(NWC24MsgObj* msg, u32 type);
NWC24Err NWC24SetMsgToId(NWC24MsgObj* msg, u64 id);
NWC24Err NWC24SetMsgSubject(NWC24MsgObj* msg, const char* subject, u32 length);
NWC24Err NWC24SetMsgText(NWC24MsgObj* msg, const char* text, u32 length, u32 charset, u32 encoding);
// Adds an attachment (at most NWC24_MSG_ATTACHED_MAX).
NWC24Err NWC24SetMsgAttached(NWC24MsgObj* msg, const char* data, u32 size, u32 type);
// Sends the message: it is delivered to the recipient's receive box.
NWC24Err NWC24CommitMsg(NWC24MsgObj* msg);

// The messages of a box. Message ids grow with each delivery to a box.
NWC24Err NWC24GetNumMsgs(NWC24MsgBoxId box, u32* count);
// The ids of the box in delivery order; at most maxCount are written, and
// *listed (when not null) tells how many were. The box may have changed since
// NWC24GetNumMsgs: only the ids written are the box's.
NWC24Err NWC24GetMsgIdList(NWC24MsgBoxId box, u32* ids, u32 maxCount, u32* listed);
NWC24Err NWC24GetMsgObj(NWC24MsgObj* msg, NWC24MsgBoxId box, u32 id);
NWC24Err NWC24DeleteMsg(NWC24MsgBoxId box, u32 id);

// Reading a stored message (from NWC24GetMsgObj).
NWC24Err NWC24GetMsgType(const NWC24MsgObj* msg, u32* type);
NWC24Err NWC24GetMsgFromId(const NWC24MsgObj* msg, u64* id);
// Subject and text: at most size - 1 bytes and a terminating zero.
NWC24Err NWC24ReadMsgSubject(const NWC24MsgObj* msg, char* buffer, u32 size);
NWC24Err NWC24ReadMsgText(const NWC24MsgObj* msg, char* buffer, u32 size);
NWC24Err NWC24GetMsgNumAttached(const NWC24MsgObj* msg, u32* count);
NWC24Err NWC24GetMsgAttachedSize(const NWC24MsgObj* msg, u32 index, u32* size);
// Copies attachment `index` into the buffer; NWC24_ERR_OVERFLOW when it is
// larger than `size` (nothing is copied then).
NWC24Err NWC24ReadMsgAttached(const NWC24MsgObj* msg, u32 index, char* buffer, u32 size);

}  // extern "C"
