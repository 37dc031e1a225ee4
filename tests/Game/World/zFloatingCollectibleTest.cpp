// Floating collectibles written by the tools and built through their type
// row: the nearest of the players in range collects; a player who may not
// collect sees the collectible at half alpha in their viewport; a
// respawning one comes back in place keeping its design visibility; a
// dynamic one's life time and fade; a driven one rides its driver from
// scene begin; the collected bit survives a save and a load.
#include "Game/World/zFloatingCollectible.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Game/Effects/ShrapnelTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace floating_collectible_test {
namespace {

// The uids form a chain: a collectible names kItem as its item, and that item names kModel as its
// pickup model. All three records have to be present for a collectible to get its model.
constexpr u64 kModel = 0x7100;
constexpr u64 kItem = 0x7110;

// One line for each event a joined player receives, in order. CollectibleWorld::SetUp empties it.
std::vector<std::string> gLog;

// The cast holds because Join installs this handler on players and nothing else here uses it. An
// event without a sender gets a suffix, so it fails a comparison with the plain line, such as
// "player 1" followed by the event number.
void LogPlayer(xBase* from, xBase* to, u32 event, Vuva::EventAny*) {
  gLog.push_back("player " + std::to_string(static_cast<zNetPlayer*>(to)->playerIndex) + " " + std::to_string(event) +
                 (from ? "" : " (no sender)"));
}

// A player standing in for nobody: it may not collect.
class AIPlayer : public TestSupport::StandingPlayer {
 public:
  using StandingPlayer::StandingPlayer;
  // The one difference from the players in bodies, so a different outcome for this player comes
  // from this answer.
  bool IsAI() const override { return true; }
};

using Fill = std::function<void(Tools::SchemaWriter::Node&)>;

std::vector<u8> ItemBlob(u64 uid, u64 model) {
  Tools::SchemaWriter w(Vuva::kInventoryItemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("InventoryItemAsset"), eBaseFlag_Enabled);
  root.SetU64("PickupModel", model).Set("InventoryItemCount", 3);
  return w.Finish();
}

// The base record sits inside the embedded interaction, not at the root. The caller's fill runs
// last, so it can replace a default written here, as the test with another kind's model does with
// InventoryItem.
std::vector<u8> CollectibleBlob(u64 uid, const xVec3& at, float distance, const Fill& fill) {
  Tools::SchemaWriter w(Vuva::kFloatingCollectibleRecord);
  auto root = w.Root();
  auto interaction = root.Embed("interaction");
  TestSupport::WriteBase(interaction.Embed("base"), uid, Tools::TypeHash("FloatingCollectible"), eBaseFlag_Enabled);
  TestSupport::WriteLinks(w, interaction.Embed("EventLinksNew"), {});
  root.SetU64("InventoryItem", kItem).Set("CollectDistance", distance);
  // Writes the position one array element at a time, reading x, y and z as three consecutive
  // floats.
  for (u32 k = 0; k < 3; ++k) root.Set("Position", (&at.x)[k], k);
  if (fill) fill(root);
  return w.Finish();
}

class CollectibleWorld : public TestSupport::ObjectWorld {
 protected:
  // Model and item go in before a test builds its first collectible, which looks its item up by
  // uid.
  void SetUp() override {
    ObjectWorld::SetUp();
    gLog.clear();
    Insert(kModel, Tools::TypeHash("UIDModelReference"), TestSupport::ModelReferenceBlob(0));
    Insert(kItem, Tools::TypeHash("InventoryItemAsset"), ItemBlob(kItem, kModel));
  }
  // Setup gets no position, so the collectible stands where its record says. The result is null
  // when activation fails, hence the null checks in the tests.
  zFloatingCollectible* Collectible(u64 uid, const xVec3& at, float distance = 2.0f, const Fill& fill = {}) {
    auto* c = Activate<zFloatingCollectible>(
        Insert(uid, Tools::TypeHash("FloatingCollectible"), CollectibleBlob(uid, at, distance, fill)));
    if (c) c->Setup(nullptr);
    return c;
  }
};

class FloatingCollectibleTest : public CollectibleWorld {
 protected:
  void SetUp() override {
    CollectibleWorld::SetUp();
    for (int i = 0; i < 2; ++i) Join(bodies[i], i);
  }
  // The index is the list's size before the player is added: 0 and 1 for the two bodies, 2 for one
  // that joins later. The list keeps a raw pointer, so the player must outlive its place there.
  void Join(zNetPlayer& p, int viewport) {
    p.playerIndex = static_cast<int>(players.list.size());
    p.viewportIndex = viewport;
    p.eventFunc = LogPlayer;
    xBaseEnable(&p);
    players.list.push_back(&p);
  }
  // Moves the body by its model matrix, so the new place counts from the next Update of a
  // collectible.
  static void Place(TestSupport::StandingPlayer& p, const xVec3& at) { p.model.Mat.pos = at; }

  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[2];
};

TEST_F(FloatingCollectibleTest, TheRecordLoadsThroughItsRowWithItsItem) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_FloatingCollectible].createCB, nullptr);
  zFloatingCollectible* c = Collectible(0x7200, {1, 2, 3}, 2.5f, [](Tools::SchemaWriter::Node& r) {
    r.Set("AutoRespawnInterval", 4.0f).Set("MotionType", 1u).Set("UseAction", 1);
    r.Embed("interaction").Set("CoolDownTime", 3.0f);
  });
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->baseType, Util::RTTID_FloatingCollectible);
  EXPECT_FALSE(c->dynamic);
  ASSERT_NE(c->asset, nullptr);
  EXPECT_EQ(static_cast<float>(c->asset->AutoRespawnInterval), 4.0f);
  EXPECT_EQ(static_cast<u32>(c->asset->MotionType), 1u);
  EXPECT_EQ(c->asset->UseAction, 1);
  EXPECT_EQ(static_cast<float>(c->asset->interaction.CoolDownTime), 3.0f);
  ASSERT_NE(c->inventoryItemAsset, nullptr) << "the item record is found by its uid";
  EXPECT_EQ(static_cast<s32>(c->inventoryItemAsset->InventoryItemCount), 3);
  ASSERT_NE(c->jqModel.data, nullptr) << "the item's pickup model";
  EXPECT_EQ(c->jqModel.data->Mat.pos.y, 2.0f);
  // The distance is kept squared: 2.5 * 2.5 = 6.25, which a float holds exactly.
  EXPECT_EQ(c->collectDist2, 6.25f);
  EXPECT_TRUE(c->isAutoRespawn);
  EXPECT_TRUE(c->designVisible);
}

