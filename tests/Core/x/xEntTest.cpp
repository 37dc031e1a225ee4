// Entities: a fixture entity that plays its animation table through its
// model (wiring, a conditional transition, a blend, a queued transition at
// its time, the joint matrices handed to the model); set-up from the entity
// asset by collision type; reset and debug reset; frame motion and turning;
// visibility and save data; collision layers; driving; effect functions.
#include "Core/x/xEnt.h"

#include "Core/x/xFFX.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using TestSupport::EntRecipe;
using TestSupport::TestEnt;

u32 RowHash(unsigned tid) { return Util::g_rttidDataTable[tid].wmlType; }

class EntTest : public TestSupport::EntWorld {
 protected:
  // The player comes from the fixture's pool, so it is given back before the base class takes the
  // world down. Most tests never allocate one, hence the check.
  void TearDown() override {
    if (play) xAnimPoolFree(play);
    EntWorld::TearDown();
  }

  // The skeleton belongs to the activated blob entity, and the pointer is good only while that
  // entity lives. Null if the activation fails.
  const Graphics::Skeleton* Skeleton(u64 uid) {
    auto* s = Activate<World::SkeletonBlobEntity>(
        Insert(uid, RowHash(Util::RTTID_SkeletonBlob), TestSupport::ThreeJointSkeletonBlob()));
    return s ? &s->skel : nullptr;
  }

  TestSupport::RenderSideProbe side;
  xAnimPlay* play = nullptr;
};


// --- The fixture entity plays its table -------------------------------------------------------

bool gGo = false;
// A transition condition: nonzero allows the transition. It reads a global because the table takes
// a plain function pointer.
u32 Go(xAnimTransition*, xAnimSingle*, xBase*) { return gGo ? 1 : 0; }

