// The challenge list over the messaging stand-in's mailbox: consoles of the
// test exchange real friend messages, the list refreshes and completes under
// the friend-message lock, answers find their challenges (or come back with
// the roles swapped), unanswered challenges expire after 10 days, forged
// messages are deleted unlisted, and the three lists round-trip through the
// save data.
#include "Core/x/xDate.h"
#include "Core/x/xMemMgr.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/zChallengeList.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSHost.h"
#include "Platform/VF/VFHost.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/ChallengeTestSupport.h"
#include "tests/Support/MailboxFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ChallengeListTest {

using ChallengeTest::kAnn;
using ChallengeTest::kBea;
using ChallengeTest::kCal;
using ChallengeTest::kDan;
using ChallengeTest::Make;
using IO::friendMessageMod;

using ChallengeTest::CompleteResult;
using ChallengeTest::RefreshResult;

// Runs one list as the list of whichever console is current. The challenge tests tell entries
// apart by senderReps, which serves as a label as well as a score.
class ChallengeListFixture : public ChallengeTest::Consoles {
 protected:
  void SetUp() override {
    Consoles::SetUp();
    xMemInit();  // the save data's buffer
    // TearDown goes back to this memory level, and it empties the list before doing so.
    memLevel = xMemPushBase();
    zChallengeList::ResetForTest();
    // Tests keep using this pointer after calling ResetForTest again, so the reset has to empty
    // the same object and not replace it.
    list = zChallengeList::GetInstance(0);
    ASSERT_NE(list, nullptr);
    globals.needAutoSave = false;
  }
  void TearDown() override {
    zChallengeList::ResetForTest();
    globals.needAutoSave = false;
    xMemPopBase(memLevel);
    Consoles::TearDown();
  }

  // A refresh of the current console's list, run to its end.
  std::vector<bool> Refresh() {
    RefreshResult r;
    // A refusal can be told within this call, so the loop looks for a result before it takes a
    // step.
    list->RefreshChallengeList(&r);
    // The lock retries once a second: up to 8 s of steps.
    for (int i = 0; i < 600 && r.results.empty(); ++i) Step();
    // The context is a local variable of this function. A list that still pointed to it after the
    // return would write to a dead object.
    EXPECT_EQ(list->refreshChallengeContext, nullptr) << "forgotten once told";
    return r.results;
  }
  void Step() {
    Platform::AdvanceClock();
    // The message module runs before the list, so the list sees a lock or a message that became
    // ready in the same frame.
    friendMessageMod.Update(0);
    list->Update(1.0f / 60.0f);
  }
  static int Today() {
    xDateCompact d;
    GetToday(&d);
    // This is a running day number, so a challenge's age is a plain difference.
    return d.ldn;
  }
  std::vector<u32> Reps(zChallengeList::ListKind kind) const {
    std::vector<u32> out;
    for (int i = 0; i < list->GetNum(kind); ++i) out.push_back(list->GetChallenge(kind, i)->senderReps);
    return out;
  }

  zChallengeList* list = nullptr;
  int memLevel = 0;
};

TEST_F(ChallengeListFixture, OnlyPlayerZeroHasAList) {
  EXPECT_EQ(zChallengeList::GetInstance(1), nullptr);
  EXPECT_EQ(zChallengeList::GetInstance(3), nullptr);
  EXPECT_EQ(zChallengeList::GetInstance(0), list) << "one list, made once";
}

