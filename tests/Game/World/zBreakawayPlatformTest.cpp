// Breakaway platforms: a record written by the tools is fixed up and builds
// a platform through its row's factory; mounting starts the countdown only
// while the platform rests; the warning shakes as a 0.1 triangle; each phase
// with nothing to wait for passes in its first update; the gone and
// collision flags; short shrinks and expansions; a phase of no length applies
// its whole change at once; turning collision off drops the rider; a
// resting platform shown again appears two updates later; the distance
// cull keeps a platform the level asks to keep updating.
#include "Game/World/zBreakawayPlatform.h"

#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xJQAnimationSetEntity.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zObjectAnimTables.h"
#include "Platform/BigEndian.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace breakaway_test {
namespace {

using P = zBreakawayPlatform;

// The defaults describe one full cycle: half a second of countdown, half a second of shaking, half
// a second of falling, one second gone, then popping back. A test changes just the fields it is
// about.
struct Recipe {
  float delay = 0.5f;
  float reappear = 1.0f;
  u32 flags = 0;  // programmatic flags
  u32 warning = Vuva::kWarnShake;
  u32 warnAxis = 4;  // world Y
  float warnDuration = 0.5f;
  u32 breakType = Vuva::kBreakFall;
  float breakDuration = 0.5f;
  float breakDistance = 0.0f;
  float breakAngle = 0.0f;
  u32 appearType = Vuva::kAppearPopIn;
  float appearDuration = 0.0f;
  float appearDistance = 0.0f;
  float appearAngle = 0.0f;
  u32 axis = 3;  // world X
  u64 group = 0;
  u8 forceUpdateDistance = 0;
  float updateDistance = 0.0f;
};

// A record in low memory, fixed up as loading does.
class Record {
 public:
  explicit Record(const Recipe& r, u64 uid = 0x8A) : bytes(Write(r, uid)) {
    block_ = static_cast<u8*>(Memory::AllocGlobalHeap(static_cast<u32>(bytes.size()), Memory::GlobalHeap, 32,
                                                      eMemMgrTag_EntityMisc, false));
    std::memcpy(block_, bytes.data(), bytes.size());
    // Fix is told the block's address as a 32-bit word, which is why the copy has to lie in the
    // global heap and not in the vector. The result is kept for Make to check.
    fixed = Schema::Fix(Vuva::kBreakawayPlatformRecord, block_, static_cast<u32>(bytes.size()),
                        Platform::AddressToWord(block_));
  }
  static std::vector<u8> Write(const Recipe& r, u64 uid) {
    Tools::SchemaWriter w(Vuva::kBreakawayPlatformRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("BreakawayPlatform"), eBaseFlag_Enabled);
    // Three different coordinates, so that a swapped axis shows. Later checks rely on them: x
    // returns to 1, the shake swings around y = 2 and the body starts at z = 3.
    root.Set("Pos", 1.0f, 0).Set("Pos", 2.0f, 1).Set("Pos", 3.0f, 2);
    for (u32 i = 0; i < 3; ++i) root.Set("Scale", 1.0f, i);
    root.Set("AnimationType", 1).Set("BreakawayDelay", r.delay).Set("ReappearDelay", r.reappear);
    root.SetU64("BreakawayGroupID", r.group);
    root.Set("ForceUpdateDistance", r.forceUpdateDistance).Set("ForceUpdateDistanceValue", r.updateDistance);
    auto p = root.Embed("Programmatic");
    p.Set("Flags", r.flags);
    p.Embed("Warning").Set("WarningType", r.warning).Set("Axis", r.warnAxis).Set("Duration", r.warnDuration);
    p.Embed("Break")
        .Set("Type", r.breakType)
        .Set("Axis", r.axis)
        .Set("Duration", r.breakDuration)
        .Set("Distance", r.breakDistance)
        .Set("Angle", r.breakAngle);
    // Break and Appear are given the same axis, so a slide or turn back with equal distance or
    // angle can undo the break exactly.
    p.Embed("Appear")
        .Set("Type", r.appearType)
        .Set("Axis", r.axis)
        .Set("Duration", r.appearDuration)
        .Set("Distance", r.appearDistance)
        .Set("Angle", r.appearAngle);
    return w.Finish();
  }
  ~Record() { Memory::FreeGlobalHeap(block_, Memory::GlobalHeap); }
  // The destructor frees block_, so a copy would free the same block twice.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  const Vuva::zBreakawayPlatformAsset* asset() const {
    return reinterpret_cast<const Vuva::zBreakawayPlatformAsset*>(block_);
  }
  std::vector<u8> bytes;
  bool fixed = false;

