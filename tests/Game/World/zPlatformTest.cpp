// Moving platforms: a record written by the tools is fixed up (its motion
// union read by its type) and builds a platform through its row; free-motion
// commands (never-ending, immediate, timed with their profiles, channels
// together, restarts, pause and resume, absolute turns, turns to an
// orientation, moves to an object's place); the mechanism's arrival events;
// conveyors pushing the players they drive; teeters under one or more
// players, idle and tilting back; the saved bits; the look, animation, jaw,
// path and update-distance events.
#include "Game/World/zPlatform.h"
#include "Core/x/xAnimFX.h"

#include "Game/Scene/zEntEvents.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zVazUruvinLink.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Core/x/xUpdateCull.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zJawFlapper.h"
#include "Core/x/xserializer.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/PlatformFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform_test {
namespace {

// Builds moving platforms from records written by the tools and drives them with events and fixed
// time steps, then checks their matrix, flags and the events they received. A Recipe picks the
// platform type and fills that type's part of the motion union; Record lays the bytes out in low
// memory, and the fixture's Make turns them into a set-up platform. Command and Event send events
// by hashed name, Update advances time and numbers the updates, and each event is logged with that
// number before the platform handles it. Later fixtures add free motion by default, or players to
// stand on the platform. A platform starts at (1, 2, 3), which many expected positions build on.
struct Recipe {
  u8 type = kPlatFM;
  u16 motionFlags = 0;
  std::function<void(Tools::SchemaWriter::Node&)> motion;  // the union member's fields
  u64 destructible = 0;                                     // a destructible record's uid
};

// A record in low memory, fixed up as loading does.
class Record {
 public:
  // Keeps the written bytes and converts a copy of them in place. The block comes from the global
  // heap because the record's pointers are 32-bit words: Schema::Fix is given the block's own
  // address as such a word to base them on. The result lands in fixed, which Make checks before
  // using the record.
  explicit Record(const Recipe& r, u64 uid = 0x70) : bytes(Write(r, uid)) {
    block_ = static_cast<u8*>(Memory::AllocGlobalHeap(static_cast<u32>(bytes.size()), Memory::GlobalHeap, 32,
                                                      eMemMgrTag_EntityMisc, false));
    std::memcpy(block_, bytes.data(), bytes.size());
    fixed = Schema::Fix(Vuva::kPlatformRecord, block_, static_cast<u32>(bytes.size()),
                        Platform::AddressToWord(block_));
  }
  static std::vector<u8> Write(const Recipe& r, u64 uid) {
    return TestSupport::PlatformBlob(uid, r.type, r.motionFlags, r.motion, r.destructible);
  }
  // The record owns its heap block, and copying is deleted below because two records would free
  // the same one.
  ~Record() { Memory::FreeGlobalHeap(block_, Memory::GlobalHeap); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  void* asset() const { return block_; }
  std::vector<u8> bytes;
  bool fixed = false;

 private:
  u8* block_;
};

// One logged event. Its update number is the fixture's counter at the time, so an event sent
// between two updates carries the number of the earlier one.
struct Sent {
  u32 event;
  int update;  // the update it was sent in
};

class PlatformTest : public TestSupport::ObjectWorld {
 protected:
  // Replaces the current platform with one built from the recipe. The event hook goes in before
  // set-up and the log is cleared after it, so events that set-up sends do not count in a test. A
  // reference kept from an earlier call is dead once this runs again. The updates counter is not
  // restarted, which matters when a test calls Make more than once and asks for update numbers.
  zPlatform& Make(const Recipe& r) {
    record = std::make_unique<Record>(r);
    EXPECT_TRUE(record->fixed);
    World::Entity* e = Vuva::xPlatformAsset::Create(nullptr, record->asset());
    platform.reset(dynamic_cast<zPlatform*>(e));
    EXPECT_NE(platform, nullptr);
    // eventFunc is a plain function pointer, so the lambda can capture nothing and reaches the
    // fixture through this static.
    current = this;
    // Every event the platform gets is recorded, then handled as usual.
    platform->eventFunc = [](xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
      current->sent.push_back({event, current->updates});
      zPlatformEventCB(from, to, event, params);
    };
    zPlatform_Setup(platform.get(), nullptr);
    sent.clear();
    return *platform;
  }
  // The counter goes up before the step, so events sent during the first update carry 1.
  void Update(float dt, int n = 1) {
    for (int i = 0; i < n; ++i) {
      ++updates;
      zPlatform_Update(platform.get(), nullptr, dt);
    }
  }
  // A command of four floats.
  void Command(const char* name, float a, float b = 0, float c = 0, float d = 0) {
    Vuva::EventAny p(16);
    p.SetF32(0, a);
    p.SetF32(4, b);
    p.SetF32(8, c);
    p.SetF32(12, d);
    zEntEvent(platform.get(), platform.get(), xStrHash(name), &p);
  }
  void Event(const char* name) { zEntEvent(platform.get(), platform.get(), xStrHash(name)); }
  // Counts what the platform received since Make or the last sent.clear(), whether the test or the
  // platform itself sent it.
  int Count(const char* name) const {
    int n = 0;
    for (const Sent& s : sent) n += s.event == xStrHash(name);
    return n;
  }
  // The update a finish event came in, or -1.
  int When(const char* name) const {
    // The first match wins, so a repeated event does not move the answer. Tests that care about
    // repeats also check Count.
    for (const Sent& s : sent)
      if (s.event == xStrHash(name)) return s.update;
    return -1;
  }
  // The live matrix and not a copy: the conveyor test writes rows through it to turn the belt.
  xMat4x3& Mat() { return *platform->GetMat(); }
  // The platform goes before the record it was built from, and both before the world underneath
  // them is taken down.
  void TearDown() override {
    platform.reset();
    record.reset();
    ObjectWorld::TearDown();
  }

  static PlatformTest* current;
  std::unique_ptr<Record> record;
  std::unique_ptr<zPlatform> platform;
  std::vector<Sent> sent;
  int updates = 0;
};
PlatformTest* PlatformTest::current = nullptr;

TEST_F(PlatformTest, ARecordWrittenByTheToolsIsFixedUpWithItsMotionReadByTypeAndBuildsAPlatform) {
  // The hash of the type's name must lead to the platform's row, and that row must have both the
  // callback that converts a record and the one that creates the object.
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("Platform")), Util::RTTID_Platform);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Platform].fixCB, nullptr);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Platform].createCB, nullptr);
  Recipe teeter;
  teeter.type = kPlatTeeter;
  // Two flags with different destinations: the collision flag ends up in chkby, while the other is
  // carried over into plat_flags beside the rideable bit.
  teeter.motionFlags = kPlatMotionCollisionOn | kPlatMotion4000;
  teeter.motion = [](Tools::SchemaWriter::Node& m) {
    m.Embed("Teeter").Set("MaxTilt", 30.0f).Set("Speed", 45.0f).Set("TiltBack", 1);
  };
  zPlatform& p = Make(teeter);
  EXPECT_EQ(p.id, 0x70u);
  EXPECT_EQ(p.baseType, 112u);
  EXPECT_EQ(p.subType, kPlatTeeter);
  const Vuva::Teeter_Type t = p.PlatAsset()->Teeter();
  EXPECT_FLOAT_EQ(t.MaxTilt, 30.0f);
  EXPECT_FLOAT_EQ(t.Speed, 45.0f);
  EXPECT_EQ(t.TiltBack, 1);
  EXPECT_FLOAT_EQ(Mat().pos.y, 2.0f);
  EXPECT_EQ(p.plat_flags, kPlatRideable | kPlatMotionFlag4000);
  EXPECT_EQ(p.chkby & 0x18, 0x18) << "MotionFlags 0x400 turns collision on";
  EXPECT_EQ(p.fmrt, nullptr) << "only free motion has run-time channels";

  Recipe mp;
  mp.type = kPlatMovePoint;
  mp.motion = [](Tools::SchemaWriter::Node& m) {
    m.Embed("MP").SetU64("StartingMovePoint", 0x1234).Set("Speed", 2.5f);
  };
  // The same bytes of the union are now read as a move point's fields, chosen by type. The
  // reference p belongs to the previous platform and is not used past this line.
  zPlatform& q = Make(mp);
  EXPECT_EQ(static_cast<u64>(q.plat_asset->mp.StartingMovePoint), 0x1234u);
  EXPECT_FLOAT_EQ(q.plat_asset->mp.Speed, 2.5f);
  EXPECT_EQ(q.chkby, 0) << "without 0x400 collision is off";
}

