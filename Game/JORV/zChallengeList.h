// The challenges of the local player (player 0) with console friends: a
// challenge names the sender, the recipient, its kind and the sender's
// repetitions, and travels as a friend message whose data attachment is the
// 40-byte Challenge record; the friend plays it and sends back a completed
// record with its own repetitions. The list keeps three lists of 15 (received
// and not yet played, sent and not yet answered, completed), newest first,
// refreshes them from the friend-message inbox, completes them, expires
// unanswered ones after 10 days and stores the lists in the save data.
//
//   zChallengeList* list = zChallengeList::GetInstance(0);   // null for other players
//   list->RefreshChallengeList(&ctx);   // ctx.Completed(ok) from a later Update
//   list->Update(dt);                   // every frame (the scene update does it)
//
// Friend messages are outside input: a message is taken only when the
// console that sent it is the record's sender, the record names this console
// as its recipient and its type is not 0; any other is deleted unlisted.
// Main thread only.
#pragma once

#include "Engine/TRC/TRCMessageBox.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Platform/Types.h"

class xSerial;
class zScaleform;

enum eKWOBChallengeType : u32 {
  eKWOBChallengeType_None = 0,
  eKWOBChallengeType_TireFlip = 10000,
  eKWOBChallengeType_SpeedBag = 10001,
  END_eKWOBChallengeType_ENUM = 10002,
};

// A pending refresh; told how it ended.
class KWOBRefreshChallengeContext {
 public:
  virtual void Completed(bool ok) = 0;

 protected:
  ~KWOBRefreshChallengeContext() = default;
};

// A pending completion of incoming challenge `index` with the player's
// repetitions.
class KWOBCompleteChallengeContext {
 public:
  virtual void Completed(bool ok) = 0;

  int index = 0;
  u32 scoreResult = 0;

 protected:
  ~KWOBCompleteChallengeContext() = default;
};

class zChallengeList {
 public:
  static constexpr int kListSize = 15;
  static constexpr int kSaveBytes = kListSize * static_cast<int>(sizeof(Challenge));  // 600 per list
  static constexpr int kExpiryDays = 10;

  enum ListKind { Incoming = 0, Outstanding = 1, Completed = 2 };

  // The list of player 0, made on first use from the global heap; null for
  // any other player.
  static zChallengeList* GetInstance(int player);
  // Back to the state after construction (tests).
  static void ResetForTest();

  zChallengeList();

  // Inserts at the front; the others move back one place and entry 14 is dropped.
  void AddIncomingChallenge(const Challenge& c);
  void AddOutstandingChallenge(const Challenge& c);
  void AddCompletedChallenge(const Challenge& c);
  // Removes entry i: the later entries move forward one place and entry 14
  // becomes empty. An incoming entry's inbox message is deleted with it (when
  // its id is known).
  void DeleteChallenge(ListKind list, int i);

  int GetNumIncomingChallenges() const { return Count(incomingChallenges); }
  int GetNumOutstandingChallenges() const { return Count(outstandingChallenges); }
  int GetNumCompletedChallenges() const { return Count(completedChallenges); }
  int GetNum(ListKind list) const { return Count(List(list)); }
  // Entry i of the incoming list (any entry of 0 to 14).
  Challenge* GetIncomingChallenge(int i);
  // Entry i of a list, or null outside 0 to 14.
  const Challenge* GetChallenge(ListKind list, int i) const;

  // The friend-list name of the sender / recipient; null when not a friend.
  static const char* GetChallengeSenderName(const Challenge& c);
  static const char* GetChallengeRecipientName(const Challenge& c);
  // False when the console's own friend id cannot be read or is the sender;
  // else whether it is the recipient.
  static bool IsReceivedChallenge(const Challenge& c);

  // Requests the friend-message lock; when accepted the refresh finishes in
  // Update, otherwise the lock is released, expired challenges are cleared
  // and ctx->Completed(false) runs at once.
  void RefreshChallengeList(KWOBRefreshChallengeContext* ctx);
  // Forgets the pending refresh and stops the lock request.
  void StopRefresh();
  // With ctx->index inside the incoming list: requests the lock (finishing
  // in Update, or Completed(false) at once when refused); outside it:
  // Completed(false).
  void CompleteIncomingChallenge(KWOBCompleteChallengeContext* ctx);
  // Finishes a pending completion, else a pending refresh, once the lock is
  // granted or has failed.
  void Update(float dt);

  // Removes every outstanding challenge 10 or more days old.
  void ClearExpiredChallenges();
  // The first outstanding entry that the answer c answers; -1 when none.
  int FindCorrespondingChallenge(const Challenge& c) const;
  // Whether an incoming entry has c's recipient, sender, sender's
  // repetitions and type.
  bool FindIncomingChallenge(const Challenge& c) const;
  // An answer arrived: the matching outstanding challenge (or c with the
  // roles swapped) joins the completed list.
  void CompleteOutstandingChallenge(const Challenge& c);
  // Raises the global auto-save request (no requesting object).
  void AwardAchievementsForChallenge();

  // The three lists as raw bytes (600 each): incoming, outstanding, completed.
  void Save(xSerial* s);
  void Load(xSerial* s);

  KWOBRefreshChallengeContext* refreshChallengeContext = nullptr;
  KWOBCompleteChallengeContext* completeChallengeContext = nullptr;
  int activeChallenge = 0;
  u32 curChallengeType = eKWOBChallengeType_None;
  zScaleform* scaleformLink = nullptr;  // the movie that last asked for a list
  Challenge incomingChallenges[kListSize] = {};
  Challenge outstandingChallenges[kListSize] = {};
  Challenge completedChallenges[kListSize] = {};
  bool pendingErrorBox = false;
  TRC::TRCMsgBox errorBox;
  u32 incomingInboxIndex[kListSize] = {};  // inbox message id of each incoming entry; 0: not known

 private:
  static int Count(const Challenge (&list)[kListSize]);
  Challenge (&List(ListKind list))[kListSize];
  const Challenge (&List(ListKind list) const)[kListSize];
  static void Insert(Challenge (&list)[kListSize], const Challenge& c);
  // The incoming entry FindIncomingChallenge matches; -1 when none.
  int FindIncomingIndex(const Challenge& c) const;
  void FinishCompleteIncomingChallenge();
  void FinishRefreshChallengeList();
};

// Registers the list with the game: its frame step, its part of the player
// block of the save data and its answers to the menus' challenge commands.
void zChallengeListRegister();