TEST_F(FloatingCollectibleTest, TheNearerOfTwoPlayersInRangeCollects) {
  zFloatingCollectible* c = Collectible(0x7200, {0, 0, 0}, 2.0f);
  ASSERT_NE(c, nullptr);
  // Both are within 2.0, at 1.5 and 1.0. The farther one comes first in the player list, so taking
  // the first player in range would pick the wrong one.
  Place(bodies[0], {1.5f, 0, 0});
  Place(bodies[1], {0, 0, -1.0f});
  c->Update(1.0f / 60);
  EXPECT_TRUE(c->collected);
  EXPECT_EQ(c->collector, &bodies[1]);
  // Collectible minus collector: z is 0 - (-1) = 1.
  EXPECT_EQ(c->prevTargetDirection.z, 1.0f) << "from the collector to the collectible";
  EXPECT_FALSE(c->isModelVisible) << "hidden in the same frame";
  EXPECT_EQ(gLog, (std::vector<std::string>{"player 1 " + std::to_string(zFloatingCollectible::kEventCollected)}));

  // Out of range (2.0 is the edge) nobody collects.
  zFloatingCollectible* far = Collectible(0x7201, {10, 0, 0}, 2.0f);
  // 12.5 - 10 = 2.5, beyond the distance of 2.0. The other body is still near the origin, about 10
  // away.
  Place(bodies[0], {12.5f, 0, 0});
  far->Update(1.0f / 60);
  EXPECT_FALSE(far->collected);
  EXPECT_TRUE(far->isModelVisible);
}

