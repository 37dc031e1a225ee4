// The NPC conditions on movement, damage, hit points, players and geometry,
// each case a condition, what the test set up before it and its answer; and
// the blackboard writers: patrol lanes, the target-player choice, positions
// inside the wall net, child move points and wandering.
#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTConditions.h"
#include "Game/AI/zNPCBTPerceptionNodes.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTWriterActions.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zWallNet.h"
#include "Game/Scene/zViewport.h"
#include "Game/Camera/zCam.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace npc_conditions_test {

// A blackboard client without an owner. Distances are measured from the world origin, where the
// fixture's NPC starts out, so moving the NPC's matrix does not change what this client answers.
class Client : public zBTClient {
 public:
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3& p, bool) override { return p.length2(); }
};

// A generic NPC at the origin facing +z, with a frame for its velocity.
class NPC : public zNPCGeneric {
 public:
  // The base receives no asset pointer, so the model and frame are supplied here instead. They are
  // members of this class and come into being after the base, which is why the pointers are set in
  // the body.
  NPC() : zNPCGeneric(nullptr) {
    jqModel.data = &model;
    xMat4x3Identity(&model.Mat);
    baseType = zNPCEntity::kRTTID;  // as the game's NPCs are typed
    frame = &motion;
  }
  // Derived members are destroyed before the base destructor runs, so both pointers are cleared
  // first; otherwise the base would be left pointing at a dead model and frame.
  ~NPC() override {
    jqModel.data = nullptr;
    frame = nullptr;
  }
  // Tests move and turn the NPC by writing this model's Mat directly, since jqModel.data points
  // here.
  World::xJQModel model;
  // Velocity written here is what the movement conditions see through frame; it starts zeroed,
  // meaning a standing NPC.
  xEntFrame motion{};
};

// Steering that steers nothing: its overrides are empty, and the tests use it for its wallNet
// pointer, which they set and clear to give the NPC a net or take it away.
class NetSteering : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

const u32 kPoint = xStrHash("TEST_POINT");
const u32 kPoint2 = xStrHash("TEST_POINT_2");
const u32 kEnd = xStrHash("TEST_END");
// An output variable: the line-of-sight test fills it with a value first, then checks what the
// condition wrote over it.
const u32 kPercent = xStrHash("TEST_PERCENT");
// Registered as 0 and not written by the tests, so a comparison against this variable is a
// comparison against 0.
const u32 kHits = xStrHash("TEST_HITS");

// Holds one NPC, its blackboard client and its steering. A test binds conditions or steps actions
// against them, changing the NPC's state in between. The condition tests and the writer tests both
// use this class, the latter through an alias.
class NPCConditionsTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    // The blackboard must be initialised before a key can be registered, and the keys must be
    // registered before a test writes to them: a writer whose destination is missing fails, as the
    // bone position test checks.
    client.blackboard.Init(zBTClient::kBlackboardSize);
    for (u32 key : {kPoint, kPoint2, kEnd}) client.blackboard.Register<xVec3>(key, {}, false, false);
    client.blackboard.Register<float>(kPercent, 0.0f, false, false);
    client.blackboard.Register<int>(kHits, 0, false, false);
    client.blackboard.Register<int>(NPC_VAR_HIT_COUNT, 0, false, false);
    for (u32 key : {NPC_VAR_CURRENT_PLAYER, NPC_VAR_LOCKED_PLAYER})
      client.blackboard.Register<zNetPlayer*>(key, nullptr, false, false);
    for (u32 key : {NPC_VAR_TARGET_MP, NPC_VAR_NEXT_TARGET_MP})
      client.blackboard.Register<xMovePoint*>(key, nullptr, false, false);
    client.blackboard.Register<float>(NPC_VAR_PATH_SHIFT_PERCENT, 0.0f, false, false);
    client.blackboard.Register<xVec3>(NPC_VAR_CURRENT_DESTINATION, {}, false, false);
    npc.btClient = &client;
  }
  // Members are destroyed in reverse order, steering and client before npc, so the NPC would
  // outlive what it points at. Some tests also leave npcCombat pointing at a local of the test
  // body. Clearing the pointers first keeps the NPC's destructor away from all of these.
  void TearDown() override {
    npc.btClient = nullptr;
    npc.npcCombat = nullptr;
    npc.npcSteering = nullptr;
    npc.npcMovePoint = nullptr;
    client.blackboard.Exit();
    PlayerFixture::TearDown();
  }
  // The condition bound to the NPC and set up with the record.
  template <class C, class R>
  C& Bind(C& c, const R* record) {
    // The NPC and client are set before Setup, which is handed nothing but the record. The cast
    // accepts whatever record type is passed, so pairing the right record with the condition is up
    // to the caller. A null record is passed for conditions that have no settings to read.
    c.npcBase = &npc;
    c.btClient = &client;
    c.Setup(reinterpret_cast<const Vuva::ConditionBase*>(record));
    return c;
  }
  // The action bound to the NPC with the record, run once.
  template <class A, class R>
  eTaskState Step(A& a, const R* record, float dt = 0.0f) {
    // The record is attached anew on each call, so a test can change its fields between steps.
    // Begin is not called here: a test whose action needs starting calls it itself, and anything
    // the action remembers between steps lives in the action object.
    a.npcBase = &npc;
    a.btClient = &client;
    a.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(record);
    return a.Update(dt);
  }
  // A tools-written grid net of w x h unit squares, on the NPC's steering.
  zWallNet* Net(u64 uid, int w, int h, float tilt = 0.0f) {
    // The squares begin at the origin, so a 2 x 2 net covers x and z from 0 to 2. With a tilt of 1
    // the height at a point is x + z, as the flying tests use it.
    Tools::WallNetDescription d = Tools::GridWallNet(w, h, 1, tilt);
    d.uid = uid;
    // The blob is added under the wall net's own type, so the net is built from written data as a
    // loaded one would be. A refused blob gives null, which callers assert against.
    World::EntityHandleBase* handle =
        TestSupport::AddBlob(uid, Util::g_rttidDataTable[Util::RTTID_WallNet].wmlType, Tools::WriteWallNet(d));
    if (!handle) return nullptr;
    // Activation comes before GetEntity, as the entity is wanted in its active form. The cast then
    // yields null if the entity is not a wall net.
    handle->Activate(Util::Referrer(this));
    auto* net = dynamic_cast<zWallNet*>(handle->GetEntity());
    // Attaching the net to the NPC is a side effect callers count on; a test that first needs an
    // NPC without a net clears steering.wallNet afterwards and keeps the returned pointer.
    steering.wallNet = net;
    npc.npcSteering = &steering;
    return net;
  }
  // A point of interest whose position is read from a blackboard variable at evaluation time, so a
  // test moves the point with Put and need not bind the condition again.
  static Vuva::PointOfInterestUnion Var(u32 key) {
    Vuva::PointOfInterestUnion p{};
    p.type = Vuva::eNPCPointOfInterest_BlackboardVariable;
    p.BlackboardVariable = key;
    return p;
  }
  // ASSERT_TRUE needs a function returning void, and it leaves just this helper: after a failed
  // write the calling test still runs on, marked as failed.
  void Put(u32 key, const xVec3& v) { ASSERT_TRUE(client.blackboard.Write<xVec3>(key, v)); }
  // Positions start out as zero in the blackboard, so a test that must tell "written" from "left
  // alone" puts a marker such as (9, 9, 9) there first.
  xVec3 Get(u32 key) {
    xVec3 v{};
    client.blackboard.Read<xVec3>(key, v);
    return v;
  }

  // The answers ('1' true, '0' false) of the conditions in order, with a
  // combat component holding these damage records.
  template <class C, size_t N>
  std::string Answers(C (&conditions)[N], const std::vector<zNPCGetsDamageInfo>& records) {
    // The component lives for this call alone, so the NPC's pointer to it is taken back before
    // returning. All the conditions see the same list, which makes one string such as "10000" the
    // full answer for one set of records.
    zNPCCombat combat;
    for (const zNPCGetsDamageInfo& info : records) combat.AddToDamageList(info);
    npc.npcCombat = &combat;
    std::string answers;
    for (C& condition : conditions) answers += condition.Evaluate() ? '1' : '0';
    npc.npcCombat = nullptr;
    return answers;
  }

  // One row of a table that is run from top to bottom against shared state: what a row sets up
  // stays in force for the rows after it, so reordering or removing rows can change later answers.
  struct Case {
    const char* what;
    // May be empty, in which case the condition is asked about the state the earlier rows left
    // behind.
    std::function<void()> given;
    zNPCBTCondition* condition;
    bool expected;
  };
  // The setup runs right before its own evaluation rather than when the table is built. A wrong
  // answer is reported with its row's text and the remaining rows still run.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      if (c.given) c.given();
      EXPECT_EQ(c.condition->Evaluate(), c.expected) << c.what;
    }
  }

  NPC npc;
  Client client;
  NetSteering steering;
};

