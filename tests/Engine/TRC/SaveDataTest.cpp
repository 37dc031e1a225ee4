#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Time.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/Host/Settings.h"
#include "Platform/NAND/NANDHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/RunOutcome.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/TRCTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"
#include "tests/Support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Platform::NAND::Call;
using TestSupport::PatternBytes;
using TestSupport::ReadHostFile;
using TRC::g_saveData;
using TRC::MsgBoxManager;
using TRC::SaveDataHeader;
using TRC::TRCMsgBox;

constexpr s64 kStepTicks = OS_TIMER_CLOCK / 60;
constexpr s64 kSecond = OS_TIMER_CLOCK;

std::vector<int> gResults;
void Done(int result, int playerIndex) {
  EXPECT_EQ(playerIndex, 0);
  gResults.push_back(result);
}

void WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file image the console writes for a header and payload.
Bytes Image(const SaveDataHeader& h, const Bytes& payload) {
  Bytes out(TRC::SaveData::kFileSize, 0);
  std::memcpy(out.data(), &h, sizeof h);
  std::copy(payload.begin(), payload.end(), out.begin() + 60);
  return out;
}

// Save data on a temporary storage folder, on a fixed-step clock, with a game
// interface that answers message boxes at once.
class SaveDataTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    Platform::UseFixedStepClock(kStepTicks);
    Platform::AdvanceClockTicks(1000 * kSecond);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    TRC::ResetShutdownStateForTests();
    Platform::ResetButtons();
    Platform::VI::Reset();
    TRC::InitResetCallbacks();
    MsgBoxManager::Instance.Reset();
    g_saveData.Reset();
    save.Startup();
    gResults.clear();
    char homeDir[NAND_MAX_PATH];
    NANDGetHomeDir(homeDir);
    home = StoragePath(homeDir);
  }
  void TearDown() override {
    MsgBoxManager::Instance.Reset();
    TRC::SetShutdownCallback(nullptr);
    TRC::ResetShutdownStateForTests();
    Platform::ResetButtons();
    g_saveData.Reset();
    g_saveData.facade = nullptr;
    for (Platform::Settings::Id id :
         {Platform::Settings::NandBlocks, Platform::Settings::NandFiles, Platform::Settings::NandHomeBlocks})
      Platform::Settings::Set(id, nullptr);
    System::TimePrivate::Reset();
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }

  // One engine step of the console-requirements module.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Platform::AdvanceClock();
      save.Update();
      MsgBoxManager::Instance.Update();
    }
  }
  // Issues a request and steps until the requester has heard (at most max
  // steps), then a few more so that a second answer would show. The answers
  // heard.
  template <typename F>
  std::vector<int> Request(F issue, int max = 400) {
    const size_t before = gResults.size();
    issue();
    for (int i = 0; i < max && gResults.size() == before; ++i) Step();
    Step(10);
    return std::vector<int>(gResults.begin() + static_cast<long>(before), gResults.end());
  }
  // A start-up check that succeeds; the answers heard so far are forgotten.
  void Boot() {
    ASSERT_EQ(Request([&] { save.StartBootupCheck(Done, 0); }), std::vector<int>{TRC::eSaveResult_OK});
    gResults.clear();
  }
  std::vector<int> Save(int slot, const Bytes& payload, SaveDataHeader* header = nullptr) {
    SaveDataHeader h = TRC::MakeInitialisedHeader();
    std::snprintf(h.playerName, sizeof h.playerName, "Slot %d", slot);
    SaveDataHeader& desc = header ? *header : h;
    return Request([&] {
      save.SaveData(slot, reinterpret_cast<const char*>(payload.data()), static_cast<int>(payload.size()), desc, Done,
                    0, false);
    });
  }
  std::vector<int> Load(int slot, Bytes* out, size_t size = 4000) {
    out->assign(size, 0xAB);
    return Request([&] { save.LoadData(slot, reinterpret_cast<char*>(out->data()), static_cast<int>(size), Done, 0); });
  }
  void PassInterval() { Platform::AdvanceClockTicks(241 * kSecond); }
  // The blocks the storage's space check still grants.
  static u32 FreeBlocks() {
    u32 lo = 0, hi = 1u << 20;
    while (lo < hi) {
      const u32 mid = lo + (hi - lo + 1) / 2;
      u32 answer = 1;
      if (NANDCheck(mid, 0, &answer) == NAND_RESULT_OK && answer == 0) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
  std::string Slot(int n) const { return home + "/default" + std::to_string(n) + ".sav"; }
  std::string Banner() const { return home + "/banner.bin"; }
  // Answers the box on screen; false when none came up.
  bool Answer(TRCMsgBox::ResponseType response) {
    if (!TestSupport::ShowCurrentBox()) return false;
    MsgBoxManager::Instance.Response(response);
    Step(5);
    return true;
  }
  bool BoxQueued(const char* message) const {
    const MsgBoxManager& m = MsgBoxManager::Instance;
    for (int i = 0; i < m.queueSize; ++i)
      if (std::strcmp(m.msgBoxQueue[i]->message, message) == 0) return true;
    return false;
  }

  TestSupport::FakeGame game;
  TRC::SaveLoad save;
  std::string home;
};

TEST_F(SaveDataTest, FirstBootMakesTheBannerAndThreeEmptySlots) {
  Boot();
  const Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  const unsigned char head[] = {'S', 'B', 'N', 'R', 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(banner.data(), head, sizeof head));
  // The title is the game's comment in UTF-16, big-endian; the comment a space.
  const unsigned char title[] = {0, 'F', 0, 'i', 0, 't', 0, 'n', 0, 'e', 0, 's', 0, 's', 0, 0};
  EXPECT_EQ(0, std::memcmp(banner.data() + 0x20, title, sizeof title));
  EXPECT_EQ(banner[0x61], ' ');
  EXPECT_EQ(banner[9], 0) << "no icon: no animation";

  const Bytes empty = Image(TRC::MakeInitialisedHeader(), {});
  for (int slot = 1; slot <= 3; ++slot) {
    EXPECT_EQ(ReadHostFile(Slot(slot)), empty) << slot;
    ASSERT_NE(save.GetSaveDesc(slot, 0), nullptr);
    EXPECT_EQ(save.GetSaveDesc(slot, 0)->empty, 1);
    EXPECT_EQ(save.GetSaveDesc(slot, 0)->version, 2);
  }
  EXPECT_TRUE(save.saveEnabled);

  // The next boot finds everything and writes nothing.
  Platform::NAND::Reset();
  Boot();
  EXPECT_EQ(Platform::NAND::CallCount(Call::Create), 0);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Write), 0);
  EXPECT_EQ(Platform::NAND::CallCount(Call::Read), 3) << "the three headers were read";
}

