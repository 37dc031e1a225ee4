// The network messages: payloads byte for byte as the wire has them, every
// class read back from its own payload, the bounds a reader keeps, and what
// the receive side does with a scene running and before it runs.
#include "Game/Scene/zNetworkMessages.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Engine/Util/SmartPtr.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zIcon.h"
#include "Game/World/zDestructible.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace network_messages_test {

using namespace zNetworkMessages;
using Bytes = std::vector<u8>;
using IO::Network::Message::MessageDescriptor;

// A full turn in radians as a float. An angle sent in one byte has 256 codes, so one code spans
// kTwoPi / 256, about 0.0245.
constexpr float kTwoPi = 6.2831855f;

// The main module's state for a test, put back afterwards.
class GameState {
 public:
  // The old state is saved in the initialiser list, before the body overwrites it. Guards can be
  // nested in one scope: they are destroyed in reverse order, so each puts back the state it
  // found.
  explicit GameState(EngineJQ::eModGameState s) : saved_(EngineJQ::GetMainModule().gameState) {
    EngineJQ::GetMainModule().gameState = s;
  }
  ~GameState() { EngineJQ::GetMainModule().gameState = saved_; }

 private:
  EngineJQ::eModGameState saved_;
};

// Hands the message straight to its handler with an empty channel pointer, so the receive tests
// need no connection.
void Receive(BaseMessage& m) { m.ReceiveMessage(Util::SmartWeakPtr<MessageChannel>()); }

// --- Payloads ---------------------------------------------------------------------------------------------

TEST(NetworkMessagePayloads, FieldsAreLittleEndianBitsPackedAndUidRunsInTheConsolesOrder) {
  // The seven bits share one byte: 5 | 9 << 3 = 5 + 72 = 77, with the top bit left 0.
  UpdateTeamMessage team;
  team.mPlayerIndex = 5;
  team.mTeam = 9;
  EXPECT_EQ(Write(team), (Bytes{static_cast<u8>(5 | 9 << 3)})) << "3 bits of index, then 4 of team";

  // Each uid byte differs, so the expected bytes show the order within the field as well as the
  // order of the fields: the low byte 8 comes first, after the four bytes of the state.
  DestructibleAdvanceState d;
  d.mEntID = 0x0102030405060708ull;
  d.mNextState = 0xA0B0C0D0;
  EXPECT_EQ(Write(d), (Bytes{0xD0, 0xC0, 0xB0, 0xA0, 8, 7, 6, 5, 4, 3, 2, 1})) << "the state goes first";

  // Player uids run high byte first, unlike the entity ids in the other messages. Only the uids
  // that numPlayers counts are written: 1 + 2 * 8 = 17 bytes.
  ServerPlayersRemoveMessage r;
  r.numPlayers = 2;
  r.playerUIDs[0] = 0x1122334455667788ull;
  r.playerUIDs[1] = 0x99;
  EXPECT_EQ(Write(r), (Bytes{2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x99}));

  EntitySimpleMessage e;
  e.mEntID = 1;
  e.mMessage = 0xAB;
  EXPECT_EQ(Write(e), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0xAB}));

  // The value takes 16 bits, so -2 is 0xFFFE and goes out as FE FF. The last byte packs the player
  // index in bits 0 to 2 and the flags above it; with mReportExpired in bit 4 it is 3 + 16 = 19.
  zNetworkMessages::CounterUpdateMessage c;
  c.mCounterID = 2;
  c.mCounterValue = -2;
  c.mPlayerIndex = 3;
  c.mReportExpired = true;
  EXPECT_EQ(Write(c), (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 3 | 0 << 3 | 1 << 4}));

  ZCollectibleCollectMessage collect;
  collect.mCollectibleID = 7;
  collect.mCollectibleAssetID = 0x42;
  collect.mPlayerIndex = 6;
  EXPECT_EQ(Write(collect), (Bytes{7, 0, 0, 0, 0x42, 0, 0, 0, 0, 0, 0, 0, 6})) << "the id before the asset uid";
  // The request carries the same two ids as the collect message but in the opposite order, so the
  // two layouts can't be shared. Its last byte is expected to be 0 although the test sets nothing
  // for it, which relies on the message's initial values.
  ZCollectibleRequestMessage request;
  request.mCollectibleID = 7;
  request.mCollectibleAssetID = 0x42;
  EXPECT_EQ(Write(request), (Bytes{0x42, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));

  // The path takes a fixed 64 bytes however short the string is. The text compared here is its
  // first 16 characters.
  ServerPortalToLevelMessage portal;
  std::strcpy(portal.levelPath, "jorv/levels/lv01");
  const Bytes path = Write(portal);
  ASSERT_EQ(path.size(), 64u);
  EXPECT_EQ(std::string(path.begin(), path.begin() + 16), "jorv/levels/lv01");
  EXPECT_EQ(Write(*std::make_unique<ServerStartGameMessage>()).size(), 0u);
}

