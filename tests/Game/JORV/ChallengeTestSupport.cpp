/*
 * Runs three consoles against one set of global messaging services, so that tests can pass real
 * friend messages between them. SetUp puts the clock, file store, network and message boxes in a
 * known state before making the consoles, and TearDown resets the services before handing back to
 * the mailbox fixture. Become decides which console the services speak for, and Send builds on it,
 * pumping clock and messages until a result arrives. Inbox reads the folder on disk instead, so
 * its answer does not depend on the current console.
 */
#include "tests/Game/JORV/ChallengeTestSupport.h"

#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zFrameHooks.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/UI/zScaleformCalls.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSHost.h"
#include "Platform/VF/VFHost.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <dirent.h>

#include <cstring>
#include <vector>

namespace ChallengeTest {

Challenge Make(u64 sender, u64 recipient, u32 senderReps, u8 completed, int timestamp, u32 recipientReps, u32 type) {
  Challenge c;
  c.senderId = sender;
  c.recipientId = recipient;
  c.type = type;
  c.completed = completed;
  c.senderReps = senderReps;
  c.recipientReps = recipientReps;
  c.timestamp = timestamp;
  return c;
}

FitnessServices::FitnessServices() { zJORVRegisterServices(); }

FitnessServices::~FitnessServices() {
  TestSupport::ReleaseFitnessServices();
  zFrameClearHooks();
}

void Consoles::SetUp() {
  MailboxFixture::SetUp();
  ProgramTest::SetToday("2011-03-06");
  Platform::VF::Reset();
  IO::Network::Comm::GetSystem()->Initialize();
  TRC::MsgBoxManager::Instance.Reset();
  ann = MakeConsole(kAnn, "0 1002 1 2 Bea\n1 1003 1 2 Cal\n");
  bea = MakeConsole(kBea, "0 1001 1 2 Ann\n");
  cal = MakeConsole(kCal, "0 1001 1 2 Ann\n1 1002 1 2 Bea\n");
}

void Consoles::TearDown() {
  IO::friendMessageMod.ResetForTest();
  IO::friendListMod.ShutdownFriendList();
  IO::Network::Comm::GetSystem()->ResetForTest();
  TRC::MsgBoxManager::Instance.Reset();
  Platform::VF::Reset();
  Platform::UseRealClock();
  MailboxFixture::TearDown();
}

// The friend list is initialised after the switch, because it has to read the roster of the new
// console, not that of the previous one.
void Consoles::Become(Platform::NWC24::Console* c) {
  IO::friendMessageMod.ResetForTest();
  Platform::NWC24::UseConsole(c);
  IO::friendListMod.Initialize();
}

namespace {
struct Sent : IO::SendMessageContext {
  void Completed(IO::FriendMessageResult r) override { results.push_back(r); }
  std::vector<IO::FriendMessageResult> results;
};
}  // namespace

void Consoles::Send(Platform::NWC24::Console* from, u64 to, const Challenge& c) {
  Become(from);
  Sent ctx;
  ctx.recipientId = to;
  ctx.subject = "Challenge";
  ctx.text = "Beat this";
  ctx.data = &c;
  ctx.dataSize = sizeof c;
  IO::friendMessageMod.SendMessage(&ctx);
  // Sending finishes over several updates. The limit of 100 rounds turns a message that never
  // completes into a failed assertion on an empty result list instead of a hang.
  for (int step = 0; step < 100 && ctx.results.empty(); ++step) {
    Platform::AdvanceClock();
    IO::friendMessageMod.Update(0);
  }
  ASSERT_EQ(ctx.results, (std::vector<IO::FriendMessageResult>{IO::FriendMessageResult_Success}));
}

int Consoles::Inbox(u64 id) const {
  // A folder that cannot be opened counts as an empty box.
  DIR* dir = opendir(BoxFolder(id).c_str());
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = readdir(dir)) {
    const std::size_t len = std::strlen(e->d_name);
    // The length test keeps the suffix pointer inside the name and leaves out a file called just
    // ".msg".
    if (len > 4 && std::strcmp(e->d_name + len - 4, ".msg") == 0) ++n;
  }
  closedir(dir);
  return n;
}

}  // namespace ChallengeTest