// An empty recipe means a free-motion platform, the default type, so these tests can send commands
// at once.
class FreeMotionTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Make({});
  }
};

TEST_F(FreeMotionTest, ACommandOfDuration0NeverCompletes) {
  Command("TranslWorldX", 5.0f, 0.0f);
  // A hundred seconds of updates. The channel's bit stays set and the platform counts as moving,
  // yet it stays at x = 1: with a duration of 0 the change of 5 is never applied.
  Update(0.1f, 1000);
  EXPECT_EQ(platform->fmrt->animChannelFlags, 0x8u);
  EXPECT_EQ(Count("TranslWorldXDone"), 0);
  EXPECT_NEAR(Mat().pos.x, 1.0f, 1e-4f);
  EXPECT_EQ(platform->moving, 1);
}

TEST_F(FreeMotionTest, ANegativeDurationIsAppliedWholeInTheNextUpdateWhichReportsItsEnd) {
  // The command itself moves nothing. The next update adds the whole 4, taking y from 2 to 6,
  // sends the event and clears the channel. The acceleration times of 0.5 play no part in a move
  // without duration.
  Command("TranslWorldY", 4.0f, -1.0f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(Mat().pos.y, 2.0f) << "nothing before the update";
  Update(0.1f);
  EXPECT_FLOAT_EQ(Mat().pos.y, 6.0f);
  EXPECT_EQ(When("TranslWorldYDone"), 1);
  EXPECT_EQ(platform->fmrt->animChannelFlags, 0u);
  Update(0.1f);
  EXPECT_FLOAT_EQ(Mat().pos.y, 6.0f);
  EXPECT_EQ(Count("TranslWorldYDone"), 1);
}

TEST_F(FreeMotionTest, TimedCommandsCoverExactlyTheirChange) {
  // The cases cover no ramps, equal ramps, one ramp over the whole duration and ramps of 1.5 and
  // 1.0 that together exceed the duration of 2. Each must still land on its change in exactly
  // duration / dt updates, such as 1.25 / 0.0078125 = 160.
  struct Case {
    float change, duration, accel, decel, dt;
  } cases[] = {{3.0f, 1.0f, 0.0f, 0.0f, 0.125f},  {3.0f, 1.0f, 0.25f, 0.25f, 0.0625f},
               {-2.0f, 0.5f, 0.5f, 0.0f, 0.03125f}, {1.0f, 2.0f, 1.5f, 1.0f, 0.25f},
               {6.0f, 1.25f, 0.4f, 0.3f, 0.0078125f}};
  // Step lengths that add up exactly, so the updates taken are known.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.accel);
    Make({});
    Command("TranslWorldZ", k.change, k.duration, k.accel, k.decel);
    int n = 0;
    // The limit of 1000 keeps a channel that never ends from hanging the test; the count compared
    // below then fails instead.
    while (platform->fmrt->animChannelFlags && n < 1000) {
      Update(k.dt);
      ++n;
    }
    EXPECT_EQ(n, static_cast<int>(k.duration / k.dt));
    EXPECT_NEAR(Mat().pos.z, 3.0f + k.change, 1e-4f);
    EXPECT_EQ(Count("TranslWorldZDone"), 1);
  }
}

TEST_F(FreeMotionTest, AProfileAcceleratesCruisesAndDecelerates) {
  // Ramps of 0.5 s at both ends of 2 s cover as much as 1.5 s at full speed, so the peak is 3 /
  // 1.5 = 2. Speed rises by 4 per second, reaching 0.4 after the first 0.1 s. Averaged over that
  // step this gives 0.2 x 0.1 = 0.02 units, and the last step mirrors it.
  Command("TranslWorldX", 3.0f, 2.0f, 0.5f, 0.5f);  // peak speed 2
  std::vector<float> steps;
  float last = Mat().pos.x;
  for (int i = 0; i < 20; ++i) {
    Update(0.1f);
    steps.push_back(Mat().pos.x - last);
    last = Mat().pos.x;
  }
  EXPECT_NEAR(steps[0], 0.5f * 0.4f * 0.1f, 1e-5f) << "rising: speed 0 to 0.4 over the first step";
  EXPECT_NEAR(steps[10], 0.2f, 1e-5f) << "cruising at peak speed 2";
  EXPECT_NEAR(steps[19], 0.5f * 0.4f * 0.1f, 1e-5f) << "falling to 0";
}

TEST_F(FreeMotionTest, TwoChannelsRunTogetherAndFinishApartEachWithItsEvent) {
  Command("TranslWorldX", 1.0f, 0.5f);
  Command("RotWorldY", 90.0f, 1.0f);
  // At 0.125 s a step, half a second ends in update 4 and a full second in update 8. The four
  // updates after that would show an event sent twice. StopMoving waits for the last channel,
  // hence its 8.
  Update(0.125f, 12);
  EXPECT_EQ(When("TranslWorldXDone"), 4);
  EXPECT_EQ(When("RotWorldYDone"), 8);
  EXPECT_EQ(Count("TranslWorldXDone"), 1);
  EXPECT_EQ(Count("RotWorldYDone"), 1);
  EXPECT_NEAR(Mat().pos.x, 2.0f, 1e-4f);
  EXPECT_NEAR(Mat().at.x, 1.0f, 1e-4f) << "turned 90 degrees about world Y";
  EXPECT_EQ(When("StopMoving"), 8);
}

TEST_F(FreeMotionTest, ASecondCommandOnAChannelRestartsIt) {
  Command("TranslWorldX", 10.0f, 1.0f);
  Update(0.125f, 4);
  const float half = Mat().pos.x;
  EXPECT_NEAR(half, 6.0f, 1e-4f);
  // After half of the first move the platform is at 1 + 10 / 2 = 6. The new command drops the
  // remaining 5 units and starts its own second, so it ends in update 12 at x = 7.
  Command("TranslWorldX", 1.0f, 1.0f);
  Update(0.125f, 4);
  EXPECT_EQ(Count("TranslWorldXDone"), 0) << "the restarted channel runs its own full time";
  Update(0.125f, 4);
  EXPECT_EQ(When("TranslWorldXDone"), 12);
  EXPECT_NEAR(Mat().pos.x, half + 1.0f, 1e-4f) << "only the new change, from where it stood";
}

TEST_F(FreeMotionTest, StopPausesAllChannelsAndRunResumesThemWhereTheyWere) {
  Command("TranslWorldX", 1.0f, 1.0f);
  Command("TranslWorldY", 2.0f, 1.0f);
  Update(0.1f, 4);
  // Four of ten steps are done when it stops. The twenty updates in between must use up no time on
  // either channel, since six more after Run finish both.
  Event("Stop");
  const xVec3 paused = Mat().pos;
  Update(0.1f, 20);
  EXPECT_FLOAT_EQ(Mat().pos.x, paused.x);
  EXPECT_FLOAT_EQ(Mat().pos.y, paused.y);
  EXPECT_EQ(Count("TranslWorldXDone"), 0);
  Event("Run");
  Update(0.1f, 6);
  EXPECT_EQ(Count("TranslWorldXDone"), 1);
  EXPECT_EQ(Count("TranslWorldYDone"), 1);
  EXPECT_NEAR(Mat().pos.x, 2.0f, 1e-4f);
  EXPECT_NEAR(Mat().pos.y, 4.0f, 1e-4f);
}

TEST_F(FreeMotionTest, RotToAbsoluteTurnsTheShortWayRound) {
  // The clean-up after each command rounds the rows to hundredths, which
  // moves the angle by a few thousandths of a radian.
  Command("RotWorldY", -170.0f, -1.0f);
  Update(0.125f);
  EXPECT_NEAR(std::atan2(Mat().at.x, Mat().at.z), -170.0f * 0.0174533f, 0.005f);
  Command("RotToAbsoluteY", 170.0f, 1.0f);
  // From -170 to 170 degrees is +340, or -20 the other way round. The channel stores the shorter
  // turn, in radians, as soon as the command arrives.
  EXPECT_NEAR(platform->fmrt->total_change[10], -20.0f * 0.0174533f, 0.005f) << "not +340 degrees";
  Update(0.125f, 8);
  EXPECT_NEAR(std::atan2(Mat().at.x, Mat().at.z), 170.0f * 0.0174533f, 0.005f);
}

