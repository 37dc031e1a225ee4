// Controller rumble: the rumble types' intensity factors, a pad's mixing and
// exclusive effects, the motor through the input, the box and sphere regions,
// the emitters' events reaching players, the camera shake of the input's
// viewport, the option's save byte, and the hooks the game frame and scene
// reach the manager through.
#include "Game/Effects/xRumble.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace RumbleTest {

// A hundred frames make a second. The result at index i is taken after i + 1 frames, so index 249
// is 2.5 s in.
constexpr float kFrame = 0.01f;

// Players' controller slots mapped to ports while it lives.
class PortMap {
 public:
  // Each pair is a player's slot and the port it shall have. The old port is saved before the new
  // one is set; note that the setter takes the port first.
  explicit PortMap(std::initializer_list<std::pair<int, int>> slots) {
    for (auto [slot, port] : slots) {
      saved_.push_back({slot, xTRCPadGetPortWithPortPlayerMap(slot)});
      xTRCPadSetPortPlayerMap(port, slot);
    }
  }
  ~PortMap() {
    // Undoing in reverse order brings back the first saved port even if one slot was listed twice.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) xTRCPadSetPortPlayerMap(it->second, it->first);
  }

 private:
  std::vector<std::pair<int, int>> saved_;
};

// A controller on a game port: the motor's state as the manager left it.
class PadProbe : public zPlayerInputAI {
 public:
  explicit PadProbe(u32 port) : port(port) {}
  bool IsAI() const override { return ai; }
  u32 GetPlayerInputPort() const override { return port; }
  void StartRumble(float intensity) override {
    // Only the latest call is kept. The tests read motorOn and motor after an update to see what
    // the player would feel.
    motorOn = true;
    motor = intensity;
  }
  void StopRumble() override {
    motorOn = false;
    motor = 0.0f;
  }
  u32 port;
  bool ai = false;
  bool motorOn = false;
  float motor = 0.0f;
};

// The defaults give a constant effect of one second at full strength that mixes with others, has
// no focus player and shakes nothing. Tests name the members they change in the order declared
// here, as designated initializers require.
struct EffectRecipe {
  // A time of 0 makes an effect that does not run out by itself; tests use it when only a stop or
  // a clear may end the rumble.
  float time = 1.0f;
  float intensity = 1.0f;
  u32 effectId = 1;
  // With 0 the effect is mixed with others; a higher value makes it exclusive.
  u8 priority = 0;
  u8 type = 0;
  u8 flags = 0;
  // Players are counted from one and 0 means anyone, so 2 is the player with index 1.
  u8 focus = 0;
  float param1 = 0.0f;
  float param2 = 0.0f;
  float shake = 0.0f;
  float cycle = 0.0f;
  float rotate = 0.0f;
};

void FillBase(Vuva::xBaseAsset& base, u64 uid) {
  base.id = uid;
  base.baseType = 0;
  base.linkCount = 0;
  base.baseFlags = 1;  // enabled
}

Vuva::Rumble EffectAsset(u64 uid, const EffectRecipe& r) {
  // The empty braces clear the members that the recipe has no value for, so nothing undefined
  // reaches the manager.
  Vuva::Rumble a{};
  FillBase(a.base, uid);
  a.time = r.time;
  a.intensity = r.intensity;
  a.effectId = r.effectId;
  a.priority = r.priority;
  a.rumbleType = r.type;
  a.flags = r.flags;
  a.focusType = r.focus;
  a.param1 = r.param1;
  a.param2 = r.param2;
  a.Screen_Shake.magnitude = r.shake;
  a.Screen_Shake.cycleMax = r.cycle;
  a.Screen_Shake.rotational_magnitude = r.rotate;
  return a;
}

// The manager as first constructed, the motors and players of the test, no
// cinematic.
class RumbleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager is one object for the whole program, so a fresh one is assigned over it;
    // otherwise a port switched off or an effect added by an earlier test would still count.
    xRumble::Manager::Get() = xRumble::Manager();
    globals.runningCinematic = nullptr;
  }
  void TearDown() override {
    // The manager's slots point at the emitters of this fixture, which are destroyed only after
    // TearDown. They are emptied here, before those pointers lose their targets.
    xRumble::Manager::Get() = xRumble::Manager();
    globals.runningCinematic = nullptr;
  }

  // A plain effect (its own emitter), kept for the test.
  xRumble::basicEmitter* Effect(const EffectRecipe& r) {
    // The emitter is given the asset's address, and the manager in turn points into the emitter.
    // Both are held by unique_ptr so that neither moves when a later call makes the vectors grow.
    // The uids count up from 0x100.
    assets.push_back(std::make_unique<Vuva::Rumble>(EffectAsset(0x100 + assets.size(), r)));
    emitters.push_back(std::make_unique<xRumble::basicEmitter>(nullptr, assets.back().get()));
    return emitters.back().get();
  }
  // Frames of the pad's update; the motor intensity after each.
  std::vector<float> Run(PadProbe& pad, int frames, const xVec3& pos = {0, 0, 0}, bool paused = false) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
      m().Update(&pad, pos, kFrame, paused);
      // A stopped motor is recorded as 0, so a test needs to look only at the numbers.
      out.push_back(pad.motorOn ? pad.motor : 0.0f);
    }
    return out;
  }
  static xRumble::Manager& m() { return xRumble::Manager::Get(); }

  // Declared before the emitters, the assets are destroyed after them, so no emitter outlives its
  // asset.
  std::vector<std::unique_ptr<Vuva::Rumble>> assets;
  std::vector<std::unique_ptr<xRumble::basicEmitter>> emitters;
  PadProbe pad0{0};
};

// --- Intensity factors ---------------------------------------------------------------------

struct FactorCase {
  const char* what;
  u8 type;
  // The time is given as elapsed since the start because that is easier to read; the test turns it
  // into the time left, which is what the effect works with.
  float time, param1, param2, elapsed, factor;
};

