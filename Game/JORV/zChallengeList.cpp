/*
 * Holds player 0's received, sent and finished challenges and keeps them in step with the
 * friend-message inbox. Inbox work takes several frames: a request asks for the message lock and
 * stores the caller's context, then Update polls the lock, does the work while it is held,
 * releases it and tells the context. A refresh lists new challenges and matches answers to sent
 * ones; a completion moves a played challenge to the finished list. The menu link at the end
 * forwards menu commands here and owns the contexts they use.
 */
#include "Game/JORV/zChallengeList.h"

#include "Core/x/xDate.h"
#include "Core/x/xserializer.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/Memory/Memory.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace {

// Made on first use and kept from then on.
zChallengeList* gInstance = nullptr;

IO::FriendMessageModule& Messages() { return IO::friendMessageMod; }

// A day number, used both to stamp received challenges and to measure the age of sent ones.
int Today() {
  xDateCompact today{};
  GetToday(&today);
  return today.ldn;
}

// Reads one message of the inbox (its sender and its 40-byte record).
struct ReadChallenge : IO::GetMessageContext {
  // The inbox walk reads ok straight after GetMessage returns, so it relies on this having run by
  // then. Without a success ok stays false and the message is refused.
  void Completed(IO::FriendMessageResult r) override { ok = r == IO::FriendMessageResult_Success; }
  Challenge record{};
  bool ok = false;
};

}  // namespace

// --- The instance --------------------------------------------------------------------------------

zChallengeList* zChallengeList::GetInstance(int player) {
  if (player != 0) return nullptr;
  if (!gInstance) gInstance = new (Memory::GlobalHeap, eMemMgrTag_Utils) zChallengeList;
  return gInstance;
}

void zChallengeList::ResetForTest() {
  if (gInstance) {
    // Rebuilt in the same memory, so pointers from GetInstance stay valid.
    gInstance->~zChallengeList();
    new (gInstance) zChallengeList;
  }
}

zChallengeList::zChallengeList() {
  errorBox.yesText = "=MNUS_NAVHELP_ACCEPT";
  errorBox.image = TRC::TRCMsgBox::Image_Caution;
  errorBox.promptType = TRC::TRCMsgBox::Button_OK;
  errorBox.msgType = TRC::TRCMsgBox::MsgType_LowPriority;
  errorBox.responseType = TRC::TRCMsgBox::Response_OK;
  errorBox.inputType = TRC::TRCMsgBox::InputTypeAllPads;
}

// --- The lists -----------------------------------------------------------------------------------

int zChallengeList::Count(const Challenge (&list)[kListSize]) {
  // The lists are packed from the front, and the first entry of type 0 ends them. An empty entry
  // in the middle would hide those behind it from the count.
  int n = 0;
  while (n < kListSize && list[n].type != eKWOBChallengeType_None) ++n;
  return n;
}

Challenge (&zChallengeList::List(ListKind list))[kListSize] {
  switch (list) {
    case Outstanding: return outstandingChallenges;
    case Completed: return completedChallenges;
    case Incoming:
    default: return incomingChallenges;
  }
}

// The cast is harmless: the other overload just picks an array, and the result goes back out as
// const.
const Challenge (&zChallengeList::List(ListKind list) const)[kListSize] {
  return const_cast<zChallengeList*>(this)->List(list);
}

// c must not refer to an entry of the same list, because the move changes what that entry holds
// before it is copied.
void zChallengeList::Insert(Challenge (&list)[kListSize], const Challenge& c) {
  std::memmove(&list[1], &list[0], sizeof(Challenge) * (kListSize - 1));
  list[0] = c;
}

void zChallengeList::AddIncomingChallenge(const Challenge& c) {
  Insert(incomingChallenges, c);
  // The inbox ids stay beside their challenges.
  std::memmove(&incomingInboxIndex[1], &incomingInboxIndex[0], sizeof(u32) * (kListSize - 1));
  // 0 until the caller knows the message; the refresh fills it in right after this call.
  incomingInboxIndex[0] = 0;
}

