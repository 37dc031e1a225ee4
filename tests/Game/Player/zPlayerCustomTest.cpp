// Player customisation: presets indexed by their sections, the global
// master (the first one), trainer look-ups, the trainer-selection counter
// and the trainer scene queued at game initialisation, colour sets.
#include "Game/Player/zPlayerCustom.h"

#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zServices.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using PlayerTest::RowHash;
namespace pc = zPlayerCustomization;

// Each helper writes a record with the schema writer and inserts it under a uid and its row's type
// hash. Trainers and masters are then activated into objects, while a preset's record is handed
// back for a test to construct from. The customisation state and the player domain queue are
// static, so they are reset on both sides of a test.
class CustomTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    pc::ResetForTests();
    ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player].Reset();
  }
  // The customisation state is dropped before the base fixture is torn down, while the objects it
  // may refer to still exist.
  void TearDown() override {
    pc::ResetForTests();
    ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player].Reset();
    PlayerFixture::TearDown();
  }

  // A preset record with the given (section, colour) entries, fixed.
  const Vuva::PlayerCustomizationPreset* PresetRecord(u64 uid, const std::vector<std::pair<u32, u32>>& sections) {
    Tools::SchemaWriter w(Vuva::kPlayerCustomizationPresetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_PlayerCustomizationPreset), 1);
    root.Set("Gender", 1).Set("Body", 2).Set("Tattoo", 3);
    auto entries = root.Point("Sections", static_cast<u32>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i) entries[i].Set("Section", sections[i].first);
    // The remaining words are patched into the finished blob, so the entries' offset is taken from
    // the writer; with no sections there is no first entry to ask.
    std::vector<u8> blob = w.Finish();
    // Style, pattern and colour of each entry, after the section word.
    const u32 at = entries.empty() ? 0 : entries[0].Offset();
    for (size_t i = 0; i < sections.size(); ++i) {
      // An entry is 16 bytes: section at 0, style at 4, pattern at 8 and colour at 12. Each style
      // is set to 7 and the pattern is left as written. The words are stored big-endian, as the
      // record holds them.
      Platform::StoreBE<u32>(blob.data() + at + 16 * i + 4, 7);
      Platform::StoreBE<u32>(blob.data() + at + 16 * i + 12, sections[i].second);
    }
    Insert(uid, RowHash(Util::RTTID_PlayerCustomizationPreset), blob);
    return static_cast<const Vuva::PlayerCustomizationPreset*>(mgr->FindAsset(uid));
  }

  // Both scene names are filled in, with the UTM one the same for each trainer, so a test can tell
  // from the queued name which of the two was picked.
  pc::Trainer* TrainerObject(u64 uid, u32 type, const char* scene, u64 model = 0) {
    Tools::SchemaWriter w(Vuva::kPlayerCustomizationTrainerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_PlayerCustomizationTrainer), 1);
    root.Set("TrainerType", type).SetU64("ModelInstanceReferenceTRXX", model);
    root.PointText("TrainerScene", scene);
    root.PointText("UTMTrainerScene", "jorv/trainers/utm");
    return Activate<pc::Trainer>(Insert(uid, RowHash(Util::RTTID_PlayerCustomizationTrainer), w.Finish()));
  }

  // The default counter 0x333 is the id the counter tests pass in. A trainer uid need not have an
  // object, which lets a test list one that does not resolve.
  pc::Master* MasterObject(u64 uid, const std::vector<u64>& trainers, u64 counter = 0x333, u64 colors = 0) {
    Tools::SchemaWriter w(Vuva::kPlayerCustomizationMasterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_PlayerCustomizationMaster), 1);
    root.SetU64("TrainerSelectionCounter", counter).SetU64("ColorSet", colors);
    TestSupport::RecordBytes uids;
    for (u64 t : trainers) uids.U64(t);
    // With no trainers the pointer field is left unset instead of pointing at an empty array.
    if (!trainers.empty()) root.PointData("Trainers", uids.bytes);
    return Activate<pc::Master>(Insert(uid, RowHash(Util::RTTID_PlayerCustomizationMaster), w.Finish()));
  }
};

