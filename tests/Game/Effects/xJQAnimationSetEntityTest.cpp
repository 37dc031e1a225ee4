/*
 * Animation sets are written as records, activated as entities and used to fill animation tables,
 * and the tests compare the resulting files, states, flags and effects with what was written. The
 * fixture makes the clips first, since the entries name them by uid; Blob then writes the set, Set
 * inserts and activates it, and FillTable carries its entries into a table. Most of the tests fill
 * a table of their own, while the set-type test looks at the tables that activation itself chooses
 * and fills. The sound switch and the object-table hook are global, so TearDown puts both back.
 */
#include "Game/Effects/xJQAnimationSetEntity.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace anim_set_test {

using PlayerTest::RowHash;

// SetUp makes clips for 0x10 to 0x1F only, so no clip is found under this uid.
constexpr u64 kMissing = 0xDEAD;

// One animation entry as a test describes it. The defaults give a single-list entry at normal
// speed, without flags or effects, so a test names only what it is about.
struct Entry {
  const char* name;
  std::vector<u64> clips;  // types 0 to 3: the list; type 4: the grid's cells
  s8 type = 0;
  const char* sub = nullptr;
  // The sizes along the three axes, written only for type 4; for the other types Blob ignores
  // them.
  u8 grid[3] = {0, 0, 0};
  s8 loop = 0;
  s8 user = 0;
  bool random = false;
  float speed = 1.0f;
  // Only the number of each is chosen here; Blob makes up the times and uids from the running
  // index, so a test can predict them.
  int sounds = 0, vfx = 0, soundObjects = 0, lines = 0;
};

// Sets written with the tools under their own row of the type table.
class AnimationSetTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    // Sixteen clips, each with its own second value from 1.0 up in steps of a sixteenth: 0x14 gets
    // 1 + 4/16 = 1.25.
    for (u64 uid = 0x10; uid < 0x20; ++uid) AnimClip(uid, 1.0f + static_cast<float>(uid - 0x10) / 16.0f);
  }
  void TearDown() override {
    globals.NoSoundFX = false;
    // An ObjectTables made in a test body is already destroyed when this runs, so its registration
    // has to be dropped before another set is activated.
    xAnimSetSetObjectTables(nullptr);
    PlayerFixture::TearDown();
  }

  static std::vector<u8> Blob(u32 setType, const std::vector<Entry>& entries) {
    Tools::SchemaWriter w(Vuva::kAnimationSetRecord);
    auto root = w.Root();
    root.Set("AnimSetType", setType);
    auto nodes = root.Point("Animations", static_cast<u32>(entries.size()));
    // The clip uids of list entries are not set through the writer. Their places are collected
    // here and filled in once the blob is finished.
    std::vector<std::pair<u32, u64>> uids;  // where the list's uids go
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      auto& n = nodes[i];
      n.PointText("Name", e.name);
      if (e.sub) n.PointText("SubState", e.sub);
      n.Set("AnimStateFlags", e.loop).Set("UserAnimStateFlags", e.user).Set("RandomizeLoopStart", e.random ? 1 : 0);
      n.Set("SpeedMultiplier", e.speed).Set("AnimationType", e.type);
      if (e.type == 4) {
        std::vector<u8> cells(8 * e.clips.size());
        for (size_t k = 0; k < e.clips.size(); ++k) Platform::StoreBE<u64>(&cells[8 * k], e.clips[k]);
        // The sizes are packed from the top byte down with the lowest byte zero, so a 2 x 2 x 1
        // grid is written as 0x02020100. The cells themselves are big-endian uids of eight bytes
        // each.
        n.PointData("GridAnims", cells, (u32{e.grid[0]} << 24) | (u32{e.grid[1]} << 16) | (u32{e.grid[2]} << 8));
      } else {
        // The list starts 24 bytes into the entry: for an entry at offset 0x100 the third uid goes
        // to 0x100 + 24 + 16 = 0x128.
        for (size_t k = 0; k < e.clips.size(); ++k) uids.push_back({n.Offset() + 24 + 8 * static_cast<u32>(k), e.clips[k]});
      }
      auto sounds = n.Point("Sounds", static_cast<u32>(e.sounds));
      for (int k = 0; k < e.sounds; ++k) sounds[k].Set("StartTime", 0.1 * k).Set("EndTime", 0.0);
      auto vfx = n.Point("VFX", static_cast<u32>(e.vfx));
      for (int k = 0; k < e.vfx; ++k) vfx[k].Set("StartTime", 0.2 * k).SetU64("FXSpawnID", 0x900 + k);
      // Each sound object takes 16 bytes: the uid in the first eight, the event in the ninth, and
      // the rest left zero. The event is the index modulo four, so the fifth object has event 0
      // again.
      std::vector<u8> objects(16 * e.soundObjects);
      for (int k = 0; k < e.soundObjects; ++k) {
        Platform::StoreBE<u64>(&objects[16 * k], 0x800 + k);
        objects[16 * k + 8] = static_cast<u8>(k % 4);
      }
      if (e.soundObjects) n.PointData("SoundFXMs", objects);
      auto lines = n.Point("OneLiners", static_cast<u32>(e.lines));
      for (int k = 0; k < e.lines; ++k) lines[k].Set("StartTime", 0.5).SetU64("OneLiner", 0x950 + k);
    }
    std::vector<u8> blob = w.Finish();
    // This has to follow Finish, because the collected offsets are places in the finished blob.
    for (auto [at, uid] : uids) Platform::StoreBE<u64>(&blob[at], uid);
    return blob;
  }
  xJQAnimationSetEntity* Set(u64 uid, u32 setType, const std::vector<Entry>& entries) {
    return Activate<xJQAnimationSetEntity>(Insert(uid, RowHash(kRow), Blob(setType, entries)));
  }
  // A table with these states and no files.
  static xAnimTable* Table(const std::vector<const char*>& states) {
    xAnimTable* t = xAnimTableNew("Test", 0, nullptr, nullptr);
    for (const char* s : states)
      xAnimTableNewState(t, s, 0, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                         0);
    return t;
  }
  static xAnimState* St(xAnimTable* t, const char* name) { return xAnimTableGetStateByName(t, name); }

  static constexpr unsigned kRow = Util::RTTID_AnimationSet;
};

