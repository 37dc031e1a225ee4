// A demo: two consoles on one machine challenge each other through one
// mailbox folder, as three runs of the menu, each driven by a movie-call
// script and each starting from the console's save:
//
//   1. Bea (friend id 1002) sends Ann (1001) a challenge of 12 repetitions
//      and saves;
//   2. before Ann's run, Cal (1003, on Ann's roster) puts two forged
//      messages in Ann's box: one whose record names Bea as its sender, one
//      naming another recipient;
//   3. Ann refreshes and lists only Bea's challenge (the forged two are
//      deleted), answers it with 15 and saves;
//   4. Bea, from her save, refreshes and lists the challenge as completed
//      with both results.
//
// Between runs the friend services, the challenge list and the menu start
// afresh; only the mailbox folder and the saves carry over. Each run's log
// of the menu (its commands, calls with their answers and the lists it
// received) is printed and checked.
#include "Core/x/xserializer.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Game/App/zFrameHooks.h"
#include "Game/JORV/zChallengeList.h"
#include "Game/Scene/zSaveHooks.h"
#include "Platform/GFx/GFxHost.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/ChallengeTestSupport.h"
#include "tests/Game/JORV/WorkoutCallTestSupport.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace ChallengeDemo {

using ChallengeTest::kAnn;
using ChallengeTest::kBea;
using ChallengeTest::kCal;
using ChallengeTest::kDan;
using MovieCallTest::Strings;

constexpr u64 kChallengeSessions = 0x000002030000004Bull;
constexpr u64 kSession = 0x5000;

// The consoles and their mailbox folder, for the whole demo.
class ConsoleRig : public ChallengeTest::Consoles {
 public:
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void TestBody() override {}
  using Consoles::Become;
  using Consoles::Inbox;
  using Consoles::Send;
  using Consoles::ann;
  using Consoles::bea;
  using Consoles::cal;
};

class TwoConsolesDemo : public WorkoutCallTest::WorkoutCommands {
 protected:
  void SetUp() override {
    WorkoutCommands::SetUp();
    rig.Up();
    // The game's own fitness services: the challenge list answers the
    // menus and stores itself in the player block (the fixture's recorder
    // gives way).
    zChallengeListHooksRegister(nullptr);
    services = std::make_unique<ChallengeTest::FitnessServices>();
    Session({.uid = kSession});
    Group(kChallengeSessions, {kSession});
  }
  void TearDown() override {
    services.reset();
    rig.Down();
    WorkoutCommands::TearDown();
  }

  // One run of the menu as `console`, from its save (when it has one), after
  // a session of challenge type `type` (0: none) that scored `score`: the
  // script's lines are for play `play`. Answers the run's log.
  Strings RunMenu(Platform::NWC24::Console* console, std::vector<u8>* save, u32 type, u32 score, int play,
                  const std::string& script, int frames) {
    rig.Become(console);
    zChallengeList::ResetForTest();
    if (!save->empty()) LoadSave(*save);
    zChallengeListAccess().SetCurChallengeType(type);
    zMyCustomSession& session = GetEPM()->customSession;
    session.totalExerciseIDs = 1;
    session.scoreResults[0] = score;
    std::string error;
    EXPECT_TRUE(Platform::GFx::LoadScript(
        "movie-calls 1\nmovie menu.gfx play " + std::to_string(play) + "\n" + script, &error))
        << error;
    if (play == 1)
      Menu();
    else
      Replay();
    for (int i = 0; i < frames; ++i) {
      Platform::AdvanceClock();
      Step();
      IO::friendMessageMod.Update(0);
      zFrameRunStep(eFrameStep_ChallengeListUpdate, 1.0f / 60.0f);
    }
    EXPECT_EQ(Platform::GFx::CheckFailures(), 0);
    EXPECT_FALSE(menu->IsPlaying()) << "the script stopped the menu";
    *save = Save();
    return Log(play);
  }

  // The player block's challenge list, through the game's save hook.
  std::vector<u8> Save() {
    xSerial& s = serial.Rewind();
    zServices::SaveFitness().ChallengeListSave(&s, 0);
    EXPECT_EQ(s.warned, 0);
    int size = 0;
    const auto* buffer = static_cast<const u8*>(xSerialGetBuffer(&size, 0));
    return std::vector<u8>(buffer, buffer + zChallengeList::kSaveBytes * 3);
  }
  void LoadSave(const std::vector<u8>& bytes) {
    xSerial& s = serial.Rewind();
    int size = 0;
    std::memcpy(xSerialGetBuffer(&size, 0), bytes.data(), bytes.size());
    zServices::SaveFitness().ChallengeListLoad(&s, 0);
  }

  // What the script did and what the menu received, in order.
  static Strings Log(int play) {
    using Platform::GFx::ViewCallId;
    Strings out;
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("menu.gfx", play);
    if (!log) return out;
    for (const Platform::GFx::ViewCall& c : log->calls) {
      std::string line;
      switch (c.id) {
        case ViewCallId::Command: line = "command " + c.path + (c.text.empty() ? "" : " " + c.text); break;
        case ViewCallId::ExternalCall: line = "call " + c.path + " -> " + c.result.ToString(); break;
        case ViewCallId::SetVariableArray: line = "array " + c.path; break;
        case ViewCallId::Invoke: line = "invoke " + c.path; break;
        default: continue;
      }
      for (const Platform::GFx::Value& v : c.values) line += " " + v.ToString();
      out.push_back(line);
    }
    return out;
  }
  static void Print(const char* title, const Strings& log) {
    std::cout << "--- " << title << "\n";
    for (const std::string& line : log) std::cout << "  " << line << "\n";
  }

  ConsoleRig rig;
  std::unique_ptr<ChallengeTest::FitnessServices> services;
  ProgramTest::SerialClient serial;
};