TEST_F(EntTest, AnEntityPlaysItsTableIntoItsModelsJoints) {
  side.skeleton = Skeleton(0x30);
  side.bones = 4;  // the group and three joints
  // Every transform at (x, 1, 0): the joints' model-space x adds up along
  // the hierarchy (slot 0 the root joint, slots 1 and 2 its children).
  xAnimFile* still = xAnimFileNew(Clip(TestSupport::RampClip(4, {0, 1, 0}, {0, 1, 0}, 1.0f, 10)), "Still", 0,
                                  nullptr, nullptr);
  xAnimFile* run = xAnimFileNew(Clip(TestSupport::RampClip(4, {0, 1, 0}, {2, 1, 0}, 1.0f, 10)), "Run", 0, nullptr,
                                nullptr);
  xAnimTable* table = xAnimTableNew("Ent", 0, nullptr, nullptr);
  xAnimState* idle = State(table, "Idle01", kAnimStateEndLoop, still);
  // A name without a number, which the "Run#" source below must not match.
  xAnimState* plain = State(table, "Run", kAnimStateEndLoop, run);
  xAnimState* run1 = State(table, "Run01", kAnimStateEndLoop, run);
  xAnimState* run2 = State(table, "Run02", kAnimStateEndLoop, run);
  // Taken from Idle01 whenever Go allows it, with a blend of 0.2 s.
  xAnimTransition* start =
      xAnimTableNewTransition(table, "Idle01", "Run01", Go, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0.2f, nullptr);
  // Has no condition but a source time of 0.5, so once queued it waits until the run has played
  // that far.
  xAnimTransition* back =
      xAnimTableNewTransition(table, "Run#", "Idle01", nullptr, nullptr, nullptr, 0, 0, 0.5f, 0, 0, 0, 0.2f, nullptr);
  {
    // The inner block limits the capture to the one report expected here. An unknown destination
    // yields no transition and leaves the source state's list unchanged, as the checks on idle
    // show.
    TestSupport::ReportCapture reports;
    EXPECT_EQ(xAnimTableNewTransition(table, "Idle01", "Sprint01", Go, nullptr, nullptr, 0, 0, 0, 0, 9, 0, 0.2f,
                                      nullptr),
              nullptr);
    EXPECT_TRUE(reports.Has("\"Sprint01\": the destination names no state"));
  }
  // The wiring: the numbered family only; the missing destination nowhere.
  ASSERT_NE(run1->List, nullptr);
  // Both numbered states point to the same transition object, so one queued request fits either of
  // them.
  EXPECT_EQ(run1->List->T, back);
  EXPECT_EQ(run2->List->T, back);
  EXPECT_EQ(plain->List, nullptr);
  ASSERT_NE(idle->List, nullptr);
  EXPECT_EQ(idle->List->T, start);
  EXPECT_EQ(idle->List->Next, nullptr);

  TestEnt* ent = Ent(0x100, 4, {eEntFlag_Visible, {5, 0, 0}});
  World::xJQModel* model = ent->jqModel.data;
  play = xAnimPoolAlloc(&players, ent, table, model);
  EXPECT_EQ(model->Anim, play);
  EXPECT_EQ(play->BoneCount, 4);
  EXPECT_EQ(model->Flags & (kModelUpdateAnim | kModelCheckTransitions), kModelUpdateAnim | kModelCheckTransitions);
  xEntReset(ent);
  EXPECT_EQ(ent->GetPosition().x, 5.0f);
  // This first evaluation is why the frame helper below expects one joint buffer more than the
  // frames it has counted.
  EXPECT_EQ(side.jointBuffers, 1) << "reset evaluates the model once";

  const float dt = 1.0f / 60.0f;
  int frames = 0;
  // An ASSERT inside the lambda returns from the lambda only, so the test itself runs on after a
  // failure here.
  auto frame = [&] {
    xEntUpdate(ent, nullptr, dt);
    ++frames;
    ASSERT_EQ(side.jointBuffers, frames + 1) << "joint matrices every frame";
    ASSERT_EQ(side.inverseBinds, side.jointBuffers);
  };
  auto rootX = [&] { return side.joints[0].GetPos().x; };
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(play->Single[0].State, idle);
  EXPECT_EQ(rootX(), 0.0f);
  // Each transform has y = 1, so a child of the root ends at 1 + 1 = 2.
  EXPECT_EQ(side.joints[1].GetPos().y, 2.0f) << "a child adds its parent's placement";
  EXPECT_EQ(xEntGetAnimFlags(ent), kAnimStateEndLoop);

  // The conditional transition is chosen by the model update and blends.
  gGo = true;
  frame();
  // Switched off again after one frame. Otherwise the return to Idle01 further down could start
  // the run again at once.
  gGo = false;
  EXPECT_EQ(play->Single[0].State, run1);
  EXPECT_EQ(play->Single[0].Blend->State, idle);
  // With the frame that took the transition this makes 6 frames, or 0.1 s. BlendFactor counts
  // seconds, so the weight is 0.1 / 0.2 = 0.5 and the root stands at 0.5 x 0.2 = 0.1. The child
  // adds its own 0.1 to that.
  for (int i = 0; i < 5; ++i) frame();
  // 0.1 s in: Run01 at 0.1 (x 0.2) weighed 0.5 against Idle01 (x 0).
  EXPECT_NEAR(play->Single[0].BlendFactor, 0.1f, 1e-5f);
  EXPECT_NEAR(rootX(), 0.1f, 1e-4f);
  EXPECT_NEAR(side.joints[2].GetPos().x, 0.2f, 1e-4f);
  // 13 frames in all, about 0.217 s, just past the 0.2 s blend. From here the root follows the run
  // clip alone, which climbs 2 units in its 1 s.
  for (int i = 0; i < 7; ++i) frame();
  EXPECT_EQ(play->Single[0].Blend->State, nullptr) << "blended in 0.2 s";
  EXPECT_NEAR(rootX(), 2.0f * play->Single[0].Time, 1e-4f);

  // Queued at its source time: taken inside the frame that passes 0.5.
  xAnimPlayStartTransition(play, back);
  // Queued but not yet taken: the state changes only when its time passes the transition's source
  // time.
  EXPECT_EQ(play->Single[0].Sync, back);
  int taken = -1;
  float before = 0;
  for (int i = 0; i < 40 && taken < 0; ++i) {
    // The time before the frame is kept so the checks below can tell where inside the frame the
    // transition point fell.
    before = play->Single[0].Time;
    frame();
    if (play->Single[0].State == idle) taken = i;
  }
  ASSERT_GE(taken, 0);
  EXPECT_LT(before, 0.5f);
  EXPECT_GE(before + dt, 0.5f);
  // The frame is split at the point. The outgoing state plays up to 0.5 and is held there, and the
  // incoming one receives only what is left of the frame.
  EXPECT_NEAR(play->Single[0].Time, before + dt - 0.5f, 1e-5f) << "the rest of the frame after the point";
  EXPECT_EQ(play->Single[0].Blend->State, run1);
  EXPECT_NEAR(play->Single[0].Blend->Time, 0.5f, 1e-5f) << "the outgoing state from the point";
  EXPECT_EQ(play->Single[0].Sync, nullptr);
}