 private:
  u8* block_;
};

// Whoever stands on the platform; records what it is told.
class Rider : public xEnt {
 public:
  Rider() : xEnt(nullptr) {
    xBaseInit(this);
    id = 0x77;
    baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
    // The handler casts the receiver to Rider without a check, which holds because it is installed
    // only on Rider objects. Events are kept in order of arrival, so a test can check both what
    // was sent and how often.
    eventFunc = [](xBase*, xBase* to, u32 event, Vuva::EventAny*) { static_cast<Rider*>(to)->told.push_back(event); };
  }
  std::vector<u32> told;
};

class BreakawayTest : public TestSupport::AnimWorld {
 protected:
  // Builds the record first, then the platform on top of it, and runs Setup. A second call
  // replaces both, so a reference returned by an earlier call must not be used afterwards.
  P& Make(const Recipe& r) {
    record = std::make_unique<Record>(r);
    EXPECT_TRUE(record->fixed);
    platform = std::make_unique<P>(nullptr, record->asset());
    platform->Setup();
    return *platform;
  }
  // The event goes to the platform's collision body, which is what a rider touches, and has to
  // reach the platform from there through the body's owner.
  void Mount(P& p) { zEntEvent(&rider, p.GetCollEnt(), zEntEvents::Mount); }
  // Updates until the state changes (at most n); the updates taken.
  static int UntilState(P& p, u32 state, float dt, int n = 1000) {
    // At least one update runs before the state is looked at, even if the platform is already in
    // it. A result of -1 means the state never came, so callers assert a value above 0.
    for (int i = 1; i <= n; ++i) {
      p.Update(dt);
      if (p.breakawayState == state) return i;
    }
    return -1;
  }
  // The platform was built on the record's block, so it goes first. Both are gone before the base
  // class takes down the world they were made in.
  void TearDown() override {
    platform.reset();
    record.reset();
    AnimWorld::TearDown();
  }
  std::unique_ptr<Record> record;
  std::unique_ptr<P> platform;
  Rider rider;
};

TEST_F(BreakawayTest, ARecordWrittenByTheToolsIsFixedUpAndBuildsAPlatformThroughItsRow) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("BreakawayPlatform")), Util::RTTID_BreakawayPlatform);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_BreakawayPlatform].fixCB, nullptr);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_BreakawayPlatform].createCB, nullptr);
  P& p = Make({});
  EXPECT_EQ(p.id, 0x8Au);
  EXPECT_EQ(p.baseType, 142u);
  EXPECT_FALSE(p.IsAnimated());
  EXPECT_TRUE(p.IsStatic());
  EXPECT_FLOAT_EQ(p.mat.pos.y, 2.0f);
  EXPECT_FLOAT_EQ(p.GetCollEnt()->GetMat()->pos.z, 3.0f) << "the body takes the rest matrix";
  EXPECT_EQ(p.GetCollEnt()->owner, &p);
  EXPECT_EQ(p.GetCollEnt()->chkby, 0x18u);
  EXPECT_EQ(p.breakawayState, P::eNormal);
  EXPECT_TRUE(p.breakable);
  EXPECT_FLOAT_EQ(p.asset->Programmatic.Warning.Duration, 0.5f);
}

