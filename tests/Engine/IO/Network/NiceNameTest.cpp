#include "Engine/IO/LocalizedText.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Engine/System/Time.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/UI/Strings.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/TRCTestSupport.h"
#include "tests/Support/DiscFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

const char* Strings(const char* key, unsigned* length) {
  if (std::strcmp(key, "MNU_GENERIC_NAME") != 0) return nullptr;
  if (length) *length = 6;
  return "Player";
}
int gAskedPorts = 0;
int UIPort() {
  ++gAskedPorts;
  return 2;
}
int gBootResult = -1;
void BootDone(int result, int) { gBootResult = result; }

// Save slots on a temporary storage folder, listed by a start-up check; each
// case then sets the slots' headers as an enumeration would have read them.
class NiceNameTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    TRC::MsgBoxManager::Instance.Reset();
    TRC::g_saveData.Reset();
    TRC::SaveLoad& save = TRC::trcModule->saveLoad;
    save.Startup();
    gBootResult = -1;
    save.StartBootupCheck(BootDone, 0);
    for (int i = 0; i < 400 && gBootResult < 0; ++i) {
      Platform::AdvanceClock();
      save.Update();
      TRC::MsgBoxManager::Instance.Update();
    }
    ASSERT_EQ(gBootResult, TRC::eSaveResult_OK);
    IO::SetFindStringFunction(Strings);
    IO::Network::Comm::SetUIPlayerPortFunction(UIPort);
  }
  void TearDown() override {
    VQStrings::RegisterLookups();  // the program's look-ups again
    IO::Network::Comm::SetUIPlayerPortFunction(nullptr);
    TRC::g_saveData.Reset();
    TRC::MsgBoxManager::Instance.Reset();
    System::TimePrivate::Reset();
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }

  // Slot 1 to 3 holds a save with that name (null: the slot is empty).
  void SetSlot(int slot, const char* name) {
    TRC::SaveDataHeader* h = TRC::g_saveData.GetHeaderInfoForFile(slot - 1);
    ASSERT_NE(h, nullptr);
    h->empty = name ? 0 : 1;
    std::snprintf(h->playerName, sizeof h->playerName, "%s", name ? name : "");
  }

  TestSupport::FakeGame game;
};

TEST_F(NiceNameTest, IsTheFirstGenericNameNoSaveSlotHolds) {
  auto* sys = IO::Network::Comm::GetSystem();
  struct Case {
    const char* slots[3];
    int number;
    const char* name;
  } cases[] = {
      {{nullptr, nullptr, nullptr}, 0, "Player"},
      {{"Player", "Player 1", nullptr}, 2, "Player 2"},  // the plain name, then " 1": 2
      {{nullptr, "Player 1", "Player"}, 2, "Player 2"},
      {{"Player 2", "Player", ""}, 1, "Player 1"},
      {{"Player", "Player 1", "Player 2"}, 3, "Player 3"},
      {{"player", "Player ", "Ann"}, 0, "Player"},  // names match exactly
  };
  for (const Case& c : cases) {
    for (int s = 0; s < 3; ++s) SetSlot(s + 1, c.slots[s]);
    EXPECT_EQ(sys->GetNiceNameNumber(), c.number) << c.name;
    char name[IO::Network::Comm::NetSystemWii::kNiceNameSize];
    sys->GetNiceName(name);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_GT(gAskedPorts, 0);  // the menu player's port is asked for

  // An emptied slot keeps its old name in the header but no longer counts.
  SetSlot(1, "Player");
  TRC::g_saveData.GetHeaderInfoForFile(0)->empty = 1;
  SetSlot(2, nullptr);
  SetSlot(3, nullptr);
  EXPECT_EQ(sys->GetNiceNameNumber(), 0);

  char small[5];
  sys->GetNiceName(small, sizeof small);
  EXPECT_STREQ(small, "Play");  // bounded and terminated
  IO::SetFindStringFunction(nullptr);
  char keyName[32];
  sys->GetNiceName(keyName, sizeof keyName);
  EXPECT_STREQ(keyName, "MNU_GENERIC_NAME");  // no text: the key shows
}

}  // namespace