TEST_F(FreeMotionTest, TheMatrixIsCleanedToHundredthsWhenAChannelFinishes) {
  // Half way, x is 1.061728, which is plainly not a whole number of hundredths. At the end
  // 1.123456 is rounded to 1.12.
  Command("TranslWorldX", 0.123456f, 0.25f);
  Update(0.125f, 1);
  EXPECT_GT(std::fabs(Mat().pos.x * 100 - std::round(Mat().pos.x * 100)), 1e-3f) << "not cleaned while running";
  Update(0.125f, 1);
  EXPECT_FLOAT_EQ(Mat().pos.x, 1.12f);
  // Scaling makes the up row two units long. The clean-up must not bring it back to unit length,
  // and the left row must stay as it was.
  Command("ScaleY", 2.0f, -1.0f);
  Update(0.125f);
  EXPECT_NEAR(Mat().up.y, 2.0f, 1e-5f) << "the row length is kept";
  EXPECT_NEAR(Mat().left.x, 1.0f, 1e-5f);
}

TEST_F(FreeMotionTest, FreeMotionCommandsAtOtherKindsAreIgnored) {
  Recipe mech;
  mech.type = kPlatMech;
  // Not running from set-up keeps the mechanism itself still, so a change in x could come only
  // from the command.
  mech.motionFlags = kPlatMotionNoRunAtSetup;
  Make(mech);
  Command("TranslWorldX", 5.0f, -1.0f);
  Update(0.1f);
  EXPECT_FLOAT_EQ(Mat().pos.x, 1.0f);
  EXPECT_EQ(Count("TranslWorldXDone"), 0);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// A mechanism sliding 2 units along X in one second, with half a second of waiting before it
// returns. The flags decide whether it returns and whether it stops at the end. From x = 1 its far
// end is x = 3.
Recipe Mechanism(u8 flags) {
  Recipe r;
  r.type = kPlatMech;
  r.motion = [flags](Tools::SchemaWriter::Node& m) {
    m.Embed("Mech")
        .Set("MechType", kMechSlide)
        .Set("flags", flags)
        .Set("SlideAxis", 0)
        .Set("SlideDistance", 2.0f)
        .Set("SlideDuration", 1.0f)
        .Set("ReturnDelay", 0.5f);
  };
  return r;
}

// The events of the mechanism's own reports, in order.
std::vector<u32> Reports(const std::vector<Sent>& sent) {
  // Keeps the order in which the reports came and leaves out the other events, such as StartMoving
  // and StopMoving, which the tests count separately.
  std::vector<u32> out;
  for (const Sent& s : sent)
    for (const char* name : {"Arrive", "ArriveHalfway", "StartMovingHalfway"})
      if (s.event == xStrHash(name)) out.push_back(s.event);
  return out;
}

TEST_F(PlatformTest, AMechanismReportsItsArrivalsAndRunAtEitherEndRestartsIt) {
  // Out, wait, back, stopped at the start.
  Make(Mechanism(kMechReturns | kMechStopsAtEnd));
  // One cycle is a second out, half a second of waiting and a second back: 20 updates of 0.125 s.
  // Forty leave plenty of time for a second cycle to show up if it did not stop at the start.
  Update(0.125f, 40);
  EXPECT_EQ(platform->motion.mech.state, kMechStoppedStart);
  EXPECT_EQ(Reports(sent), (std::vector<u32>{xStrHash("ArriveHalfway"), xStrHash("StartMovingHalfway"),
                                             xStrHash("Arrive")}));
  EXPECT_EQ(Count("StartMoving"), 2) << "out, and back after the wait";
  EXPECT_EQ(Count("StopMoving"), 2);
  sent.clear();
  Event("Run");
  EXPECT_EQ(platform->motion.mech.state, kMechSlideForth) << "stopped at the start: restarted";
  Update(0.125f, 4);
  EXPECT_GT(Mat().pos.x, 1.5f) << "sliding out again";

  // Out once, stopped at the far end.
  Make(Mechanism(kMechStopsAtEnd));
  Update(0.125f, 20);
  EXPECT_EQ(platform->motion.mech.state, kMechStoppedFar);
  EXPECT_EQ(Reports(sent), (std::vector<u32>{xStrHash("ArriveHalfway")}));
  const float far = Mat().pos.x;
  EXPECT_NEAR(far, 3.0f, 1e-4f);
  Event("Run");
  EXPECT_EQ(platform->motion.mech.state, kMechSlideForth) << "stopped at the far end: its cycle restarted";
  Update(0.125f, 20);
  EXPECT_NEAR(Mat().pos.x, far + 2.0f, 1e-4f) << "a whole slide again, from where it stood";
  EXPECT_EQ(Reports(sent), (std::vector<u32>{xStrHash("ArriveHalfway"), xStrHash("ArriveHalfway")}))
      << "entering the slide with bit 0x2 sends no Arrive";
}

TEST_F(PlatformTest, StopHoldsAMechanismAndRunLetsItGoOn) {
  Make(Mechanism(kMechReturns));
  Update(0.125f, 2);
  Event("Stop");
  const float held = Mat().pos.x;
  // Ten updates are longer than the rest of the slide, so a mechanism that kept counting time
  // while stopped would give itself away here or after Run.
  Update(0.125f, 10);
  EXPECT_FLOAT_EQ(Mat().pos.x, held);
  Event("Run");
  Update(0.125f, 2);
  EXPECT_GT(Mat().pos.x, held);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, SaveAndLoadKeepTheEnabledAndTheVisibleBit) {
  Make({});
  static const st_SERIAL_PERCID_SIZE kTable[] = {{0x474C424C, 16}, {0, 0}};
  for (bool enabled : {true, false})
    for (bool visible : {true, false}) {
      SCOPED_TRACE(enabled * 2 + visible);
      if (enabled)
        platform->baseFlags |= eBaseFlag_Enabled;
      else
        platform->baseFlags &= static_cast<u16>(~eBaseFlag_Enabled);
      if (visible)
        xEntShow(platform.get());
      else
        xEntHide(platform.get());
      // Each of the four combinations gets its own serialiser session, so a load cannot read the
      // bits saved for the combination before.
      xSerialReset();
      ASSERT_EQ(xSerialStartup(1, kTable), 1);
      xSerial s;
      s.setClient(0x474C424C, 0);
      zPlatform_Save(platform.get(), &s);
      // Both bits are flipped after saving, so the load has to set them from the saved data;
      // leaving the platform as it is would fail in all four cases.
      platform->baseFlags ^= eBaseFlag_Enabled;
      platform->flags ^= eEntFlag_Visible;
      xSerial r;
      r.setClient(0x474C424C, 0);
      zPlatform_Load(platform.get(), &r);
      EXPECT_EQ((platform->baseFlags & eBaseFlag_Enabled) != 0, enabled);
      EXPECT_EQ(xEntIsVisible(platform.get()), visible);
      xSerialReset();
    }
}

TEST_F(PlatformTest, ASwapTheDestructibleAsksForIsAppliedWithTheNextEvent) {
  Make({});
  zDestructible d{};
  World::ModelInstanceAsset swapTo{};
  swapTo.modelPrototypeID = 0xA7;
  d.swapModel = true;
  d.modelInstanceSwap = &swapTo;
  // A hand-made destructible that merely asks for a swap. Nothing happens until the platform gets
  // an event, and "On" is just some event that brings the request to its attention.
  platform->destructible = &d;
  const World::xJQModel* before = platform->jqModel.data;
  Event("On");
  EXPECT_FALSE(d.swapModel);
  EXPECT_TRUE(d.didSwapModel);
  EXPECT_NE(platform->jqModel.data, before) << "a new render model";
  // The reset brings back the record's model.
  d.active = false;
  const World::xJQModel* swapped = platform->jqModel.data;
  // The destructible lives on this test's stack, so it is detached before the reset. modelSwapped
  // is set by hand to give the reset a swap to undo.
  platform->destructible = nullptr;
  platform->modelSwapped = true;
  platform->Reset();
  EXPECT_NE(platform->jqModel.data, swapped);
  EXPECT_FALSE(platform->modelSwapped);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// A rider that keeps the driver matrix each drive pass hands it.
class Rider : public xEnt {
 public:
  // Gives the rider what it needs to be attached without a record of its own: an id for the report
  // line, the enabled and entity flags, and a model.
  Rider() : xEnt(nullptr) {
    xBaseInit(this);
    id = 0x71;
    baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
    jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  }
  // Records where the driver stands and moves nothing, so the number of entries is the number of
  // drive passes that had a move to pass on.
  void DriveCauseMove(xMat4x3* parent, xMat4x3*, xMat4x3*, xMat4x3*, bool, bool, float, int, float) override {
    handed.push_back(parent->pos);
  }
  std::vector<xVec3> handed;
};

TEST_F(PlatformTest, ARiderAttachedByDrivenByFollowsThePlatformInTheSameUpdate) {
  zVazUruvinLink::Init();
  Rider rider;
  Make({});
  TestSupport::ReportCapture reports;
  zEntEvent(&rider, platform.get(), eDriveEvent_DrivenBy);  // no parameters: the sender rides
  EXPECT_TRUE(platform->isDriving);
  // The text must match as a whole, so attaching reports this one line and nothing else.
  char line[80];
  std::snprintf(line, sizeof line, "Drive: %016llx carries %016llx\n", static_cast<unsigned long long>(platform->id),
                static_cast<unsigned long long>(rider.id));
  EXPECT_EQ(reports.text(), line);
  Command("TranslWorldX", 2.0f, 0.5f);
  Update(0.125f);
  // The pass must come after the platform's update, because it hands the rider the matrix the
  // platform has by then. Run the other way round, the rider would lag a frame behind.
  zVazUruvinLink::ProcessMoves(0.125f);  // the frame's drive pass, after the entities
  ASSERT_EQ(rider.handed.size(), 1u) << "moved with the platform in the same frame";
  EXPECT_FLOAT_EQ(rider.handed[0].x, Mat().pos.x);
  Update(0.125f, 3);
  // The first move is over by now. This one starts and ends within a single update, so no channel
  // is running when the drive pass looks; the rider must still be told, with y = 2 + 3 = 5.
  Command("TranslWorldY", 3.0f, -1.0f);
  Update(0.125f);
  zVazUruvinLink::ProcessMoves(0.125f);
  ASSERT_EQ(rider.handed.size(), 2u) << "also when the last command ends in that update";
  EXPECT_FLOAT_EQ(rider.handed[1].y, 5.0f);
  Update(0.125f);
  zVazUruvinLink::ProcessMoves(0.125f);
  EXPECT_EQ(rider.handed.size(), 2u) << "standing still: nothing to follow";
  // The rider is local to this test, so it is detached, the platform destroyed and the links
  // cleared before it goes out of scope.
  zEntEvent(&rider, platform.get(), eDriveEvent_DrivenbyDestroy);
  platform.reset();
  zVazUruvinLink::Clear();
}

TEST_F(PlatformTest, OnOffAndToggleSetWhetherItIsRideable) {
  Make({});
  EXPECT_EQ(platform->plat_flags & kPlatRideable, kPlatRideable) << "rideable from the reset";
  Event("Off");
  EXPECT_EQ(platform->plat_flags & kPlatRideable, 0);
  Event("Toggle");
  EXPECT_EQ(platform->plat_flags & kPlatRideable, kPlatRideable);
  // This toggle makes it unrideable again, so the "On" after it really has something to switch
  // back.
  Event("Toggle");
  Event("On");
  EXPECT_EQ(platform->plat_flags & kPlatRideable, kPlatRideable);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, ItsDestructibleSeesEventsFirstExceptThoseItSentItself) {
  // A destructible of 100 hit points with one state at 50 %.
  constexpr u64 kDestructible = 0xD0;
  Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kDestructible, Tools::TypeHash("Destructible"), 1);
  root.Set("HitPoints", 100).Set("DefaultDamageMultiplier", 1.0f);
  root.Point("States", 1)[0].Set("Percent", 50);
  // The record has to be in the world before Make, since the platform finds its destructible by
  // the uid in its own record.
  Insert(kDestructible, Tools::TypeHash("Destructible"), w.Finish());
  Recipe r;
  r.destructible = kDestructible;
  Make(r);
  zDestructible* d = platform->destructible;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(platform->chkby & 0x18, 0x18) << "a platform with a destructible collides";

  // Sends a hit of the general kind carrying the damage and a mark saying whether the destructible
  // sent it itself. Without that check a destructible's own hit would come straight back to it
  // through the platform.
  auto hit = [&](float damage, bool own) {
    Vuva::EventAny p(EventActionHitRecord::kSize);
    p.SetF32(EventActionHitRecord::kDamageInfo, damage);
    p.SetU32(EventActionHitRecord::kDamageInfo + 4, Vuva::eHitSourceGENERAL);
    p.SetU8(EventActionHitRecord::kSentByDestructable, own ? 1 : 0);
    zEntEvent(platform.get(), zEntEvents::Hit, &p);
  };
  // 30 of 100 points stays short of the state at 50 percent, so the total changes without a change
  // of state. The second hit would make it 60 if it were passed on.
  hit(30.0f, false);
  EXPECT_EQ(d->currentDamageTotal, 30) << "the destructible took the hit";
  hit(30.0f, true);
  EXPECT_EQ(d->currentDamageTotal, 30) << "its own hit is not passed back to it";
  Event("Off");
  EXPECT_EQ(platform->plat_flags & kPlatRideable, 0) << "then the platform handles the event itself";
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, SpeedEventsSetTheSpeedOfMovePointAndSplinePlatformsOnly) {
  // SetSpeed and ChangeSpeed use just the first value; Accelerate takes a target speed and the
  // time to reach it in.
  auto send = [&](const char* name, float value, float time) {
    Vuva::EventAny p(8);
    p.SetF32(0, value);
    p.SetF32(4, time);
    zEntEvent(platform.get(), platform.get(), xStrHash(name), &p);
  };
  Recipe spline;
  spline.type = kPlatSpline;
  spline.motionFlags = kPlatMotionNoRunAtSetup;
  Make(spline);
  // The reference points into the platform made just above and must not be used once Make builds
  // the next one.
  MovePointData& d = platform->motion.spl.speed_data;
  send("SetSpeed", 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(d.speed, 4.0f);
  send("ChangeSpeed", -1.5f, 0.0f);
  EXPECT_FLOAT_EQ(d.speed, 2.5f);
  send("Accelerate", 6.5f, 2.0f);
  EXPECT_FLOAT_EQ(d.dest_speed, 6.5f);
  EXPECT_FLOAT_EQ(d.acceleration, 2.0f) << "(6.5 - 2.5) / 2";
  EXPECT_FLOAT_EQ(d.speed, 2.5f);
  // With zero or negative time there is nothing to divide the change by, so the target speed is
  // taken at once and the acceleration is left at 0.
  for (float time : {0.0f, -1.0f}) {
    send("Accelerate", 3.0f, time);
    EXPECT_FLOAT_EQ(d.speed, 3.0f) << "no time: at once";
    EXPECT_FLOAT_EQ(d.acceleration, 0.0f);
  }
  // Both marks are set by hand to stand for a platform at its curve's end. A change of sign
  // reverses the direction, so the platform has a way to go again and must be able to report its
  // next arrival.
  platform->motion.spl.arrived = platform->motion.spl.arrivedSent = true;
  send("SetSpeed", 5.0f, 0.0f);
  EXPECT_TRUE(platform->motion.spl.arrived) << "same sign: still arrived";
  send("SetSpeed", -5.0f, 0.0f);
  EXPECT_FALSE(platform->motion.spl.arrived) << "turned round: on its way again";
  EXPECT_FALSE(platform->motion.spl.arrivedSent);

  Recipe mp;
  mp.type = kPlatMovePoint;
  mp.motionFlags = kPlatMotionNoRunAtSetup;
  Make(mp);
  send("SetSpeed", 3.0f, 0.0f);
  EXPECT_FLOAT_EQ(xEntMPGetSpeed(&platform->motion), 3.0f);
  send("ChangeSpeed", 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(xEntMPGetSpeed(&platform->motion), 4.0f);

  Make({});  // free motion: speeds mean nothing
  send("SetSpeed", 3.0f, 0.0f);
  // Both readings of the motion data are checked, as a speed written for either kind would be
  // wrong on a free-motion platform.
  EXPECT_FLOAT_EQ(platform->motion.spl.speed_data.speed, 0.0f);
  EXPECT_FLOAT_EQ(platform->motion.mp.speed_data.speed, 0.0f);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

// Players of the scene for the platforms that act on them.
class RiddenPlatformTest : public PlatformTest {
 protected:
  // Adds a player to the scene's list, with an index taken from the list's length before it is
  // added, so the first gets 0. The bodies are held by pointer, which keeps references and list
  // entries valid when the vector grows.
  TestSupport::StandingPlayer& Join(const xVec3& at) {
    auto& p = *bodies.emplace_back(std::make_unique<TestSupport::StandingPlayer>(at));
    p.playerIndex = static_cast<int>(players.list.size());
    players.list.push_back(&p);
    return p;
  }
  // The player stands on floor (a platform, or null for none).
  static void StandOn(zNetPlayer& p, xBase* floor) {
    // The floor is written after the collision update, so the test's choice is the one that
    // remains. The casts are unchecked: whatever is passed as the floor has to be an xEnt.
    if (floor) {
      p.UpdateCharacterProxyFloorCollision();
      p.floor_object = {FLOOR_XENT, static_cast<World::xJQEntity*>(static_cast<xEnt*>(floor))};
    } else {
      p.floor_object = {FLOOR_UNKNOWN, nullptr};
    }
  }
  // The scene's list holds plain pointers to the bodies, so it is emptied before they are
  // destroyed.
  void TearDown() override {
    players.list.clear();
    bodies.clear();
    PlatformTest::TearDown();
  }
  TestSupport::LentPlayers players;
  std::vector<std::unique_ptr<TestSupport::StandingPlayer>> bodies;
};

// A belt running at 2 units a second. Axis 0 and 1 are along and against its X row, 2 and 3 along
// and against its Z row.
Recipe Conveyor(u8 axis) {
  Recipe r;
  r.type = kPlatConveyor;
  r.motion = [axis](Tools::SchemaWriter::Node& m) { m.Embed("ConvBelt").Set("BeltSpeed", 2.0f).Set("MotionAxis", axis); };
  return r;
}

TEST_F(RiddenPlatformTest, AConveyorPushesThePlayersItDrivesAlongItsAxis) {
  enum Role { kDriver, kOldDriver, kNone };
  struct Case {
    const char* what;
    u8 axis;
    Role role;
    const char* event;  // sent to the belt first, or null
    bool turned;        // the belt turned 90 degrees about Y
    xVec3 push;         // belt speed 2 over 0.5 s
  } cases[] = {
      {"along X", 0, kDriver, nullptr, false, {1, 0, 0}},
      {"against X", 1, kDriver, nullptr, false, {-1, 0, 0}},
      {"along Z", 2, kDriver, nullptr, false, {0, 0, 1}},
      {"against Z", 3, kDriver, nullptr, false, {0, 0, -1}},
      {"reversed", 0, kDriver, "ConveyorReverse", false, {-1, 0, 0}},
      {"reversed against Z", 3, kDriver, "ConveyorReverse", false, {0, 0, 1}},
      {"its own X row", 0, kDriver, nullptr, true, {0, 0, -1}},
      {"a player leaving it, by what is left of its pull", 0, kOldDriver, nullptr, false, {0.25f, 0, 0}},
      {"a player it does not drive", 0, kNone, nullptr, false, {0, 0, 0}},
      {"stopped", 0, kDriver, "Stop", false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zPlatform& belt = Make(Conveyor(c.axis));
    if (c.turned) {
      // Rows for a quarter turn about Y. The push follows the belt's left row and not the world's
      // X axis, so one unit along X becomes (0, 0, -1).
      Mat().left = {0, 0, -1};
      Mat().at = {1, 0, 0};
    }
    if (c.event) Event(c.event);
    // The player of the previous case leaves the list so the new belt does not act on it too.
    players.list.clear();
    auto& p = Join({5, 0, 5});
    xEntFrame frame{};
    p.frame = &frame;
    p.drv.driven = &p;
    // Full pull from the present driver and a quarter from the former one. At speed 2 for 0.5 s
    // that makes a push of 1 unit from the first and 0.25 from the second.
    p.drv.influenceOfDriver = 1.0f;
    p.drv.influenceOfOldDriver = 0.25f;
    if (c.role == kDriver) p.drv.driver = &belt;
    if (c.role == kOldDriver) p.drv.oldDriver = &belt;
    Update(0.5f);
    const xVec3 moved = p.GetPosition() - xVec3{5, 0, 5};
    EXPECT_NEAR(moved.x, c.push.x, 1e-5f);
    EXPECT_NEAR(moved.y, c.push.y, 1e-5f);
    EXPECT_NEAR(moved.z, c.push.z, 1e-5f);
    EXPECT_NEAR(frame.dpos.x, c.push.x, 1e-5f) << "the frame's step is the push";
    EXPECT_NEAR(frame.dpos.z, c.push.z, 1e-5f);
    EXPECT_FLOAT_EQ(Mat().pos.x, 1.0f) << "the belt itself stays put";
    // The frame is a local of this loop, and the player lives on until the fixture is torn down.
    p.frame = nullptr;
  }
}

// Speeds and tilts are in degrees. Left at their defaults, the idle values are 0 and the platform
// has no swing of its own to disturb a test of players on it.
Recipe Teeter(float speed, float maxTilt, bool tiltBack, float speedIdle = 0, float maxIdle = 0, float initial = 0) {
  Recipe r;
  r.type = kPlatTeeter;
  r.motion = [=](Tools::SchemaWriter::Node& m) {
    m.Embed("Teeter")
        .Set("Speed", speed)
        .Set("MaxTilt", maxTilt)
        .Set("TiltBack", tiltBack ? 1 : 0)
        .Set("SpeedIdle", speedIdle)
        .Set("MaxIdleTilt", maxIdle)
        .Set("InitialTilt", initial);
  };
  return r;
}

constexpr float kDeg = 0.0174533f;

// The teeter's tilt in degrees: the roll of its rows.
float TiltOf(const xMat4x3& m) { return std::atan2(m.left.y, m.up.y) / kDeg; }

TEST_F(RiddenPlatformTest, ATeeterRunsItsRulesOncePerPlayer) {
  struct Case {
    const char* what;
    std::vector<float> on;   // where along its X axis players stand on it
    std::vector<float> off;  // and where others stand on no platform
    float tilt;              // degrees after one update: 10 degrees/s per unit for 0.1 s
  } cases[] = {
      {"one player 2 units out", {2}, {}, -2},
      {"another on the other side takes off its share", {2, -1}, {}, -1},
      // The second finds itself a little nearer along the tilted board.
      {"two players at the same place tilt it twice as far", {2, 2}, {}, -2 - 2 * std::cos(2 * kDeg)},
      {"a player on no platform does not tilt it", {}, {2}, 0},
      {"one on it, one off it", {2}, {3}, -2},
      {"no further than the most tilt", {60}, {}, -30},
      {"the other way", {-60}, {}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tilt per update is speed x distance x time: 10 x 2 x 0.1 = 2 degrees, negative on the +X
    // side. A second player at -1 takes one degree off again. At 60 units it would be 60 degrees,
    // which the limit cuts to 30.
    zPlatform& teeter = Make(Teeter(10, 30, false));
    players.list.clear();
    // Places are taken relative to the platform, which stands at x = 1, so 2 means two units out
    // from its pivot.
    for (float x : c.on) StandOn(Join(Mat().pos + xVec3{x, 0, 0}), &teeter);
    for (float x : c.off) StandOn(Join(Mat().pos + xVec3{x, 0, 0}), nullptr);
    Update(0.1f);
    EXPECT_NEAR(TiltOf(Mat()), c.tilt, 1e-3f);
    EXPECT_NEAR(Mat().pos.x, 1.0f, 1e-6f) << "it turns in place";
    EXPECT_NEAR(teeter.frame->rot.axis.z / kDeg, c.tilt, 1e-3f) << "the frame keeps the angles";
    EXPECT_EQ(Count("StartMoving"), c.tilt != 0 ? 1 : 0);
  }
}

TEST_F(RiddenPlatformTest, ATeeterLeftAloneTiltsBackOnlyWhenItMay) {
  // A marker, not an angle: -1 says the tilt must stay where the player left it, and none of the
  // cases comes to rest at -1.
  constexpr float kHeld = -1;  // where the player left it
  struct Case {
    bool tiltBack;
    float initial;  // degrees
    float rest;     // where it comes to rest
    int updates;    // till it is idle again, at 1 degree an update
  } cases[] = {{false, 0, kHeld, 1}, {true, 0, 0, 6}, {true, 2, 2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiltBack * 10 + c.initial);
    // The idle speed is 0, so an idle teeter keeps still and its resting angle can be compared.
    zPlatform& teeter = Make(Teeter(10, 30, c.tiltBack, 0, 1, c.initial));
    players.list.clear();
    auto& p = Join(Mat().pos + xVec3{2, 0, 0});
    StandOn(p, &teeter);
    Update(0.1f, 3);
    const float held = TiltOf(Mat());
    EXPECT_NEAR(held, -6, 0.01f) << "2 units out, a little less as it tilts";
    EXPECT_FALSE(teeter.idle);
    StandOn(p, nullptr);
    int n = 0;
    // It goes back by 10 x 0.1 = 1 degree an update. From just under 6 degrees that takes 6
    // updates to level and 8 to an initial tilt of +2. Without tilting back it is idle in the
    // first update. The limit of 50 ends the loop if it never settles.
    while (!teeter.idle && n < 50) {
      Update(0.1f);
      ++n;
    }
    EXPECT_EQ(n, c.updates);
    EXPECT_NEAR(TiltOf(Mat()), c.rest == kHeld ? held : c.rest, 1e-3f);
  }
}

TEST_F(RiddenPlatformTest, AnIdleTeeterSwingsBetweenItsIdleLimits) {
  Make(Teeter(10, 30, false, 20, 3));
  Join({0, 50, 0});  // someone elsewhere, on no platform
  float low = 0, high = 0;
  int turns = 0;
  float last = platform->idleMax;
  // Ten seconds at 20 degrees a second, far more than the 3 degrees to either side need. Each
  // change of idleMax counts as one turn; its size stays at 0.5 and the sign gives the direction.
  for (int i = 0; i < 200; ++i) {
    Update(0.05f);
    const float tilt = TiltOf(Mat());
    low = std::min(low, tilt);
    high = std::max(high, tilt);
    turns += platform->idleMax != last;
    last = platform->idleMax;
  }
  EXPECT_NEAR(low, -3, 1e-3f) << "the first swing goes down to the limit";
  EXPECT_NEAR(high, 3, 1e-3f);
  EXPECT_GE(turns, 4);
  EXPECT_FLOAT_EQ(std::fabs(platform->idleMax), 0.5f);
}

// The lines a platform reported, each as "Kind: what" without its uid.
std::vector<std::string> ReportedLines(const std::string& text, const std::string& kind) {
  // Cuts the uid out from between the kind and the colon, so expected lines need not know it. A
  // colon found beyond the end of the line belongs to a later one and is passed over.
  std::vector<std::string> lines;
  for (size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) {
    const size_t colon = text.find(": ", at), end = text.find('\n', at);
    if (colon < end) lines.push_back(kind + text.substr(colon, end - colon));
  }
  return lines;
}

// A teeter reports once whenever it starts doing something else: swinging
// idly, tilting under a player, tilting back to rest, then idly again.
TEST_F(RiddenPlatformTest, ATeeterReportsEachChangeOfWhatItDoesOnce) {
  // Capturing begins before the platform exists, so its first report of idling is caught as well.
  TestSupport::ReportCapture reports;
  zPlatform& teeter = Make(Teeter(10, 30, true, 20, 3));
  auto& p = Join(Mat().pos + xVec3{2, 0, 0});
  StandOn(p, nullptr);
  // Three updates in each phase, though one line is expected for each: a report made on every
  // update would show up as repeated lines. The player has index 0 and is reported as player 1.
  Update(0.1f, 3);
  StandOn(p, &teeter);
  Update(0.1f, 3);
  StandOn(p, nullptr);
  for (int n = 0; n < 50 && !teeter.idle; ++n) Update(0.1f);
  ASSERT_TRUE(teeter.idle);
  Update(0.1f, 3);
  char uid[17];
  std::snprintf(uid, sizeof uid, "%016llx", static_cast<unsigned long long>(teeter.id));
  EXPECT_TRUE(reports.Has(std::string("Teeter ") + uid + ": ")) << reports.text();
  EXPECT_EQ(ReportedLines(reports.text(), "Teeter "),
            (std::vector<std::string>{"Teeter : swinging idly, at most 3.0 degrees each way",
                                      "Teeter : tilting under player 1", "Teeter : tilting back to rest",
                                      "Teeter : swinging idly, at most 3.0 degrees each way"}))
      << reports.text();
}

// "ConveyorReverse" turns a belt round each time and says which way it now
// runs; other platforms ignore it and say nothing.
TEST_F(RiddenPlatformTest, AConveyorReportsEachReversal) {
  struct Case {
    const char* what;
    Recipe recipe;
    std::vector<std::string> lines;
  } cases[] = {
      {"a belt", Conveyor(0), {"Conveyor : reversed, running backwards", "Conveyor : reversed, running forwards"}},
      {"a teeter", Teeter(10, 30, false), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::ReportCapture reports;
    Make(c.recipe);
    // Two reversals bring the belt back to its first direction, so the lines show both wordings in
    // order. The teeter gets the same events and must say nothing.
    Event("ConveyorReverse");
    Event("ConveyorReverse");
    EXPECT_EQ(ReportedLines(reports.text(), "Conveyor "), c.lines) << reports.text();
  }
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, MakeTransparentFadesOverItsTimeOrAtOnceWithoutOne) {
  struct Case {
    float alpha, time;
    float afterHalf, afterAll;  // the model's alpha after half the time and after all of it (0.5 s without time)
  } cases[] = {{0.2f, 1.0f, 0.6f, 0.2f}, {0.3f, 0.0f, 0.3f, 0.3f}, {0.4f, -1.0f, 0.4f, 0.4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Make({});
    // A timed fade runs in the transparency helper, whose alpha the scene's
    // graphics side gives the model; without time the model takes it at once.
    auto alpha = [&] {
      return c.time > 0 ? platform->TransparentHelper.CurrentMulAlpha : platform->jqModel.data->GetColorMulAlpha();
    };
    Command("MakeTransparent", c.alpha, c.time);
    // Four steps make half the fade and eight all of it. Going from 1 to 0.2, the middle is 1 -
    // 0.8 / 2 = 0.6. Without a time any step will do, as the alpha is there already before the
    // first update.
    const float step = c.time > 0 ? c.time / 8 : 0.0625f;
    EXPECT_FLOAT_EQ(alpha(), c.time > 0 ? 1.0f : c.alpha);
    Update(step, 4);
    EXPECT_NEAR(alpha(), c.afterHalf, 1e-4f);
    Update(step, 4);
    EXPECT_NEAR(alpha(), c.afterAll, 1e-4f);
  }
  // The platform left over from the last case still has alpha 0.4, so the reset has something to
  // undo, both in the model and in the helper.
  Event("Reset");
  EXPECT_FLOAT_EQ(platform->jqModel.data->GetColorMulAlpha(), 1.0f) << "a reset makes it opaque again";
  EXPECT_FLOAT_EQ(platform->TransparentHelper.CurrentMulAlpha, 1.0f);
}

TEST_F(PlatformTest, SetColorMultiplierTintsTheModelAndKeepsItsAlpha) {
  Make({});
  Command("MakeTransparent", 0.5f, 0.0f);
  // The fourth float of this command is 0. It must not be taken as an alpha, so w keeps the 0.5
  // set just before.
  Command("SetColorMultiplier", 0.25f, 0.5f, 0.75f);
  const Math::Vector4& m = platform->jqModel.data->colorMultiplier;
  EXPECT_FLOAT_EQ(m.x, 0.25f);
  EXPECT_FLOAT_EQ(m.y, 0.5f);
  EXPECT_FLOAT_EQ(m.z, 0.75f);
  EXPECT_FLOAT_EQ(m.w, 0.5f);
  Event("Reset");
  EXPECT_FLOAT_EQ(platform->jqModel.data->colorMultiplier.x, 1.0f) << "back to the record's";
}

TEST_F(PlatformTest, SwapModelShowsAnotherModelUntilReset) {
  Make({});
  const World::xJQModel* before = platform->jqModel.data;
  Vuva::EventAny p(8);
  p.SetU64(0, 0xA7);
  zEntEvent(platform.get(), platform.get(), xStrHash("SwapModel"), &p);
  EXPECT_NE(platform->jqModel.data, before);
  EXPECT_TRUE(platform->modelSwapped);
  // The new model must take over the old one's matrix, otherwise the platform would jump when its
  // look changes.
  EXPECT_FLOAT_EQ(Mat().pos.y, 2.0f) << "in the same place";
  const World::xJQModel* swapped = platform->jqModel.data;
  Event("Reset");
  EXPECT_NE(platform->jqModel.data, swapped);
  EXPECT_FALSE(platform->modelSwapped);
}

TEST_F(PlatformTest, AnAnimationAsksToBeToldItsEndOnlyWhenItSaysSo) {
  for (bool notify : {false, true}) {
    SCOPED_TRACE(notify);
    Make({});
    Vuva::EventAny play(20);
    play.SetU32(0, 3);
    // The flag at offset 16 asks for the platform to be told of the end. With either value the
    // platform is marked for the call back; the flag decides just whether AnimEndWithIndex
    // follows.
    play.SetBool(16, notify);
    zEntEvent(platform.get(), platform.get(), zEntEvents::AnimPlay, &play);
    EXPECT_TRUE(platform->isLinkComeBackToMe);
    zPlatform_BeforeAnimEndCB(nullptr, nullptr, platform.get());  // the animation ends
    EXPECT_EQ(Count("AnimEnd"), 1);
    EXPECT_EQ(Count("AnimEndWithIndex"), 0) << "AnimEnd is for the links alone";
    // The animation player's end: the come-back flag cleared, the platform
    // told; nothing plays it again, so the end is not taken over.
    EXPECT_FALSE(xAnimEndOfAnim().Notify(platform.get()));
    EXPECT_FALSE(platform->isLinkComeBackToMe);
    EXPECT_EQ(Count("AnimEndWithIndex"), notify ? 1 : 0);
  }
}

TEST_F(PlatformTest, RotGotoOrientationTurnsToItOverItsTime) {
  Make({});
  Vuva::EventAny p(24);
  // The duration comes first, at offset 0, and yaw at offset 12; the other fields stay 0. A
  // quarter turn over one second is at 45 degrees after four updates and done in the eighth.
  p.SetF32(0, 1.0f);    // duration
  p.SetF32(12, 90.0f);  // yaw
  zEntEvent(platform.get(), platform.get(), xStrHash("RotGotoOrientation"), &p);
  Update(0.125f, 4);
  EXPECT_NEAR(std::atan2(Mat().at.x, Mat().at.z), 45.0f * kDeg, 1e-3f) << "half way after half the time";
  EXPECT_EQ(Count("RotGotoOrientationDone"), 0);
  Update(0.125f, 4);
  EXPECT_NEAR(Mat().at.x, 1.0f, 1e-4f);
  EXPECT_EQ(When("RotGotoOrientationDone"), 8);

  Vuva::EventAny set(12);
  // Were this taken as a turn, at.x would head for -1 in the following updates.
  set.SetF32(0, -90.0f);
  zEntEvent(platform.get(), platform.get(), xStrHash("RotSetOrientation"), &set);
  Update(0.125f, 4);
  EXPECT_NEAR(Mat().at.x, 1.0f, 1e-4f) << "setting the orientation starts no turn";
}

TEST_F(PlatformTest, TransToAbsoluteDirectionMovesToAnObjectsPlace) {
  EntityProbe(0x90);  // an entity at the origin
  Probe(0x91);        // an object that is no entity: no place
  struct Case {
    u64 target;
    // The entity at the origin gives a place to go to. The plain object has none and 0x92 is not
    // in the world, so those two leave the platform at its start of (1, 2, 3).
    xVec3 end;
  } cases[] = {{0x90, {0, 0, 0}}, {0x91, {1, 2, 3}}, {0x92, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Make({});
    Vuva::EventAny p(20);
    p.SetU64(0, c.target);
    p.SetF32(8, 0.5f);
    zEntEvent(platform.get(), platform.get(), xStrHash("TransToAbsoluteDirection"), &p);
    Update(0.125f, 4);
    EXPECT_NEAR(Mat().pos.x, c.end.x, 1e-4f);
    EXPECT_NEAR(Mat().pos.y, c.end.y, 1e-4f);
    EXPECT_NEAR(Mat().pos.z, c.end.z, 1e-4f);
    const int done = c.target == 0x90 ? 1 : 0;
    // A move to a place uses the three world translation channels, and each reports its own end:
    // three events when it moved, none when it was ignored.
    EXPECT_EQ(Count("TranslWorldXDone") + Count("TranslWorldYDone") + Count("TranslWorldZDone"), 3 * done);
  }
}

TEST_F(PlatformTest, DrivenByForACameraIsPassedOnInsteadOfAttaching) {
  TestSupport::ProbeEntity* sender = EntityProbe(0x90);
  EntityProbe(0x91);
  // The event goes on to the passenger named in its parameters, or back to the sender when none is
  // named. It arrives with the platform as its sender and with the same parameter bytes.
  struct Case {
    u64 passenger;  // 0: none named
    u64 gets;       // who gets the event passed on
  } cases[] = {{0, 0x90}, {0x91, 0x91}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passenger);
    Make({});
    // The log is shared by all probes and outlives the loop's cases, so it is emptied before each.
    TestSupport::ProbeObject::log.clear();
    Vuva::EventAny p(24);
    p.SetBool(0, true);
    p.SetBool(4, true);  // for the camera
    p.SetU64(8, c.passenger);
    zEntEvent(sender, platform.get(), eDriveEvent_DrivenBy, &p);
    EXPECT_FALSE(platform->isDriving);
    ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].to, c.gets);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].event, eDriveEvent_DrivenBy);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].from, platform->id);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].param, std::vector<u8>(p.Bytes(), p.Bytes() + p.Size())) << "unchanged";
  }
}

