// NPC perception: the candidate list keeps the 8 nearest, memory and
// hysteresis, the view cones' back, the Always status, the main target by
// threat (ties to the lower slot), a forced target dropped once dead, the
// default hostility, the perception conditions and main-target actions,
// and the conditions on the NPC's own state.
#include "Core/x/xMath3.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTConditionRecords.h"
#include "Game/AI/zNPCBTPerceptionNodes.h"
#include "Game/AI/zNPCBTStateConditions.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCPerception.h"
#include "Game/World/zTeam.h"
#include "Game/AI/zWallNet.h"
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/RTTIDTypes.h"
#include "Core/x/xBase.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/AnimFixtures.h"
#include "tools/SchemaWriter.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace npc_perception_test {

// Drives a perception object by hand and checks what it reports. The fixture pairs an NPC with a
// perception object; its set-up helper installs a one-kind asset, attaches it and holds off the
// scene refresh, so the slots contain just what a test puts there. A typical test moves a target's
// matrix, runs PostUpdate with a chosen time step, then asks whether a slot is perceived or which
// main target was picked. Later tests wire behaviour-tree conditions and actions to the same kind
// of NPC and call them directly, without a running tree.
constexpr u32 kPlatformType = 112;

// Both overrides give fixed answers because the tests need the client only for its blackboard.
// That blackboard must be given Init before a variable is registered, and Exit at the end.
class Client : public zBTClient {
 public:
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3&, bool) override { return 0.0f; }
};

// An entity placed by a matrix of its own.
struct Placed {
  // The entity points at this object's own model, so a Placed has to stay where it was built. The
  // unique_ptr member rules out copying, and the declared destructor rules out an implicit move.
  explicit Placed(u32 type = kPlatformType) : ent(std::make_unique<xEnt>(nullptr)) {
    ent->jqModel.data = &model;
    ent->baseType = type;
    ent->flags |= eEntFlag_Visible;
    At(xVec3{0, 0, 0});
  }
  // This body runs before the members are destroyed, so the entity's own destructor finds null
  // instead of a pointer to a model it does not own.
  ~Placed() { ent->jqModel.data = nullptr; }
  void At(const xVec3& p) {
    // Each placement starts from identity again, so no rotation or scale is carried over from an
    // earlier one.
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = p;
  }
  World::xJQModel model;
  std::unique_ptr<xEnt> ent;
};

// A generic NPC at the origin facing +z.
class NPC : public zNPCGeneric {
 public:
  NPC() : zNPCGeneric(nullptr) {
    jqModel.data = &model;
    xMat4x3Identity(&model.Mat);
    baseType = zNPCEntity::kRTTID;
  }
  // The model member is destroyed before the base class part, so without this line the base
  // destructor would run with a pointer to a dead model.
  ~NPC() override { jqModel.data = nullptr; }
  World::xJQModel model;
};

// The node is value-initialised, so whatever is not set here stays zero. The ratio multiplies the
// range for a target that is still remembered: radius 10 with 1.2 holds out to 12, while 1.0 adds
// nothing.
Vuva::PerceptionNode Sphere(float radius, float hysteresis) {
  Vuva::PerceptionNode n{};
  n.Shape = Vuva::ePerceptionShape_Sphere;
  n.Sphere.Radius = radius;
  n.HysteresisRatio = hysteresis;
  return n;
}

// Both heights are positive distances from the NPC's level: a down value of 2 reaches to y = -2.
Vuva::PerceptionNode Cylinder(float radius, float up, float down, float hysteresis) {
  Vuva::PerceptionNode n{};
  n.Shape = Vuva::ePerceptionShape_Cylinder;
  n.Cylinder.Radius = radius;
  n.Cylinder.HeightUp = up;
  n.Cylinder.HeightDown = down;
  n.HysteresisRatio = hysteresis;
  return n;
}

class NPCPerceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    npc = std::make_unique<NPC>();
    perception = std::make_unique<zNPCPerception>();
    // The NPC gets a plain pointer and the fixture keeps ownership. Some tests set the pointer to
    // null for a while to see how nodes behave without a perception object, then put it back.
    npc->npcPerception = perception.get();
  }
  void TearDown() override {
    // The targets were the test body's and are gone by now: the detach has
    // nobody to tell it lost them.
    for (zNPCPerceptionTarget& t : perception->targets) t.targetEnt = nullptr;
    if (perception->owner) perception->Detach(&npc->npcStatus);
    // Members are destroyed in reverse order of declaration, so the perception object goes before
    // the NPC. Clearing the pointer keeps the NPC's destructor from seeing a freed object.
    npc->npcPerception = nullptr;
  }
  // One kind (visible) of the nodes, remembered for memory seconds.
  void Use(std::vector<Vuva::PerceptionNode> n, float memory = 1.0f) {
    // The nodes, the kind and the asset are fixture members because they are linked by address and
    // must last as long as the attachment. Replacing the vector frees the old nodes, so an
    // attached perception has to be detached before a second call.
    nodes = std::move(n);
    kind = Vuva::PerceptionType{};
    kind.Type = Vuva::eNPCPerception_TargetVisible;
    kind.MemoryTime = memory;
    kind.PerceptionNodes.count = static_cast<u32>(nodes.size());
    kind.PerceptionNodes.data = nodes.data();
    asset.PerceptionTypes.count = 1;
    asset.PerceptionTypes.data = &kind;
    // The asset must be in place before Attach, which sets up the target slots from it and writes
    // the cone tangents into its nodes.
    perception->perceptionAsset = &asset;
    perception->Attach(npc.get(), &npc->npcStatus);
    // Attach picks a start value from 0 up to, but not including, 0.5. It can be checked only
    // here, before the timer is overwritten below.
    EXPECT_GE(perception->updateTimer, 0.0f);
    EXPECT_LT(perception->updateTimer, 0.5f);
    // The targets are the test's: no refresh of the list from the scene.
    perception->updateTimer = 1e9f;
  }
  // Turns a slot number into the one-bit mask the query takes, so slot 2 asks with mask 4. In
  // normal status the answer is what the last PostUpdate recorded: moving a target changes nothing
  // until PostUpdate runs again.
  bool Visible(u32 slot = 0) {
    return perception->AreTargetsPerceived(1u << slot, Vuva::eNPCPerception_TargetVisible, false);
  }

  std::unique_ptr<NPC> npc;
  std::unique_ptr<zNPCPerception> perception;
  std::vector<Vuva::PerceptionNode> nodes;
  Vuva::PerceptionType kind{};
  Vuva::NPCPerceptionAsset asset{};
};

