// Scene lights: set-up into the tables, switching with and without fades
// (the mask cleared at once, toggling a fading light), colours times the
// intensity, the distance check's two thresholds, attachment, effects (the
// strobe alternating, the speed), temporary lights and visibility hiding.
#include "Core/x/xLight.h"

#include "Core/x/xEvent.h"
#include "Core/x/xLightEffect.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Graphics/Light.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/ViewerHost.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace LightTests {

constexpr u32 kLightHash = 0x3FECFDEA;  // xStrHash("light")

// Default light for the tests; designated initialisers override single fields. The three channels
// differ, so a swapped one shows, and the intensity of 2 makes it visible whether a colour has
// been multiplied: red reads 0.5 without it and 1.0 with it.
struct LightRecipe {
  float r = 0.5f, g = 0.25f, b = 1.0f;
  float intensity = 2.0f;
  bool on = true;
  float lod = 0.0f;
  xVec3 pos{0, 0, 0};
  u16 lightMask = 0x0F;
  u64 attachTo = 0;
  u64 effect = 0;
  float effectSpeed = 0.0f;
  u16 baseFlags = 1;
};

// Builds the light's asset record in memory. The returned vector owns the bytes, so a test that
// casts them to a LightAsset has to keep the vector alive as long as the pointer is used.
std::vector<u8> LightBlob(u64 uid, const LightRecipe& l) {
  Tools::SchemaWriter w(Vuva::kLightAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, kLightHash, l.baseFlags);
  root.Set("InitiallyOn", l.on ? 1 : 0).Set("LODDistance", l.lod).SetU64("attachTo", l.attachTo);
  root.SetU64("lightEffect", l.effect).Set("lightEffectSpeed", l.effectSpeed);
  auto ps = root.Embed("PointSpotAsset");
  ps.Set("color.r", l.r).Set("color.g", l.g).Set("color.b", l.b).Set("intensity", l.intensity);
  ps.Set("lightMask", l.lightMask).Set("radius", 5.0f);
  ps.Set("pos", l.pos.x, 0).Set("pos", l.pos.y, 1).Set("pos", l.pos.z, 2);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// Fixture that puts a light scene on top of the object world. The world comes up first, then the
// viewer host that supplies cameras and player, then the light tables; TearDown undoes this in
// reverse order, so the lights leave while the world still stands.
class LightTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xGameSetHost(&viewers);
    xLightSceneSetup(4);
  }
  void TearDown() override {
    xLightSceneExit();
    xGameSetHost(nullptr);
    ObjectWorld::TearDown();
  }
  // Inserts the blob, activates it and runs Setup, which is where a light joins the tables. The
  // order of calls therefore decides the slots. The result is null when activation yields no
  // light.
  xLightEnt* Light(u64 uid, const LightRecipe& r = {}) {
    auto* l = Activate<xLightEnt>(Insert(uid, kLightHash, LightBlob(uid, r)));
    if (l) l->Setup();
    return l;
  }
  // Reads the colour that reached the engine's light, as opposed to data.lightColor on the game's
  // side. It dereferences ngLight, so it suits lights that have been set up; alpha is filled in as
  // 1.
  static Basic::ColorF EngineColor(const xLightData& d) {
    const Math::Vector4& c = d.ngLight->data.color;
    return {c.x, c.y, c.z, 1.0f};
  }
  // Sends an event with a four-byte record holding one float. On, off and toggle take it as the
  // fade time in seconds, SetEffectSpeed as the speed.
  static void Send(xLightEnt* l, u32 event, float value) {
    Vuva::EventAny p(4);
    p.SetF32(0, value);
    zEntEvent(l, event, &p);
  }
  TestSupport::ViewerHost viewers;
};

TEST_F(LightTest, SetUpTakesTheNextSlotJoinsTheSceneAndSwitchesOnAsTheAssetSays) {
  xLightEnt* on = Light(0x10);
  xLightEnt* off = Light(0x11, {.on = false});
  xLightEnt* absent = Light(0x12, {.baseFlags = 0});
  // The count starts at 16 after the scene's set-up, so the first two lights get slots 16 and 17
  // and make 18. The third has its base flag clear and takes no slot.
  EXPECT_EQ(xLightCount(), 18u);
  EXPECT_EQ(xLightGet(16), &on->data);
  EXPECT_EQ(xLightGet(17), &off->data);
  EXPECT_EQ(absent->data.ngLight, nullptr) << "base flag bit 0 clear: never set up";
  EXPECT_EQ(on->data.flags & (eLightFlag_Lit | eLightFlag_On | eLightFlag_InScene),
            static_cast<u32>(eLightFlag_Lit | eLightFlag_On | eLightFlag_InScene));
  EXPECT_EQ(on->data.ngLight->flags.lightMask, 0x0F);
  EXPECT_EQ(off->data.flags, static_cast<u32>(eLightFlag_InScene));
  // At set-up the asset's colour is taken as it is: 0.5, not 0.5 x 2. The intensity comes in when
  // a colour is set by event or by an effect.
  EXPECT_FLOAT_EQ(on->data.lightColor.r, 0.5f);
  EXPECT_FLOAT_EQ(on->data.lightColor.a, 1.0f);
}

