// A scene written by the tools, seen from above by the software pipe: a
// turret (a simple object whose model is a blue bar pointing the way it
// faces) tracking the player, whose place a red marker shows. The player
// waits to one side, runs round the turret faster than it can turn, stops,
// then steps ahead of it. The pictures show the bar turn towards the marker
// by at most pi radians a second, catch it up and stay on it, with the
// turning sound on while it turns only. Two runs draw the same pictures.
// With DEMO_FRAME_DIR set the frames are also written as images
// ("turret/frame-NN.png"). The same scene's loaded models show what the
// model events and the orientation do to the renderables.
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zEntSimpleObj.h"
#include "tests/Support/ColourSquares.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace turret_demo_test {
namespace {

constexpr u64 kShader = 0xF800, kEffect = 0xF801;
constexpr u64 kBarProto = 0xF900, kMarkerProto = 0xFA00;  // their blobs take 8 uids each
constexpr u64 kTurret = 0xFB00, kMarker = 0xFB01;
constexpr u32 kBlue = 0x0000FFFFu, kRed = 0xFF0000FFu;
constexpr float kSpan = 8.0f;  // the view: x and z from -4 to 4
constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 0.05f;
constexpr int kFrames = 64;
constexpr float kRadius = 2.5f;  // the player's distance from the turret

// The player's bearing from the turret (atan2(x, z)) at time t: waiting to
// the turret's side, running round it at 1.25 pi radians a second, waiting
// behind, then a step to a quarter turn ahead of where it ran from.
float PlayerBearing(float t) {
  if (t <= 0.6f) return kPi / 2;
  if (t <= 1.4f) return kPi / 2 + 1.25f * kPi * (t - 0.6f);
  if (t <= 2.2f) return 1.5f * kPi;
  return kPi / 4;
}

float Wrap(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

// Simple objects on loaded models, drawn by the software pipe from above: +z
// up the picture and +x to its left.
class SimpleObjectScene : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    pictures = std::make_unique<TestSupport::PictureRig>(kSpan, kSpan, -50.0f, 50.0f, 32);
    pictures->Look(TestSupport::PictureRig::LookingDown(0, 0));
  }
  void TearDown() override {
    // Out of the picture's scene before it goes; the objects go with their
    // handles.
    for (zEntSimpleObj* o : made)
      if (o->jqModel.data) o->jqModel.data->Hide();
    pictures.reset();
    ObjectWorld::TearDown();
  }

  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  void Shading() { TestSupport::AddColourShading(*this, kShader, kEffect); }
  // A simple object at the origin facing +z with the prototype's model.
  zEntSimpleObj* SimpleObject(u64 uid, u64 prototype, u32 simpleFlags = 0) {
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
    Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
    auto root = w.Root();
    auto ent = root.Embed("ent");
    TestSupport::WriteBase(ent.Embed("base"), uid, hash, eBaseFlag_Enabled);
    ent.Set("flags", eEntFlag_Visible);
    for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
    ent.Embed("modelInstance").SetU64("modelPrototypeID", prototype);
    root.Set("Collision", 2).Set("orientRef", 1).Set("SimpleFlags", simpleFlags);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* o = Activate<zEntSimpleObj>(Insert(uid, hash, w.Finish()));
    if (o) made.push_back(o);
    return o;
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  std::vector<zEntSimpleObj*> made;
};

class TurretDemoTest : public SimpleObjectScene {
 protected:
  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<float> drawnYaw;  // the turret model's bearing per frame
    std::vector<bool> turning;    // its turning sound on
  };
  Run Play() {
    Run run;
    zEntSimpleObj_Reset(turret, nullptr);
    zEntSimpleObj_Reset(marker, nullptr);
    zEntSimpleObj_Setup(turret);
    zEntSimpleObj_Setup(marker);
    TestSupport::StandingPlayer player;
    xBaseEnable(&player);
    TestSupport::LentPlayers players;
    players.list.push_back(&player);
    Vuva::EventAny turn(4);
    turn.SetU32(0, 1);  // about the vertical axis
    zEntEvent(turret, zEntSimpleObj::eEvent_TrackPlayerEnable, &turn);
    for (int frame = 1; frame <= kFrames; ++frame) {
      const float bearing = PlayerBearing(frame * kDt);
      const xVec3 at{kRadius * std::sin(bearing), 0, kRadius * std::cos(bearing)};
      player.model.Mat.pos = at;
      World::xJQModel* m = marker->jqModel.data;
      m->Mat.pos = at;
      m->UpdateRender();
      zEntSimpleObj_Update(turret, nullptr, kDt);
      zEntSimpleObj_Update(marker, nullptr, kDt);
      World::g_modelUpdateDefault.DoUpdate();
      run.pictures.push_back(pictures->Draw());
      const xVec3& f = turret->jqModel.data->Mat.at;
      run.drawnYaw.push_back(std::atan2(f.x, f.z));
      run.turning.push_back(turret->isTrackingEngaged);
    }
    zEntEvent(turret, zEntSimpleObj::eEvent_TrackPlayerDisable);
    return run;
  }