void zChallengeList::AddOutstandingChallenge(const Challenge& c) { Insert(outstandingChallenges, c); }
void zChallengeList::AddCompletedChallenge(const Challenge& c) { Insert(completedChallenges, c); }

void zChallengeList::DeleteChallenge(ListKind kind, int i) {
  if (i < 0 || i >= kListSize) return;
  Challenge (&list)[kListSize] = List(kind);
  // Moves the entries behind i. For i = 12 that is 15 - 1 - 12 = 2 entries (13 and 14); for i = 14
  // it is none, and the next line just clears the last one.
  std::memmove(&list[i], &list[i + 1], sizeof(Challenge) * static_cast<std::size_t>(kListSize - 1 - i));
  list[kListSize - 1] = Challenge{};
  if (kind != Incoming) return;
  // Must come before the ids shift, or the id of the following entry would be deleted. An id of 0
  // has no known message, so the inbox is left alone.
  if (incomingInboxIndex[i] != 0) Messages().DeleteMessageById(incomingInboxIndex[i]);
  std::memmove(&incomingInboxIndex[i], &incomingInboxIndex[i + 1], sizeof(u32) * static_cast<std::size_t>(kListSize - 1 - i));
  incomingInboxIndex[kListSize - 1] = 0;
}

Challenge* zChallengeList::GetIncomingChallenge(int i) {
  // The pointer names a place in the list, not a challenge: after an insertion or deletion it may
  // show another one.
  return i >= 0 && i < kListSize ? &incomingChallenges[i] : nullptr;
}

const Challenge* zChallengeList::GetChallenge(ListKind kind, int i) const {
  return i >= 0 && i < kListSize ? &List(kind)[i] : nullptr;
}

// --- Names and roles -----------------------------------------------------------------------------

const char* zChallengeList::GetChallengeSenderName(const Challenge& c) { return IO::friendListMod.FindNameById(c.senderId); }

const char* zChallengeList::GetChallengeRecipientName(const Challenge& c) {
  return IO::friendListMod.FindNameById(c.recipientId);
}

bool zChallengeList::IsReceivedChallenge(const Challenge& c) {
  unsigned long long me = 0;
  if (!IO::friendListMod.GetMyFriendID(&me) || me == c.senderId) return false;
  return me == c.recipientId;
}

// --- Refresh and completion ----------------------------------------------------------------------

void zChallengeList::RefreshChallengeList(KWOBRefreshChallengeContext* ctx) {
  // True means that the request was taken, not that the lock is held; Update waits for that. The
  // context is stored as a bare pointer, so it must live until it is told or StopRefresh is
  // called.
  if (Messages().Lock()) {
    refreshChallengeContext = ctx;
    return;
  }
  Messages().Unlock();
  ClearExpiredChallenges();
  if (ctx) ctx->Completed(false);
}

// The forgotten context gets no Completed call.
void zChallengeList::StopRefresh() {
  refreshChallengeContext = nullptr;
  Messages().StopLock();
}

void zChallengeList::CompleteIncomingChallenge(KWOBCompleteChallengeContext* ctx) {
  if (!ctx) return;
  // Rejects an empty place early, without asking for the lock. The index is tested again when the
  // lock arrives.
  if (ctx->index < 0 || ctx->index >= GetNumIncomingChallenges()) {
    ctx->Completed(false);
    return;
  }
  if (Messages().Lock()) {
    completeChallengeContext = ctx;
    return;
  }
  Messages().Unlock();
  ctx->Completed(false);
}

