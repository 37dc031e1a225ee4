// The fitness layer's movie commands: the player's profile ("STAT"), the
// challenges exchanged with friends ("CHAL") and the workout menus
// ("KWOB"), registered with the movie-call dispatcher (Game/UI/zScaleformCalls.h)
// together with the programme manager's answers the game's own commands
// need.
//
//   zScaleformKWOBRegister();       // once at start-up (zJORVRegisterServices does it)
//
// The challenge list is reached through zChallengeListHooks until it is
// built; tests register a recorder. Main thread only.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>
#include "Platform/Types.h"

class zScaleform;

// One challenge (40 bytes, the record a friend message carries, in the
// console's byte order).
struct zChallenge {
  BE<u64> senderId = 0;
  BE<u64> recipientId = 0;
  BE<u32> type = 0;  // the session is item type - 1 of the challenge session group
  u8 completed = 0;  // 1: the record answers a challenge
  u8 pad21[3] = {};
  BE<u32> senderReps = 0;
  BE<u32> recipientReps = 0;
  BE<s32> timestamp = 0;  // the day number (xDateCompact)
  BE<u32> pad = 0;
};
static_assert(sizeof(zChallenge) == 40 && offsetof(zChallenge, completed) == 20 && offsetof(zChallenge, senderReps) == 24 &&
              offsetof(zChallenge, timestamp) == 32);
using Challenge = zChallenge;

// The challenge list of player 0 (zChallengeList). The bodies are a list
// without challenges: nothing is received, nothing completes.
class zChallengeListHooks {
 public:
  enum Kind { Incoming = 0, Outstanding = 1, Completed = 2 };
  virtual ~zChallengeListHooks() = default;
  virtual int Count(Kind /*kind*/) { return 0; }
  virtual const zChallenge* At(Kind /*kind*/, int /*i*/) { return nullptr; }
  virtual const char* SenderName(const zChallenge&) { return ""; }
  virtual const char* RecipientName(const zChallenge&) { return ""; }
  virtual bool IsReceived(const zChallenge&) { return false; }
  virtual void SetActiveChallenge(int i) { active = i; }
  virtual int ActiveChallenge() { return active; }
  virtual void SetMovieLink(zScaleform* /*movie*/) {}
  // The operations report through the callbacks (zScaleformKWOBNS).
  virtual void Check() {}
  virtual void Refresh() {}
  virtual void StopRefresh() {}
  // Answers through zScaleformKWOBNS::CompleteChallengeCompleted.
  virtual void CompleteIncoming(int /*index*/, u32 /*score*/) {}
  virtual void AddOutstanding(const zChallenge&) {}
  // The type of the challenge being created (curChallengeType).
  virtual void SetCurChallengeType(u32 type) { curType = type; }
  virtual u32 CurChallengeType() { return curType; }
  int active = 0;
  u32 curType = 0;
};
zChallengeListHooks& zChallengeListAccess();
// One holder (the challenge list): while another object holds it, the
// registration is reported and refused. Null puts the defaults back (the
// tests' reset).
void zChallengeListHooksRegister(zChallengeListHooks* hooks);

namespace zScaleformKWOBNS {
// The challenge list's answers, reaching the movie that asked.
void CheckChallengeCompleted(int value);
void RefreshChallengeCompleted(bool ok);
void CompleteChallengeCompleted(bool ok);
// The one outgoing challenge message's outcome now reaches owner; with a
// challenge, that challenge is sent to its recipient (expiring after 10
// days).
void SendChallenge(zScaleform* owner, const zChallenge* challenge);
// The friend message of a challenge was sent (FriendMessageResult).
void SendChallengeCompleted(int result);
// A reps ratio's grade: 1 from 1.0, 2 from 0.9, 3 from 0.8, else 4; with no
// target, 1 with repetitions and 4 without.
int GradeOf(int reps, int targetReps);
}  // namespace zScaleformKWOBNS

void zScaleformKWOBRegister();