  zEntSimpleObj* turret = nullptr;
  zEntSimpleObj* marker = nullptr;
};

TEST_F(TurretDemoTest, ATurretTurnsTowardsTheMovingPlayerAtMostPiRadiansASecondAndTwoRunsDrawTheSame) {
  Shading();
  TestSupport::AddColourBar(*this, kBarProto, kEffect, kBlue, 0.2f, 0.35f, 1.75f);
  TestSupport::AddColourSquare(*this, kMarkerProto, kEffect, kRed, 0.3f, TestSupport::ColourSquareFacing::Up);
  turret = SimpleObject(kTurret, kBarProto + TestSupport::kColourSquarePrototype);
  marker = SimpleObject(kMarker, kMarkerProto + TestSupport::kColourSquarePrototype);
  ASSERT_TRUE(turret && marker && turret->jqModel.data && marker->jqModel.data);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("turret", first.pictures);

  const float limit = kPi * kDt;
  float seenBefore = 0;      // the bar's bearing in the picture before, from +z
  float drawnBefore = 0;
  int turnsAtTheLimit = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const size_t i = static_cast<size_t>(f);
    const std::vector<u8>& rgb = first.pictures[i];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    const float bearing = Wrap(PlayerBearing((f + 1) * kDt));
    const xVec3 playerAt{kRadius * std::sin(bearing), 0, kRadius * std::cos(bearing)};

    // The marker is drawn where the player stands.
    const TestSupport::ColourBlob red = TestSupport::FindColour(rgb, kRed);
    EXPECT_GE(red.count, 1200) << "the marker is drawn";
    const TestSupport::PicturePoint marker = pictures->Seen(playerAt);
    EXPECT_NEAR(red.x, marker.x, 1.5f);
    EXPECT_NEAR(red.y, marker.y, 1.5f);

    // The bar's bearing, from the middle of its pixels.
    const TestSupport::ColourBlob blue = TestSupport::FindColour(rgb, kBlue);
    ASSERT_GE(blue.count, 1500) << "the turret is drawn";
    const Math::Vector3 mid = pictures->Measure(blue).middle;
    const float seen = std::atan2(mid.x, mid.z);
    const float drawn = first.drawnYaw[i];
    EXPECT_NEAR(Wrap(seen - drawn), 0.0f, 0.03f) << "the picture shows the model's facing";

    // At most pi radians a second, towards the player, never past it.
    const float turned = Wrap(drawn - drawnBefore);
    const float wanted = Wrap(bearing - drawnBefore);
    EXPECT_LE(std::fabs(turned), limit + 1e-4f);
    EXPECT_LE(std::fabs(Wrap(seen - seenBefore)), limit + 0.04f) << "seen in the pictures";
    if (std::fabs(wanted) > 1e-3f) {
      EXPECT_GT(turned * wanted, 0.0f) << "turns towards the player";
      EXPECT_NEAR(turned, std::fmax(-limit, std::fmin(limit, wanted)), 1e-4f) << "as far as it may";
    }
    if (std::fabs(std::fabs(turned) - limit) < 1e-4f) ++turnsAtTheLimit;
    seenBefore = seen;
    drawnBefore = drawn;

    // The turning sound plays while it turns, and stops once it faces the
    // player.
    const bool facing = std::fabs(Wrap(bearing - drawn)) < zEntSimpleObj::kTrackingThreshold;
    if (std::fabs(turned) > 1e-3f && !facing) {
      EXPECT_TRUE(first.turning[i]) << "turning";
    }
    if (facing && f > 0 && std::fabs(turned) < 1e-6f) {
      EXPECT_FALSE(first.turning[i]) << "still";
    }
  }
  EXPECT_GE(turnsAtTheLimit, 30) << "the player outran it for most of the run";
  // Where it waits it faces the player: beside it, behind it, ahead again.
  for (int frame : {12, 44, kFrames}) {
    SCOPED_TRACE(frame);
    EXPECT_NEAR(Wrap(first.drawnYaw[static_cast<size_t>(frame - 1)] - PlayerBearing(frame * kDt)), 0.0f, 1e-4f);
  }

  TestSupport::ExpectSamePictures(first.pictures, Play().pictures);
}