TEST_F(RumbleFixture, RumbleTypesShapeTheFactorOverTime) {
  const FactorCase cases[] = {
      {"constant", 0, 3, 0, 0, 1.7f, 1.0f},
      {"pulse on", 1, 10, 0.2f, 0.3f, 0.15f, 1.0f},
      {"pulse off", 1, 10, 0.2f, 0.3f, 0.25f, 0.0f},
      {"pulse on, next period", 1, 10, 0.2f, 0.3f, 0.55f, 1.0f},
      {"pulse off, next period", 1, 10, 0.2f, 0.3f, 0.95f, 0.0f},
      {"pulse without a period", 1, 10, 0, 0, 0.3f, 1.0f},
      {"wave at its top", 2, 10, 0.5f, 0, 1.0f, 1.0f},
      {"wave at a quarter", 2, 10, 0.5f, 0, 0.5f, 0.5f},
      {"fade-out still full", 3, 3, 1, 0, 1.5f, 1.0f},
      {"fade-out half way down", 3, 3, 1, 0, 2.5f, 0.5f},
      {"fade-out without a length", 3, 3, 0, 0, 2.5f, 1.0f},
      {"fade-in a quarter up", 4, 3, 2, 0, 0.5f, 0.25f},
      {"fade-in done", 4, 3, 2, 0, 2.5f, 1.0f},
      {"fade-in without a length", 4, 3, 0, 0, 0.1f, 1.0f},
      {"curve type without a curve", 5, 3, 0, 0, 1.0f, 1.0f},
      {"unknown type", 9, 3, 0, 0, 1.0f, 0.0f},
  };
  for (const FactorCase& c : cases) {
    // The cases lie away from the switching points, so the rounding in the subtraction cannot move
    // one of them to the other side.
    xRumble::basicEmitter* e = Effect({.time = c.time, .type = c.type, .param1 = c.param1, .param2 = c.param2});
    EXPECT_NEAR(e->mInstance.GetIntensityFactor(c.time - c.elapsed), c.factor, 1e-4f) << c.what;
  }
}

TEST_F(RumbleFixture, PulseRumblesTwoTenthsOfEveryHalfSecond) {
  // With time 0 the pulse goes on through all four half seconds that are checked.
  xRumble::basicEmitter* e = Effect({.time = 0, .type = 1, .param1 = 0.2f, .param2 = 0.3f});
  ASSERT_TRUE(m().Add(&pad0, e->GetInstance()));
  const std::vector<float> motor = Run(pad0, 200);
  for (int half = 0; half < 4; ++half) {
    int on = 0;
    for (int i = 0; i < 50; ++i) on += motor[half * 50 + i] > 0.0f;
    // Of the 50 frames in a period 20 should be on. One more or less is allowed because the added
    // frame times may round to either side of the edge.
    EXPECT_NEAR(on, 20, 1) << "half second " << half;
    EXPECT_GT(motor[half * 50 + 5], 0.0f) << "on at the start of each period";
    EXPECT_EQ(motor[half * 50 + 30], 0.0f) << "off after 0.2 s";
  }
}

TEST_F(RumbleFixture, FadeOutIsFullThenRampsToNothing) {
  // Three seconds with a ramp of one: full strength until 2 s, then straight down to nothing at 3
  // s.
  xRumble::basicEmitter* e = Effect({.time = 3, .type = 3, .param1 = 1});
  ASSERT_TRUE(m().Add(&pad0, e->GetInstance()));
  const std::vector<float> motor = Run(pad0, 310);
  EXPECT_FLOAT_EQ(motor[0], 1.0f);
  EXPECT_FLOAT_EQ(motor[190], 1.0f) << "1.91 s in";
  EXPECT_NEAR(motor[249], 0.5f, 0.02f) << "2.5 s in";
  EXPECT_NEAR(motor[274], 0.25f, 0.02f) << "2.75 s in";
  // Index 298 is 2.99 s in, just before the end, so the effect must still be falling there.
  EXPECT_LT(motor[298], motor[274]);
  EXPECT_EQ(motor[305], 0.0f) << "over after 3 s";
  EXPECT_FALSE(pad0.motorOn);
}

// --- Mixing and exclusive effects ----------------------------------------------------------

TEST_F(RumbleFixture, MixedEffectsAddUpToAtMostOne) {
  // Three effects of 0.6 and one of 0.2 make 2.0 together, well over the cap, while the first one
  // and the small one stay below it at 0.8. Each has its own id, so each counts separately.
  xRumble::basicEmitter* a = Effect({.time = 2, .intensity = 0.6f, .effectId = 1});
  xRumble::basicEmitter* b = Effect({.time = 2, .intensity = 0.6f, .effectId = 2});
  xRumble::basicEmitter* c = Effect({.time = 2, .intensity = 0.6f, .effectId = 3});
  xRumble::basicEmitter* small = Effect({.time = 2, .intensity = 0.2f, .effectId = 4});
  ASSERT_TRUE(m().Add(&pad0, a->GetInstance()));
  ASSERT_TRUE(m().Add(&pad0, small->GetInstance()));
  Run(pad0, 1);
  EXPECT_NEAR(pad0.motor, 0.8f, 1e-5f) << "two effects add";
  ASSERT_TRUE(m().Add(&pad0, b->GetInstance()));
  ASSERT_TRUE(m().Add(&pad0, c->GetInstance()));
  Run(pad0, 1);
  EXPECT_FLOAT_EQ(pad0.motor, 1.0f) << "2.0 is capped";
  // The small effect is left running, so the motor must drop to its share and not to zero.
  EXPECT_TRUE(m().Stop(&pad0, b->GetInstance()));
  EXPECT_TRUE(m().Stop(&pad0, c->GetInstance()));
  EXPECT_TRUE(m().Stop(&pad0, a->GetInstance()));
  Run(pad0, 1);
  EXPECT_NEAR(pad0.motor, 0.2f, 1e-5f) << "the stopped ones are no longer felt";
  // Here the pad is named by its port number. The effect runs on port 0, so stopping it on port 1
  // finds nothing and says so.
  EXPECT_FALSE(m().Stop(1, small->GetInstance())) << "another pad has none";
}