TEST_F(ChallengeListFixture, ASixteenthChallengePushesTheOldestOut) {
  // The list holds 15 and new entries go to the front, so after 16 additions entry i has 16 - i
  // repetitions: 16 at the front, 2 at the end and 1 dropped.
  for (u32 i = 1; i <= 16; ++i) list->AddIncomingChallenge(Make(kBea, kAnn, i));
  ASSERT_EQ(list->GetNumIncomingChallenges(), zChallengeList::kListSize);
  EXPECT_EQ(list->GetIncomingChallenge(0)->senderReps, 16u) << "newest first";
  EXPECT_EQ(list->GetIncomingChallenge(14)->senderReps, 2u) << "the first one is gone";
  // Entry 3 holds 13 repetitions; once it is gone, the 12 behind it takes its place.
  list->DeleteChallenge(zChallengeList::Incoming, 3);
  EXPECT_EQ(list->GetNumIncomingChallenges(), 14);
  EXPECT_EQ(list->GetIncomingChallenge(3)->senderReps, 12u) << "the later ones move forward";
  // Type 0 marks an empty entry, so the place freed at the end must be cleared after the move or
  // the last challenge would appear twice.
  EXPECT_EQ(list->GetIncomingChallenge(14)->type, 0u) << "the last entry is empty";
  for (u32 i = 1; i <= 3; ++i) list->AddOutstandingChallenge(Make(kAnn, kBea, i));
  list->AddCompletedChallenge(Make(kAnn, kBea, 9, 1));
  EXPECT_EQ(Reps(zChallengeList::Outstanding), (std::vector<u32>{3, 2, 1}));
  EXPECT_EQ(list->GetNumCompletedChallenges(), 1);
}

TEST_F(ChallengeListFixture, ANewChallengeIsListedWithTodaysDateAndItsMessageStays) {
  // The sender's date is 17, far from today's day number, so a list that kept it would fail the
  // date check.
  Send(bea, kAnn, Make(kBea, kAnn, 12, 0, 17));
  // Sending makes the sender's console current, so the test has to go back to Ann before her
  // mailbox can be read.
  Become(ann);
  // The results are compared as a whole vector, so a refresh that answered twice would fail as
  // well.
  EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
  ASSERT_EQ(list->GetNumIncomingChallenges(), 1);
  const Challenge& c = *list->GetIncomingChallenge(0);
  EXPECT_EQ(c.senderId, kBea);
  EXPECT_EQ(c.senderReps, 12u);
  EXPECT_EQ(c.timestamp, Today()) << "the day it arrived, not the sender's";
  // The entry remembers its message, which is how completing it can later delete the right one.
  // Zero means that no message is known.
  EXPECT_NE(list->incomingInboxIndex[0], 0u);
  EXPECT_TRUE(zChallengeList::IsReceivedChallenge(c));
  EXPECT_STREQ(zChallengeList::GetChallengeSenderName(c), "Bea");
  EXPECT_EQ(Inbox(kAnn), 1) << "the message stays until the challenge is played";
  EXPECT_FALSE(Platform::NWC24::IsLibOpen()) << "the lock is released";
}

TEST_F(ChallengeListFixture, AChallengeReceivedTwiceIsListedOnceAndItsSecondMessageStays) {
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Become(ann);
  EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
  EXPECT_EQ(list->GetNumIncomingChallenges(), 1);
  // The copy is recognised as already listed but not removed, so the second refresh meets both
  // messages again and must still add nothing.
  EXPECT_EQ(Inbox(kAnn), 2);
  EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
  EXPECT_EQ(list->GetNumIncomingChallenges(), 1) << "a second refresh lists nothing new";
}

TEST_F(ChallengeListFixture, PlayingAChallengeMovesItToTheCompletedListAndDeletesItsMessage) {
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Send(bea, kAnn, Make(kBea, kAnn, 20));
  Become(ann);
  Refresh();
  ASSERT_EQ(list->GetNumIncomingChallenges(), 2);
  CompleteResult outside;
  // With two challenges the valid indexes are 0 and 1. Index 2 is refused inside the call, without
  // taking a step.
  outside.index = 2;
  list->CompleteIncomingChallenge(&outside);
  EXPECT_EQ(outside.results, (std::vector<bool>{false})) << "no such challenge";
  EXPECT_EQ(list->completeChallengeContext, nullptr);

  CompleteResult done;
  done.index = 1;  // the older one, 12 repetitions
  done.scoreResult = 15;
  list->CompleteIncomingChallenge(&done);
  // Completing may need some frames because the message has to be deleted from the mailbox, so the
  // result is waited for here.
  for (int i = 0; i < 10 && done.results.empty(); ++i) Step();
  EXPECT_EQ(done.results, (std::vector<bool>{true}));
  EXPECT_EQ(Reps(zChallengeList::Incoming), (std::vector<u32>{20}));
  ASSERT_EQ(list->GetNumCompletedChallenges(), 1);
  const Challenge& c = *list->GetChallenge(zChallengeList::Completed, 0);
  EXPECT_EQ(c.completed, 1);
  EXPECT_EQ(c.senderReps, 12u);
  EXPECT_EQ(c.recipientReps, 15u);
  EXPECT_TRUE(globals.needAutoSave) << "the game is saved";
  EXPECT_EQ(Inbox(kAnn), 1) << "the played challenge's message is gone, the other's stays";
  // A message left behind would be listed again as a new challenge, so a further refresh shows
  // that it is really gone.
  Refresh();
  EXPECT_EQ(Reps(zChallengeList::Incoming), (std::vector<u32>{20})) << "the played one does not come back";
}

