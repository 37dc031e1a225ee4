#include "Platform/GX/GXHost.h"
#include "Platform/HBM/HBM.h"
#include "Platform/HBM/HBMHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, int>> gSounds;

class HBMTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Platform::HBM::Reset();
    Platform::GX::Reset();
    Platform::SetReportSink([](const char*) {});
    gSounds.clear();
    info = HBMDataInfo{};
    info.layoutBuf = info.spkSeBuf = info.msgBuf = info.configBuf = info.mem = &dummy;
    info.sound_callback = [](int evt, int num) {
      gSounds.push_back({evt, num});
      return 0;
    };
    info.adjust = HBMVec2{1.5f, 1.0f};
  }
  void TearDown() override {
    Platform::Settings::Set(Platform::Settings::HomeMenuChoice, nullptr);
    Platform::Settings::Set(Platform::Settings::HomeMenuFrames, nullptr);
    Platform::SetReportSink(nullptr);
    Platform::HBM::Reset();
  }

  // Opens the menu and runs it; answers the HBMCalc call that ended it (1
  // for the first) and the answer.
  std::pair<int, int> Run(int limit = 100) {
    HBMCreate(&info);
    HBMInit();
    HBMControllerData data{};
    for (int call = 1; call <= limit; ++call) {
      HBMSelectBtnNum answer = HBMCalc(&data);
      if (answer != HBM_SELECT_NULL) return {call, answer};
    }
    return {-1, HBM_SELECT_NULL};
  }

  HBMDataInfo info;
  int dummy = 0;
};

TEST_F(HBMTest, AnswersTheScriptedButtonAfterItsFrames) {
  struct Case {
    const char* choice;
    const char* frames;
    int call;
    int answer;
  } cases[] = {
      {nullptr, nullptr, 60, HBM_SELECT_HOMEBTN},  // the defaults
      {"1", "5", 5, HBM_SELECT_BTN1},
      {"2", "1", 1, HBM_SELECT_BTN2},
      {"2", "0", 1, HBM_SELECT_BTN2},   // at least one frame
      {"7", "3", 3, HBM_SELECT_HOMEBTN},  // no such button: back to the program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.choice ? c.choice : "default") + " after " + (c.frames ? c.frames : "default"));
    Platform::Settings::Set(Platform::Settings::HomeMenuChoice, c.choice);
    Platform::Settings::Set(Platform::Settings::HomeMenuFrames, c.frames);
    gSounds.clear();
    EXPECT_EQ(Run(), std::make_pair(c.call, c.answer));
    EXPECT_EQ(HBMGetSelectBtnNum(), c.answer);
    EXPECT_FALSE(Platform::HBM::GetState().open);
    EXPECT_EQ(gSounds, (std::vector<std::pair<int, int>>{{HBM_SOUND_EVENT_OPEN, 0}, {HBM_SOUND_EVENT_SELECT, c.answer}}));
    HBMDelete();
  }
}

TEST_F(HBMTest, BlackOutEndsTheMenuBackToTheProgram) {
  Platform::Settings::Set(Platform::Settings::HomeMenuChoice, "2");
  Platform::Settings::Set(Platform::Settings::HomeMenuFrames, "1000");
  HBMCreate(&info);
  HBMInit();
  HBMControllerData data{};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
  int calls = 0;
  HBMSelectBtnNum answer = HBM_SELECT_NULL;
  u32 lastAlpha = 0;
  while (answer == HBM_SELECT_NULL && calls < 100) {
    HBMStartBlackOut();  // the program asks every frame; the fade starts once
    HBMDraw();
    // The fade is the last quad drawn, black, more opaque each frame.
    Platform::GX::Frame f = Platform::GX::CurrentFrame();
    u32 alpha = f.draws.back().vertices[0].color;
    EXPECT_GE(alpha, lastAlpha);
    lastAlpha = alpha;
    answer = HBMCalc(&data);
    ++calls;
  }
  EXPECT_EQ(answer, HBM_SELECT_HOMEBTN);
  EXPECT_EQ(calls, 10);
  EXPECT_GT(lastAlpha, 0u);
}

TEST_F(HBMTest, DrawsTheRemotesCursorsInItsAdjustedSpace) {
  HBMCreate(&info);
  HBMInit();
  HBMSetAdjustFlag(TRUE);
  KPADStatus reading{};
  HBMControllerData data{};
  data.wiiCon[2].kpad = &reading;
  data.wiiCon[2].pos = HBMVec2{0.5f, -0.5f};
  HBMCalc(&data);
  HBMDraw();
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 4u);  // panel, two buttons, one cursor
  const Platform::GX::Vertex& corner = f.draws.back().vertices[0];
  EXPECT_FLOAT_EQ(corner.pos[0], 0.5f * 304.0f * 1.5f - 8.0f);
  EXPECT_FLOAT_EQ(corner.pos[1], 0.5f * 228.0f + 8.0f);  // pointer y runs down, the menu's up
  EXPECT_EQ(Platform::HBM::GetState().controllers.wiiCon[2].pos.x, 0.5f);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

TEST_F(HBMTest, CallsOutOfOrderAnswerWithoutHanging) {
  HBMControllerData data{};
  EXPECT_EQ(HBMCalc(&data), HBM_SELECT_HOMEBTN);  // no menu: nothing keeps the caller looping
  HBMInit();                                      // before HBMCreate: nothing opens
  EXPECT_FALSE(Platform::HBM::GetState().open);
  HBMDraw();
  EXPECT_TRUE(Platform::GX::CurrentFrame().draws.empty());
  HBMCreateSound(nullptr, nullptr, 0);
  HBMUpdateSound();
  EXPECT_TRUE(Platform::HBM::GetState().soundCreated);
  HBMDeleteSound();
  EXPECT_FALSE(Platform::HBM::GetState().soundCreated);
}

}  // namespace