TEST_F(PlatformTest, SetUpdateDistanceKeepsItActiveNearerThanTheDistanceOrAlways) {
  Make({});
  std::vector<void*> objects{platform.get()};
  globals.updateMgr = xUpdateCull_Init(objects.data(), 1, nullptr, 0);
  ASSERT_NE(globals.updateMgr, nullptr);
  xUpdateCullEnt* e = xUpdateCull_FindEntry(globals.updateMgr, platform.get());
  ASSERT_NE(e, nullptr);
  for (float distance : {4.0f, 0.0f, -2.0f}) {
    SCOPED_TRACE(distance);
    Command("SetUpdateDistance", distance);
    if (distance > 0) {
      EXPECT_EQ(e->update_cull_cb, &xUpdateCull_DistanceSquaredCB);
      // The distance is stored squared, so 4 becomes 16, and is compared by a callback working on
      // squares. Zero and negative distances mean the platform stays active wherever the camera
      // is.
      EXPECT_FLOAT_EQ(xUpdateCull_DistanceOf(e->cbdata), 16.0f);
    }
    EXPECT_EQ(e->update_cull_cb(platform.get(), e->cbdata), distance > 0 ? 0u : 1u)
        << "no camera is near; without a distance it stays active";
  }
  // The record's own distance, set at set-up when it asks for one.
  auto* a = static_cast<Vuva::xPlatformAsset*>(record->asset());
  for (float distance : {3.0f, 0.0f}) {
    SCOPED_TRACE(distance);
    Command("SetUpdateDistance", 50.0f);
    // The record is changed in place and set-up run again. With the request off, the 50 from the
    // event stays, stored as 2500, whatever distance the record holds. With it on, the record's 3
    // replaces it as 9, and 0 keeps the platform active.
    a->ForceUpdateDistance = 0;
    a->ForceUpdateDistanceValue = distance;
    zPlatform_Setup(platform.get(), nullptr);
    EXPECT_FLOAT_EQ(xUpdateCull_DistanceOf(e->cbdata), 2500.0f) << "not asked: kept";
    a->ForceUpdateDistance = 1;
    zPlatform_Setup(platform.get(), nullptr);
    EXPECT_EQ(e->update_cull_cb(platform.get(), e->cbdata), distance > 0 ? 0u : 1u);
    if (distance > 0) {
      EXPECT_FLOAT_EQ(xUpdateCull_DistanceOf(e->cbdata), 9.0f);
    }
  }
  // The manager was built over this test's platform, so the global is cleared before that platform
  // is destroyed.
  globals.updateMgr = nullptr;
}