// A placed collectible says, as it is taken, how many of the scene's placed
// ones are taken now; one taken again through its event is not counted twice.
TEST_F(FloatingCollectibleTest, EachPlacedOneTakenSaysHowManyOfTheScenesPlacedOnesAreTaken) {
  TriggerTest::TriggerScene scene;
  zFloatingCollectible* row[3];
  for (int i = 0; i < 3; ++i) {
    // They stand 10 apart with a reach of 2, so a player can be in range of one at a time.
    row[i] = Collectible(0x7200 + i, {10.0f * i, 0, 0}, 2.0f);
    ASSERT_NE(row[i], nullptr);
    scene.Add(row[i]);
  }
  TestSupport::ReportCapture reports;
  // 0.5 from the last one, at x 20. The other player stays at x 100, out of reach of the whole
  // row.
  Place(bodies[0], {20.5f, 0, 0});
  Place(bodies[1], {100, 0, 0});
  for (zFloatingCollectible* c : row) c->Update(1.0f / 60);
  EXPECT_EQ(reports.text(), "Collectible 0000000000007202: collected 1 of 3\n");
  Place(bodies[0], {0.5f, 0, 0});
  for (zFloatingCollectible* c : row) c->Update(1.0f / 60);
  // The capture keeps earlier text, so the first line is expected again. The one already taken is
  // updated a second time and adds no line, and the count goes on to 2 although a different
  // collectible speaks.
  EXPECT_EQ(reports.text(),
            "Collectible 0000000000007202: collected 1 of 3\nCollectible 0000000000007200: collected 2 of 3\n");
  EXPECT_FALSE(row[1]->collected);
  scene.Stop();
}

TEST_F(FloatingCollectibleTest, APlayerWhoMayNotCollectSeesItAtHalfAlphaAndNeverCollects) {
  // Joins third with viewport 2, which is why the half alpha is expected in fade[2]. The two
  // bodies may collect but stand 20 away, and their viewports stay at full alpha.
  AIPlayer stranger({0.5f, 0, 0});
  Join(stranger, 2);
  Place(bodies[0], {20, 0, 0});
  Place(bodies[1], {20, 0, 0});
  zFloatingCollectible* c = Collectible(0x7200, {0, 0, 0}, 2.0f);
  ASSERT_NE(c, nullptr);
  // 0.25 is neither of the values expected below, so a fade that Update left at this start value
  // would fail the checks.
  c->jqModel.data->SetViewportAlphaFade(0x70000, 0.25f);
  c->Update(1.0f / 60);
  EXPECT_FALSE(c->collected) << "the only player in range may not collect";
  const float* fade = c->jqModel.data->viewportAlphaFade;
  EXPECT_EQ(fade[0], 1.0f);
  EXPECT_EQ(fade[1], 1.0f);
  EXPECT_EQ(fade[2], 0.5f);
  // The stranger is local to this test while the player list belongs to the fixture, so its
  // pointer must leave the list before the test returns. It joined last, so it is the one popped.
  players.list.pop_back();
}

TEST_F(FloatingCollectibleTest, ARespawningOneComesBackInPlaceKeepingItsDesignVisibility) {
  zFloatingCollectible* c =
      Collectible(0x7200, {4, 0, 0}, 2.0f, [](Tools::SchemaWriter::Node& r) { r.Set("AutoRespawnInterval", 2.0f); });
  ASSERT_NE(c, nullptr);
  Place(bodies[0], {4, 0, 1});
  Place(bodies[1], {30, 0, 0});
  c->Update(0.5f);
  ASSERT_TRUE(c->collected);
  // Moved out of reach, or the collectible would be taken again as soon as it came back.
  Place(bodies[0], {30, 0, 0});
  c->Update(1.0f);
  // The 0.5 s frame that collected it does not count towards the interval: 1.0 + 0.9 = 1.9 is
  // still short of 2, whereas 2.4 would have brought it back. The next 0.2 makes 2.1 and does.
  c->Update(0.9f);
  EXPECT_TRUE(c->collected) << "1.9 s of 2";
  c->Update(0.2f);
  EXPECT_FALSE(c->collected);
  EXPECT_EQ(c->jqModel.data->Mat.pos.x, 4.0f);
  c->Update(0.1f);
  EXPECT_TRUE(c->isModelVisible);

  // Hidden by design while collected: it comes back hidden.
  Place(bodies[0], {4, 0, 1});
  c->Update(0.1f);
  ASSERT_TRUE(c->collected);
  // Sent while it is collected, so the respawn has to leave the design visibility alone instead of
  // turning it back on.
  zEntEvent(c, eEvent_Invisible);
  // One step longer than the whole interval is enough for it to return. The player still stands 1
  // away, so what keeps it from being collected afterwards is its invisibility and not the range.
  c->Update(2.5f);
  EXPECT_FALSE(c->collected);
  EXPECT_FALSE(c->designVisible);
  c->Update(0.1f);
  EXPECT_FALSE(c->isModelVisible);
  EXPECT_FALSE(c->collected) << "an invisible one is not collected";
}