// Records store these values as plain numbers, so a value inserted in the middle of an enumeration
// would silently change what existing records mean. The END values double as counts: 16 colours
// are numbered 0 to 15.
TEST(CustomNames, TheEnumerationsNumberTheirValuesInOrder) {
  struct Case {
    const char* name;
    u32 value, expected;
  };
  const Case cases[] = {
      {"eBody_VeryMuscular", Vuva::eBody_VeryMuscular, 4},    {"END_eBody_ENUM", Vuva::END_eBody_ENUM, 5},
      {"eSection_Gloves", Vuva::eSection_Gloves, 6},          {"eSection_PadLeg", Vuva::eSection_PadLeg, 8},
      {"eStyle_Enabled", Vuva::eStyle_Enabled, 1},            {"eStyle_Style1", Vuva::eStyle_Style1, 2},
      {"eStyle_Style6", Vuva::eStyle_Style6, 7},              {"eStyle_Small", Vuva::eStyle_Small, 8},
      {"eStyle_Both", Vuva::eStyle_Both, 13},                 {"END_eStyle_ENUM", Vuva::END_eStyle_ENUM, 14},
      {"ePattern_Pattern10", Vuva::ePattern_Pattern10, 9},    {"END_ePattern_ENUM", Vuva::END_ePattern_ENUM, 10},
      {"eColor_Violet", Vuva::eColor_Violet, 8},              {"eColor_Skin1", Vuva::eColor_Skin1, 11},
      {"eColor_Skin5", Vuva::eColor_Skin5, 15},               {"END_eColor_ENUM", Vuva::END_eColor_ENUM, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST_F(CustomTest, PresetsAreIndexedByTheirSections) {
  pc::Preset plain;
  // A default preset numbers its sections itself. One built from a record does not, so there an
  // unlisted section reads as 0.
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(plain.sections[i].Section, i);
  EXPECT_EQ(plain.numSections, 0u);

  // The section number picks the slot, not the entry's place in the list: {3, 4} puts colour 4 in
  // slot 3, though it is the first entry.
  pc::Preset two(nullptr, PresetRecord(0x500, {{3, 4}, {5, 9}}));
  EXPECT_EQ(two.numSections, 2u);
  EXPECT_EQ(two.gender, 1u);
  EXPECT_EQ(two.body, 2u);
  EXPECT_EQ(two.Tattoo, 3);
  EXPECT_EQ(two.sections[3].Section, 3u);
  EXPECT_EQ(two.sections[3].Style, 7u);
  EXPECT_EQ(two.sections[3].Color, 4u);
  EXPECT_EQ(two.sections[5].Color, 9u);
  EXPECT_EQ(two.sections[0].Style, 0u);
  EXPECT_EQ(two.sections[4].Section, 0u) << "entries not listed keep their zero values";
  EXPECT_EQ(two.id, 0x500u) << "the base from the record's header";

  std::vector<std::pair<u32, u32>> many;
  // Twenty entries are four more than a preset holds. The count stops at 16 and slot 15 is the
  // last one filled.
  for (u32 i = 0; i < 20; ++i) many.push_back({i, 1});
  pc::Preset capped(nullptr, PresetRecord(0x501, many));
  EXPECT_EQ(capped.numSections, 16u);
  EXPECT_EQ(capped.sections[15].Color, 1u);

  TestSupport::ReportCapture reports;
  // Section 16 and colour 16 are each one past the last valid value, so the first two entries are
  // skipped. The third has colour 15, the highest allowed, and must survive the bad ones before
  // it.
  pc::Preset bad(nullptr, PresetRecord(0x502, {{16, 1}, {2, 16}, {1, 15}}));
  EXPECT_EQ(bad.sections[2].Style, 0u) << "colour 16 skipped";
  EXPECT_EQ(bad.sections[1].Color, 15u);
  EXPECT_TRUE(reports.Has("skipped")) << reports.text();
}

TEST_F(CustomTest, TheFirstMasterIsTheGamesAndTrainersAreFoundByType) {
  TrainerObject(0x610, 29, "jorv/trainers/tr29");
  TrainerObject(0x611, 5, "jorv/trainers/tr05a");
  TrainerObject(0x612, 5, "jorv/trainers/tr05b");
  // Two trainers share type 5, and uid 0x699 belongs to nothing. The first master created becomes
  // the global one, and the second does not replace it.
  pc::Master* first = MasterObject(0x600, {0x610, 0x611, 0x612, 0x699});
  TestSupport::ReportCapture reports;
  pc::Master* second = MasterObject(0x601, {});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(pc::GetMaster(), first);
  EXPECT_EQ(first->GetCurFighterIndex(0), 20u);
  EXPECT_EQ(first->GetCurFighterIndex(1), 20u);

  pc::Initialize();
  ASSERT_TRUE(first->isSetup);
  EXPECT_EQ(first->trainersCount, 4u);
  // An unresolved uid keeps its slot, so the count is still 4 and the indices match the order in
  // the record.
  EXPECT_EQ(first->trainers[3], nullptr) << "an unknown uid stays null";
  // Index 0 holds type 29, and indices 1 and 2 both hold type 5; the search stops at the first.
  EXPECT_EQ(first->GetTrainerIndex(static_cast<Vuva::TrainerEnum>(5)), 1u) << "the first match";
  EXPECT_EQ(first->GetTrainerIndex(static_cast<Vuva::TrainerEnum>(7)), pc::Master::kNoTrainer);
  EXPECT_EQ(first->GetTrainer(static_cast<Vuva::TrainerEnum>(7)), nullptr);
  // Initialize sets up the global master alone.
  EXPECT_FALSE(second->isSetup);
}

TEST_F(CustomTest, GameInitialisationQueuesTheDefaultTrainersScene) {
  TrainerObject(0x610, 29, "jorv/trainers/tr29");
  TrainerObject(0x611, 0, "jorv/trainers/tr00");
  // The default trainer, type 29, is listed second, so taking the first entry instead of looking
  // up the type would queue the wrong scene.
  MasterObject(0x600, {0x611, 0x610});
  zPlayerRegisterServices();
  // The game's entry: the customisation initialised, the default trainer
  // chosen, its scene queued.
  pc::Initialize();
  pc::GetExercisePreset().SetTrainer(Vuva::eTrainer_Default, true);
  // False queues the trainer's ordinary scene; true, further down, queues its UTM scene.
  MyFunctionToLoadTrainerScene(false);
  const ExtraDomains::ExtraDomainSet& set = ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player];
  ASSERT_EQ(set.waitQueueSize, 1u);
  EXPECT_STREQ(set.waitQueue[0].domainName, "jorv/trainers/tr29");
  EXPECT_EQ(pc::GetExercisePreset().trainer, 29u);

  // The menu's counter: value 1 picks trainer 0; another counter nothing.
  zPlayerCustomizationCounterChanged(0x999, 1);
  EXPECT_EQ(pc::GetExercisePreset().trainer, 29u);
  // Only the counter named in the master's record counts. The trainer is the value less one, so 1
  // gives trainer 0.
  zPlayerCustomizationCounterChanged(0x333, 1);
  EXPECT_EQ(pc::GetExercisePreset().trainer, 0u);
  MyFunctionToLoadTrainerScene(true);
  // The second request goes behind the first, which is still waiting, so it is found at index 1.
  EXPECT_STREQ(set.waitQueue[1].domainName, "jorv/trainers/utm");
  zSceneClearHooks();
}

// The menu's counter calls pass any int: the lowest picks the trainer one
// below it without leaving the int range (value - 1 read within range).
TEST_F(CustomTest, TheCountersLowestValuePicksTheLowestTrainer) {
  // The master is needed only for its counter id; no trainer has to exist for the choice to be
  // stored.
  MasterObject(0x600, {});
  // The lowest int has nothing below it, so it stays at 0x80000000, the same result as the value
  // one higher. Zero gives -1, which reads as 0xFFFFFFFF unsigned.
  const struct {
    int value;
    u32 trainer;
  } cases[] = {{INT32_MIN, 0x80000000u}, {INT32_MIN + 1, 0x80000000u}, {0, 0xFFFFFFFFu}, {INT32_MAX, 0x7FFFFFFEu}};
  for (const auto& c : cases) {
    // Starting each case from the default trainer shows up a call that changes nothing, which
    // would otherwise pass on the previous case's result.
    pc::GetExercisePreset().SetTrainer(Vuva::eTrainer_Default, false);
    zPlayerCustomizationCounterChanged(0x333, c.value);
    EXPECT_EQ(static_cast<u32>(pc::GetExercisePreset().trainer), c.trainer) << c.value;
  }
}

// The trainer's model is the model instance of a model reference record:
// a uid naming a record of another kind, or a blob no row knows (its
// offsets never fixed), gives none, even when the blob is as large as a
// model reference or larger (its size is no sign of its kind).
TEST_F(CustomTest, TheTrainersModelIsOnlyAModelReferencesInstance) {
  constexpr u64 kReference = 0x620, kRaw = 0x621, kOtherKind = 0x622, kMissing = 0x623, kRawAsLarge = 0x624,
                kOtherKindAsLarge = 0x625, kOtherKindLarger = 0x626;
  Tools::SchemaWriter ref(Vuva::kUIDModelReferenceRecord);
  ref.Root().Embed("mia").SetU64("modelPrototypeID", 0xA1);
  Insert(kReference, RowHash(Util::RTTID_UIDModelReference), ref.Finish());
  // The blob claims 3 instance parameters at an offset far beyond its own end. Code that took it
  // for a model instance and followed that offset would read outside the blob, so the size has to
  // cover both fields.
  const auto rawBlob = [&](u64 uid, size_t size) {
    std::vector<u8> raw(size, 0);
    Platform::StoreBE<u32>(raw.data() + offsetof(World::ModelInstanceAsset, instanceParamCount), 3);
    Platform::StoreBE<u32>(raw.data() + offsetof(World::ModelInstanceAsset, instanceParams), 0x7FFFFFF0);
    Insert(uid, 0x0DDBA11Au, raw);
  };
  rawBlob(kRaw, sizeof(World::ModelInstanceAsset) + 16);
  rawBlob(kRawAsLarge, sizeof(Vuva::UIDModelReference));
  PresetRecord(kOtherKind, {});
  // A preset's record grows by 16 bytes a section: four make it a model
  // reference's size, five larger.
  PresetRecord(kOtherKindAsLarge, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  PresetRecord(kOtherKindLarger, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
  // These sizes are what give the cases their point: if a record's layout changed, a blob meant to
  // match a model reference would no longer do so and the test would prove nothing.
  for (const auto& [uid, size] : {std::pair{kRawAsLarge, sizeof(Vuva::UIDModelReference)},
                                  std::pair{kOtherKindAsLarge, sizeof(Vuva::UIDModelReference)},
                                  std::pair{kOtherKindLarger, sizeof(Vuva::UIDModelReference) + 16}}) {
    u32 held = 0;
    ASSERT_NE(mgr->FindAsset(uid, &held), nullptr);
    ASSERT_EQ(held, size) << std::hex << uid;
  }
  const struct {
    const char* what;
    u64 model;
    bool found;
  } cases[] = {{"a model reference", kReference, true},
               {"a blob of no known type", kRaw, false},
               {"a blob of no known type, a model reference's size", kRawAsLarge, false},
               {"a preset record", kOtherKind, false},
               {"a preset record, a model reference's size", kOtherKindAsLarge, false},
               {"a preset record larger than a model reference", kOtherKindLarger, false},
               {"a uid nothing has", kMissing, false},
               {"no uid", 0, false}};
  // Each case gets a trainer uid of its own. The eight run from 0x630 to 0x637, clear of the model
  // uids at 0x620 to 0x626.
  u64 trainer = 0x630;
  for (const auto& c : cases) {
    pc::Trainer* t = TrainerObject(trainer++, 29, "jorv/trainers/tr29", c.model);
    ASSERT_NE(t, nullptr) << c.what;
    const World::ModelInstanceAsset* model = t->GetTrainerModel();
    if (!c.found) {
      EXPECT_EQ(model, nullptr) << c.what;
      // The other blobs are not model references, so the cast below must not be reached for them.
      continue;
    }
    const auto* record = static_cast<const Vuva::UIDModelReference*>(mgr->FindAsset(c.model));
    // The address is compared, not the content: the trainer hands out the instance inside the
    // asset's own record, so it is valid only as long as that record.
    EXPECT_EQ(model, &record->mia) << c.what;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(static_cast<u64>(model->modelPrototypeID), 0xA1u) << c.what;
  }
}

TEST_F(CustomTest, WithoutAMasterNothingIsQueuedAndTheLoadIsDone) {
  MyFunctionToLoadTrainerScene(false);
  EXPECT_EQ(ExtraDomains::gExtraDomainSets[ExtraDomainLoadType_Player].waitQueueSize, 0u);
  // With nothing to load the status goes straight to Done, so whoever waits on it is not held up.
  pc::SceneStart_Load();
  EXPECT_EQ(pc::sceneStartLoadingCB.status, pc::ProfileManagerCB::Done);
  pc::Initialize();  // nothing to set up
}

TEST_F(CustomTest, AColourSetKeepsTheLastEntryOfAnIndex) {
  Tools::SchemaWriter w(Vuva::kPlayerCustomizationColorSetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x700, RowHash(Util::RTTID_PlayerCustomizationColorSet), 1);
  auto colors = root.Point("Colors", 3);
  // Two entries share index 2 and the later swatch replaces the earlier one. Index 30 is past the
  // 16 colours, so that entry is reported and skipped.
  colors[0].Set("index", 2).SetU64("swatch", 0xAA);
  colors[1].Set("index", 2).SetU64("swatch", 0xBB);
  colors[2].Set("index", 30).SetU64("swatch", 0xCC);
  TestSupport::ReportCapture reports;
  auto* set = Activate<pc::ColorSet>(Insert(0x700, RowHash(Util::RTTID_PlayerCustomizationColorSet), w.Finish()));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->colorDefs[2].swatchUID, 0xBBu);
  // The link name is the uid in lower-case hex, and it must follow the replacement as well; a name
  // left from the first entry would read 0xaa.
  EXPECT_STREQ(set->colorDefs[2].swatchLinkName, "0xbb");
  // No entry names index 3, so its swatch stays zero.
  EXPECT_EQ(set->colorDefs[3].swatchUID, 0u);
  EXPECT_TRUE(reports.Has("skipped"));
}

}  // namespace