TEST(PlatformCameraRelative, TheSkyLocksChooseTheMode) {
  // Both locks together have a mode of their own, 0x800, and not the two single modes combined,
  // which would be 0x600.
  EXPECT_EQ(zPlatformCameraRelativeMode(true, true), 0x800);
  EXPECT_EQ(zPlatformCameraRelativeMode(true, false), 0x200);
  EXPECT_EQ(zPlatformCameraRelativeMode(false, true), 0x400);
  EXPECT_EQ(zPlatformCameraRelativeMode(false, false), 0);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, SetNewMovePointHeadsFromWhereItStandsToThePoint) {
  std::vector<xMovePoint*> points;
  auto point = [&](u64 uid, xVec3 pos, std::vector<u64> children) {
    TestSupport::MovePointRecipe r;
    r.pos = pos;
    r.children = std::move(children);
    points.push_back(Activate<xMovePoint>(Insert(uid, TestSupport::kMovePointHash, TestSupport::MovePointBlob(uid, r))));
  };
  point(0x81, {0, 0, 0}, {0x82});
  point(0x82, {0, 0, 8}, {});
  point(0x83, {4, 0, 2}, {});
  // All points are given their children before the second loop sets up parents, so no point works
  // out its parents from a half-linked path.
  for (xMovePoint* mp : points) mp->SetupChildren();
  for (xMovePoint* mp : points) mp->SetupParents();
  Recipe r;
  r.type = kPlatMovePoint;
  // The point 0x83 has no children, so reaching it is the end of the path, and this flag makes the
  // platform stay there.
  r.motionFlags = kEntMotionStopAtEnd;
  r.motion = [](Tools::SchemaWriter::Node& m) {
    m.Embed("MP").SetU64("StartingMovePoint", 0x81).SetU64("DestinationMovePoint", 0x82).Set("Speed", 4.0f);
  };
  Make(r);
  Update(0.125f, 4);
  EXPECT_NEAR(Mat().pos.z, 2.0f, 1e-3f) << "half a second at 4 along the first leg";
  // After half a second at speed 4 it stands at z = 2 between two points. The new leg starts from
  // that place: 2 units after another half second, and the remaining 2 well within the last eight
  // updates.
  Vuva::EventAny p(8);
  p.SetU64(0, 0x83);
  zEntEvent(platform.get(), platform.get(), xStrHash("SetNewMovePoint"), &p);
  Update(0.125f, 4);
  EXPECT_NEAR(Mat().pos.x, 2.0f, 1e-3f) << "straight from (0, 0, 2) towards (4, 0, 2)";
  EXPECT_NEAR(Mat().pos.z, 2.0f, 1e-3f);
  Update(0.125f, 8);
  EXPECT_NEAR(Mat().pos.x, 4.0f, 1e-3f) << "and stops there";
  // On arrival the reached point has become the source of the next leg, even though there is none
  // to follow.
  EXPECT_EQ(platform->motion.mp.speed_data.src, points[2]);
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(RiddenPlatformTest, SwapModelToPlayerAssetTakesAnExistingPlayersModel) {
  zCharacterAsset character{};
  character.ModelInstance.modelPrototypeID = 0xB1;
  struct Case {
    // Players are counted from 1 in this event. With a single player in the scene, 1 finds one,
    // while 2, 0 and -1 must leave the model alone and not reach outside the list.
    s32 player;  // 1-based
    bool swapped;
  } cases[] = {{1, true}, {2, false}, {0, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    Make({});
    players.list.clear();
    Join({0, 0, 0}).m_charAssets = &character;
    const World::xJQModel* before = platform->jqModel.data;
    Vuva::EventAny p(4);
    p.SetS32(0, c.player);
    zEntEvent(platform.get(), platform.get(), xStrHash("SwapModelToPlayerAsset"), &p);
    EXPECT_EQ(platform->jqModel.data != before, c.swapped);
    EXPECT_EQ(platform->modelSwapped, c.swapped);
  }
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, JawEventsRunAJawOnlyOnAModelThatAnimates) {
  Vuva::EventAny on(40);
  on.SetS32(0, 2);          // the jaw bone
  on.SetU32(4, 0);          // talking
  on.SetF32(8, 0.0f);       // closed, degrees
  on.SetF32(12, 20.0f);     // open, degrees
  on.SetF32(16, 0.25f);     // a swing's time
  Make({});
  zEntEvent(platform.get(), platform.get(), xStrHash("JawboneAnimateOnPlatform"), &on);
  EXPECT_EQ(platform->jawFlapper, nullptr) << "a model without an animation player has no jaw";

  Make({});
  xAnimPlay play{};  // the model's animation player
  play.Object = platform.get();
  // With an animation player attached the jaw has something to hook into: the event creates the
  // flapper and sets the callback that runs before the bone matrices are built.
  platform->jqModel.data->Anim = &play;
  zEntEvent(platform.get(), platform.get(), xStrHash("JawboneAnimateOnPlatform"), &on);
  zJawFlapper* jaw = platform->jawFlapper;
  ASSERT_NE(jaw, nullptr);
  EXPECT_EQ(jaw->jawAnimState, zJawFlapper::JAW_ANIM_ON);
  EXPECT_EQ(jaw->jawBone, 2);
  EXPECT_NEAR(jaw->mouthOpenPitchMin, 20.0f * kDeg, 1e-6f);
  EXPECT_FLOAT_EQ(jaw->mouthOpenTimeMin, 0.25f);
  ASSERT_NE(play.BeforeAnimMatrices, nullptr);
  // 8 x 1/32 s is 0.25 s, the time of one swing, which brings the jaw away from its closed angle.
  for (int i = 0; i < 8; ++i) jaw->Update(1.0f / 32);
  xQuat quats[3] = {};
  // Unit quaternions stand for unturned bones. A turn lowers s below 1, so bone 2 must change and
  // bone 1 must not.
  for (xQuat& q : quats) q.s = 1.0f;
  xVec3 unused[3] = {};
  play.BeforeAnimMatrices(&play, quats, unused, unused, 3);
  EXPECT_LT(quats[2].s, 1.0f) << "the jaw bone turned by the platform's jaw";
  EXPECT_FLOAT_EQ(quats[1].s, 1.0f);
  zEntEvent(platform.get(), platform.get(), xStrHash("JawboneAnimateOff"));
  EXPECT_EQ(jaw->jawAnimState, zJawFlapper::JAW_ANIM_CLOSE_MOUTH);
  // The animation player is a local here, so the model has to let go of it before the test ends.
  platform->jqModel.data->Anim = nullptr;
}

}  // namespace
}  // namespace platform_test