TEST_F(LightTest, OffWithAFadeStopsLightingAtOnceThenFinishesItsFade) {
  xLightEnt* l = Light(0x10);
  Send(l, eEvent_Off, 1.0f);
  EXPECT_EQ(l->data.ngLight->flags.lightMask, 0) << "no object is lit from now on";
  // The On flag outlives the mask: it stays set for the length of the fade and is cleared when the
  // fade ends.
  EXPECT_TRUE(l->data.flags & eLightFlag_On);
  xLightUpdateAll(0.5f);
  // Half of the one-second fade has passed, so red is 0.5 x 0.5 = 0.25, both in the light's data
  // and in the engine's light.
  EXPECT_NEAR(l->data.lightColor.r, 0.25f, 1e-6f);
  EXPECT_NEAR(EngineColor(l->data).r, 0.25f, 1e-6f);
  xLightUpdateAll(0.5f);
  EXPECT_FALSE(l->data.flags & (eLightFlag_On | eLightFlag_Lit));
  EXPECT_EQ(l->data.transTimeLeft, 0.0f);
}

TEST_F(LightTest, ToggleSwitchesALightThatIsStillFadingOutBackOn) {
  xLightEnt* l = Light(0x10);
  Send(l, eEvent_Off, 1.0f);
  xLightUpdateAll(0.25f);
  Send(l, kLightEvent_Toggle, 0.0f);
  EXPECT_EQ(l->data.ngLight->flags.lightMask, 0x0F);
  // At the toggle 0.75 s of the fade-out were left. A step of 1 s is longer than that, so a
  // fade-out still pending would end here and clear the On flag.
  xLightUpdateAll(1.0f);
  EXPECT_TRUE(l->data.flags & eLightFlag_On) << "the old fade-out does not finish it off";
  // Plain toggling.
  Send(l, kLightEvent_Toggle, 0.0f);
  EXPECT_FALSE(l->data.flags & eLightFlag_On);
  Send(l, kLightEvent_Toggle, 0.0f);
  EXPECT_TRUE(l->data.flags & eLightFlag_On);
}

TEST_F(LightTest, SetColorIntensityMultipliesByTheAssetsIntensityAndFades) {
  xLightEnt* l = Light(0x10);
  // The record holds red, green and blue at offsets 0, 4 and 8 and the fade time at 12. With an
  // intensity of 2 the colour (0.5, 0.25, 0.125) becomes (1, 0.5, 0.25).
  Vuva::EventAny p(16);
  p.SetF32(0, 0.5f);
  p.SetF32(4, 0.25f);
  p.SetF32(8, 0.125f);
  p.SetF32(12, 0.0f);
  zEntEvent(l, kLightEvent_SetColorIntensity, &p);
  EXPECT_FLOAT_EQ(EngineColor(l->data).r, 1.0f);
  EXPECT_FLOAT_EQ(EngineColor(l->data).g, 0.5f);
  EXPECT_FLOAT_EQ(l->data.lightColor.b, 0.25f);

  // Only red gets a new target, with two seconds to reach it: 1.0 at the start, 0.5 after one
  // second, 0 after two. Green keeps its 0.25 x 2 = 0.5 throughout.
  p.SetF32(0, 0.0f);
  p.SetF32(12, 2.0f);
  zEntEvent(l, kLightEvent_SetColorIntensity, &p);
  EXPECT_FLOAT_EQ(EngineColor(l->data).r, 1.0f) << "fading: nothing changes at once";
  xLightUpdateAll(1.0f);
  EXPECT_NEAR(EngineColor(l->data).r, 0.5f, 1e-6f);
  xLightUpdateAll(1.0f);
  EXPECT_FLOAT_EQ(EngineColor(l->data).r, 0.0f);

  // Without a record the colour is left alone.
  zEntEvent(l, kLightEvent_SetColorIntensity);
  EXPECT_FLOAT_EQ(EngineColor(l->data).g, 0.5f);
}