// Angles and quantised ranges: the top of the range is the last code, a
// negative yaw wraps round.
TEST(NetworkMessagePayloads, AnglesWrapAndTheTopOfARangeIsTheLastCode) {
  struct Case {
    float yaw;
    u8 code;
  };
  // Codes are cut down, not rounded. Just under a full turn gives 255.99..., so 255; -0.1 wraps to
  // 6.183, which gives 251.9 and so 251; half a turn gives exactly 128.
  const Case cases[] = {
      {0.0f, 0},
      {kTwoPi, 0},  // wrapped to 0 first
      {std::nextafter(kTwoPi, 0.0f), 255},
      {-0.1f, static_cast<u8>((kTwoPi - 0.1f) * 256.0f / kTwoPi)},
      {3.1415927f, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    NPCUpdateMessage m;
    m.mYaw = c.yaw;
    const Bytes b = Write(m);
    // The uid takes 8 bytes and the position and velocity 12 each, which puts the yaw at byte 32.
    // The other small fields are packed into the three bytes after it.
    ASSERT_EQ(b.size(), 8u + 24u + 4u);
    EXPECT_EQ(b[32], c.code) << "the yaw's byte follows the uid and two vectors";
  }
  // Pitch at the top of its range in a matrix: code 127 in the first 7 bits.
  ZExplosionExplodeMessage x;
  // A quarter turn is the upper limit of the pitch. Seven bits hold 0 to 127, so a result of 128
  // would not fit the field, and the top has to be held at 127. The cast writes only the rotation
  // part of the matrix.
  xMat3x3Euler(reinterpret_cast<xMat3x3*>(&x.mMat), 0.0f, 1.5707964f, 0.0f);
  const Bytes b = Write(x);
  ASSERT_GE(b.size(), 9u);
  // The mask drops the eighth bit, which is not part of the pitch.
  EXPECT_EQ(b[8] & 0x7F, 127);
}

// Every class written and read back keeps its fields.
TEST(NetworkMessagePayloads, EveryClassReadsBackWhatItWrote) {
  // A message filled with distinct values, written, and read into a fresh one.
  const auto roundTrip = [](auto& filled, auto& fresh) {
    // The comparison is made on bytes, not on fields, because quantised angles don't come back
    // exactly; they only have to give the same code when written again. A field left out of both
    // writing and reading would not change the bytes, so the blocks below also check chosen fields
    // by value.
    const Bytes bytes = Write(filled);
    Read(fresh, bytes);
    return Write(fresh) == bytes;
  };

  {
    ClientPlayerJoinRequestMessage a, b;
    // The middle uid has its top bit set and eight different bytes, so a lost high half or a
    // changed byte order shows.
    a.numPlayers = 3;
    a.playerUIDs[0] = 1, a.playerUIDs[1] = 0xFFEEDDCCBBAA9988ull, a.playerUIDs[2] = 3;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.numPlayers, 3);
    EXPECT_EQ(b.playerUIDs[1], 0xFFEEDDCCBBAA9988ull);
  }
  {
    ServerPlayersChangedNotificationMessage a, b;
    // The second value of each entry is playerIndex, counting down as 7 - i, so entry 6 holds 1.
    // Running the two indices in opposite directions exposes a swap between them.
    for (int i = 0; i < 8; ++i) a.playerData[i] = {static_cast<u8>(i), static_cast<u8>(7 - i), 0x100u + i};
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.playerData[6].playerIndex, 1);
    EXPECT_EQ(b.playerData[7].playerUID, 0x107u);
  }
  {
    ServerPortalToLevelMessage a, b;
    std::strcpy(a.levelPath, "jorv/levels/lv03");
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_STREQ(b.levelPath, "jorv/levels/lv03");
  }
  {
    ZCollectibleSpawnMessage a, b;
    a.mCollectibleID = 9, a.mLocation = {1, 2, 3}, a.mScale = {4, 5, 6}, a.mInitialAngle = 1.0f;
    // 200 needs eight bits and 15 fills four, so a field narrower than that would come back
    // changed.
    a.mSpawnerIndex = 200, a.mCollectibleIndex = 5, a.mCount = 15;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mSpawnerIndex, 200u);
    EXPECT_EQ(b.mCount, 15u);
    EXPECT_FLOAT_EQ(b.mScale.z, 6.0f);
    // 1.0 falls between two codes (1.0 * 256 / kTwoPi = 40.7), so the angle may be off by up to
    // one step of the byte.
    EXPECT_NEAR(b.mInitialAngle, 1.0f, kTwoPi / 256);
  }
  {
    ZExplosionExplodeMessage a, b;
    // The rotation travels as quantised angles and is checked only through the repeated bytes. The
    // positions are sent as floats and can be compared by value.
    xMat3x3Euler(reinterpret_cast<xMat3x3*>(&a.mMat), 1.0f, 0.5f, 0.25f);
    a.mMat.pos = {7, 8, 9};
    a.mExplosionAssetID = 0xABCD, a.mHazardPos = {-1, -2, -3};
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mExplosionAssetID, 0xABCDu);
    EXPECT_FLOAT_EQ(b.mMat.pos.y, 8.0f);
    EXPECT_FLOAT_EQ(b.mHazardPos.z, -3.0f);
  }
  {
    NPCPoolSpawnMessage a, b;
    // The values follow the order of the descriptor's members; 8 lands in movepointId. The euler
    // angles here come back as equal floats, unlike the angles that are packed into a few bits.
    a.spawnDescriptor = {1, 2, 3, {4, 5, 6}, {0.1f, 0.2f, 0.3f}, 7, 8, true};
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.spawnDescriptor.movepointId, 8u);
    EXPECT_TRUE(b.spawnDescriptor.spawned);
    EXPECT_FLOAT_EQ(b.spawnDescriptor.euler.y, 0.2f);
  }
  {
    NPCUpdateMessage a, b;
    a.mNPCID = 5, a.mPos = {1, 2, 3}, a.mVel = {4, 5, 6}, a.mYaw = 2.0f;
    // 127 sets seven bits, so the next table index must keep all of them without spilling into the
    // alpha and visibility packed beside it.
    a.mUpdateFrequency = 5, a.mAnimTableIndex = 100, a.mNextAnimTableIndex = 127, a.mModelAlpha = 9, a.mVisible = true;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mNextAnimTableIndex, 127u);
    EXPECT_EQ(b.mModelAlpha, 9u);
    EXPECT_TRUE(b.mVisible);
  }
  {
    NPCPlayFXMessage a, b;
    a.mNPCID = 5, a.mUseOverride = true, a.mFXSource = 99, a.mFXSourceSubType = 6, a.mFXIndex = 13;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mFXIndex, 13u);
    EXPECT_EQ(b.mFXSource, 99u);
  }
  {
    NPCPlayHitFXMessage a, b;
    a.mNPCID = 5, a.mFXSource = 3, a.mFXSourceSubType = 2, a.mFXOffset = {1, 0, -1};
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_FLOAT_EQ(b.mFXOffset.z, -1.0f);
  }
  {
    NPCLookAtMessage a, b;
    a.mNPCID = 5, a.mHeadTrackTargetID = 6;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mHeadTrackTargetID, 6u);
  }
  {
    zNetworkMessages::CounterUpdateMessage a, b;
    // -300 needs more than one byte and a sign that survives the trip. Here mReportCountIs is set
    // and mReportExpired clear, the reverse of the payload test, so swapped flags would be
    // noticed.
    a.mCounterID = 0x77, a.mCounterValue = -300, a.mPlayerIndex = 7, a.mReportCountIs = true;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mCounterValue, -300);
    EXPECT_TRUE(b.mReportCountIs);
    EXPECT_FALSE(b.mReportExpired);
  }
  {
    ZTeamStatsUpdateMessage a, b;
    // 0xFFFFF has twenty bits set, so a count field of fewer bits would cut it.
    a.mTeam = 6, a.mStat = 3, a.mCount = 0xFFFFF;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mCount, 0xFFFFFu);
  }
  {
    ZTeamPlayerStatsUpdateMessage a, b;
    // 654321 needs twenty bits. Of the flags, mDeath and mGUDG are set and mKill stays clear, so a
    // flag read from a neighbour's bit shows up.
    a.mTeam = 1, a.mPlayerIndex = 2, a.mScore = 123456, a.mVortexDamage = 654321, a.mDeath = true, a.mGUDG = true;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mVortexDamage, 654321u);
    EXPECT_FALSE(b.mKill);
    EXPECT_TRUE(b.mGUDG);
  }
  {
    EntSetColorMultiplierMessage a, b;
    a.mEntID = 3, a.mRed = 1, a.mGreen = 2, a.mBlue = 3, a.mAlpha = 4;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mAlpha, 4);
  }
  {
    UIPlayerActionMessage a, b;
    a.mMessage = 200, a.mMessageArg = 0xDEADBEEF, a.mPlayerUid = 42;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mMessageArg, 0xDEADBEEFu);
    EXPECT_EQ(b.mPlayerUid, 42u);
  }
  {
    IconChangeAttachedMessage a, b;
    a.mObjectiveID = 1, a.mAttachedToID = 2, a.mAttachedBoneID = 3;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mAttachedBoneID, 3);
  }
  {
    UpdateTeamMessage a, b;
    a.mPlayerIndex = 6, a.mTeam = 11;
    EXPECT_TRUE(roundTrip(a, b));
    EXPECT_EQ(b.mPlayerIndex, 6u);
    EXPECT_EQ(b.mTeam, 11u);
  }
}

