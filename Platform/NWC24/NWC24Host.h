// Host-facing side of the messaging stand-in: where a console's mailbox and
// roster live, consoles of their own for tests, and scripted answers.
//
// A console has a friend id ("nwc24-user-id"), a mailbox folder
// ("nwc24-mailbox") and a roster file ("nwc24-friends"). Several programs on
// one machine given the same mailbox folder and different friend ids send
// each other messages, as do several consoles made in one test program.
//
// Mailbox folder:
//   <mailbox>/<friend id as 16 digits>/           the receive box of that console
//   <mailbox>/<friend id>/0000000007.msg          message 7 of the box
//   <mailbox>/<friend id>/next-id                 the next message id (decimal text)
//   <mailbox>/<friend id>/.lock                   held while a message id is taken
// A message is written to a temporary file and renamed into place, so a box
// never shows a half-written message. Delivery is immediate: a committed
// message is in the recipient's receive box at once, and the send box is
// always empty.
//
// Message file (".msg"): header lines, each part's bytes following its line:
//   NWC24MSG 1
//   type 3
//   from 0000000000000001
//   to 0000000000000002
//   subject <n>            then n bytes and a newline
//   text <n> <charset> <encoding>   then n bytes and a newline
//   attached <n> <type>    then n bytes and a newline (0 to 2 of these)
//   end
// A file that does not follow this exactly is reported as broken
// (NWC24_ERR_BROKEN).
//
// Roster file: one friend slot per line; blank lines and lines starting with
// '#' are ignored:
//   <slot> <friend id> <type> <status> <name>
// slot 0..99, friend id in decimal, type and status as in NWC24FriendInfo
// (1 = a console, 2 = established), and the name as the rest of the line in
// UTF-8, at most 12 UTF-16 code units; "\uXXXX" writes one UTF-16 code unit
// (hexadecimal) and "\\" a backslash. For example:
//   0 0000000000000002 1 2 Alice
//   1 0000000000000003 1 1 Bob
// A malformed line is reported with its file and line number and skipped.
// The roster is read each time the library opens.
//
//   Platform::NWC24::Console* a = Platform::NWC24::CreateConsole({1, dir, rosterA});
//   Platform::NWC24::UseConsole(a);                 // the library calls now act as console a
//   Platform::NWC24::FailNext(Platform::NWC24::Call::OpenLib, NWC24_ERR_BUSY, 3);
#pragma once

#include "Platform/NWC24/NWC24.h"

namespace Platform::NWC24 {

struct ConsoleConfig {
  u64 userId;              // this console's friend id
  const char* mailboxDir;  // the shared mailbox folder
  const char* rosterFile;  // the roster, or null / "" for none
};

// One console's library: its friend id, folders, open state and scripts.
class Console;

// A console of its own (tests); the strings are copied.
Console* CreateConsole(const ConsoleConfig& config);
void DestroyConsole(Console* console);
// The library calls act as this console from now on; null selects the
// console made from the platform settings.
void UseConsole(Console* console);

// Closes and forgets the console made from the settings (it is made again,
// from the settings as they are then, on next use), forgets every script of
// every console and selects the settings console.
void Reset();

// The library calls that scripts can answer.
enum class Call : int {
  OpenLib,
  Check,
  GetMyUserId,
  GetNumFriendInfos,
  IsFriendInfoThere,
  ReadFriendInfo,
  InitMsgObj,
  SetMsgToId,
  SetMsgSubject,
  SetMsgText,
  SetMsgAttached,
  CommitMsg,
  GetNumMsgs,
  GetMsgIdList,
  GetMsgObj,
  ReadMsgSubject,
  ReadMsgText,
  ReadMsgAttached,
  DeleteMsg,
  kCount
};

// The next `count` calls of `call` on the current console answer `err`
// without doing anything (after the calls already scripted). An `err` of 0
// lets that many calls run normally, so sequences such as "busy, busy, open"
// can be written. `errorCode` is what NWC24GetErrorCode then tells (0: the
// stand-in's own code for the error, -100000 minus its magnitude;
// kNoErrorCode: 0, a failure without a detailed code).
constexpr s32 kNoErrorCode = -0x7FFFFFFF - 1;
void FailNext(Call call, NWC24Err err, int count = 1, s32 errorCode = 0);
// Runs `action` once, when the current console next makes `call`, before the
// call does anything: another program acting on the shared mailbox between
// two calls (tests).
void BeforeNext(Call call, void (*action)());
// Drops the scripted answers and actions of the current console.
void ClearScripts();

// What the current console was asked.
int CallCount(Call call);
bool IsLibOpen();
u64 GetUserId();
// The host folder of the current console's receive box.
const char* GetReceiveBoxPath();

}  // namespace Platform::NWC24