TEST_F(RumbleFixture, SameEffectRefreshesItsSlot) {
  xRumble::basicEmitter* a = Effect({.time = 1, .intensity = 0.3f, .effectId = 7});
  ASSERT_TRUE(m().Add(&pad0, a->GetInstance()));
  // The effect is now 0.8 s into its one second.
  Run(pad0, 80);
  ASSERT_TRUE(m().Add(&pad0, a->GetInstance()));
  const std::vector<float> motor = Run(pad0, 90);
  // Index 85 is 0.86 s after the second add but 1.66 s after the first. Without the restart the
  // motor would be at 0 here, and with two slots taken it would be at 0.6.
  EXPECT_NEAR(motor[85], 0.3f, 1e-5f) << "restarted, not added twice and not expired";
  EXPECT_EQ(m().m_padInfo[0].m_effects[1].pEmitter, nullptr) << "one slot";
}

// After one second the running effect of priority 2 has 5 s left. The one of priority 1 with 3 s
// is refused, and the one of priority 3 with 8 s gets in but has to wait its turn while its own
// time already runs. It is felt alone for its last 8 - 5 = 3 s, after which the two mixed effects,
// with 20 s each, come through again.
TEST_F(RumbleFixture, ExclusiveEffectSilencesOthersUntilItEnds) {
  xRumble::basicEmitter* two = Effect({.time = 6, .intensity = 0.5f, .effectId = 1, .priority = 2});
  xRumble::basicEmitter* one = Effect({.time = 3, .intensity = 0.9f, .effectId = 2, .priority = 1});
  xRumble::basicEmitter* three = Effect({.time = 8, .intensity = 0.7f, .effectId = 3, .priority = 3});
  xRumble::basicEmitter* mixed = Effect({.time = 20, .intensity = 0.1f, .effectId = 4});
  xRumble::basicEmitter* mixed2 = Effect({.time = 20, .intensity = 0.2f, .effectId = 5});
  ASSERT_TRUE(m().Add(&pad0, mixed->GetInstance()));
  ASSERT_TRUE(m().Add(&pad0, mixed2->GetInstance()));
  ASSERT_TRUE(m().Add(&pad0, two->GetInstance()));
  Run(pad0, 100);
  EXPECT_FLOAT_EQ(pad0.motor, 0.5f) << "the exclusive effect alone, 5 s left";

  EXPECT_FALSE(m().Add(&pad0, one->GetInstance())) << "lower priority and shorter";
  EXPECT_TRUE(m().Add(&pad0, three->GetInstance())) << "higher priority";
  std::vector<float> motor = Run(pad0, 800);
  EXPECT_FLOAT_EQ(motor[10], 0.5f) << "the running exclusive effect is not displaced";
  // Index 495 is 4.96 s into this run, just before the 5 s are used up, and index 505 is just
  // after. The checks keep a few frames of distance from the change itself.
  EXPECT_FLOAT_EQ(motor[495], 0.5f);
  EXPECT_FLOAT_EQ(motor[505], 0.7f) << "then the priority-3 effect alone";
  EXPECT_FLOAT_EQ(motor[795], 0.7f) << "for its last 3 s";
  motor = Run(pad0, 20);
  // The mixed effects are felt together as 0.1 + 0.2.
  EXPECT_NEAR(motor[15], 0.3f, 1e-5f) << "then the mixed effects again, together";
}

// An effect whose time is no longer than the exclusive effect's time left,
// and whose priority is not above its, is refused: at equal time left too.
TEST_F(RumbleFixture, AnEffectNoLongerThanTheExclusiveTimeLeftIsRefused) {
  // When the second effect is added, the exclusive one has priority 2 and exactly 4 s left. An
  // effect gets in by either a higher priority or a longer time; with both equal it stays out.
  const struct {
    u8 priority;
    float time;
    bool accepted;
  } rows[] = {
      {0, 4.0f, false}, {1, 4.0f, false}, {2, 4.0f, false},  // equal time left
      {3, 4.0f, true},                                       // a higher priority
      {1, 4.5f, true},  {0, 4.5f, true},                     // longer
  };
  for (const auto& r : rows) {
    // A fresh manager for each row, so the exclusive effect of the row before is no longer on the
    // pad.
    m() = xRumble::Manager();
    xRumble::basicEmitter* ex = Effect({.time = 5, .intensity = 0.5f, .effectId = 1, .priority = 2});
    xRumble::basicEmitter* e = Effect({.time = r.time, .intensity = 0.3f, .effectId = 2, .priority = r.priority});
    ASSERT_TRUE(m().Add(&pad0, ex->GetInstance()));
    // Two steps of half a second are exact in binary, so 5 - 0.5 - 0.5 is precisely 4. A hundred
    // frames of 0.01 s could miss it by a rounding error, and the rows with equal time left would
    // test nothing.
    m().Update(&pad0, {0, 0, 0}, 0.5f, false);
    m().Update(&pad0, {0, 0, 0}, 0.5f, false);
    ASSERT_EQ(m().m_padInfo[0].m_currentExclusive->timeToLive, 4.0f);
    EXPECT_EQ(m().Add(&pad0, e->GetInstance()), r.accepted) << int{r.priority} << ", " << r.time << " s";
  }
}

struct ExclusiveCase {
  const char* what;
  // Slots are filled in this order, so the position in the list is the slot number.
  std::vector<int> priorities;  // per slot; a negative one has run out
  int exclusive;                // the slot chosen, -1 for none
};

// This works on a pad of its own, outside the manager, so slots can hold combinations that adding
// effects one by one might not produce.
TEST_F(RumbleFixture, NewExclusiveIsTheFirstLiveSlotOfHighestPriority) {
  const ExclusiveCase cases[] = {
      {"all mixed", {0, 0, 0}, -1},
      {"the highest", {1, 0, 3, 2}, 2},
      {"the first of equals", {0, 2, 2}, 1},
      {"run-out slots do not count", {-5, 1}, 1},
      {"nothing live", {-3}, -1},
  };
  for (const ExclusiveCase& c : cases) {
    xRumble::padInfo pad;
    pad.Clear();
    for (size_t i = 0; i < c.priorities.size(); ++i) {
      const int p = c.priorities[i];
      // The sign only marks the slot as run out; the effect keeps the priority without it. So -5
      // is an effect of priority 5 with no time left, and it must lose to a live one of priority
      // 1.
      xRumble::basicEmitter* e = Effect({.effectId = static_cast<u32>(100 + i), .priority = static_cast<u8>(p < 0 ? -p : p)});
      pad.m_effects[i] = {e->GetInstance(), p < 0 ? 0.0f : 1.0f, false};
    }
    pad.FindNewExclusive();
    // The choice is compared by address, so of two equal priorities it has to be the right slot
    // and not just the right value.
    EXPECT_EQ(pad.m_currentExclusive, c.exclusive < 0 ? nullptr : &pad.m_effects[c.exclusive]) << c.what;
  }
}

