// The programme manager's command list: one command per frame at most, each
// after its delay; a paused frame holds the list; the button query does not
// hold it; the camera switch takes the 4:3 camera when no 16:9 one is given,
// widescreen or not; a state change waits for the list's end.
#include "Platform/BigEndian.h"
#include "Platform/Host/Settings.h"
#include "Platform/SC/SC.h"
#include "Platform/SC/SCHost.h"
#include "Game/AI/zBTClient.h"
#include "Game/World/zDirection.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace exercise_commands_test {

using namespace ProgramTest;

// One command in readable form. Offsets count from the start of the command, whose first 8 bytes
// are the delay and the type, so the first parameter is at 8.
struct Cmd {
  float delay;
  u32 kind;
  std::vector<std::pair<u32, u64>> words64{};  // (offset, value)
  std::vector<std::pair<u32, u32>> words32{};
};

// A list of commands laid out as asset data.
class CmdList {
 public:
  // The storage gets its full size at once and does not grow, so the data pointer set at the end
  // stays valid. The manager keeps the address of the list, so a CmdList must outlive the updates
  // that run it.
  explicit CmdList(const std::vector<Cmd>& cmds) : cmds_(cmds.size()) {
    for (std::size_t i = 0; i < cmds.size(); ++i) {
      Vuva::ExerciseCmd& c = cmds_[i];
      // Parameters a test does not name read as zero, which the commands treat as no object or
      // action 0.
      std::memset(&c, 0, sizeof c);
      c.delay = cmds[i].delay;
      c.type = cmds[i].kind;
      // Offset 16 lands at params + 8. Values are stored big-endian, the byte order of the asset
      // data.
      for (auto [at, v] : cmds[i].words64) Platform::StoreBE<u64>(c.params + (at - 8), v);
      for (auto [at, v] : cmds[i].words32) Platform::StoreBE<u32>(c.params + (at - 8), v);
    }
    list.Commands.count = static_cast<u32>(cmds.size());
    list.Commands.data.Set(cmds_.empty() ? nullptr : cmds_.data());
  }
  Vuva::ExerciseCmdList list{};

 private:
  std::vector<Vuva::ExerciseCmd> cmds_;
};

// A script command is kind 6 with the 64-bit uid of its target at offset 8.
Cmd Script(float delay, u64 uid) { return {delay, 6, {{8, uid}}}; }

class ExerciseCommandsTest : public ProgramWorld {
 protected:
  void SetUp() override {
    ProgramWorld::SetUp();
    // The probe log is static and would otherwise carry deliveries over from an earlier test.
    TestSupport::ProbeObject::log.clear();
  }
  // The probes that heard "Run", in order.
  static std::string Runs() {
    // Joins the ids in decimal with single spaces, so probes 1 and 2 running in that order give "1
    // 2".
    std::string s;
    for (const auto& d : TestSupport::ProbeObject::log) {
      if (d.event != 0x0015A4AF) continue;
      s += (s.empty() ? "" : " ") + std::to_string(d.to);
    }
    return s;
  }
  static std::string Switched() {
    std::string s;
    for (const auto& d : TestSupport::ProbeObject::log) {
      if (d.event == 0x8CEBAE88) s += (s.empty() ? "" : " ") + std::to_string(d.to);  // "Switch"
    }
    return s;
  }
};

TEST_F(ExerciseCommandsTest, AnEmptyListEndsAtTheFirstUpdateWithNothingRun) {
  CmdList empty({});
  epm().CmdReset(&empty.list);
  EXPECT_EQ(epm().cmdsList, &empty.list);
  EXPECT_EQ(epm().cmdRemainingTime, 0.0f);
  epm().CmdUpdate(1.0f / 60.0f);
  EXPECT_EQ(epm().cmdsList, nullptr);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
  // A null list is accepted too, and the update after it has nothing to do.
  epm().CmdReset(nullptr);
  epm().CmdUpdate(1.0f / 60.0f);
  EXPECT_EQ(epm().cmdsList, nullptr);
}

