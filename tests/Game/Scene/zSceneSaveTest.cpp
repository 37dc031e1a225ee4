// The scene's save data: the clients' framing, persistent objects saved and
// loaded by their records (skipped or re-aligned by their sizes), crafted
// sizes that stop a client safely, the global options kept by a preserving
// load, the checkpoint field, one database row per day, the header and its
// texts, and the visited marks.
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/IO/DB/Database.h"
#include "Engine/TRC/SaveLoad.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zCheckpoint.h"
#include "Game/World/zObjective.h"
#include "Game/World/zReference.h"
#include "tools/SchemaWriter.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SaveFile.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Game/Scene/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zSaveTags;

// Tests save the scene into the serialiser's buffer, then look at or patch single bits of it
// through At and Read and load it back. The persistent list is swapped for one the fixture owns,
// so the scene's own list must be put back before the scene goes.
class SaveData : public SaveTest::SaveFixture {
 protected:
  // A filled list means Persist has run. The scene gets its own pointer and count back before the
  // base fixture takes it down, because until then it points into a vector that dies with this
  // fixture.
  void TearDown() override {
    if (zScene* s = globals.sceneCur; s && !list.empty()) {
      s->global_persistant = persistentList;
      s->num_global_persistant = persistentCount;
    }
    DB::Manager::Reset();
    SaveFixture::TearDown();
  }
  // The persistent list of the scene for this test (restored at tear-down).
  void Persist(std::vector<xBase*> objects) {
    // Call it once per test: a second call would store the test's own list as the one to restore.
    zScene* s = globals.sceneCur;
    persistentCount = s->num_global_persistant;
    persistentList = s->global_persistant;
    list = std::move(objects);
    // The scene keeps a raw pointer into the vector, so the list must not grow or be reassigned
    // while the scene uses it. Null entries are allowed and reach the save code as they are.
    s->global_persistant = list.data();
    s->num_global_persistant = static_cast<u32>(list.size());
  }
  // Gives a fresh cursor at a bit offset counted from the start of the client with that tag.
  // Writing through it patches the buffer in place, which is how the tests below craft bad data.
  static xSerial At(u32 tag, int bit = 0) {
    xSerial s;
    s.setClient(tag, 0);
    s.SetLoc(bit);
    return s;
  }
  // The type chosen decides how far the cursor moves: 8 bits for a char, 32 for an int, 64 for an
  // unsigned long long. Reads must therefore follow the order and the types of the writes.
  template <class T>
  static T Read(xSerial& s) {
    T v{};
    s.Read(&v);
    return v;
  }
  std::vector<xBase*> list;
  u32 persistentCount = 0;
  xBase** persistentList = nullptr;
};

// Bits of the 'GLBL' fields before the records: three chars, two ints and
// the total size.
constexpr int kGlobalHeaderBits = 3 * 8 + 3 * 32;

TEST_F(SaveData, AnEmptySceneWritesItsClientsWithNoRecords) {
  StartScene();
  globals.buttonConfig = 3;
  globals.chooseSceneByTime = 1;
  zSceneSave(globals.sceneCur, 0);

  xSerial vers = At(VERS);
  int present = 0;
  vers.Read_b1(&present);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(Read<int>(vers), kSaveDataVersion);

  xSerial g = At(GLBL);
  // This char is the vertical inversion option; it is read only to move on to the horizontal one.
  Read<char>(g);
  EXPECT_EQ(Read<char>(g), 1) << "invert-horizontal of viewport 0 starts true";
  EXPECT_EQ(Read<char>(g), 1);
  EXPECT_EQ(Read<int>(g), 3);
  EXPECT_EQ(Read<int>(g), 0) << "persistent count";
  EXPECT_EQ(Read<int>(g), 0) << "total size";

  xSerial achi = At(ACHI);
  achi.Read_b1(&present);
  EXPECT_EQ(present, 1);

  // Cleared so that the check after the load can pass only if the version was taken from the
  // buffer.
  g_saveDataVersion[0] = 0;
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_EQ(g_saveDataVersion[0], kSaveDataVersion);
}

// A record type saved through a hook: three words, of which the load reads
// only the first (the scene re-aligns to the record's end).
int gHookLoads = 0;
// Carries the value both ways, since the hooks are plain functions with no state of their own: the
// save writes it, the test clears it, and the load must bring it back.
int gHookValue = 0;
// The entity probes take a type the scene saves only through a hook.
constexpr u32 kHookedType = Util::RTTID_Reserved234;
// The last two words are fillers. If the load did not move to the record's end, the next record's
// uid would be read from them and the counter after it would not be found.
void SaveThreeWords(xBase*, xSerial* s, int) {
  s->Write(gHookValue);
  s->Write(0x7777);
  s->Write(0x8888);
}
void LoadOneWord(xBase*, xSerial* s, int) {
  ++gHookLoads;
  s->Read(&gHookValue);
}