TEST_F(ChallengeListFixture, AnAnswerCompletesItsChallengeOrComesBackWithTheRolesSwapped) {
  Become(ann);
  // Both challenges carry 10 repetitions. Bea's answer names those 10 as the recipient's count and
  // so finds its challenge; Ann's own record is then completed with Bea's 14.
  list->AddOutstandingChallenge(Make(kAnn, kBea, 10, 0, Today()));
  list->AddOutstandingChallenge(Make(kAnn, kCal, 10, 0, Today()));
  // Bea answers Ann's challenge with 14; Cal answers a challenge Ann has no
  // record of (she sent it with 6 repetitions, Cal did 9).
  Send(bea, kAnn, Make(kBea, kAnn, 14, 1, Today(), 10));
  // This answer must not be taken for the outstanding challenge to Cal: it names 6 repetitions and
  // not 10, and its type and day differ too.
  Challenge unmatched = Make(kCal, kAnn, 9, 1, Today() - 3, 6);
  unmatched.type = eKWOBChallengeType_SpeedBag;
  Send(cal, kAnn, unmatched);
  Become(ann);
  // Cleared after the set-up, so that the flag found below can come from nothing but the refresh.
  globals.needAutoSave = false;
  EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
  EXPECT_EQ(Inbox(kAnn), 0) << "answers are deleted once taken";
  // The challenge to Cal is still waiting, since his answer belonged to another one.
  ASSERT_EQ(list->GetNumOutstandingChallenges(), 1);
  EXPECT_EQ(list->GetChallenge(zChallengeList::Outstanding, 0)->recipientId, kCal);
  ASSERT_EQ(list->GetNumCompletedChallenges(), 2);
  // Bea's answer was taken first, and the later one went in front of it. The answer named Cal as
  // sender with 9 and Ann as recipient with 6; the stored record turns both pairs round and keeps
  // the day and the type.
  const Challenge& swapped = *list->GetChallenge(zChallengeList::Completed, 0);
  EXPECT_EQ(swapped.senderId, kAnn);
  EXPECT_EQ(swapped.recipientId, kCal);
  EXPECT_EQ(swapped.senderReps, 6u);
  EXPECT_EQ(swapped.recipientReps, 9u);
  EXPECT_EQ(swapped.type, static_cast<u32>(eKWOBChallengeType_SpeedBag));
  EXPECT_EQ(swapped.timestamp, Today() - 3);
  EXPECT_EQ(swapped.completed, 1);
  const Challenge& matched = *list->GetChallenge(zChallengeList::Completed, 1);
  EXPECT_EQ(matched.senderId, kAnn);
  EXPECT_EQ(matched.recipientId, kBea);
  EXPECT_EQ(matched.senderReps, 10u);
  EXPECT_EQ(matched.recipientReps, 14u);
  EXPECT_EQ(matched.completed, 1);
  EXPECT_TRUE(globals.needAutoSave);
  EXPECT_FALSE(zChallengeList::IsReceivedChallenge(matched)) << "Ann sent it";
}