TEST(NetworkMessagePayloads, AReaderRefusesMoreThanEightPlayerUids) {
  // The buffer really holds nine uids, 1 + 72 bytes, so the refusal comes from the limit of eight
  // and not from running out of data.
  Bytes bytes(1 + 9 * 8, 0x11);
  bytes[0] = 9;
  ServerPlayersRemoveMessage m;
  // A mark in the first slot shows whether the refused read touched the array.
  m.playerUIDs[0] = 0x55;
  Read(m, bytes);
  EXPECT_EQ(m.numPlayers, 0);
  EXPECT_EQ(m.playerUIDs[0], 0x55u) << "no uid is taken";
  // The same message object is read again, so a refusal must leave it usable. Eight is the largest
  // count accepted, and the bytes of the ninth uid are simply left over.
  bytes[0] = 8;
  Read(m, bytes);
  EXPECT_EQ(m.numPlayers, 8);
  EXPECT_EQ(m.playerUIDs[7], 0x1111111111111111ull);
}

TEST(NetworkMessages, TimeIntervalsFollowTheFrequencies) {
  // The index is the frequency's value, 0 to 5. The last interval is the literal 0.06666, not
  // 1/15; the difference is larger than the float comparison tolerates.
  const float expected[] = {10.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.06666f};
  for (u32 f = 0; f < 6; ++f)
    EXPECT_FLOAT_EQ(zNetworkMessage::GetTimeInterval(static_cast<zNetworkMessage::eUpdateFrequency>(f)), expected[f]);
}