TEST_F(BreakawayTest, MountingIsIgnoredOutsideRestAndWhileTheCountdownRuns) {
  P& p = Make({});
  Mount(p);
  EXPECT_EQ(p.mounter, &rider);
  EXPECT_TRUE(p.mounted);
  EXPECT_FLOAT_EQ(p.timer, 0.5f);
  Rider other;
  // The countdown began at 0.5, so one update of 0.1 leaves 0.4. The second mount must neither
  // replace the rider nor start the time again.
  p.Update(0.1f);
  zEntEvent(&other, p.GetCollEnt(), zEntEvents::Mount);
  EXPECT_EQ(p.mounter, &rider) << "the countdown runs";
  EXPECT_NEAR(p.timer, 0.4f, 1e-6f);
  // The states are listed in the order the platform passes through them, because UntilState can
  // only move it forward. In each one the timer is compared around the mount, to show that the
  // event changed nothing.
  for (u32 state : {P::eWarn, P::eDisappear, P::eGone, P::eReappear}) {
    SCOPED_TRACE(state);
    ASSERT_GT(UntilState(p, state, 0.05f), 0);
    const float before = p.timer;
    zEntEvent(&other, p.GetCollEnt(), zEntEvents::Mount);
    EXPECT_NE(p.mounter, &other);
    EXPECT_FLOAT_EQ(p.timer, before);
  }
  // Reappearing by a slide: mounting during it is ignored too.
  Recipe slide;
  slide.appearType = Vuva::kAppearTranslateBack;
  // A whole second of sliding keeps the platform in the reappearing state while the mount is sent;
  // popping in would give no such time.
  slide.appearDuration = 1.0f;
  slide.appearDistance = 2.0f;
  P& q = Make(slide);
  Mount(q);
  ASSERT_GT(UntilState(q, P::eReappear, 0.05f), 0);
  zEntEvent(&other, q.GetCollEnt(), zEntEvents::Mount);
  EXPECT_EQ(q.mounter, nullptr) << "the fall turned collision off, which let go of the rider; no new one";
}

TEST_F(BreakawayTest, ANonBreakablePlatformNeverWarnsUntilMadeBreakableWithAMounterRecorded) {
  P& p = Make({});
  zEntEvent(&p, 0xDDA2DA3F);  // not breakable
  EXPECT_FALSE(p.breakable);
  // The rider is remembered but no countdown begins: mounted stays false and the timer stays at 0.
  Mount(p);
  EXPECT_EQ(p.mounter, &rider);
  EXPECT_FALSE(p.mounted);
  EXPECT_FLOAT_EQ(p.timer, 0.0f);
  // Ten seconds pass, twenty times the half second of delay, so a countdown started by mistake
  // would have shown.
  for (int i = 0; i < 100; ++i) p.Update(0.1f);
  EXPECT_EQ(p.breakawayState, P::eNormal);
  // Becoming breakable with a rider on record counts as the mount. The timer is still 0, so the
  // next update, however short, leads to the warning.
  zEntEvent(&p, 0x5CA18840);  // breakable again
  EXPECT_TRUE(p.mounted);
  p.Update(0.01f);
  EXPECT_EQ(p.breakawayState, P::eWarn) << "the countdown had nothing left";
}

TEST_F(BreakawayTest, NoWarningAndAnImmediateBreakPassInTheirFirstUpdate) {
  Recipe r;
  // With no delay, no warning and an immediate break, each update moves on by one state: warn,
  // disappear, gone. States are not skipped within a single update, so each can be checked.
  r.delay = 0.0f;
  r.warning = Vuva::kWarnNone;
  r.breakType = Vuva::kBreakImmediate;
  r.appearType = Vuva::kAppearNoReappear;
  P& p = Make(r);
  Mount(p);
  p.Update(0.01f);
  EXPECT_EQ(p.breakawayState, P::eWarn);
  p.Update(0.01f);
  EXPECT_EQ(p.breakawayState, P::eDisappear) << "no warning: through in its first update";
  EXPECT_EQ(p.GetCollEnt()->chkby, 0u) << "an immediate break drops the collision";
  p.Update(0.01f);
  EXPECT_EQ(p.breakawayState, P::eGone);
  EXPECT_FALSE(p.visible);
  // Ten seconds is well past the reappear delay of one second, so only the appear type can be
  // holding the platform back.
  for (int i = 0; i < 100; ++i) p.Update(0.1f);
  EXPECT_EQ(p.breakawayState, P::eGone) << "no reappearing";
}