TEST_F(NPCConditionsTest, MotionAndDirection) {
  // Value-initialised, so the speed to exceed is 0 here; a standing NPC then answers false because
  // 0 is not greater than 0.
  Vuva::Condition_NPC_Moving still{}, fast{};
  fast.Speed = 2.0f;
  zNPCBTMovingCondition moving0, moving2;
  Bind(moving0, &still);
  Bind(moving2, &fast);
  Vuva::Condition_NPC_DirectionToPOI ahead{};
  ahead.PointOfInterest = Var(kPoint);
  ahead.Direction = 0.0f;
  ahead.Tolerance = 45.0f;
  ahead.BoneIndex = -1;
  zNPCBTDirectionToPOICondition toPoint;
  Bind(toPoint, &ahead);
  Vuva::Condition_NPC_DirectionToVelocity right{};
  // With a tolerance of 10 the accepted band runs from -100 to -80 degrees: motion along +x lies
  // in its middle, motion along +z is 90 degrees away from it.
  right.Direction = -90.0f;  // turned towards +x
  right.Tolerance = 10.0f;
  zNPCBTDirectionToVelocityCondition toVelocity;
  Bind(toVelocity, &right);
  // Both helpers return a closure that holds its own copy of the vector, because it is called
  // later, from inside Run, when the helper's argument is gone.
  auto velocity = [&](xVec3 v) { return [this, v] { npc.motion.vel = v; }; };
  auto point = [&](xVec3 p) { return [this, p] { Put(kPoint, p); }; };
  // Height plays no part in the direction to a point: (3, 7, 3) counts as 45 degrees because x
  // equals z, whatever y is, and a point straight above has no horizontal direction at all and
  // answers false. The 50 degree point is built as x = tan(50 degrees), about 1.19, with z = 1.
  Run({
      {"standing, speed 0 (strictly greater)", velocity({0, 0, 0}), &moving0, false},
      {"standing: no direction of motion", nullptr, &toVelocity, false},
      {"moving at 1", velocity({1, 0, 0}), &moving0, true},
      {"1 is not above 2", nullptr, &moving2, false},
      {"moving along +x", nullptr, &toVelocity, true},
      {"moving at 3 along +z", velocity({0, 0, 3}), &moving2, true},
      {"+z is 90 degrees off +x", nullptr, &toVelocity, false},
      {"straight ahead", point({0, 0, 5}), &toPoint, true},
      {"45 degrees, the boundary included", point({3, 7, 3}), &toPoint, true},
      {"50 degrees", point({std::tan(50.0f * 0.017453292f), 0, 1}), &toPoint, false},
      {"behind", point({0, 0, -5}), &toPoint, false},
      {"straight above", point({0, 4, 0}), &toPoint, false},
  });
}

TEST_F(NPCConditionsTest, DamageAndHitPoints) {
  // Not yet given to the NPC: the first rows of the table need an NPC without a combat component,
  // and the row "hit points 40 = 40" is the one that attaches it.
  zNPCCombat combat;
  combat.baseCombat.currentHitPoints = 40.0f;
  combat.baseCombat.maximumHitPoints = 100.0f;
  // In these records hitCount chooses the right-hand operand and is no count of hits: 0 takes the
  // literal Value, 1 the blackboard variable, 2 a percentage of the maximum, and 3 compares
  // against 0.
  Vuva::Condition_NPC_HitPoints literal{}, variable{}, percent{}, selector3{};
  literal.compOperator = Vuva::BoolOperator_EqualTo;
  literal.Value = 40;
  variable.compOperator = Vuva::BoolOperator_Greater;
  variable.Variable = kHits;
  variable.hitCount = 1;
  percent.compOperator = Vuva::BoolOperator_LessEq;
  // 40 percent of the maximum 100 is 40, exactly the current hit points, so the row checks that
  // LessEq includes equality.
  percent.PercentOfMax = 40;
  percent.hitCount = 2;
  selector3.compOperator = Vuva::BoolOperator_EqualTo;
  // Equal to the current hit points on purpose: were Value used with selector 3, the row at 40
  // would answer true instead of false.
  selector3.Value = 40;
  selector3.hitCount = 3;
  zNPCBTHitPointCountCondition hpLiteral, hpVariable, hpPercent, hpSelector3;
  Bind(hpLiteral, &literal);
  Bind(hpVariable, &variable);
  Bind(hpPercent, &percent);
  Bind(hpSelector3, &selector3);
  Vuva::Condition_NPC_HitPoints lostAtLeast5{};
  // Tested against the sum of the recorded damage: 0 after the first record, 0 + 6 = 6 after the
  // second, which passes the 5.
  lostAtLeast5.compOperator = Vuva::BoolOperator_GreaterEq;
  lostAtLeast5.Value = 5;
  zNPCBTLostHitPointCountCondition lost;
  Bind(lost, &lostAtLeast5);
  Vuva::Condition_NPC_Damaged anyDamage{}, nonzeroDamage{};
  nonzeroDamage.nonzero = 1;
  zNPCBTDamagedCondition damaged, damagedNonzero;
  Bind(damaged, &anyDamage);
  Bind(damagedNonzero, &nonzeroDamage);
  zNPCBTDamagedByTeamCondition byTeam;
  // The cast gives the template a record type to deduce, which a bare nullptr could not do.
  Bind(byTeam, static_cast<const Vuva::Condition_NPC_DamagedByTeam*>(nullptr));
  Vuva::Condition_NPC_DamageHP over4{};
  over4.CompOperator = Vuva::BoolOperator_Greater;
  over4.Value.type = Vuva::eFloatValue_FloatValue;
  over4.Value.FloatValue = 4.0f;
  zNPCBTDamageHPCondition damageHP;
  Bind(damageHP, &over4);
  // Type stays 0, the code for damage that came from in front.
  Vuva::Condition_NPC_Word front{};
  zNPCBTDamagedFromDirectionCondition fromFront;
  Bind(fromFront, &front);
  // Compared with the NPC_VAR_HIT_COUNT variable and not with the length of the damage list: when
  // that variable is 1, two records are already in the list and the answer is still false.
  Vuva::Condition_NPC_HitPoints twoHits{};
  twoHits.compOperator = Vuva::BoolOperator_GreaterEq;
  twoHits.Value = 2;
  zNPCBTHitCountCondition hitCount;
  Bind(hitCount, &twoHits);

  // The combat component is captured by reference so that records pile up across rows. Flag 0x200
  // makes the knockback count as the direction of the damage.
  auto hit = [&](float hp, xVec3 knockback) {
    return [&combat, hp, knockback] {
      zNPCGetsDamageInfo info;
      info.damageHP = hp;
      info.flags = 0x200;
      info.knockback = knockback;
      combat.AddToDamageList(info);
    };
  };
  // The direction row sees both records: knockbacks (0, 0, 1) and (0, 0, -3) add up to (0, 0, -2),
  // a push towards -z, so the damage came from the front. The nonzero row answers false while the
  // list holds just the record of 0 and true once the 6 has joined it.
  Run({
      {"no combat: hit points", nullptr, &hpLiteral, false},
      {"no combat: no damage sum of 5", nullptr, &lost, false},
      {"no combat: nothing damaged", nullptr, &damaged, false},
      {"no combat: no team", nullptr, &byTeam, false},
      {"hit points 40 = 40", [&] { npc.npcCombat = &combat; }, &hpLiteral, true},
      {"40 > the variable's 0", nullptr, &hpVariable, true},
      {"40 <= 40% of 100", nullptr, &hpPercent, true},
      {"selector 3 compares against 0", nullptr, &hpSelector3, false},
      {"selector 3 against 0 at 0", [&] { combat.baseCombat.currentHitPoints = 0.0f; }, &hpSelector3, true},
      {"no damage records", nullptr, &damaged, false},
      {"a record of 0 counts without nonzero", hit(0.0f, {0, 0, 1}), &damaged, true},
      {"but not with nonzero", nullptr, &damagedNonzero, false},
      {"a record without a source is team 0", nullptr, &byTeam, true},
      {"lost 0 of at least 5", nullptr, &lost, false},
      {"a knockback towards -z came from in front", hit(6.0f, {0, 0, -3}), &fromFront, true},
      {"lost 6", nullptr, &lost, true},
      {"6 > 4", nullptr, &damageHP, true},
      {"nonzero counts the 6", nullptr, &damagedNonzero, true},
      {"hit count 1 of 2", [&] { client.blackboard.Write<int>(NPC_VAR_HIT_COUNT, 1); }, &hitCount, false},
      {"hit count 2 of 2", [&] { client.blackboard.Write<int>(NPC_VAR_HIT_COUNT, 2); }, &hitCount, true},
  });
}