void zChallengeList::Update(float) {
  // Each context is forgotten before it is told, so that it may start again.
  if (KWOBCompleteChallengeContext* ctx = completeChallengeContext) {
    switch (Messages().GetLockStatus()) {
      case IO::FriendMessageModule::LockStatus_Success:
        // Runs before Unlock because it can delete the challenge's inbox message.
        FinishCompleteIncomingChallenge();
        Messages().Unlock();
        completeChallengeContext = nullptr;
        ctx->Completed(true);
        break;
      case IO::FriendMessageModule::LockStatus_Failed:
        Messages().Unlock();
        completeChallengeContext = nullptr;
        ctx->Completed(false);
        break;
      // The lock is still pending: the context stays and the next frame asks again.
      default:
        break;
    }
    // Both kinds of request share the one message lock, so a waiting refresh is not looked at
    // while a completion is pending.
    return;
  }
  if (KWOBRefreshChallengeContext* ctx = refreshChallengeContext) {
    switch (Messages().GetLockStatus()) {
      case IO::FriendMessageModule::LockStatus_Success:
        // Reads and deletes messages, so it has to run while the lock is held.
        FinishRefreshChallengeList();
        Messages().Unlock();
        // Expiry comes after the inbox walk, so an answer that arrives late can still find its
        // challenge before that is removed for age.
        ClearExpiredChallenges();
        refreshChallengeContext = nullptr;
        ctx->Completed(true);
        break;
      case IO::FriendMessageModule::LockStatus_Failed:
        Messages().Unlock();
        // Expiry needs no inbox, so old challenges go even when the lock fails.
        ClearExpiredChallenges();
        refreshChallengeContext = nullptr;
        ctx->Completed(false);
        break;
      default:
        break;
    }
  }
}

void zChallengeList::FinishCompleteIncomingChallenge() {
  KWOBCompleteChallengeContext* ctx = completeChallengeContext;
  // The list may have changed since the completion was asked for.
  if (!ctx || ctx->index < 0 || ctx->index >= GetNumIncomingChallenges()) return;
  Challenge& entry = incomingChallenges[ctx->index];
  entry.completed = 1;
  entry.recipientReps = ctx->scoreResult;
  // A real copy is needed: the deletion shifts the list, and entry would then refer to the next
  // challenge.
  const Challenge copy = entry;
  // Also deletes the inbox message when its id is known, so a later refresh does not list the
  // played challenge again.
  DeleteChallenge(Incoming, ctx->index);
  AddCompletedChallenge(copy);
  AwardAchievementsForChallenge();
}

void zChallengeList::FinishRefreshChallengeList() {
  IO::FriendMessageModule& inbox = Messages();
  unsigned long long me = 0;
  // Without the own id every message would fail the recipient test below and be deleted.
  if (!IO::friendListMod.GetMyFriendID(&me)) {
    // Nobody can be checked as the recipient: everything stays for later.
    OSReport("zChallengeList: this console's friend id cannot be read; the inbox is left as it is\n");
    return;
  }
  // Each message is examined once. A deleted message's place is taken by the
  // next one, so the walk stays there; it never reads a position at or
  // beyond the inbox's count, taken again after each deletion.
  const int total = inbox.GetNumMessages();
  int count = total;
  int i = 0;
  // With messages A, B and C, deleting A leaves i at 0 and count at 2, so B is read next. Keeping
  // B moves i to 1, where C now is, and the third step ends the walk.
  for (int examined = 0; examined < total && i < count; ++examined) {
    u32 id = 0;
    if (!inbox.GetMsgId(i, &id)) break;
    ReadChallenge msg;
    msg.index = i;
    msg.data = &msg.record;
    // The record is a fixed-size buffer inside msg, and this size tells the inbox how much room it
    // has.
    msg.dataSize = sizeof msg.record;
    inbox.GetMessage(&msg);
    const Challenge& c = msg.record;
    const char* refused = nullptr;
    // Tested first, because the record's fields mean something only after a successful read. The
    // sender test then compares what the record claims with the sender the inbox reports.
    if (!msg.ok)
      refused = "it cannot be read";
    else if (c.senderId != msg.senderId)
      refused = "its record names another sender";
    else if (c.recipientId != me)
      refused = "its record names another recipient";
    else if (c.type == eKWOBChallengeType_None)
      refused = "its record has no challenge type";

    // Refused messages and answers are removed once handled. An open challenge keeps its message
    // until its list entry is deleted.
    bool remove = refused != nullptr;
    if (refused) {
      OSReport("zChallengeList: message %u deleted unlisted: %s\n", id, refused);
    } else if (c.completed == 1) {
      // Here the record's sender is the friend who answers, so the roles are reversed compared
      // with the challenge we sent.
      CompleteOutstandingChallenge(c);
      remove = true;
    } else if (int k = FindIncomingIndex(c); k >= 0) {
      // Listed already: its message stays. A list loaded from the save data
      // learns the message's id here, so that playing it deletes it.
      if (incomingInboxIndex[k] == 0) incomingInboxIndex[k] = id;
    } else {
      Challenge received = c;
      // The local arrival day replaces the sender's date. Matching does not compare timestamps, so
      // the listed entry is still recognized at the next refresh.
      received.timestamp = Today();
      AddIncomingChallenge(received);
      // The new challenge was put at the front, so its id belongs in place 0.
      incomingInboxIndex[0] = id;
    }
    // When a deletion fails the message is still there, so i moves on past it.
    if (remove && inbox.DeleteMessageById(id))
      count = inbox.GetNumMessages();
    else
      ++i;
  }
}