TEST_F(LightTest, TheDistanceCheckHidesBeyondOnePointTwoAndShowsOnlyWithinTheDistance) {
  // A distance of 10 gives the thresholds 12 for hiding and 10 for showing again. The gap keeps a
  // light from flickering when a viewer stands near the limit. The updates pass a time of 0, as
  // the check depends on positions alone.
  xLightEnt* l = Light(0x10, {.lod = 10.0f});
  viewers.cameras = {{12, 0, 0}};  // exactly 1.2 x 10
  xLightUpdateAll(0.0f);
  EXPECT_FALSE(l->data.flags & eLightFlag_LODHidden);
  viewers.cameras = {{12.01f, 0, 0}};
  xLightUpdateAll(0.0f);
  EXPECT_TRUE(l->data.flags & eLightFlag_LODHidden);
  EXPECT_FLOAT_EQ(EngineColor(l->data).r, 0.0f);
  viewers.cameras = {{11, 0, 0}};
  xLightUpdateAll(0.0f);
  EXPECT_TRUE(l->data.flags & eLightFlag_LODHidden) << "between the two: stays hidden";
  // The camera stays at 11, which would keep the light hidden. The player at 9.9 brings it back,
  // so the nearer viewer decides.
  viewers.hasPlayer = true;
  viewers.player = {0, 9.9f, 0};  // the player is near enough
  xLightUpdateAll(0.0f);
  EXPECT_FALSE(l->data.flags & eLightFlag_LODHidden);
  EXPECT_FLOAT_EQ(EngineColor(l->data).r, 0.5f);

  // Without a camera or a player the light counts as infinitely far.
  viewers.cameras.clear();
  viewers.hasPlayer = false;
  xLightUpdateAll(0.0f);
  EXPECT_TRUE(l->data.flags & eLightFlag_LODHidden);
}

TEST_F(LightTest, AStrobeWithAllTimesZeroAlternatesEveryFrameAtItsSpeed) {
  Tools::SchemaWriter w(Vuva::kLightEffectStrobeRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x20, 0, 1);
  // The record's alpha is 0, yet the strobe's minColor reads 1 after construction: the constructor
  // fills it in and does not take it from the asset.
  root.Set("minColor", 0.1f, 0).Set("minColor", 0.1f, 1).Set("minColor", 0.1f, 2).Set("minColor", 0.0f, 3);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  const std::vector<u8> blob = w.Finish();
  xLightEffectStrobe strobe(nullptr, reinterpret_cast<const Vuva::Light_Effect_Strobe*>(blob.data()));
  EXPECT_FLOAT_EQ(strobe.minColor.a, 1.0f);

  xLightEnt* l = Light(0x10, {.intensity = 1.0f});
  // The effect is put in place by hand instead of through the asset's id, so it has to be started
  // with xLightResetEffect before the updates run it.
  l->data.lightEffect = &strobe;
  xLightResetEffect(&l->data);
  ASSERT_TRUE(l->data.lightEffectRunning);
  std::vector<float> reds;
  for (int i = 0; i < 4; ++i) {
    xLightUpdateAll(1.0f / 60);
    reds.push_back(EngineColor(l->data).r);
  }
  // The first frame shows the minimum 0.1, the next the light's own red 0.5, and so on. With an
  // intensity of 1 neither value is scaled.
  EXPECT_EQ(reds, (std::vector<float>{0.1f, 0.5f, 0.1f, 0.5f}));

  // The speed: 0 or less is 1; 2 runs the effect at half speed.
  Send(l, kLightEvent_SetEffectSpeed, -3.0f);
  EXPECT_FLOAT_EQ(l->data.lightEffectSpeed, 1.0f);
  Send(l, kLightEvent_SetEffectSpeed, 2.0f);
  EXPECT_FLOAT_EQ(l->data.lightEffectSpeed, 2.0f);
  strobe.UpdateEffect(l->data, 0.0f);  // into a known stage
  // A copy of the record with one second at each end gives the strobe a stage long enough to
  // measure. The update with a time of 0 then enters that stage without using any of it up.
  Vuva::Light_Effect_Strobe timed = *reinterpret_cast<const Vuva::Light_Effect_Strobe*>(blob.data());
  timed.timeAtMin = 1.0f;
  timed.timeAtMax = 1.0f;
  strobe.tasset = &timed;
  strobe.UpdateEffect(l->data, 0.0f);
  const float before = l->data.strobeData.time;
  // At speed 2 a frame of 0.1 s takes 0.1 / 2 = 0.05 s off the stage's remaining time.
  xLightUpdateAll(0.1f);
  EXPECT_NEAR(l->data.strobeData.time, before - 0.05f, 1e-6f);

  Send(l, kLightEvent_StopEffect, 0.0f);
  EXPECT_FALSE(l->data.lightEffectRunning);
  // The strobe is a local object and goes before the fixture's TearDown runs, so the light must
  // let go of it here.
  l->data.lightEffect = nullptr;
}