TEST_F(BreakawayTest, TheGoneAndCollisionFlagsKeepTheModelAndTheCollision) {
  struct Case {
    u32 flags;
    u32 breakType;
    bool visibleGone;
    bool collisionUntilGone;
  };
  // Flag 0x1 leaves the model visible once the platform is gone, and 0x2 keeps the collision until
  // then. The flag is tried with both a fall and a shrink, and each break is also run without
  // flags for comparison.
  for (const Case& c : {Case{0, Vuva::kBreakFall, false, false}, Case{0x1, Vuva::kBreakFall, true, false},
                        Case{0x2, Vuva::kBreakFall, false, true}, Case{0x2, Vuva::kBreakShrink, false, true},
                        Case{0, Vuva::kBreakShrink, false, false}}) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " break " << c.breakType);
    Recipe r;
    r.flags = c.flags;
    r.breakType = c.breakType;
    // One second at 0.05 an update gives about twenty updates within the break, enough to see the
    // collision go before the end.
    r.breakDuration = 1.0f;
    P& p = Make(r);
    Mount(p);
    ASSERT_GT(UntilState(p, P::eDisappear, 0.05f), 0);
    bool lostBeforeGone = false;
    while (p.breakawayState == P::eDisappear) {
      p.Update(0.05f);
      // The state is read again after the update, because the update that reaches the gone state
      // may drop the collision itself. Only a loss while still disappearing counts as early.
      if (p.breakawayState == P::eDisappear && p.GetCollEnt()->chkby == 0) lostBeforeGone = true;
    }
    ASSERT_EQ(p.breakawayState, P::eGone);
    EXPECT_EQ(lostBeforeGone, !c.collisionUntilGone);
    if (c.breakType == Vuva::kBreakShrink) {
      EXPECT_LT(p.scale, 0.2f) << "shrunk past 0.2";
    }
    EXPECT_EQ(p.visible, c.visibleGone);
  }
}

TEST_F(BreakawayTest, ShrinksAndExpansionsShorterThanAHundredthTakeAHundredth) {
  // Zero, a thousandth and a negative length must all be raised to the same 0.01, which also keeps
  // the speed, one over the duration, finite and positive.
  for (float duration : {0.0f, 0.001f, -1.0f}) {
    SCOPED_TRACE(duration);
    Recipe r;
    r.delay = 0.0f;
    r.warning = Vuva::kWarnNone;
    r.breakType = Vuva::kBreakShrink;
    r.breakDuration = duration;
    r.reappear = 0.0f;
    r.appearType = Vuva::kAppearExpand;
    r.appearDuration = duration;
    P& p = Make(r);
    Mount(p);
    // Steps of 0.001 are a tenth of the shortest phase, so the timer is read as it was set on
    // entry.
    ASSERT_GT(UntilState(p, P::eDisappear, 0.001f), 0);
    EXPECT_FLOAT_EQ(p.timer, 0.01f);
    // The whole scale of 1 in 0.01 seconds gives a speed of 100.
    EXPECT_FLOAT_EQ(p.speed, 100.0f);
    ASSERT_GT(UntilState(p, P::eReappear, 0.001f), 0);
    EXPECT_FLOAT_EQ(p.timer, 0.01f);
    // Growth starts from 0.001 and not from 0. The next update adds 100 x 0.005 = 0.5, which gives
    // the 0.501 checked below.
    EXPECT_FLOAT_EQ(p.scale, 0.001f);
    p.Update(0.005f);
    EXPECT_NEAR(p.scale, 0.501f, 1e-5f) << "half of a hundredth grows it by half";
  }
}

TEST_F(BreakawayTest, TurningCollisionOffWhileMountedSendsTheRiderDismount) {
  P& p = Make({});
  Mount(p);
  zEntEvent(&p, eEvent_CollisionOff);
  EXPECT_EQ(rider.told, (std::vector<u32>{zEntEvents::Dismount}));
  EXPECT_EQ(p.mounter, nullptr);
  // The rider was let go by the first event, so the second finds nobody to tell.
  zEntEvent(&p, eEvent_CollisionOff);
  EXPECT_EQ(rider.told.size(), 1u) << "told once";
}