// Each side code against damage from each side: records with the knockback
// flag (0x200) give their knockback, others the way from an entity source
// to the NPC; the sum is normalised. The NPC at the origin faces +z with
// +x as its first row.
TEST_F(NPCConditionsTest, DamagedFromDirectionAnswersEachSideCode) {
  // Damage sources placed around the NPC at distance 5. Their distance should not matter to the
  // answers, only the side they stand on.
  TestSupport::PlacedNpc ahead(0x9A1, Util::RTTID_NPCGeneric, nullptr), behind(0x9A2, Util::RTTID_NPCGeneric, nullptr),
      plusX(0x9A3, Util::RTTID_NPCGeneric, nullptr), notEntity(0x9A4, Util::RTTID_NPCGeneric, nullptr);
  ahead.model.Mat.pos = {0, 0, 5};
  behind.model.Mat.pos = {0, 0, -5};
  plusX.model.Mat.pos = {5, 0, 0};
  // Same place as the source in front, but left without the entity flag, so the flag alone
  // accounts for the different answer.
  notEntity.model.Mat.pos = {0, 0, 5};
  for (TestSupport::PlacedNpc* e : {&ahead, &behind, &plusX}) e->baseFlags |= eBaseFlag_IsEntity;
  struct Record {
    u32 flags;
    xVec3 knockback;
    xBase* from;
  };
  // A record with the flag and no source: its direction is the knockback itself.
  const auto push = [](xVec3 k) { return Record{0x200, k, nullptr}; };
  // A record without the flag: its knockback is ignored and the direction runs from the source to
  // the NPC.
  const auto source = [](xBase* from) { return Record{0, {0, 0, 0}, from}; };
  // Codes 0 to 3 stand for front, behind, the +x side and the -x side, in that order; code 4
  // matches none of these cases. A push towards -x therefore reads as damage from the +x side,
  // "00100".
  struct Case {
    const char* what;
    std::vector<Record> records;
    const char* codes;  // the answers of codes 0 to 4
  };
  // A source contributes a direction of length 1, however far away it is. In "two that cancel" the
  // push (0, 0, -1) meets (0, 0, 1) from the source behind and leaves nothing. In the last case 3
  // - 1 = 2 still points towards +z, so the damage came from behind; with the raw distance of 5 it
  // would have been 3 - 5 = -2, from the front.
  const Case cases[] = {
      {"no damage", {}, "00000"},
      {"pushed towards -z: from in front", {push({0, 0, -2})}, "10000"},
      {"pushed towards +z: from behind", {push({0, 0, 2})}, "01000"},
      {"pushed towards -x", {push({-3, 0, 0})}, "00100"},
      {"pushed towards +x", {push({0.5f, 0, 0})}, "00010"},
      {"mostly from in front", {push({0.6f, 0, -0.8f})}, "10000"},
      {"a source in front", {source(&ahead)}, "10000"},
      {"a source behind", {source(&behind)}, "01000"},
      {"a source on the +x side", {source(&plusX)}, "00100"},
      {"a source that is no entity", {source(&notEntity)}, "00000"},
      {"the flag takes the knockback, not the source", {{0x200, {0, 0, 1}, &ahead}}, "01000"},
      {"two that cancel", {push({0, 0, -1}), source(&behind)}, "00000"},
      {"summed: the larger wins", {push({0, 0, 3}), source(&ahead)}, "01000"},
  };
  // One condition for each code, bound once and asked again for every case, so an answer may
  // depend on the damage list alone.
  Vuva::Condition_NPC_Word words[5]{};
  zNPCBTDamagedFromDirectionCondition conditions[5];
  for (u32 code = 0; code < 5; ++code) {
    words[code].Type = code;
    Bind(conditions[code], &words[code]);
  }
  for (const Case& c : cases) {
    std::vector<zNPCGetsDamageInfo> infos;
    for (const Record& r : c.records) {
      zNPCGetsDamageInfo& info = infos.emplace_back();
      info.damageHP = 1.0f;
      info.flags = r.flags;
      info.knockback = r.knockback;
      info.from = r.from;
    }
    EXPECT_EQ(Answers(conditions, infos), c.codes) << c.what;
  }
}

// Each DOT and volumetric setting against ordinary, damage-over-time and
// volumetric records: the first of a series (its damagesApplied 1), a later
// one, one flagged 0x20, and a record in DOT mode that lasts no time (not
// damage over time, so ordinary damage).
TEST_F(NPCConditionsTest, DamagedCountsDamageOverTimeAndVolumetricRecordsByItsSettings) {
  struct Record {
    const char* what;
    DAMAGE_MODE mode;
    float duration;
    u32 applied;
    u32 flags;
    // The answers for the DOT settings Dont, First and All (major) by the
    // volumetric settings Dont, First and All.
    const char* answers;
  };
  // Flag 0x20 shuts out a record under the DOT setting First, ordinary and volumetric damage
  // included, which is the "000" in the middle of those rows. The last DOT row has been applied
  // twice yet passes everywhere, because with a duration of 0 it counts as ordinary damage.
  const Record records[] = {
      {"ordinary", DAMAGE_MODE_NORMAL, 0, 0, 0, "111111111"},
      {"ordinary, flagged", DAMAGE_MODE_NORMAL, 0, 0, 0x20, "111000111"},
      {"first DOT", DAMAGE_MODE_DOT, 1, 1, 0, "000111111"},
      {"later DOT", DAMAGE_MODE_DOT, 1, 2, 0, "000000111"},
      {"first DOT, flagged", DAMAGE_MODE_DOT, 1, 1, 0x20, "000000111"},
      {"DOT mode lasting no time", DAMAGE_MODE_DOT, 0, 2, 0, "111111111"},
      {"first volumetric", DAMAGE_MODE_VOLUMETRIC, 0, 1, 0, "011011011"},
      {"later volumetric", DAMAGE_MODE_VOLUMETRIC, 0, 2, 0, "001001001"},
      {"first volumetric, flagged", DAMAGE_MODE_VOLUMETRIC, 0, 1, 0x20, "011000011"},
  };
  Vuva::Condition_NPC_Damaged settings[9]{};
  zNPCBTDamagedCondition conditions[9];
  // The index packs both settings, DOT as the major one: i = 5 gives DOT setting 1 (First) and
  // volumetric setting 2 (All), and is the sixth character of the answers.
  for (u32 i = 0; i < 9; ++i) {
    settings[i].DOTSetting = i / 3;
    settings[i].VolumetricSetting = i % 3;
    Bind(conditions[i], &settings[i]);
  }
  for (const Record& r : records) {
    zNPCGetsDamageInfo info;
    info.damageHP = 5.0f;
    zCombatDamageInfo& raw = info.rawCombatDamageInfo;
    raw.damageMode = r.mode;
    raw.dot.duration = r.duration;
    // The count goes to the part that matches the mode and the other part gets 0, so a condition
    // that looked at the wrong part would not find a first application there.
    raw.dot.damagesApplied = r.mode == DAMAGE_MODE_DOT ? r.applied : 0;
    raw.volumetric.damagesApplied = r.mode == DAMAGE_MODE_VOLUMETRIC ? r.applied : 0;
    raw.damageInfo.DamageModifierFlags = r.flags;
    EXPECT_EQ(Answers(conditions, {info}), r.answers) << r.what;
  }
}