TEST_F(ChallengeListFixture, ForgedMessagesAreDeletedUnlisted) {
  // Cal is on Ann's roster, so the messaging module lets his messages through;
  // their records are what the list must not trust.
  Send(cal, kAnn, Make(kBea, kAnn, 50));                // names Bea as its sender
  Send(cal, kAnn, Make(kCal, kDan, 51));                // names another recipient
  Send(cal, kAnn, Make(kCal, kAnn, 52, 0, 0, 0, 0));    // type 0 would empty the list
  Send(cal, kAnn, Make(kCal, kAnn, 53, 1, 0, 0, 0));    // an answer of type 0
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Become(ann);
  // One completed challenge is present beforehand, so a wrongly accepted answer would show either
  // as a second entry or, with its type of 0, as a list that looks empty.
  list->AddCompletedChallenge(Make(kAnn, kBea, 1, 1));
  EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
  // Deleting several messages in one refresh must not make it miss the valid one that arrived
  // after them.
  EXPECT_EQ(Reps(zChallengeList::Incoming), (std::vector<u32>{12}));
  EXPECT_EQ(list->GetNumCompletedChallenges(), 1) << "no answer was taken";
  EXPECT_EQ(Inbox(kAnn), 1) << "the four forged messages went in one refresh; Bea's stays";
}

TEST_F(ChallengeListFixture, UnansweredChallengesExpireAfterTenDaysInOnePass) {
  struct Case {
    std::vector<int> ages;  // days, newest entry first
    std::vector<u32> kept;  // the senderReps (= index) of what stays
  };
  // Age 9 stays and age 10 goes. In the fourth case the ages 12, 10 and 30 are removed and the
  // entries labelled 0 and 3 remain. Deleting moves later entries forward, so a pass that stepped
  // on after a removal would skip the neighbour of an expired entry.
  const Case cases[] = {
      {{9}, {0}},
      {{10}, {}},
      {{11, 10}, {}},             // two adjacent expired entries
      {{1, 12, 10, 3, 30}, {0, 3}},
      {{-2, 9}, {0, 1}},          // a day ahead of the calendar does not expire
  };
  Become(ann);
  for (const Case& c : cases) {
    zChallengeList::ResetForTest();
    // New entries go to the front, so the ages are added from the last to the first to end up in
    // the order of the table.
    for (int i = static_cast<int>(c.ages.size()) - 1; i >= 0; --i)
      list->AddOutstandingChallenge(Make(kAnn, kBea, static_cast<u32>(i), 0, Today() - c.ages[static_cast<std::size_t>(i)]));
    EXPECT_EQ(Refresh(), (std::vector<bool>{true}));
    EXPECT_EQ(Reps(zChallengeList::Outstanding), c.kept) << ::testing::PrintToString(c.ages);
  }
}

TEST_F(ChallengeListFixture, ARefusedLockStillClearsExpiredChallenges) {
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Become(ann);
  // The label also sets the age: 1 gives 11 days and 4 gives 14, so each of these is past the
  // limit of 10.
  auto expired = [this](u32 reps) { list->AddOutstandingChallenge(Make(kAnn, kBea, reps, 0, Today() - 10 - reps)); };

  // The library cannot be opened.
  expired(1);
  expired(2);
  // One fatal error is enough here, as the refresh reports failure without listing Bea's message.
  // The expiry needs no mailbox and still has to happen.
  Platform::NWC24::FailNext(Platform::NWC24::Call::OpenLib, NWC24_ERR_FATAL);
  EXPECT_EQ(Refresh(), (std::vector<bool>{false}));
  EXPECT_EQ(list->GetNumOutstandingChallenges(), 0);
  EXPECT_EQ(list->GetNumIncomingChallenges(), 0) << "nothing was read";

  // The library stays busy until the lock's retries run out.
  expired(3);
  // The first try and each retry must fail. With one failure fewer, the last retry would get the
  // lock.
  Platform::NWC24::FailNext(Platform::NWC24::Call::OpenLib, NWC24_ERR_BUSY, 1 + IO::FriendMessageModule::kLockRetries);
  EXPECT_EQ(Refresh(), (std::vector<bool>{false}));
  EXPECT_EQ(list->GetNumOutstandingChallenges(), 0);

  // The lock is held already: the refresh is refused at once.
  expired(4);
  // The test itself holds the lock, so the answer comes inside the refresh call and no steps are
  // taken.
  ASSERT_TRUE(friendMessageMod.Lock());
  RefreshResult r;
  list->RefreshChallengeList(&r);
  EXPECT_EQ(r.results, (std::vector<bool>{false}));
  EXPECT_EQ(list->refreshChallengeContext, nullptr);
  EXPECT_EQ(list->GetNumOutstandingChallenges(), 0);
  EXPECT_EQ(list->GetNumIncomingChallenges(), 0);
  // Three failed refreshes have left Bea's message in place for a later one.
  EXPECT_EQ(Inbox(kAnn), 1);
}