TEST_F(TwoConsolesDemo, BeaChallengesAnnWhoAnswersAndBeaSeesBothResults) {
  std::vector<u8> beaSave, annSave;

  // 1. Bea, after a challenge session of 12 repetitions, sends it to her
  // friend 0 (Ann).
  const Strings bea1 = RunMenu(rig.bea, &beaSave, 1, 12, 1,  // the first challenge session
                               "after 2 call CHAL:SendChallenge 0\n"
                               "after 30 call CHAL:GetNumOutstandingChallenges expect 1\n"
                               "after 31 command CHAL:GetChallengeList \"outstanding\"\n"
                               "after 32 command MENU:Stop\n",
                               34);
  Print("Bea's first run", bea1);
  EXPECT_EQ(bea1, (Strings{
                      "call CHAL:SendChallenge -> undefined 0",
                      "invoke _root.mainMenu.FriendMessageSent 0",
                      "call CHAL:GetNumOutstandingChallenges -> 1",
                      "command CHAL:GetChallengeList outstanding",
                      "array _root.mainMenu.challengeData \"Session\" \"0x0000000000000000\" false false 12 0 false "
                      "\"\" \"Ann\" \"2011-3-6\" \"\"",
                      "invoke _root.mainMenu.UpdateChallengeData",
                      "command MENU:Stop",
                  }));
  EXPECT_EQ(rig.Inbox(kAnn), 1);

  // 2. Cal forges two messages into Ann's box.
  rig.Send(rig.cal, kAnn, ChallengeTest::Make(kBea, kAnn, 99));  // Bea named as the sender
  rig.Send(rig.cal, kAnn, ChallengeTest::Make(kCal, kDan, 98));  // another recipient
  EXPECT_EQ(rig.Inbox(kAnn), 3);

  // 3. Ann lists only Bea's challenge, answers it with 15 and saves.
  const Strings ann = RunMenu(rig.ann, &annSave, 0, 15, 2,
                              "after 2 command CHAL:RefreshChallengeList\n"
                              "after 30 call CHAL:GetNumIncomingChallenges expect 1\n"
                              "after 31 command CHAL:GetChallengeList \"incoming\"\n"
                              "after 32 command CHAL:SetActiveChallenge \"0\"\n"
                              "after 33 command CHAL:SendChallengeComplete\n"
                              "after 60 call CHAL:GetNumIncomingChallenges expect 0\n"
                              "after 60 call CHAL:GetNumCompletedChallenges expect 1\n"
                              "after 61 command CHAL:GetChallengeList \"completed\"\n"
                              "after 62 command MENU:Stop\n",
                              64);
  Print("Ann's run", ann);
  EXPECT_EQ(ann, (Strings{
                     "command CHAL:RefreshChallengeList",
                     "invoke _root.mainMenu.RefreshComplete",
                     "call CHAL:GetNumIncomingChallenges -> 1",
                     "command CHAL:GetChallengeList incoming",
                     "array _root.mainMenu.challengeData \"Session\" \"0x0000000000000000\" false true 12 0 false "
                     "\"Bea\" \"\" \"2011-3-6\" \"\"",
                     "invoke _root.mainMenu.UpdateChallengeData",
                     "command CHAL:SetActiveChallenge 0",
                     "command CHAL:SendChallengeComplete",
                     "array _root.mainMenu.challengeData undefined 12 15 \"Bea\" \"\" \"\"",
                     "invoke _root.mainMenu.UpdateChallengeData",
                     "invoke _root.mainMenu.FriendMessageSent 0",
                     "call CHAL:GetNumIncomingChallenges -> 0",
                     "call CHAL:GetNumCompletedChallenges -> 1",
                     "command CHAL:GetChallengeList completed",
                     "array _root.mainMenu.challengeData \"Session\" \"0x0000000000000000\" true true 12 15 false "
                     "\"Bea\" \"\" \"2011-3-6\" \"\"",
                     "invoke _root.mainMenu.UpdateChallengeData",
                     "command MENU:Stop",
                 }));
  EXPECT_EQ(rig.Inbox(kAnn), 0) << "the forged two deleted, the played challenge's message with it";
  EXPECT_EQ(rig.Inbox(kBea), 1) << "Ann's answer";

  // 4. Bea, from her save, finds the answer.
  const Strings bea2 = RunMenu(rig.bea, &beaSave, 0, 0, 3,
                               "after 2 call CHAL:GetNumOutstandingChallenges expect 1\n"
                               "after 3 command CHAL:RefreshChallengeList\n"
                               "after 30 call CHAL:GetNumOutstandingChallenges expect 0\n"
                               "after 30 call CHAL:GetNumCompletedChallenges expect 1\n"
                               "after 31 command CHAL:GetChallengeList \"completed\"\n"
                               "after 32 command MENU:Stop\n",
                               34);
  Print("Bea's second run", bea2);
  EXPECT_EQ(bea2, (Strings{
                      "call CHAL:GetNumOutstandingChallenges -> 1",
                      "command CHAL:RefreshChallengeList",
                      "invoke _root.mainMenu.RefreshComplete",
                      "call CHAL:GetNumOutstandingChallenges -> 0",
                      "call CHAL:GetNumCompletedChallenges -> 1",
                      "command CHAL:GetChallengeList completed",
                      "array _root.mainMenu.challengeData \"Session\" \"0x0000000000000000\" true false 12 15 false "
                      "\"\" \"Ann\" \"2011-3-6\" \"\"",
                      "invoke _root.mainMenu.UpdateChallengeData",
                      "command MENU:Stop",
                  }));
  EXPECT_EQ(rig.Inbox(kBea), 0) << "the answer is taken";
}

}  // namespace ChallengeDemo