// --- Receiving ----------------------------------------------------------------------------------------------

class CounterMessages : public TestSupport::ObjectWorld {
 protected:
  void TearDown() override {
    // The descriptor table is static and outlives the test. Clearing the entry here covers a test
    // that stops early with the counter message still marked administrative.
    MessageDescriptor::descriptors[eCounterUpdateMessage] = {};
    ObjectWorld::TearDown();
  }
  // Builds an enabled counter with a start value and no event links, and activates it in the test
  // world. Callers check the result for null before using it.
  xCounter* Counter(u64 uid, s16 value) {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kCounterHash, eBaseFlag_Enabled);
    root.Set("Value", value);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<xCounter>(Insert(uid, kCounterHash, w.Finish()));
  }
  static constexpr u32 kCounterHash = 0xC72962FC;  // "Counter"
};

TEST_F(CounterMessages, AGamePlayMessageDuringSceneInitialisationDoesNothingAnAdministrativeOneIsHandled) {
  xCounter* c = Counter(0x100, 5);
  ASSERT_NE(c, nullptr);
  zNetworkMessages::CounterUpdateMessage m;
  m.mCounterID = 0x100;
  m.mCounterValue = 2;
  {
    // The inner scope ends this guard before the gameplay one below is made, so that one saves the
    // state from before the test.
    GameState state(EngineJQ::eSceneInit);
    Receive(m);
    EXPECT_EQ(c->GetCount(0), 5) << "dropped before the scene runs";
    // Classification comes from the descriptor, so the entry is filled by hand. The same message
    // that was just dropped now sets the count to 2, in the same game state.
    MessageDescriptor::descriptors[eCounterUpdateMessage].initialized = true;
    MessageDescriptor::descriptors[eCounterUpdateMessage].messageClassification = IO::Network::Message::ADMINISTRATIVE;
    Receive(m);
    EXPECT_EQ(c->GetCount(0), 2) << "administrative messages are handled";
    // Cleared so that the gameplay half runs with the message unclassified again.
    MessageDescriptor::descriptors[eCounterUpdateMessage] = {};
  }
  GameState state(EngineJQ::eSceneGameplay);
  m.mCounterValue = 4;
  Receive(m);
  EXPECT_EQ(c->GetCount(0), 4);
  m.mCounterID = 0x999;
  Receive(m);  // no such counter: nothing
  EXPECT_EQ(c->GetCount(0), 4);
}