TEST_F(NPCConditionsTest, Players) {
  constexpr u64 kItem = 0x1701;
  // CheckPlayer 1 asks whether all active players hold the item and 0 whether at least one does.
  // Without active players the first is true, having nobody to fail it, and the second is false.
  Vuva::Condition_NPC_CheckPlayerInventory every{}, any{}, missing{};
  every.CheckPlayer = 1;
  every.WeaponAssetID = kItem;
  any.WeaponAssetID = kItem;
  missing.CheckPlayer = 1;
  // An item that is not in the world. The answer must be false even though "all of no players"
  // would otherwise be true, so the item has to be looked up before the players are.
  missing.WeaponAssetID = 0x1702;
  zNPCBTCheckPlayerInventoryCondition inventoryEvery, inventoryAny, inventoryMissing;
  Bind(inventoryEvery, &every);
  Bind(inventoryAny, &any);
  Bind(inventoryMissing, &missing);
  // One record serves both conditions: PlayerVariable matters to the one that reads the locked
  // player, while the other takes the current player. In these cases a named player gives false
  // and a player of no name gives true.
  Vuva::Condition_NPC_PlayerIsPlayer asksExercise{};
  asksExercise.player = PLAYER_KWOB_EXERCISE;
  asksExercise.PlayerVariable = NPC_VAR_LOCKED_PLAYER;
  zNPCBTCurrPlayerIsPlayerCondition currIs;
  zNPCBTPlayerIsPlayerCondition lockedIs;
  Bind(currIs, &asksExercise);
  Bind(lockedIs, &asksExercise);
  zNPCBTCurrPlayerIsHumanCondition currHuman;
  Bind(currHuman, static_cast<const Vuva::Condition_NPC_Word*>(nullptr));
  // Both stay null until a row creates the player, so the rows that use them must come after the
  // rows that fill them in.
  PlayerTest::TestCommonPlayer* exercise = nullptr;
  PlayerTest::TestCommonPlayer* other = nullptr;
  // Takes the address of the pointer and reads it when the closure runs; taking the pointer itself
  // would capture the null it holds while the table is being built.
  auto current = [&](PlayerTest::TestCommonPlayer** p) {
    return [this, p] { client.blackboard.Write<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, *p); };
  };
  Run({
      {"an item the world does not hold", nullptr, &inventoryMissing, false},
      {"every one of no active players",
       [&] { TestSupport::AddBlob(kItem, Util::g_rttidDataTable[Util::RTTID_RawBlob].wmlType, std::vector<u8>(64)); },
       &inventoryEvery, true},
      {"any of no active players", nullptr, &inventoryAny, false},
      {"no current player", nullptr, &currIs, false},
      {"the exercise player is not PLAYER_UNKNOWN, whatever the record asks",
       [&] {
         exercise = CommonPlayer(0x301);
         exercise->name = PLAYER_KWOB_EXERCISE;
         current(&exercise)();
       },
       &currIs, false},
      {"the exercise player is human", nullptr, &currHuman, true},
      {"a player of no name", [&] {
         other = CommonPlayer(0x302);
         current(&other)();
       }, &currIs, true},
      {"an AI player is not human", [&] { other->ai = true; }, &currHuman, false},
      {"the locked player variable is empty", nullptr, &lockedIs, false},
      {"the locked player of no name",
       [&] { client.blackboard.Write<zNetPlayer*>(NPC_VAR_LOCKED_PLAYER, other); }, &lockedIs, true},
  });
}

TEST_F(NPCConditionsTest, PathsAndLinesOfSight) {
  zWallNet* net = Net(0xE2, 2, 2);
  ASSERT_NE(net, nullptr);
  // The net is taken away again so that the first check can ask about an NPC whose steering has
  // none; the local pointer keeps it for later.
  steering.wallNet = nullptr;
  // Small enough for a circle around (0.5, 0.5) to stay clear of the edges of the net, which lie
  // 0.5 away.
  npc.npcBound.extent = {0.1f, 0.1f, 0.1f};

  Vuva::Condition_NPC_DirectPathBetween path{};
  path.PointOfInterest1 = Var(kPoint);
  path.PointOfInterest2 = Var(kPoint2);
  path.EndPointVariable = kEnd;
  zBTConditionNPCDirectPathBetween direct;
  Bind(direct, &path);
  Vuva::Condition_NPC_LineOfSightBetween withBone{}, withOffset{};
  // The two records share everything but one field: one names a second bone, the other raises the
  // first point by 1. Both are expected to answer true without testing a line.
  for (auto* r : {&withBone, &withOffset}) {
    r->PointOfInterest1 = Var(kPoint);
    r->PointOfInterest2 = Var(kPoint2);
    r->BoneIndex1 = r->BoneIndex2 = -1;
    r->Layer = 19;
    r->PercentDistVariable = kPercent;
  }
  withBone.BoneIndex2 = 3;
  withOffset.Offset1[1] = 1.0f;
  zBTConditionNPCLineOfSightBetween losBone, losOffset;
  Bind(losBone, &withBone);
  Bind(losOffset, &withOffset);
  // No end point in this test has the coordinate 9, so finding it afterwards proves that nothing
  // was written.
  const xVec3 sentinel{9, 9, 9};
  Put(kPoint, {0.5f, 0, 0.5f});
  Put(kPoint2, {0.5f, 0, 0.5f});
  Put(kEnd, sentinel);
  EXPECT_FALSE(direct.Evaluate()) << "the steering has no net yet";
  steering.wallNet = net;
  EXPECT_TRUE(direct.Evaluate()) << "equal points inside the net: the circle touches no wall";
  EXPECT_EQ(Get(kEnd).x, sentinel.x) << "equal points write nothing";
  // Both points lie inside the 2 x 2 net and the way between them meets no outer edge, so the end
  // point written is point 2 itself.
  Put(kPoint2, {1.5f, 0, 1.5f});
  EXPECT_TRUE(direct.Evaluate()) << "across the net";
  EXPECT_EQ(Get(kEnd).x, 1.5f) << "without a hit, point 2";
  EXPECT_EQ(Get(kEnd).z, 1.5f);
  // x = 5 lies beyond the net's edge at 2, so the straight way has to cross that edge.
  Put(kPoint2, {5.0f, 0, 0.5f});
  EXPECT_FALSE(direct.Evaluate()) << "out through the edge";
  for (zBTConditionNPCLineOfSightBetween* c : {&losBone, &losOffset}) {
    // Filled with 0.5 on each round so that the -1 read back was written by this very evaluation
    // and not by the one before it.
    ASSERT_TRUE(client.blackboard.Write<float>(kPercent, 0.5f));
    EXPECT_TRUE(c->Evaluate());
    float percent = 0.0f;
    client.blackboard.Read<float>(kPercent, percent);
    EXPECT_EQ(percent, -1.0f) << "no test made";
  }

  Vuva::Condition_NPC_IsInWallnet self{};
  // Check type 1 asks about the NPC's own position, so no point of interest is filled in.
  self.CheckType = 1;
  zNPCBTIsInWallnetCondition inNet;
  Bind(inNet, &self);
  npc.model.Mat.pos = {0.5f, 0.0f, 0.5f};
  EXPECT_TRUE(inNet.Evaluate()) << "the NPC itself on its net";
  // The net is still attached, so this false comes from the position alone: x = 4 is past the edge
  // at 2.
  npc.model.Mat.pos = {4.0f, 0.0f, 0.5f};
  EXPECT_FALSE(inNet.Evaluate()) << "off the net";
}

// A clip of `seconds` whose root moves in a straight line from the origin
// to `to` (in the NPC's frame).
Tools::ComboClip StraightClip(const xVec3& to, float seconds) {
  Tools::ComboClip c;
  // The number of frames is fixed and the rate follows from the length: a clip of 2 seconds plays
  // 10 / 2 = 5 frames a second.
  const u32 frames = 10;
  c.frameDuration = frames;
  c.timeToFrames = static_cast<float>(frames) / seconds;
  c.duration = seconds;
  c.flags = World::ComboAnimBlobAssetV2::kFlagPhysTrans;
  // The loop includes the last frame, giving 11 keys for 10 frames. The final key has k = 1 and
  // therefore lands exactly on the target, which is what the net test measures.
  for (u32 f = 0; f <= frames; ++f) {
    const float k = static_cast<float>(f) / frames;
    c.rootMotion.insert(c.rootMotion.end(), {to.x * k, to.y * k, to.z * k});
  }
  return c;
}