TEST(PotentialTargetListTest, OfNineCandidatesTheFarthestIsDropped) {
  std::vector<Placed> ents(9);
  // Distances 9, 1, 8, 2, 7, 3, 6, 4, then 5: the 9 must go, whatever the order.
  const float d[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
  PotentialTargetList list;
  // The distances are stored as given and are not worked out from the entities, which all stand at
  // the origin. After eight calls the full list is 1, 2, 3, 4, 6, 7, 8, 9; the last call puts 5 at
  // index 4 and pushes the 9 out.
  for (int i = 0; i < 9; ++i) list.AddPotentialTarget(ents[i].ent.get(), d[i]);
  ASSERT_EQ(list.size, 8u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(list.targets[i].distSqr, static_cast<float>(i + 1));
    EXPECT_NE(list.targets[i].ent, ents[0].ent.get());
  }
  // The last entity went in with 5 and is found; the first, with 9, was pushed out and is not.
  // This comes after the loop because it changes the entry it finds.
  EXPECT_TRUE(list.SetToNullIfContained(ents[8].ent.get()));
  EXPECT_FALSE(list.SetToNullIfContained(ents[0].ent.get()));
  // A candidate farther than the last is ignored.
  list.AddPotentialTarget(ents[0].ent.get(), 100.0f);
  // The entry set to null above made no room for a newcomer: the last place still holds 8, so the
  // 100 was turned away.
  EXPECT_EQ(list.targets[7].distSqr, 8.0f);
}

TEST_F(NPCPerceptionTest, HysteresisHoldsATargetOnlyWhileItIsRemembered) {
  // The held range is 10 * 1.2 = 12. A target at 11.5 lies between the two ranges, so its answer
  // depends only on whether it is remembered.
  Use({Sphere(10.0f, 1.2f)}, 1.0f);
  Placed target;
  perception->SetTarget(0, target.ent.get());
  target.At(xVec3{0, 0, 11.5f});
  perception->PostUpdate(0.1f);
  EXPECT_FALSE(Visible()) << "never perceived: 11.5 is outside 10";
  target.At(xVec3{0, 0, 9.0f});
  perception->PostUpdate(0.1f);
  EXPECT_TRUE(Visible());
  target.At(xVec3{0, 0, 11.5f});
  // Half a second is less than the memory time of 1.0, so the wider range of 12 still applies.
  perception->PostUpdate(0.5f);
  EXPECT_TRUE(Visible()) << "within memory, the range is 12";
  target.At(xVec3{0, 0, 12.5f});
  // Only 0.1 has passed since the target was perceived, yet it is lost at once. Memory widens the
  // range but does not by itself keep a target perceived.
  perception->PostUpdate(0.1f);
  EXPECT_FALSE(Visible()) << "beyond 12";
  target.At(xVec3{0, 0, 30.0f});
  // At 30 the target is outside both ranges, and 1.5 is longer than the memory time of 1.0. The
  // next step at 11.5 is therefore measured against the plain radius of 10.
  perception->PostUpdate(1.5f);
  target.At(xVec3{0, 0, 11.5f});
  perception->PostUpdate(0.1f);
  EXPECT_FALSE(Visible()) << "forgotten after the memory time";
}

// The ratio widens a cylinder's height band as well as its radius.
TEST_F(NPCPerceptionTest, HysteresisWidensACylindersHeightBandWhileRemembered) {
  Use({Cylinder(10.0f, 2.0f, 2.0f, 1.5f)}, 1.0f);
  Placed target;
  perception->SetTarget(0, target.ent.get());
  struct Step {
    float y;
    bool perceived;
    const char* why;
  };
  // The order of the rows matters, as each starts from the memory the one before it left. Seven
  // steps of 0.1 come to 0.7, less than the memory time of 1.0, so a target once perceived is not
  // forgotten within the table. The held band is 2 * 1.5 = 3 both ways.
  const Step steps[] = {
      {2.5f, false, "never perceived: above the band of 2"},
      {1.0f, true, "inside"},
      {2.5f, true, "perceived: the band reaches 3 up"},
      {3.5f, false, "beyond 3"},
      {1.0f, true, "inside again"},
      {-2.5f, true, "and 3 down"},
      {-3.5f, false, "beyond 3 down"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    // The target stays on the cylinder's axis, so the radius can never decide the answer, only the
    // height.
    target.At(xVec3{0, step.y, 0});
    perception->PostUpdate(0.1f);
    EXPECT_EQ(Visible(), step.perceived);
  }
}

TEST_F(NPCPerceptionTest, ATargetExactlyBehindFailsEveryAngularShape) {
  struct Case {
    u8 shape;
    bool bounds;
  };
  for (Case c : {Case{Vuva::ePerceptionShape_AngularSphere, false}, Case{Vuva::ePerceptionShape_AngularSphere, true},
                 Case{Vuva::ePerceptionShape_AngularCylinder, false},
                 Case{Vuva::ePerceptionShape_AngularCylinder, true}}) {
    SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " bounds " << c.bounds);
    Vuva::PerceptionNode n{};
    n.Shape = c.shape;
    // A ratio of 1 keeps memory from widening the shape, so the result behind the NPC depends on
    // the angle alone.
    n.HysteresisRatio = 1.0f;
    if (c.shape == Vuva::ePerceptionShape_AngularSphere) {
      n.AngularSphere.UseTargetBounds = c.bounds;
      n.AngularSphere.Radius = 10.0f;
      n.AngularSphere.Angle = 90.0f;
    } else {
      n.AngularCylinder.UseTargetBounds = c.bounds;
      n.AngularCylinder.Radius = 10.0f;
      n.AngularCylinder.HeightUp = 5.0f;
      n.AngularCylinder.HeightDown = 5.0f;
      n.AngularCylinder.Angle = 90.0f;
    }
    // From the second case on, the perception is still attached to the nodes of the case before,
    // which Use is about to replace.
    if (perception->owner) perception->Detach(&npc->npcStatus);
    Use({n});
    // Reads the fixture's copy and not the local n: Use received a copy of n, and Attach wrote the
    // tangent there. For 90 degrees the half-angle is 45, whose tangent is 1.
    const float tanH = c.shape == Vuva::ePerceptionShape_AngularSphere ? nodes[0].AngularSphere.tanHAngle
                                                                        : nodes[0].AngularCylinder.tanHAngle;
    EXPECT_NEAR(tanH, std::tan(0.5f * 90.0f * 0.017453292f), 1e-3f) << "written into the loaded node";
    Placed target;
    perception->SetTarget(0, target.ent.get());
    target.At(xVec3{0, 0, 5.0f});
    perception->PostUpdate(0.1f);
    EXPECT_TRUE(Visible()) << "in front";
    target.At(xVec3{0, 0, -5.0f});
    // The step of 2.0 is longer than the default memory time of 1.0, so having been seen in front
    // cannot help the target here.
    perception->PostUpdate(2.0f);
    EXPECT_FALSE(Visible()) << "behind";
    // The target is destroyed at the end of this pass, so its slot must be emptied before the next
    // pass detaches and sets up again.
    perception->RemoveTarget(0);
  }
}

TEST_F(NPCPerceptionTest, ARecordWrittenByTheToolsIsFixedUpAndPerceivesThroughItsCone) {
  // Two kinds: visible through a 90-degree cone of radius 10 (line of sight
  // and wall-net flags kept), reachable through a sphere of radius 2.
  Tools::SchemaWriter w(Vuva::kNPCPerceptionAssetRecord);
  // Point makes an array of that many records behind a pointer field, whereas Embed, used below,
  // reaches a record held in place inside its parent.
  auto kinds = w.Root().Point("PerceptionTypes", 2);
  kinds[0].Set("Type", Vuva::eNPCPerception_TargetVisible).Set("MemoryTime", 0.5);
  auto cone = kinds[0].Point("PerceptionNodes", 1);
  cone[0].Set("Shape", Vuva::ePerceptionShape_AngularSphere).Set("flags", 0x3).Set("LOSCollisionLayer", 19);
  cone[0].Set("HysteresisRatio", 1.0);
  cone[0].Embed("AngularSphere").Set("Radius", 10.0).Set("Angle", 90.0);
  kinds[1].Set("Type", Vuva::eNPCPerception_TargetReachable).Set("MemoryTime", 0.0);
  auto near = kinds[1].Point("PerceptionNodes", 1);
  near[0].Set("Shape", Vuva::ePerceptionShape_Sphere).Set("HysteresisRatio", 1.0);
  near[0].Embed("Sphere").Set("Radius", 2.0);
  TestSupport::AlignedBlob blob(w.Finish());

  Util::RTTID_TableInit();
  const u32 hash = xStrHash("NPC_Perception");
  // The hash of the type name ties two registries together: the schema must return this very
  // declaration for it, and the type table's own hash must lead back to the same row.
  ASSERT_EQ(Schema::FindDeclaration(hash), &Vuva::kNPCPerceptionAssetRecord);
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Util::g_rttidDataTable[Util::RTTID_NPC_Perception].wmlType),
            static_cast<unsigned>(Util::RTTID_NPC_Perception));
  ASSERT_NE(Util::g_rttidDataTable[Util::RTTID_NPC_Perception].fixCB, nullptr) << "packs fix it up at load";
  // This must succeed before the record is read, since the pointers inside it, followed with Get
  // below, are usable only once fixed up.
  ASSERT_TRUE(Util::g_rttidDataTable[Util::RTTID_NPC_Perception].fixCB(blob.Data(), Platform::AddressToWord(blob.Data()),
                                                                   blob.Size()));
  const auto* record = reinterpret_cast<const Vuva::NPCPerceptionAsset*>(blob.Data());
  ASSERT_EQ(record->PerceptionTypes.count, 2u);
  const Vuva::PerceptionType* k = record->PerceptionTypes.data.Get();
  ASSERT_EQ(k[0].PerceptionNodes.count, 1u);
  const Vuva::PerceptionNode& n = k[0].PerceptionNodes.data.Get()[0];
  EXPECT_EQ(n.Shape, Vuva::ePerceptionShape_AngularSphere);
  EXPECT_EQ(static_cast<u32>(n.flags), 0x3u);
  EXPECT_EQ(static_cast<u32>(n.LOSCollisionLayer), 19u);
  EXPECT_EQ(static_cast<float>(n.AngularSphere.Radius), 10.0f);
  EXPECT_EQ(static_cast<float>(n.AngularSphere.tanHAngle), 0.0f) << "left for the NPC to fill";
  EXPECT_EQ(static_cast<float>(k[1].PerceptionNodes.data.Get()[0].Sphere.Radius), 2.0f);

  perception->perceptionAsset = record;
  perception->Attach(npc.get(), &npc->npcStatus);
  perception->updateTimer = 1e9f;
  // Attach writes into the loaded record itself, although the perception holds it through a const
  // pointer. The field was 0 a moment ago; half of 90 degrees is 45, with tangent 1.
  EXPECT_NEAR(static_cast<float>(n.AngularSphere.tanHAngle), 1.0f, 1e-5f) << "the half-angle's tangent, big-endian";
  Placed target;
  perception->SetTarget(0, target.ent.get());
  struct Case {
    xVec3 at;
    bool visible, reachable;
  };
  // Worked against the cone and the sphere: (0.5, 1.5) is about 1.58 away, inside both. (4, 3) is
  // 5 away, within the radius of 10, but 4 / 3 exceeds the tangent of 1, so it lies outside the
  // cone. 11 is simply too far.
  for (Case c : {Case{{0, 0, 5}, true, false}, Case{{0.5f, 0, 1.5f}, true, true}, Case{{4, 0, 3}, false, false},
                 Case{{0, 0, 11}, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.z);
    target.At(c.at);
    // A step of 1.0 outlasts both memory times, 0.5 and 0, and the ratios are 1, so no case is
    // affected by the one before it.
    perception->PostUpdate(1.0f);
    EXPECT_EQ(Visible(), c.visible);
    EXPECT_EQ(perception->AreTargetsPerceived(1u, Vuva::eNPCPerception_TargetReachable, false), c.reachable);
  }
  perception->RemoveTarget(0);
}

