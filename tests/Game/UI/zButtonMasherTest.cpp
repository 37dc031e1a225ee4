// Button-mash checkers: the press rate over scripted presses, the band
// events each sends itself, decay, starting and stopping; the controller's
// list; the record written by the tools, fixed up as a typed sub-object and
// built by its factory.
#include "Game/UI/zButtonMasher.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zSceneEvents.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace button_masher_test {
namespace {

// A human's input whose pressed and released buttons the test sets.
class ScriptedInput : public zPlayerInputAI {
 public:
  bool IsAI() const override { return false; }
  bool Pressed(u32 which, bool, bool) override { return pressed.count(which) != 0; }
  bool Released(u32 which, bool, bool) override { return released.count(which) != 0; }
  std::set<u32> pressed, released;
};

std::vector<std::string> gLog;

std::string Name(u32 event) {
  for (const char* n : {"NoRateThreshold", "LowRateThreshold", "MedRateThreshold", "HighRateThreshold"})
    if (xStrHash(n) == event) return n;
  return std::to_string(event);
}

void LogChecker(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  if (const std::string n = Name(event); n.find("Threshold") != std::string::npos) gLog.push_back(n);
  static_cast<zButtonMasherMashChecker*>(to)->EventCB(from, event, p);
}

class ButtonMasherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    zButtonMasherController::Init();
    asset.base.baseFlags = eBaseFlag_Enabled;
    asset.buttonId = 3;
    asset.lowRateThreshold = 2.0f;
    asset.medRateThreshold = 4.0f;
    asset.highRateThreshold = 6.0f;
    asset.decayTime = 1.0f;
    asset.decayRate = 0.0f;
  }
  void TearDown() override {
    checkers.clear();
    zButtonMasherController::Init();
  }
  zButtonMasherMashChecker& Make() {
    checkers.push_back(std::make_unique<zButtonMasherMashChecker>(nullptr, &asset));
    zButtonMasherMashChecker& c = *checkers.back();
    c.eventFunc = LogChecker;
    c.playerInput = &input;
    return c;
  }
  // One update in which the button is pressed and released (a whole cycle).
  void Cycle(float dt) {
    input.pressed = input.released = {1u << 3};
    zButtonMasherController::UpdateAll(dt);
    input.pressed.clear();
    input.released.clear();
  }
  void Idle(float dt) { zButtonMasherController::UpdateAll(dt); }
  // Presses every 0.2 s up to a rate of 5, the last cycle counted: no cycle
  // awaits and the timer is 0.
  void Rate5(const zButtonMasherMashChecker& c) {
    Cycle(0.2f);
    Cycle(0.2f);
    Cycle(0.2f);
    Idle(0.2f);
    ASSERT_NEAR(c.curRate, 5.0f, 1e-4f);
    ASSERT_FALSE(c.cycleDone);
  }

  Vuva::Button_Masher_Widget asset{};
  ScriptedInput input;
  std::vector<std::unique_ptr<zButtonMasherMashChecker>> checkers;
};