// The messages that reach destructibles and icons act on the real objects
// they name, of the kinds they take.
class OwnedMessages : public TestSupport::ObjectWorld {
 protected:
  // A platform or simple object owning a destructible, which it hears its
  // events through.
  class Owner : public xEnt, public zDestructibleOwner {
   public:
    // With no asset behind the entity, its base fields are filled in by hand. The base type
    // matters most: the receiving code uses it to decide whether the object takes destructible
    // messages.
    Owner(u64 uid, u32 type) : xEnt(nullptr) {
      xBaseInit(this);
      id = uid;
      baseType = type;
      baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
      // The callback is a plain function with no captures, so it finds its owner through the `to`
      // argument. Events the destructible itself sent are held back; otherwise they would be
      // passed to the destructible that raised them.
      eventFunc = [](xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
        auto* o = static_cast<Owner*>(to);
        if (!zDestructible_SentByDestructible(event, params)) zDestructible_EventCB(o, from, o->dest, event, params);
      };
    }
    zDestructible* GetDestructible() override { return dest; }
    zDestructible* dest = nullptr;
  };

  void TearDown() override {
    // The handles point at objects owned by this list, not by the world. They are emptied before
    // the owners are freed, so the world's teardown doesn't reach a deleted object.
    for (auto& o : owners) o.second->entity = nullptr;
    owners.clear();
    ObjectWorld::TearDown();
  }
  // An owner of the base type in the scene under uid, its destructible of
  // three states (30, 60, 100 %) written by the tools.
  Owner* Place(u64 uid, u32 type) {
    // The destructible takes uid + 1, so callers must leave that uid free; the tests space their
    // owners 0x10 apart.
    Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid + 1, Tools::TypeHash("Destructible"), 1);
    root.Set("HitPoints", 100).Set("DefaultDamageMultiplier", 1.0f);
    auto states = root.Point("States", 3);
    // The last state gets 10 more, 90 + 10 = 100, so the three states reach the full percentage.
    for (u32 i = 0; i < 3; ++i) states[i].Set("Percent", 30 * (i + 1) + (i == 2 ? 10 : 0));
    Insert(uid + 1, Tools::TypeHash("Destructible"), w.Finish());
    auto owner = std::make_unique<Owner>(uid, type);
    zDestructible_Init(uid + 1, owner->dest, owner.get(), 0);
    // This handle exists only so that the uid can be found. Its entity is set directly instead of
    // being built by activation, and TearDown undoes that.
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("RawBlob"), std::vector<u8>(16, 0));
    h->entity = owner.get();
    // Moving the unique_ptr into the list doesn't move the Owner itself, so the pointer stored in
    // the handle stays valid as the list grows.
    owners.emplace_back(std::move(owner), h);
    return owners.back().first.get();
  }
  std::vector<std::pair<std::unique_ptr<Owner>, World::EntityHandleBase*>> owners;
};