TEST_F(ChallengeListFixture, TheThreeListsRoundTripThroughTheSaveDataAsSixHundredBytesEach) {
  ProgramTest::SerialClient client;
  // Fifteen challenges fill this list, while the other two are partly empty, so both full and
  // empty entries go through the save.
  for (u32 i = 1; i <= 15; ++i) list->AddIncomingChallenge(Make(kBea, kAnn, i, 0, 150000 + static_cast<int>(i)));
  for (u32 i = 1; i <= 4; ++i) list->AddOutstandingChallenge(Make(kAnn, kBea, 100 + i, 0, 150100));
  list->AddCompletedChallenge(Make(kAnn, kCal, 7, 1, 150200, 8));
  // A message id that isn't zero is needed to show that loading does not bring it back.
  list->incomingInboxIndex[0] = 44;
  Challenge saved[3][zChallengeList::kListSize];
  std::memcpy(saved[0], list->incomingChallenges, 600);
  std::memcpy(saved[1], list->outstandingChallenges, 600);
  std::memcpy(saved[2], list->completedChallenges, 600);
  xSerial& w = client.Rewind();
  list->Save(&w);
  EXPECT_EQ(w.warned, 0);
  // Fifteen entries of 40 bytes make 600 bytes a list, and three lists make 14400 bits. Empty
  // entries are written too, so the size doesn't depend on how many challenges there are.
  EXPECT_EQ(w.bittally, 3 * 600 * 8);

  zChallengeList::ResetForTest();
  list->Load(&client.Rewind());
  // The kind is also the index into the saved copies, which were filled in the same order. Entry 0
  // is the start of the array, so comparing 600 bytes covers the whole list.
  for (zChallengeList::ListKind kind : {zChallengeList::Incoming, zChallengeList::Outstanding, zChallengeList::Completed})
    EXPECT_EQ(std::memcmp(list->GetChallenge(kind, 0), saved[kind], 600), 0) << kind;
  EXPECT_EQ(list->incomingInboxIndex[0], 0u) << "message ids are not saved";

  // The bytes are the console's: completed at byte 20, ids and counts big-endian.
  const auto* bytes = reinterpret_cast<const u8*>(list->GetChallenge(zChallengeList::Completed, 0));
  const u8 expected[40] = {0, 0, 0, 0, 0, 0, 0x03, 0xE9, 0, 0, 0, 0, 0, 0, 0x03, 0xEB, 0, 0, 0x27, 0x10,
                           1, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0x02, 0x4A, 0xB8, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

TEST_F(ChallengeListFixture, AListedChallengeLoadedFromTheSaveLearnsItsMessageSoPlayingItDeletesIt) {
  Send(bea, kAnn, Make(kBea, kAnn, 12));
  Become(ann);
  Refresh();
  ProgramTest::SerialClient client;
  list->Save(&client.Rewind());
  // Emptying the list first makes sure that the challenge found afterwards came from the save.
  zChallengeList::ResetForTest();
  list->Load(&client.Rewind());
  ASSERT_EQ(list->GetNumIncomingChallenges(), 1);
  ASSERT_EQ(list->incomingInboxIndex[0], 0u);
  // The message matches a challenge that is already listed, so no entry is added, but the existing
  // one takes over the message's id. Without that, playing it would leave the message in the
  // mailbox and the challenge would return on the next refresh.
  Refresh();
  EXPECT_EQ(list->GetNumIncomingChallenges(), 1);
  EXPECT_NE(list->incomingInboxIndex[0], 0u) << "the refresh found its message";
  CompleteResult done;
  done.index = 0;
  list->CompleteIncomingChallenge(&done);
  for (int i = 0; i < 10 && done.results.empty(); ++i) Step();
  EXPECT_EQ(done.results, (std::vector<bool>{true}));
  EXPECT_EQ(Inbox(kAnn), 0);
  Refresh();
  EXPECT_EQ(list->GetNumIncomingChallenges(), 0) << "a played challenge does not come back";
}

}  // namespace ChallengeListTest