TEST_F(ButtonMasherTest, PressesEveryFifthOfASecondReachTheMediumBandOnTheSecondCycle) {
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  EXPECT_EQ(gLog, std::vector<std::string>{"NoRateThreshold"});
  EXPECT_TRUE(c.On());
  gLog.clear();
  Cycle(0.2f);  // the press is seen; counted in the next update
  Cycle(0.2f);  // the first completed cycle: no rate yet
  EXPECT_EQ(c.curRate, 0.0f);
  EXPECT_TRUE(gLog.empty());
  Cycle(0.2f);  // the second: 1 / 0.2
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  EXPECT_EQ(gLog, std::vector<std::string>{"MedRateThreshold"});
  Cycle(0.2f);  // the same band again: no event
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(ButtonMasherTest, AButtonOnlyPressedCompletesNoCycle) {
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  input.pressed = {1u << 3};
  Idle(0.1f);
  EXPECT_TRUE(c.pressed);
  EXPECT_FALSE(c.cycleDone);
  input.pressed.clear();
  input.released = {1u << 2};  // another button
  Idle(0.1f);
  EXPECT_FALSE(c.cycleDone);
  input.released = {1u << 3};
  Idle(0.1f);
  EXPECT_TRUE(c.cycleDone);
}

// A button number past the input's bits names no button: reported when the
// checker is made, and no press is ever seen (nor the bit shifted out of
// range).
TEST_F(ButtonMasherTest, AButtonPastTheInputsBitsIsReportedAndNeverPressed) {
  for (u32 b : {32u, 33u, 0x80000000u, 0xFFFFFFFFu}) {
    asset.buttonId = b;
    TestSupport::ReportCapture reports;
    zButtonMasherMashChecker& c = Make();
    EXPECT_TRUE(reports.Has("button " + std::to_string(b) + " has no input bit")) << reports.text();
    zEntEvent(&c, eEvent_Start);
    for (u32 k = 0; k < 32; ++k) input.pressed.insert(1u << k);
    input.pressed.insert(0u);
    input.released = input.pressed;
    c.Update(0.1f);
    EXPECT_FALSE(c.pressed) << b;
    EXPECT_FALSE(c.cycleDone) << b;
    input.pressed.clear();
    input.released.clear();
  }
  asset.buttonId = 31;
  TestSupport::ReportCapture reports;
  zButtonMasherMashChecker& last = Make();
  EXPECT_EQ(reports.text(), "") << "the last bit is a button";
  zEntEvent(&last, eEvent_Start);
  input.pressed = {1u << 31};
  last.Update(0.1f);
  EXPECT_TRUE(last.pressed);
}

TEST_F(ButtonMasherTest, WithoutDecayRateTheRateDropsToZeroOneUpdateAfterTheWait) {
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  Rate5(c);
  gLog.clear();
  // decayTime is 1 s: the timer is 0.5 then 1.0, not beyond it.
  Idle(0.5f);
  Idle(0.5f);
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  EXPECT_TRUE(gLog.empty());
  Idle(0.25f);
  EXPECT_EQ(c.curRate, 0.0f);
  EXPECT_EQ(gLog, std::vector<std::string>{"NoRateThreshold"});
  // A new series: the next completed cycle gives no rate.
  EXPECT_FALSE(c.privateFlags & zButtonMasherMashChecker::doCalcRate);
  Cycle(0.1f);
  Cycle(0.1f);
  EXPECT_EQ(c.curRate, 0.0f);
}

TEST_F(ButtonMasherTest, ADecayRateLowersTheRateStepByStepThroughTheBands) {
  asset.decayRate = 2.0f;
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  Rate5(c);
  gLog.clear();
  Idle(1.0f);  // the timer reaches 1.0: no decay yet
  Idle(0.5f);  // 5 - 1 = 4: not above the medium threshold
  EXPECT_NEAR(c.curRate, 4.0f, 1e-4f);
  EXPECT_EQ(gLog, std::vector<std::string>{"LowRateThreshold"});
  Idle(0.5f);  // 3
  Idle(0.5f);  // 2: not above the low threshold
  EXPECT_NEAR(c.curRate, 2.0f, 1e-4f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"LowRateThreshold", "NoRateThreshold"}));
  Idle(2.0f);  // less than a whole step left: straight to 0
  EXPECT_EQ(c.curRate, 0.0f);
  EXPECT_EQ(gLog.size(), 2u);
}

TEST_F(ButtonMasherTest, BandChangesSendOnlyTheBandReached) {
  // Rates from a previous value to the one a completed cycle gives.
  const struct {
    float from, period;
    const char* event;  // "" for none
  } cases[] = {
      {0.0f, 1.0f / 7.0f, "HighRateThreshold"}, {0.0f, 1.0f / 3.0f, "LowRateThreshold"},
      {0.0f, 1.0f, ""},                         {7.0f, 1.0f / 5.0f, "MedRateThreshold"},
      {7.0f, 1.0f, "NoRateThreshold"},          {3.0f, 1.0f / 7.0f, "HighRateThreshold"},
      {3.0f, 1.0f, "NoRateThreshold"},          {5.0f, 1.0f / 3.0f, "LowRateThreshold"},
      {5.0f, 1.0f / 4.5f, ""},                  {7.0f, 1.0f / 8.0f, ""},
  };
  for (const auto& k : cases) {
    checkers.clear();
    zButtonMasherController::Init();
    zButtonMasherMashChecker& c = Make();
    zEntEvent(&c, zSceneEvent::SceneEnter);
    c.privateFlags |= zButtonMasherMashChecker::doCalcRate;
    c.curRate = k.from;
    c.cycleDone = true;
    gLog.clear();
    Idle(k.period);
    EXPECT_NEAR(c.curRate, 1.0f / k.period, 1e-3f) << k.from << " " << k.period;
    const std::vector<std::string> expected = *k.event ? std::vector<std::string>{k.event} : std::vector<std::string>{};
    EXPECT_EQ(gLog, expected) << k.from << " " << k.period;
  }
}