TEST_F(OwnedMessages, ADestructibleAdvancesAndBreaksOnlyForAPlatformOrASimpleObject) {
  GameState state(EngineJQ::eSceneGameplay);
  Owner* platform = Place(0x400, 112);
  Owner* simple = Place(0x410, 119);
  Owner* other = Place(0x420, 160);
  for (Owner* o : {platform, simple, other}) {
    ASSERT_NE(o->dest, nullptr);
    // -1 means no state has been entered yet, so the third owner staying at -1 below proves that
    // its message had no effect.
    ASSERT_EQ(o->dest->currentStateNum, -1);
  }
  for (Owner* o : {platform, simple, other}) {
    DestructibleAdvanceState advance;
    advance.mEntID = o->id;
    advance.mNextState = 1;
    Receive(advance);
  }
  EXPECT_EQ(platform->dest->currentStateNum, 1);
  EXPECT_EQ(simple->dest->currentStateNum, 1);
  EXPECT_EQ(other->dest->currentStateNum, -1) << "a template instance takes no destructible message";
  for (Owner* o : {platform, simple, other}) {
    EntitySimpleMessage breakIt;
    breakIt.mEntID = o->id;
    // The message names the owner, not the destructible: the handler has to go from the owner's
    // uid to the destructible it holds.
    breakIt.mMessage = EntitySimpleMessage::kBreakDestructible;
    Receive(breakIt);
  }
  EXPECT_FALSE(platform->dest->active) << "broken";
  EXPECT_FALSE(simple->dest->active);
  EXPECT_TRUE(other->dest->active);

  EntitySimpleMessage none;
  none.mEntID = 0x999;  // no such object
  none.mMessage = EntitySimpleMessage::kBreakDestructible;
  Receive(none);
  // Type 119 was accepted above, so when this one stays whole only the game state can be the
  // reason.
  Owner* early = Place(0x430, 119);
  GameState before(EngineJQ::eSceneInit);
  none.mEntID = early->id;
  Receive(none);
  EXPECT_TRUE(early->dest->active) << "dropped before the scene runs";
}

TEST_F(OwnedMessages, AnIconIsAttachedToTheNamedEntityOrDetachedByUidZero) {
  GameState state(EngineJQ::eSceneGameplay);
  Tools::SchemaWriter w(Vuva::kIconRecord);
  auto root = w.Root();
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_Icon].wmlType;
  // Base flags 0 leave the icon disabled at the start, so the enabled check after attaching sees a
  // real change.
  TestSupport::WriteBase(root.Embed("base"), 0x500, hash, 0);
  root.Set("Symbol", 2);
  auto* icon = Activate<zIcon>(Insert(0x500, hash, w.Finish()));
  ASSERT_NE(icon, nullptr);
  icon->Setup();
  TestSupport::ProbeEntity* crate = EntityProbe(0x510);
  IconChangeAttachedMessage m;
  m.mObjectiveID = 0x500;
  m.mAttachedToID = 0x510;
  Receive(m);
  EXPECT_EQ(icon->target, crate);
  EXPECT_TRUE(xBaseIsEnabled(icon)) << "attaching enables it";
  m.mAttachedToID = 0;
  Receive(m);
  EXPECT_EQ(icon->target, nullptr);
  EXPECT_FALSE(xBaseIsEnabled(icon)) << "detached and disabled";

  // The icon is detached at this point, so a target still null afterwards shows that neither
  // message reached it.
  m.mObjectiveID = 0x510;  // not an icon
  m.mAttachedToID = 0x510;
  Receive(m);
  m.mObjectiveID = 0x999;  // no such object
  Receive(m);
  EXPECT_EQ(icon->target, nullptr);
  GameState early(EngineJQ::eSceneInit);
  // The message still names the crate as its target, so it would attach the icon if it were
  // handled in this state.
  m.mObjectiveID = 0x500;
  Receive(m);
  EXPECT_EQ(icon->target, nullptr) << "dropped before the scene runs";
}

