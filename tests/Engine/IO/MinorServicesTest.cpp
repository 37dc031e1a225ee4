#include "Engine/Advertisement/AdvertisementManager.h"
#include "Engine/IO/ScreenLogger/ScreenLogger.h"
#include "Engine/IO/SpeechRecognition/SpeechRecognitionModule.h"
#include "Engine/System/Module.h"
#include "Engine/System/Time.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using System::Module;
using ET = Module::EventType;
constexpr u32 Bit(ET e) { return Module::EventBit(e); }

TEST(MinorServices, ModulesAreRegisteredWithTheirEventsAndRelations) {
  struct Want {
    const char* name;
    u32 mask[4];
    const char* after;  // relation: after this module for `afterEvents`
    u32 afterEvents;
  } wants[] = {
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
  for (const Want& w : wants) {
    Module* m = System::ModuleRegistrator::Find(w.name);
    ASSERT_NE(m, nullptr) << w.name;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(m->events.stage[p], w.mask[p]) << w.name << " phase " << p;
    int count = -1;
    const System::RelativePriority* rel = m->GetPriority(count);
    if (!w.after) {
      EXPECT_EQ(count, 0) << w.name;
      continue;
    }
    ASSERT_EQ(count, 1) << w.name;
    EXPECT_EQ(rel[0].order, System::PRIORITY_AFTER);
    EXPECT_EQ(rel[0].associate, System::ModuleRegistrator::Find(w.after)) << w.name;
    EXPECT_EQ(rel[0].events, w.afterEvents);
  }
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