TEST_F(SaveDataTest, BootRepairsOnlyTheMissingFiles) {
  Boot();
  PassInterval();
  for (int slot = 1; slot <= 3; ++slot) {
    ASSERT_EQ(Save(slot, PatternBytes(1000 + slot, slot)), std::vector<int>{0});
    save.ForceNextSave();
  }
  const Bytes banner = ReadHostFile(Banner());
  Bytes before[4];
  int empty[4] = {};
  for (int slot = 1; slot <= 3; ++slot) before[slot] = ReadHostFile(Slot(slot));
  struct Case {
    const char* what;
    bool banner;
    int slot;  // 0: none
  } cases[] = {{"banner", true, 0}, {"slot 2", false, 2}, {"banner and slot 3", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.banner) std::remove(Banner().c_str());
    if (c.slot) std::remove(Slot(c.slot).c_str());
    Boot();
    EXPECT_EQ(ReadHostFile(Banner()), banner);
    if (c.slot) {
      before[c.slot] = Image(TRC::MakeInitialisedHeader(), {});
      empty[c.slot] = 1;
    }
    for (int slot = 1; slot <= 3; ++slot) {
      EXPECT_EQ(ReadHostFile(Slot(slot)), before[slot]) << "slot " << slot;
      EXPECT_EQ(save.GetSaveDesc(slot, 0)->empty, empty[slot]) << "listed after the repair";
    }
  }
}

TEST_F(SaveDataTest, SaveToSlotTwoAndLoadItBackByteForByte) {
  Boot();
  PassInterval();
  Platform::NAND::Reset();
  const Bytes payload = PatternBytes(3000, 7);
  SaveDataHeader desc = TRC::MakeInitialisedHeader();
  std::snprintf(desc.playerName, sizeof desc.playerName, "%s", "Zo\xC3\xAB");
  desc.totalHours = 12;
  desc.isMale = 0;
  EXPECT_EQ(Save(2, payload, &desc), std::vector<int>{0});
  EXPECT_EQ(desc.empty, 0);
  EXPECT_EQ(desc.actualDataSize, 3000);
  EXPECT_EQ(desc.saveDataCRC, OSCalcCRC32(payload.data(), 3000));
  EXPECT_EQ(ReadHostFile(Slot(2)), Image(desc, payload));
  EXPECT_EQ(Platform::NAND::CallCount(Call::SafeOpen), 1) << "the banner is not written again";
  EXPECT_TRUE(save.lastRequestSucceeded);
  EXPECT_EQ(save.GetSaveDesc(2, 0)->actualDataSize, 3000);

  Bytes loaded;
  EXPECT_EQ(Load(2, &loaded, 3000), std::vector<int>{0});
  EXPECT_EQ(loaded, payload);
  EXPECT_STREQ(g_saveData.curHeader.playerName, "Zo\xC3\xAB");
  EXPECT_EQ(g_saveData.curHeader.totalHours, 12);

  // The CRC is the standard reflected CRC-32, stored big-endian at 52.
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  save.ForceNextSave();
  EXPECT_EQ(Save(1, check), std::vector<int>{0});
  const Bytes file = ReadHostFile(Slot(1));
  const unsigned char crc[] = {0xCB, 0xF4, 0x39, 0x26, 0, 0, 0, 9};
  EXPECT_EQ(0, std::memcmp(file.data() + 52, crc, sizeof crc));
}

TEST_F(SaveDataTest, ListingShowsWhatEachSlotHolds) {
  Boot();
  PassInterval();
  ASSERT_EQ(Save(1, PatternBytes(100)), std::vector<int>{0});
  ASSERT_EQ(Request([&] { save.DeleteData(3, 0, Done); }), std::vector<int>{0});
  std::remove(Slot(2).c_str());
  // A name that fills its field is cut to fit when it is read.
  Bytes slot1 = ReadHostFile(Slot(1));
  std::memset(slot1.data() + 8, 'A', 21);
  WriteHostFile(Slot(1), slot1);

  ASSERT_EQ(Request([&] { save.EnumerateFiles(Done, 0); }), std::vector<int>{0});
  const SaveDataHeader* one = save.GetSaveDesc(1, 0);
  EXPECT_EQ(one->empty, 0);
  EXPECT_EQ(one->actualDataSize, 100);
  EXPECT_EQ(std::string(one->playerName), std::string(20, 'A'));
  EXPECT_EQ(save.GetSaveDesc(2, 0)->empty, 1) << "a missing file leaves the initialised header";
  EXPECT_EQ(save.GetSaveDesc(3, 0)->empty, 1) << "deleted: the file stays with an empty header";
  EXPECT_EQ(ReadHostFile(Slot(3)).size(), 51264u);
}

// A slot file cut off by a power loss before its first write holds no
// save: at the next start it is kept aside as any damaged save is (the run
// says so, and ends with status 14), and the slot is made afresh, so no load
// waits on the corrupt-data box that a headless run never answers.
TEST_F(SaveDataTest, ASlotFileCutOffBeforeItsFirstWriteIsKeptAsideAtTheNextStart) {
  Boot();
  PassInterval();
  std::remove(Slot(3).c_str());
  Platform::NAND::InjectPowerLoss(Call::SafeOpen, 0);  // after the file was made
  EXPECT_EQ(Save(3, PatternBytes(100)), std::vector<int>{});
  ASSERT_TRUE(std::filesystem::exists(Slot(3)));
  ASSERT_TRUE(ReadHostFile(Slot(3)).empty());
  Platform::NAND::Reset();
  TestSupport::ReportCapture reports;
  g_saveData.Reset();
  save.Startup();
  EXPECT_TRUE(reports.Has("Save data: \"/title/00010000/00000001/data/default3.sav\" is damaged: it holds 0 bytes, a "
                          "save 51264\n"))
      << reports.text();
  const std::string kept =
      std::string(Platform::Settings::GetString(Platform::Settings::NandRoot)) + "/.damaged-kept-aside/default3.sav";
  EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_FALSE(std::filesystem::exists(Slot(3)));
  Platform::RunOutcome::Reset();
  Boot();
  EXPECT_EQ(save.GetSaveDesc(3, 0)->empty, 1);
  Bytes loaded;
  EXPECT_EQ(Load(3, &loaded, 100), std::vector<int>{0}) << "an empty slot";
  EXPECT_FALSE(TestSupport::ShowCurrentBox()) << "no box waits";
  save.ForceNextSave();
  EXPECT_EQ(Save(3, PatternBytes(100)), std::vector<int>{0});
  EXPECT_EQ(Load(3, &loaded, 100), std::vector<int>{0});
  EXPECT_EQ(loaded, PatternBytes(100));
}