// --- Matching, answers and expiry ----------------------------------------------------------------

int zChallengeList::FindCorrespondingChallenge(const Challenge& c) const {
  // Only a finished record can be an answer.
  if (c.completed != 1) return -1;
  for (int i = 0; i < kListSize; ++i) {
    const Challenge& o = outstandingChallenges[i];
    // Sender and recipient are compared crosswise: if 7 challenged 9, the entry says 7 to 9 and
    // the answer 9 to 7. New entries go in front, so with several matches the newest is taken.
    if (o.senderId == c.recipientId && o.recipientId == c.senderId && !o.completed && o.type == c.type) return i;
  }
  return -1;
}

int zChallengeList::FindIncomingIndex(const Challenge& c) const {
  for (int i = 0; i < kListSize; ++i) {
    const Challenge& o = incomingChallenges[i];
    // These four values identify a challenge. Two from the same friend with different repetitions
    // are kept apart; an exact repeat counts as already listed.
    if (o.recipientId == c.recipientId && o.senderId == c.senderId && o.senderReps == c.senderReps && o.type == c.type)
      return i;
  }
  return -1;
}

bool zChallengeList::FindIncomingChallenge(const Challenge& c) const { return FindIncomingIndex(c) >= 0; }

void zChallengeList::CompleteOutstandingChallenge(const Challenge& c) {
  Challenge copy{};
  const int a = FindCorrespondingChallenge(c);
  if (a >= 0 && a < GetNumOutstandingChallenges()) {
    outstandingChallenges[a].completed = 1;
    copy = outstandingChallenges[a];
    // The answer's sender is our recipient, so its senderReps are the friend's result. If we did
    // 20 and the friend 25, the finished entry reads senderReps 20 and recipientReps 25.
    copy.recipientReps = c.senderReps;
    // Safe for the data because copy was taken first; from here on place a holds the next entry.
    DeleteChallenge(Outstanding, a);
  } else {
    // No challenge of ours matches: the answer is kept with the roles swapped.
    copy.senderId = c.recipientId;
    copy.recipientId = c.senderId;
    copy.timestamp = c.timestamp;
    copy.type = c.type;
    copy.senderReps = c.recipientReps;
    copy.recipientReps = c.senderReps;
    copy.completed = 1;
  }
  AddCompletedChallenge(copy);
  AwardAchievementsForChallenge();
}

void zChallengeList::AwardAchievementsForChallenge() {
  // The finished list reaches the save data only when a save runs, so each completion asks for
  // one.
  globals.needAutoSave = true;
  globals.autoSaveRequestor = nullptr;
}

void zChallengeList::ClearExpiredChallenges() {
  const s64 today = Today();
  // A deletion moves the next entry into the position just examined, which
  // is examined again: one pass removes every expired entry.
  for (int i = 0; i < kListSize;) {
    const Challenge& o = outstandingChallenges[i];
    // The factor 1440 is on both sides, so this compares whole days: stamped on day 100, a
    // challenge stays on day 109 and goes on day 110. The 64-bit difference can be negative, so a
    // stamp from a later day does not expire.
    const bool expired = o.type != eKWOBChallengeType_None &&
                         (today - static_cast<s64>(o.timestamp)) * 1440 >= static_cast<s64>(kExpiryDays) * 1440;
    if (expired)
      DeleteChallenge(Outstanding, i);
    else
      ++i;
  }
}