TEST_F(NPCPerceptionTest, StatusAlwaysPerceivesEveryKindAndNeverNone) {
  Use({Sphere(1.0f, 1.0f)});
  Placed target;
  target.At(xVec3{0, 0, 50});
  // At 50 the target is far outside the radius of 1 and PostUpdate has not run, so only the status
  // can make it count as perceived.
  perception->SetTarget(2, target.ent.get());
  perception->status = zNPCPerception::Always;
  // The asset describes just the visible kind, yet under Always the kinds it leaves out are
  // answered with true as well.
  for (u32 k = 0; k < Vuva::END_eNPCPerception_ENUM; ++k)
    EXPECT_TRUE(perception->AreTargetsPerceived(static_cast<Vuva::eNPCPerceptionType>(k), true)) << k;
  perception->status = zNPCPerception::Never;
  target.At(xVec3{0, 0, 0.5f});
  // The target is now in range and PostUpdate still records it under Never. That is why the switch
  // back to Normal below answers true without another update: the status filters the answer, not
  // the record.
  perception->PostUpdate(0.1f);
  EXPECT_FALSE(perception->AreTargetsPerceived(Vuva::eNPCPerception_TargetVisible, false));
  perception->status = zNPCPerception::Normal;
  EXPECT_TRUE(perception->AreTargetsPerceived(Vuva::eNPCPerception_TargetVisible, false));
}