// Jump and Kick differ only in the fourth clip, which Jump lacks. One missing clip costs Jump its
// whole file although the other five exist, yet its stateID is still set, so the fill can find the
// state and lend it a file.
TEST_F(AnimationSetTest, AnEntryWithAMissingClipHasNoFileAndItsStateBorrowsTheTablesDefault) {
  xJQAnimationSetEntity* set =
      Set(0x500, Vuva::AnimationSet::TYPE_NONE,
          {{"UNNECESSARY_END_CAP", {0x10}},
           {"Idle", {0x11}},
           {"Jump", {0x12, 0x13, 0x14, kMissing, 0x16, 0x17}, 3},
           {"Kick", {0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 3}});
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->nAnimations, 4u);
  EXPECT_EQ(set->animSetEntries[2].animFile, nullptr);
  EXPECT_EQ(set->animSetEntries[2].stateID, xStrHash("Jump"));
  const xAnimFile* kick = set->animSetEntries[3].animFile;
  ASSERT_NE(kick, nullptr);
  EXPECT_EQ(kick->NumAnims[0], 3);
  EXPECT_EQ(kick->NumAnims[1], 2) << "six clips make a 3 x 2 grid";

  // The state order is the first state made, then the newest: the end cap,
  // Kick (made by the fill), Walk, Jump, Idle.
  xAnimTable* t = Table({"UNNECESSARY_END_CAP", "Idle", "Jump", "Walk"});
  // The three low bits are set beforehand to show that borrowing adds its own bit and leaves these
  // alone.
  St(t, "Jump")->UserFlags = 7;
  set->FillTable(t, false, true);
  const xAnimFile* idle = set->animSetEntries[1].animFile;
  EXPECT_EQ(St(t, "Idle")->Data, idle);
  EXPECT_EQ(St(t, "Kick")->Data, kick) << "an entry's state is made when the table lacks it";
  EXPECT_EQ(St(t, "UNNECESSARY_END_CAP")->Data, set->animSetEntries[0].animFile);
  for (const char* borrower : {"Jump", "Walk"}) {
    EXPECT_EQ(St(t, borrower)->Data, kick) << borrower << ": the first file in state order, never the end cap's";
    EXPECT_TRUE(St(t, borrower)->UserFlags & kAnimStateUserBorrowedFile) << borrower;
  }
  EXPECT_EQ(St(t, "Jump")->UserFlags & 7u, 7u) << "other user flags stay";
  EXPECT_FALSE(St(t, "Idle")->UserFlags & kAnimStateUserBorrowedFile);

  // Filling again from a table where the state has its own file clears the bit.
  St(t, "Idle")->UserFlags |= kAnimStateUserBorrowedFile;
  set->FillTable(t, false, true);
  EXPECT_FALSE(St(t, "Idle")->UserFlags & kAnimStateUserBorrowedFile);
}