TEST_F(ButtonMasherTest, StopKeepsTheRateAndStartSendsNoRateAnyway) {
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  Rate5(c);
  gLog.clear();
  zEntEvent(&c, eEvent_Stop);
  EXPECT_FALSE(c.On());
  Cycle(0.2f);
  Idle(5.0f);  // stopped: no time counted, no decay, no presses seen
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  EXPECT_EQ(c.timer, 0.0f);
  EXPECT_FALSE(c.pressed);
  zEntEvent(&c, eEvent_Start);
  EXPECT_EQ(gLog, std::vector<std::string>{"NoRateThreshold"});
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  // Start while on sends nothing.
  zEntEvent(&c, eEvent_Start);
  EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(ButtonMasherTest, ACycleInAnUpdateOfNoTimeLeavesTheRate) {
  zButtonMasherMashChecker& c = Make();
  zEntEvent(&c, zSceneEvent::SceneEnter);
  Cycle(0.2f);
  Cycle(0.2f);
  Cycle(0.2f);  // rate 5; a cycle awaits
  gLog.clear();
  Idle(0.0f);  // timer 0 at the completed cycle
  EXPECT_NEAR(c.curRate, 5.0f, 1e-4f);
  EXPECT_EQ(c.timer, 0.0f);
  EXPECT_TRUE(gLog.empty());
}

TEST_F(ButtonMasherTest, TheListIsSizedAtFirstUseAndRefusesALaterChecker) {
  zButtonMasherMashChecker& a = Make();
  zButtonMasherMashChecker& b = Make();
  EXPECT_EQ(a.objectArrayIdx, 0);
  EXPECT_EQ(b.objectArrayIdx, 1);
  EXPECT_EQ(zButtonMasherController::ObjectCount(), 2);
  EXPECT_EQ(zButtonMasherController::ArraySize(), 0);
  zEntEvent(&b, zSceneEvent::SceneEnter);
  EXPECT_EQ(zButtonMasherController::ArraySize(), 2);
  EXPECT_EQ(zButtonMasherController::At(0), nullptr);
  EXPECT_EQ(zButtonMasherController::At(1), &b);
  // Made after the list was sized: refused, not stored past its end.
  zButtonMasherMashChecker& late = Make();
  EXPECT_EQ(late.objectArrayIdx, 2);
  EXPECT_FALSE(zButtonMasherController::InsertInObjectArray(&late, late.objectArrayIdx));
  EXPECT_EQ(zButtonMasherController::ArraySize(), 2);
  // Only the listed checker is updated.
  zEntEvent(&a, eEvent_Start);
  zEntEvent(&late, eEvent_Start);
  Idle(0.5f);
  EXPECT_EQ(a.timer, 0.0f);
  EXPECT_EQ(late.timer, 0.0f);
  EXPECT_EQ(b.timer, 0.5f);
  // A checker destroyed leaves its place.
  checkers[1].reset();
  EXPECT_EQ(zButtonMasherController::At(1), nullptr);
  Idle(0.5f);
  // Init forgets the list and the count.
  zButtonMasherController::Init();
  EXPECT_EQ(zButtonMasherController::ObjectCount(), 0);
  EXPECT_EQ(zButtonMasherController::ArraySize(), 0);
}

class ButtonMasherRecordTest : public TestSupport::ObjectWorld {};

TEST_F(ButtonMasherRecordTest, TheToolsWriteItsRecordAndTheFactoryBuildsAChecker) {
  const u32 hash = xStrHash("Button_Masher_Widget");
  ASSERT_EQ(Schema::FindWmlCase(hash), &Vuva::kButtonMasherWidgetRecord);
  zButtonMasherController::Init();

  Tools::SchemaWriter w(Vuva::kButtonMasherWidgetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x7300, hash, eBaseFlag_Enabled);
  root.SetU64("Player", 0x7301).Set("Button", 2u).Set("Low_Rate_Threshold", 1.5f);
  root.Set("Medium_Rate_Threshold", 3.5f).Set("High_Rate_Threshold", 5.5f);
  root.Set("Time_Before_Decay", 0.75f).Set("Decay_Rate", 0.25f);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {{xStrHash("HighRateThreshold"), eEvent_Reset, 0x7400}});
  const std::vector<u8> written = w.Finish();

  std::vector<u8> store(written.size() + 8, 0);
  u8* blob = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
  std::memcpy(blob, written.data(), written.size());
  ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(blob), static_cast<int>(hash), blob,
                               static_cast<u32>(written.size())));
  const auto* asset = reinterpret_cast<const Vuva::Button_Masher_Widget*>(blob);
  EXPECT_EQ(static_cast<u64>(asset->playerId), 0x7301u);
  EXPECT_EQ(static_cast<u32>(asset->buttonId), 2u);
  EXPECT_EQ(static_cast<float>(asset->highRateThreshold), 5.5f);
  EXPECT_EQ(static_cast<float>(asset->decayRate), 0.25f);
  ASSERT_EQ(asset->EventLinksNew.EventLinksArray.count, 1u);
  EXPECT_EQ(static_cast<u64>(asset->EventLinksNew.EventLinksArray.data.Get()[0].dstAssetID), 0x7400u);

  World::Entity* e = Vuva::Button_Masher_Widget::Create(nullptr, blob);
  auto* checker = dynamic_cast<zButtonMasherMashChecker*>(e);
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->asset, asset);
  EXPECT_EQ(checker->id, 0x7300u);
  EXPECT_EQ(checker->button, 2u);
  EXPECT_EQ(checker->linkArray, &asset->EventLinksNew);
  EXPECT_EQ(checker->objectArrayIdx, 0);
  EXPECT_FALSE(checker->On());
  // No player with that uid: no input, and updates see no presses.
  EXPECT_EQ(checker->playerInput, nullptr);
  zEntEvent(checker, zSceneEvent::SceneEnter);
  zButtonMasherController::UpdateAll(0.5f);
  EXPECT_EQ(checker->timer, 0.5f);
  checker->Deactivate();
  EXPECT_EQ(zButtonMasherController::At(0), nullptr);
  zButtonMasherController::Init();
}

}  // namespace
}  // namespace button_masher_test