TEST_F(NPCPerceptionTest, TheBiggestThreatIsTheMainTargetAndTiesGoToTheLowerSlot) {
  Use({Sphere(100.0f, 1.0f)});
  Placed a, b;
  // Lets both targets compete without a PostUpdate, so the pick depends only on where they stand
  // and on their slots.
  perception->status = zNPCPerception::Always;
  struct Case {
    xVec3 atA, atB;
    const xEnt* expected;
  };
  const Case cases[] = {
      {{3, 0, 0}, {-3, 0, 0}, a.ent.get()},  // equal: the lower slot
      {{0, 0, 6}, {0, 0, 2}, b.ent.get()},   // nearer is a bigger threat
      {{0, 0, 2}, {0, 0, 6}, a.ent.get()},
  };
  for (const Case& c : cases) {
    a.At(c.atA);
    b.At(c.atB);
    perception->SetTarget(0, a.ent.get());
    perception->SetTarget(1, b.ent.get());
    perception->PickMainTarget();
    EXPECT_EQ(perception->GetMainTarget(), c.expected);
  }
  // Damage outweighs distance.
  a.At({0, 0, 50});
  b.At({0, 0, 1});
  // The target at distance 50 carries 10 damage and the one at distance 1 carries none, yet the
  // near one is picked: on an NPC without combat the damage sum does not enter the threat.
  perception->IncrementTargetDamageSum(a.ent.get(), 10.0f);
  perception->PickMainTarget();
  EXPECT_EQ(perception->GetMainTarget(), b.ent.get()) << "no combat: damage counts for nothing";
}