// Both Wave entries share one state, and their sub-states select between its files. A plain
// sub-state is known by its hash, while "/@12" gives the number 12 itself.
TEST_F(AnimationSetTest, EntriesOfOneNameWithSubStatesGiveOneStateWithAlternativeFiles) {
  xJQAnimationSetEntity* set = Set(0x501, Vuva::AnimationSet::TYPE_NONE,
                                   {{"Wave", {0x10}, 0, "a"}, {"Wave", {0x11}, 0, "b"}, {"Nod", {0x12}, 0, "/@12"}});
  xAnimTable* t = Table({});
  set->FillTable(t, false, true);
  xAnimState* wave = St(t, "Wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->Next, St(t, "Nod")) << "one state for both entries";
  ASSERT_NE(wave->MultiFile, nullptr);
  ASSERT_EQ(wave->MultiFile->Count, 2u);
  EXPECT_EQ(wave->MultiFile->Files[0].ID, xStrHash("a"));
  EXPECT_EQ(wave->MultiFile->Files[0].File, set->animSetEntries[0].animFile);
  EXPECT_EQ(wave->MultiFile->Files[1].ID, xStrHash("b"));
  EXPECT_EQ(wave->MultiFile->Files[1].File, set->animSetEntries[1].animFile);
  ASSERT_NE(St(t, "Nod")->MultiFile, nullptr);
  EXPECT_EQ(St(t, "Nod")->MultiFile->Files[0].ID, 12u);

  // The state now already has its two files; if the second fill appended to them, the count would
  // be 4.
  set->FillTable(t, false, true);
  EXPECT_EQ(wave->MultiFile->Count, 2u) << "a refill starts the sub-state lists afresh";
}

// A null name, or one that starts with a space, gives 0. After "/@" the decimal digits are read up
// to the first other character, so "/@7x" gives 7. Everything else is hashed as a whole, including
// "/12", which lacks the @.
TEST(AnimationSetSubStates, ANameGivesItsSubStateID) {
  struct Case {
    const char* sub;
    u32 id;
  } const cases[] = {
      {nullptr, 0}, {"", 0}, {" a", 0}, {"/@12", 12}, {"/@0", 0}, {"/@7x", 7}, {"a", xStrHash("a")}, {"/12", xStrHash("/12")},
  };
  for (const Case& c : cases) EXPECT_EQ(xAnimSetSubStateID(c.sub), c.id) << (c.sub ? c.sub : "null");
}

// Run asks for everything an entry can pass on and Hit for almost nothing, so the second state
// shows that none of it leaks from one entry to the next.
TEST_F(AnimationSetTest, AStateTakesTheEntrysFlagsSpeedEffectsAndSoundObjects) {
  Entry run{"Run", {0x10}};
  run.loop = 1;
  run.random = true;
  run.user = 3;
  run.speed = 1.5f;
  run.sounds = 2;
  run.vfx = 1;
  run.soundObjects = 5;
  run.lines = 1;
  Entry hit{"Hit", {0x11}};
  hit.user = 2;
  xJQAnimationSetEntity* set = Set(0x502, Vuva::AnimationSet::TYPE_NONE, {run, hit});
  xAnimTable* t = Table({});
  set->FillTable(t, false, true);
  xAnimState* r = St(t, "Run");
  EXPECT_EQ(r->Flags, kAnimStateEndLoop | kAnimStateRandomStart);
  // The entry's user value is spread over distant bits: bit 0 becomes bit 26 and bit 1 becomes bit
  // 28. Run's 3 therefore sets both, and Hit's 2 only the second.
  EXPECT_EQ(r->UserFlags, (1u << 26) | (1u << 28));
  EXPECT_EQ(St(t, "Hit")->UserFlags, 1u << 28);
  EXPECT_EQ(St(t, "Hit")->Flags, 0u);
  EXPECT_FLOAT_EQ(r->Speed, 1.5f);
  ASSERT_EQ(r->FXData.mNumSoundEffects, 2u);
  EXPECT_FLOAT_EQ(r->FXData.SoundEffects[1].startTime, 0.1f);
  ASSERT_EQ(r->FXData.mNumVFXEffects, 1u);
  EXPECT_EQ(static_cast<u64>(static_cast<const Vuva::AnimVFX*>(r->FXData.VFXEffects[0].spawnSource)->FXSpawnID), 0x900u);
  ASSERT_EQ(r->FXData.mNumOneLiners, 1u);
  EXPECT_EQ(static_cast<u64>(r->FXData.OneLiners[0].OneLiner), 0x950u);
  // Five objects were written, but the state has room for four, so uid 0x804 is left out.
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(r->SoundFXMultipleUID[k], 0x800u + k) << "the first four sound objects";
    EXPECT_EQ(r->SoundFXMultipleEvent[k], k);
  }

  // With the last argument false, a refill also removes what the earlier fill had put there: the
  // effects and the sound object uids are cleared, not kept.
  set->FillTable(t, false, false);
  EXPECT_TRUE(r->FXData.Empty()) << "without effects";
  EXPECT_EQ(r->SoundFXMultipleUID[0], 0u);
}