// The bar's geometry as a prototype of one part.
constexpr u64 kPartsProto = 0xFC00;

class SimpleObjectModelTest : public SimpleObjectScene {
 protected:
  void SetUp() override {
    SimpleObjectScene::SetUp();
    Shading();
    TestSupport::AddColourBar(*this, kBarProto, kEffect, kBlue, 0.2f, 0.35f, 1.75f);
    TestSupport::AddColourSquare(*this, kMarkerProto, kEffect, kRed, 0.3f, TestSupport::ColourSquareFacing::Up);
    Tools::ModelPrototypeRecipe p;
    p.geometries = {kBarProto + 5};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.parts = {{0, 0, 1}};
    Add(kPartsProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  zEntSimpleObj* Bar(u32 simpleFlags = 0) {
    return SimpleObject(kTurret + next++, kBarProto + TestSupport::kColourSquarePrototype, simpleFlags);
  }
  static std::vector<s32> Modes(const zEntSimpleObj* o) {
    std::vector<s32> modes;
    const Graphics::Model& m = o->jqModel.data->mModelArt.model;
    for (int i = 0; i < m.GetRenderableCount(); ++i) modes.push_back(m.GetRenderable(i)->cameraRelativeFlags);
    return modes;
  }
  // The handle of the model's prototype (the prototype itself may be built
  // afresh when its last model goes).
  static const World::EntityHandleBase* Prototype(const zEntSimpleObj* o) {
    return o->jqModel.data->mModelArt.protoHandle;
  }

  u64 next = 0;
};

TEST_F(SimpleObjectModelTest, EachOrientationGivesEveryRenderableItsCameraRelativeModeAndSkyDomesLockTheirPlace) {
  const s32 modes[8] = {0, 16, 32, 128, 64, 1, 256, 0};
  for (u32 type = 0; type < 8; ++type) {
    SCOPED_TRACE(type);
    zEntSimpleObj* o = Bar(type << 1);
    ASSERT_TRUE(o && o->jqModel.data && o->jqModel.data->mModelArt.Valid());
    EXPECT_EQ(Modes(o), std::vector<s32>{modes[type]});
    EXPECT_EQ(o->sflags & zEntSimpleObj::kFacePlayer, type == 7 ? zEntSimpleObj::kFacePlayer : 0u);
  }

  struct Case {
    bool lockY, lockXZ;
    s32 mode;
  } cases[] = {{false, false, 0}, {true, false, 0x200}, {false, true, 0x400}, {true, true, 0x800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    zEntSimpleObj* o = Bar(1 << 1);
    Graphics::Renderable* r = o->jqModel.data->mModelArt.model.GetRenderable(0);
    r->AmendLOD(10.0f, 1e19f);
    ASSERT_EQ(r->lodData.offDistSqr, 100.0f);
    Vuva::EventAny p(2);
    p.SetBool(0, c.lockY);
    p.SetBool(1, c.lockXZ);
    zEntEvent(o, zEntSimpleObj::eEvent_SetSkyDome, &p);
    EXPECT_EQ(Modes(o), std::vector<s32>{c.mode});
    EXPECT_GE(r->lodData.offDistSqr, 1e37f) << "never switched off by distance";
    zEntEvent(o, eEvent_Reset);
    EXPECT_EQ(Modes(o), std::vector<s32>{16}) << "reset: its orientation's mode again";
  }
}

TEST_F(SimpleObjectModelTest, OnlyPartsTheModelHasAreShownOrHiddenAndTheRememberSwitchIsKept) {
  zEntSimpleObj* o = SimpleObject(kTurret, kPartsProto);
  ASSERT_TRUE(o && o->jqModel.data);
  World::xJQModel* m = o->jqModel.data;
  ASSERT_EQ(m->GetPartCount(), 1);
  struct Case {
    u32 action;
    s32 index;
    u8 state;  // the request on part 0 after the event
  } cases[] = {{1, 0, kPartVisHideRequest}, {0, 1, kPartVisHideRequest}, {0, -1, kPartVisHideRequest},
               {0, 0, kPartVisShowRequest}, {7, 0, kPartVisHideRequest}, {1, 1, kPartVisHideRequest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.action << " " << c.index);
    Vuva::EventAny p(8);
    p.SetU32(0, c.action);
    p.SetS32(4, c.index);
    zEntEvent(o, zEntSimpleObj::eEvent_ShowHideModelPart, &p);
    ASSERT_EQ(m->visModel.visCount, 1) << "no record for a part the model lacks";
    EXPECT_EQ(m->visModel.visParts[0].partIndex, 0);
    EXPECT_EQ(m->visModel.visParts[0].stateMask & (kPartVisHideRequest | kPartVisShowRequest), c.state);
  }
  for (bool on : {false, true}) {
    Vuva::EventAny p(1);
    p.SetBool(0, on);
    zEntEvent(o, zEntSimpleObj::eEvent_RememberPartsVisibilities, &p);
    EXPECT_EQ(m->rememberPartsVisibilities, on);
  }
}

TEST_F(SimpleObjectModelTest, SetLightkitTakesOnlyALiveLightKit) {
  Graphics::LightKitManager kits;
  Graphics::LightKitManager::g_instance = &kits;
  constexpr u64 kKit = 0xFD00;
  Tools::LightKitRecipe recipe;
  recipe.lookupTex = kBarProto + 1;
  for (int i = 0; i < 2; ++i) {
    recipe.gradients[i] = kKit + 1 + static_cast<u64>(i);
    Add(recipe.gradients[i], Util::RTTID_LightGradient, Tools::WriteLightGradient(std::vector<float>(256, 0.5f)));
  }
  auto* kit = dynamic_cast<World::LightKitEntity*>(
      ActivateHandle(Insert(kKit, Util::g_rttidDataTable[Util::RTTID_LightKit].wmlType, Tools::WriteLightKit(recipe))));
  ASSERT_NE(kit, nullptr);
  zEntSimpleObj* o = Bar();
  const Graphics::Renderable* r = o->jqModel.data->mModelArt.model.GetRenderable(0);
  const Graphics::LightKitData* before = r->lightState.kit;
  for (u64 uid : {kBarProto + 5, u64{0x7777}}) {  // a geometry, nothing
    Vuva::EventAny p(8);
    p.SetU64(0, uid);
    zEntEvent(o, zEntEvents::SetLightkit, &p);
    EXPECT_EQ(r->lightState.kit, before) << uid;
  }
  Vuva::EventAny p(8);
  p.SetU64(0, kKit);
  zEntEvent(o, zEntEvents::SetLightkit, &p);
  EXPECT_EQ(r->lightState.kit, &kit->lightKit.data);
  o->jqModel.data->Hide();
  xModelSetLightKit(o->jqModel.data, nullptr);  // the kit goes before the model
  Deactivate(kit->GetHandle());
  Graphics::LightKitManager::g_instance = nullptr;
}

TEST_F(SimpleObjectModelTest, AnAnimatedObjectOfStaticGeometryIsRefreshedEachFrameAStillOneDrawnOnce) {
  xAnimTable table{};
  struct Case {
    bool animated;
    bool eachFrame;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animated);
    zEntSimpleObj* o = Bar();
    if (c.animated) o->atbl = &table;
    zEntSimpleObj_Setup(o);
    EXPECT_EQ((o->sflags & zEntSimpleObj::kRenderEachFrame) != 0, c.eachFrame);
    EXPECT_EQ(o->jqModel.data->updater == &World::g_modelUpdateNone, !c.eachFrame);
    o->atbl = nullptr;
  }
}

TEST_F(SimpleObjectModelTest, SetTextureBlendStartsTheModelsBlendAndRefreshesItEachFrame) {
  zEntSimpleObj* o = Bar();
  zEntSimpleObj_Setup(o);
  ASSERT_EQ(o->jqModel.data->updater, &World::g_modelUpdateNone) << "a still model is drawn once";
  Vuva::EventAny p(32);
  p.SetF32(0, 2.0f);
  p.SetF32(4, 0.25f);
  p.SetF32(8, 0.75f);
  p.SetU64(16, kMarkerProto + 1);  // the red texture
  zEntEvent(o, zEntEvents::SetTextureBlend, &p);
  EXPECT_NE(o->sflags & zEntSimpleObj::kRenderEachFrame, 0u);
  EXPECT_EQ(o->jqModel.data->updater, &World::g_modelUpdateDefault);
  const World::ModelInstanceArticleTextureBlend& b = o->jqModel.data->mModelArt.textureBlend;
  EXPECT_EQ(b.blendTime, 2.0f);
  EXPECT_EQ(b.blendStart, 0.25f);
  EXPECT_EQ(b.blendEnd, 0.75f);
  EXPECT_TRUE(b.IsBlendingToTexture(kMarkerProto + 1));
}

TEST_F(SimpleObjectModelTest, SwapModelToPlayerAssetTakesThatPlayersModelAndResetGivesItBack) {
  Vuva::xEntAsset looks[2] = {};
  looks[0].modelInstance.modelPrototypeID = kMarkerProto + TestSupport::kColourSquarePrototype;
  looks[1].modelInstance.modelPrototypeID = kPartsProto;
  TestSupport::StandingPlayer bodies[2];
  TestSupport::LentPlayers players;
  for (int i = 0; i < 2; ++i) {
    bodies[i].asset = &looks[i];
    players.list.push_back(&bodies[i]);
  }
  zEntSimpleObj* o = Bar();
  const World::EntityHandleBase* bar = Prototype(o);
  zEntSimpleObj* other = SimpleObject(kMarker, kMarkerProto + TestSupport::kColourSquarePrototype);
  zEntSimpleObj* parts = SimpleObject(kMarker + 1, kPartsProto);
  const World::EntityHandleBase* wanted[4] = {bar, Prototype(other), Prototype(parts), bar};
  for (u32 player = 0; player < 4; ++player) {
    SCOPED_TRACE(player);
    Vuva::EventAny p(4);
    p.SetU32(0, player);
    zEntEvent(o, zEntSimpleObj::eEvent_SwapModelToPlayerAsset, &p);
    EXPECT_EQ(Prototype(o), wanted[player]) << "players count from 1; 0 and past the players: nothing";
    EXPECT_EQ(o->modelSwapped, player == 1 || player == 2);
    zEntEvent(o, eEvent_Reset);
    EXPECT_EQ(Prototype(o), bar);
    EXPECT_FALSE(o->modelSwapped);
  }
  for (auto& b : bodies) b.asset = nullptr;
}

}  // namespace
}  // namespace turret_demo_test
