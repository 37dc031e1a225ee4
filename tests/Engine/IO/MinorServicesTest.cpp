/*
 * Exercises several small engine services through their public calls: the module registry, the
 * on-screen message list, speech recognition, advertising and the virtual keyboard. Much of the
 * state they touch outlives a single test, so the fixtures reset it on both sides and other tests
 * put back the clock or callbacks they changed. Logger output comes back through a draw callback
 * that appends to a shared list, which the tests compare and clear between updates. Keyboard
 * requests go to a fake game, and the outcome returns through the context's close callback.
 */
#include "Engine/Advertisement/AdvertisementManager.h"
#include "Engine/IO/ScreenLogger/ScreenLogger.h"
#include "Engine/IO/SpeechRecognition/SpeechRecognitionModule.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/System/Module.h"
#include "Engine/System/Time.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/TRCTestSupport.h"
#include "tests/Support/ModuleChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using System::Module;
using ET = Module::EventType;
constexpr u32 Bit(ET e) { return Module::EventBit(e); }

TEST(MinorServices, ModulesAreRegisteredWithTheirEventsAndRelations) {
  // Each row gives a module name, one event mask per stage, then a related module with the events
  // that relation covers; nullptr and 0 mean no relation. The slot matters: the speech module has
  // its events in the third one, which is why its own test calls Startup(2).
  const TestSupport::ModuleWant wants[] = {
      {"IO::NetworkModule", {Bit(ET::Shutdown) | Bit(ET::Update), 0, 0, 0}, nullptr, 0},
      {"VideoCameraModule", {Bit(ET::Update), 0, 0, 0}, nullptr, 0},
      {"screenLoggerModule", {Bit(ET::Startup) | Bit(ET::Update), 0, 0, 0}, "Time", Bit(ET::Startup)},
      {"SpeechRecognitionModule", {0, 0, Bit(ET::Startup) | Bit(ET::Shutdown) | Bit(ET::Update), 0}, nullptr, 0},
      {"PhysicsModule", {Bit(ET::Startup) | Bit(ET::Shutdown), 0, 0, 0}, "Memory::AllocModule", Bit(ET::Startup)},
      {"HavokModule", {0, Bit(ET::Startup) | Bit(ET::Shutdown), 0, 0}, "BootStrapModule", Bit(ET::Startup)},
      {"GlobalsModule",
       {Bit(ET::Startup) | Bit(ET::Shutdown) | Bit(ET::ThreadStart) | Bit(ET::ThreadStop), 0, 0, 0},
       nullptr,
       0},
      {"System::GameWindowModule", {0, 0, 0, 0}, nullptr, 0},
  };
  TestSupport::ExpectRegisteredModules(wants);
}

// Lines in the order they were drawn, each stored as "line:text". Draw only appends, so a test
// must clear this before checking the next update.
std::vector<std::string> gDrawn;
// Stands in for the real line drawing. The length passed in must exclude the terminator, and a
// mismatch fails whichever test is running.
void Draw(const char* text, int length, int line) {
  EXPECT_EQ(static_cast<int>(std::strlen(text)), length);
  gDrawn.push_back(std::to_string(line) + ":" + text);
}

// The message list and the draw function are static, so messages left by one test would show up in
// the next. Unhooking Draw at the end stops later updates from writing to gDrawn.
class ScreenLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IO::ScreenLogger::Clear();
    IO::ScreenLogger::SetDrawLineFunction(Draw);
    gDrawn.clear();
  }
  void TearDown() override {
    IO::ScreenLogger::Clear();
    IO::ScreenLogger::SetDrawLineFunction(nullptr);
  }
};

TEST_F(ScreenLoggerTest, TimedMessagesExpireAndTheRestAreDrawnOnePerLine) {
  // The arguments are text, id and lifetime. A lifetime of 0 means no expiry, so this message
  // stays until it is removed by id.
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("stays", 1, 0.0f));
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("short", 2, 0.5f));
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("long", 3, 2.0f));
  // Leaves "short" with 0.25 and "long" with 1.75.
  IO::ScreenLogger::Update(0.25f);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"0:stays", "1:short", "2:long"}));
  gDrawn.clear();
  IO::ScreenLogger::Update(0.25f);  // "short" reaches 0 and goes
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"0:stays", "1:long"}));
  gDrawn.clear();
  IO::ScreenLogger::RemoveMessage(1);
  IO::ScreenLogger::Update(10.0f);
  EXPECT_TRUE(gDrawn.empty());
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Size(), 0);
}