// --- Set-up, reset, motion ------------------------------------------------------------------------

int gMoves = 0;
// Adds 1 to x in each call and sets the mode bit that asks for the step to be applied. The frame
// may be null, as entities of some collision types have none.
void CountMove(xEnt*, xScene*, float, xEntFrame* f, xMat4x3* m) {
  ++gMoves;
  EXPECT_NE(m, nullptr);
  if (f) {
    f->dpos.x += 1.0f;
    f->mode |= kEntFrameDPos;
  }
}

TEST_F(EntTest, CollisionTypesGiveFramesAndMotion) {
  struct Case {
    u8 type;
    bool frame;
    u8 pflags;
    u8 chk;
  };
  const Case cases[] = {{2, false, 0, 24}, {4, true, kEntPFlagMove, 24}, {16, true, kEntPFlagMove | kEntPFlagPhysics, 0},
                        {7, false, 0, 0}};
  // Each entity needs a uid of its own, so the count goes up with every row.
  u64 uid = 0x200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TestEnt* e = Ent(uid++, c.type);
    EXPECT_EQ(e->frame != nullptr, c.frame);
    EXPECT_EQ(e->pflags, c.pflags);
    EXPECT_EQ(e->chkby, c.chk);
    EXPECT_EQ(e->penby, c.chk);
    EXPECT_EQ(e->baseFlags & eBaseFlag_IsEntity, eBaseFlag_IsEntity);
    EXPECT_EQ(e->transl, &xEntDefaultTranslate);
    EXPECT_EQ(e->subType, 3);
    EXPECT_EQ(e->moreFlags, 0x5A);
    EXPECT_EQ(e->pRigidBodyPostScale.y, 1.0f);
    // The move function runs only with the move flag.
    gMoves = 0;
    // Installed on every row, even those without the move flag, to show that the flag decides and
    // not the presence of a function.
    e->move = CountMove;
    xEntReset(e);
    xEntUpdate(e, nullptr, 0.5f);
    EXPECT_EQ(gMoves, c.pflags & kEntPFlagMove ? 1 : 0);
  }
  // Velocity is applied with the physics flag.
  TestEnt* fast = Ent(0x300, 16);
  xEntReset(fast);
  // 2 units a second for 0.5 s moves the entity by 1. The step is used up afterwards, while oldvel
  // keeps the velocity for the next frame.
  fast->frame->vel = {0, 0, 2};
  xEntUpdate(fast, nullptr, 0.5f);
  EXPECT_EQ(fast->GetPosition().z, 1.0f);
  EXPECT_EQ(fast->frame->dpos.z, 0.0f) << "applied and cleared";
  EXPECT_EQ(fast->frame->oldvel.z, 2.0f);

  // Without a model the motion lands nowhere and nothing is written.
  TestEnt* bare = Ent(0x301, 4, {}, Util::RTTID_TriggerEnt, false);
  bare->move = CountMove;
  xEntUpdate(bare, nullptr, 0.1f);
  // Without a model, GetMat gives the shared identity, so a step written here would move every
  // other entity without a model. Nothing may remain in dpos for a later frame either.
  EXPECT_EQ(bare->GetMat()->pos.x, 0.0f);
  EXPECT_EQ(bare->frame->dpos.x, 0.0f);
}