// The run says when a platform is mounted and, as it gives way, how; a
// mount it ignores says nothing.
TEST_F(BreakawayTest, TheMountAndTheBreakAreReportedInTheBreaksOwnWords) {
  const struct {
    u32 type;
    const char* words;
  } cases[] = {
      {Vuva::kBreakImmediate, "vanishes"},  {Vuva::kBreakTranslate, "slides away"},
      {Vuva::kBreakFall, "falls"},          {Vuva::kBreakShrink, "shrinks away"},
      {Vuva::kBreakFadeOut, "fades out"},   {Vuva::kBreakRotate, "turns away"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Recipe r;
    r.breakType = c.type;
    // Distance and angle are filled in for all the types, so that the slide and the turn have
    // something to cover.
    r.breakDistance = 1.0f;
    r.breakAngle = 90.0f;
    P& p = Make(r);
    // Capture starts after Make, so nothing reported while building is included. The text adds up
    // from then on, and comparing the whole of it also catches a line that should not be there.
    TestSupport::ReportCapture reports;
    Mount(p);
    EXPECT_EQ(reports.text(), "Breakaway platform 000000000000008a: mounted\n");
    Mount(p);
    EXPECT_EQ(reports.text(), "Breakaway platform 000000000000008a: mounted\n") << "the countdown runs";
    ASSERT_GT(UntilState(p, P::eWarn, 0.1f), 0);
    EXPECT_EQ(reports.text(), "Breakaway platform 000000000000008a: mounted\n") << "a warning is no break";
    ASSERT_GT(UntilState(p, P::eDisappear, 0.1f), 0);
    EXPECT_EQ(reports.text(), std::string("Breakaway platform 000000000000008a: mounted\n") +
                                  "Breakaway platform 000000000000008a: " + c.words + "\n");
    platform.reset();
  }
}

TEST_F(BreakawayTest, TheShakeIsATriangleOfATenthAlongItsAxis) {
  Recipe r;
  r.delay = 0.0f;
  // The loop below covers one second, so a warning of ten seconds cannot end in the middle of it.
  r.warnDuration = 10.0f;
  P& p = Make(r);
  Mount(p);
  p.Update(0.01f);
  ASSERT_EQ(p.breakawayState, P::eWarn);
  // Each update moves the offset by 4.8 / 600 = 0.008. A climb from -0.1 to 0.1 therefore takes 25
  // updates, and 600 updates hold 24 climbs.
  const float dt = 1.0f / 600.0f;
  // Taken after the update that entered the warning, so the first comparison in the loop is
  // between two shaking positions.
  float last = p.dispDist;
  int flips = 0;
  for (int i = 0; i < 600; ++i) {
    p.Update(dt);
    EXPECT_LE(p.dispDist, 0.1f + 1e-6f);
    EXPECT_GE(p.dispDist, -0.1f - 1e-6f);
    // The offset only climbs or wraps, so a smaller value than before marks a wrap, and it must
    // land exactly on -0.1.
    if (p.dispDist < last) {
      ++flips;
      EXPECT_FLOAT_EQ(p.dispDist, -0.1f) << "wraps to the far side";
    } else {
      EXPECT_NEAR(p.dispDist - last, 4.8f * dt, 1e-5f) << "climbs at 4.8 a second";
    }
    last = p.dispDist;
    // The axis turns over at each wrap: the offset swings both ways.
    const xVec3 offset = p.dispDir * p.dispDist;
    // The warning axis is world Y, so the shake is added to the resting height of 2. The direction
    // must be read after the update, since a wrap turns it over.
    EXPECT_FLOAT_EQ(p.GetCollEnt()->GetMat()->pos.y, 2.0f + offset.y);
  }
  // One wrap more or less is allowed, since the shake need not start at the bottom of a climb and
  // the steps are rounded.
  EXPECT_NEAR(flips, 24, 1) << "a swing of 0.2 at 4.8 a second: 24 in a second";
}

TEST_F(BreakawayTest, APhaseOfNoLengthAppliesItsWholeChangeInItsFirstUpdate) {
  struct Case {
    u32 breakType;
    float distance, angle;
    u32 appearType;
  };
  // Each break is paired with the appearance that undoes it, with the same distance and angle, so
  // the platform should end where it began.
  for (const Case& c : {Case{Vuva::kBreakTranslate, 3.0f, 0.0f, Vuva::kAppearTranslateBack},
                        Case{Vuva::kBreakRotate, 0.0f, 90.0f, Vuva::kAppearRotateBack},
                        Case{Vuva::kBreakFadeOut, 0.0f, 0.0f, Vuva::kAppearFadeIn}}) {
    SCOPED_TRACE(c.breakType);
    Recipe r;
    r.delay = 0.0f;
    r.warning = Vuva::kWarnNone;
    r.breakType = c.breakType;
    r.breakDuration = 0.0f;
    r.breakDistance = c.distance;
    r.breakAngle = c.angle;
    r.appearType = c.appearType;
    r.appearDuration = 0.0f;
    r.appearDistance = c.distance;
    r.appearAngle = c.angle;
    r.reappear = 0.0f;
    P& p = Make(r);
    Mount(p);
    ASSERT_GT(UntilState(p, P::eDisappear, 0.01f), 0);
    // With a length of zero there is no rate to multiply by the time step. The full change has to
    // be applied in this one update, whatever its dt.
    p.Update(0.01f);
    EXPECT_EQ(p.breakawayState, P::eGone) << "one update";
    World::xJQModel* m = p.jqModel.data;
    ASSERT_NE(m, nullptr);
    if (c.breakType == Vuva::kBreakTranslate) {
      // The platform rests at x = 1 and slides 3 along world X, so the model must stand at 4.
      EXPECT_FLOAT_EQ(m->Mat.pos.x, 1.0f + 3.0f) << "the whole distance";
    } else if (c.breakType == Vuva::kBreakRotate) {
      // A quarter turn about X carries the up vector from Y onto Z. The absolute value accepts a
      // turn in either direction.
      EXPECT_NEAR(std::fabs(m->Mat.up.z), 1.0f, 1e-5f) << "the whole quarter turn";
    } else {
      // The w component is the model's opacity, 0 after the fade out. It is checked again at 1
      // after reappearing, for the slide and the turn as well.
      EXPECT_FLOAT_EQ(m->colorMultiplier.w, 0.0f);
    }
    ASSERT_GT(UntilState(p, P::eReappear, 0.01f), 0);
    p.Update(0.01f);
    EXPECT_EQ(p.breakawayState, P::eNormal) << "back in one update";
    EXPECT_FLOAT_EQ(m->colorMultiplier.w, 1.0f);
    EXPECT_FLOAT_EQ(p.mat.pos.x, 1.0f) << "at rest where it started";
  }
}

TEST_F(BreakawayTest, TheObjectTablesGiveEachBreakawaySetItsTableOnce) {
  // Registers the object tables globally; the last line of the test clears them again, so that
  // later tests do not find them.
  zObjectAnimTablesRegister();
  xAnimSetObjectTables& tables = xAnimSetGetObjectTables();
  xAnimTable* t = tables.CreateBreakawayTable(0x5E7);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Name, "Breakaway");
  // Asking again for the same set must return the same pointer, so states and transitions are not
  // built twice.
  EXPECT_EQ(tables.CreateBreakawayTable(0x5E7), t) << "once per animation set";
  EXPECT_EQ(P::FindAnimTable(0x5E7), t);
  struct Want {
    const char* state;
    u32 flags;
    const char* next;  // where its transition leads, or null
  };
  // Idle and gone have no default transition and hold until the platform leaves them. The other
  // three each run into the next state when their animation ends.
  for (const Want& w : {Want{"BreakawayIdle", 0x10, nullptr}, Want{"BreakawayGone", 0x10, nullptr},
                        Want{"BreakawayWarn", 0x20, "BreakawayDisappear"},
                        Want{"BreakawayDisappear", 0x20, "BreakawayGone"},
                        Want{"BreakawayAppear", 0x20, "BreakawayIdle"}}) {
    SCOPED_TRACE(w.state);
    const xAnimState* st = xAnimTableGetStateByName(t, w.state);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->Flags, w.flags);
    if (!w.next) {
      EXPECT_EQ(st->Default, nullptr);
      continue;
    }
    ASSERT_NE(st->Default, nullptr);
    const xAnimTransition* tr = st->Default->T;
    EXPECT_STREQ(tr->Dest->Name, w.next);
    EXPECT_EQ(tr->Flags, 0x10u);
    // The expected value is one over a blend of 0.3, about 3.33.
    EXPECT_NEAR(tr->BlendRecip, 1.0f / 0.3f, 1e-4f);
    ASSERT_NE(tr->Callback, nullptr);
  }
  // The end callbacks drive the platform: warn ends in disappearing.
  P& p = Make({});
  // The state is set directly, with no mount or countdown, because only the callback is under
  // test. It is called by hand with a null second argument and the platform as the object.
  p.ChangeState(P::eWarn);
  const xAnimState* warn = xAnimTableGetStateByName(t, "BreakawayWarn");
  warn->Default->T->Callback(warn->Default->T, nullptr, &p);
  EXPECT_EQ(p.breakawayState, P::eDisappear);

  tables.RemoveBreakawayTable(0x5E7);
  // After removal the lookup gives null, which shows that FindAnimTable and the object tables
  // share one store.
  EXPECT_EQ(P::FindAnimTable(0x5E7), nullptr);
  xAnimSetSetObjectTables(nullptr);
}