// The list mixes each kind of body: a counter, a null entry, a plain object with only its enabled
// bit, a hooked type and another counter. The last one matters most, as it loads correctly only if
// everything before it was stepped over exactly.
TEST_F(SaveData, PersistentObjectsLoadByTheirRecordsAndAGoneOneIsSkippedBySize) {
  StartScene({CounterHandle(0x301, 3), ProbeHandle(0x302), EntityProbeHandle(0x303), CounterHandle(0x304, 4)});
  auto* first = dynamic_cast<xCounter*>(zSceneFindObject(0x301));
  xBase* probe = zSceneFindObject(0x302);
  xBase* hooked = zSceneFindObject(0x303);
  auto* last = dynamic_cast<xCounter*>(zSceneFindObject(0x304));
  ASSERT_TRUE(first && probe && hooked && last);
  // The hook is looked up by base type, so the probe takes the hooked type before the save; the
  // scene has already been started with its original type by then.
  hooked->baseType = kHookedType;
  zSceneSetSaveHook(kHookedType, SaveThreeWords, LoadOneWord);
  Persist({first, nullptr, probe, hooked, last});

  first->SetCount(11, 0);
  xBaseDisable(probe);
  gHookValue = 42;
  last->SetCount(44, 0);
  zSceneSave(globals.sceneCur, 0);

  // Skips the three option chars and the button configuration, 56 bits in all, to land on the
  // persistent count.
  xSerial g = At(GLBL, 3 * 8 + 32);
  EXPECT_EQ(Read<int>(g), 5) << "the count includes the empty entry";
  // The null entry is counted but writes no record, so five entries give four records: 4 * 96 bits
  // of uid and size plus 163 bits of bodies, 547 in total.
  const int total = Read<int>(g);
  // Four records of a uid and a size: a counter (bit and count), a bit, three
  // words, a counter.
  EXPECT_EQ(total, 4 * 96 + 33 + 1 + 96 + 33);

  // The order matters: the second case patches the buffer and nothing restores it, so the
  // untouched data has to be loaded first.
  struct Case {
    const char* what;
    u64 renameFirst;  // 0: keep
    int firstCount;   // after the load
  } cases[] = {{"every record loads", 0, 11}, {"the first record names nothing", 0xDEAD, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.renameFirst) {
      // The first record starts right after the header, at bit 120, with its uid. Changing only
      // the uid leaves the size of 33 in place, and the load needs that size to step over a record
      // whose object it cannot find.
      xSerial patch = At(GLBL, kGlobalHeaderBits);
      patch.Write(static_cast<unsigned long long>(c.renameFirst));
    }
    // Each object is set to something other than its saved state, so a value that matches
    // afterwards must have come from the load.
    first->SetCount(1, 0);
    xBaseEnable(probe);
    gHookValue = 0;
    gHookLoads = 0;
    last->SetCount(1, 0);
    zSceneLoad(globals.sceneCur, 0, false);
    EXPECT_EQ(first->GetCount(0), c.firstCount);
    EXPECT_FALSE(xBaseIsEnabled(probe));
    EXPECT_EQ(gHookLoads, 1);
    EXPECT_EQ(gHookValue, 42);
    EXPECT_EQ(last->GetCount(0), 44) << "read from its own record after the short load";
  }
}