TEST_F(NPCPerceptionTest, AForcedTargetThatDiesIsDroppedAtTheNextPick) {
  Use({Sphere(100.0f, 1.0f)});
  NPC enemy;
  zTeamSetTeam(npc.get(), MIRB_PLAYER_FRIENDLY);
  zTeamSetTeam(&enemy, MIRB_BADDY_NPCS);
  // All three flags start out true so that clearing only alive, further down, pins the change of
  // main target on the death.
  enemy.activated = enemy.present = enemy.alive = true;
  Placed other;
  other.At({0, 0, 3});
  perception->SetTarget(0, other.ent.get());
  // The enemy is in none of the slots. Setting it as main target forces it, and the following pick
  // leaves it in place.
  perception->SetMainTarget(&enemy);
  perception->PickMainTarget();
  EXPECT_EQ(perception->GetMainTarget(), &enemy) << "forced and alive";
  enemy.alive = false;
  // A dead forced target reads as null at once, but the forced flag stays set until the next
  // PickMainTarget clears it.
  EXPECT_EQ(perception->GetMainTarget(), nullptr);
  perception->PickMainTarget();
  EXPECT_FALSE(perception->forcedMainTarget);
  // The other target has not been through a PostUpdate and so is not perceived. Always makes it
  // eligible for the pick that follows.
  perception->status = zNPCPerception::Always;
  perception->PickMainTarget();
  EXPECT_EQ(perception->GetMainTarget(), other.ent.get());
}

// (receiver, event) of what reaches a logged object.
std::vector<std::pair<const xBase*, u32>> gHeard;
// The log is a global because an event handler is a plain function with nowhere to keep state.
// Tests must clear it before the part they want to check.
void Hear(xBase*, xBase* to, u32 event, Vuva::EventAny*) { gHeard.push_back({to, event}); }
// Replaces the object's own handler, so while it is logged its usual reaction to events does not
// take place.
void Logged(xBase* b) {
  b->eventFunc = Hear;
  xBaseEnable(b);
}