TEST_F(BreakawayTest, MountingOneOfAGroupStartsEveryMemberOnceEvenWithoutADelay) {
  Recipe r;
  // With no delay the timer is 0 from the start, so it cannot tell a member that has begun from
  // one that has not. The mounted flag has to stop the group from mounting a member again.
  r.delay = 0.0f;
  r.group = 0x8F;
  // These platforms are put into the world by ID instead of coming from Make, because the group
  // names its members by ID. Each record carries the same ID it is inserted under.
  auto* a = Activate<P>(Insert(0x8A, Tools::TypeHash("BreakawayPlatform"), Record::Write(r, 0x8A)));
  auto* b = Activate<P>(Insert(0x8B, Tools::TypeHash("BreakawayPlatform"), Record::Write(r, 0x8B)));
  ASSERT_TRUE(a && b);
  // The group exists before either Setup runs, and after Setup the platform must have found it.
  Group(0x8F, {.items = {0x8A, 0x8B}});
  a->Setup();
  b->Setup();
  ASSERT_NE(a->breakawayGroup, nullptr);
  {
    // The capture covers only the mount. Exactly two lines are expected although one platform was
    // mounted, and a third would mean that a member passed the event back.
    TestSupport::ReportCapture reports;
    Mount(*a);
    EXPECT_EQ(reports.text(),
              "Breakaway platform 000000000000008a: mounted\nBreakaway platform 000000000000008b: mounted\n")
        << "each mounted once, and no chain of deliveries too deep";
  }
  EXPECT_EQ(a->mounter, &rider);
  EXPECT_TRUE(a->mounted);
  EXPECT_TRUE(b->mounted) << "the group's other member starts too";
  a->Update(0.01f);
  b->Update(0.01f);
  EXPECT_EQ(a->breakawayState, P::eWarn);
  EXPECT_EQ(b->breakawayState, P::eWarn);
}