// The flag 1 makes the second effect rumble in a pause. In 1.5 paused seconds it uses up its one
// second, while the other does not age and still has its whole second afterwards.
TEST_F(RumbleFixture, EffectsAgeInPauseOnlyWhenTheyRumbleThere) {
  xRumble::basicEmitter* calm = Effect({.time = 1, .intensity = 0.25f, .effectId = 1});
  xRumble::basicEmitter* loud = Effect({.time = 1, .intensity = 0.5f, .effectId = 2, .flags = 1});
  ASSERT_TRUE(m().Add(&pad0, calm->GetInstance()));
  ASSERT_TRUE(m().Add(&pad0, loud->GetInstance()));
  const std::vector<float> paused = Run(pad0, 150, {0, 0, 0}, true);
  EXPECT_FLOAT_EQ(paused[0], 0.5f) << "only the pause effect is felt";
  EXPECT_EQ(paused[120], 0.0f) << "and it ran out during the pause";
  // Only the unflagged effect is left by now, so its 0.25 is felt alone.
  EXPECT_FLOAT_EQ(Run(pad0, 1)[0], 0.25f) << "the other kept its time";
}

// --- The motor and the option --------------------------------------------------------------

TEST_F(RumbleFixture, MotorStaysOffDuringACinematicOrWhenDisabled) {
  // Time 0 keeps the effect on the pad for the whole test, so a silent motor can only come from
  // the cinematic or the switch.
  xRumble::basicEmitter* e = Effect({.time = 0, .intensity = 0.8f});
  ASSERT_TRUE(m().Add(&pad0, e->GetInstance()));
  int cinematic = 0;
  // A non-null pointer is enough to mean that a cinematic runs. There is no zCinematic behind this
  // one, so nothing may read through it.
  globals.runningCinematic = reinterpret_cast<zCinematic*>(&cinematic);
  Run(pad0, 10);
  EXPECT_FALSE(pad0.motorOn);
  globals.runningCinematic = nullptr;
  // The effect was kept during the cinematic and is felt again without being added anew.
  Run(pad0, 1);
  EXPECT_TRUE(pad0.motorOn);
  // With a port number only that pad is switched; the form without one, further down, switches
  // rumbling as a whole.
  m().EnableRumbling(0u, false);
  Run(pad0, 1);
  EXPECT_FALSE(pad0.motorOn) << "the pad's option";
  m().EnableRumbling(0u, true);
  // The manager has pads for ports 0 to 3, so a controller on port 5 is refused.
  PadProbe pad5{5};
  EXPECT_FALSE(m().Add(&pad5, e->GetInstance())) << "four pads";
  EXPECT_FALSE(m().Add(&pad0, nullptr));
  m().EnableRumbling(false);
  EXPECT_FALSE(m().Add(&pad0, Effect({.effectId = 9})->GetInstance())) << "nothing joins while all is off";
}

TEST_F(RumbleFixture, ResetStopsTheMotorsAndClearsThePads) {
  xRumble::basicEmitter* e = Effect({.time = 0, .intensity = 0.8f});
  // Everything is switched off first so that the add after Reset can succeed only if Reset
  // switched it on again.
  m().EnableRumbling(false);
  m().Reset();
  ASSERT_TRUE(m().Add(&pad0, e->GetInstance())) << "reset enables all again";
  Run(pad0, 1);
  ASSERT_TRUE(pad0.motorOn);
  m().ClearRumbling(&pad0);
  // Clearing stops the motor at once, without waiting for an update. The update that follows shows
  // that the effect is gone too and does not start the motor again.
  EXPECT_FALSE(pad0.motorOn);
  Run(pad0, 1);
  EXPECT_FALSE(pad0.motorOn) << "nothing left on the pad";
}

// --- Regions ---------------------------------------------------------------------------------

Vuva::Rumble_Spherical_Emitter SphereAsset(u64 uid, float radius, const xVec3& at, u32 flags) {
  Vuva::Rumble_Spherical_Emitter a{};
  FillBase(a.base, uid);
  // The fixture loads no object under this uid, so an emitter built from the asset starts without
  // its effect and the tests attach one by hand.
  a.effect = 0x100;
  a.radius = radius;
  a.position[0] = at.x;
  a.position[1] = at.y;
  a.position[2] = at.z;
  a.flags = flags;
  return a;
}

struct SphereCase {
  const char* what;
  u32 flags;
  xVec3 player;
  // The factor from the position alone, before the effect's own intensity is applied.
  float factor;
};