TEST_F(EntTest, FrameMotionInTheEntitysAxesAndOrder) {
  const float quarter = 1.5707964f;
  TestEnt* e = Ent(0x400, 4, {eEntFlag_Visible, {0, 0, 0}, {quarter, 0, 0}});
  xEntReset(e);
  xMat4x3* m = e->GetMat();
  EXPECT_NEAR(m->at.x, 1.0f, 1e-6f) << "a quarter turn of yaw: at points along x";
  xEntFrame* f = e->frame;
  // With the local bit, the step is read along the entity's own rows: z = 1 follows the at row,
  // which points along world x after the quarter turn.
  f->mode = kEntFrameDPos | kEntFrameLocal;
  f->dpos = {0, 0, 1};
  xEntMotionToMatrix(e, f, m);
  EXPECT_NEAR(m->pos.x, 1.0f, 1e-6f) << "along the at row, not world z";
  EXPECT_NEAR(m->pos.z, 0.0f, 1e-6f);
  EXPECT_EQ(f->dpos.z, 0.0f);
  f->mode = kEntFrameDVel | kEntFrameLocal;
  // A local change of velocity is turned in the same way and stored in world axes, so 2 along the
  // entity's z becomes vel.x = 2.
  f->dvel = {0, 0, 2};
  xEntMotionToMatrix(e, f, m);
  EXPECT_NEAR(f->vel.x, 2.0f, 1e-6f);

  // Euler rotation after or before the move.
  for (bool first : {false, true}) {
    SCOPED_TRACE(first);
    // Both passes must start from the same place and the same quarter turn.
    xEntReset(e);
    f->mode = kEntFrameDPos | kEntFrameLocal | kEntFrameRot | kEntFrameEuler | (first ? u32{kEntFrameRotFirst} : 0u);
    f->rot.axis = {quarter, 0, 0};  // reset left it at the asset's orientation
    f->drot.axis = {quarter, 0, 0};
    f->dpos = {0, 0, 1};
    xEntMotionToMatrix(e, f, m);
    EXPECT_NEAR(m->at.z, -1.0f, 1e-5f) << "half a turn in all";
    // Moving first follows the old at row and ends at x = 1. Turning first makes the at row point
    // along -z, and the same step ends at z = -1.
    EXPECT_NEAR(m->pos.x, first ? 0.0f : 1.0f, 1e-5f);
    EXPECT_NEAR(m->pos.z, first ? -1.0f : 0.0f, 1e-5f);
  }
  // Axis and angle: the angle gathers, wrapped into [0, 2 pi).
  f->mode = kEntFrameRot;
  f->rot = {{0, 1, 0}, 6.0f};
  f->drot.angle = 1.0f;
  xEntRotationToMatrix(f, m);
  // 6 + 1 = 7 is past a full turn and wraps to about 0.717. The change is cleared, so a second
  // call does not turn any further.
  EXPECT_NEAR(f->rot.angle, 7.0f - 6.2831855f, 1e-5f);
  EXPECT_EQ(f->drot.angle, 0.0f);
}

TEST_F(EntTest, TurningToFaceIsLimitedBySpeed) {
  TestEnt* e = Ent(0x500, 4);
  xEntReset(e);
  xEntFrame* f = e->frame;
  // The turn is given as an angle alone, and its axis is the one already stored in rot. That is
  // why drot.axis stays zero below.
  f->rot.axis = {0, 1, 0};
  const xVec3 ahead{0, 0, 1};
  EXPECT_TRUE(xEntTurnToFace(e, &ahead, 1.0f, 0.5f));
  EXPECT_EQ(f->mode, 0u) << "already facing: untouched";
  const xVec3 side90{1, 0, 0};
  // The target is 1.571 radians away, but speed 1 for 0.5 s allows only 0.5. The result is false
  // until the remaining turn fits into one call.
  EXPECT_FALSE(xEntTurnToFace(e, &side90, 1.0f, 0.5f));
  EXPECT_NEAR(std::fabs(f->drot.angle), 0.5f, 1e-6f);
  EXPECT_EQ(f->mode, kEntFrameRot);
  EXPECT_EQ(f->drot.axis.length2(), 0.0f);
  const float sign = f->drot.angle;
  // Nothing has applied the first turn to the matrix, so this call starts from the same facing and
  // gives the same amount with the opposite sign.
  const xVec3 other{-1, 0, 0};
  EXPECT_FALSE(xEntTurnToFace(e, &other, 1.0f, 0.5f));
  EXPECT_EQ(f->drot.angle, -sign) << "the other way round the axis of rot";
  // 4 x 0.5 = 2 radians would be allowed, so the turn is cut to the 1.571 that is needed and does
  // not overshoot.
  EXPECT_TRUE(xEntTurnToFace(e, &side90, 4.0f, 0.5f));
  EXPECT_NEAR(std::fabs(f->drot.angle), 1.5707964f, 1e-5f);
}