// The tests' decoder of a slot file reads what the game writes: a file of
// the header and the serialiser's buffer gives each persistent object's
// record (uid and body bits) and the checkpoint field.
TEST_F(SaveData, TheSaveFileDecoderReadsTheRecordsAndTheCheckpointAsWritten) {
  StartScene({CounterHandle(0x301, 3), ProbeHandle(0x302), ProbeHandle(0x303)});
  xBase* first = zSceneFindObject(0x301);
  xBase* off = zSceneFindObject(0x302);
  xBase* on = zSceneFindObject(0x303);
  ASSERT_TRUE(first && off && on);
  Persist({first, off, on});
  // One probe is off and the other on, so their one-bit bodies differ and a decoder that mixed up
  // the records would be caught.
  xBaseDisable(off);
  Vuva::zCheckpointAsset record{};
  record.base.id = 0x0A000000A1;
  record.base.baseType = zCheckpoint::kRTTID;
  zCheckpoint current(nullptr, &record);
  // Saved from the checkpoint system or as the stored uid, by the level.
  zCheckpoint::currentActivePtr = &current;
  // Both sources hold the same uid, so the check does not depend on which of them the save picks.
  globals.curCheckPointUID = 0x0A000000A1;
  zSceneSave(globals.sceneCur, 0);
  // The checkpoint is a local of this test, so the global pointer to it is cleared as soon as the
  // save is done.
  zCheckpoint::currentActivePtr = nullptr;
  globals.curCheckPointUID = 0;

  int size = 0;
  const char* buffer = static_cast<const char*>(xSerialGetBuffer(&size, 0));
  // Builds the file by hand: a 60-byte header whose last four bytes hold the buffer's size,
  // highest byte first, then the buffer. A size of 0x1234 gives 00 00 12 34 at bytes 56 to 59.
  std::vector<char> file(60, 0);
  for (int i = 0; i < 4; ++i) file[56 + i] = static_cast<char>(size >> (24 - 8 * i));
  file.insert(file.end(), buffer, buffer + size);
  const TestSupport::DecodedSave decoded = TestSupport::DecodeSave(file);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.persistentCount, 3);
  ASSERT_EQ(decoded.records.size(), 3u);
  EXPECT_EQ(decoded.records[0].uid, 0x301u);
  EXPECT_EQ(decoded.records[0].body.size(), 33u) << "a counter: its bit and its count";
  EXPECT_EQ(decoded.records[1].body, std::vector<int>{0});
  EXPECT_EQ(decoded.records[2].body, std::vector<int>{1});
  EXPECT_EQ(decoded.checkpoint, 0x0A000000A1u);

  // The size in the header stays as it was, so it now promises four bytes more than the file
  // holds, and the decoder must report that.
  file.resize(file.size() - 4);
  EXPECT_NE(TestSupport::DecodeSave(file).error, "") << "a cut file";
}

// An objective's record: its success count is its saved body.
TEST_F(SaveData, AnObjectiveSavesItsSuccessCountInItsRecord) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_Objective].wmlType;
  Tools::SchemaWriter w(Vuva::kObjectiveRecord);
  auto root = w.Root();
  // An objective keeps its base inside its icon, so the header goes one level deeper than in the
  // other records here.
  TestSupport::WriteBase(root.Embed("icon").Embed("base"), 0x310, hash, 0);
  root.Set("SuccessCountMax", 9);
  StartScene({Insert(0x310, hash, w.Finish()), CounterHandle(0x311, 4)});
  auto* objective = dynamic_cast<zObjective*>(zSceneFindObject(0x310));
  auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(0x311));
  ASSERT_TRUE(objective && counter);
  Persist({objective, counter});
  objective->successCount = 7;
  counter->SetCount(21, 0);
  zSceneSave(globals.sceneCur, 0);

  // The record is 104 bits: 64 of uid, 32 of size and a body of 8. Unlike a counter's, the body
  // carries no enabled bit before the count.
  xSerial g = At(GLBL, kGlobalHeaderBits);
  EXPECT_EQ(Read<unsigned long long>(g), 0x310u);
  EXPECT_EQ(Read<int>(g), 8) << "one byte";
  EXPECT_EQ(Read<char>(g), 7);

  objective->successCount = 0;
  // The counter is changed as well because it follows the objective in the buffer: reading more or
  // less than 8 bits for the objective would spoil its value.
  counter->SetCount(1, 0);
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_EQ(objective->successCount, 7);
  EXPECT_EQ(counter->GetCount(0), 21) << "the record after it is read in step";
}

// A reference: set up on its initial object when the scene starts; its body
// is its base state and the uid it points at.
TEST_F(SaveData, AReferenceIsSetUpWithTheSceneAndSavesTheUidItPointsAt) {
  // The fix-up and create routines are registered before StartScene, which builds the reference
  // from its record, and stay registered until the test ends.
  TestSupport::ScopedFix fix{Util::RTTID_Reference, &Schema::FixRoutine<Vuva::kReferenceRecord>};
  TestSupport::ScopedCreate create{Util::RTTID_Reference, &Vuva::zReferenceAsset::Create};
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_Reference].wmlType;
  Tools::SchemaWriter w(Vuva::kReferenceRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x320, hash, eBaseFlag_Enabled);
  root.SetU64("initial", 0x321);
  StartScene({Insert(0x320, hash, w.Finish()), CounterHandle(0x321, 4), CounterHandle(0x322, 5)});
  auto* ref = dynamic_cast<zReference*>(zSceneFindObject(0x320));
  xBase* initial = zSceneFindObject(0x321);
  xBase* other = zSceneFindObject(0x322);
  ASSERT_TRUE(ref && initial && other);
  EXPECT_EQ(ref->current, initial) << "set up by the scene";
  Persist({ref});
  zSceneSave(globals.sceneCur, 0);

  xSerial g = At(GLBL, kGlobalHeaderBits);
  EXPECT_EQ(Read<unsigned long long>(g), 0x320u);
  EXPECT_EQ(Read<int>(g), 65) << "the enabled bit and a uid";
  // Pointing it at another live object shows that the load turns the saved uid back into a
  // pointer, rather than leaving the reference alone.
  ref->current = other;
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_EQ(ref->current, initial);
}

