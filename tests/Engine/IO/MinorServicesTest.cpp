#include "Engine/Advertisement/AdvertisementManager.h"
#include "Engine/IO/ConsoleRequirements.h"
#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/IO/ScreenLogger/ScreenLogger.h"
#include "Engine/IO/SpeechRecognition/SpeechRecognitionModule.h"
#include "Engine/IO/VirtualKeyboard/VirtualKeyboard.h"
#include "Engine/System/Module.h"
#include "Engine/System/Time.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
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

std::vector<std::string> gDrawn;
void Draw(const char* text, int length, int line) {
  EXPECT_EQ(static_cast<int>(std::strlen(text)), length);
  gDrawn.push_back(std::to_string(line) + ":" + text);
}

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
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("stays", 1, 0.0f));
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("short", 2, 0.5f));
  EXPECT_TRUE(IO::ScreenLogger::AddMessage("long", 3, 2.0f));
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
  EXPECT_FALSE(IO::ScreenLogger::AddMessage("one too many", 99, 0.0f));
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Front().msgLength, 63);
  EXPECT_EQ(std::strlen(IO::ScreenLogger::gMsgsList.Front().msg), 63u);
}

TEST_F(ScreenLoggerTest, ModulePassesTheTimeSinceItsLastUpdate) {
  Module* m = System::ModuleRegistrator::Find("screenLoggerModule");
  ASSERT_NE(m, nullptr);
  System::TimePrivate::Setup(OS_BUS_CLOCK);
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 2);  // half a second per step
  m->Startup(0);
  IO::ScreenLogger::AddMessage("a second", 5, 1.0f);
  Platform::AdvanceClock();
  m->Update(0);
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Size(), 1);
  Platform::AdvanceClock();
  m->Update(0);
  EXPECT_EQ(IO::ScreenLogger::gMsgsList.Size(), 0);
  Platform::UseRealClock();
  System::TimePrivate::Reset();
}

TEST(MinorServices, SpeechRecognitionIsNeverActive) {
  IO::SpeechRecognitionModule* s = IO::GetSpeechRecognitionModule();
  EXPECT_EQ(System::ModuleRegistrator::Find("SpeechRecognitionModule"), s);
  EXPECT_TRUE(s->active);
  s->startupSuccess = true;
  s->isStartRecognition = true;
  s->Startup(2);
  EXPECT_FALSE(s->startupSuccess);
  EXPECT_FALSE(s->isStartRecognition);
  EXPECT_FALSE(s->IsActive());
}

void TextureCallback(void*, void*) {}
void VideoCallback(void*, const char*) {}

TEST(MinorServices, AdvertisementManagerIsOneStubManager) {
  AdvertisementManager* m = AdvertisementManager::GetAdvertisementManager();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(AdvertisementManager::GetAdvertisementManager(), m);
  EXPECT_EQ(m->EnterZone("LOBBY"), 0);
  EXPECT_EQ(m->EnterZone(nullptr), 0);
  m->Add3DSubscriber(nullptr, "ZONE", nullptr, nullptr);
  EXPECT_EQ(m->numSubscribers, 0);
  AdvertisementManager::SetTextureCallbackFunction(TextureCallback);
  AdvertisementManager::SetVideoCallbackFunction(VideoCallback);
  EXPECT_EQ(AdvertisementManager::GetTextureCallbackFunction(), &TextureCallback);
  EXPECT_EQ(AdvertisementManager::GetVideoCallbackFunction(), &VideoCallback);
  AdvertisementManager::SetTextureCallbackFunction(nullptr);
  AdvertisementManager::SetVideoCallbackFunction(nullptr);
}

}  // namespace

// --- Virtual keyboard, default player names, console-requirement services --------


namespace {

struct KeyboardCall {
  std::string defaultText, title, description;
  int max;
};
std::vector<KeyboardCall> gKeyboardCalls;
bool gGameShowsKeyboard = true;
bool ShowKeyboard(const char* d, const char* t, const char* desc, int max) {
  gKeyboardCalls.push_back({d, t, desc, max});
  return gGameShowsKeyboard;
}

struct Entry : IO::VirtualKeyboardShowContext {
  void Closed(IO::CloseType type) override {
    closes.push_back(type);
    closedSeen = isClosed;
  }
  std::vector<IO::CloseType> closes;
  bool closedSeen = false;
};

class VirtualKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gKeyboardCalls.clear();
    gGameShowsKeyboard = true;
    IO::ConsoleRequirements::Register({nullptr, &ShowKeyboard, nullptr});
    IO::GetVirtualKeyboardModule()->Startup(0);
  }
  void TearDown() override {
    IO::ConsoleRequirements::Unregister();
    IO::GetVirtualKeyboardModule()->Startup(0);
  }
};