namespace platform_test {
namespace {

TEST_F(PlatformTest, SwitchCurveMovesASplinePlatformOntoAnotherCurve) {
  const u32 curveType = Util::g_rttidDataTable[Util::RTTID_Curve].wmlType;
  // Two straight open curves from the origin, 10 units along X and 8 along Z, so the axis the
  // platform has moved on tells which one it follows.
  Activate<World::CurveEntity>(Insert(0xCC, curveType, TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)));
  Activate<World::CurveEntity>(Insert(0xCD, curveType, TestSupport::PolylineCurve({{0, 0, 0}, {0, 0, 8}}, false)));
  auto switchTo = [&](u64 curve) {
    Vuva::EventAny p(16);
    p.SetU64(0, curve);
    p.SetF32(8, 0.25f);  // how far along
    p.SetU32(12, 0x5);   // orientation type: its two low bits count
    zEntEvent(platform.get(), platform.get(), xStrHash("SwitchCurve"), &p);
  };
  Recipe r;
  r.type = kPlatSpline;
  r.motion = [](Tools::SchemaWriter::Node& m) { m.Embed("Spline").SetU64("StartingCurve", 0xCC).Set("Speed", 4.0f); };
  Make(r);
  Update(0.5f);
  EXPECT_NEAR(Mat().pos.x, 2.0f, 1e-4f) << "on its own curve";
  switchTo(0);
  EXPECT_NEAR(Mat().pos.x, 2.0f, 1e-4f) << "no curve named: nothing";
  switchTo(0xCD);
  // A quarter of 8 units is z = 2. It is there as soon as the event is handled, without an update.
  EXPECT_NEAR(Mat().pos.z, 2.0f, 1e-4f) << "a quarter along the new curve";
  EXPECT_NEAR(Mat().pos.x, 0.0f, 1e-4f);
  // Of the 0x5 that was sent, the low two bits give 1, and that is what the motion flags must
  // hold.
  EXPECT_EQ(platform->motion.ent_motion_flags & 0x3, 0x1);
  Update(0.5f);
  EXPECT_NEAR(Mat().pos.z, 4.0f, 1e-4f) << "and follows it";
  // From z = 4 these updates would cover 6 units with only 4 left, so it reaches the end on the
  // way and must report its arrival once, not again in the updates after it.
  Update(0.5f, 3);
  EXPECT_EQ(Count("Arrive"), 1) << "at the new curve's end";

  Make({});  // free motion: no curve to switch
  switchTo(0xCD);
  EXPECT_FLOAT_EQ(Mat().pos.z, 3.0f);
}

}  // namespace
}  // namespace platform_test