TEST_F(ExerciseCommandsTest, OneCommandPerFrameEachAfterItsDelayAndAPausedFrameHolds) {
  Probe(1);
  Probe(2);
  Probe(3);
  CmdList l({Script(0.0f, 1), Script(0.0f, 2), Script(0.5f, 3)});
  epm().CmdReset(&l.list);
  // 0.25 and 0.5 are exact in binary, so the third command falls due on exactly its second running
  // frame, with no rounding to allow for.
  const float dt = 0.25f;
  struct Step {
    float dt;
    const char* runs;
    bool running;
  };
  for (const Step& s : std::vector<Step>{{dt, "1", true},          // zero delay: the first frame
                                          {dt, "1 2", true},        // the next zero delay: the next frame
                                          {0.0f, "1 2", true},      // paused: held
                                          {dt, "1 2", true},        // 0.25 of 0.5 s
                                          {0.0f, "1 2", true},
                                          {dt, "1 2 3", false}}) {  // 0.5 s reached; the list ends
    epm().CmdUpdate(s.dt);
    EXPECT_EQ(Runs(), s.runs);
    EXPECT_EQ(epm().cmdsList != nullptr, s.running) << s.runs;
  }
}

TEST_F(ExerciseCommandsTest, TheButtonQueryDoesNotHoldTheList) {
  Probe(7);
  // The first command is a button query without parameters. It still uses up a frame, so the
  // script behind it runs on the second update, not the first.
  CmdList l({{0.0f, 8}, Script(0.0f, 7)});
  epm().CmdReset(&l.list);
  epm().CmdUpdate(0.1f);
  EXPECT_EQ(Runs(), "");
  EXPECT_EQ(epm().cmdIdx, 1u);
  epm().CmdUpdate(0.1f);
  EXPECT_EQ(Runs(), "7") << "no button was pressed, and the list went on";
  EXPECT_EQ(epm().cmdsList, nullptr);
}

TEST_F(ExerciseCommandsTest, TheCameraSwitchTakesTheFourByThreeCameraWhenNoWideOneIsGiven) {
  Probe(0x43);
  Probe(0x169);
  struct Case {
    const char* aspect;
    u64 wide;
    const char* switched;
  };
  // The expected ids are the decimal forms of the probes: 0x43 is 67 and 0x169 is 361.
  for (const Case& c : std::vector<Case>{{"1", 0, "67"},      // widescreen, only the 4:3 camera
                                         {"1", 0x169, "361"},  // widescreen, both
                                         {"0", 0x169, "67"}}) {  // 4:3 display
    Platform::Settings::Set(Platform::Settings::AspectRatio, c.aspect);
    Platform::SC::Reset();
    TestSupport::ProbeObject::log.clear();
    // In the command the 16:9 camera is at offset 8 and the 4:3 one at 16.
    CmdList l({{0.0f, 1, {{8, c.wide}, {16, 0x43}}}});
    epm().CmdReset(&l.list);
    epm().CmdUpdate(0.1f);
    EXPECT_EQ(Switched(), c.switched) << c.aspect << " " << c.wide;
  }
  // The aspect override is dropped again so that it does not reach later tests.
  Platform::Settings::ResetOverrides();
  Platform::SC::Reset();
}

TEST_F(ExerciseCommandsTest, AStateChangeWaitsForTheListsEnd) {
  Probe(9);
  CmdList l({Script(1.0f, 9)});
  const eExerciseState before = epm().GetState();
  epm().CmdReset(&l.list);
  epm().SetState(eES_WrapUp);
  Update(30, 1.0f / 60.0f);  // half a second
  EXPECT_EQ(epm().GetState(), before) << "the list still runs";
  EXPECT_EQ(Runs(), "");
  // 30 and 31 frames make 61/60 s, just past the one-second delay. The extra frame absorbs the
  // rounding of summing 1/60.
  Update(31, 1.0f / 60.0f);
  EXPECT_EQ(Runs(), "9");
  Update(1);
  EXPECT_EQ(epm().GetState(), eES_WrapUp) << "the change came after the list";
}