TEST_F(VirtualKeyboardTest, ShowsOneKeyboardAtATimeAndReportsHowItClosed) {
  IO::VirtualKeyboardModule* m = IO::GetVirtualKeyboardModule();
  EXPECT_EQ(System::ModuleRegistrator::Find("IO::VirtualKeyboardModule"), m);
  EXPECT_EQ(m->events.stage[0], Bit(ET::Startup) | Bit(ET::Shutdown) | Bit(ET::Update));

  Entry first, second;
  EXPECT_TRUE(first.isClosed);
  EXPECT_EQ(first.maxResultTextSize, 256u);
  std::snprintf(first.defaultText, sizeof first.defaultText, "Ann");
  std::snprintf(first.titleText, sizeof first.titleText, "Name");
  ASSERT_TRUE(IO::VirtualKeyboard_Show(&first));
  ASSERT_EQ(gKeyboardCalls.size(), 1u);
  EXPECT_EQ(gKeyboardCalls[0].defaultText, "Ann");
  EXPECT_EQ(gKeyboardCalls[0].title, "Name");
  EXPECT_EQ(gKeyboardCalls[0].description, "");
  EXPECT_EQ(gKeyboardCalls[0].max, 256);
  EXPECT_FALSE(first.isClosed);
  EXPECT_EQ(m->curState, IO::VirtualKeyboardModule::kKeyboardUp);

  // A second request while one is up is refused; the first stays.
  EXPECT_FALSE(IO::VirtualKeyboard_Show(&second));
  EXPECT_EQ(m->currentContext, &first);
  EXPECT_EQ(gKeyboardCalls.size(), 1u);

  IO::VirtualKeyboard_Success();
  EXPECT_EQ(first.closes, (std::vector<IO::CloseType>{IO::CloseType_Success}));
  EXPECT_TRUE(first.closedSeen);
  EXPECT_EQ(m->curState, IO::VirtualKeyboardModule::kIdle);
  EXPECT_EQ(m->currentContext, nullptr);

  ASSERT_TRUE(IO::VirtualKeyboard_Show(&second));
  IO::VirtualKeyboard_Cancelled();
  EXPECT_EQ(second.closes, (std::vector<IO::CloseType>{IO::CloseType_Cancelled}));
  IO::VirtualKeyboard_Cancelled();  // nothing is up: nobody is told
  IO::VirtualKeyboard_Success();
  EXPECT_EQ(second.closes.size(), 1u);
  EXPECT_EQ(first.closes.size(), 1u);
}

TEST_F(VirtualKeyboardTest, ARefusedKeyboardLeavesTheModuleIdle) {
  gGameShowsKeyboard = false;
  Entry entry;
  EXPECT_FALSE(IO::VirtualKeyboard_Show(&entry));
  EXPECT_TRUE(entry.isClosed);
  EXPECT_EQ(IO::GetVirtualKeyboardModule()->curState, IO::VirtualKeyboardModule::kIdle);
  IO::ConsoleRequirements::Unregister();  // no game keyboard at all
  EXPECT_FALSE(IO::VirtualKeyboard_Show(&entry));
  gGameShowsKeyboard = true;
  IO::ConsoleRequirements::Register({nullptr, &ShowKeyboard, nullptr});
  EXPECT_TRUE(IO::VirtualKeyboard_Show(&entry));
  IO::GetVirtualKeyboardModule()->Startup(0);  // start-up forgets a keyboard left up
  EXPECT_EQ(IO::GetVirtualKeyboardModule()->currentContext, nullptr);
}

const char* gSlotNames[4];
int gAskedPort = -1;
const char* SavePlayerName(int slot, int port) {
  gAskedPort = port;
  return slot >= 1 && slot <= 3 ? gSlotNames[slot] : nullptr;
}
const char* Strings(const char* key, unsigned* length) {
  if (std::strcmp(key, "MNU_GENERIC_NAME") != 0) return nullptr;
  if (length) *length = 6;
  return "Player";
}
int UIPort() { return 2; }

TEST(NiceName, IsTheFirstGenericNameNoSaveSlotHolds) {
  IO::ConsoleRequirements::Register({nullptr, nullptr, &SavePlayerName});
  IO::SetFindStringFunction(Strings);
  IO::Network::Comm::SetUIPlayerPortFunction(UIPort);
  auto* sys = IO::Network::Comm::GetSystem();
  struct Case {
    const char* slots[3];
    int number;
    const char* name;
  } cases[] = {
      {{nullptr, nullptr, nullptr}, 0, "Player"},
      {{"Player", "Player 1", nullptr}, 2, "Player 2"},
      {{nullptr, "Player 1", "Player"}, 2, "Player 2"},
      {{"Player 2", "Player", ""}, 1, "Player 1"},
      {{"Player", "Player 1", "Player 2"}, 3, "Player 3"},
      {{"player", "Player ", "Ann"}, 0, "Player"},  // names match exactly
  };
  for (const Case& c : cases) {
    for (int s = 0; s < 3; ++s) gSlotNames[s + 1] = c.slots[s];
    EXPECT_EQ(sys->GetNiceNameNumber(), c.number) << c.name;
    char name[IO::Network::Comm::NetSystemWii::kNiceNameSize];
    sys->GetNiceName(name);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(gAskedPort, 2);  // the menu player's port
  char small[5];
  sys->GetNiceName(small, sizeof small);
  EXPECT_STREQ(small, "Play");
  IO::SetFindStringFunction(nullptr);
  gSlotNames[1] = gSlotNames[2] = gSlotNames[3] = nullptr;
  char keyName[32];
  sys->GetNiceName(keyName, sizeof keyName);
  EXPECT_STREQ(keyName, "MNU_GENERIC_NAME");  // no text: the key shows
  IO::Network::Comm::SetUIPlayerPortFunction(nullptr);
  IO::ConsoleRequirements::Unregister();
}

std::string gReported;
void Capture(const char* text) { gReported += text; }

TEST(ConsoleRequirementServices, FallBackUntilRegistered) {
  IO::ConsoleRequirements::Unregister();
  gReported.clear();
  Platform::SetReportSink(Capture);
  IO::ConsoleRequirements::ShowMessageBox("  -123 - hello", true);
  Platform::SetReportSink(nullptr);
  EXPECT_NE(gReported.find("-123 - hello"), std::string::npos);
  EXPECT_FALSE(IO::ConsoleRequirements::ShowVirtualKeyboard("", "", "", 8));
  EXPECT_EQ(IO::ConsoleRequirements::GetSavePlayerName(1, 0), nullptr);
  EXPECT_EQ(IO::Network::Comm::GetUIPlayerPort(), 0);
}

}  // namespace