class SceneMessages : public SceneTest::SceneFixture {
 protected:
  // Returns the names of the events logged for one object. The uid is written in decimal, 0x70 as
  // "event 112 ", and the closing space keeps 112 from also matching 1120.
  std::vector<std::string> EventsOf(u64 uid) const {
    std::vector<std::string> out;
    const std::string prefix = "event " + std::to_string(uid) + " ";
    for (const std::string& l : Starting(prefix)) out.push_back(l.substr(prefix.size()));
    return out;
  }
  bool SawSceneEnter(u64 uid) const {
    for (const std::string& e : EventsOf(uid))
      if (e == "SceneEnter") return true;
    return false;
  }
};

TEST_F(SceneMessages, ResetSceneSetsTheSceneEnterFlagOnlyForIdOne) {
  assets.AddPack(SceneTest::LV02, "LV02", {ProbeHandle(0x70)});
  ASSERT_TRUE(InitScene(SceneTest::LV02, "jorv/levels/lv02"));
  GameState state(EngineJQ::eSceneGameplay);
  struct Case {
    u64 id;
    bool sceneEnter;
  };
  // The reset count is global and may not start at 0, so the test counts on from its present
  // value.
  int resets = gSceneResetCount;
  for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{0x70, false}}) {
    SCOPED_TRACE(c.id);
    // Entering the scene or an earlier turn may have logged events, so the log is emptied before
    // each message.
    SceneTest::Log().clear();
    EntitySimpleMessage m;
    m.mEntID = c.id;
    m.mMessage = EntitySimpleMessage::kResetScene;
    Receive(m);
    // Every id resets the scene, even 0x70, which is a real object. For this message the id serves
    // as a flag, and only the value 1 adds the scene enter event.
    EXPECT_EQ(gSceneResetCount, ++resets);
    EXPECT_EQ(SawSceneEnter(0x70), c.sceneEnter);
  }
  SceneTest::Log().clear();
  EntitySimpleMessage nothing;
  // Id 1 would ask for the scene enter event in a reset, so the unchanged count shows that the
  // message kind decides, not the id.
  nothing.mEntID = 1;
  nothing.mMessage = EntitySimpleMessage::kNothing;
  Receive(nothing);
  EXPECT_EQ(gSceneResetCount, resets);
  zSceneExit(0);
}


// --- Restoring colours -------------------------------------------------------------------------------------------