// --- Save data -----------------------------------------------------------------------------------

void zChallengeList::Save(xSerial* s) {
  // Load reads the lists in this same order. They are stored as raw bytes, so changing the
  // Challenge layout or kListSize changes the save format.
  for (ListKind kind : {Incoming, Outstanding, Completed})
    s->Write(reinterpret_cast<const char*>(List(kind)), kSaveBytes);
}

void zChallengeList::Load(xSerial* s) {
  for (ListKind kind : {Incoming, Outstanding, Completed}) s->Read(reinterpret_cast<char*>(List(kind)), kSaveBytes);
  // Message ids are not saved: the next refresh finds them again.
  std::memset(incomingInboxIndex, 0, sizeof incomingInboxIndex);
}

// --- The menus' challenge commands ---------------------------------------------------------------

namespace {

// These two contexts pass the result on to the menus. They are members of the static menu link, so
// they outlive a request that is still pending.
struct RefreshForMenu : KWOBRefreshChallengeContext {
  void Completed(bool ok) override { zScaleformKWOBNS::RefreshChallengeCompleted(ok); }
};
struct CompleteForMenu : KWOBCompleteChallengeContext {
  void Completed(bool ok) override { zScaleformKWOBNS::CompleteChallengeCompleted(ok); }
};

// What the "CHAL" commands reach: the list of player 0.
class MenuLink : public zChallengeListHooks {
 public:
  // The dereference relies on GetInstance returning null only for players other than 0.
  static zChallengeList& L() { return *zChallengeList::GetInstance(0); }
  // Relies on both enums using the same numbers: 0 incoming, 1 outstanding, 2 completed.
  static zChallengeList::ListKind KindOf(Kind k) { return static_cast<zChallengeList::ListKind>(k); }

  int Count(Kind kind) override { return L().GetNum(KindOf(kind)); }
  const zChallenge* At(Kind kind, int i) override { return L().GetChallenge(KindOf(kind), i); }
  const char* SenderName(const zChallenge& c) override { return Name(zChallengeList::GetChallengeSenderName(c)); }
  const char* RecipientName(const zChallenge& c) override {
    return Name(zChallengeList::GetChallengeRecipientName(c));
  }
  bool IsReceived(const zChallenge& c) override { return zChallengeList::IsReceivedChallenge(c); }
  void SetActiveChallenge(int i) override { L().activeChallenge = i; }
  int ActiveChallenge() override { return L().activeChallenge; }
  void SetMovieLink(zScaleform* movie) override { L().scaleformLink = movie; }
  void Check() override {}
  void Refresh() override { L().RefreshChallengeList(&refresh); }
  void StopRefresh() override { L().StopRefresh(); }
  void CompleteIncoming(int index, u32 score) override {
    // One context serves every completion, so index and score have to stay unchanged until
    // Completed is called.
    complete.index = index;
    complete.scoreResult = score;
    L().CompleteIncomingChallenge(&complete);
  }
  void AddOutstanding(const zChallenge& c) override { L().AddOutstandingChallenge(c); }
  void SetCurChallengeType(u32 type) override { L().curChallengeType = type; }
  u32 CurChallengeType() override { return L().curChallengeType; }

 private:
  // The name lookup gives null for someone who is not a friend; the menus get an empty string
  // instead.
  static const char* Name(const char* n) { return n ? n : ""; }
  RefreshForMenu refresh;
  CompleteForMenu complete;
};

MenuLink gMenuLink;

}  // namespace

void zChallengeListRegister() {
  zChallengeListHooksRegister(&gMenuLink);
  // The frame step is what drives pending requests: without it, no accepted refresh or completion
  // would ever finish.
  zFrameSetStepHook(eFrameStep_ChallengeListUpdate, [](float dt) { zChallengeList::GetInstance(0)->Update(dt); });
}