TEST_F(FloatingCollectibleTest, ADynamicOnesLifeTimeAndFade) {
  Place(bodies[0], {50, 0, 0});
  Place(bodies[1], {50, 0, 0});
  // Built from a record to serve as the source for Instance; the cases run on copies from the
  // instancer.
  zFloatingCollectible* templ = Collectible(0x7200, {0, 0, 0});
  ASSERT_NE(templ, nullptr);
  zCollectibleInstancer::Setup();
  struct Case {
    float timeout, fadeout;
    std::vector<float> frames;
    bool freed;
    float alpha;  // after the frames, when not freed
  };
  // The frame that ends the life time passes none of its excess on to the fade. With a life of 1
  // and a fade of 2, the frame of 1.5 just ends the life; the 0.5 after it gives 1 - 0.5 / 2 =
  // 0.75, not 0.5. In the last case 1.0 + 1.5 = 2.5 runs past the fade of 2, so it is freed.
  const Case cases[] = {
      {0.0f, 0.0f, {100.0f}, false, 1.0f},       // no life time: never fades
      {1.0f, 0.0f, {0.5f}, false, 1.0f},         // not yet
      {1.0f, 0.0f, {0.5f, 0.6f}, true, 0.0f},    // fade-out 0: gone at once
      {1.0f, 2.0f, {1.5f, 0.5f}, false, 0.75f},  // fading
      {1.0f, 2.0f, {1.5f, 1.0f, 1.5f}, true, 0.0f},
  };
  for (const Case& k : cases) {
    zFloatingCollectible* c = zCollectibleInstancer::GetInstance("", nullptr, 0);
    ASSERT_NE(c, nullptr);
    c->Instance(templ);
    const xVec3 at{1, 0, 0};
    // Unlike a placed one, the copy is given its position here, after Instance has tied it to the
    // template.
    c->Setup(&at);
    EXPECT_TRUE(c->dynamic);
    // Written straight to the instance after Setup, so each case runs with its own times whatever
    // the template's record holds.
    c->timeout = k.timeout;
    c->fadeout = k.fadeout;
    for (float dt : k.frames) c->Update(dt);
    EXPECT_EQ(c->toFree, k.freed) << k.timeout << " " << k.fadeout << " " << k.frames.size();
    // Freeing takes two steps: the collectible drops its model and raises toFree in its own
    // Update, and the instancer takes it back in UpdateAll. A step of 0 is enough for that.
    if (k.freed) {
      EXPECT_EQ(c->jqModel.data, nullptr);
      zCollectibleInstancer::UpdateAll(0.0f);
      EXPECT_EQ(zCollectibleInstancer::InUse(), 0) << "a freed one goes back to the instancer";
    } else {
      ASSERT_NE(c->jqModel.data, nullptr);
      EXPECT_FLOAT_EQ(c->jqModel.data->GetColorMulAlpha(), k.alpha);
    }
    // Returns the copy of a case that was not freed. Left in use, it would make the InUse check of
    // a later case count more than zero.
    zCollectibleInstancer::Reset();
  }
  zCollectibleInstancer::Shutdown();
}

TEST_F(FloatingCollectibleTest, ADrivenOneRidesItsDriverFromSceneBegin) {
  // Both players are kept far off, so neither collectible is taken while the drive is tested.
  Place(bodies[0], {50, 0, 0});
  Place(bodies[1], {50, 0, 0});
  zVazUruvinLink::Init();
  zFloatingCollectible* driver = Collectible(0x7300, {0, 0, 0});
  // The rider names its driver by uid, which is the one the driver was just built with.
  zFloatingCollectible* rider = Collectible(0x7301, {1, 2, 0}, 2.0f, [](Tools::SchemaWriter::Node& r) {
    r.Set("DriveType", 1u).SetU64("DrivenByObject.DriverObject", 0x7300);
  });
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(rider, nullptr);
  // The driver goes from x 0 to 5 before the scene begins, and the rider must stay at 1.
  driver->jqModel.data->Mat.pos = {5, 0, 0};
  driver->DriveMoved();
  zVazUruvinLink::ProcessMoves(1.0f / 60);
  EXPECT_EQ(rider->jqModel.data->Mat.pos.x, 1.0f) << "not riding before the scene begins";

  zEntEvent(rider, xStrHash("SceneBegin"));
  // The ride starts from where both stood at scene begin, the driver at 5 and the rider at 1. The
  // driver then moves by 3 in x and 1 in z, so the rider goes to 1 + 3 = 4 and 0 + 1 = 1 and keeps
  // its height of 2.
  driver->jqModel.data->Mat.pos = {8, 0, 1};
  driver->DriveMoved();
  zVazUruvinLink::ProcessMoves(1.0f / 60);
  EXPECT_EQ(rider->jqModel.data->Mat.pos.x, 4.0f);
  EXPECT_EQ(rider->jqModel.data->Mat.pos.y, 2.0f);
  EXPECT_EQ(rider->jqModel.data->Mat.pos.z, 1.0f);
  zVazUruvinLink::Clear();
}