// The sphere has radius 10 around (0, 10, 0). With fall-off the factor drops in a straight line to
// the edge: 8 away leaves 1 - 8/10 = 0.2, and the effect's 0.8 turns that into 0.16. The vertical
// flag limits the height as well: a player at height 12 is only about 3.6 from the centre, well
// within the radius, yet feels nothing.
TEST_F(RumbleFixture, SphereFeelsThePlayerWithinItsRadius) {
  const Vuva::Rumble effect = EffectAsset(0x100, {.time = 0, .intensity = 0.8f});
  const SphereCase cases[] = {
      {"at the centre", 0, {0, 10, 0}, 1.0f},
      {"inside, no fall-off", 0, {5, 10, 0}, 1.0f},
      {"outside", 0, {10.5f, 10, 0}, 0.0f},
      {"fall-off, 5 away", Vuva::kRumbleSphereFalloff, {0, 10, 5}, 0.5f},
      {"fall-off, 8 away", Vuva::kRumbleSphereFalloff, {8, 10, 0}, 0.2f},
      {"within the height band", Vuva::kRumbleSphereVertical, {3, 10.5f, 0}, 1.0f},
      {"above the height band", Vuva::kRumbleSphereVertical, {3, 12, 0}, 0.0f},
  };
  for (const SphereCase& c : cases) {
    const Vuva::Rumble_Spherical_Emitter a = SphereAsset(0x200, 10, {0, 10, 0}, c.flags);
    xRumble::sphericalEmitter s(nullptr, &a);
    EXPECT_EQ(s.GetInstance(), nullptr) << "no effect loaded";
    // With an effect attached GetInstance gives the emitter's instance; before that it gives null.
    s.pEffectAsset = &effect;
    // The squared radius is kept ready by the constructor.
    EXPECT_FLOAT_EQ(s.radiusSqrd, 100.0f);
    // A value no case expects, so a call that leaves the factor unwritten is noticed even where
    // the answer is 0.
    float f = -1.0f;
    EXPECT_NEAR(s.GetInstance()->GetIntensity(0, -1, c.player, f), 0.8f * c.factor, 1e-5f) << c.what;
    EXPECT_NEAR(f, c.factor, 1e-5f) << c.what;
  }
}