// An entity of the scene (the trigger entity's row, made by the test) whose
// model comes from its own asset's instance record: a square prototype whose
// renderable 0 draws a geometry tinted (0.5, 0.25, 1, 0.75), renderable 1 the
// plain one (white).
class ColourMessages : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kTinted = 0xA600, kProto = 0xA700, kEnt = 0xA800;
  void SetUp() override { StartModelRender(); }
  void TearDown() override {
    // Deactivation uses the same referrer that Entity() activated with, and comes before the
    // renderer stops because the entities own models.
    for (World::EntityHandleBase* h : active) h->Deactivate(Util::Referrer(this));
    StopModelRender();
  }
  // The create callback for the trigger entity's row. It builds the model from the instance record
  // in the entity's own asset, so the test goes through the asset data instead of assembling a
  // model by hand.
  static World::Entity* Make(World::EntityHandleBase* h, void* asset) {
    const auto* a = static_cast<const Vuva::xEntAsset*>(asset);
    auto* e = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestSupport::TestEnt(h, a, 0);
    e->jqModel.Create(a->modelInstance, World::eDontCastShadow);
    return e;
  }
  xEnt* Entity() {
    assets.AddShading();
    assets.AddSquare(TestSupport::RenderAssets::kGeometry);
    Tools::StaticGeometryRecipe tinted = TestSupport::RenderAssets::Square(TestSupport::RenderAssets::kMaterial);
    tinted.rendParams[2] = Tools::ParamRecipe::Floats({0.5f, 0.25f, 1, 0.75f});
    assets.Add(kTinted, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(tinted));
    Tools::ModelPrototypeRecipe p;
    p.geometries = {kTinted, TestSupport::RenderAssets::kGeometry};
    // Both lists are indexed by renderable: 0 uses the first geometry, the tinted one, and 1 the
    // second. They share transform 0.
    p.rendToGeom = {0, 1};
    p.rendToTransform = {0, 0};
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    TestSupport::EntRecipe r;
    r.model = kProto;
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_TriggerEnt].wmlType;
    World::EntityHandleBase* h = world.AddHashed(kEnt, hash, TestSupport::EntBlob(kEnt, hash, r));
    if (!h) return nullptr;
    // Activation runs the row's fix-up and then Make, both replaced by the scoped members below.
    // The handle is remembered so that TearDown can release it.
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return dynamic_cast<xEnt*>(h->GetEntity());
  }

  TestSupport::EntityWorld world;
  // Declared after `world` because it is built on it; members are constructed in the order of
  // declaration.
  TestSupport::RenderAssets assets{world};
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  TestSupport::ScopedCreate entCreate{Util::RTTID_TriggerEnt, &Make};
  std::vector<World::EntityHandleBase*> active;
};

TEST_F(ColourMessages, RestoringColoursGivesEveryRenderableItsOwnColourBackAndFullFades) {
  GameState state(EngineJQ::eSceneGameplay);
  xEnt* e = Entity();
  ASSERT_NE(e, nullptr);
  World::xJQModel* m = e->jqModel.data;
  ASSERT_TRUE(m && m->mModelArt.Valid());
  using Colour = std::array<float, 4>;
  const auto colour = [&](int r) {
    // localColorMul is the colour after the model's multiplier has been applied, so it equals the
    // renderable's own colour only while that multiplier is white.
    const Math::Vector4& v = m->mModelArt.model.GetRenderable(r)->localColorMul;
    return Colour{v.x, v.y, v.z, v.w};
  };
  // These values are exact in binary, so they can be compared without a tolerance.
  const Colour tinted{0.5f, 0.25f, 1, 0.75f}, white{1, 1, 1, 1};
  ASSERT_EQ(colour(0), tinted);
  ASSERT_EQ(colour(1), white);

  // Changed: a renderable's own colour (as a customiser gives it), the
  // model's multiplier and the viewports' fades.
  Graphics::Renderable* r0 = m->mModelArt.model.GetRenderable(0);
  // The renderable's own colour is replaced first. With the model's multiplier of 0.5 the result
  // is (1, 0, 0, 1) * 0.5 = (0.5, 0, 0, 0.5), which the check below confirms before anything is
  // restored.
  r0->paramData->Set<Math::Vector4>(r0->colorMulHandle, Math::Vector4(1, 0, 0, 1));
  m->SetColorMultiplier(0.5f, 0.5f, 0.5f, 0.5f);
  m->SetViewportAlphaFade(0xF0000, 0.25f);
  ASSERT_EQ(colour(0), (Colour{0.5f, 0, 0, 0.5f}));

  EntitySimpleMessage restore;
  restore.mEntID = kEnt;
  restore.mMessage = EntitySimpleMessage::kRestoreColors;
  Receive(restore);
  // A white multiplier alone would leave renderable 0 red, so the next check shows that its own
  // colour is reset as well.
  EXPECT_EQ((Colour{m->colorMultiplier.x, m->colorMultiplier.y, m->colorMultiplier.z, m->colorMultiplier.w}), white);
  EXPECT_EQ(colour(0), tinted) << "its material's own colour, not the one it was given";
  EXPECT_EQ(colour(1), white);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(m->viewportAlphaFade[v], 1.0f) << v;
}

}  // namespace network_messages_test