TEST_F(NPCConditionsTest, AnAnimationLeavesTheNetWhereItsWholeRootMotionEnds) {
  zWallNet* net = Net(0xE3, 2, 2);
  ASSERT_NE(net, nullptr);
  xAnimTable* table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  // Adds a state with a straight clip to the table and returns the hash of its name, the form in
  // which a record refers to an animation.
  const auto state = [&](const char* name, const xVec3& to, float seconds) {
    State(table, name, kAnimStateEndHold, xAnimFileNew(Clip(StraightClip(to, seconds)), name, 0, nullptr, nullptr));
    return xStrHash(name);
  };
  // Starting at z = 0.5 on a net that ends at z = 2, a step ends at 1.5 and stays on, while a leap
  // ends at 2.5 and leaves.
  const u32 step = state("Step", {0, 0, 1}, 1.0f);
  const u32 leap = state("Leap", {0, 0, 2}, 1.0f);
  // One metre a second for two seconds: only the whole clip leaves.
  const u32 longWalk = state("LongWalk", {0, 0, 2}, 2.0f);
  const u32 sideways = state("Sideways", {-1, 0, 0}, 1.0f);
  // The table must hold its states and be tied to the NPC's model before a condition looks an
  // animation up there.
  ASSERT_NE(xAnimPoolAlloc(&players, &npc, table, &npc.model), nullptr);

  // Facing +z (yaw 0), or turned by yaw about y.
  const auto place = [&](float x, float z, float yaw) {
    // A yaw of 90 degrees makes the facing (1, 0, 0), so forward root motion is added to x; a yaw
    // of 180 degrees makes it (0, 0, -1), and a step from z = 0.5 ends at -0.5.
    return [this, x, z, yaw] {
      xMat4x3Identity(&npc.model.Mat);
      npc.model.Mat.left = {std::cos(yaw), 0, -std::sin(yaw)};
      npc.model.Mat.at = {std::sin(yaw), 0, std::cos(yaw)};
      npc.model.Mat.pos = {x, 0, z};
    };
  };
  const float half = 1.5707964f, back = 3.1415927f;
  // The table stores plain pointers to these conditions while more are still being added. Holding
  // them through unique_ptr keeps their addresses fixed when the vector grows.
  std::vector<std::unique_ptr<zNPCBTWillAnimLeaveWallnetCondition>> held;
  // The record is a local that is gone when this returns, so the condition must have taken the
  // animation id during Setup; the check on animStateID confirms that it did.
  const auto leaves = [&](u32 id) {
    Vuva::Condition_NPC_AnimState r{};
    r.Animation = id;
    held.push_back(std::make_unique<zNPCBTWillAnimLeaveWallnetCondition>());
    Bind(*held.back(), &r);
    EXPECT_EQ(held.back()->animStateID, id);
    return held.back().get();
  };
  const auto withoutNet = [this] { steering.wallNet = nullptr; };
  const auto withNet = [this, net] { steering.wallNet = net; };
  // The sideways clip moves one unit towards -x: from x = 0.5 it ends at -0.5, off the net, and
  // from 1.5 at 0.5, still on it. An unknown state or a missing net answers false, and the final
  // row shows that the same leap counts again once the net is back.
  Run({
      {"a step forward stays on", place(0.5f, 0.5f, 0), leaves(step), false},
      {"a leap forward ends past the far edge", place(0.5f, 0.5f, 0), leaves(leap), true},
      {"the whole of a long clip counts", place(0.5f, 0.5f, 0), leaves(longWalk), true},
      {"turned round, the step ends behind the near edge", place(0.5f, 0.5f, back), leaves(step), true},
      {"turned to +x, the leap ends past the right edge", place(0.5f, 0.5f, half), leaves(leap), true},
      {"turned to +x, the step stays on", place(0.5f, 0.5f, half), leaves(step), false},
      {"sideways off the near side", place(0.5f, 0.5f, 0), leaves(sideways), true},
      {"sideways from the middle stays on", place(1.5f, 0.5f, 0), leaves(sideways), false},
      {"a state the table lacks", place(0.5f, 0.5f, 0), leaves(xStrHash("Missing")), false},
      {"no wall net", withoutNet, leaves(leap), false},
      {"the net back", withNet, leaves(leap), true},
  });
  // The NPC's model is a member of the fixture and outlives this test body, so its pointer to the
  // freed animation must not stay behind.
  xAnimPoolFree(npc.model.Anim);
  npc.model.Anim = nullptr;
}

using NPCWritersTest = NPCConditionsTest;

// A patrol step needs a move point on the NPC, hands out the next lane as a shift in percent, and
// writes the target point along with its position as the destination.
TEST_F(NPCWritersTest, ShiftedPatrolsTakeTheLanesInTurn) {
  constexpr u64 kStart = 0x401, kNext = 0x402;
  auto* start = Activate<xMovePoint>(Insert(kStart, TestSupport::kMovePointHash,
                                            TestSupport::MovePointBlob(kStart, {{0, 0, 4}, {kNext}})));
  auto* next =
      Activate<xMovePoint>(Insert(kNext, TestSupport::kMovePointHash, TestSupport::MovePointBlob(kNext, {{0, 0, 8}})));
  ASSERT_TRUE(start && next);
  // The first point refers to the second by uid, so children are linked after both points are
  // active.
  for (xMovePoint* mp : {start, next}) mp->SetupChildren();
  struct Case {
    u32 lanes;
    std::vector<float> percents;
  };
  // Three lanes spread evenly from -100 to 100, and the fourth patrol wraps round to the first
  // lane. With one lane or none there is nothing to spread and the shift is 0.
  for (const Case& c : {Case{3, {-100, 0, 100, -100}}, Case{1, {0, 0}}, Case{0, {0}}}) {
    // The lane counter is static and shared by all actions of this class, so each case starts it
    // again from 0. The loop below uses a new action each time to show that the turn does not
    // belong to the object.
    zNPCBTWritePatrolMovePointShiftedAction::laneNumber = 0;
    Vuva::Action_NPC_Write_PatrolMovePointShifted r{};
    r.Lanes = c.lanes;
    for (float expected : c.percents) {
      SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << expected);
      // Without this reset the second step would continue from the target written by the step
      // before it and move on to the next point.
      client.blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, nullptr);
      npc.npcMovePoint = nullptr;
      zNPCBTWritePatrolMovePointShiftedAction patrol;
      // A failed step must not use up a lane: the successful step right after it still gets the
      // lane expected for this turn.
      EXPECT_EQ(Step(patrol, &r), eTaskState_Fail) << "no move point";
      npc.npcMovePoint = start;
      EXPECT_EQ(Step(patrol, &r), eTaskState_Complete);
      // Starts at 1, a shift that no case expects, so a value that was never read cannot pass.
      float percent = 1.0f;
      client.blackboard.Read<float>(NPC_VAR_PATH_SHIFT_PERCENT, percent);
      EXPECT_EQ(percent, expected);
      xMovePoint* target = nullptr;
      client.blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, target);
      EXPECT_EQ(target, start);
      EXPECT_EQ(Get(NPC_VAR_CURRENT_DESTINATION).z, 4.0f) << "no path variance: the point itself";
    }
  }
  // With a target and a next one, the patrol moves on.
  Vuva::Action_NPC_Write_PatrolMovePointShifted r{};
  zNPCBTWritePatrolMovePointShiftedAction patrol;
  // Nothing is reset this time, so the target left by the last step above is still the first
  // point, and the patrol goes on to its child at z = 8.
  EXPECT_EQ(Step(patrol, &r), eTaskState_Complete);
  xMovePoint* target = nullptr;
  client.blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, target);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetPos().z, 8.0f);
  EXPECT_EQ(Get(NPC_VAR_CURRENT_DESTINATION).z, 8.0f);
}

TEST_F(NPCWritersTest, TheTargetPlayerScoresDistanceAndBeingHuman) {
  // The far player comes first.
  PlayerTest::TestCommonPlayer* far = CommonPlayer(0x501);
  PlayerTest::TestCommonPlayer* near = CommonPlayer(0x502);
  zPlayerPlace(far, {0, 0, 6}, 0.0f);
  zPlayerPlace(near, {0, 0, 3}, 0.0f);
  // The container holds one player: the game's list of two is lent.
  const std::vector<zNetPlayer*> players{far, near};
  zPlayerLendList(&players);
  // Gives the list back on any way out of the test. It is declared after the vector and so
  // destroyed before it, which means the lent pointer does not outlive what it points at.
  struct Return {
    ~Return() { zPlayerLendList(nullptr); }
  } giveBack;
  auto current = [&] {
    zNetPlayer* p = nullptr;
    client.blackboard.Read<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, p);
    return p;
  };
  Vuva::Action_NPC_Write_TargetPlayer r{};
  r.UpdatePeriod = -1.0f;
  r.DistanceWeight = 1.0f;
  r.DistanceMaxDistance = 6.0f;
  zNPCBTWriteTargetPlayerAction choose;
  // Step calls nothing but Update, so each fresh choice needs its own Begin.
  choose.Begin();
  EXPECT_EQ(Step(choose, &r), eTaskState_Complete) << "a negative period chooses once";
  EXPECT_EQ(current(), near) << "nearer scores more";
  // Exactly at the maximum distance scores 0 for distance and is not
  // excluded: being human is enough.
  near->ai = true;
  // The near player is now an AI and ruled out. The far one stands at 6 of 6: 0 for distance, plus
  // 0.5 for being human, which is enough to be chosen.
  r.HumanAIExcludeIfAI = 1;
  r.DistanceExcludeBeyondMaxDist = 1;
  r.HumanAIWeight = 0.5f;
  choose.Begin();
  EXPECT_EQ(Step(choose, &r), eTaskState_Complete);
  EXPECT_EQ(current(), far);
  // The far player now totals 0 + 0 = 0, and a score of 0 does not win. The earlier choice must
  // not survive a failed one, hence the check that the variable is null.
  r.HumanAIWeight = 0.0f;
  choose.Begin();
  EXPECT_EQ(Step(choose, &r), eTaskState_Fail) << "the AI player is out, the other scores 0";
  EXPECT_EQ(current(), nullptr) << "cleared";
  // Maximum distance 0: distance counts nothing, the tie goes to the first.
  near->ai = false;
  // Both players are human again and both score 0.5, so the order of the list decides.
  r.DistanceMaxDistance = 0.0f;
  r.DistanceExcludeBeyondMaxDist = 0;
  r.HumanAIWeight = 0.5f;
  choose.Begin();
  EXPECT_EQ(Step(choose, &r), eTaskState_Complete);
  EXPECT_EQ(current(), far);
  // A period keeps the action running; a still-best current player is kept.
  r.UpdatePeriod = 1.0f;
  r.CheckSwitch = 1;
  r.NotifyPlayer = 1;
  choose.Begin();
  EXPECT_EQ(Step(choose, &r), eTaskState_Running) << "still the best: kept silently";
  EXPECT_EQ(current(), far);
  EXPECT_EQ(Step(choose, &r, 0.4f), eTaskState_Running) << "waiting";
  EXPECT_FLOAT_EQ(choose.timer, 0.6f);
}