TEST_F(ScreenLoggerTest, HoldsThirtyTwoMessagesCutToTheirField) {
  std::string longText(100, 'x');
  for (int i = 0; i < IO::ScreenLogger::kMaxMessages; ++i)
    EXPECT_TRUE(IO::ScreenLogger::AddMessage(longText.c_str(), static_cast<u32>(i), 0.0f));
  // Id 99 is not in use, so the refusal comes from the full list and not from a repeated id.
  EXPECT_FALSE(IO::ScreenLogger::AddMessage("one too many", 99, 0.0f));
  // The stored length is that of the cut text, not of the original 100 characters; the terminator
  // comes on top of the 63.
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Front().msgLength, 63);
  EXPECT_EQ(std::strlen(IO::ScreenLogger::gMsgsList.Front().msg), 63u);
}

TEST_F(ScreenLoggerTest, ModulePassesTheTimeSinceItsLastUpdate) {
  Module* m = System::ModuleRegistrator::Find("screenLoggerModule");
  ASSERT_NE(m, nullptr);
  System::TimePrivate::Setup(OS_BUS_CLOCK);
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 2);  // half a second per step
  // Startup comes before the first clock step, so the first Update measures exactly one step of
  // 0.5.
  m->Startup(0);
  IO::ScreenLogger::AddMessage("a second", 5, 1.0f);
  Platform::AdvanceClock();
  m->Update(0);
  // 1.0 - 0.5 leaves 0.5, so the message is still listed; the second step brings it to 0 and it
  // goes.
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Size(), 1);
  Platform::AdvanceClock();
  m->Update(0);
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Size(), 0);
  // The clock and the time setup are shared by the whole process, so both are put back for the
  // tests that follow.
  Platform::UseRealClock();
  System::TimePrivate::Reset();
}

TEST(MinorServices, SpeechRecognitionIsNeverActive) {
  IO::SpeechRecognitionModule* s = IO::GetSpeechRecognitionModule();
  EXPECT_EQ(System::ModuleRegistrator::Find("SpeechRecognitionModule"), s);
  EXPECT_TRUE(s->active);
  // Both flags are raised first so that the checks below prove Startup clears them.
  s->startupSuccess = true;
  s->isStartRecognition = true;
  s->Startup(2);
  EXPECT_FALSE(s->startupSuccess);
  EXPECT_FALSE(s->isStartRecognition);
  EXPECT_FALSE(s->IsActive());
}

// The bodies stay empty because only the addresses of these callbacks are compared.
void TextureCallback(void*, void*) {}
void VideoCallback(void*, const char*) {}

TEST(MinorServices, AdvertisementManagerIsOneStubManager) {
  AdvertisementManager* m = AdvertisementManager::GetAdvertisementManager();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(AdvertisementManager::GetAdvertisementManager(), m);
  EXPECT_EQ(m->EnterZone("LOBBY"), 0);
  EXPECT_EQ(m->EnterZone(nullptr), 0);
  m->Add3DSubscriber(nullptr, "ZONE", nullptr, nullptr);
  // Adding a subscriber is accepted but not counted.
  EXPECT_EQ(m->numSubscribers, 0);
  AdvertisementManager::SetTextureCallbackFunction(TextureCallback);
  AdvertisementManager::SetVideoCallbackFunction(VideoCallback);
  EXPECT_EQ(AdvertisementManager::GetTextureCallbackFunction(), &TextureCallback);
  EXPECT_EQ(AdvertisementManager::GetVideoCallbackFunction(), &VideoCallback);
  // The callbacks are held statically, so they are cleared to keep them out of other tests.
  AdvertisementManager::SetTextureCallbackFunction(nullptr);
  AdvertisementManager::SetVideoCallbackFunction(nullptr);
}

}  // namespace

// --- Virtual keyboard ------------------------------------------------------------

namespace {

// Records every close it is told about. closedSeen copies isClosed from inside the callback, which
// shows that the flag is already set when Closed runs.
struct Entry : IO::VirtualKeyboardShowContext {
  void Closed(IO::CloseType type) override {
    closes.push_back(type);
    closedSeen = isClosed;
  }
  std::vector<IO::CloseType> closes;
  bool closedSeen = false;
};

// Startup serves as the reset here. The contexts are locals of each test, so a pointer kept by the
// module past the end of a test would dangle.
class VirtualKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { IO::GetVirtualKeyboardModule()->Startup(0); }
  void TearDown() override { IO::GetVirtualKeyboardModule()->Startup(0); }
};