TEST_F(ExerciseCommandsTest, SoundMovieAndScriptCommandsReachTheirObjects) {
  constexpr u32 kSoundPlay = 0x3835F5B0, kSoundStop = 0x48B5A5BE, kPlay = 0x0ACC48B8, kStop = 0x0B3550F2,
                kRun = 0x0015A4AF;
  Probe(0x51);
  struct Case {
    Cmd cmd;
    u32 heard;  // 0: nothing
  };
  // Sound and movie commands hold a 32-bit action at 8 and the target's uid at 16, while a script
  // holds its uid at 8. The swapped cases put a valid uid at the wrong offset to show that it is
  // not picked up.
  const Case cases[] = {
      {{0.0f, 2, {{16, 0x51}}, {{8, 0}}}, kSoundPlay},  // action 0 plays
      {{0.0f, 2, {{16, 0x51}}, {{8, 1}}}, kSoundStop},  // any other stops
      {{0.0f, 2, {{16, 0}}, {{8, 0}}}, 0},              // no object
      {{0.0f, 3, {{16, 0x51}}, {{8, 0}}}, kPlay},
      {{0.0f, 3, {{16, 0x51}}, {{8, 7}}}, kStop},
      {{0.0f, 3, {{8, 0x51}}, {{16, 0}}}, 0},           // the movie's uid is at 16
      {{0.0f, 6, {{8, 0x51}}}, kRun},
      {{0.0f, 6, {{16, 0x51}}}, 0},                     // the script's uid is at 8
      {{0.0f, 7, {{8, 0x51}, {16, 0x51}}}, 0},          // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.cmd.kind);
    TestSupport::ProbeObject::log.clear();
    CmdList l({c.cmd});
    epm().CmdReset(&l.list);
    epm().CmdUpdate(0.1f);
    // A single command ends the list in one update, even when it has no target or its kind does
    // nothing.
    EXPECT_EQ(epm().cmdsList, nullptr);
    std::vector<u32> heard;
    for (const auto& d : TestSupport::ProbeObject::log)
      if (d.to == 0x51) heard.push_back(d.event);
    EXPECT_EQ(heard, c.heard ? std::vector<u32>{c.heard} : std::vector<u32>{});
  }
}

TEST_F(ExerciseCommandsTest, TreeAndPositionCommandsNeedTheCurrentExercisesPartTwo) {
  zNPCGeneric* trainer = StudioWithTrainer(0x900);
  ASSERT_NE(trainer, nullptr);
  const zBlackboard* trainerBoard = &trainer->GetBTClient()->blackboard;
  Activate<zDirection>(Insert(0x77, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x77, {4.0f, 0.0f, 5.0f}, 0.0f)));
  const auto place = [&] { return trainer->GetFrameMat()->pos; };
  const xVec3 start = place();
  // Offset 8 names the player's tree and 16 the trainer's. The second command gives no player
  // tree, which separates "zero keeps the old tree" from "the last command wins".
  CmdList trees({{0.0f, 4, {{8, 0xA1}, {16, 0xB2}}}, {0.0f, 4, {{8, 0}, {16, 0xB3}}}});
  CmdList position({{0.0f, 5, {{8, 0x77}}}, {0.0f, 5, {{8, 0}}}});
  auto run = [&](CmdList& l) {
    epm().CmdReset(&l.list);
    // Two commands need two updates, one each; the third is slack.
    for (int i = 0; i < 3; ++i) epm().CmdUpdate(0.1f);
  };
  // Without a current exercise nothing is written or placed.
  run(trees);
  run(position);
  EXPECT_EQ(hooks.player.Tree(), 0u);
  EXPECT_EQ(BoardTree(trainerBoard), 0u);
  EXPECT_TRUE(place().x == start.x && place().y == start.y && place().z == start.z) << "not placed";

  // No session runs here, so the exercise, its part two and the trainer are linked by hand before
  // the exercise is made current.
  MakeCounter(0x1200);
  zExercise2* part2 = MakePart2({.uid = 0x1100, .part1 = 0x1000, .repCounter = 0x1200});
  zExercise* e = MakeExercise({.uid = 0x1000, .part2 = 0x1100, .variants = {{.part2 = 0x1100}}});
  e->Reset();
  part2->Reset();
  part2->FindTrainer();
  epm().currentExercise = e;
  ASSERT_EQ(epm().CurrentPart2(), part2);
  run(trees);
  EXPECT_EQ(hooks.player.Tree(), 0xA1u) << "a zero uid leaves the player's tree as it was";
  // The first command wrote 0xB2, which the second replaced with 0xB3.
  EXPECT_EQ(BoardTree(trainerBoard), 0xB3u) << "the trainer's tree of the second command";
  run(position);
  EXPECT_NEAR(place().x, 4.0f, 1e-5f) << "the trainer on the marker; a zero marker places nothing";
  EXPECT_NEAR(place().z, 5.0f, 1e-5f);
  // The manager and the character pointers outlast this test's objects, so both are cleared before
  // the objects go.
  epm().currentExercise = nullptr;
  zExercise2::ClearCharacters();
}

}  // namespace exercise_commands_test