// The box is given by its corners but kept as a centre and half sizes. Along x, -1 to 3 gives
// centre 1 and half size 2, so 2.9 is inside and 3.1 is not; along z, -2 to 2 gives half size 2.
TEST_F(RumbleFixture, BoxFeelsOnlyItsFocusPlayerInside) {
  Vuva::Rumble_Box_Emitter a{};
  FillBase(a.base, 0x300);
  const float lo[3] = {-1, 0, -2}, hi[3] = {3, 2, 2};
  for (int i = 0; i < 3; ++i) {
    a.min_Corner[i] = lo[i];
    a.max_Corner[i] = hi[i];
  }
  xRumble::boxEmitter box(nullptr, &a);
  EXPECT_EQ(box.mInstance.mCenter.x, 1.0f);
  EXPECT_EQ(box.mInstance.mExtents.z, 2.0f);
  const Vuva::Rumble anyone = EffectAsset(0x100, {.intensity = 0.5f});
  // Focus 2 is the player with index 1. The last two cases stand at the same point inside the box,
  // so only the player's index tells them apart.
  const Vuva::Rumble second = EffectAsset(0x101, {.intensity = 0.5f, .focus = 2});
  struct Case {
    const char* what;
    const Vuva::Rumble* effect;
    int player;
    xVec3 at;
    float intensity;
  } cases[] = {
      {"inside", &anyone, 0, {2.9f, 1, -1.9f}, 0.5f},
      {"beyond x", &anyone, 0, {3.1f, 1, 0}, 0.0f},
      {"below", &anyone, 0, {1, -0.1f, 0}, 0.0f},
      {"the focus player", &second, 1, {0, 1, 0}, 0.5f},
      {"another player", &second, 0, {0, 1, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    box.pEffectAsset = c.effect;
    float f = 0;
    EXPECT_FLOAT_EQ(box.GetInstance()->GetIntensity(1, c.player, c.at, f), c.intensity) << c.what;
  }
  box.pEffectAsset = &anyone;
  // The point (10, 10, 10) lies outside the box where it was built, so it can be felt only because
  // the centre has moved there.
  box.mInstance.UpdatePosition({10, 10, 10});
  float f = 0;
  EXPECT_FLOAT_EQ(box.GetInstance()->GetIntensity(1, 0, {10, 10, 10}, f), 0.5f) << "the box moved";
}

// --- The camera shake ------------------------------------------------------------------------

TEST_F(RumbleFixture, ShakeFollowsTheLargestMagnitudeAndIsModifiedInPlace) {
  zCam* cam = zViewportGetCamera(0);
  ASSERT_NE(cam, nullptr);
  // The camera is not the fixture's own, so its shake is cleared here and again at the end.
  cam->shake = xCamShake{};
  xRumble::basicEmitter* weak = Effect({.time = 4, .intensity = 0.1f, .effectId = 1, .shake = 0.5f, .cycle = 0.2f});
  // Type 4 with param1 = 1 fades in over one second, and the shake grows with it up to magnitude
  // 2. It passes the weak effect's constant 0.5 at 0.25 s, which lets the test watch the lead
  // change.
  xRumble::basicEmitter* strong =
      Effect({.time = 2, .intensity = 0.1f, .effectId = 2, .type = 4, .param1 = 1, .shake = 2, .cycle = 0.1f, .rotate = 4});
  ASSERT_TRUE(m().Add(&pad0, weak->GetInstance()));
  Run(pad0, 1);
  EXPECT_TRUE(cam->shake.isActive);
  EXPECT_FLOAT_EQ(cam->shake.magnitude, 0.5f);
  // One frame has passed: 4 - 0.01 s are left.
  EXPECT_NEAR(cam->shake.maxTime, 3.99f, 1e-4f) << "the effect's remaining time";

  ASSERT_TRUE(m().Add(&pad0, strong->GetInstance()));
  Run(pad0, 1);
  EXPECT_NEAR(cam->shake.magnitude, 0.5f, 1e-5f) << "fading in: 0.01 x 2 is below 0.5";
  Run(pad0, 40);
  // After 41 frames the factor is 0.41, so the magnitude is 0.82 and above the weak effect's 0.5.
  // The rotation is scaled by the same factor.
  EXPECT_NEAR(cam->shake.magnitude, 2 * 0.41f, 1e-3f) << "now the fading-in effect is larger";
  EXPECT_NEAR(cam->shake.rotate_magnitude, 4 * 0.41f, 1e-3f);
  EXPECT_EQ(m().m_padInfo[0].m_shaking->pEmitter, strong->GetInstance());
  cam->shake.elapsedTime = 0.25f;  // as the camera would have advanced it
  Run(pad0, 20);
  // Twenty frames later the factor is 0.61. The new magnitude is written into the running shake,
  // so the elapsed time set above has to survive.
  EXPECT_NEAR(cam->shake.magnitude, 2 * 0.61f, 1e-3f) << "modified as it grows";
  EXPECT_EQ(cam->shake.elapsedTime, 0.25f) << "not restarted";

  // Stopping the effect that shakes forgets it at once. The next update chooses among those left
  // and starts the shake from the beginning, which sets the elapsed time back to 0.
  EXPECT_TRUE(m().Stop(&pad0, strong->GetInstance()));
  EXPECT_EQ(m().m_padInfo[0].m_shaking, nullptr);
  Run(pad0, 1);
  EXPECT_FLOAT_EQ(cam->shake.magnitude, 0.5f) << "back to the other one, started again";
  EXPECT_EQ(cam->shake.elapsedTime, 0.0f);
  EXPECT_TRUE(m().Stop(&pad0, weak->GetInstance()));
  Run(pad0, 1);
  EXPECT_FALSE(cam->shake.isActive) << "nothing shakes";
  cam->shake = xCamShake{};
}

// Of two shakes of equal magnitude the later slot's is taken, whichever
// shook before: the camera follows the effect added second, started again
// for its own time left.
TEST_F(RumbleFixture, OfTwoEqualShakesTheLaterSlotShakes) {
  zCam* cam = zViewportGetCamera(0);
  ASSERT_NE(cam, nullptr);
  cam->shake = xCamShake{};
  // The first effect has more time left than the second, so the shake's maxTime tells which of the
  // two the camera follows.
  xRumble::basicEmitter* first = Effect({.time = 4, .intensity = 0.1f, .effectId = 1, .shake = 1, .cycle = 0.2f});
  xRumble::basicEmitter* second = Effect({.time = 2, .intensity = 0.1f, .effectId = 2, .shake = 1, .cycle = 0.2f});
  ASSERT_TRUE(m().Add(&pad0, first->GetInstance()));
  Run(pad0, 1);
  ASSERT_EQ(m().m_padInfo[0].m_shaking, &m().m_padInfo[0].m_effects[0]);
  // A mark that only a restart wipes out; the test does not advance the camera itself.
  cam->shake.elapsedTime = 0.25f;
  ASSERT_TRUE(m().Add(&pad0, second->GetInstance()));
  Run(pad0, 1);
  EXPECT_EQ(m().m_padInfo[0].m_shaking, &m().m_padInfo[0].m_effects[1]) << "the second slot";
  EXPECT_NEAR(cam->shake.maxTime, 1.99f, 1e-4f) << "the second effect's time left";
  EXPECT_EQ(cam->shake.elapsedTime, 0.0f) << "started again";
  // The magnitudes are still equal in this frame, so the choice must settle on the later slot and
  // not swing back to the first.
  Run(pad0, 1);
  EXPECT_EQ(m().m_padInfo[0].m_shaking, &m().m_padInfo[0].m_effects[1]) << "and kept";
  cam->shake = xCamShake{};
}

// --- Emitters, events and players ---------------------------------------------------------

// A player for the emitters' events: its input and viewport.
class Rumbler : public zNetPlayer {
 public:
  Rumbler() : zNetPlayer(nullptr) {}
  // Nothing is set up here, as the tests need no actions from the player.
  void InitActions() override {}
};

// Four players on ports 0 to 3: the first on viewport 0, the second on viewport 1, the third
// without a viewport, and the fourth on viewport 1 again but played by the AI. The base SetUp runs
// first, so the events meet a fresh manager.
class EmitterEvents : public RumbleFixture {
 protected:
  void SetUp() override {
    RumbleFixture::SetUp();
    const int viewports[] = {0, 1, -1, 1};
    for (int i = 0; i < 4; ++i) {
      pads.push_back(std::make_unique<PadProbe>(static_cast<u32>(i)));
      players.push_back(std::make_unique<Rumbler>());
      players.back()->SetPlayerInput(pads.back().get());
      players.back()->viewportIndex = viewports[i];
      scenePlayers.list.push_back(players.back().get());
    }
    pads[3]->ai = true;
  }
  // Which pads have the effect running after a frame: "0 1" etc.
  std::string Rumbling() {
    std::string out;
    for (auto& p : pads) {
      // Calling this moves all four pads on by one frame, so it is a step of the test and not
      // merely a look at the state. The AI's pad is updated as well, so its port would show up if
      // an effect reached it.
      m().Update(p.get(), {0, 0, 0}, kFrame, false);
      if (p->motorOn) out += (out.empty() ? "" : " ") + std::to_string(p->port);
    }
    return out;
  }
  static Vuva::EventAny Param(float v) {
    Vuva::EventAny p(4);
    p.SetF32(0, v);
    return p;
  }

  std::vector<std::unique_ptr<PadProbe>> pads;
  std::vector<std::unique_ptr<Rumbler>> players;
  // Declared last, the list is destroyed first, before the players it points to.
  TestSupport::LentPlayers scenePlayers;  // four, more than the game's container holds
};

TEST_F(EmitterEvents, StartWithAViewportReachesOnlyThatViewportsPlayers) {
  const u32 start = xStrHash("StartRumbleEffect"), stop = xStrHash("StopRumbleEffect");
  xRumble::basicEmitter* e = Effect({.time = 0, .intensity = 0.5f});
  Vuva::EventAny second = Param(2);
  // Viewports are counted from one in the event, so 2 means index 1. The human on port 1 and the
  // AI on port 3 are both there, and only the human gets the effect.
  zEntEvent(e, start, &second);
  EXPECT_EQ(Rumbling(), "1") << "viewport 1, not the AI player on it nor the one without a viewport";
  // Without a viewport this would reach every human player, but the effect is still running from
  // the first start, so ports 0 and 2 stay quiet.
  zEntEvent(e, start, nullptr);
  EXPECT_EQ(Rumbling(), "1") << "already running: no change";
  zEntEvent(e, stop, &second);
  EXPECT_EQ(Rumbling(), "");

  // The stop ended the effect, so this start is heeded again.
  zEntEvent(e, start, nullptr);
  EXPECT_EQ(Rumbling(), "0 1 2") << "without a parameter every human player";
  Vuva::EventAny first = Param(1);
  // Number 1 is viewport index 0. The player on port 2 has no viewport and is stopped along with
  // the one on port 0, which leaves port 1.
  zEntEvent(e, stop, &first);
  EXPECT_EQ(Rumbling(), "1") << "stopped on viewport 0, which counts the one without a viewport";
}

TEST_F(EmitterEvents, FocusAndControllerEventsPickOnePad) {
  // Focus 3 is the player with index 2. The event carries no viewport, so the focus alone decides,
  // and having no viewport does not keep this player out.
  xRumble::basicEmitter* focused = Effect({.time = 0, .intensity = 0.5f, .effectId = 1, .focus = 3});
  zEntEvent(focused, xStrHash("StartRumbleEffect"), nullptr);
  EXPECT_EQ(Rumbling(), "2") << "player 2, without a viewport";
  zEntEvent(focused, xStrHash("StopRumbleEffect"), nullptr);
  EXPECT_EQ(Rumbling(), "");

  xRumble::basicEmitter* any = Effect({.time = 0, .intensity = 0.5f, .effectId = 2});
  const int port = 3;
  // Slot 1 is the second controller. It is mapped to a port with a different number, so confusing
  // slot and port would show.
  PortMap map({{1, port}});
  Vuva::EventAny second = Param(2);
  // This event takes a controller number counted from one: 2 is slot 1, which the map sends to
  // port 3. It goes by the port and not by the player, so the pad of the AI player there rumbles
  // too.
  zEntEvent(any, 0xEF9C3793, &second);
  EXPECT_EQ(Rumbling(), std::to_string(port)) << "controller 2's port";
  m().ClearRumbling(static_cast<u32>(port));
  m().EnableRumbling(static_cast<u32>(port), false);
  zEntEvent(any, 0xEF9C3793, &second);
  // The slot itself is checked, because the motor of a pad that is switched off would be silent
  // even if the effect had been added.
  EXPECT_TRUE(m().m_padInfo[port].m_effects[0].pEmitter == nullptr) << "that pad is off";
  m().EnableRumbling(static_cast<u32>(port), true);
  zEntEvent(focused, 0xEF9C3793, &second);
  EXPECT_EQ(Rumbling(), "") << "a focused effect ignores controllers";
}

// A number past every player or controller, below them or not a number
// reaches no pad (and converts without overflow).
TEST_F(EmitterEvents, AnAwkwardNumberNamesNoViewportAndNoController) {
  xRumble::basicEmitter* e = Effect({.time = 0, .intensity = 0.5f, .effectId = 3});
  // The first two controllers have valid ports, so a number wrongly turned into 1 or 2 would find
  // a pad and be noticed.
  PortMap map({{0, 0}, {1, 1}});
  // 2147483648 is one more than a signed 32-bit integer holds. -2147483648 just fits, but taking
  // one off to get an index would overflow. Not-a-number and the infinities have no integer value,
  // and 0 and -1 lie below a count that starts at one.
  const float awkward[] = {3e9f, -3e9f, 2147483648.0f, -2147483648.0f, std::nanf(""), INFINITY, -INFINITY, 0.0f, -1.0f, 1e30f};
  for (float v : awkward) {
    Vuva::EventAny p = Param(v);
    zEntEvent(e, xStrHash("StartRumbleEffect"), &p);
    EXPECT_EQ(Rumbling(), "") << v;
    // The stop with the same number comes before the controller event, so that event's result is
    // looked at by itself.
    zEntEvent(e, xStrHash("StopRumbleEffect"), &p);
    zEntEvent(e, 0xEF9C3793, &p);
    // The slots are checked as well as the motors, so an effect that was added but is not yet felt
    // would still be found.
    for (u32 port = 0; port < 4; ++port)
      EXPECT_TRUE(m().m_padInfo[port].m_effects[0].pEmitter == nullptr) << v << " port " << port;
  }
}

// --- Factories and the game's hooks --------------------------------------------------------

class RumbleObjects : public TestSupport::ObjectWorld {
 protected:
  // Whatever an earlier test left in the manager (a port switched off) is
  // gone before and after.
  void SetUp() override {
    ObjectWorld::SetUp();
    xRumble::Manager::Get() = xRumble::Manager();
  }
  void TearDown() override {
    ObjectWorld::TearDown();
    xRumble::Manager::Get() = xRumble::Manager();
  }
  // A constant effect with time 0, so it lasts until something removes it. The intensity of 0.4
  // and the id 5 are what the tests look for to recognise it.
  std::vector<u8> EffectBlob(u64 uid) {
    Tools::SchemaWriter w(Vuva::kRumbleRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kRumbleHash, 1);
    root.Set("time", 0).Set("intensity", 0.4).Set("effectId", 5);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return w.Finish();
  }
  std::vector<u8> SphereBlob(u64 uid, u64 effect) {
    Tools::SchemaWriter w(Vuva::kRumbleSphericalEmitterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, SphereHash(), 1);
    // Radius 4 with fall-off around (2, 0, 0): the last argument of the position is the axis, and
    // the other two stay 0.
    root.SetU64("effect", effect).Set("radius", 4).Set("position", 2, 0).Set("flags", Vuva::kRumbleSphereFalloff);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return w.Finish();
  }
  // The hash is read from the type's own row of the table, so the record is inserted under the
  // type that the row stands for.
  static u32 SphereHash() { return Util::g_rttidDataTable[xRumble::sphericalEmitter::kRTTID].wmlType; }

  // The plain effect through a spare row of the type table.
  TestSupport::ScopedFix effectFix{Util::RTTID_Reserved67, &Schema::FixRoutine<Vuva::kRumbleRecord>};
  TestSupport::ScopedCreate effectCreate{Util::RTTID_Reserved67, &Vuva::Rumble::Create};
  // Taken from the same spare row that the two handlers above are installed in, so records
  // inserted under this hash are fixed and created by them.
  const u32 kRumbleHash = Util::g_rttidDataTable[Util::RTTID_Reserved67].wmlType;
};

TEST_F(RumbleObjects, SphereFindsItsEffectByUid) {
  // This effect is inserted but not activated; the sphere below finds its asset by uid all the
  // same.
  Insert(0x10, kRumbleHash, EffectBlob(0x10));
  auto* effect = Activate<xRumble::basicEmitter>(Insert(0x11, kRumbleHash, EffectBlob(0x11)));
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->pEffectAsset->effectId, 5u);
  auto* sphere = Activate<xRumble::sphericalEmitter>(Insert(0x20, SphereHash(), SphereBlob(0x20, 0x10)));
  ASSERT_NE(sphere, nullptr);
  ASSERT_NE(sphere->GetInstance(), nullptr);
  EXPECT_EQ(sphere->pEffectAsset->effectId, 5u);
  float f = 0;
  // The point is 2 above the centre at (2, 0, 0), so the factor is 1 - 2/4 = 0.5, and 0.4 x 0.5 =
  // 0.2.
  EXPECT_NEAR(sphere->GetInstance()->GetIntensity(0, -1, {2, 2, 0}, f), 0.2f, 1e-5f) << "2 of radius 4 away";

  // Nothing was inserted under 0x99. The sphere is still created, but it has no instance, so
  // neither the event nor the add below puts anything on a pad.
  auto* orphan = Activate<xRumble::sphericalEmitter>(Insert(0x21, SphereHash(), SphereBlob(0x21, 0x99)));
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->GetInstance(), nullptr);
  zEntEvent(orphan, xStrHash("StartRumbleEffect"), nullptr);  // does nothing
  PadProbe pad{0};
  xRumbleAdd(orphan, &pad);
  xRumble::Manager::Get().Update(&pad, {0, 0, 0}, kFrame, false);
  EXPECT_FALSE(pad.motorOn);
  // The same pad and the same call as for the sphere without an effect, so the silence before came
  // from the missing instance.
  xRumbleAdd(effect, &pad);
  xRumble::Manager::Get().Update(&pad, {0, 0, 0}, kFrame, false);
  EXPECT_FLOAT_EQ(pad.motor, 0.4f) << "a player's rumble adds the emitter's instance";
}