// A record type saved through a hook that writes more than the client holds.
void SaveTooMuch(xBase*, xSerial* s, int) {
  for (int i = 0; i < 2000; ++i) s->Write(i);
}
void LoadNothing(xBase*, xSerial*, int) { ++gHookLoads; }

// Persistent objects that do not fit the 'GLBL' client are not saved, with
// a report; the records before them stay whole and load (before, the cut
// record and those after it were dropped bit by bit, silently, and the total
// counted the dropped bits).
TEST_F(SaveData, PersistentObjectsBeyondTheClientAreLeftOutWithAReport) {
  // The oversized object sits between two small ones. The last counter would fit by itself, yet it
  // is left out too, because the save stops at the first object that does not fit.
  StartScene({CounterHandle(0x301, 3), EntityProbeHandle(0x303), CounterHandle(0x304, 4)});
  auto* first = dynamic_cast<xCounter*>(zSceneFindObject(0x301));
  xBase* big = zSceneFindObject(0x303);
  auto* last = dynamic_cast<xCounter*>(zSceneFindObject(0x304));
  ASSERT_TRUE(first && big && last);
  big->baseType = kHookedType;
  zSceneSetSaveHook(kHookedType, SaveTooMuch, LoadNothing);
  Persist({first, big, last});
  first->SetCount(11, 0);
  last->SetCount(44, 0);
  TestSupport::ReportCapture reports;
  zSceneSave(globals.sceneCur, 0);
  EXPECT_TRUE(reports.Has("the persistent objects from 0000000000000303 on do not fit the 'GLBL' client")) << reports.text();
  xSerial g = At(GLBL, 3 * 8 + 32);
  Read<int>(g);
  // One record of 96 bits and a 33-bit counter body make 129. The total has to agree with what was
  // really written, or the load below would reject the client.
  EXPECT_EQ(Read<int>(g), 96 + 33) << "the total holds the first record alone";

  first->SetCount(1, 0);
  last->SetCount(2, 0);
  // The load hook only counts its calls, so zero shows that no record of the big object was left
  // behind in the buffer.
  gHookLoads = 0;
  TestSupport::ReportCapture loads;
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_EQ(first->GetCount(0), 11);
  EXPECT_EQ(gHookLoads, 0);
  EXPECT_EQ(last->GetCount(0), 2) << "not saved, so not loaded";
  EXPECT_FALSE(loads.Has("is not read")) << loads.text();
}

