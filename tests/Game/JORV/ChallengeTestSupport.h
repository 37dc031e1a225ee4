// Test support of the challenges: consoles sharing the mailbox fixture's
// folder (Ann, Bea and Cal, friend ids 1001 to 1003; Ann's roster names Bea
// and Cal, Bea's Ann, Cal's Ann and Bea), the messaging services acting as
// one of them, real friend messages between them, and challenge records.
//
//   class MyTest : public ChallengeTest::Consoles {};
//   Send(bea, kAnn, ChallengeTest::Make(kBea, kAnn, 12));   // Bea challenges Ann
//   Become(ann);                                            // the services act as Ann
//   EXPECT_EQ(Inbox(kAnn), 1);
#pragma once

#include "Game/JORV/zChallengeList.h"
#include "tests/Support/MailboxFixture.h"

#include <vector>

namespace ChallengeTest {

constexpr u64 kAnn = 1001, kBea = 1002, kCal = 1003, kDan = 1004;  // Dan has no console

// A record; the type is the tyre flip's unless given.
Challenge Make(u64 sender, u64 recipient, u32 senderReps, u8 completed = 0, int timestamp = 0, u32 recipientReps = 0,
               u32 type = eKWOBChallengeType_TireFlip);

// What a refresh or a completion told its context, in order.
struct RefreshResult : KWOBRefreshChallengeContext {
  void Completed(bool ok) override { results.push_back(ok); }
  std::vector<bool> results;
};
struct CompleteResult : KWOBCompleteChallengeContext {
  void Completed(bool ok) override { results.push_back(ok); }
  std::vector<bool> results;
};

// The fitness layer's own services (zJORVRegisterServices) while it lives:
// the challenge list answers the menus and saves in the player block, the
// prop swaps preload with the scene.
class FitnessServices {
 public:
  FitnessServices();
  ~FitnessServices();
  FitnessServices(const FitnessServices&) = delete;
  FitnessServices& operator=(const FitnessServices&) = delete;
};

class Consoles : public TestSupport::MailboxFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The messaging services act as that console (its roster read).
  void Become(Platform::NWC24::Console* c);
  // Console `from` sends the record to `to` as a challenge message; the
  // services are left acting as `from`.
  void Send(Platform::NWC24::Console* from, u64 to, const Challenge& c);
  // Messages in the receive box of a friend id (files in its folder).
  int Inbox(u64 id) const;

  Platform::NWC24::Console* ann = nullptr;
  Platform::NWC24::Console* bea = nullptr;
  Platform::NWC24::Console* cal = nullptr;
};

}  // namespace ChallengeTest