TEST_F(NPCPerceptionTest, TheTargetHearsWhenItIsPerceivedAndWhenItIsLost) {
  Use({Sphere(10.0f, 1.0f)}, 0.2f);
  gHeard.clear();
  Placed target;
  Logged(target.ent.get());
  Logged(npc.get());
  target.At({0, 0, 20});
  perception->SetTarget(0, target.ent.get());
  zNPCBTMonitorPerceptionAction monitor;
  monitor.npcBase = npc.get();
  monitor.Begin();
  // The map holds two events for each kind: the one for gaining a target at 2 * kind, the one for
  // losing it right after, at 2 * kind + 1.
  const u32 visibleOn = zNPCBTMonitorPerceptionAction::eventMap[2 * Vuva::eNPCPerception_TargetVisible];
  const u32 visibleOff = zNPCBTMonitorPerceptionAction::eventMap[2 * Vuva::eNPCPerception_TargetVisible + 1];
  using Heard = std::vector<std::pair<const xBase*, u32>>;
  struct Step {
    float z;
    Heard heard;
  };
  // Events mark changes only: at 6 the target is still perceived and nobody hears anything. In the
  // rows with two entries the target comes first, because PostUpdate tells it before the monitor's
  // Update tells the NPC.
  const Step steps[] = {
      {20, {}},
      {5, {{target.ent.get(), kNPCPerceivedTargetEvent}, {npc.get(), visibleOn}}},
      {6, {}},
      {30, {{target.ent.get(), kNPCLostTargetEvent}, {npc.get(), visibleOff}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.z);
    gHeard.clear();
    target.At({0, 0, step.z});
    // The step of 0.5 is longer than this test's memory time of 0.2. PostUpdate must run before
    // the monitor, which reports what it finds changed.
    perception->PostUpdate(0.5f);
    EXPECT_EQ(monitor.Update(0.0f), eTaskState_Running);
    EXPECT_EQ(gHeard, step.heard);
  }
  gHeard.clear();
  // The target was already told it was lost when it moved to 30, and removal tells it once more.
  // The NPC hears nothing this time, as the monitor has not run.
  perception->RemoveTarget(0);
  EXPECT_EQ(gHeard, (Heard{{target.ent.get(), kNPCLostTargetEvent}})) << "a removed target hears it is lost";
  EXPECT_EQ(perception->targetBitMask, 0u);
  npc->eventFunc = nullptr;
  npc->npcPerception = nullptr;
  EXPECT_EQ(monitor.Update(0.0f), eTaskState_Fail);
  npc->npcPerception = perception.get();
}

// A target set before the NPC is attached keeps its slot and its damage
// sum when the asset sets the slot up: nobody is told it was lost.
TEST_F(NPCPerceptionTest, AttachingSetsUpSlotsThatHoldTargetsWithoutLosingThem) {
  Placed target;
  Logged(target.ent.get());
  target.At({0, 0, 5});
  perception->SetTarget(0, target.ent.get());
  perception->IncrementTargetDamageSum(target.ent.get(), 5.0f);
  // Drops whatever was heard while the slot was filled, so the check below covers only what
  // attaching sends.
  gHeard.clear();
  Use({Sphere(10.0f, 1.0f)});
  EXPECT_TRUE(gHeard.empty()) << "no lost-target event";
  EXPECT_EQ(perception->GetTarget(0), target.ent.get());
  EXPECT_FLOAT_EQ(perception->targets[0].damageSum, 5.0f);
  EXPECT_EQ(perception->targetBitMask, 1u);
  perception->PostUpdate(0.1f);
  EXPECT_TRUE(Visible()) << "the slot perceives through the asset";
}

// "Switch WallNet" takes the scene object of the uid or, failing that, the
// object of the loaded asset, when it is a wall net; anything else leaves
// the net as it was.
TEST_F(NPCPerceptionTest, SwitchWallNetTakesASceneNetOrTheNetOfALoadedAsset) {
  constexpr u32 kSwitchWallNet = 0x6A4E593B;  // xStrHash("Switch WallNet")
  Use({Sphere(1.0f, 1.0f)});
  TestSupport::EntityWorld world;
  // A row that is no scene-object type, making wall nets.
  TestSupport::ScopedFix fix{Util::RTTID_UIDReference, Util::g_rttidDataTable[Util::RTTID_WallNet].fixCB};
  TestSupport::ScopedCreate create{Util::RTTID_UIDReference, Util::g_rttidDataTable[Util::RTTID_WallNet].createCB};
  // Builds a small net, registers it under the given type row and activates it. The result is null
  // when the world refuses the blob or the created entity is no wall net, which the assertions
  // below catch.
  auto net = [&](u64 uid, unsigned row) -> zWallNet* {
    Tools::WallNetDescription d = Tools::GridWallNet(2, 2);
    d.uid = uid;
    World::EntityHandleBase* h = world.Add(uid, row, Tools::WriteWallNet(d));
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    return dynamic_cast<zWallNet*>(h->GetEntity());
  };
  zWallNet* inScene = net(0xE1, Util::RTTID_WallNet);
  zWallNet* loaded = net(0xE2, Util::RTTID_UIDReference);
  ASSERT_NE(inScene, nullptr);
  ASSERT_NE(loaded, nullptr);
  // Without this check the second send could pass through the scene lookup and prove nothing about
  // the loaded-asset route.
  ASSERT_EQ(zSceneFindObject(0xE2), nullptr) << "no scene object";
  auto send = [&](u64 uid) {
    // The event carries eight bytes, with the uid at offset 0.
    Vuva::EventAny p(8);
    p.SetU64(0, uid);
    perception->SystemEvent(nullptr, npc.get(), kSwitchWallNet, &p);
  };
  send(0xE1);
  EXPECT_EQ(perception->npcWallNet, inScene);
  send(0xE2);
  EXPECT_EQ(perception->npcWallNet, loaded) << "the loaded asset's net";
  send(0xE3);
  EXPECT_EQ(perception->npcWallNet, loaded) << "no such uid: unchanged";
}

TEST(TeamTest, PerceivedNPCsAnswerHostilityByTheTeamsRule) {
  NPC a, b;
  a.teamNumber = MIRB_BADDY_NPCS;
  b.teamNumber = MIRB_BADDY_NPCS;
  Placed thing;
  // A null on either side counts as hostile. An entity without a team is a different case, and
  // there the order of the arguments decides the answer.
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(nullptr, &b));
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(&a, nullptr));
  EXPECT_FALSE(zTeamIsUnitBHostileToUnitA(&a, &b));
  EXPECT_FALSE(zTeamIsUnitBHostileToUnitA(&a, thing.ent.get())) << "a thing has no team: never hostile";
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(thing.ent.get(), &a)) << "one without a team sees every side as hostile";
  EXPECT_EQ(zTeamGetTeam(thing.ent.get()), MIRB_TEAM_NONE);
  b.teamNumber = MIRB_TEAM_1;
  EXPECT_TRUE(zTeamIsUnitBHostileToUnitA(&a, &b));
}