// Three ways to clear the manager are held to the same rule. The effect has time 0 and would go on
// for ever, so if the motor is off a frame after the call, the call removed it.
TEST_F(RumbleObjects, TheScenesCallsClearTheManager) {
  auto* effect = Activate<xRumble::basicEmitter>(Insert(0x11, kRumbleHash, EffectBlob(0x11)));
  ASSERT_NE(effect, nullptr);
  PadProbe pad{0};
  auto frame = [&] { xRumble::Manager::Get().Update(&pad, {0, 0, 0}, kFrame, false); };
  struct Clearing {
    const char* name;
    void (*call)();
  };
  const Clearing clearing[] = {{"reset", [] { xRumble::Manager::Get().Reset(); }},
                               {"ports cleared", xRumbleClearPorts},
                               {"stopped and cleared", xRumbleStopAndClear}};
  for (const Clearing& c : clearing) {
    ASSERT_TRUE(xRumble::Manager::Get().Add(&pad, effect->GetInstance()));
    frame();
    EXPECT_TRUE(pad.motorOn) << c.name;
    c.call();
    frame();
    EXPECT_FALSE(pad.motorOn) << c.name << ": the pad is quiet";
  }
  // Rumbling as a whole is switched off first, so the flag can be true afterwards only if Reset
  // set it.
  xRumble::Manager::Get().EnableRumbling(false);
  xRumble::Manager::Get().Reset();
  EXPECT_TRUE(xRumble::Manager::Get().rumbleEnabledAll);
}