// A payload whose header and check are sound but which the game's check
// says it cannot have written is damaged: nothing of it reaches the
// requester, the read fails as one of a missing file does (no box waits),
// the file is kept aside as at start (status 14), and the slot is empty.
TEST_F(SaveDataTest, APayloadTheGameCannotHaveWrittenIsKeptAsideAndNeverLoaded) {
  Boot();
  PassInterval();
  const Bytes payload = PatternBytes(2000, 3);
  ASSERT_EQ(Save(1, payload), std::vector<int>{0});
  const Bytes written = ReadHostFile(Slot(1));
  static Bytes seen;
  seen.clear();
  // The game's check: its payload as read, refused when byte 10 is 0xEE.
  TRC::SetSavePayloadCheck([](const void* data, int size, char* why, int whyLen) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    seen.assign(bytes, bytes + size);
    if (bytes[10] != 0xEE) return true;
    std::snprintf(why, static_cast<size_t>(whyLen), "byte 10 names nothing the game has");
    return false;
  });
  struct Restore {
    ~Restore() { TRC::SetSavePayloadCheck(nullptr); }
  } restore;

  Bytes loaded;
  EXPECT_EQ(Load(1, &loaded, 2000), std::vector<int>{0}) << "a sound payload the game takes";
  EXPECT_EQ(seen, payload) << "the check sees the payload its header gives";
  EXPECT_EQ(loaded, payload);

  Bytes damaged = written;
  damaged[60 + 10] = 0xEE;
  const u32 crc = OSCalcCRC32(damaged.data() + 60, 2000);
  for (int i = 0; i < 4; ++i) damaged[52 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  WriteHostFile(Slot(1), damaged);
  Platform::RunOutcome::Reset();
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Load(1, &loaded, 2000), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_EQ(loaded, Bytes(2000, 0xAB)) << "the buffer is left alone";
  EXPECT_FALSE(TestSupport::ShowCurrentBox()) << "no box waits";
  EXPECT_FALSE(save.lastRequestSucceeded);
  EXPECT_TRUE(reports.Has("Save data: \"/title/00010000/00000001/data/default1.sav\" is damaged: byte 10 names "
                          "nothing the game has\n"))
      << reports.text();
  EXPECT_TRUE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitSaveDamaged));
  const std::string kept =
      std::string(Platform::Settings::GetString(Platform::Settings::NandRoot)) + "/.damaged-kept-aside/default1.sav";
  EXPECT_EQ(ReadHostFile(kept), damaged);
  EXPECT_FALSE(std::filesystem::exists(Slot(1)));
  EXPECT_EQ(save.GetSaveDesc(1, 0)->empty, 1) << "the slot is empty";
  Platform::RunOutcome::Reset();

  // The game saves afresh into the slot.
  save.ForceNextSave();
  EXPECT_EQ(Save(1, payload), std::vector<int>{0});
  EXPECT_EQ(Load(1, &loaded, 2000), std::vector<int>{0});
  EXPECT_EQ(loaded, payload);
}