// A resting platform skips its matrix work, but not while a show is
// pending: hidden and shown again, its model appears two updates later.
TEST_F(BreakawayTest, ARestingPlatformShownAgainAppearsTwoUpdatesLater) {
  P& p = Make({});
  // A few updates let the platform settle; both this update's skip flag and the last one's must be
  // set before the show is tried.
  for (int i = 0; i < 3; ++i) p.Update(0.1f);
  ASSERT_TRUE(p.skipUpdate && p.lastSkipUpdate) << "resting: nothing to do";
  ASSERT_TRUE(p.visible);
  ASSERT_EQ(p.visDelay, 0);
  zEntEvent(&p, eEvent_Collision_Visible_Off);
  EXPECT_FALSE(p.visible);
  // Showing sets visDelay to 2, and each update takes one off. If the skip also stopped this
  // count, the model would never come back.
  zEntEvent(&p, eEvent_Collision_Visible_On);
  EXPECT_EQ(p.visDelay, 2);
  p.Update(0.1f);
  EXPECT_EQ(p.visDelay, 1) << "not yet";
  p.Update(0.1f);
  EXPECT_EQ(p.visDelay, 0) << "shown on the second update";
  EXPECT_TRUE(p.visible);
}

// The scene culls every entity with a model by its distance to the cameras;
// a platform the level asks to keep updating takes its own rule at reset,
// and "SetUpdateDistance" changes it.
TEST_F(BreakawayTest, AForcedUpdateDistanceRulesTheDistanceCullAtResetAndByEvent) {
  constexpr u32 kSetUpdateDistance = 0x6A2568C4;  // xStrHash("SetUpdateDistance")
  constexpr float kSceneDefault = 50.0f * 50.0f;
  struct Case {
    const char* what;
    u8 force;
    float value;
    bool active;            // with no camera near
    float distanceSquared;  // -1: no distance rule
  };
  const Case cases[] = {
      {"not asked: the scene's rule", 0, 0.0f, false, kSceneDefault},
      {"asked without a distance: always", 1, 0.0f, true, -1.0f},
      {"asked with a distance: its square", 1, 12.0f, false, 144.0f},
  };
  // The rule is recognised by the callback stored in the platform's entry. With a distance, the
  // stored data must hold its square; without one, any callback other than the distance one is
  // accepted.
  auto expectRule = [](P& p, float distanceSquared) {
    const xUpdateCullEnt* e = xUpdateCull_FindEntry(globals.updateMgr, &p);
    ASSERT_NE(e, nullptr);
    if (distanceSquared < 0.0f) {
      EXPECT_NE(e->update_cull_cb, &xUpdateCull_DistanceSquaredCB);
    } else {
      EXPECT_EQ(e->update_cull_cb, &xUpdateCull_DistanceSquaredCB);
      EXPECT_FLOAT_EQ(xUpdateCull_DistanceOf(e->cbdata), distanceSquared);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recipe r;
    r.forceUpdateDistance = c.force;
    r.updateDistance = c.value;
    P& p = Make(r);
    ASSERT_NE(p.jqModel.data, nullptr) << "culled by its model's distance";
    void* objects[] = {&p};
    globals.updateMgr = xUpdateCull_Init(objects, 1, nullptr, 0);
    ASSERT_NE(globals.updateMgr, nullptr);
    // The scene's default is set before Reset, so the test can see whether Reset leaves it alone,
    // as in the first case, or replaces it.
    xUpdateCull_SetCB(globals.updateMgr, &p, xUpdateCull_DistanceSquaredCB, xUpdateCull_DistanceData(kSceneDefault));
    p.Reset(false);
    expectRule(p, c.distanceSquared);
    xUpdateCull_Update(globals.updateMgr, 100);
    EXPECT_EQ(xUpdateCull_IsActive(globals.updateMgr, &p), c.active);

    Vuva::EventAny d(4);
    // The event carries a plain distance and the entry keeps its square, so 3 becomes 9. This
    // holds in all three cases, even for a platform whose record did not ask for a rule.
    d.SetF32(0, 3.0f);
    zEntEvent(&p, kSetUpdateDistance, &d);
    expectRule(p, 9.0f);
    // A distance of 0 removes the distance rule, just as a record that asks without a distance
    // does at reset.
    d.SetF32(0, 0.0f);
    zEntEvent(&p, kSetUpdateDistance, &d);
    expectRule(p, -1.0f);
    xUpdateCull_Update(globals.updateMgr, 100);
    EXPECT_TRUE(xUpdateCull_IsActive(globals.updateMgr, &p)) << "kept updating";
    // The manager lists this platform, which the next Make destroys, so the global is cleared
    // before the next case.
    globals.updateMgr = nullptr;
  }
}

}  // namespace
}  // namespace breakaway_test
