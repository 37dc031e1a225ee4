// A demo: a menu movie's movie-call script asks the language and the save
// slots' headers of a storage folder that holds one save, in slot 2; the
// recording host logs the answers, and the header list shows slot 2 alone
// holding a save. And the save data's space check tells the playing menu,
// through the Flash module as it starts, whether the slot holds a save.
#include "Core/x/xstransvc.h"
#include "Engine/System/Time.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Game/Scene/zSaveLoad.h"
#include "Platform/NAND/NAND.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/DiscFixture.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace SaveSlotsDemoTest {

using MovieCallTest::Strings;

constexpr s64 kStepTicks = OS_TIMER_CLOCK / 60;

int gDone = -1;
void Done(int result, int) { gDone = result; }

class SaveSlotsDemo : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    storage.Up();
    Platform::UseFixedStepClock(kStepTicks);
    Platform::AdvanceClockTicks(1000 * OS_TIMER_CLOCK);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    TRC::MsgBoxManager::Instance.Reset();
    TRC::g_saveData.Reset();
    save.Startup();
    zSaveSetFacade(&save);
  }
  void TearDown() override {
    zSaveSetFacade(nullptr);
    TRC::MsgBoxManager::Instance.Reset();
    TRC::g_saveData.Reset();
    TRC::g_saveData.facade = nullptr;
    System::TimePrivate::Reset();
    Platform::UseRealClock();
    storage.Down();
    Fixture::TearDown();
  }
  // Slot n's file in the title's storage folder: a header naming the
  // player, then a payload.
  void WriteSlot(int n, const char* player) {
    std::vector<unsigned char> payload(100, 0x5A);
    TRC::SaveDataHeader h = TRC::MakeInitialisedHeader();
    h.empty = 0;
    std::snprintf(h.playerName, sizeof h.playerName, "%s", player);
    h.actualDataSize = static_cast<s32>(payload.size());
    h.saveDataCRC = OSCalcCRC32(payload.data(), static_cast<u32>(payload.size()));
    std::vector<unsigned char> image(TRC::SaveData::kFileSize, 0);
    std::memcpy(image.data(), &h, sizeof h);
    std::memcpy(image.data() + TRC::SaveData::kHeaderSize, payload.data(), payload.size());
    char home[NAND_MAX_PATH];
    NANDGetHomeDir(home);
    std::ofstream out(storage.StoragePath(home) + "/default" + std::to_string(n) + ".sav", std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // The facade reads the slots' headers.
  void Enumerate() {
    gDone = -1;
    save.EnumerateFiles(Done, 0);
    for (int i = 0; i < 400 && gDone < 0; ++i) {
      Platform::AdvanceClock();
      save.Update();
    }
    ASSERT_EQ(gDone, TRC::eSaveResult_OK);
  }

  TestSupport::DiscFolders storage;
  TRC::SaveLoad save;
};

TEST_F(SaveSlotsDemo, TheScriptReadsTheLanguageAndAHeaderListWithSlotTwoAlone) {
  WriteSlot(2, "Anna");
  Enumerate();
  ASSERT_NE(save.GetSaveDesc(2, 0), nullptr);
  std::string error;
  ASSERT_TRUE(Platform::GFx::LoadScript("movie-calls 1\n"
                                        "movie menu.gfx\n"
                                        "after 2 call SYST:GetLanguage\n"
                                        "after 2 call SAVE:GetHeaders\n"
                                        "after 3 call SAVE:GetPlayerName 2 expect \"Anna\"\n"
                                        "after 3 call SAVE:IsSlotEmpty 2 expect false\n"
                                        "after 3 call SAVE:IsSlotEmpty 1\n",
                                        &error))
      << error;
  Menu();
  Step();
  Step();
  Platform::GFx::Value array;
  array.kind = Platform::GFx::Value::Array;
  Strings answers;
  for (const Platform::GFx::ViewCall& c : Platform::GFx::FindViewLog("menu.gfx", 1)->calls)
    if (c.id == Platform::GFx::ViewCallId::ExternalCall) answers.push_back(c.path + " " + c.result.ToString());
  EXPECT_EQ(answers, (Strings{"SYST:GetLanguage \"" + std::string(xSTGetLocalizationCode()) + "\"",
                              "SAVE:GetHeaders " + array.ToString(),
                              "SAVE:GetPlayerName \"Anna\"", "SAVE:IsSlotEmpty false", "SAVE:IsSlotEmpty true"}));
  EXPECT_EQ(Platform::GFx::CheckFailures(), 0);

  // The list itself: the storage's empty slots 1 and 3 read as empty, slot 2 holds the save.
  GFxValue result;
  zScaleformCalls::Call call{menu, &result, view, nullptr, 0};
  zScaleformCalls::RunCall(call, "SAVE:GetHeaders");
  ASSERT_EQ(result.GetArraySize(), 3u);
  for (unsigned i : {0u, 1u, 2u}) {
    GFxValue e, isEmpty;
    ASSERT_TRUE(result.GetElement(i, &e));
    ASSERT_TRUE(e.GetMember("isEmpty", &isEmpty)) << i;
    EXPECT_EQ(isEmpty.GetNumber(), i == 1 ? 0.0 : 1.0) << i;
  }
}

TEST_F(SaveSlotsDemo, ASpaceCheckTellsThePlayingMenuWhetherTheSlotHoldsASave) {
  WriteSlot(2, "Anna");
  Enumerate();
  Menu();
  ASSERT_TRUE(Platform::GFx::DefineFunction(view->pMovieUpd, "_root.driver.setSavedDataDetected",
                                            [](const GFxValue*, unsigned, GFxValue*) { return true; }));
  for (int slot : {2, 1}) {
    gDone = -1;
    save.CheckSpace(slot, 1000, 0, Done);
    for (int i = 0; i < 400 && gDone < 0; ++i) {
      Platform::AdvanceClock();
      save.Update();
    }
    EXPECT_EQ(gDone, TRC::eSaveResult_OK) << "slot " << slot;
  }
  // The events reach the movie at its next update, before it advances.
  EXPECT_EQ(Replies(), (Strings{"Invoke _root.driver.setSavedDataDetected true",
                                "Invoke _root.driver.setSavedDataDetected false"}));
}

}  // namespace SaveSlotsDemoTest