TEST_F(EntTest, ResetPlacesTheModelFromTheAsset) {
  EntRecipe recipe;
  recipe.pos = {1, 2, 3};
  recipe.ang = {1.5707964f, 0, 0};
  recipe.scale = {2, 1, 0.5f};
  TestEnt* e = Ent(0x600, 4, recipe);
  // Flags, velocity and the model's force flag are disturbed on purpose, so that the checks below
  // show what the reset itself puts back.
  e->flags = 0;
  e->baseFlags = 0;
  e->frame->vel = {9, 9, 9};
  World::xJQModel* model = e->jqModel.data;
  model->Flags &= static_cast<u16>(~kModelForceEval);
  side.TakeLog();
  xEntReset(e);
  const xMat4x3* m = e->GetMat();
  EXPECT_EQ(m->pos.x, 1.0f);
  EXPECT_EQ(m->pos.z, 3.0f);
  EXPECT_NEAR(m->left.length(), 2.0f, 1e-6f);
  EXPECT_NEAR(m->at.length(), 0.5f, 1e-6f);
  // The at row points along x after the quarter turn and is scaled to 0.5, so its whole length is
  // in x.
  EXPECT_NEAR(m->at.x, 0.5f, 1e-6f);
  EXPECT_EQ(model->Flags & kModelForceEval, 0) << "the force flag only while evaluating";
  EXPECT_EQ(side.TakeLog(), "invalidate, show");
  EXPECT_EQ(e->flags, eEntFlag_Visible);
  EXPECT_EQ(e->baseFlags, eBaseFlag_Enabled | eBaseFlag_IsEntity);
  EXPECT_EQ(e->frame->vel.x, 0.0f);
  EXPECT_EQ(e->frame->rot.axis.x, 1.5707964f) << "the asset's orientation";
  EXPECT_EQ(e->frame->oldmat.pos.y, 2.0f);
  // Another place.
  xEntReset(e, {7, 0, 0}, {0, 0, 0});
  EXPECT_EQ(m->pos.x, 7.0f);
  EXPECT_EQ(side.TakeLog(), "invalidate, show");
  // An object hidden by BSP visibility keeps its model hidden.
  e->baseFlags |= eBaseFlag_BSPCulled;
  // The culled bit keeps the show request from reaching the model, while hiding still goes
  // through. The log therefore holds only the hide.
  xEntShow(e);
  xEntHide(e);
  EXPECT_EQ(side.TakeLog(), "hide");
}

TEST_F(EntTest, DebugResetReadsTheAssetAgainAndKeepsTheFrame) {
  TestEnt* e = Ent(0x700, 16, {eEntFlag_Visible, {4, 0, 0}});
  xEntFrame* f = e->frame;
  f->vel = {1, 2, 3};
  f->mode = 0x20;
  e->collisionOn = 0;
  xEntDebugReset(e);
  // The frame is cleared in place, not allocated again, so pointers to it held elsewhere stay
  // good.
  EXPECT_EQ(e->frame, f);
  EXPECT_EQ(f->mode, 0u);
  EXPECT_EQ(f->vel.x, 0.0f);
  EXPECT_EQ(e->collisionOn, 1);
  EXPECT_EQ(e->pflags, kEntPFlagMove | kEntPFlagPhysics);
  EXPECT_EQ(e->GetPosition().x, 4.0f);

  TestEnt* gone = Ent(0x701, 4);
  // The asset is looked up by the entity's id, so an id that no asset has leads to a report.
  gone->id = 0x7FF;
  TestSupport::ReportCapture reports;
  xEntDebugReset(gone);
  EXPECT_TRUE(reports.Has("0x7ff: no entity asset"));
}