TEST_F(AnimationSetTest, AnEntryListingMoreThanFourSoundsOrEffectsIsReportedOnce) {
  Entry busy{"Busy", {0x10}};
  busy.sounds = 5;
  busy.vfx = 2;
  Entry calm{"Calm", {0x11}};
  calm.sounds = 4;
  calm.vfx = 4;
  TestSupport::ReportCapture report;
  xJQAnimationSetEntity* set = Set(0x505, Vuva::AnimationSet::TYPE_NONE, {busy, calm});
  const std::string line = "\"Busy\" lists 5 sounds and 2 visual effects; the first 4 of each run";
  // Equal first and last positions mean the line occurs once. They are also equal when it does not
  // occur at all, which is why the next check is needed.
  EXPECT_EQ(report.text().find(line), report.text().rfind(line)) << report.text();
  EXPECT_TRUE(report.Has(line)) << report.text();
  EXPECT_FALSE(report.Has("Calm")) << "four of each are what a pair holds";
  EXPECT_EQ(set->animSetEntries[0].fx.mNumSoundEffects, 5u) << "the runner plays the first four";
}

TEST_F(AnimationSetTest, NoSoundFXLeavesSetsWithoutSoundsAndOneLiners) {
  // The switch has to be set before the set is activated: the counts are read from the entries
  // right after activation, without any table being filled.
  globals.NoSoundFX = true;
  Entry e{"Run", {0x10}};
  e.sounds = 2;
  e.vfx = 1;
  e.lines = 1;
  xJQAnimationSetEntity* set = Set(0x503, Vuva::AnimationSet::TYPE_NONE, {e});
  EXPECT_EQ(set->animSetEntries[0].fx.mNumSoundEffects, 0u);
  EXPECT_EQ(set->animSetEntries[0].fx.mNumOneLiners, 0u);
  EXPECT_EQ(set->animSetEntries[0].fx.mNumVFXEffects, 1u);
}