TEST_F(SaveDataTest, SlotsAreNumberedOneToThree) {
  Boot();
  TestSupport::ReportCapture reports;
  struct Case {
    int slot;
    const char* file;  // null: refused
  } cases[] = {{0, nullptr}, {1, "default1.sav"}, {2, "default2.sav"}, {3, "default3.sav"}, {4, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    save.ForceNextSave();
    Platform::NAND::Reset();
    const std::vector<int> got = Save(c.slot, PatternBytes(64, 9));
    if (!c.file) {
      EXPECT_EQ(got, std::vector<int>{TRC::eSaveResult_Failed});
      EXPECT_EQ(Platform::NAND::CallCount(Call::GetType), 0) << "nothing reached the storage";
      EXPECT_EQ(save.GetSaveDesc(c.slot, 0), nullptr);
      continue;
    }
    EXPECT_EQ(got, std::vector<int>{0});
    EXPECT_EQ(ReadHostFile(home + "/" + c.file)[1], 0) << "holds data";
    EXPECT_EQ(save.GetSaveDesc(c.slot, 0), g_saveData.GetHeaderInfoForFile(c.slot - 1)) << "entry slot - 1";
  }
  EXPECT_TRUE(reports.Has("slots are numbered 1 to 3")) << reports.text();
}

TEST_F(SaveDataTest, APayloadLargerThanASlotIsRefused) {
  Boot();
  PassInterval();
  const Bytes before = ReadHostFile(Slot(1));
  const Bytes big = PatternBytes(51205);
  EXPECT_EQ(Save(1, big), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_EQ(ReadHostFile(Slot(1)), before);
  const Bytes fits = PatternBytes(51204);
  EXPECT_EQ(Save(1, fits), std::vector<int>{0});
  Bytes loaded;
  EXPECT_EQ(Load(1, &loaded, 51204), std::vector<int>{0});
  EXPECT_EQ(loaded, fits);
}

// The corruptions a slot file may meet, and that each is caught before any
// of its bytes reach the requester.
TEST_F(SaveDataTest, CorruptSavesAreDetectedReportedAndNeverLoaded) {
  Boot();
  PassInterval();
  const Bytes payload = PatternBytes(2000, 3);
  ASSERT_EQ(Save(1, payload), std::vector<int>{0});
  const Bytes good = ReadHostFile(Slot(1));
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
    const char* report;
  } cases[] = {
      {"a payload byte flipped", [](Bytes& f) { f[60 + 500] ^= 0x10; }, "Save data CRC mismatch. 0x"},
      {"a size past the file", [](Bytes& f) { f[56] = 0, f[57] = 0x01, f[58] = 0, f[59] = 0; }, "cannot hold"},
      {"a negative size", [](Bytes& f) { f[56] = 0xFF; }, "cannot hold"},
      {"a truncated file", [](Bytes& f) { f.resize(1000); }, "cannot hold"},
      {"a CRC that does not match", [](Bytes& f) { f[52] ^= 1; }, "(Header) != 0x"},
      // Headers the game never writes, whose check matches their data.
      {"another version", [](Bytes& f) { f[0] = 3; }, "is damaged: its header's version is 3, a save's 2\n"},
      {"data marked, no payload",
       [](Bytes& f) {
         for (int i = 52; i < 60; ++i) f[i] = 0;
       },
       "is damaged: it is marked as holding data but its header gives no payload\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    c.damage(damaged);
    WriteHostFile(Slot(1), damaged);
    TestSupport::ReportCapture reports;
    Bytes loaded;
    EXPECT_EQ(Load(1, &loaded, 2000), std::vector<int>{}) << "no answer until the player chooses";
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_EQ(loaded, Bytes(2000, 0xAB)) << "the buffer is left alone";
    EXPECT_TRUE(BoxQueued("=UI_TXT_DATA_CORRUPT"));
    EXPECT_TRUE(save.IsSaveSystemBusy()) << "the request waits for the answer";
    ASSERT_TRUE(Answer(TRCMsgBox::Response_Yes));  // keep the data, go on without saving
    EXPECT_EQ(gResults.back(), TRC::eSaveResult_ContinueWithoutSaving);
    Step(10);
    EXPECT_EQ(std::count(gResults.begin(), gResults.end(), TRC::eSaveResult_ContinueWithoutSaving), &c - cases + 1);
    EXPECT_FALSE(save.saveEnabled);
    EXPECT_FALSE(save.IsSaveSystemBusy());
    EXPECT_EQ(ReadHostFile(Slot(1)), damaged) << "kept as it was";
    save.SetSaveEnabled(true);
  }
}

TEST_F(SaveDataTest, DeletingACorruptSlotEmptiesItAndReportsSix) {
  Boot();
  PassInterval();
  ASSERT_EQ(Save(2, PatternBytes(500)), std::vector<int>{0});
  Bytes f = ReadHostFile(Slot(2));
  f[100] ^= 0xFF;
  WriteHostFile(Slot(2), f);
  Bytes loaded;
  ASSERT_EQ(Load(2, &loaded), std::vector<int>{});
  ASSERT_TRUE(Answer(TRCMsgBox::Response_No));  // delete the corrupted data
  Step(20);
  EXPECT_EQ(gResults, (std::vector<int>{0, TRC::eSaveResult_CorruptDeleted})) << "the save, then the delete";
  EXPECT_EQ(ReadHostFile(Slot(2)), Image(TRC::MakeInitialisedHeader(), {}));
  EXPECT_EQ(save.GetSaveDesc(2, 0)->empty, 1);
  EXPECT_EQ(Load(2, &loaded, 10), std::vector<int>{0}) << "an empty slot loads";
}

TEST_F(SaveDataTest, RunningOutOfSpaceIsReportedOnceAndDisablesSaving) {
  Boot();
  PassInterval();
  struct Case {
    Platform::Settings::Id limit;
    const char* value;
    const char* box;
  } cases[] = {
      {Platform::Settings::NandBlocks, "10", "=MNUI_SAVELOAD_WII_NAND02"},
      {Platform::Settings::NandFiles, "8", "=MNUI_SAVELOAD_WII_NAND03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    MsgBoxManager::Instance.Reset();
    save.SetSaveEnabled(true);
    save.ForceNextSave();
    Platform::Settings::Set(c.limit, c.value);
    std::remove(Slot(3).c_str());  // a new file needs room
    EXPECT_EQ(Save(3, PatternBytes(100)), std::vector<int>{TRC::eSaveResult_NoSpace});
    EXPECT_TRUE(BoxQueued(c.box));
    EXPECT_TRUE(BoxQueued("=RVLDWC_MESSAGE_0002"));
    EXPECT_FALSE(save.saveEnabled);
    EXPECT_TRUE(ReadHostFile(Slot(3)).empty()) << "nothing made";
    EXPECT_FALSE(save.IsSaving());
    Platform::Settings::Set(c.limit, nullptr);
  }

  // "Continue" keeps the program running; "Menu" leaves for the data manager.
  ASSERT_TRUE(Answer(TRCMsgBox::Response_Yes));
  EXPECT_FALSE(TRC::IsShutdownInProgress());
  MsgBoxManager::Instance.Reset();
  Platform::Settings::Set(Platform::Settings::NandBlocks, "10");
  save.ForceNextSave();
  EXPECT_EQ(Save(3, PatternBytes(100)), std::vector<int>{TRC::eSaveResult_NoSpace});
  ASSERT_TRUE(Answer(TRCMsgBox::Response_No));
  EXPECT_TRUE(TRC::IsShutdownInProgress());
  EXPECT_SYSTEM_STOP(TRC::ProcessShutdown(), "");
}

TEST_F(SaveDataTest, BootWithoutRoomReportsNoSpaceOnce) {
  Platform::Settings::Set(Platform::Settings::NandBlocks, "5");
  EXPECT_EQ(Request([&] { save.StartBootupCheck(Done, 0); }), std::vector<int>{TRC::eSaveResult_NoSpace});
  EXPECT_TRUE(ReadHostFile(Banner()).empty());
  EXPECT_TRUE(ReadHostFile(Slot(1)).empty());
  EXPECT_TRUE(BoxQueued("=MNUI_SAVELOAD_WII_NAND02"));
  EXPECT_FALSE(save.saveEnabled);
}

// Whatever fails during a save, the previous save stays whole and loadable.
TEST_F(SaveDataTest, AFailedOrInterruptedSaveLeavesThePreviousOne) {
  Boot();
  PassInterval();
  const Bytes previous = PatternBytes(4000, 1);
  ASSERT_EQ(Save(1, previous), std::vector<int>{0});
  const Bytes file = ReadHostFile(Slot(1));
  enum Fault { kInject, kPowerLoss };
  struct Case {
    const char* what;
    Fault fault;
    Call call;
    s32 value;
    const char* box;  // null: none
  } cases[] = {
      {"write failure", kInject, Call::Write, NAND_RESULT_ECC_CRIT, "=UI_TXT_DATA_CORRUPT"},
      {"short write", kInject, Call::Write, 100, nullptr},
      {"safe close fails", kInject, Call::SafeClose, NAND_RESULT_CORRUPT, "=MNUI_SAVELOAD_WII_NAND08"},
      {"too many blocks at the open", kInject, Call::SafeOpen, NAND_RESULT_MAXBLOCKS, "=MNUI_SAVELOAD_WII_NAND05"},
      {"storage busy", kInject, Call::GetType, NAND_RESULT_BUSY, "=MNUI_SAVELOAD_WII_NAND11"},
      {"power lost mid-write", kPowerLoss, Call::Write, 20000, nullptr},
      {"power lost during the commit", kPowerLoss, Call::SafeClose, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MsgBoxManager::Instance.Reset();
    save.ForceNextSave();
    if (c.fault == kInject) Platform::NAND::InjectResult(c.call, c.value);
    else Platform::NAND::InjectPowerLoss(c.call, c.value);
    const std::vector<int> got = Save(1, PatternBytes(4000, 2));
    if (c.fault == kPowerLoss) {
      EXPECT_EQ(got, std::vector<int>{}) << "the console is off";
      // The reboot.
      Platform::NAND::Reset();
      g_saveData.Reset();
      save.Startup();
      Boot();
    } else {
      EXPECT_EQ(got, std::vector<int>{TRC::eSaveResult_Failed});
      EXPECT_FALSE(save.lastRequestSucceeded);
      EXPECT_TRUE(!c.box || BoxQueued(c.box));
    }
    EXPECT_EQ(ReadHostFile(Slot(1)), file);
    Bytes loaded;
    EXPECT_EQ(Load(1, &loaded), std::vector<int>{0});
    EXPECT_EQ(loaded, previous);
  }

  // Failed saves give their files back: more failures than the storage has
  // open files, then a save that works.
  for (int i = 0; i < NAND_MAX_OPEN + 2; ++i) {
    save.ForceNextSave();
    Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
    ASSERT_EQ(Save(1, PatternBytes(10)), std::vector<int>{TRC::eSaveResult_Failed});
  }
  save.ForceNextSave();
  EXPECT_EQ(Save(1, PatternBytes(10)), std::vector<int>{0});
}

TEST_F(SaveDataTest, SavesWithinTheIntervalAreHeldAndWrittenWhenItEnds) {
  Boot();  // a write within 240 s of the start-up check is held back
  const Bytes empty = ReadHostFile(Slot(1));
  Platform::AdvanceClockTicks(10 * kSecond);
  const Bytes first = PatternBytes(300, 1), second = PatternBytes(400, 2);
  SaveDataHeader h = TRC::MakeInitialisedHeader();
  save.SaveData(1, reinterpret_cast<const char*>(first.data()), 300, h, Done, 0, false);
  EXPECT_EQ(gResults, std::vector<int>{0}) << "answered at once";
  EXPECT_EQ(ReadHostFile(Slot(1)), empty);
  EXPECT_EQ(g_saveData.HeldWrites(), 1);
  EXPECT_EQ(save.GetSaveDesc(1, 0)->actualDataSize, 300) << "the slot is listed with what it will hold";
  Platform::AdvanceClockTicks(10 * kSecond);
  EXPECT_EQ(Save(1, second), std::vector<int>{0});
  EXPECT_EQ(g_saveData.HeldWrites(), 1) << "the newer save replaces the held one";

  Bytes loaded;
  EXPECT_EQ(Load(1, &loaded, 400), std::vector<int>{0});
  EXPECT_EQ(loaded, second) << "a load sees the held save";
  EXPECT_EQ(ReadHostFile(Slot(1)), empty);

  // 240 s after the start-up check the held save is written.
  const System::Time due = g_saveData.lastSaveTime + System::Time::FromTicks(240 * kSecond);
  Platform::AdvanceClockTicks(static_cast<s64>((due - System::GetStartupTime()).ticks) - 2 * kStepTicks);
  Step();
  EXPECT_EQ(ReadHostFile(Slot(1)), empty) << "not yet";
  Step(8);
  SaveDataHeader written = TRC::MakeInitialisedHeader();
  std::snprintf(written.playerName, sizeof written.playerName, "Slot 1");
  written.empty = 0;
  written.actualDataSize = 400;
  written.saveDataCRC = OSCalcCRC32(second.data(), 400);
  EXPECT_EQ(ReadHostFile(Slot(1)), Image(written, second));
  EXPECT_EQ(g_saveData.HeldWrites(), 0);
  EXPECT_EQ(gResults.size(), 3u) << "nobody is told twice";

  // A delete is never held back; a save right after it is.
  EXPECT_EQ(Request([&] { save.DeleteData(1, 0, Done); }), std::vector<int>{0});
  EXPECT_EQ(ReadHostFile(Slot(1)), empty);
  EXPECT_EQ(Save(1, first), std::vector<int>{0});
  EXPECT_EQ(ReadHostFile(Slot(1)), empty);
  EXPECT_EQ(g_saveData.HeldWrites(), 1);
  // A forced save goes at once, and the held one it replaces is dropped.
  save.ForceNextSave();
  EXPECT_EQ(Save(1, second), std::vector<int>{0});
  EXPECT_EQ(ReadHostFile(Slot(1)), Image(written, second));
  EXPECT_EQ(g_saveData.HeldWrites(), 0);
}

// A write that failed is no save: the next one goes at once, so its
// requester hears how it went (before, it was held back by the interval the
// failed write had opened and answered as done). A held-back write that
// fails later is heard by the next question.
TEST_F(SaveDataTest, AFailedWriteIsNoSaveAndAFailedHeldWriteIsHeard) {
  Boot();
  Platform::AdvanceClockTicks(30 * kSecond);
  save.ForceNextSave();
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
  ASSERT_EQ(Save(1, PatternBytes(100, 1)), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_FALSE(save.lastRequestSucceeded);
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
  EXPECT_EQ(Save(1, PatternBytes(100, 2)), std::vector<int>{TRC::eSaveResult_Failed}) << "written at once, and failed";
  EXPECT_EQ(g_saveData.HeldWrites(), 0);
  const Bytes payload = PatternBytes(100, 3);
  EXPECT_EQ(Save(1, payload), std::vector<int>{0});
  EXPECT_EQ(ReadHostFile(Slot(1))[1], 0) << "the save that worked is on the storage";

  // Within the interval of that save the next is held and answered; its
  // write, once due, fails.
  ASSERT_EQ(Save(1, PatternBytes(100, 4)), std::vector<int>{0});
  ASSERT_EQ(g_saveData.HeldWrites(), 1);
  EXPECT_TRUE(save.lastRequestSucceeded);
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
  PassInterval();
  Step(8);
  EXPECT_EQ(g_saveData.HeldWrites(), 0);
  EXPECT_FALSE(save.lastRequestSucceeded) << "the held save was lost";
}

// A write that fails leaves no file it made behind (a slot of 0 bytes read
// as a damaged save at the next start).
TEST_F(SaveDataTest, AFileMadeByAWriteThatFailsIsRemoved) {
  Boot();
  PassInterval();
  ASSERT_EQ(std::remove(Slot(2).c_str()), 0);
  TestSupport::ReportCapture reports;
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
  ASSERT_EQ(Save(2, PatternBytes(100, 1)), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_FALSE(std::ifstream(Slot(2)).good()) << "the file made is gone";
  EXPECT_TRUE(reports.Has("Save data: \"/title/00010000/00000001/data/default2.sav\", made by the write that failed, is "
                          "removed\n"))
      << reports.text();
  // A slot that was there stays, with what it held.
  const Bytes before = ReadHostFile(Slot(1));
  Platform::NAND::InjectResult(Call::Write, NAND_RESULT_ACCESS);
  ASSERT_EQ(Save(1, PatternBytes(100, 2)), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_EQ(ReadHostFile(Slot(1)), before);
}

// A save to a slot where a FIFO has come to stand since the start fails at
// once, and says why in the host's terms, the run's last line too (both said
// only "was not written"). The start itself stops on one (RunOutcome and
// slot file tests of the program).
TEST_F(SaveDataTest, ASaveThatMeetsAFifoSaysWhyInTheHostsTerms) {
  Boot();
  PassInterval();
  const std::string fifo = Slot(1);
  ASSERT_EQ(std::remove(fifo.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Remove {
    std::string path;
    ~Remove() { std::remove(path.c_str()); }  // before the next start meets it
  } remove{fifo};
  Platform::RunOutcome::Reset();
  TestSupport::ReportCapture reports;
  {
    TestSupport::Watchdog dog("a save to a FIFO answers", 60);
    EXPECT_EQ(Save(1, PatternBytes(100, 1)), std::vector<int>{TRC::eSaveResult_Failed});
  }
  const std::string why = "the save \"/title/00010000/00000001/data/default1.sav\" was not written: cannot use \"" +
                          fifo + "\": Not a regular file";
  EXPECT_TRUE(reports.Has("Save data: " + why + "\n")) << reports.text();
  EXPECT_EQ(Platform::RunOutcome::Settle(0), Platform::RunOutcome::kExitSaveFailed);
  EXPECT_TRUE(reports.Has("platform: the run did not do its job, status 12: " + why + "\n")) << reports.text();
  Platform::RunOutcome::Reset();
}

// A banner write that fails leaves the banner file short (it is made before
// it is written). A start that finds it so marks it: the next save makes it
// again (before, a save to an existing slot never wrote it), and so does a
// start-up check.
TEST_F(SaveDataTest, ABannerLeftShortByAFailedWriteIsMadeAgain) {
  Boot();
  const Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  PassInterval();
  for (const bool boot : {false, true}) {
    SCOPED_TRACE(boot ? "by the start-up check" : "by the next save");
    WriteHostFile(Banner(), Bytes(boot ? 10 : 0, 0));
    TestSupport::ReportCapture reports;
    g_saveData.Init();
    EXPECT_TRUE(reports.Has("Save data: the banner \"/title/00010000/00000001/data/banner.bin\" holds " +
                            std::string(boot ? "10" : "0") + " of its 29344 bytes (a write failed): it is made again\n"))
        << reports.text();
    if (boot) {
      Boot();
    } else {
      save.ForceNextSave();
      ASSERT_EQ(Save(1, PatternBytes(100, 3)), std::vector<int>{0});
    }
    EXPECT_EQ(ReadHostFile(Banner()), banner);
  }
}

// Slot files whose banner is missing (copied alone, or left so by a banner
// write that failed and was removed) read as no save, and the game's next
// save, to a slot file that exists, wrote no banner and a fresh history over
// them. The start makes the banner again and leaves the slot files as they
// are; a banner that cannot be made is no reason not to read them, and the
// next save makes it, then with the game's images.
TEST_F(SaveDataTest, AMissingBannerBesideSlotFilesIsMadeAgainAtStart) {
  Boot();
  PassInterval();
  const Bytes payload = PatternBytes(900, 5);
  ASSERT_EQ(Save(2, payload), std::vector<int>{0});
  const Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  Bytes slots[4];
  for (int slot = 1; slot <= 3; ++slot) slots[slot] = ReadHostFile(Slot(slot));
  const std::string said = "Save data: the banner \"/title/00010000/00000001/data/banner.bin\" ";
  const std::string beside = "beside \"default1.sav\", \"default2.sav\", \"default3.sav\"";
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "cannot be made" : "made");
    std::remove(Banner().c_str());
    if (fails) Platform::NAND::InjectResult(Call::SafeOpen, NAND_RESULT_ACCESS);
    TestSupport::ReportCapture reports;
    g_saveData.Reset();  // the next start
    EXPECT_TRUE(reports.Has(said + (fails ? "is missing " + beside + " and could not be made again (NAND_RESULT_ACCESS"
                                          : "was missing " + beside + ": it is made again\n")))
        << reports.text();
    if (fails) EXPECT_FALSE(std::ifstream(Banner()).good()) << "no banner left short";
    else EXPECT_EQ(ReadHostFile(Banner()), banner);
    Bytes loaded;
    EXPECT_EQ(Load(2, &loaded, 900), std::vector<int>{0});
    EXPECT_EQ(loaded, payload);
    for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(ReadHostFile(Slot(slot)), slots[slot]) << "slot " << slot;
  }
  // The game's images are set up after the start: the next save makes the
  // banner again with them.
  static const Bytes image = PatternBytes(0x6000, 13);
  TRC::SetTextureDataLookup([](u64 uid, u32 bytes) -> const void* {
    return uid == 0xB && image.size() >= bytes ? image.data() : nullptr;
  });
  save.SetupImages(0xB, nullptr);
  TRC::SetTextureDataLookup(nullptr);
  save.ForceNextSave();
  ASSERT_EQ(Save(2, payload), std::vector<int>{0});
  const Bytes made = ReadHostFile(Banner());
  ASSERT_EQ(made.size(), 29344u);
  EXPECT_EQ(Bytes(made.begin() + 0xA0, made.begin() + 0x60A0), image);
  EXPECT_EQ(ReadHostFile(Slot(2)), slots[2]);

  // Storage without slot files holds no save: nothing is made before the
  // game's first save.
  for (int slot = 1; slot <= 3; ++slot) ASSERT_EQ(std::remove(Slot(slot).c_str()), 0);
  ASSERT_EQ(std::remove(Banner().c_str()), 0);
  g_saveData.Reset();
  EXPECT_FALSE(std::ifstream(Banner()).good());
}

// What stands where the banner belongs and is no banner (a file longer than
// one, a FIFO) is replaced at start by the banner, the slot files left as
// they are; where the new one cannot be made, reads go on without it and the
// next save makes it. A folder, which the storage does not remove, stops the
// start with the storage's status, naming it, before anything is written.
// (A FIFO hung the start, a folder was passed over with a bare "Is a
// directory" line, and a longer file was kept.)
TEST_F(SaveDataTest, WhatStandsWhereTheBannerBelongsIsReplacedOrNamed) {
  Boot();
  PassInterval();
  const Bytes payload = PatternBytes(900, 7);
  ASSERT_EQ(Save(1, payload), std::vector<int>{0});
  const Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  Bytes slots[4];
  for (int slot = 1; slot <= 3; ++slot) slots[slot] = ReadHostFile(Slot(slot));
  const std::string said = "Save data: the banner \"/title/00010000/00000001/data/banner.bin\" ";
  const std::string host = Banner();
  // The banner's bytes; none when no file stands there (a FIFO left there
  // is not read: that would wait for a writer).
  const auto bannerNow = [&] {
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(host)) ? ReadHostFile(host) : Bytes{};
  };
  struct Case {
    const char* name;
    std::function<void()> put;  // in place of the banner
    bool madeAgain;             // else the making fails
    std::string report;
  } cases[] = {
      {"a longer file", [&] { WriteHostFile(Banner(), PatternBytes(29344 + 16, 3)); }, true,
       said + "holds 29360 bytes, a banner 29344: it is made again\n"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(host.c_str(), 0644), 0); }, true,
       said + "cannot be read (NAND_RESULT_INVALID: cannot open \"" + host + "\": Not a regular file): it is made again\n"},
      {"a longer file, the banner not made again",
       [&] {
         WriteHostFile(Banner(), PatternBytes(40000, 3));
         Platform::NAND::InjectResult(Call::SafeOpen, NAND_RESULT_ACCESS);
       },
       false,
       said + "holds 40000 bytes, a banner 29344: it is removed and could not be made again (NAND_RESULT_ACCESS): "
              "reads go on without it and the next save makes it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::remove(Banner().c_str()), 0);
    c.put();
    TestSupport::ReportCapture reports;
    {
      TestSupport::Watchdog dog("the start on a storage whose banner is a FIFO", 60);
      g_saveData.Reset();  // the next start
    }
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    if (c.madeAgain) EXPECT_EQ(bannerNow(), banner);
    else EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Banner()))) << "nothing left";
    for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(ReadHostFile(Slot(slot)), slots[slot]) << "slot " << slot;
    Bytes loaded;
    EXPECT_EQ(Load(1, &loaded, 900), std::vector<int>{0});
    EXPECT_EQ(loaded, payload);
    if (c.madeAgain) continue;
    save.ForceNextSave();
    EXPECT_EQ(Save(1, payload), std::vector<int>{0});
    EXPECT_EQ(bannerNow(), banner) << "made by the next save";
  }

  // A folder: nothing in the storage is touched.
  ASSERT_EQ(std::remove(Banner().c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(host));
  WriteHostFile(host + "/keep.txt", PatternBytes(10, 1));
  int status = 0;
  std::string message;
  try {
    g_saveData.Reset();
  } catch (const TestSupport::StopError& e) {
    status = e.status();
    message = e.what();
  }
  EXPECT_EQ(status, Platform::kExitBadSetting);
  EXPECT_EQ(message, said + "cannot be read (NAND_RESULT_INVALID: cannot open \"" + host +
                         "\": Is a directory) and cannot be replaced (NAND_RESULT_UNKNOWN: cannot delete \"" + host +
                         "\": Is a directory (the storage removes no folders)): move it out of the storage folder");
  EXPECT_EQ(ReadHostFile(host + "/keep.txt"), PatternBytes(10, 1));
  for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(ReadHostFile(Slot(slot)), slots[slot]) << "slot " << slot;
  std::filesystem::remove_all(host);
  g_saveData.Reset();
}

// The save interval ends at 240 s to the tick: a save 239 s after the last
// is held back (answered at once, nothing written) and written when 240 s
// have passed, not later; a save 240 s after the last is written at once.
TEST_F(SaveDataTest, ASaveHeldBackAt239SecondsIsWrittenAt240) {
  Boot();
  PassInterval();
  ASSERT_EQ(Save(1, PatternBytes(100, 1)), std::vector<int>{0});
  // The clock moved to `ticks` after the last write.
  const auto since = [](s64 ticks) {
    const System::Time at = g_saveData.lastSaveTime + System::Time::FromTicks(static_cast<u64>(ticks));
    Platform::AdvanceClockTicks(static_cast<s64>((at - System::GetStartupTime()).ticks));
  };
  const auto payloadOf = [&](int slot) {
    const Bytes file = ReadHostFile(Slot(slot));
    return Bytes(file.begin() + 60, file.begin() + 160);
  };
  SaveDataHeader h = TRC::MakeInitialisedHeader();
  const Bytes held = PatternBytes(100, 2), direct = PatternBytes(100, 3);
  since(239 * kSecond);
  gResults.clear();
  save.SaveData(1, reinterpret_cast<const char*>(held.data()), 100, h, Done, 0, false);
  EXPECT_EQ(gResults, std::vector<int>{0}) << "answered at once";
  EXPECT_EQ(g_saveData.HeldWrites(), 1);
  since(240 * kSecond - 1);
  save.Update();
  EXPECT_EQ(g_saveData.HeldWrites(), 1) << "a tick before the interval ends";
  since(240 * kSecond);
  save.Update();
  EXPECT_EQ(g_saveData.HeldWrites(), 0) << "written when the interval ends";
  Step(8);
  EXPECT_EQ(payloadOf(1), held);

  since(240 * kSecond);
  save.SaveData(1, reinterpret_cast<const char*>(direct.data()), 100, h, Done, 0, false);
  EXPECT_EQ(g_saveData.HeldWrites(), 0) << "not held back";
  Step(8);
  EXPECT_EQ(payloadOf(1), direct);
  EXPECT_EQ(gResults, (std::vector<int>{0, 0}));
}

TEST_F(SaveDataTest, AHeldSaveIsWrittenBeforeThePowerOffLeaves) {
  Boot();
  Platform::AdvanceClockTicks(30 * kSecond);
  // The game installs its own shutdown callback later; it runs after the save.
  static int gameAsked;
  static bool writtenWhenAsked;
  static std::string path;
  gameAsked = 0;
  path = Slot(2);
  TRC::SetShutdownCallback([] {
    ++gameAsked;
    writtenWhenAsked = ReadHostFile(path)[1] == 0;
    return true;
  });
  const Bytes payload = PatternBytes(700, 4);
  ASSERT_EQ(Save(2, payload), std::vector<int>{0});
  ASSERT_EQ(g_saveData.HeldWrites(), 1);

  Platform::PressPowerButton();
  int status = -1;
  for (int step = 0; step < 50 && status < 0; ++step) {
    try {
      TRC::ProcessShutdown();
    } catch (const TestSupport::StopError& e) {
      status = e.status();
    }
    if (status < 0) Step();
  }
  EXPECT_EQ(status, Platform::kExitPowerOff);
  EXPECT_EQ(ReadHostFile(Slot(2))[1], 0) << "the held save is on the storage";
  Bytes loaded;
  EXPECT_EQ(gameAsked, 1) << "the game's callback ran once the save was done";
  EXPECT_TRUE(writtenWhenAsked);
}

TEST_F(SaveDataTest, RequestsWhileAnotherRunsAreRefusedButSavesAreKept) {
  Boot();
  PassInterval();
  Platform::NAND::HoldRequests(true);
  const Bytes one = PatternBytes(100, 1), two = PatternBytes(200, 2);
  SaveDataHeader h = TRC::MakeInitialisedHeader();
  save.SaveData(1, reinterpret_cast<const char*>(one.data()), 100, h, Done, 0, false);
  Step(3);
  EXPECT_TRUE(save.IsSaveSystemBusy());
  Bytes loaded(50, 0xAB);
  save.LoadData(3, reinterpret_cast<char*>(loaded.data()), 50, Done, 0);
  EXPECT_EQ(gResults, std::vector<int>{TRC::eSaveResult_Failed}) << "refused at once";
  SaveDataHeader h2 = TRC::MakeInitialisedHeader();
  save.SaveData(2, reinterpret_cast<const char*>(two.data()), 200, h2, Done, 0, false);
  EXPECT_EQ(gResults, (std::vector<int>{TRC::eSaveResult_Failed, 0})) << "held until the write is done";
  for (int i = 0; i < 40; ++i) {
    Platform::NAND::HoldRequests(false);
    Platform::NAND::HoldRequests(true);
    Step();
  }
  Platform::NAND::HoldRequests(false);
  EXPECT_EQ(gResults, (std::vector<int>{TRC::eSaveResult_Failed, 0, 0}));
  EXPECT_EQ(ReadHostFile(Slot(1))[1], 0);
  PassInterval();
  Step(20);
  EXPECT_EQ(ReadHostFile(Slot(2))[1], 0) << "the held save followed";
  EXPECT_EQ(gResults.size(), 3u);
}

TEST_F(SaveDataTest, CopyDuplicatesASlotButNeverSpreadsADamagedOne) {
  Boot();
  PassInterval();
  const Bytes payload = PatternBytes(5000, 5);
  ASSERT_EQ(Save(1, payload), std::vector<int>{0});
  EXPECT_EQ(Request([&] { save.CopyData(1, 3, 0, Done); }), std::vector<int>{0});
  EXPECT_EQ(ReadHostFile(Slot(3)), ReadHostFile(Slot(1)));
  EXPECT_EQ(save.GetSaveDesc(3, 0)->actualDataSize, 5000);

  // A held save is what gets copied.
  const Bytes newer = PatternBytes(600, 6);
  ASSERT_EQ(Save(1, newer), std::vector<int>{0});
  ASSERT_EQ(g_saveData.HeldWrites(), 1);
  EXPECT_EQ(Request([&] { save.CopyData(1, 2, 0, Done); }), std::vector<int>{0});
  Bytes loaded;
  EXPECT_EQ(Load(2, &loaded, 600), std::vector<int>{0});
  EXPECT_EQ(loaded, newer);

  // A damaged source fails the copy and leaves the destination.
  Bytes damaged = ReadHostFile(Slot(3));
  damaged[70] ^= 1;
  WriteHostFile(Slot(3), damaged);
  const Bytes dest = ReadHostFile(Slot(2));
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Request([&] { save.CopyData(3, 2, 0, Done); }), std::vector<int>{TRC::eSaveResult_Failed});
  EXPECT_TRUE(reports.Has("CRC mismatch"));
  EXPECT_EQ(ReadHostFile(Slot(2)), dest);
}

TEST_F(SaveDataTest, SpaceCheckTellsTheMoviesAndTheRequester) {
  static std::vector<int> events;
  events.clear();
  TRC::SetSaveEventBroadcast([](int e) { events.push_back(e); });
  Boot();
  EXPECT_EQ(Request([&] { save.CheckSpace(1, 1000, 0, Done); }), std::vector<int>{0});
  std::remove(Slot(2).c_str());
  EXPECT_EQ(Request([&] { save.CheckSpace(2, 1000, 0, Done); }), std::vector<int>{0}) << "room for it";
  Platform::Settings::Set(Platform::Settings::NandBlocks, "12");
  EXPECT_EQ(Request([&] { save.CheckSpace(2, 40000, 0, Done); }), std::vector<int>{TRC::eSaveResult_NoSpace});
  EXPECT_EQ(events, (std::vector<int>{TRC::eSaveCheckEvent_Successful, TRC::eSaveCheckEvent_Failed,
                                      TRC::eSaveCheckEvent_Failed}));
  EXPECT_FALSE(save.saveEnabled);
  TRC::SetSaveEventBroadcast(nullptr);
}

// A space check the storage fails still tells the movies that the check
// failed, once, whichever of its two calls fails: the look for the slot's
// file, or (the file missing) the count of free space; the requester hears
// a storage failure and the box of the storage's error comes up.
TEST_F(SaveDataTest, ASpaceCheckTheStorageFailsTellsTheMoviesItFailed) {
  static std::vector<int> events;
  TRC::SetSaveEventBroadcast([](int e) { events.push_back(e); });
  Boot();
  std::remove(Slot(2).c_str());
  struct Case {
    const char* name;
    Call call;
    int slot;  // the slot checked: 1 is there, 2 is missing
    s32 result;
    const char* box;
  } cases[] = {
      {"the look for the file", Call::GetType, 1, NAND_RESULT_CORRUPT, "=MNUI_SAVELOAD_WII_NAND08"},
      {"the count of free space", Call::Check, 2, NAND_RESULT_BUSY, "=MNUI_SAVELOAD_WII_NAND11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    MsgBoxManager::Instance.Reset();
    Platform::NAND::InjectResult(c.call, c.result);
    EXPECT_EQ(Request([&] { save.CheckSpace(c.slot, 1000, 0, Done); }), std::vector<int>{TRC::eSaveResult_Failed});
    EXPECT_EQ(events, std::vector<int>{TRC::eSaveCheckEvent_Failed});
    EXPECT_TRUE(BoxQueued(c.box));
    EXPECT_FALSE(g_saveData.IsBusy());
  }
  TRC::SetSaveEventBroadcast(nullptr);
}

TEST_F(SaveDataTest, SpaceCheckCountsTheWholeSlotFile) {
  // A slot file is always written whole (51264 bytes: 4 blocks), however
  // small the payload. Room for the banner's 2 blocks and one block of a
  // 1000-byte payload is not room for the file.
  struct Case {
    const char* what;
    std::function<void()> request;
  } cases[] = {
      {"space check", [&] { save.CheckSpace(2, 1000, 0, Done); }},
      {"save", [&] {
         const Bytes payload = PatternBytes(1000, 7);
         SaveDataHeader h = TRC::MakeInitialisedHeader();
         save.SaveData(2, reinterpret_cast<const char*>(payload.data()), 1000, h, Done, 0, false);
       }},
  };
  Boot();
  Platform::Settings::Set(Platform::Settings::NandHomeBlocks, "100000");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassInterval();
    save.saveEnabled = true;
    std::remove(Slot(2).c_str());
    Platform::Settings::Set(Platform::Settings::NandBlocks, nullptr);
    const u32 free = FreeBlocks();
    const s64 limit = Platform::Settings::GetInt(Platform::Settings::NandBlocks) - (free - 5);
    Platform::Settings::Set(Platform::Settings::NandBlocks, std::to_string(limit).c_str());
    ASSERT_EQ(FreeBlocks(), 5u);
    EXPECT_EQ(Request(c.request).front(), TRC::eSaveResult_NoSpace);
    EXPECT_TRUE(ReadHostFile(Slot(2)).empty()) << "nothing written past the storage's room";

    Platform::Settings::Set(Platform::Settings::NandBlocks, std::to_string(limit + 1).c_str());
    PassInterval();
    save.saveEnabled = true;
    EXPECT_EQ(Request(c.request).front(), TRC::eSaveResult_OK) << "room for the banner and the whole file";
  }
}

TEST_F(SaveDataTest, BannerTitleIsTheGameCommentInUtf16) {
  // The banner is built as a banner record in the buffer that holds the file
  // images: the buffer holds the whole record.
  ASSERT_NE(g_saveData.internalBuffer, nullptr);
  EXPECT_GE(Memory::GetMemorySize(g_saveData.internalBuffer), sizeof(NANDBanner));

  struct Case {
    std::string comment;
    std::u16string title;
  } cases[] = {
      {"Fitness", u"Fitness"},
      {"Studio \xE2\x80\x94 Zo\xC3\xAB \xF0\x9F\x8F\x83", u"Studio \u2014 Zo\u00EB \U0001F3C3"},
      {std::string(40, 'x'), std::u16string(31, u'x')},
      {"ok\xFFnot", u"ok"},  // not UTF-8: cut before the bad byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    game.comment = c.comment;
    std::remove(Banner().c_str());
    Boot();
    const Bytes banner = ReadHostFile(Banner());
    ASSERT_EQ(banner.size(), 29344u);
    std::u16string title;
    for (int i = 0; i < 32; ++i) {
      const char16_t u = static_cast<char16_t>(banner[0x20 + 2 * i] << 8 | banner[0x21 + 2 * i]);
      if (!u) break;
      title += u;
    }
    EXPECT_EQ(title, c.title);
  }

  // The banner image and the icon come from the texture assets; the icon
  // animates at speed 3.
  static const Bytes image = PatternBytes(0x6000, 11), icon = PatternBytes(0x1200, 12);
  TRC::SetTextureDataLookup([](u64 uid, u32 bytes) -> const void* {
    const Bytes* b = uid == 0xB ? &image : uid == 0x1C ? &icon : nullptr;
    return b && b->size() >= bytes ? b->data() : nullptr;
  });
  const u64 icons[] = {0x1C, 0};
  save.SetupImages(0xB, icons);
  TRC::SetTextureDataLookup(nullptr);
  std::remove(Banner().c_str());
  Boot();
  const Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  EXPECT_EQ(Bytes(banner.begin() + 0xA0, banner.begin() + 0x60A0), image);
  EXPECT_EQ(Bytes(banner.begin() + 0x60A0, banner.end()), icon);
  EXPECT_EQ(banner[8], 0);
  EXPECT_EQ(banner[9], 3);
}

// The game's lookup: the first image of the texture resource of each uid.
TEST_F(SaveDataTest, TheBannerTakesTheTextureResourcesImagesAndIsBlankWithoutThem) {
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  // Four-byte texels: 96 x 64 of them fill the banner image's 24576 bytes,
  // 48 x 24 the icon's 4608; a 4 x 4 image is too small for either.
  assets.AddImage(0x100, 96, 64, PatternBytes(96 * 64 * 4, 21));
  assets.AddImage(0x101, 48, 24, PatternBytes(48 * 24 * 4, 22));
  assets.AddImage(0x102, 4, 4, PatternBytes(64, 23));
  std::vector<World::EntityHandleBase*> textures;
  for (auto [texture, image] : {std::pair<u64, u64>{0xB, 0x100}, {0x1C, 0x101}, {0xD, 0x102}}) {
    textures.push_back(assets.AddTexture(texture, image));
    ASSERT_NE(assets.Activate<World::TextureResourceEntity>(textures.back()), nullptr);
  }
  TRC::SetTextureDataLookup(&World::TextureResourceImage);
  const auto* image = static_cast<const u8*>(World::TextureResourceImage(0xB, 0x6000));
  const auto* icon = static_cast<const u8*>(World::TextureResourceImage(0x1C, 0x1200));
  ASSERT_NE(image, nullptr);
  ASSERT_NE(icon, nullptr);

  const u64 icons[] = {0x1C, 0};
  save.SetupImages(0xB, icons);
  std::remove(Banner().c_str());
  Boot();
  Bytes banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  EXPECT_EQ(Bytes(banner.begin() + 0xA0, banner.begin() + 0x60A0), Bytes(image, image + 0x6000));
  EXPECT_EQ(Bytes(banner.begin() + 0x60A0, banner.end()), Bytes(icon, icon + 0x1200));

  // Textures not loaded, or too small: blank images, the small one reported.
  TestSupport::ReportCapture reports;
  g_saveData.bannerImage = g_saveData.bannerIcon = nullptr;
  const u64 small[] = {0xD, 0};
  save.SetupImages(0xE, small);
  EXPECT_TRUE(reports.Has("not used")) << reports.text();
  std::remove(Banner().c_str());
  Boot();
  banner = ReadHostFile(Banner());
  ASSERT_EQ(banner.size(), 29344u);
  EXPECT_EQ(Bytes(banner.begin() + 0xA0, banner.end()), Bytes(29344 - 0xA0, 0));
  TRC::SetTextureDataLookup(nullptr);
  for (World::EntityHandleBase* h : textures) assets.Deactivate(h);
}

}  // namespace