TEST_F(NPCWritersTest, PositionsInsideTheNetAroundTheNPCAndAmongChildren) {
  const u32 kSpot = kPoint;
  Vuva::Action_NPC_Write_InsideWallnet inside{};
  inside.VariableName = kSpot;
  // The margin to the edge is this distance plus the NPC's extent: 0.2 + 0.5 = 0.7, which is why x
  // = 0.1 has to move to about 0.7.
  inside.DistanceFromEdge = 0.2f;
  zNPCBTWriteInsideWallnetAction moveInside;
  Put(kSpot, {2.0f, 0.0f, 2.0f});
  EXPECT_EQ(Step(moveInside, &inside), eTaskState_Fail) << "no wall net";
  ASSERT_NE(Net(0xE3, 4, 4), nullptr);
  npc.npcBound.extent = {0.5f, 0.5f, 0.5f};
  EXPECT_EQ(Step(moveInside, &inside), eTaskState_Complete);
  // The point (2, 2) is 2 away from all four edges of the 4 x 4 net, well over the 0.7 needed.
  EXPECT_EQ(Get(kSpot).x, 2.0f) << "far enough inside: unchanged";
  EXPECT_EQ(Get(kSpot).z, 2.0f);
  Put(kSpot, {0.1f, 0.0f, 2.0f});
  EXPECT_EQ(Step(moveInside, &inside), eTaskState_Complete);
  EXPECT_GE(Get(kSpot).x, 0.69f) << "moved 0.7 inside the edge";

  // Wander without a net or move point: within the radius, ahead.
  npc.npcSteering = nullptr;
  Vuva::Action_NPC_Write_WanderPosition wander{};
  wander.Radius = 0.5f;
  // The position is drawn at random, so one draw would prove little; the loop checks the bounds on
  // 50 draws, with a small allowance for rounding.
  for (int i = 0; i < 50; ++i) {
    zNPCBTWriteWanderPositionAction w;
    ASSERT_EQ(Step(w, &wander), eTaskState_Complete);
    const xVec3 p = Get(NPC_VAR_CURRENT_DESTINATION);
    EXPECT_LE(p.length(), 0.5f + 1e-5f);
    EXPECT_GE(p.z, -1e-5f) << "within 90 degrees of +z";
  }

  // A child move point with an exclusion radius needs exactly one player.
  constexpr u64 kParent = 0x601, kChild = 0x602;
  npc.npcMovePoint = Activate<xMovePoint>(Insert(kParent, TestSupport::kMovePointHash,
                                                 TestSupport::MovePointBlob(kParent, {{0, 0, 0}, {kChild}})));
  Activate<xMovePoint>(Insert(kChild, TestSupport::kMovePointHash, TestSupport::MovePointBlob(kChild, {{5, 0, 0}})));
  // Called once the child is active, as the parent knows it by uid alone.
  npc.npcMovePoint->SetupChildren();
  Vuva::Action_NPC_Write_ChildMovePoint excluding{}, plain{};
  excluding.ExcludeRadius = 1.0f;
  zNPCBTWriteChildMovePointAction child;
  // The two records differ in the radius alone: without an exclusion radius no player is needed,
  // and the same child is accepted.
  EXPECT_EQ(Step(child, &excluding), eTaskState_Fail) << "no player";
  EXPECT_EQ(Step(child, &plain), eTaskState_Complete);
  EXPECT_EQ(Get(NPC_VAR_CURRENT_DESTINATION).x, 5.0f);
  PlayerTest::TestCommonPlayer* p = CommonPlayer(0x603);
  // The player stands on the child itself, at distance 0 and within the radius of 1; moved to (0,
  // 0, 9) it is more than 10 away and the child is free again.
  zPlayerPlace(p, {5, 0, 0}, 0.0f);
  EXPECT_EQ(Step(child, &excluding), eTaskState_Fail) << "the only child lies within the radius of player 0";
  zPlayerPlace(p, {0, 0, 9}, 0.0f);
  EXPECT_EQ(Step(child, &excluding), eTaskState_Complete);
}