// One option byte serves all pads: it is saved from the port of player 0 and on loading applied to
// each of the four ports. The test writes, goes back to the start of the block and reads again.
TEST_F(RumbleObjects, OptionIsSavedAndLoadedAsOneByte) {
  xSerialReset();
  const u32 tag = xUtil_MakeTag('P', 'R', 'I', 'M');
  // One block of 16 bytes; the entry of zeros ends the table.
  const st_SERIAL_PERCID_SIZE table[] = {{tag, 16}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  const int port = 2;
  PortMap map({{0, port}});
  // Only the port that player 0 is mapped to is switched off, so the 0 that is saved shows that
  // the save went through the map and did not simply take port 0.
  xRumble::Manager::Get().EnableRumbling(static_cast<u32>(port), false);
  xSerial s;
  s.setClient(tag, 0);
  xRumble::Manager::Get().RumbleSave(&s);
  // A marker right behind the option. If the load took more or less than one byte, the read after
  // it would not meet this value.
  s.Write(static_cast<char>(0x5A));  // what follows in the block
  // A new manager has the ports switched on, so finding them off after the load proves that the
  // byte was applied.
  xRumble::Manager::Get() = xRumble::Manager();
  // Selecting the block again goes back to its start, so the load reads what was just saved.
  s.setClient(tag, 0);
  xRumble::Manager::Get().RumbleLoad(&s);
  char next = 0;
  s.Read(&next);
  EXPECT_EQ(next, 0x5A) << "one byte read";
  for (u32 p = 0; p < 4; ++p) EXPECT_FALSE(xRumble::Manager::Get().IsRumblingEnabled(p)) << p;

  s.setClient(tag, 0);
  // The option is written as 2 and not as 1, to show that the load asks only whether the byte is
  // zero.
  s.Write(static_cast<char>(2));
  s.setClient(tag, 0);
  xRumble::Manager::Get().RumbleLoad(&s);
  for (u32 p = 0; p < 4; ++p) EXPECT_TRUE(xRumble::Manager::Get().IsRumblingEnabled(p)) << "any nonzero byte enables " << p;

  // Without a port for player 0 the first pad's option is kept, not a 0.
  PortMap none({{0, -1}});
  xRumble::Manager::Get().EnableRumbling(0u, true);
  // Pad 1 is switched off while pad 0 stays on, so the 1 that is saved can be told apart from the
  // other pad's option.
  xRumble::Manager::Get().EnableRumbling(1u, false);
  s.setClient(tag, 0);
  xRumble::Manager::Get().RumbleSave(&s);
  s.setClient(tag, 0);
  char byte = 0;
  s.Read(&byte);
  EXPECT_EQ(byte, 1);
  xSerialShutdown();
  xSerialReset();
}

}  // namespace RumbleTest
