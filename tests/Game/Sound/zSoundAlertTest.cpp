// Sound alerts: the settings stack and which NPCs hear an alert.
#include "Game/Sound/zSoundAlert.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/PlacedNpc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sound_alert_test {
namespace {

// Emits sound alerts in a test scene and checks who hears them, and which settings supply the
// ranges. Hear is set as the event function of the placed NPCs and writes what reaches them into
// gHeard as text, in order of delivery, so a test compares one whole list. The list is global
// because an event function is a plain function with no place for a context. Settings join a
// static stack when they are built and leave it when destroyed, so a test must start with that
// stack empty.
std::vector<std::string> gHeard;

// Renders three kinds of event: an alert as "1:ALERT_SECONDS=5", a semi-alert as "2:semi 7,8,9"
// with the place heard, and anything else as its number. The parameter block is read by byte
// offset. Coordinates are cut to whole numbers, so tests use whole ones.
void Hear(xBase*, xBase* to, u32 event, Vuva::EventAny* p) {
  std::string s = std::to_string(to->id) + ":";
  if (event == 0x22B9D578 && p) {  // the blackboard write
    s += p->U32(0) == xStrHash("ALERT_SECONDS") ? "ALERT_SECONDS=" : "?=";
    s += std::to_string(p->S32(20));
  } else if (event == SoundAlert::kNPCSoundSemiAlert && p) {
    s += "semi " + std::to_string(static_cast<int>(p->F32(0))) + "," + std::to_string(static_cast<int>(p->F32(4))) +
         "," + std::to_string(static_cast<int>(p->F32(8)));
  } else {
    s += std::to_string(event);
  }
  gHeard.push_back(s);
}

Vuva::zSoundAlertSettingsAsset Ranges(float closeAlert, float closeSemi) {
  Vuva::zSoundAlertSettingsAsset a{};
  a.base.id = 0x77;
  a.CloseAlertRange = closeAlert;
  a.CloseSemiAlertRange = closeSemi;
  a.FarAlertRange = 100.0f;
  a.FarSemiAlertRange = 200.0f;
  return a;
}

class SoundAlertTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    gHeard.clear();
    StartScene();
    ASSERT_EQ(SoundAlert::soundAlertSettingsStack_Size, 0);
  }
  // The scene's list holds bare pointers to the NPCs, so they are taken out before the vector
  // destroys them, and while the fixture's scene still exists.
  void TearDown() override {
    settings.clear();  // each leaves the stack as it goes
    for (auto& n : npcs) globals.sceneCur->baseInfo[Util::RTTID_NPCGeneric].entz.Remove(n.get());
    FrameFixture::TearDown();
  }
  // Copies the asset to the heap because the settings object keeps working from its address, while
  // callers pass a temporary from Ranges.
  zSoundAlertSettings* Settings(const Vuva::zSoundAlertSettingsAsset& a) {
    assets.push_back(std::make_unique<Vuva::zSoundAlertSettingsAsset>(a));
    settings.push_back(std::make_unique<zSoundAlertSettings>(nullptr, assets.back().get()));
    return settings.back().get();
  }
  void Npc(u64 uid, xVec3 at, Teams_MIRB team) {
    npcs.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, Util::RTTID_NPCGeneric, &at));
    npcs.back()->teamNumber = team;
    npcs.back()->eventFunc = Hear;
    globals.sceneCur->baseInfo[Util::RTTID_NPCGeneric].entz.Append(npcs.back().get());
  }
  std::vector<std::unique_ptr<Vuva::zSoundAlertSettingsAsset>> assets;
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs;
  std::vector<std::unique_ptr<zSoundAlertSettings>> settings;
};