// An item's pickup model is a model reference record: a uid naming another
// kind's record (here one with a model reference's bytes but another row) is
// not read as one, but reported, and the collectible goes without a model
// (no missing-model stand-in in this world).
TEST_F(FloatingCollectibleTest, APickupModelNamingAnotherKindsRecordIsNotReadAsAModel) {
  constexpr u64 kNotAModel = 0x7101, kOtherItem = 0x7111;
  // The bytes are those of a good model reference, so nothing but the record's type can get it
  // turned down.
  Insert(kNotAModel, Tools::TypeHash("RawBlob"), TestSupport::ModelReferenceBlob(0));
  Insert(kOtherItem, Tools::TypeHash("InventoryItemAsset"), ItemBlob(kOtherItem, kNotAModel));
  // Must exist before the collectible is built, since the report comes while it is being set up.
  TestSupport::ReportCapture reports;
  zFloatingCollectible* c =
      Collectible(0x7210, {1, 2, 3}, 2.0f, [](Tools::SchemaWriter::Node& r) { r.SetU64("InventoryItem", kOtherItem); });
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->jqModel.data, nullptr);
  EXPECT_TRUE(reports.Has("pickup model 0000000000007101 is not a model reference record")) << reports.text();
}

// The save data needs the game's heaps: a player world.
class FloatingCollectibleSaveTest : public PlayerTest::PlayerFixture {};

TEST_F(FloatingCollectibleSaveTest, TheCollectedBitSurvivesASaveAndALoad) {
  Insert(kModel, Tools::TypeHash("UIDModelReference"), TestSupport::ModelReferenceBlob(0));
  Insert(kItem, Tools::TypeHash("InventoryItemAsset"), ItemBlob(kItem, kModel));
  // This fixture does not derive from CollectibleWorld, so the records, the activation and the
  // Setup call are done by hand.
  auto* c = Activate<zFloatingCollectible>(
      Insert(0x7200, Tools::TypeHash("FloatingCollectible"), CollectibleBlob(0x7200, {0, 0, 0}, 2.0f, {})));
  ASSERT_NE(c, nullptr);
  c->Setup(nullptr);
  c->Update(1.0f / 60);
  ASSERT_TRUE(c->isModelVisible);
  // The id in the first row is the client that both serializers below select; the row of zeros
  // ends the table.
  static const st_SERIAL_PERCID_SIZE kTable[] = {{0x474C424C, 16}, {0, 0}};
  // Both values are run, so Load is shown to clear the bit as well as to set it. Each round resets
  // and restarts the serializer, so nothing saved in the first is left for the second.
  for (bool collected : {true, false}) {
    c->collected = collected;
    xSerialReset();
    ASSERT_EQ(xSerialStartup(1, kTable), 1);
    xSerial s;
    s.setClient(0x474C424C, 0);
    c->Save(&s);
    // Flipped between Save and Load, so a Load that did nothing would leave the wrong value and
    // fail.
    c->collected = !collected;
    xSerial r;
    r.setClient(0x474C424C, 0);
    c->Load(&r);
    EXPECT_EQ(c->collected, collected);
    // A collected one is hidden from the load on, and stays hidden.
    EXPECT_EQ(c->isModelVisible, !collected);
    // A further frame must not undo what Load decided about the model's visibility.
    c->Update(1.0f / 60);
    EXPECT_EQ(c->isModelVisible, !collected);
    xSerialReset();
  }
  ReleaseEntities();
}

}  // namespace
}  // namespace floating_collectible_test