// A flicker placed as a pack places it (the tools' record under its own type
// row): the light that names it finds it at set-up, and each frame its colour
// takes a new value within the flicker's range below the light's own.
TEST_F(LightTest, ALightFindsAFlickerPlacedThroughItsRowAndFlickersWithinItsRange) {
  Tools::SchemaWriter w(Vuva::kLightEffectFlickerRecord);
  auto root = w.Root();
  const u32 row = Tools::TypeHash("Light_Effect_Flicker");
  TestSupport::WriteBase(root.Embed("base"), 0x20, row, 1);
  for (u32 i = 0; i < 3; ++i) root.Set("flickerRange", 0.5, i);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  // The flicker has to be active before the light is made, because the light looks up its effect's
  // id during its own set-up.
  ASSERT_NE(Activate<xLightEffectFlicker>(Insert(0x20, row, w.Finish())), nullptr) << "made through its row";

  xLightEnt* l = Light(0x10, {.effect = 0x20});
  ASSERT_NE(dynamic_cast<xLightEffectFlicker*>(l->data.lightEffect), nullptr) << "the light found its flicker";
  ASSERT_TRUE(l->data.lightEffectRunning);
  // A colour set on a light is taken times its intensity (2).
  const Basic::ColorF own = l->data.lightColor;
  const float intensity = 2.0f;
  // A fixed seed makes the sequence of colours the same on every run.
  xrand_Seed(7);
  std::vector<float> reds;
  for (int frame = 0; frame < 8; ++frame) {
    xLightUpdateAll(1.0f / 60);
    const Basic::ColorF c = l->data.lightColor;
    // With a range of 0.5, red lies between 0.5 x 0.5 x 2 = 0.5 and 0.5 x 2 = 1, and blue between
    // 1 and 2.
    EXPECT_GE(c.r, own.r * 0.5f * intensity - 1e-6f);
    EXPECT_LE(c.r, own.r * intensity + 1e-6f);
    EXPECT_GE(c.b, own.b * 0.5f * intensity - 1e-6f);
    EXPECT_LE(c.b, own.b * intensity + 1e-6f);
    reds.push_back(c.r);
  }
  int changes = 0;
  for (std::size_t i = 1; i < reds.size(); ++i) changes += reds[i] != reds[i - 1];
  // Eight frames give seven neighbouring pairs; one pair may happen to match.
  EXPECT_GE(changes, 6) << "a new colour every frame (no flicker time, no blend)";
}

TEST_F(LightTest, StartingAnEffectTakesOnlyLightEffects) {
  xLightEnt* l = Light(0x10);
  TestSupport::ProbeObject* notAnEffect = Probe(0x30);
  Vuva::EventAny p(16);
  // The id belongs to a live object, so the lookup itself can succeed; the event is turned down
  // because the object is not a light effect.
  p.SetU64(0, notAnEffect->id);
  zEntEvent(l, kLightEvent_StartEffect, &p);
  EXPECT_EQ(l->data.lightEffect, nullptr);
  EXPECT_FALSE(l->data.lightEffectRunning);
}