// The four NPCs cover the cases at ranges 10 and 20: 5 away is alerted, 15 away hears where, 25
// away hears nothing, and the one at 1 is of another team.
TEST_F(SoundAlertTest, EnemiesInAlertRangeGoOnAlertThoseInSemiRangeHearWhere) {
  Settings(Ranges(10.0f, 20.0f));
  Npc(1, {5, 0, 0}, MIRB_BADDY_NPCS);
  Npc(2, {0, 15, 0}, MIRB_BADDY_NPCS);
  Npc(3, {0, 0, 25}, MIRB_BADDY_NPCS);
  Npc(4, {1, 0, 0}, MIRB_TEAM_NONE);
  const xVec3 origin{0, 0, 0};
  SoundAlert::EmitSoundAlert(origin, Vuva::eSoundAlertClass_Close);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"1:ALERT_SECONDS=5", "2:semi 0,0,0"}));

  // The full form: another team, the sound heard elsewhere.
  gHeard.clear();
  // The reach is measured from the origin and not from the place heard. NPC 4 is 1 from the origin
  // but about 13.5 from (7, 8, 9), which would have given a semi-alert.
  const xVec3 heard{7, 8, 9};
  SoundAlert::EmitSoundAlert(origin, Vuva::eSoundAlertClass_Close, heard, MIRB_TEAM_NONE);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"4:ALERT_SECONDS=5"}));
  npcs[3]->teamNumber = MIRB_BADDY_NPCS;
  npcs[3]->model.Mat.pos = {0, 12, 0};
  gHeard.clear();
  SoundAlert::EmitSoundAlert(origin, Vuva::eSoundAlertClass_Close, heard, MIRB_BADDY_NPCS);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"1:ALERT_SECONDS=5", "2:semi 7,8,9", "4:semi 7,8,9"}));

  // Classes without ranges, and no class, reach nobody; an NPC not activated neither.
  gHeard.clear();
  for (Vuva::eSoundAlertClass c :
       {Vuva::eSoundAlertClass_None, Vuva::eSoundAlertClass_VeryClose, Vuva::eSoundAlertClass_Medium,
        static_cast<Vuva::eSoundAlertClass>(7)})
    SoundAlert::EmitSoundAlert(origin, c);
  npcs[0]->activated = false;
  // From (5, 0, 0) NPC 2 is about 15.8 away and NPC 4 is 13, both in semi range. NPC 3 is about
  // 25.5 away.
  SoundAlert::EmitSoundAlert(npcs[0]->model.Mat.pos, Vuva::eSoundAlertClass_Close);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"2:semi 5,0,0", "4:semi 5,0,0"})) << "not the NPC asleep at the spot";
}

TEST_F(SoundAlertTest, TheStackKeepsFiveAndASceneExitBringsTheGlobalSettingsBack) {
  // Starting from -1 proves that the call writes zeros when there are no settings.
  float alert = -1, semi = -1;
  SoundAlert::GetSoundAlertClassRanges(Vuva::eSoundAlertClass_Far, &alert, &semi);
  EXPECT_EQ(alert, 0.0f) << "no settings";
  EXPECT_EQ(semi, 0.0f);

  zSoundAlertSettings* global = Settings(Ranges(10.0f, 20.0f));
  EXPECT_EQ(SoundAlert::soundAlertSettings, global);
  // With the global settings at the bottom, i from 0 to 3 fills the five places. The last, with
  // 34, finds no room, so the one in force is settings[4], with 33.
  for (int i = 0; i < 5; ++i) Settings(Ranges(30.0f + static_cast<float>(i), 40.0f));
  EXPECT_EQ(SoundAlert::soundAlertSettingsStack_Size, 5);
  EXPECT_EQ(SoundAlert::soundAlertSettings, settings[4].get()) << "the sixth is not stacked";
  SoundAlert::GetSoundAlertClassRanges(Vuva::eSoundAlertClass_Close, &alert, &semi);
  EXPECT_EQ(alert, 33.0f);
  EXPECT_EQ(semi, 40.0f);

  SoundAlert::SceneExit();
  EXPECT_EQ(SoundAlert::soundAlertSettingsStack_Size, 1);
  EXPECT_EQ(SoundAlert::soundAlertSettings, global);
  SoundAlert::GetSoundAlertClassRanges(Vuva::eSoundAlertClass_Close, &alert, &semi);
  EXPECT_EQ(alert, 10.0f);
  // A second exit finds a single entry and must leave it there.
  SoundAlert::SceneExit();
  EXPECT_EQ(SoundAlert::soundAlertSettings, global) << "the global settings stay";
}

}  // namespace
}  // namespace sound_alert_test