// The first half builds a file from a grid whose sizes match its four cells. The second half
// changes one size byte in an otherwise valid blob and hands it to the schema check alone, without
// inserting it.
TEST_F(AnimationSetTest, AGridListMakesAFileOfItsCellsAndAGridOutsideTheBlobIsRefused) {
  Entry grid{"Lean", {0x10, 0x11, 0x12, 0x13}, 4};
  grid.grid[0] = 2;
  grid.grid[1] = 2;
  grid.grid[2] = 1;
  xJQAnimationSetEntity* set = Set(0x504, Vuva::AnimationSet::TYPE_NONE, {grid});
  const xAnimFile* f = set->animSetEntries[0].animFile;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GridCount(), 4u);
  EXPECT_EQ(f->NumAnims[1], 2);

  // Sizes of 2 x 2 x 2 over the same four cells.
  std::vector<u8> blob = Blob(Vuva::AnimationSet::TYPE_NONE, {grid});
  // The loaded word is the offset of the first entry. Its sizes word lies 24 bytes in, and two
  // bytes further is the third size, which the next line confirms to be the 1 written above.
  const u32 at = Platform::LoadBE<u32>(&blob[offsetof(Vuva::AnimationSet::Asset, Animations) + 4]) + 24 + 2;
  ASSERT_EQ(blob[at], 1);
  blob[at] = 2;
  TestSupport::ReportCapture report;
  // The sizes now ask for 2 x 2 x 2 = 8 cells, or 64 bytes, while the blob holds 32 bytes of
  // cells.
  EXPECT_FALSE(Schema::Check(Vuva::kAnimationSetRecord, blob.data(), static_cast<u32>(blob.size())));
}

// The tables springboard and breakaway sets are given, recorded.
class ObjectTables : public xAnimSetObjectTables {
 public:
  // The object registers itself, so it must exist before a set of type 20 or 21 is activated.
  // TearDown removes the registration.
  ObjectTables() { xAnimSetSetObjectTables(this); }
  xAnimTable* CreateSpringboardTable(u64 uid) override { return Log("springboard", uid); }
  void RemoveSpringboardTable(u64 uid) override { log.push_back("springboard gone " + std::to_string(uid)); }
  xAnimTable* CreateBreakawayTable(u64 uid) override { return Log("breakaway", uid); }
  void RemoveBreakawayTable(u64 uid) override { log.push_back("breakaway gone " + std::to_string(uid)); }
  xAnimTable* Log(const char* what, u64 uid) {
    log.push_back(std::string(what) + " " + std::to_string(uid));
    // Both kinds of set are given this one table, so a test using both has to empty it in between.
    return &table;
  }
  xAnimTable table{};
  std::vector<std::string> log;
};

// Types 17 and 30 get a table from the NPC manager, 20 and 21 one from the object tables, and the
// other types listed get neither. Whatever activation made, deactivation must release. The uids
// count up from 0x601, so the eighth and ninth cases have 0x608 and 0x609, which the log shows in
// decimal as 1544 and 1545.
TEST_F(AnimationSetTest, TheSetTypeChoosesTheTableAndItsRelease) {
  ObjectTables objects;
  struct Case {
    u32 type;
    bool npcTable;
    std::vector<std::string> log;  // the object tables' calls, made and released
  } const cases[] = {
      {0, false, {}},
      {1, false, {}},
      {2, false, {}},
      {43, false, {}},
      {47, false, {}},
      {17, true, {}},
      {30, true, {}},
      {20, false, {"springboard 1544", "springboard gone 1544"}},
      {21, false, {"breakaway 1545", "breakaway gone 1545"}},
  };
  u64 uid = 0x600;
  for (const Case& c : cases) {
    objects.log.clear();
    World::EntityHandleBase* h = Insert(++uid, RowHash(kRow), Blob(c.type, {{"Idle", {0x10}}}));
    auto* set = Activate<xJQAnimationSetEntity>(h);
    ASSERT_NE(set, nullptr);
    xAnimTable* npc = zNPCManager::GetAnimTable(uid);
    EXPECT_EQ(npc != nullptr, c.npcTable) << c.type;
    if (npc) {
      EXPECT_NE(xAnimTableGetStateByName(npc, "Idle"), nullptr) << c.type << ": the table is filled";
    }
    if (c.type == 20 || c.type == 21) {
      EXPECT_NE(xAnimTableGetStateByName(&objects.table, "Idle"), nullptr);
    }
    Deactivate(h);
    EXPECT_EQ(zNPCManager::GetAnimTable(uid), nullptr) << c.type << ": the NPC manager forgets it";
    EXPECT_EQ(objects.log, c.log) << c.type;
    // Without a fresh table the Idle state filled for type 20 would still be there and satisfy the
    // check for type 21.
    objects.table = xAnimTable{};
  }
}

}  // namespace anim_set_test