TEST_F(EntTest, SaveDataHoldsTheEnabledAndVisibleBits) {
  xSerialReset();
  const u32 tag = xUtil_MakeTag('G', 'L', 'B', 'L');
  const st_SERIAL_PERCID_SIZE table[] = {{tag, 64}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  TestEnt* a = Ent(0x800, 2, {0});  // the asset makes it invisible
  TestEnt* b = Ent(0x801, 2);
  xEntReset(a);
  xEntReset(b);
  xSerial s;
  // Sets the position back to the start of the client's data. The same call is repeated before
  // each round of reading.
  s.setClient(tag, 0);
  // The bits are stored one entity after the other without any name, so they have to be loaded in
  // the order they were saved.
  xEntSave(a, &s);
  xEntSave(b, &s);
  // Both are turned to the opposite of what was saved, so a load that does nothing would show.
  xEntShow(a);
  xEntHide(b);
  side.TakeLog();
  s.setClient(tag, 0);
  // Loading into no entity still consumes the bits. Entity a keeps the visible state it was just
  // given, and b then reads its own.
  xEntLoad(nullptr, &s);  // a's bits skipped
  xEntLoad(b, &s);
  EXPECT_TRUE(xEntIsVisible(a));
  EXPECT_TRUE(xEntIsVisible(b));
  EXPECT_EQ(side.TakeLog(), "show");
  s.setClient(tag, 0);
  // From the start again, so b now reads what a saved, which is invisible, although b's own asset
  // makes it visible.
  xEntLoad(b, &s);
  EXPECT_FALSE(xEntIsVisible(b)) << "the saved bit wins over the asset";
  // The serializer is shared by the whole program, so it is shut down and reset for whatever test
  // comes next.
  xSerialShutdown();
  xSerialReset();
}

TEST_F(EntTest, CollisionLayersAtSceneSetUp) {
  // The collision type alone does not settle the layer: the same type 16 gives another answer for
  // a platform, and a mass turns an entity of type 4 into a dynamic object.
  EXPECT_EQ(Ent(0x900, 16)->GetSceneInitCollisionFilter(), eNoCollisionLayer);
  EXPECT_EQ(Ent(0x901, 16, {}, Util::RTTID_Platform)->GetSceneInitCollisionFilter(), eKeyFrameObjLayer);
  EntRecipe heavy;
  heavy.mass = 2;
  EXPECT_EQ(Ent(0x902, 4, heavy)->GetSceneInitCollisionFilter(), eDynamicSimpleObjLayer);
  TestEnt* meshed = Ent(0x903, 4);
  EXPECT_EQ(meshed->GetSceneInitCollisionFilter(), eFixedLayer);
  // A filter reported by the render side takes precedence over the layer worked out from the
  // entity.
  side.collisionFilter = 7;
  EXPECT_EQ(static_cast<int>(meshed->GetSceneInitCollisionFilter()), 7);
}

// Installs itself as the driving hooks for as long as it lives and keeps the arguments of the last
// AddChild. The destructor clears the hooks and does not restore earlier ones, so two of these
// must not overlap.
struct RiderLog : xDriveLinkHooks {
  RiderLog() { xDriveLinkSetHooks(this); }
  ~RiderLog() override { xDriveLinkSetHooks(nullptr); }
  void AddChild(World::xJQEntity* d, World::xJQEntity* c, const xMat4x3* inv, unsigned f, float y, int nb,
                int cb) override {
    driver = d;
    child = c;
    // Copied, because the pointer is only known to be good during the call.
    inverse = *inv;
    flags = f;
    yaw = y;
    // Packs both bone numbers into one value for a single check: 3 and 4 become 304.
    bones = nb * 100 + cb;
  }
  World::xJQEntity* driver = nullptr;
  World::xJQEntity* child = nullptr;
  xMat4x3 inverse{};
  unsigned flags = 0;
  float yaw = 0;
  int bones = 0;
};

TEST_F(EntTest, DrivingRegistersRidersAndKeepsScale) {
  EntRecipe recipe;
  recipe.pos = {1, 2, 3};
  recipe.ang = {0.5f, 0, 0};
  recipe.scale = {2, 2, 2};
  TestEnt* driver = Ent(0xA00, 4, recipe);
  TestEnt* rider = Ent(0xA01, 4);
  xEntReset(driver);
  RiderLog links;
  driver->DriveAttach(rider, 0x10, 3, 4);
  EXPECT_TRUE(driver->isDriving);
  EXPECT_EQ(links.driver, driver);
  EXPECT_EQ(links.child, rider);
  EXPECT_EQ(links.flags, 0x10u);
  EXPECT_EQ(links.bones, 304);
  EXPECT_NEAR(links.yaw, 0.5f, 1e-5f);
  xMat4x3 product;
  // A matrix times its inverse is the identity. The driver is scaled by 2, so left.x = 1 also
  // shows that the inverse undoes the scale.
  xMat4x3Mul(&product, driver->GetMat(), &links.inverse);
  EXPECT_NEAR(product.pos.length(), 0.0f, 1e-5f) << "the inverse of the driver's matrix";
  EXPECT_NEAR(product.left.x, 1.0f, 1e-5f);

  // A rider's matrix is squared again at its own scale.
  xMat4x3* m = driver->GetMat();
  // Skews the up row from (0, 2, 0) to (0.1, 2, 0). The repair makes the rows perpendicular again
  // but keeps each row's length: 2 for left and the root of 4.01 for up.
  m->up.x += 0.1f;
  driver->DriveCauseMove(nullptr, nullptr, nullptr, nullptr, false, false, 0, -1, 0);
  EXPECT_NEAR(m->left.dot(m->up), 0.0f, 1e-5f);
  EXPECT_NEAR(m->left.length(), 2.0f, 1e-5f);
  EXPECT_NEAR(m->up.length(), std::sqrt(4.0f + 0.01f), 1e-5f);

  driver->frame->accumRelMat.pos = {5, 5, 5};
  EXPECT_TRUE(driver->DrivePrep(nullptr));
  EXPECT_EQ(driver->frame->accumRelMat.pos.x, 0.0f);
  EXPECT_TRUE(driver->IsDrivable());
  // The link was handed to the hooks alone, so the rider itself names no driver.
  EXPECT_EQ(rider->DriveGetDriver(), nullptr);
}

TEST_F(EntTest, EffectFunctionsRunOldestFirst) {
  TestEnt* e = Ent(0xB00, 2);
  static std::string order;
  order.clear();
  // Captures nothing, so it converts to the plain function pointer a record holds. That is why the
  // string it appends to is static.
  auto run = [](xEnt*, xScene*, float, void* data) { order += static_cast<const char*>(data); };
  xFFXPoolInit(3);
  xFFX* a = xFFXAlloc();
  xFFX* off = xFFXAlloc();
  xFFX* b = xFFXAlloc();
  ASSERT_TRUE(a && off && b);
  EXPECT_EQ(xFFXAlloc(), nullptr) << "three records, three taken";
  *a = {0, run, const_cast<char*>("A"), nullptr};
  *off = {0, run, const_cast<char*>("X"), nullptr};
  *b = {0, run, const_cast<char*>("B"), nullptr};
  // The records start with flags 0 and still run, so adding an effect is what switches it on.
  // Clearing the flags afterwards silences the second one without unlinking it.
  xFFXAddEffect(e, a);
  xFFXAddEffect(e, off);
  xFFXAddEffect(e, b);
  off->flags = 0;  // stays listed, does not run
  EXPECT_EQ(e->num_ffx, 3);
  xEntUpdate(e, nullptr, 0.1f);
  xEntUpdate(e, nullptr, 0.1f);
  EXPECT_EQ(order, "ABAB");

  EXPECT_FALSE(xFFXRemoveEffectByFData(e, &order)) << "no record carries it";
  // The record is found by comparing the data pointer, not the text behind it.
  EXPECT_TRUE(xFFXRemoveEffectByFData(e, off->fdata));
  EXPECT_EQ(e->num_ffx, 2);
  // All three records were in use, so the only one the pool can hand out is the one just removed.
  EXPECT_EQ(xFFXAlloc(), off) << "the removed record went back to the pool";
  // The two remaining records belong to the pool, so they are unhooked by hand before the entity
  // is taken down.
  e->ffx = nullptr;
  e->num_ffx = 0;
}

// A shake of 1 s keeps going past its time until the oscillation crosses
// zero, then takes itself off the entity and frees its record and state.
TEST_F(EntTest, AShakeRunsPastItsTimeToAZeroCrossingThenFreesItself) {
  TestEnt* e = Ent(0xB10, 2);
  const float y0 = e->GetPosition().y;
  xFFXPoolInit(12);
  xFFXShakePoolInit(3);
  xFFXShakeState* s = xFFXShakeAlloc();
  xFFX* f = xFFXAlloc();
  ASSERT_TRUE(s && f);
  *s = {{0, -2, 0}, 1.0f, 9.0f, 0.0f, -7.0f, 0.0f, nullptr};
  *f = {0, xFFXShakeUpdateEnt, s, nullptr};
  xFFXAddEffect(e, f);
  const float dt = 1.0f / 60;
  float t = 0;
  int frames = 0;
  // Runs until the shake has removed itself, with a frame limit in case it never does.
  for (; e->ffx && frames < 200; ++frames) {
    xEntUpdate(e, nullptr, dt);
    if (e->ffx) {
      // Only frames in which the shake is still attached count towards t, so t ends at the last
      // frame that moved the entity.
      t += dt;
      // A decaying sine. The offset is measured from the resting height y0 in every frame, so each
      // frame replaces the previous offset and does not add to it.
      const float m = std::exp(-7.0f * t) * std::sin(9.0f * t);
      EXPECT_NEAR(e->GetPosition().y, y0 - 2.0f * m, 1e-4f) << "frame " << frames;
    }
  }
  ASSERT_EQ(e->ffx, nullptr) << "removed itself";
  EXPECT_EQ(e->num_ffx, 0);
  // The zero crossings of sin(9 t) come every pi/9 s: the first after 1 s
  // is at 3 pi / 9 = 1.047 s; the last frame that moved lies just before it.
  EXPECT_GT(t, 1.0f);
  // At 60 frames a second the crossing at 1.047 s falls between frame 62 (1.033 s) and frame 63
  // (1.05 s). Frame 62 is the last to move the entity, and the shake ends in the next.
  EXPECT_LE(t, 3.14159265f / 3.0f);
  EXPECT_GT(t + dt, 3.14159265f / 3.0f);
  // The pools still had unused entries, so getting the same pointers back shows that a freed entry
  // is the next to be handed out.
  EXPECT_EQ(xFFXShakeAlloc(), s) << "its state went back";
  EXPECT_EQ(xFFXAlloc(), f) << "and its record";
}

// With every record taken a shake cannot start; a 13th is refused.
TEST_F(EntTest, EmptyEffectPoolsGiveNothing) {
  xFFXPoolInit(12);
  for (int i = 0; i < 12; ++i) EXPECT_NE(xFFXAlloc(), nullptr);
  EXPECT_EQ(xFFXAlloc(), nullptr);
  // A pool of size zero is allowed and simply gives out nothing.
  xFFXShakePoolInit(0);
  EXPECT_EQ(xFFXShakeAlloc(), nullptr);
}

TEST_F(EntTest, CentreRagdollAndModellessEntities) {
  TestEnt* e = Ent(0xC00, 2);
  Math::Vector c(9, 9, 9);
  // Without a bound the call fails and also sets the result to zero, so the 9s do not survive.
  EXPECT_FALSE(e->GetCenterPos(c));
  EXPECT_EQ(c.x, 0.0f);
  side.hasBound = true;
  side.boundCenter = {1, 2, 3};
  xEntGetCenterFromAABB(e, c);
  EXPECT_EQ(c.y, 2.0f);
  xVec3 v;
  e->GetSphereBoundCenter(&v);
  EXPECT_EQ(v.z, 3.0f);

  // The blend-out time comes first and the duration second. Both are recorded, but the ragdoll
  // state stays off.
  e->SetInRagdollForDuration(0.5f, 2.0f, true, nullptr);
  EXPECT_EQ(e->ragdollStateOnTimeRemaining, 2.0f);
  EXPECT_EQ(e->ragdollTotalBlendOutTime, 0.5f);
  EXPECT_EQ(e->ragdollState, RAGDOLL_OFF);
  // There is no animation player on this model, so no flags are reported.
  EXPECT_EQ(xEntGetAnimFlags(e), 0u);

  // Without a model: the shared identity, nothing shown or evaluated.
  TestEnt* bare = Ent(0xC01, 2, {}, Util::RTTID_TriggerEnt, false);
  side.TakeLog();
  xEntReset(bare);
  xEntHide(bare);
  xVec3 d{1, 0, 0};
  // Has no effect, since the matrix this entity returns is the shared identity. The same call on
  // the entity with a model below moves it by 1.
  xEntDefaultTranslate(bare, &d, nullptr);
  EXPECT_EQ(bare->GetMat()->pos.x, 0.0f);
  EXPECT_EQ(bare->GetMat()->left.x, 1.0f);
  EXPECT_EQ(side.TakeLog(), "");
  xEntDefaultTranslate(e, &d, nullptr);
  EXPECT_EQ(e->GetPosition().x, 1.0f);
}

}  // namespace