TEST_F(NPCWritersTest, PlacesOfObjectsByUidAndOfTheMovePointNetwork) {
  constexpr u64 kNear = 0x701, kFar = 0x702;
  auto* near = Activate<xMovePoint>(
      Insert(kNear, TestSupport::kMovePointHash, TestSupport::MovePointBlob(kNear, {{1, 0, 1}, {kFar}})));
  auto* far =
      Activate<xMovePoint>(Insert(kFar, TestSupport::kMovePointHash, TestSupport::MovePointBlob(kFar, {{6, 0, 6}, {kNear}})));
  ASSERT_TRUE(near && far);
  // The two points name each other, so both have to be active before either is linked.
  for (xMovePoint* mp : {near, far}) mp->SetupChildren();
  const u32 kUid = xStrHash("TEST_UID");
  client.blackboard.Register<Vuva::uid>(kUid, Vuva::uid{}, false, false);
  Vuva::Action_NPC_Write_BlackboardUidPosition byUid{};
  byUid.VariableName = kUid;
  byUid.DestinationVariableName = kPoint;
  zNPCBTWriteBlackboardUidPosition uidPosition;
  // The variable must hold a uid and an object with that uid must exist; the three steps take
  // these requirements in turn, and just the last one writes a position.
  EXPECT_EQ(Step(uidPosition, &byUid), eTaskState_Fail) << "uid 0";
  client.blackboard.Write<Vuva::uid>(kUid, Vuva::uid{0x7777});
  EXPECT_EQ(Step(uidPosition, &byUid), eTaskState_Fail) << "no such object";
  client.blackboard.Write<Vuva::uid>(kUid, Vuva::uid{kFar});
  EXPECT_EQ(Step(uidPosition, &byUid), eTaskState_Complete);
  EXPECT_EQ(Get(kPoint).x, 6.0f);

  struct Case {
    u32 type;
    float minDist, maxDist;
    eTaskState state;
    float x;  // of the point written
  };
  zNPCBTWriteNetworkMovePointAction network;
  Vuva::Action_NPC_Write_NetworkMovePoint r{};
  EXPECT_EQ(Step(network, &r), eTaskState_Fail) << "no network";
  npc.npcMovePointNetwork = near;
  // The NPC is at the origin, so the points lie at about 1.41 and 8.49. Type 5 keeps to the range
  // given: 3 to 20 admits the far point alone, 20 to 30 admits neither and fails. Types 4 and 6
  // write the near and the far point without using a range.
  for (const Case& c : {Case{4, 0, 0, eTaskState_Complete, 1}, Case{6, 0, 0, eTaskState_Complete, 6},
                        Case{5, 3, 20, eTaskState_Complete, 6}, Case{5, 20, 30, eTaskState_Fail, 0},
                        Case{1, 0, 0, eTaskState_Fail, 0}, Case{7, 0, 0, eTaskState_Fail, 0}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    r.Type = c.type;
    r.MinDist = c.minDist;
    r.MaxDist = c.maxDist;
    // Zeroed for each case, so a failing case shows that it wrote nothing and a passing one cannot
    // live off the value written before it.
    Put(NPC_VAR_CURRENT_DESTINATION, {0, 0, 0});
    EXPECT_EQ(Step(network, &r), c.state);
    EXPECT_EQ(Get(NPC_VAR_CURRENT_DESTINATION).x, c.x);
  }
  // TearDown does not clear this pointer, so the test does it itself.
  npc.npcMovePointNetwork = nullptr;
  Vuva::Action_NPC_Write_CoverPosition cover{};
  zNPCBTWriteCoverPosition coverPosition;
  EXPECT_EQ(Step(coverPosition, &cover), eTaskState_Fail) << "no cover spot";
}

TEST_F(NPCWritersTest, APlayersPlaceWithAnOffsetInTheFrameTheRecordNames) {
  PlayerTest::TestCommonPlayer* p = CommonPlayer(0x801);
  zPlayerPlace(p, {0, 0, 4}, 0.0f);
  Vuva::Action_NPC_Write_PlayerPosition r{};
  r.PlayerVariable = NPC_VAR_CURRENT_PLAYER;
  zNPCBTWritePlayerPositionAction write;
  EXPECT_EQ(Step(write, &r), eTaskState_Fail) << "the variable holds no player";
  client.blackboard.Write<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, p);
  struct Case {
    u32 offsetType;
    xVec3 expected;
  };
  // The offset (1, 0, 2) as a vector; the NPC at the origin faces +z, so
  // from the player at (0, 0, 4) the NPC lies along -z.
  for (const Case& c : {Case{0, {0, 0, 4}}, Case{1, {1, 0, 6}}, Case{2, {1, 0, 6}}, Case{4, {-1, 0, 2}}}) {
    SCOPED_TRACE(testing::Message() << "offset type " << c.offsetType);
    // Type 0 ignores the offset. Types 1 and 2 agree here because the player faces +z. Type 4
    // turns the frame towards the NPC, so (1, 0, 2) becomes (-1, 0, -2), and added to (0, 0, 4)
    // this gives (-1, 0, 2).
    r.OffsetType = c.offsetType;
    // The vector starts at the second element: index 1 is x and index 3 is z.
    r.OffsetValue[1] = 1.0f;
    r.OffsetValue[3] = 2.0f;
    ASSERT_EQ(Step(write, &r), eTaskState_Complete);
    const xVec3 at = Get(NPC_VAR_CURRENT_DESTINATION);
    EXPECT_NEAR(at.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(at.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(at.z, c.expected.z, 1e-5f);
  }

  // The camera frame: the offset turned by the yaw of the camera of the
  // player's viewport, here looking along +x: (1, 0, 2) becomes (2, 0, -1).
  p->baseType = kBaseTypePlayer;
  zCam* cam = zViewportGetCamera(p->viewportIndex);
  ASSERT_NE(cam, nullptr);
  // The camera belongs to the viewport and not to this test, so its matrix is put back at the end.
  // The checks in between do not leave the test early, so that line is reached.
  const xMat4x3 saved = cam->mat;
  xMat4x3Identity(&cam->mat);
  // Only the facing row is changed and the left row stays (1, 0, 0). The result (2, 0, -1) shows
  // that the yaw is taken from the facing; multiplying by this matrix as it stands would give (3,
  // 0, 0).
  cam->mat.at = {1, 0, 0};
  Vuva::Action_NPC_Flying_Write_PlayerPosition flying{};
  flying.Position = r;
  flying.Position.OffsetType = Vuva::eOffsetType_CameraFrame;
  Vuva::Action_NPC_Write_Position atPoint{};
  atPoint.PointOfInterest.type = Vuva::eNPCPointOfInterest_Player;  // player 0
  atPoint.OffsetType = Vuva::eOffsetType_CameraFrame;
  std::copy(std::begin(r.OffsetValue), std::end(r.OffsetValue), std::begin(atPoint.OffsetValue));
  atPoint.DestinationVariable = kPoint;
  Vuva::Action_NPC_Write_Position atVector = atPoint;
  atVector.PointOfInterest = Var(kPoint2);
  Put(kPoint2, {0, 0, 9});
  zNPCFlyingBTWritePlayerPositionAction writeFlying;
  zNPCBTWritePositionAction writePosition;
  struct CameraCase {
    const char* what;
    std::function<eTaskState()> step;
    u32 key;
    xVec3 expected;
  };
  // Changed after the copies above were made, and in time for the ground writer, which reads r
  // when its case is run.
  r.OffsetType = Vuva::eOffsetType_CameraFrame;
  const CameraCase cases[] = {
      {"the player's place", [&] { return Step(write, &r); }, NPC_VAR_CURRENT_DESTINATION, {2, 0, 3}},
      {"the flying player's place", [&] { return Step(writeFlying, &flying); }, NPC_VAR_CURRENT_DESTINATION, {2, 0, 3}},
      {"a point that is a player: its camera", [&] { return Step(writePosition, &atPoint); }, kPoint, {2, 0, 3}},
      {"a point that is no player: its own facing (+z)", [&] { return Step(writePosition, &atVector); }, kPoint,
       {1, 0, 11}},
  };
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases share a destination and some expect the same place, so the variable is cleared to keep
    // an earlier result from passing for a new one.
    Put(c.key, {0, 0, 0});
    EXPECT_EQ(c.step(), eTaskState_Complete);
    const xVec3 at = Get(c.key);
    EXPECT_NEAR(at.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(at.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(at.z, c.expected.z, 1e-5f);
  }
  cam->mat = saved;
}

// A flying writer's record as the tools write it: the ground fields, then
// the height adjustment of the kind given (YOffset or Height by kind).
struct Height {
  // Selects which field the value is written to; kinds other than a fixed offset or a height over
  // the net carry no value.
  u32 type;
  float value;
};
std::vector<u8> FlyingRecord(const char* name, const Height& h,
                             const std::function<void(Tools::SchemaWriter::Node&)>& ground) {
  const Schema::Record* record = Schema::FindDeclaration(xStrHash(name));
  // The function returns a value, so ASSERT cannot be used here; the failure is noted and an empty
  // record is returned.
  EXPECT_NE(record, nullptr) << name;
  if (!record) return {};
  Tools::SchemaWriter w(*record);
  Tools::SchemaWriter::Node root = w.Root();
  ground(root);
  Tools::SchemaWriter::Node adjust = root.Embed("HeightAdjustment");
  adjust.Set("HeightAdjustmentType", h.type);
  if (h.type == Vuva::eHeightAdjustment_Fixed) adjust.Embed("Fixed").Set("YOffset", h.value);
  if (h.type == Vuva::eHeightAdjustment_HeightFromWN) adjust.Embed("HeightFromWN").Set("Height", h.value);
  return w.Finish();
}

TEST_F(NPCWritersTest, FlyingHeightsByKind) {
  // Height x + z under the net's every point.
  zWallNet* net = Net(0xE4, 2, 2, 1.0f);
  ASSERT_NE(net, nullptr);
  // Stands in for the asset the NPC was placed from; its y of 7 is the height the spawn kind
  // returns to.
  Vuva::NPCAsset placed{};
  placed.EntAsset.Pos[1] = 7.0f;
  const auto adjust = [](u32 type, float value) {
    Vuva::FlyingNPCHeightAdjustment a{};
    a.HeightAdjustmentType = type;
    a.Fixed.YOffset = value;  // the same place as HeightFromWN.Height
    return a;
  };
  struct Case {
    const char* what;
    Vuva::FlyingNPCHeightAdjustment adjustment;
    xVec3 pos;
    bool withNet, withAsset;
    float y;
  };
  using namespace Vuva;
  // A fixed offset adds to the height given: 1 + 2.5 = 3.5. Over the net the given height is
  // replaced: at x = 0.5, z = 1 the net is at 1.5, plus 2 makes 3.5. Where the kind has nothing to
  // work from, such as no net below or no asset, the given height is returned unchanged.
  const Case cases[] = {
      {"none", adjust(eHeightAdjustment_None, 5), {0.5f, 1, 0.5f}, true, true, 1.0f},
      {"fixed", adjust(eHeightAdjustment_Fixed, 2.5f), {0.5f, 1, 0.5f}, true, true, 3.5f},
      {"over the net", adjust(eHeightAdjustment_HeightFromWN, 2), {0.5f, 9, 1.0f}, true, true, 3.5f},
      {"off the net", adjust(eHeightAdjustment_HeightFromWN, 2), {5, 9, 5}, true, true, 9.0f},
      {"no net", adjust(eHeightAdjustment_HeightFromWN, 2), {0.5f, 9, 1.0f}, false, true, 9.0f},
      {"where the NPC was placed", adjust(eHeightAdjustment_SpawnHeight, 0), {0.5f, 1, 0.5f}, true, true, 7.0f},
      {"placed by no asset", adjust(eHeightAdjustment_SpawnHeight, 0), {0.5f, 1, 0.5f}, true, false, 1.0f},
      {"an unknown kind", adjust(9, 5), {0.5f, 1, 0.5f}, true, true, 1.0f},
  };
  for (const Case& c : cases) {
    steering.wallNet = c.withNet ? net : nullptr;
    npc.SetNPCAsset(c.withAsset ? &placed : nullptr);
    EXPECT_FLOAT_EQ(BT_Utility::CalcFlyingNPCsAdjustedY(&c.adjustment, &npc, c.pos), c.y) << c.what;
  }
  // The asset is a local of this test while the NPC belongs to the fixture, and TearDown does not
  // clear this pointer.
  npc.SetNPCAsset(nullptr);
}

TEST_F(NPCWritersTest, FlyingWritersFromToolWrittenRecordsWriteTheGroundPlaceAtTheirHeight) {
  zWallNet* net = Net(0xE5, 2, 2, 1.0f);
  ASSERT_NE(net, nullptr);
  npc.npcBound.extent = {0.1f, 0.1f, 0.1f};
  Vuva::NPCAsset placed{};
  placed.EntAsset.Pos[1] = 7.0f;
  npc.SetNPCAsset(&placed);
  PlayerTest::TestCommonPlayer* player = CommonPlayer(0x901);
  zPlayerPlace(player, {1, 0, 3}, 0.0f);
  client.blackboard.Write<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, player);

  using namespace Vuva;
  using Node = Tools::SchemaWriter::Node;
  struct Case {
    const char* what;
    const char* name;
    std::vector<u8> record;
    std::function<eTaskState(const ActionBase*)> run;
    u32 variable;
    float x, y, z;
  };
  // The closure owns a copy of the action, and it is mutable because Step needs an action it can
  // change.
  const auto run = [this](auto action) {
    return [this, action](const ActionBase* r) mutable { return Step(action, r); };
  };
  // Inside the net, the point (0.7, 0.4) has the net at 1.1 below it, and 1.1 + 1.5 = 2.6. In the
  // constrained case the net's height at (0.5, 1) is 1.5 and the fixed 3 is not added. NAN marks a
  // coordinate that is left unchecked.
  const Case cases[] = {
      {"the current place, fixed offset", "Action_NPC_Flying_Write_CurrentPosition",
       FlyingRecord("Action_NPC_Flying_Write_CurrentPosition", {eHeightAdjustment_Fixed, 3},
                    [](Node& n) { n.Set("Offset", 1.0, 2); }),
       run(zNPCFlyingBTWriteCurrentPosition{}), NPC_VAR_CURRENT_DESTINATION, 0, 3, 1},
      {"the current place dropped onto the net keeps the net's height", "Action_NPC_Flying_Write_CurrentPosition",
       FlyingRecord("Action_NPC_Flying_Write_CurrentPosition", {eHeightAdjustment_Fixed, 3},
                    [](Node& n) { n.Set("Offset", 0.5, 0).Set("Offset", 1.0, 2).Set("ConstrainToWallnet", 1); }),
       run(zNPCFlyingBTWriteCurrentPosition{}), NPC_VAR_CURRENT_DESTINATION, 0.5f, 1.5f, 1},
      {"inside the net, above it", "Action_NPC_Flying_Write_InsideWallnet",
       FlyingRecord("Action_NPC_Flying_Write_InsideWallnet", {eHeightAdjustment_HeightFromWN, 1.5f},
                    [](Node& n) { n.Set("VariableName", kPoint); }),
       run(zNPCFlyingBTWriteInsideWallnetAction{}), kPoint, 0.7f, 2.6f, 0.4f},
      {"wandering at the placed height", "Action_NPC_Flying_Write_WanderPosition",
       FlyingRecord("Action_NPC_Flying_Write_WanderPosition", {eHeightAdjustment_SpawnHeight, 0},
                    [](Node& n) { n.Set("Radius", 0.0); }),
       run(zNPCFlyingBTWriteWanderPositionAction{}), NPC_VAR_CURRENT_DESTINATION, NAN, 7, NAN},
      {"the player's place, raised", "Action_NPC_Flying_Write_PlayerPosition",
       FlyingRecord("Action_NPC_Flying_Write_PlayerPosition", {eHeightAdjustment_Fixed, 2},
                    [](Node& n) { n.Embed("Position").Set("PlayerVariable", NPC_VAR_CURRENT_PLAYER); }),
       run(zNPCFlyingBTWritePlayerPositionAction{}), NPC_VAR_CURRENT_DESTINATION, 1, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 hash = xStrHash(c.name);
    TestSupport::AlignedBlob blob(c.record);
    // The written record must have exactly the declared size, since the size is what the fix-up
    // goes by when it accepts or refuses a record.
    ASSERT_EQ(blob.Size(), Schema::FindDeclaration(hash)->size);
    {
      // A record cut to the old single-float adjustment does not fit.
      TestSupport::ReportCapture reports;
      EXPECT_FALSE(Vuva::FixWmlType(Platform::AddressToWord(blob.Data()), static_cast<int>(hash), blob.Data(),
                                    blob.Size() - 4));
      EXPECT_TRUE(reports.Has(std::string(c.name) + " refused")) << reports.text();
    }
    ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(blob.Data()), static_cast<int>(hash), blob.Data(), blob.Size()));
    // Input for the writer that moves a point inside the net, and for the other cases merely a
    // known value. The destination gets 9s, which no case expects.
    Put(kPoint, {0.7f, 0, 0.4f});
    Put(NPC_VAR_CURRENT_DESTINATION, {9, 9, 9});
    EXPECT_EQ(c.run(reinterpret_cast<const ActionBase*>(blob.Data())), eTaskState_Complete);
    const xVec3 v = Get(c.variable);
    if (!std::isnan(c.x)) {
      EXPECT_NEAR(v.x, c.x, 1e-5f);
    }
    EXPECT_NEAR(v.y, c.y, 1e-5f);
    if (!std::isnan(c.z)) {
      EXPECT_NEAR(v.z, c.z, 1e-5f);
    }
  }
  // The ground writer on the same place keeps the ground height.
  Vuva::Action_NPC_Write_CurrentPosition ground{};
  ground.Offset[2] = 1.0f;
  zNPCBTWriteCurrentPosition write;
  EXPECT_EQ(Step(write, &ground), eTaskState_Complete);
  EXPECT_EQ(Get(NPC_VAR_CURRENT_DESTINATION).y, 0.0f);
  npc.SetNPCAsset(nullptr);
}

TEST_F(NPCWritersTest, ABonesPlaceOfAPlatformNamedByUidOrVariable) {
  TestSupport::ThreeStackedBones bones;
  constexpr u64 kPlatform = 0xA01, kOther = 0xA02;
  xEnt* platform = Ent(kPlatform);
  xEnt* other = Ent(kOther);
  // Both found by uid while the test runs.
  struct Found {
    explicit Found(std::vector<xEnt*> e) : ents(std::move(e)) {
      // Pointing the handle at the entity is what lets a lookup by uid find it; the destructor
      // undoes this even if an assertion ends the test early.
      for (xEnt* x : ents) x->GetHandle()->entity = x;
    }
    ~Found() {
      for (xEnt* x : ents) x->GetHandle()->entity = nullptr;
    }
    std::vector<xEnt*> ents;
  } found({platform, other});
  ASSERT_EQ(zSceneFindObject(kPlatform), static_cast<xBase*>(platform));
  ASSERT_EQ(zSceneFindObject(kOther), static_cast<xBase*>(other));
  // The other entity keeps the base type it was made with, and that difference is why its uid is
  // refused though the object is found.
  platform->baseType = 112;  // Platform
  platform->jqModel.data->Mat.pos = {4, 0, 2};
  const u32 kUid = xStrHash("TEST_UID");
  client.blackboard.Register<Vuva::uid>(kUid, Vuva::uid{kPlatform}, false, false);
  struct Case {
    const char* what;
    u32 type;  // 0: a uid variable's key, 1: the literal uid
    u64 uid;   // or key
    s32 bone;
    u32 destination;
    eTaskState state;
    xVec3 written;
  };
  const xVec3 untouched{9, 9, 9};
  // The platform stands at (4, 0, 2), with bone 1 at a height of 2 and bone 2 at 3. A bone index
  // the model lacks falls back to the platform's own place, whereas a missing source or
  // destination fails and writes nothing.
  const Case cases[] = {
      {"the literal uid, bone 1", 1, kPlatform, 1, kPoint, eTaskState_Complete, {4, 2, 2}},
      {"the variable, bone 2", 0, kUid, 2, kPoint, eTaskState_Complete, {4, 3, 2}},
      {"a bone the model lacks: the model's place", 1, kPlatform, 7, kPoint, eTaskState_Complete, {4, 0, 2}},
      {"an object that is not a platform", 1, kOther, 1, kPoint, eTaskState_Fail, untouched},
      {"no such object", 1, 0xA0F, 1, kPoint, eTaskState_Fail, untouched},
      {"a variable that is not there", 0, xStrHash("TEST_MISSING"), 1, kPoint, eTaskState_Fail, untouched},
      {"another union type", 2, kPlatform, 1, kPoint, eTaskState_Fail, untouched},
      {"a destination that is not there", 1, kPlatform, 1, xStrHash("TEST_MISSING"), eTaskState_Fail, untouched},
  };
  for (const Case& c : cases) {
    Vuva::Action_NPC_Write_BonePosition r{};
    r.SourceType.type = c.type;
    // A key fits in the first word. A uid takes both words with the high half first, so 0xA01 is
    // stored as 0 and then 0xA01.
    if (c.type == 0) {
      r.SourceType.value[0] = static_cast<u32>(c.uid);
    } else {
      r.SourceType.value[0] = static_cast<u32>(c.uid >> 32);
      r.SourceType.value[1] = static_cast<u32>(c.uid);
    }
    r.Bone = c.bone;
    r.DestinationVariableName = c.destination;
    // Restored for each case, because the failing ones are checked by finding this value still in
    // place.
    Put(kPoint, untouched);
    zNPCBTWriteBonePositionAction write;
    EXPECT_EQ(Step(write, &r), c.state) << c.what;
    const xVec3 v = Get(kPoint);
    EXPECT_EQ(v.x, c.written.x) << c.what;
    EXPECT_EQ(v.y, c.written.y) << c.what;
    EXPECT_EQ(v.z, c.written.z) << c.what;
  }
}

}  // namespace npc_conditions_test