TEST_F(LightTest, AttachedLightsFollowTheirObjectAndKeepItAlwaysUpdatedWhileOn) {
  TestSupport::ProbeObject* carrier = Probe(0x30);
  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  model.Mat.pos = {10, 0, 0};
  carrier->jqModel.data = &model;
  xLightEnt* l = Light(0x10, {.pos = {1, 2, 3}, .attachTo = 0x30});
  EXPECT_EQ(l->data.attachedTo, carrier);
  EXPECT_TRUE(carrier->baseFlags & 0x0080);
  // From here on the light keeps its present place relative to the carrier: 1 - 10 = -9 along x.
  // When the carrier moves to 20, the light goes to 20 - 9 = 11, and the engine's light with it.
  zEntEvent(l, kLightEvent_KeepAttachment);
  EXPECT_FLOAT_EQ(l->data.attachedOffset.x, -9.0f);
  model.Mat.pos = {20, 0, 0};
  xLightUpdateAll(0.0f);
  EXPECT_FLOAT_EQ(l->data.lightPos.x, 11.0f);
  EXPECT_FLOAT_EQ(l->data.ngLight->data.posInvRadius.x, 11.0f);
  EXPECT_FLOAT_EQ(l->data.lightPos.y, 2.0f);
  Send(l, eEvent_Off, 0.0f);
  EXPECT_FALSE(carrier->baseFlags & 0x0080);
  // The model is local to this test while the carrier outlives it, so the pointer is taken back
  // before the model goes.
  carrier->jqModel.data = nullptr;
}

TEST_F(LightTest, SixteenTemporaryLightsAndNoMore) {
  const std::vector<u8> blob = LightBlob(0x40, {});
  const auto* asset = reinterpret_cast<const Vuva::LightAsset*>(blob.data());
  std::vector<xLightData*> temps;
  for (int i = 0; i < 16; ++i) temps.push_back(xLightCreateTempInternal(asset, nullptr));
  for (xLightData* t : temps) ASSERT_NE(t, nullptr);
  EXPECT_EQ(xLightTempCount(), 16u);
  EXPECT_EQ(xLightCreateTempInternal(asset, nullptr), nullptr);
  EXPECT_TRUE(temps[3]->flags & eLightFlag_On);
  xLightDestroyTempInternal(temps[3]);
  EXPECT_EQ(xLightTempCount(), 15u);
  // The freed slot is handed out again, so the new light has the address temps[3] already holds.
  // The loop below therefore releases all sixteen, each once.
  EXPECT_EQ(xLightCreateTempInternal(asset, nullptr), temps[3]);
  for (xLightData* t : temps) xLightDestroyTempInternal(t);
}

TEST_F(LightTest, HiddenByVisibilityALightIsOffAndRemembersItWasOn) {
  xLightEnt* l = Light(0x10);
  xLightBSPVisibility(l, false);
  EXPECT_EQ(l->data.ngLight->flags.lightMask, 0);
  EXPECT_TRUE(l->data.flags & eLightFlag_On);
  // Switching on does not override the hiding: the mask stays 0 until the light is visible again.
  Send(l, eEvent_On, 0.0f);  // while hidden only the state is kept
  EXPECT_EQ(l->data.ngLight->flags.lightMask, 0);
  xLightBSPVisibility(l, true);
  EXPECT_EQ(l->data.ngLight->flags.lightMask, 0x0F);

  // The counterpart: showing a light again restores its former state and does not switch on one
  // that was off.
  xLightEnt* dark = Light(0x11, {.on = false});
  xLightBSPVisibility(dark, false);
  xLightBSPVisibility(dark, true);
  EXPECT_FALSE(dark->data.flags & eLightFlag_On);
}

TEST_F(LightTest, ASceneSetUpAgainWithoutItsExitDropsTheOldTablesAndStartsAfresh) {
  xLightEnt* first = Light(0x10);
  ASSERT_NE(first->data.ngLight, nullptr);
  // The count falls back to 16, so the first light is no longer in the tables and the next one
  // gets slot 16 again. Pointers into the old tables must not be used after this call.
  xLightSceneSetup(2);  // the previous scene never left
  EXPECT_EQ(xLightCount(), 16u);
  xLightEnt* second = Light(0x11);
  EXPECT_EQ(xLightGet(16), &second->data);
  EXPECT_TRUE(second->data.flags & eLightFlag_On);
}

TEST_F(LightTest, AnExitAfterTheScenesMemoryWentDropsTheTablesWithoutReadingThem) {
  // The fixture's scene was set up before the push, so it leaves first; the scene made below then
  // lies wholly in the memory that the pop gives back.
  xLightSceneExit();
  const int level = xMemPushBase();
  xLightSceneSetup(2);
  EXPECT_EQ(xLightCount(), 16u);
  xMemPopBase(level);  // the scene's memory goes before the lights' exit
  xLightSceneExit();
  EXPECT_EQ(xLightCount(), 0u);
  // A new set-up works after such an exit, and it gives TearDown a scene to leave.
  xLightSceneSetup(4);
  EXPECT_EQ(xLightCount(), 16u);
}

}  // namespace LightTests