TEST_F(SaveData, ACraftedSizeStopsTheClientAndKeepsWhatWasRead) {
  StartScene({CounterHandle(0x301, 3), CounterHandle(0x302, 4)});
  auto* a = dynamic_cast<xCounter*>(zSceneFindObject(0x301));
  auto* b = dynamic_cast<xCounter*>(zSceneFindObject(0x302));
  Persist({a, b});
  a->SetCount(21, 0);
  b->SetCount(22, 0);
  zSceneSave(globals.sceneCur, 0);
  int size = 0;
  // This is the serialiser's live buffer, not a copy, so changes here are what the next load
  // reads. The saved copy lets each case start from good data.
  char* buffer = static_cast<char*>(xSerialGetBuffer(&size, 0));
  const std::vector<char> saved(buffer, buffer + size);

  constexpr int kTotalAt = kGlobalHeaderBits - 32;
  // The first record takes bits 120 to 248: 96 of uid and size, then 33 of body. The second one's
  // uid follows in 64 bits, so its size is at bit 313.
  constexpr int kSecondSizeAt = kGlobalHeaderBits + 96 + 33 + 64;
  // A bad total is found before any record is read, so both counters keep their reset values 1 and
  // 2. A bad size in the second record comes after the first has loaded, so that one has its 21
  // and only the second stays at 2.
  struct Case {
    const char* what;
    int at;
    int value;
    int a, b;  // the counts after the load
  } cases[] = {
      {"negative total", kTotalAt, -5, 1, 2},
      {"total beyond the client", kTotalAt, 4096 * 8, 1, 2},
      {"negative body", kSecondSizeAt, -1, 21, 2},
      {"body beyond the client", kSecondSizeAt, 0x7FFFFFFF, 21, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the patch of the case before, so each load meets a single fault.
    std::copy(saved.begin(), saved.end(), buffer);
    xSerial patch = At(GLBL, c.at);
    patch.Write(c.value);
    a->SetCount(1, 0);
    b->SetCount(2, 0);
    TestSupport::ReportCapture reports;
    zSceneLoad(globals.sceneCur, 0, false);
    EXPECT_EQ(a->GetCount(0), c.a);
    EXPECT_EQ(b->GetCount(0), c.b);
    EXPECT_TRUE(reports.Has("the rest of the client is not read")) << reports.text();
  }

  // The database's byte count in 'PLYE' is checked the same way; the report
  // gives a count too large for its bits to fit an int as it is.
  const struct {
    int bytes;
    const char* report;
  } databases[] = {
      {-100, "'PLYE' gives a database of -100 where"},
      {0x10000001, "'PLYE' gives a database of 2147483656 where"},
      {0x7FFFFFFF, "'PLYE' gives a database of 17179869176 where"},
  };
  for (const auto& d : databases) {
    SCOPED_TRACE(d.report);
    std::copy(saved.begin(), saved.end(), buffer);
    // The offset of 1 steps over the client's present bit to the database's byte count.
    xSerial plye = At(PLYE, 1);
    plye.Write(d.bytes);
    a->SetCount(1, 0);
    TestSupport::ReportCapture reports;
    zSceneLoad(globals.sceneCur, 0, false);
    EXPECT_TRUE(reports.Has(d.report)) << reports.text();
    EXPECT_EQ(a->GetCount(0), 21) << "the other clients still load";
  }
}

// The camera options saved are those of the viewport the player has, else
// of the one it had last.
TEST_F(SaveData, TheSavedCameraOptionsAreThoseOfThePlayersLastViewport) {
  // Viewports 2 and 0 are given opposite options, so after the load viewport 0 can match only if
  // the save read viewport 2. The load then uses the viewport the player has at that moment, not
  // the one saved from.
  StartScene();
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body;
  zNetPlayer* player = &scenePlayers.Add(body, -1);  // it has none now; it had viewport 2
  player->prevViewportIndex = 2;
  zViewportSetInvertCameraControlVertical(2, true);
  zViewportSetInvertCameraControlHorizontal(2, false);
  zViewportSetInvertCameraControlVertical(0, false);
  zViewportSetInvertCameraControlHorizontal(0, true);
  zSceneSave(globals.sceneCur, 0);
  player->viewportIndex = 0;  // loads into the viewport it has then
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_TRUE(zViewportGetInvertCameraControlVertical(0));
  EXPECT_FALSE(zViewportGetInvertCameraControlHorizontal(0));
  zViewportSetInvertCameraControlVertical(2, false);
}

// One save is loaded twice, first with preserve and then without. Before each load every option is
// set to a value different from the saved one, so the check tells a kept option from a loaded one;
// the scene choice must come from the save both times.
TEST_F(SaveData, APreservingLoadKeepsTheOptionsButNotTheSceneChoice) {
  StartScene();
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body;
  scenePlayers.Add(body, 0);
  zSoundModule& sound = GlobalGetSoundModule();
  zViewportSetInvertCameraControlVertical(0, true);
  zViewportSetInvertCameraControlHorizontal(0, false);
  globals.buttonConfig = 2;
  globals.chooseSceneByTime = 1;
  sound.SetMasterVolumeMusic(0.25f);
  sound.SetMasterVolumeDialog(0.5f);
  zSceneSave(globals.sceneCur, 0);

  for (bool preserve : {true, false}) {
    SCOPED_TRACE(preserve ? "preserving" : "not preserving");
    zViewportSetInvertCameraControlVertical(0, false);
    zViewportSetInvertCameraControlHorizontal(0, true);
    globals.buttonConfig = 7;
    globals.chooseSceneByTime = 0;
    sound.SetMasterVolumeMusic(0.75f);
    sound.SetMasterVolumeDialog(0.75f);
    zSceneLoad(globals.sceneCur, 0, preserve);
    EXPECT_EQ(globals.chooseSceneByTime, 1);
    EXPECT_EQ(zViewportGetInvertCameraControlVertical(0), !preserve);
    EXPECT_EQ(zViewportGetInvertCameraControlHorizontal(0), preserve);
    EXPECT_EQ(globals.buttonConfig, preserve ? 7u : 2u);
    EXPECT_FLOAT_EQ(sound.masterVolumeMusic, preserve ? 0.75f : 0.25f);
    EXPECT_FLOAT_EQ(sound.masterVolumeDialog, preserve ? 0.75f : 0.5f);
  }

  // Without a successful read the defaults come back.
  facade.lastRequestSucceeded = false;
  globals.default_option_subtitles = 1;
  globals.gameTimer = 99;
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_FLOAT_EQ(sound.masterVolumeMusic, 1.0f);
  EXPECT_EQ(globals.option_subtitles, 1);
  EXPECT_EQ(globals.gameTimer, 0u);
  EXPECT_FALSE(zViewportGetInvertCameraControlVertical(3));
  EXPECT_TRUE(zViewportGetInvertCameraControlHorizontal(3));

  // The menu scene without a successful read starts from the first level;
  // another scene keeps what the buffer holds.
  facade.lastRequestSucceeded = true;
  globals.maxLevelUnlocked = 4;
  globals.curCheckPointUID = 0x44;
  zSceneSave(globals.sceneCur, 0);
  // The menu goes first on purpose: it sets both globals to zero, so when the level then shows 4
  // and 0x44 they must have been read from the buffer.
  for (u32 id : {SceneTest::MNUS, SceneTest::LV01}) {
    SCOPED_TRACE(id == SceneTest::MNUS ? "menu" : "level");
    globals.sceneCur->sceneID = id;
    facade.lastRequestSucceeded = false;
    zSceneLoad(globals.sceneCur, 0, false);
    EXPECT_EQ(globals.maxLevelUnlocked, id == SceneTest::MNUS ? 0 : 4);
    EXPECT_EQ(globals.curCheckPointUID, id == SceneTest::MNUS ? 0u : 0x44u);
  }
}

TEST_F(SaveData, TheCheckpointFieldFollowsTheLevelAndItsEnd) {
  const std::string settings = "LevelProgression = jorv/levels/lv00\nLevelProgression = jorv/levels/lv01\n";
  xIniFile* ini = xIniParse(const_cast<char*>(settings.data()), static_cast<int>(settings.size()));
  zDispatcherParseINI(ini);
  xIniDestroy(ini);
  StartScene();
  // The index is the position in the progression list: lv00 is 0 and the current lv01 is 1. The
  // cases below are chosen around that 1.
  ASSERT_EQ(zSceneGetLevelIndex(), 1);
  // The current checkpoint's uid is the value saved for the newest level.
  Vuva::zCheckpointAsset record{};
  record.base.id = 0xC0FFEE;
  record.base.baseType = zCheckpoint::kRTTID;
  zCheckpoint current(nullptr, &record);
  zCheckpoint::currentActivePtr = &current;
  // The field sits after the subtitles, four volumes, the cinematics' and the
  // fly-throughs' seen tables, the rumble option (a byte), two offsets and
  // the timer.
  constexpr int kCheckpointAt =
      32 + 4 * 32 + kCineSkipEntries * 64 + zCameraFly::kSeenEntries * 64 + 8 + 2 * 32 + 64;
  // With the level at index 1, an unlocked level of 2 means an old level is replayed, so the
  // stored 0x55 is written. At 1 or 0 the active checkpoint's uid is written instead, and 0 is
  // also raised to 1. A finished level writes no checkpoint and clears the stored one.
  struct Case {
    const char* what;
    bool finished;
    int maxLevel;
    u64 written;
    u64 uidAfter;
    int maxAfter;
  } cases[] = {
      {"level finished", true, 5, 0, 0, 5},
      {"an earlier level than the unlocked one", false, 2, 0x55, 0x55, 2},
      {"the newest level", false, 1, 0xC0FFEE, 0x55, 1},
      {"beyond the unlocked level", false, 0, 0xC0FFEE, 0x55, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    globals.levelFinished = c.finished;
    globals.maxLevelUnlocked = c.maxLevel;
    globals.curCheckPointUID = 0x55;
    zSceneSave(globals.sceneCur, 0);
    xSerial prim = At(PRIM, kCheckpointAt);
    EXPECT_EQ(Read<unsigned long long>(prim), c.written);
    // The unlocked level follows the checkpoint directly and is written after any raise, so the
    // buffer and the global must agree.
    EXPECT_EQ(Read<int>(prim), c.maxAfter);
    EXPECT_EQ(globals.curCheckPointUID, c.uidAfter);
    EXPECT_EQ(globals.maxLevelUnlocked, c.maxAfter);
  }
  zDispatcherParseINI(nullptr);
}

// A player database with its user tables.
class Database {
 public:
  using DateColumn = DB::Column<DB::DataDate>;
  using IntColumn = DB::Column<DB::DataInteger<s32>>;
  using NameColumn = DB::Column<DB::DataString<24>>;

  // Leaving out the name column gives the header test a user table without one, so the save must
  // cope with a column that it cannot find.
  explicit Database(bool named) {
    DB::Manager::CreateDatabase(1, "Main", handle);
    DB::Table* days = handle.GetObject()->CreateTable("UserDataTable", 16);
    days->AddColumn<DateColumn>("user_data_date_pk", {}, true, true, true);
    days->AddColumn<IntColumn>("weight", {}, true, true, false);
    DB::Table* users = handle.GetObject()->CreateTable("UserTable", 1);
    users->AddColumn<IntColumn>("user_pk", {}, true, true, true);
    if (named) users->AddColumn<NameColumn>("player_name", {}, true, true, false);
    users->AddColumn<IntColumn>("gender_id_fk", {}, true, true, false);
  }
  // Looks the table up by name through the handle each time, so a caller gets the current table
  // even after a load has rebuilt the database.
  DB::Table* Days() { return handle.GetObject()->FindTable("UserDataTable"); }
  DB::Table* Users() { return handle.GetObject()->FindTable("UserTable"); }
  // Rows can be changed only between Unlock and Lock. A failed ASSERT here leaves just this
  // helper, not the test that called it.
  void AddDay(int ldn, s32 weight) {
    DB::Table* t = Days();
    t->Unlock();
    t->PushEntry();
    xDateCompact d;
    d.ldn = ldn;
    t->SetFieldOfLast<DateColumn>("user_data_date_pk", d);
    t->SetFieldOfLast<IntColumn>("weight", weight);
    ASSERT_TRUE(t->Lock());
  }
  DB::DatabaseHandle handle;
};

TEST_F(SaveData, TheDatabaseGetsOneRowOfTodayAndComesBackWhole) {
  StartScene();
  Database db(true);
  hooks.database = &db.handle;
  xDateCompact today;
  GetToday(&today);
  // The only row is yesterday's, so the save has both a reason to add one for today and a row to
  // copy the weight from.
  db.AddDay(today.ldn - 1, 80);

  zSceneSave(globals.sceneCur, 0);
  ASSERT_EQ(db.Days()->GetEntriesNum(), 2u);
  EXPECT_EQ(db.Days()->GetFieldOfLast<Database::DateColumn>("user_data_date_pk")->ldn, today.ldn);
  EXPECT_EQ(*db.Days()->GetFieldOfLast<Database::IntColumn>("weight"), 80) << "a copy of the last row";
  zSceneSave(globals.sceneCur, 0);
  EXPECT_EQ(db.Days()->GetEntriesNum(), 2u) << "the same day adds nothing";

  // A change after the save is undone by the load.
  db.Days()->Unlock();
  db.Days()->SetFieldOfLast<Database::IntColumn>("weight", 70);
  // The weight was changed to 70 in memory only, so the 80 read afterwards must come from the
  // saved bytes.
  zSceneLoad(globals.sceneCur, 0, false);
  ASSERT_NE(db.handle.GetObject(), nullptr);
  ASSERT_EQ(db.Days()->GetEntriesNum(), 2u);
  EXPECT_EQ(*db.Days()->GetFieldOfLast<Database::IntColumn>("weight"), 80);
  EXPECT_TRUE(hooks.Has("CheckDatabaseVersions"));
}

TEST_F(SaveData, TheHeaderTakesNameGenderAndHoursFromTheDatabase) {
  StartScene();
  globals.maxLevelUnlocked = 3;
  // This is 28,799 seconds, one short of eight hours, so the expected 7 shows that hours are cut
  // off and not rounded.
  hooks.workoutSeconds = 7 * 3600 + 3599;
  // The long name has 23 letters, which the column of 24 can hold, but the header keeps the first
  // 20. Gender 2 gives male and 1 does not. Without a name column the name is empty while the
  // gender is still read.
  struct Case {
    const char* what;
    bool named;
    const char* name;
    int gender;
    const char* expectName;
    int male;
  } cases[] = {
      {"named man", true, "Sam", 2, "Sam", 1},
      {"a name longer than the field", true, "Abcdefghijklmnopqrstuvw", 1, "Abcdefghijklmnopqrst", 0},
      {"no name column", false, nullptr, 2, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database db(c.named);
    hooks.database = &db.handle;
    TRC::SaveDataHeader h = TRC::MakeInitialisedHeader();
    // The first call runs on an empty user table and is there to create the row. The test then
    // fills that row in, and the second call must take the values from it.
    zSceneSaveHeader(globals.sceneCur, &h, 0);
    ASSERT_EQ(db.Users()->GetEntriesNum(), 1u) << "a row is made when there is none";
    if (c.named) {
      db.Users()->Unlock();
      DB::ColumnBase* col = db.Users()->FindColumn("player_name");
      col->FromString(0, c.name);
    }
    db.Users()->Unlock();
    db.Users()->SetFieldOfLast<Database::IntColumn>("gender_id_fk", c.gender);
    h = TRC::MakeInitialisedHeader();
    zSceneSaveHeader(globals.sceneCur, &h, 0);
    EXPECT_STREQ(h.playerName, c.expectName);
    EXPECT_EQ(h.isMale, c.male);
    EXPECT_EQ(h.sceneIdx, 3);
    EXPECT_EQ(h.totalHours, 7);
    xDate today;
    GetToday(&today);
    EXPECT_EQ(h.lastLoggedInDay, static_cast<s32>(today.day));
    EXPECT_EQ(h.lastLoggedInYear, today.year);
    // Each case creates a database with the same id and name, so the last one has to go before the
    // next is made; the reset at tear-down would come too late.
    DB::Manager::Reset();
  }
  hooks.database = nullptr;
}

TEST_F(SaveData, HeaderTexts) {
  const std::string settings = "LevelProgression = jorv/levels/lv01\nLevelProgression = ab\n";
  xIniFile* ini = xIniParse(const_cast<char*>(settings.data()), static_cast<int>(settings.size()));
  zDispatcherParseINI(ini);
  xIniDestroy(ini);
  // The empty flag wins over a valid level index. A path gives its last part, lv01, a name without
  // slashes is used whole, and index 2 is past the two listed levels, so it gets the fallback
  // text.
  struct Case {
    u8 empty, sceneIdx, percent;
    const char* desc;
  } cases[] = {
      {1, 0, 50, "=SAVE_EMPTY_PLACEHOLDER"},
      {0, 0, 50, "lv01 - 50%"},
      {0, 1, 7, "ab - 7%"},
      {0, 2, 7, "No level data"},
  };
  for (const Case& c : cases) {
    TRC::SaveDataHeader h = TRC::MakeInitialisedHeader();
    h.empty = c.empty;
    h.sceneIdx = c.sceneIdx;
    h.percentComplete = c.percent;
    const char* desc = nullptr;
    const char* details = nullptr;
    // The scene index is returned in every case, even for an empty slot or an index with no level
    // behind it.
    EXPECT_EQ(zSceneReadHeader(&h, &desc, &details), c.sceneIdx);
    EXPECT_STREQ(desc, c.desc);
    EXPECT_STREQ(details, "PLACEHOLDER - Various details");
  }
  zDispatcherParseINI(nullptr);
}

// Both probes start disabled, so finding one enabled means that a mark was applied to it.
TEST_F(SaveData, VisitedMarksFollowTheClientsFirstBits) {
  StartScene({ProbeHandle(0x401, 0), ProbeHandle(0x402, 0)});
  assets.Name("P YE VISITED", 0x401);
  assets.Name("N ID VISITED", 0x402);
  // Clears what earlier saves left in the buffer; an old first bit in 'NSID' would otherwise
  // enable the second probe.
  xSerialWipeMainBuffer(0);
  zSceneSave(globals.sceneCur, 0);
  zSceneApplyVisitedMarks();
  EXPECT_TRUE(xBaseIsEnabled(zSceneFindObject(0x401))) << "'PLYE' starts with its present bit";
  EXPECT_FALSE(xBaseIsEnabled(zSceneFindObject(0x402))) << "'NSID' was never written";
}

class CheckpointStore : public PlayerTest::PlayerFixture {};

// A heading of a quarter turn makes the matrix's at vector about (1, 0, 0), and atan2(1, 0) gives
// the same 1.5707964 back. The angle passes through the matrix, so it is compared with a
// tolerance.
TEST_F(CheckpointStore, PlayerZerosPlaceAndHeadingBecomeTheCheckpoint) {
  PlayerTest::TestPlayer* p = Player(0x100);
  p->Init(p->asset);
  p->Reset();
  zPlayerPlace(p, xVec3{1.0f, 2.0f, 3.0f}, 1.5707964f);
  // The argument is kept as the checkpoint's initial camera id; the position and heading are taken
  // from the player, so the player must be placed first.
  zSceneStoreCheckPoint(0x99);
  EXPECT_EQ(globals.checkPoint.initCamID, 0x99u);
  ASSERT_TRUE(p->hasValidCheckPoint);
  EXPECT_FLOAT_EQ(p->checkPoint.position.x, 1.0f);
  EXPECT_FLOAT_EQ(p->checkPoint.position.z, 3.0f);
  EXPECT_NEAR(p->checkPoint.rotation, 1.5707964f, 1e-5f) << "atan2 of the matrix's at.x and at.z";
  EXPECT_EQ(p->checkPoint.checkPointWidget, nullptr);
}

}  // namespace