TEST_F(NPCPerceptionTest, PerceptionConditionsAskForAGenericNPCWithAMainTarget) {
  Use({Sphere(100.0f, 1.0f)});
  Vuva::Condition_NPC_CheckPerceptionTarget off{}, on{};
  on.WallNetCheck = 1;
  zNPCBTCheckPerceptionTargetCondition check;
  check.npcBase = npc.get();
  check.Setup(reinterpret_cast<const Vuva::ConditionBase*>(&off));
  EXPECT_FALSE(check.Evaluate()) << "no main target";
  zNPCBTCheckPerceptionTargetChangedCondition changed;
  changed.npcBase = npc.get();
  // Set up while there is no main target, so that the SetMainTarget below is the change it
  // reports.
  changed.Setup(nullptr);
  Placed target;
  perception->SetMainTarget(target.ent.get());
  EXPECT_TRUE(check.Evaluate()) << "check word 0";
  EXPECT_TRUE(changed.Evaluate());
  check.Setup(reinterpret_cast<const Vuva::ConditionBase*>(&on));
  EXPECT_TRUE(check.Evaluate()) << "an NPC without a wall net";
  zNPCBTCheckPerceptionTargetInWallnetCondition inNet;
  inNet.npcBase = npc.get();
  // A missing net is treated differently by the two conditions: the wall-net check above lets the
  // NPC pass without one, while this one answers false.
  EXPECT_FALSE(inNet.Evaluate()) << "no steering wall net";
  npc->npcPerception = nullptr;
  EXPECT_FALSE(check.Evaluate());
  EXPECT_FALSE(changed.Evaluate());
  npc->npcPerception = perception.get();
}

// The hooks do nothing; the test needs only an object on which it can set a wall net.
class NetSteering : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

TEST_F(NPCPerceptionTest, TheInWallnetConditionPlacesTheTargetOnTheSteeringsNet) {
  Use({Sphere(100.0f, 1.0f)});
  TestSupport::EntityWorld world;
  constexpr u64 kNet = 0xE1;
  Tools::WallNetDescription d = Tools::GridWallNet(2, 2);
  d.uid = kNet;
  World::EntityHandleBase* h = world.Add(kNet, Util::RTTID_WallNet, Tools::WriteWallNet(d));
  ASSERT_NE(h, nullptr);
  h->Activate(Util::Referrer(this));
  auto* net = dynamic_cast<zWallNet*>(h->GetEntity());
  ASSERT_NE(net, nullptr);
  NetSteering steering;
  npc->npcSteering = &steering;
  // An NPC target of a hostile team: its sphere bound's centre is its
  // bound's, at its position.
  NPC target;
  zTeamSetTeam(npc.get(), MIRB_PLAYER_FRIENDLY);
  zTeamSetTeam(&target, MIRB_BADDY_NPCS);
  target.activated = target.present = target.alive = true;
  perception->SetMainTarget(&target);
  zNPCBTCheckPerceptionTargetInWallnetCondition inNet;
  inNet.npcBase = npc.get();
  // The test moves the matrix directly and evaluates with no PostUpdate in between, so the
  // condition has to read the target's position at the time of the call.
  target.model.Mat.pos = xVec3{1.0f, 0.0f, 1.0f};
  EXPECT_FALSE(inNet.Evaluate()) << "the steering has no net";
  steering.wallNet = net;
  EXPECT_TRUE(inNet.Evaluate());
  target.model.Mat.pos = xVec3{5.0f, 0.0f, 5.0f};
  EXPECT_FALSE(inNet.Evaluate());
  // The steering is a local that is destroyed before the fixture's NPC, so it must be unhooked
  // first.
  npc->npcSteering = nullptr;
}

TEST_F(NPCPerceptionTest, MainTargetActionsLockUnlockAndSetFromTheBlackboard) {
  Use({Sphere(100.0f, 1.0f)});
  perception->status = zNPCPerception::Always;
  Placed near, far;
  near.At({0, 0, 1});
  far.At({0, 0, 9});
  // The far target gets the lower slot on purpose: when the near one is picked, distance decided
  // it and not the slot order.
  perception->SetTarget(0, far.ent.get());
  perception->SetTarget(1, near.ent.get());
  Client client;
  client.blackboard.Init(zBTClient::kBlackboardSize);
  const u32 kUid = 0x5001, kInt = 0x5002, kPlayer = 0x5003;
  client.blackboard.Register<Vuva::uid>(kUid, Vuva::uid{}, false, false);
  client.blackboard.Register<int>(kInt, 3, false, false);
  client.blackboard.Register<zNetPlayer*>(kPlayer, nullptr, false, false);
  // Wires up an action and runs a single Update, with no Begin. The record lives on this lambda's
  // stack, so the action's asset is valid only during the call. Every action gets the same record,
  // including those run with key 0 just to fill the argument.
  auto run = [&](auto& action, u32 key) {
    Vuva::Action_NPC_SetMainTarget r{};
    r.TargetVariable = key;
    action.npcBase = npc.get();
    action.btClient = &client;
    action.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&r);
    return action.Update(0.0f);
  };
  zNPCBTLockMainTarget lock;
  EXPECT_EQ(run(lock, 0), eTaskState_Complete);
  EXPECT_FALSE(perception->forcedMainTarget) << "no main target: nothing forced";
  perception->PickMainTarget();
  ASSERT_EQ(perception->GetMainTarget(), near.ent.get());
  EXPECT_EQ(run(lock, 0), eTaskState_Complete);
  EXPECT_TRUE(perception->forcedMainTarget);
  zNPCBTSetMainTarget set;
  // A variable that is neither a uid nor a player completes without touching the lock or the
  // target, whereas an empty player variable, below, fails.
  EXPECT_EQ(run(set, kInt), eTaskState_Complete) << "another kind of variable";
  EXPECT_TRUE(perception->forcedMainTarget);
  EXPECT_EQ(perception->GetMainTarget(), near.ent.get());
  EXPECT_EQ(run(set, kPlayer), eTaskState_Fail) << "a player variable holding no player";
  // Unlocking clears only the forced flag; the near target stays the main target.
  EXPECT_EQ(run(set, 0), eTaskState_Complete) << "key 0 unlocks";
  EXPECT_FALSE(perception->forcedMainTarget);
  EXPECT_EQ(perception->GetMainTarget(), near.ent.get());
  EXPECT_EQ(run(set, kUid), eTaskState_Complete) << "a uid naming nothing re-picks";
  EXPECT_FALSE(perception->forcedMainTarget);
  perception->IncrementTargetDamageSum(far.ent.get(), 5.0f);
  zNPCBTResetThreat reset;
  EXPECT_EQ(run(reset, 0), eTaskState_Complete);
  EXPECT_EQ(perception->targets[0].damageSum, 0.0f);
  zNPCBTUnlockMainTarget unlock;
  EXPECT_EQ(run(unlock, 0), eTaskState_Complete);
  npc->npcPerception = nullptr;
  for (zNPCBTAction* a : {static_cast<zNPCBTAction*>(&lock), static_cast<zNPCBTAction*>(&unlock),
                          static_cast<zNPCBTAction*>(&set), static_cast<zNPCBTAction*>(&reset)})
    EXPECT_EQ(a->Update(0.0f), eTaskState_Fail);
  npc->npcPerception = perception.get();
  client.blackboard.Exit();
}