TEST_F(VirtualKeyboardTest, ShowsOneKeyboardAtATimeAndReportsHowItClosed) {
  TestSupport::FakeGame game;
  IO::VirtualKeyboardModule* m = IO::GetVirtualKeyboardModule();
  EXPECT_EQ(System::ModuleRegistrator::Find("IO::VirtualKeyboardModule"), m);
  EXPECT_EQ(m->events.stage[0], Bit(ET::Startup) | Bit(ET::Shutdown) | Bit(ET::Update));

  Entry first, second;
  EXPECT_TRUE(first.isClosed);
  EXPECT_EQ(first.maxResultTextSize, 256u);
  std::snprintf(first.defaultText, sizeof first.defaultText, "Ann");
  std::snprintf(first.titleText, sizeof first.titleText, "Name");
  ASSERT_TRUE(IO::VirtualKeyboard_Show(&first));
  ASSERT_EQ(game.keyboards.size(), 1u);
  EXPECT_EQ(game.keyboards[0].defaultText, "Ann");
  EXPECT_EQ(game.keyboards[0].titleText, "Name");
  // A text that was never filled in reaches the game as an empty string.
  EXPECT_EQ(game.keyboards[0].descriptionText, "");
  EXPECT_EQ(game.keyboards[0].maxResultTextSize, 256);
  EXPECT_FALSE(first.isClosed);
  EXPECT_EQ(m->curState, IO::VirtualKeyboardModule::kKeyboardUp);

  // A second request while one is up is refused; the first stays.
  EXPECT_FALSE(IO::VirtualKeyboard_Show(&second));
  EXPECT_EQ(m->currentContext, &first);
  EXPECT_EQ(game.keyboards.size(), 1u);

  IO::VirtualKeyboard_Success();
  EXPECT_EQ(first.closes, (std::vector<IO::CloseType>{IO::CloseType_Success}));
  EXPECT_TRUE(first.closedSeen);
  EXPECT_EQ(m->curState, IO::VirtualKeyboardModule::kIdle);
  EXPECT_EQ(m->currentContext, nullptr);

  // Closing the first keyboard freed the module, so the context refused earlier is now accepted.
  ASSERT_TRUE(IO::VirtualKeyboard_Show(&second));
  IO::VirtualKeyboard_Cancelled();
  EXPECT_EQ(second.closes, (std::vector<IO::CloseType>{IO::CloseType_Cancelled}));
  IO::VirtualKeyboard_Cancelled();  // nothing is up: nobody is told
  IO::VirtualKeyboard_Success();
  EXPECT_EQ(second.closes.size(), 1u);
  EXPECT_EQ(first.closes.size(), 1u);
}

TEST_F(VirtualKeyboardTest, ARefusedKeyboardLeavesTheModuleIdle) {
  Entry entry;
  EXPECT_FALSE(IO::VirtualKeyboard_Show(&entry));  // no game registered
  {
    TestSupport::FakeGame game;
    game.showKeyboard = false;
    EXPECT_FALSE(IO::VirtualKeyboard_Show(&entry));
    // The request did reach this game, which turned it down; the attempt above was made before it
    // existed and is not counted.
    EXPECT_EQ(game.keyboards.size(), 1u);
    EXPECT_TRUE(entry.isClosed);
    EXPECT_EQ(IO::GetVirtualKeyboardModule()->curState, IO::VirtualKeyboardModule::kIdle);
    game.showKeyboard = true;
    // The same context can be tried again after a refusal. This keyboard is deliberately left up
    // when the game goes out of scope, so the Startup below has something to forget.
    EXPECT_TRUE(IO::VirtualKeyboard_Show(&entry));
  }
  IO::GetVirtualKeyboardModule()->Startup(0);  // start-up forgets a keyboard left up
  EXPECT_EQ(IO::GetVirtualKeyboardModule()->currentContext, nullptr);
  EXPECT_EQ(IO::GetVirtualKeyboardModule()->curState, IO::VirtualKeyboardModule::kIdle);
}

}  // namespace
