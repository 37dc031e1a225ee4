// The save and load queue: requests ignored while the facade is busy (the
// requestor too), results reported to the requestor in order (saves, loads,
// cancels, failures, disabled saving, refreshed slots), the one-entry queue,
// requests for players other than the first refused, and a requestor gone
// before its result arrives.
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace sle = zSaveLoadEvents;

constexpr u64 kSaveLoad = 0x900, kMenu = 0x901, kOther = 0x902, kSummary = 0x903;
// What the workout summary movie passes on to kOther when it hears Done.
constexpr u32 kSummaryDone = 0x5AD0;

class SaveLoadQueueTest : public SaveTest::SaveFixture {
 protected:
  void SetUp() override {
    SaveFixture::SetUp();
    menuHandle = ProbeHandle(kMenu);
    // The workout summary: a Flash movie whose Done reaches kOther.
    World::EntityHandleBase* summary = Insert(
        kSummary, ::MovieTest::kMovieHash,
        ::MovieTest::MovieAssetBytes(kSummary, ::MovieTest::Recipe(0).Links({{sle::Done, kSummaryDone, kOther}})));
    StartScene({SaveLoadHandle(kSaveLoad), menuHandle, ProbeHandle(kOther), summary});
    saveLoad = dynamic_cast<zSaveLoad*>(zSceneFindObject(kSaveLoad));
    ASSERT_NE(saveLoad, nullptr);
    TestSupport::ProbeObject::log.clear();
  }
  // A request from the sender (0: none), with player words when given.
  void Request(u32 event, u64 from, std::vector<s32> words = {}) {
    Vuva::EventAny p(static_cast<u32>(4 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) p.SetS32(static_cast<u32>(4 * i), words[i]);
    zSaveLoadEventCB(from ? zSceneFindObject(from) : nullptr, saveLoad, event, words.empty() ? nullptr : &p);
  }
  // The events the probe received, in order.
  static std::vector<u32> Heard(u64 uid) {
    std::vector<u32> out;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
      if (d.to == uid) out.push_back(d.event);
    return out;
  }

  zSaveLoad* saveLoad = nullptr;
  World::EntityHandleBase* menuHandle = nullptr;
};

TEST_F(SaveLoadQueueTest, ARequestWhileBusyChangesNothing) {
  Request(sle::RequestSave, kOther, {1});
  ASSERT_EQ(facade.requests.size(), 1u);
  facade.busy = true;
  Request(sle::RequestSave, kMenu, {1});
  Request(sle::RequestLoad, kMenu);
  EXPECT_EQ(facade.requests.size(), 1u);
  EXPECT_EQ(zSaveDataNS::requestorID, kOther) << "not even the requestor";
  facade.busy = false;
  facade.Answer(0);
  EXPECT_EQ(Heard(kOther), (std::vector<u32>{sle::Done, sle::SaveSuccessful}));
  EXPECT_TRUE(Heard(kMenu).empty());
}

TEST_F(SaveLoadQueueTest, ResultsReachTheRequestorInOrder) {
  globals.autoSaveSlot[0] = 1;
  struct Case {
    const char* what;
    u32 request;
    std::vector<s32> words;
    int result;
    bool cancelled;
    std::vector<u32> heard;
    bool sceneLoaded;
  } cases[] = {
      {"save", sle::RequestSave, {1}, 0, false, {sle::Done, sle::SaveSuccessful}, false},
      {"failed save", sle::RequestSave, {1}, 7, false, {sle::Failed, sle::SaveFailed}, false},
      {"cancelled save", sle::RequestSave, {1}, 2, true, {sle::Failed, sle::SaveCancelled}, false},
      {"saving disabled", sle::RequestSave, {1}, 10, false, {sle::Disabled}, false},
      {"load", sle::RequestLoad, {}, 0, false, {sle::Done, sle::LoadSuccessful, sle::LoadFinished}, true},
      {"cancelled load", sle::RequestLoad, {}, 7, true, {sle::Failed, sle::LoadCancelled, sle::LoadFinished}, false},
      {"failed load", sle::RequestLoad, {1, 0, 0}, 6, false, {sle::Failed, sle::LoadFailed, sle::LoadFinished}, false},
      {"reset", sle::RequestReset, {0, 0, 1}, 0, false, {sle::Done, sle::LoadSuccessful, sle::LoadFinished}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::ProbeObject::log.clear();
    facade.requests.clear();
    hooks.calls.clear();
    g_saveDataVersion[0] = -1;
    Request(c.request, kMenu, c.words);
    ASSERT_EQ(facade.requests.size(), 1u);
    EXPECT_EQ(facade.requests[0].slot, 1);
    EXPECT_EQ(facade.requests[0].playerIndex, 0);
    facade.userCancelled = c.cancelled;
    facade.Answer(c.result);
    EXPECT_EQ(Heard(kMenu), c.heard);
    EXPECT_EQ(g_saveDataVersion[0] != -1, c.sceneLoaded) << "the scene is loaded only after a good read";
    EXPECT_EQ(facade.userCancelled, 0) << "the cancel is taken";
    EXPECT_FALSE(globals.AutoSaving);
  }
}

TEST_F(SaveLoadQueueTest, RequestsThatStartNothing) {
  TestSupport::ReportCapture reports;
  struct Case {
    const char* what;
    u32 slot;
    u32 request;
    std::vector<s32> words;
  } cases[] = {
      {"a load whose third word asks not to queue", 1, sle::RequestLoad, {1, 0, 1}},
      {"a load without an auto-save slot", 0, sle::RequestLoad, {}},
      {"an auto-save without a slot", 0, sle::RequestAutoSave, {}},
      {"a save for player 2", 1, sle::RequestSave, {2}},
      {"a reset for player 3", 1, sle::RequestReset, {0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    globals.autoSaveSlot[0] = c.slot;
    Request(c.request, kMenu, c.words);
    EXPECT_TRUE(facade.requests.empty());
    EXPECT_EQ(saveLoadQueue.count, 0);
  }
  EXPECT_TRUE(reports.Has("a save for player 2 ignored")) << reports.text();
}

TEST_F(SaveLoadQueueTest, AutoSavesGoThroughTheQueueAndASavedBufferIsWritten) {
  globals.autoSaveSlot[0] = 2;
  xSerialWipeMainBuffer(0);
  Request(sle::RequestAutoSave, kMenu);
  ASSERT_EQ(facade.requests.size(), 1u);
  EXPECT_EQ(facade.requests[0].what, "save");
  EXPECT_EQ(facade.requests[0].slot, 2);
  EXPECT_TRUE(globals.AutoSaving);
  xSerial vers;
  vers.setClient(zSaveTags::VERS, 0);
  int present = 0;
  vers.Read_b1(&present);
  EXPECT_EQ(present, 1) << "the scene was written before the facade was asked";
  EXPECT_EQ(saveLoadQueue.count, 0);

  // An entry queued while the save runs is taken when its result arrives.
  saveLoadQueue.Add({0});
  saveLoadQueue.Add({5});
  EXPECT_EQ(saveLoadQueue.queue[0].playerIndex, 0) << "one entry only";
  facade.Answer(0);
  EXPECT_EQ(Heard(kMenu), (std::vector<u32>{sle::Done, sle::SaveSuccessful}));
  EXPECT_EQ(facade.requests.size(), 2u) << "the queued save started";
  EXPECT_EQ(saveLoadQueue.count, 0);
}

TEST_F(SaveLoadQueueTest, TheSaveIfPossibleEntryAndTheSummaryMovie) {
  // Without a slot only the buffer is written, and the requestor is told.
  globals.autoSaveRequestor = zSceneFindObject(kMenu);
  zSceneSaveGameIfPossible();
  EXPECT_TRUE(facade.requests.empty());
  EXPECT_EQ(Heard(kMenu), (std::vector<u32>{sle::Done}));
  EXPECT_EQ(globals.autoSaveRequestor, nullptr);

  // While a save reset runs the buffer is not written; the requestor still
  // hears.
  TestSupport::ProbeObject::log.clear();
  xSerialWipeMainBuffer(0);
  globals.resettingSave = true;
  globals.autoSaveRequestor = zSceneFindObject(kMenu);
  zSceneSaveGameIfPossible();
  xSerial vers;
  vers.setClient(zSaveTags::VERS, 0);
  int present = 1;
  vers.Read_b1(&present);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(Heard(kMenu), (std::vector<u32>{sle::Done}));
  globals.resettingSave = false;

  // With a slot the save goes through the queue for the requestor.
  TestSupport::ProbeObject::log.clear();
  globals.autoSaveSlot[0] = 1;
  globals.autoSaveRequestor = zSceneFindObject(kMenu);
  zSceneSaveGameIfPossible();
  ASSERT_EQ(facade.requests.size(), 1u);
  EXPECT_EQ(zSaveDataNS::requestorID, kMenu);
  facade.Answer(0);
  EXPECT_EQ(Heard(kMenu), (std::vector<u32>{sle::Done, sle::SaveSuccessful}));

  // A save no one asked for tells the workout summary, while its movie
  // plays.
  auto* summary = dynamic_cast<zScaleform*>(zSceneFindObject(kSummary));
  ASSERT_NE(summary, nullptr);
  assets.Name("workout_summary_ref", kSummary);
  for (const bool playing : {false, true}) {
    TestSupport::ProbeObject::log.clear();
    summary->moviePlaying = playing;
    zSceneSaveGameIfPossible();
    facade.Answer(0);
    EXPECT_EQ(Heard(kOther), playing ? std::vector<u32>{kSummaryDone} : std::vector<u32>{}) << playing;
  }
  summary->moviePlaying = false;
}

TEST_F(SaveLoadQueueTest, DeletesAndRefreshesAnswerWithTheRefreshedPlayer) {
  Request(sle::RequestDelete, kMenu, {3, 1});
  ASSERT_EQ(facade.requests.size(), 1u);
  EXPECT_EQ(facade.requests[0].what, "delete");
  EXPECT_EQ(facade.requests[0].slot, 3);
  facade.Answer(0);
  // No success events (the delete did not ask for them), then the refresh.
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& info = TestSupport::ProbeObject::log[0];
  EXPECT_EQ(info.event, sle::RequestRefreshInfo);
  ASSERT_TRUE(info.hadParam);
  EXPECT_EQ(info.param, (std::vector<u8>{0, 0, 0, 1})) << "word 0 is the player number";
}

TEST_F(SaveLoadQueueTest, ARequestorGoneBeforeTheResultHearsNothing) {
  Request(sle::RequestSave, kMenu, {1});
  TestSupport::ProbeObject::log.clear();
  xBase* menu = zSceneFindObject(kMenu);
  globals.sceneCur->baseInfo[menu->baseType].entz.Remove(menu);
  menuHandle->Deactivate(Util::Referrer(&assets));
  ASSERT_EQ(zSceneFindObject(kMenu), nullptr);
  facade.Answer(0);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
  EXPECT_FALSE(globals.AutoSaving);
  menuHandle->Activate(Util::Referrer(&assets));  // as the pack's unload expects
}

}  // namespace
