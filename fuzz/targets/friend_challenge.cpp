// Challenges from friends: the input's first three parts are message files
// as they lie in a console's receive box (header lines, subject, text and
// attachments), put in Ann's box as messages 1 to 3; the fourth part's first
// byte chooses which listed challenge Ann plays and with how many
// repetitions. Ann refreshes her challenge list from the box, plays the
// chosen challenge (which answers its sender and deletes its message),
// reads the senders' names and refreshes again. The list must stay within
// its counts, and every refresh and completion must come to an end.
#include "Core/x/xMemMgr.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/zChallengeList.h"
#include "Platform/OS/OSHost.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Game/JORV/ChallengeTestSupport.h"
#include "tests/Support/DiscFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace Fuzz {

namespace {

using ChallengeTest::kAnn;
using ChallengeTest::kBea;
using ChallengeTest::kCal;
using ChallengeTest::Make;

using ChallengeTest::CompleteResult;
using ChallengeTest::RefreshResult;

// The consoles of the challenge tests, with their shared mailbox.
class World : public ChallengeTest::Consoles {
 public:
  void Start() { SetUp(); }
  void TestBody() override {}
  using Consoles::ann;
  using Consoles::bea;
  using Consoles::Become;
  using Consoles::BoxFolder;
  using Consoles::cal;
  using Consoles::Send;

  // Every file of the box, in name order.
  std::vector<std::string> Files(u64 id) const {
    std::vector<std::string> out;
    if (DIR* dir = opendir(BoxFolder(id).c_str())) {
      while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') out.push_back(BoxFolder(id) + "/" + e->d_name);
      closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void Empty(u64 id) const {
    for (const std::string& f : Files(id)) unlink(f.c_str());
  }
};

World* gWorld = nullptr;
zChallengeList* gList = nullptr;

void Step() {
  Platform::AdvanceClock();
  IO::friendMessageMod.Update(0);
  gList->Update(1.0f / 60.0f);
}

void Refresh() {
  RefreshResult r;
  gList->RefreshChallengeList(&r);
  for (int i = 0; i < 600 && r.results.empty(); ++i) Step();
  if (r.results.size() != 1) Finding("a refresh did not end once");
}

void CheckCounts() {
  for (auto kind : {zChallengeList::Incoming, zChallengeList::Outstanding, zChallengeList::Completed})
    if (gList->GetNum(kind) < 0 || gList->GetNum(kind) > zChallengeList::kListSize) Finding("a list count out of range");
}

}  // namespace

void Setup() {
  if (gWorld) return;
  gWorld = new World;
  gWorld->Start();
  xMemInit();
  xMemPushBase();
  globals.needAutoSave = false;
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x10000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 4);
  for (u64 id : {kAnn, kBea, kCal}) gWorld->Empty(id);
  std::filesystem::create_directories(gWorld->BoxFolder(kAnn));
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/%010d.msg", i + 1);
    std::ofstream(gWorld->BoxFolder(kAnn) + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(parts[static_cast<std::size_t>(i)].data()),
               static_cast<std::streamsize>(parts[static_cast<std::size_t>(i)].size()));
  }
  std::ofstream(gWorld->BoxFolder(kAnn) + "/next-id") << "4";
  zChallengeList::ResetForTest();
  gList = zChallengeList::GetInstance(0);
  gWorld->Become(gWorld->ann);
  Refresh();
  CheckCounts();

  const u8 choice = parts[3].empty() ? 0 : parts[3][0];
  CompleteResult done;
  done.index = choice % 4;
  done.scoreResult = choice;
  gList->CompleteIncomingChallenge(&done);
  for (int i = 0; i < 600 && done.results.empty(); ++i) Step();
  if (done.results.size() != 1) Finding("a completion did not end once");
  for (auto kind : {zChallengeList::Incoming, zChallengeList::Outstanding, zChallengeList::Completed})
    for (int i = 0; i < gList->GetNum(kind); ++i)
      if (const Challenge* c = gList->GetChallenge(kind, i)) {
        zChallengeList::GetChallengeSenderName(*c);
        zChallengeList::GetChallengeRecipientName(*c);
        zChallengeList::IsReceivedChallenge(*c);
      }
  gList->ClearExpiredChallenges();
  Refresh();
  CheckCounts();
  zChallengeList::ResetForTest();
  IO::friendMessageMod.ResetForTest();
  globals.needAutoSave = false;
}

// Messages as the consoles send them: challenges, an answer, a forged
// record and one whose record is cut short.
std::vector<std::vector<u8>> Seeds() {
  Setup();
  for (u64 id : {kAnn, kBea, kCal}) gWorld->Empty(id);
  gWorld->Send(gWorld->bea, kAnn, Make(kBea, kAnn, 12, 0, 17));
  gWorld->Send(gWorld->cal, kAnn, Make(kCal, kAnn, 20, 0, 0, 0, eKWOBChallengeType_SpeedBag));
  gWorld->Send(gWorld->bea, kAnn, Make(kAnn, kBea, 10, 1, 0, 14));
  gWorld->Send(gWorld->cal, kAnn, Make(kBea, kAnn, 50));
  std::vector<std::vector<u8>> messages;
  for (const std::string& f : gWorld->Files(kAnn))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".msg") == 0) messages.push_back(TestSupport::ReadHostFile(f));
  gWorld->Empty(kAnn);
  std::vector<std::vector<u8>> seeds;
  if (messages.size() == 4) {
    seeds.push_back(Join({messages[0], messages[1], messages[2], {1}}));
    seeds.push_back(Join({messages[3], messages[0], {}, {0}}));
    std::vector<u8> cut = messages[1];
    cut.resize(cut.size() / 2);
    seeds.push_back(Join({messages[0], cut, messages[1], {2}}));
  }
  return seeds;
}

}  // namespace Fuzz