TEST(NPCStateConditionsTest, EachAnswersFromTheNPCOrItsBlackboard) {
  NPC npc;
  Client client;
  client.blackboard.Init(zBTClient::kBlackboardSize);
  // All four variables must be registered before the table below writes to them, since each write
  // is asserted to succeed.
  for (u32 key : {NPC_VAR_HIT_COUNT, NPC_VAR_HIT_EVENT_RECEIVED, NPC_VAR_NEED_COMBAT_CLEANUP,
                  NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP})
    client.blackboard.Register<int>(key, 0, false, false);
  zNPCBTActiveCondition active;
  zNPCBTAliveCondition alive;
  zNPCBTUndamageableCondition undamageable;
  zNPCBTDefeatedCondition defeated;
  zNPCBTHitCondition hit;
  zNPCBTNeedCombatCleanupCondition cleanup;
  zNPCBTNeedCombatTargetingCleanupCondition targeting;
  // The list type is spelled out because the conditions are of different classes and need a common
  // pointer type.
  for (zNPCBTCondition* c : std::initializer_list<zNPCBTCondition*>{&active, &alive, &undamageable, &defeated, &hit,
                                                                     &cleanup, &targeting}) {
    c->npcBase = &npc;
    c->btClient = &client;
  }
  struct Case {
    const char* what;
    zNPCBTCondition* condition;
    u32 key;  // 0: nothing written
    int value;
    bool expected;
  };
  // The rows sit on the edges of each rule: defeat begins between 2 and 3 hits, and a hit counts
  // at 1 but not at 2. The -5 shows that the count is compared as signed, since as an unsigned
  // number it would be huge and pass.
  const Case cases[] = {
      {"not activated", &active, 0, 0, false},
      {"alive without combat", &alive, 0, 0, true},
      {"undamageable without combat", &undamageable, 0, 0, false},
      {"defeated, 2 hits", &defeated, NPC_VAR_HIT_COUNT, 2, false},
      {"defeated, 3 hits", &defeated, NPC_VAR_HIT_COUNT, 3, true},
      {"defeated, negative", &defeated, NPC_VAR_HIT_COUNT, -5, false},
      {"hit 1", &hit, NPC_VAR_HIT_EVENT_RECEIVED, 1, true},
      {"hit 2", &hit, NPC_VAR_HIT_EVENT_RECEIVED, 2, false},
      {"cleanup 1", &cleanup, NPC_VAR_NEED_COMBAT_CLEANUP, 1, true},
      {"cleanup 0", &cleanup, NPC_VAR_NEED_COMBAT_CLEANUP, 0, false},
      {"targeting 1", &targeting, NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, 1, true},
  };
  for (const Case& c : cases) {
    if (c.key) {
      ASSERT_TRUE(client.blackboard.Write<int>(c.key, c.value));
    }
    EXPECT_EQ(c.condition->Evaluate(), c.expected) << c.what;
  }
  npc.activated = true;
  EXPECT_TRUE(active.Evaluate());
  zNPCCombat combat;
  // From here on the answers come from the combat object: alive follows the hit points, 10 and
  // then 0, and undamageable follows the disabled flag. The rows above showed the answers without
  // combat.
  npc.npcCombat = &combat;
  combat.baseCombat.currentHitPoints = 10.0f;
  EXPECT_TRUE(alive.Evaluate());
  EXPECT_FALSE(undamageable.Evaluate());
  combat.baseCombat.currentHitPoints = 0.0f;
  combat.damageDisabled = true;
  EXPECT_FALSE(alive.Evaluate());
  EXPECT_TRUE(undamageable.Evaluate());
  // The combat object is declared after the NPC and so is destroyed first; the NPC must not still
  // point at it.
  npc.npcCombat = nullptr;
  client.blackboard.Exit();
}

}  // namespace npc_perception_test
