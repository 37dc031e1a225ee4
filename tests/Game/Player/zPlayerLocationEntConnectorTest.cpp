// The location connector on a record the tools wrote: moving its widgets to
// the followed character once or every frame, stopping and resuming, local
// and asset offsets, the scene's begin and end; and the inventory count.
#include "Game/Player/zPlayerLocationEntConnector.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/Player/zNetPlayer.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The connector cases turn a ConnectorRecipe into a schema record, build and set up a connector on
// it, then drive it with Send and Update and read the outcome from the widgets' model matrices.
// The fixture creates the character and the widgets first, because a connector looks up its uids
// during set-up. Records and connectors stay in the fixture for the whole test, so one test can
// build several. The last test needs none of this and asks the shared inventory directly.
constexpr u64 kFollowed = 0x100, kWidgetA = 0x300, kWidgetB = 0x301, kMissing = 0xDEAD;

struct ConnectorRecipe {
  std::vector<u64> widgets{kWidgetA, kWidgetB};
  // The default is the uid of the character made in SetUp; another uid tests what the connector
  // accepts as a character.
  u64 player = kFollowed;
  bool continuous = false, matchOrientation = false, offsetIsLocal = false, useAssetOffset = false;
  xVec3 offset{0, 0, 0};
};

class ConnectorTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    PlayerTest::EntRecipe at;
    // This is the asset's position, not the model's. The widget's model still reads as the origin
    // until a connector moves it, and the asset offset case adds these numbers to the character's
    // position.
    at.pos = {1, 2, 3};
    followed = Player(kFollowed);
    followed->Init(followed->asset);
    followed->Reset();
    a = Ent(kWidgetA, at);
    b = Ent(kWidgetB);
    Place(followed, {10, 0, 20}, 0.0f);
    // The scene finds them by uid through their handles.
    for (World::xJQEntity* e : {static_cast<World::xJQEntity*>(followed), static_cast<World::xJQEntity*>(a),
                                static_cast<World::xJQEntity*>(b)})
      e->GetHandle()->entity = e;
  }

  // Replaces the whole matrix, so a call also resets the orientation to the given yaw.
  static void Place(xEnt* e, const xVec3& pos, float yaw) { e->jqModel.data->Mat = PlayerTest::PlacedAt(pos, yaw); }
  static xVec3 At(xEnt* e) { return e->jqModel.data->Mat.pos; }

  // A connector on its record, set up.
  zPlayerLocationEntConnector* Connector(const ConnectorRecipe& r) {
    Tools::SchemaWriter w(Vuva::kPlayerLocationEntConnectorRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x400, PlayerTest::RowHash(zPlayerLocationEntConnector::kRTTID), 1);
    std::vector<u8> uids;
    // Each uid goes in with its most significant byte first: k = 7 shifts by 56 and k = 0 by none,
    // so 0x300 is stored as six zero bytes, then 03, then 00.
    for (u64 v : r.widgets)
      for (int k = 7; k >= 0; --k) uids.push_back(static_cast<u8>(v >> (8 * k)));
    // An empty list leaves the Widgets field unwritten.
    if (!r.widgets.empty()) root.PointData("Widgets", uids);
    root.SetU64("Player", r.player)
        .Set("ContinuousUpdate", r.continuous)
        .Set("MatchOrientation", r.matchOrientation)
        .Set("OffsetIsLocal", r.offsetIsLocal)
        .Set("UseAssetOffset", r.useAssetOffset);
    // Indexing from the address of x relies on y and z following it in memory without a gap.
    for (u32 i = 0; i < 3; ++i) root.Set("VectorOffset", (&r.offset.x)[i], i);
    const std::vector<u8> blob = w.Finish();
    // The eight spare bytes leave room to move the start up to an aligned address, which skips
    // seven at most. When store grows, the inner vectors are moved and keep their buffers, so
    // records of earlier connectors stay where they are.
    store.emplace_back(blob.size() + 8);
    // Rounds up to a multiple of 8: an address ending in 3 becomes 3 + 7 = 10, and clearing the
    // low three bits gives 8.
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.back().data()) + 7) & ~uintptr_t{7});
    std::memcpy(at, blob.data(), blob.size());
    // Fix runs on the aligned copy and is given that copy's address, so the bytes must have
    // reached their final place first. EXPECT is used because ASSERT cannot return from a function
    // that yields a pointer.
    EXPECT_TRUE(Schema::Fix(Vuva::kPlayerLocationEntConnectorRecord, at, static_cast<u32>(blob.size()),
                            Platform::AddressToWord(at)));
    connectors.push_back(std::make_unique<zPlayerLocationEntConnector>(
        nullptr, reinterpret_cast<const Vuva::Player_Location_Ent_Connector*>(at)));
    connectors.back()->Setup();
    return connectors.back().get();
  }
  // Goes through the function pointer held by the connector, with the connector itself as the
  // second argument.
  static void Send(zPlayerLocationEntConnector* c, u32 event) { c->eventFunc(nullptr, c, event, nullptr); }
  static ::testing::AssertionResult Near(const xVec3& got, const xVec3& want) {
    if ((got - want).length() < 1e-4f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not (" << want.x
                                         << ", " << want.y << ", " << want.z << ")";
  }

  PlayerTest::TestPlayer* followed = nullptr;
  PlayerTest::TestEnt *a = nullptr, *b = nullptr;
  // Declared before connectors so that it is destroyed after them: each connector was built on a
  // pointer into these bytes.
  std::vector<std::vector<u8>> store;
  std::vector<std::unique_ptr<zPlayerLocationEntConnector>> connectors;
};

TEST_F(ConnectorTest, SetUpResolvesTheWidgetsAndTheCharacter) {
  ConnectorRecipe r;
  r.widgets = {kWidgetA, kMissing, kWidgetB};
  zPlayerLocationEntConnector* c = Connector(r);
  // The missing uid still counts and keeps its slot as null, so an index in ents matches the index
  // in the record.
  ASSERT_EQ(c->numWidgets, 3);
  EXPECT_EQ(c->ents[0], a);
  EXPECT_EQ(c->ents[1], nullptr) << "a uid that does not resolve";
  EXPECT_EQ(c->ents[2], b);
  EXPECT_EQ(c->attachEnt, followed);
  EXPECT_FALSE(c->active);

  ConnectorRecipe notACharacter;
  // This uid does resolve, but to a plain entity, so attachEnt must stay null.
  notACharacter.player = kWidgetB;
  zPlayerLocationEntConnector* d = Connector(notACharacter);
  EXPECT_EQ(d->attachEnt, nullptr);
  Send(d, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  EXPECT_TRUE(Near(At(a), {0, 0, 0})) << "no character: the event is ignored";
}

TEST_F(ConnectorTest, AMoveWithoutContinuousUpdateHappensOnce) {
  ConnectorRecipe r;
  r.offset = {0, 1, 0};
  zPlayerLocationEntConnector* c = Connector(r);
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  EXPECT_FALSE(c->active);
  EXPECT_TRUE(Near(At(a), {10, 1, 20}));
  EXPECT_TRUE(Near(At(b), {10, 1, 20}));
  // The character moves away after the event; a connector that was still following would drag the
  // widgets along in the Update below.
  Place(followed, {-5, 0, 0}, 0.0f);
  c->Update(0.1f);
  EXPECT_TRUE(Near(At(a), {10, 1, 20})) << "the widgets stay where the one move put them";
}

TEST_F(ConnectorTest, AContinuousConnectorFollowsUntilStoppedAndResumes) {
  ConnectorRecipe r;
  r.continuous = true;
  zPlayerLocationEntConnector* c = Connector(r);
  c->Update(0.1f);
  EXPECT_TRUE(Near(At(a), {0, 0, 0})) << "idle until the event";
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  EXPECT_TRUE(c->active);
  Place(followed, {3, 0, 4}, 0.0f);
  c->Update(0.1f);
  EXPECT_TRUE(Near(At(a), {3, 0, 4}));
  Send(c, zPlayerLocationEntConnector::kStopMovetoPlayerLocation);
  EXPECT_FALSE(c->active);
  Place(followed, {7, 0, 7}, 0.0f);
  c->Update(0.1f);
  EXPECT_TRUE(Near(At(a), {3, 0, 4})) << "stopped";
  // The event alone moves the widget: no Update runs before the next check.
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  EXPECT_TRUE(Near(At(a), {7, 0, 7}));
  Place(followed, {8, 0, 8}, 0.0f);
  c->Update(0.1f);
  EXPECT_TRUE(Near(At(b), {8, 0, 8})) << "resumed";
}

TEST_F(ConnectorTest, OffsetsAndOrientationFollowTheirSwitches) {
  constexpr float kQuarter = 1.5707964f;
  // With the quarter turn the offset (0, 0, 2) tells the modes apart: in world axes it gives z =
  // 20 + 2, along the character's forward x = 10 + 2. The asset offset replaces it: 10 + 1, 0 + 2,
  // 20 + 3.
  Place(followed, {10, 0, 20}, kQuarter);  // its forward is +X
  struct Case {
    const char* what;
    bool local, match, assetOffset;
    xVec3 expected;
  } cases[] = {
      {"a world offset", false, false, false, {10, 0, 22}},
      {"a local offset turns with the character", true, false, false, {12, 0, 20}},
      {"the widget asset's own position", false, false, true, {11, 2, 23}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ConnectorRecipe r;
    r.offset = {0, 0, 2};
    r.offsetIsLocal = k.local;
    r.matchOrientation = k.match;
    r.useAssetOffset = k.assetOffset;
    // Puts the widget back at the origin unturned, so no case can pass on the result of the one
    // before.
    Place(a, {0, 0, 0}, 0.0f);
    Send(Connector(r), zPlayerLocationEntConnector::kMovetoPlayerLocation);
    EXPECT_TRUE(Near(At(a), k.expected));
    EXPECT_NEAR(a->jqModel.data->Mat.at.z, 1.0f, 1e-5f) << "the widget keeps its own orientation";
  }
  ConnectorRecipe matching;
  matching.matchOrientation = true;
  Send(Connector(matching), zPlayerLocationEntConnector::kMovetoPlayerLocation);
  // The character faces +X, so a widget that took over its orientation has at.x = 1.
  EXPECT_NEAR(a->jqModel.data->Mat.at.x, 1.0f, 1e-5f) << "the character's orientation";
}

TEST_F(ConnectorTest, BetweenSceneEndAndSceneBeginBothMovesAreIgnored) {
  ConnectorRecipe r;
  r.continuous = true;
  zPlayerLocationEntConnector* c = Connector(r);
  Send(c, zPlayerLocationEntConnector::kSceneEnd);
  EXPECT_FALSE(c->IsSetUp());
  // Both ways of moving are tried while the connector is not set up: the event must not make it
  // active, and Update must not move anything.
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  c->Update(0.1f);
  EXPECT_FALSE(c->active);
  EXPECT_TRUE(Near(At(a), {0, 0, 0}));
  Send(c, zPlayerLocationEntConnector::kSceneBegin);
  EXPECT_TRUE(c->IsSetUp());
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  EXPECT_TRUE(Near(At(a), {10, 0, 20}));
}

TEST_F(ConnectorTest, ACharacterWithoutAModelMovesNothing) {
  zPlayerLocationEntConnector* c = Connector({});
  World::xJQModel* model = followed->jqModel.data;
  // Only the pointer is taken away; it is put back straight after the event, before anything else
  // uses the character.
  followed->jqModel.data = nullptr;
  Send(c, zPlayerLocationEntConnector::kMovetoPlayerLocation);
  followed->jqModel.data = model;
  EXPECT_TRUE(Near(At(a), {0, 0, 0}));
}

TEST(PlayerInventory, ANullOrUnknownItemCountsZero) {
  EXPECT_EQ(zNetPlayer::inventory.GetItemCount(nullptr, 0), 0u);
  // A made-up address with no object behind it, so the count must come from comparing the pointer
  // and not from reading through it.
  const auto* someItem = reinterpret_cast<const Vuva::InventoryItemAsset*>(0x1000);
  EXPECT_EQ(zNetPlayer::inventory.GetItemCount(someItem, 0), 0u) << "no item is ever added";
  EXPECT_EQ(zNetPlayer::inventory.GetItemCount(someItem, 1), 0u);
}

}  // namespace
