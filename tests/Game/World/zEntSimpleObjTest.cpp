// Simple objects: the level record written by the tools, fixed up through
// type row 119 and built by its create routine; player tracking (which
// player, the sound's threshold, the axes and the turn rate), the reset in
// place and the end-of-animation notice.
#include "Game/World/zEntSimpleObj.h"

#include "Core/x/xEvent.h"
#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xString.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zViewport.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zDestructible.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace simple_object_test {
namespace {

// Writes simple object records with the schema writer, activates them, and drives the objects with
// events and update calls, reading the results straight from their fields. The first test follows
// a fully filled record; later ones mostly start from a Recipe that Make turns into a record and a
// live object. Two standing bodies serve as players, and a probe object logs the events that reach
// it through links. Global state such as the scene, the cameras and the update cull is shared
// between tests, so a test that changes it puts it back before it ends.
constexpr u64 kObject = 0x7801, kDestructible = 0x7802, kTarget = 0x7803;

class SimpleObjectRecordTest : public TestSupport::ObjectWorld {};

TEST_F(SimpleObjectRecordTest, ARecordWrittenByTheToolsIsFixedUpThroughItsRowAndReadsBack) {
  // The hash comes from the type row and not from the name, so the next three checks tie together
  // the row, the schema name and the record's declaration.
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  EXPECT_EQ(hash, xStrHash("SimpleObject")) << "row 119 carries the record's schema name";
  EXPECT_EQ(Schema::FindDeclaration(hash), &Vuva::kSimpleObjectRecord);
  EXPECT_EQ(Schema::FindWmlCase(hash), &Vuva::kSimpleObjectRecord);

  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kObject, hash, eBaseFlag_Enabled);
  // The last argument is the element's index, so the three calls fill x, y and z; -2 at index 1 is
  // the y read back below.
  ent.Set("Pos", 1.5, 0).Set("Pos", -2.0, 1).Set("Pos", 3.0, 2);
  ent.Embed("physicsData").Set("mass", 4.0).Set("settleTimer", 0.5);
  root.SetU64("Destructible", kDestructible).Set("AnimationSpeed", 1.25).Set("InitialState", 3);
  // 7 << 1 is 0x0E, and with 0x40 the byte is 0x4E. Bits 1 to 3 hold the orientation type: 0x4E >>
  // 1 is 0x27, and masking with 7 gives 7 again.
  root.Set("Collision", 2).Set("GoTransparent", 1).Set("SimpleFlags", (7 << 1) | 0x40);
  root.Set("ForceUpdateDistance", 1).Set("ForceUpdateDistanceValue", 12.0).Set("orientRef", 2);
  TestSupport::WriteSoundSource(root.Embed("PlayerTrackingSoundSource"), {4, 1});
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {{xStrHash("Open"), xStrHash("Close"), kTarget}});
  auto physics = root.Embed("SoundsPhysics");
  TestSupport::WriteSoundSource(physics.Embed("SoundHit"), {7}, "Hits.fdp");
  TestSupport::WriteSoundSource(physics.Embed("SoundRoll"), {8, 9}, "Rolls.fdp");
  physics.Set("PhysicsData.MinHitVelocity", 2.5);
  World::EntityHandleBase* h = Insert(kObject, hash, w.Finish());
  ASSERT_NE(h, nullptr);

  u32 size = 0;
  const auto* a = static_cast<const Vuva::xSimpleObjAsset*>(mgr->FindAsset(kObject, &size));
  ASSERT_NE(a, nullptr) << "the fix-up took it";
  EXPECT_GE(size, sizeof(Vuva::xSimpleObjAsset));
  EXPECT_EQ(static_cast<u64>(a->ent.base.id), kObject);
  EXPECT_EQ(a->ent.GetPos().y, -2.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.mass), 4.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.settleTimer), 0.5f);
  EXPECT_EQ(static_cast<u64>(a->Destructible), kDestructible);
  EXPECT_EQ(static_cast<float>(a->AnimationSpeed), 1.25f);
  EXPECT_EQ(static_cast<u32>(a->InitialState), 3u);
  EXPECT_EQ(a->Collision, 2);
  EXPECT_EQ(a->GoTransparent, 1);
  EXPECT_EQ(a->SimpleFlags >> 1 & 7, 7) << "the orientation type";
  EXPECT_EQ(a->SimpleFlags & 0x40, 0x40);
  EXPECT_EQ(a->ForceUpdateDistance, 1);
  EXPECT_EQ(static_cast<float>(a->ForceUpdateDistanceValue), 12.0f);
  EXPECT_EQ(a->orientRef, 2);
  EXPECT_STREQ(a->PlayerTrackingSoundSource.sourceString.Get(), "SFXs.fdp") << "the pointers were fixed";
  EXPECT_EQ(a->PlayerTrackingSoundSource.Count(), 2);
  EXPECT_EQ(static_cast<s32>(a->PlayerTrackingSoundSource.Path()[0]), 4);
  ASSERT_EQ(static_cast<u32>(a->EventLinksNew.EventLinksArray.count), 1u);
  EXPECT_EQ(static_cast<u64>(a->EventLinksNew.EventLinksArray.data.Get()[0].dstAssetID), kTarget);
  // The physics sounds after the entity part's physics data.
  const Vuva::SoundSourcesPhysics& sounds = a->SoundsPhysics();
  // The physics sounds have no field of their own here but are reached through an accessor, so
  // their offset is pinned: 176 + 28 puts them 204 bytes into the record. A change to the layout
  // before them shows up here.
  EXPECT_EQ(reinterpret_cast<const u8*>(&sounds) - reinterpret_cast<const u8*>(a), 176 + 28);
  EXPECT_STREQ(sounds.SoundHit.sourceString.Get(), "Hits.fdp");
  EXPECT_STREQ(sounds.SoundRoll.sourceString.Get(), "Rolls.fdp");
  EXPECT_EQ(static_cast<s32>(sounds.SoundRoll.Path()[1]), 9);
  EXPECT_EQ(static_cast<float>(sounds.PhysicsData.MinHitVelocity), 2.5f);

  auto* o = Activate<zEntSimpleObj>(h);
  ASSERT_NE(o, nullptr);
  // The object points at the sounds inside the record and holds no copy, so the record has to stay
  // loaded for as long as the object uses them.
  EXPECT_EQ(o->soundSourcesPhysics.m_asset, &sounds) << "the object's physics sounds come from its record";
  EXPECT_EQ(o->soundSourcesPhysics.m_owner, kObject);
}


// The parts of a record that the tests vary, with defaults for a plain object that collides and
// uses the first viewport. Tests fill it with designated initializers, which must follow the order
// of declaration, so moving a field can stop them from compiling.
struct Recipe {
  u64 destructible = 0;
  u32 simpleFlags = 0;
  u8 collision = 2;
  u8 orientRef = 1;
  std::vector<TestSupport::LinkRecipe> links = {};
  u8 goTransparent = 0;
  u8 forceUpdateDistance = 0;
  float updateDistance = 0;
  u64 prototype = 0xABC0;  // not loaded unless a test loads it
};

constexpr u64 kProbe = 0x7810;
constexpr float kPi = 3.14159265358979f;

// One object at the origin facing +z, with a model of its own (a prototype
// that is not loaded: a model without a render side); players lent.
class SimpleObjectTest : public TestSupport::ObjectWorld {
 protected:
  // Each body gets the index of its slot in the lent list, so trackedPlayerIndex 0 and 1 in the
  // tests mean bodies[0] and bodies[1].
  void SetUp() override {
    ObjectWorld::SetUp();
    probe = Probe(kProbe);
    for (int i = 0; i < 2; ++i) {
      xBaseEnable(&bodies[i]);
      bodies[i].playerIndex = i;
      players.list.push_back(&bodies[i]);
    }
  }
  static u32 RowHash() { return Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType; }
  zEntSimpleObj* Make(const Recipe& r = {}) {
    // Ids run on from 0x7901: the first object made in a test gets that one, the second 0x7902.
    // The animation end test works out an id ahead of time from this rule, so both have to change
    // together.
    const u64 uid = kObject + 0x100 + made++;
    Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
    auto root = w.Root();
    auto ent = root.Embed("ent");
    TestSupport::WriteBase(ent.Embed("base"), uid, RowHash(), eBaseFlag_Enabled);
    ent.Set("flags", eEntFlag_Visible);
    for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
    ent.Embed("modelInstance").SetU64("modelPrototypeID", r.prototype);
    root.SetU64("Destructible", r.destructible);
    root.Set("Collision", r.collision).Set("SimpleFlags", r.simpleFlags).Set("orientRef", r.orientRef);
    root.Set("GoTransparent", r.goTransparent).Set("ForceUpdateDistance", r.forceUpdateDistance);
    root.Set("ForceUpdateDistanceValue", r.updateDistance);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    auto* o = Activate<zEntSimpleObj>(Insert(uid, RowHash(), w.Finish()));
    EXPECT_NE(o, nullptr);
    // Whatever reached the probe while the object was being built is dropped, so a test counts
    // only the events it causes itself. It also means that a second Make clears what the first
    // object had logged.
    TestSupport::ProbeObject::log.clear();
    return o;
  }
  void Place(int i, const xVec3& at) { bodies[i].model.Mat.pos = at; }
  // Switches tracking on with a four-byte parameter block. A value of 0 lets the object only tilt,
  // 2 lets it turn and tilt, and 1 or 3 lets it only turn, as the turn rate test checks.
  static void Enable(zEntSimpleObj* o, u32 axis) {
    Vuva::EventAny p(4);
    p.SetU32(0, axis);
    zEntEvent(o, zEntSimpleObj::eEvent_TrackPlayerEnable, &p);
  }
  // The heading in radians from the model's forward row: 0 when it looks along +z and pi/2 when it
  // looks along +x. The vertical part is left out, so a pure tilt does not change it.
  static float Yaw(const zEntSimpleObj* o) {
    const xVec3& f = o->jqModel.data->Mat.at;
    return std::atan2(f.x, f.z);
  }
  // Writes the three rotation rows and leaves the position row as it is, so an object can be
  // turned without being moved.
  static void Face(zEntSimpleObj* o, float yaw) {
    xMat3x3 r;
    xMat3x3RotY(&r, yaw);
    World::xJQModel* m = o->jqModel.data;
    m->Mat.left = r.left;
    m->Mat.up = r.up;
    m->Mat.at = r.at;
  }

  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[2];
  TestSupport::ProbeObject* probe = nullptr;
  int made = 0;
};

TEST_F(SimpleObjectTest, TheFaceCameraStepLooksFromItsViewportsCameraAtTheObject) {
  zCam* cams[2] = {zViewportGetCamera(0), zViewportGetCamera(1)};
  ASSERT_TRUE(cams[0] && cams[1]);
  const xVec3 saved[2] = {cams[0]->mat.pos, cams[1]->mat.pos};
  cams[0]->mat.pos = {0, 0, 10};  // in front of the object
  cams[1]->mat.pos = {10, 0, 0};  // to its side
  // The expected forward runs from the camera to the object at the origin: a camera at z = 10
  // gives (0, 0, -1) and one at x = 10 gives (-1, 0, 0). The record's orientRef counts from 1, so
  // 1 selects cams[0] and 2 selects cams[1].
  struct Case {
    u8 orientRef;
    xVec3 at;  // the object's forward once it faces the camera
  } cases[] = {{1, {0, 0, -1}}, {2, {-1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientRef);
    zEntSimpleObj* o = Make({.orientRef = c.orientRef});
    zEntSimpleObj_Update(o, nullptr, 0.1f);
    EXPECT_EQ(o->jqModel.data->Mat.at.z, 1.0f) << "without the flag it keeps its rotation";
    // The flag is set on the live object after one update without it, so the same object shows
    // both behaviours and the turn can come only from the flag.
    o->sflags |= zEntSimpleObj::kFaceCamera;
    zEntSimpleObj_Update(o, nullptr, 0.1f);
    const xVec3& f = o->jqModel.data->Mat.at;
    EXPECT_NEAR(f.x, c.at.x, 1e-6f);
    EXPECT_NEAR(f.y, c.at.y, 1e-6f);
    EXPECT_NEAR(f.z, c.at.z, 1e-6f);
  }
  // The viewports' cameras outlive this test, so their places are put back for the tests that run
  // after it.
  cams[0]->mat.pos = saved[0];
  cams[1]->mat.pos = saved[1];
}

TEST_F(SimpleObjectTest, AForcedUpdateDistanceRulesTheUpdateCullAndTheEventChangesIt) {
  struct Case {
    u8 force;
    float value;
    float distanceSquared;  // -1: updated whatever the distance; 0: the cull's own rule kept
  } cases[] = {{0, 12.0f, 0}, {1, 12.0f, 144.0f}, {1, 0.0f, -1}, {1, -3.0f, -1}};
  // Checks which callback the cull holds for the object. A distance of 0 expects the callback from
  // before Setup, a negative one expects a callback that answers 1, and a positive one expects the
  // distance callback with the squared value as its data.
  auto expectRule = [](zEntSimpleObj* o, float distanceSquared, xUpdateCullEntCallback before) {
    const xUpdateCullEnt* e = xUpdateCull_FindEntry(globals.updateMgr, o);
    ASSERT_NE(e, nullptr);
    if (distanceSquared == 0) {
      EXPECT_EQ(e->update_cull_cb, before);
    } else if (distanceSquared < 0) {
      ASSERT_NE(e->update_cull_cb, nullptr);
      EXPECT_NE(e->update_cull_cb, &xUpdateCull_DistanceSquaredCB);
      EXPECT_EQ(e->update_cull_cb(o, e->cbdata), 1u) << "always updated";
    } else {
      EXPECT_EQ(e->update_cull_cb, &xUpdateCull_DistanceSquaredCB);
      EXPECT_EQ(xUpdateCull_DistanceOf(e->cbdata), distanceSquared);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    zEntSimpleObj* o = Make({.forceUpdateDistance = c.force, .updateDistance = c.value});
    void* objects[] = {o};
    // The cull has to hold the object before Setup runs, because Setup changes the rule of an
    // existing entry. The callback is also read before Setup, as the reference for the case that
    // must keep it.
    globals.updateMgr = xUpdateCull_Init(objects, 1, nullptr, 0);
    ASSERT_NE(globals.updateMgr, nullptr);
    const xUpdateCullEntCallback before = xUpdateCull_FindEntry(globals.updateMgr, o)->update_cull_cb;
    zEntSimpleObj_Setup(o);
    expectRule(o, c.distanceSquared, before);

    Vuva::EventAny d(4);
    // The event applies even where the record did not force a distance, as in the first case: 3 is
    // kept as its square, 9. A value of 0 then means updated at any distance, the same as in the
    // record.
    d.SetF32(0, 3.0f);
    zEntEvent(o, zEntSimpleObj::eEvent_SetUpdateDistance, &d);
    expectRule(o, 9.0f, before);
    d.SetF32(0, 0.0f);
    zEntEvent(o, zEntSimpleObj::eEvent_SetUpdateDistance, &d);
    expectRule(o, -1, before);
    // The cull knows only this round's object, so it is dropped before the next round makes
    // another. The part after the loop also relies on it being null.
    globals.updateMgr = nullptr;
  }
  // Without the cull nothing is asked of it.
  zEntSimpleObj* o = Make({.forceUpdateDistance = 1, .updateDistance = 5.0f});
  zEntSimpleObj_Setup(o);
  Vuva::EventAny d(4);
  d.SetF32(0, 3.0f);
  zEntEvent(o, zEntSimpleObj::eEvent_SetUpdateDistance, &d);
  EXPECT_EQ(globals.updateMgr, nullptr);
}

TEST_F(SimpleObjectTest, TransparencyFadesByEventAndBehindTheCameraAndResetBringsItBack) {
  zEntSimpleObj* plain = Make();
  zEntSimpleObj* o = Make({.goTransparent = 1});
  zEntSimpleObj_Setup(plain);
  zEntSimpleObj_Setup(o);
  EXPECT_FALSE(plain->TransparentHelper.isGoTransparent);
  EXPECT_TRUE(o->TransparentHelper.isGoTransparent) << "the record's GoTransparent";

  // The event's block holds the target alpha at offset 0 and the fade time in seconds at offset 4.
  // Going from 1 to 0.2 in 0.5 s is 1.6 a second, so each update of 0.25 s takes off 0.4: 0.6,
  // then 0.2, where the third update leaves it.
  Vuva::EventAny fade(8);
  fade.SetF32(0, 0.2f);
  fade.SetF32(4, 0.5f);
  zEntEvent(o, zEntSimpleObj::eEvent_MakeTransparent, &fade);
  const float expected[] = {0.6f, 0.2f, 0.2f};
  for (float alpha : expected) {
    zEntSimpleObj_Update(o, nullptr, 0.25f);
    EXPECT_NEAR(o->TransparentHelper.CurrentMulAlpha, alpha, 1e-5f) << "0.8 down over half a second";
  }

  Vuva::EventAny now(8);
  now.SetF32(0, 0.5f);
  zEntEvent(plain, zEntSimpleObj::eEvent_MakeTransparent, &now);
  EXPECT_EQ(plain->jqModel.data->GetColorMulAlpha(), 0.5f) << "no time: the model's alpha at once";
  // Without a fade time the alpha goes straight to the model and the helper's own value stays at
  // 1, so the two must not be taken for the same number.
  EXPECT_EQ(plain->TransparentHelper.CurrentMulAlpha, 1.0f);

  // The reset ends the fade and brings the alpha back to 1, but the permission to go transparent
  // comes from the record and stays.
  zEntEvent(o, eEvent_Reset);
  EXPECT_EQ(o->TransparentHelper.CurrentMulAlpha, 1.0f);
  EXPECT_FALSE(o->TransparentHelper.isHandlingEvent);
  EXPECT_TRUE(o->TransparentHelper.isGoTransparent);

  // In the camera's way it fades by 1 a second, down to 0.1.
  o->TransparentHelper.collidingWithCamera = true;
  zEntSimpleObj_Update(o, nullptr, 0.5f);
  EXPECT_NEAR(o->TransparentHelper.CurrentMulAlpha, 0.5f, 1e-6f);
  // From 0.5, a full second at 1 a second would end at -0.5; the floor holds it at 0.1. The mark
  // is set again before this update, just as a camera still blocked would set it each frame.
  o->TransparentHelper.collidingWithCamera = true;
  zEntSimpleObj_Update(o, nullptr, 1.0f);
  EXPECT_NEAR(o->TransparentHelper.CurrentMulAlpha, 0.1f, 1e-6f);
}

// Two objects that fade when they block the camera, with square models
// drawn in the world: the first viewport's camera 10 units along +z looks
// at its player at the origin. The one on the line between them is marked
// by the viewports' update every frame and fades by 1 a second down to 0.1,
// the alpha its renderable is drawn with following; the one beside the line
// keeps its alpha. Moved out of the way, the first comes back.
TEST_F(SimpleObjectTest, AnObjectBetweenTheCameraAndItsPlayerFadesAndOneBesideTheLineDoesNot) {
  TestSupport::PictureRig pictures(8.0f, 8.0f, -50.0f, 50.0f);
  TestSupport::EntityWorld world{TestSupport::EntityWorld::Running{}};
  TestSupport::RenderAssets assets{world};
  constexpr u64 kSquare = 0x7A00;
  assets.AddSquareModel(kSquare);
  zScene scene;
  globals.sceneCur = &scene;
  zEntSimpleObj* between = Make({.goTransparent = 1, .prototype = kSquare});
  zEntSimpleObj* beside = Make({.goTransparent = 1, .prototype = kSquare});
  const xVec3 places[2] = {{0, 0, 5}, {4, 0, 5}};
  zEntSimpleObj* objects[2] = {between, beside};
  for (int i = 0; i < 2; ++i) {
    zEntSimpleObj_Setup(objects[i]);
    World::xJQModel* m = objects[i]->jqModel.data;
    ASSERT_TRUE(m && m->mModelArt.Valid()) << "a square drawn in the world";
    m->Mat.pos = places[i];
    m->UpdateRender();
    m->Show();
    // The scene is a local of this test and its list holds plain object pointers, so the objects
    // are taken out of it again at the end, before either goes away.
    scene.baseInfo[Util::RTTID_SimpleObjectJQ].entz.Append(objects[i]);
  }
  const auto drawnAlpha = [](zEntSimpleObj* o) {
    return o->jqModel.data->mModelArt.model.GetRenderable(0)->localColorMul.w;
  };
  zViewportResetForTests();
  zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  Graphics::Viewport& view = zViewportNS::viewports[0].viewport3D;
  // Only the first body belongs to a viewport. The second is given -1, so the one line of sight
  // that matters runs from the first camera to the player at the origin.
  bodies[0].viewportIndex = 0;
  bodies[1].viewportIndex = -1;
  // The first viewport's camera group holds its place: 10 along +z, looking
  // back along -z.
  xMat4x3 camera;
  xMat4x3Identity(&camera);
  // Turning left and forward both around is a half turn about +y, which keeps the matrix a proper
  // rotation and not a mirror image.
  camera.left = {-1, 0, 0};
  camera.at = {0, 0, -1};
  camera.pos = {0, 0, 10};
  // Sets the place in two spots that must agree: the camera group's matrix and the view used for
  // drawing. It is called before each viewport update, and the check inside the frame loop
  // confirms that the update did not move the camera away.
  const auto look = [&] {
    zViewportGetCamera(0)->SetGroupMatrix(camera);
    view.SetCameraMatrix(TestSupport::PictureRig::LookingAlongMinusZ(Math::Vector3(0, 0, 10)));
  };
  // The boxes are brought up to date by drawing, so a draw has to come before the viewport update
  // that looks for blocking objects; the same holds after the object is moved below.
  pictures.Draw();  // the squares' world boxes
  const Graphics::BroadBound& box = between->jqModel.data->mModelArt.model.GetRenderable(0)->worldBound;
  ASSERT_TRUE(box.lower.z <= 5.0f && box.upper.z >= 5.0f && box.lower.x <= 0.0f && box.upper.x >= 0.0f)
      << "the square is drawn at its place";

  // Twelve frames of 0.1 s are 1.2 s. At 1 a second the alpha gets from 1 to 0.1 in nine frames,
  // and the last three check that it stays there. The viewports go first in each frame, because
  // their update sets the mark that the object's update acts on.
  for (int frame = 1; frame <= 12; ++frame) {
    look();
    zViewportUpdate(0.1f);
    ASSERT_EQ(view.GetCameraMatrix().GetPos().z, 10.0f) << "the camera stayed";
    for (zEntSimpleObj* o : objects) zEntSimpleObj_Update(o, &scene, 0.1f);
  }
  EXPECT_NEAR(between->TransparentHelper.CurrentMulAlpha, 0.1f, 1e-5f) << "down by 1 a second to a tenth";
  EXPECT_NEAR(drawnAlpha(between), 0.1f, 1e-5f) << "drawn as it fades";
  EXPECT_EQ(beside->TransparentHelper.CurrentMulAlpha, 1.0f);
  EXPECT_EQ(drawnAlpha(beside), 1.0f);

  // Out of the way, it comes back at the same rate.
  between->jqModel.data->Mat.pos = {0, 4, 5};
  // At z = 5 the line from the camera to the player passes through y = 0, so a square centred at y
  // = 4 no longer crosses it. The model's render side and its box must both follow the new place
  // before the camera looks again.
  between->jqModel.data->UpdateRender();
  pictures.Draw();
  for (int frame = 1; frame <= 5; ++frame) {
    look();
    zViewportUpdate(0.1f);
    zEntSimpleObj_Update(between, &scene, 0.1f);
  }
  // Five frames of 0.1 s add 0.5 to the floor of 0.1, which gives 0.6, so this also catches an
  // alpha that jumps straight back to 1.
  EXPECT_NEAR(drawnAlpha(between), 0.6f, 1e-5f);

  // The order of this clean-up matters: the objects leave the scene's list, then give up their
  // models while the drawing rig still exists, and only then is the global scene pointer cleared,
  // before the local scene is destroyed.
  for (zEntSimpleObj* o : objects) scene.baseInfo[Util::RTTID_SimpleObjectJQ].entz.Remove(o);
  // Their models leave the picture's scene before it goes.
  for (zEntSimpleObj* o : objects) Deactivate(o->GetHandle());
  globals.sceneCur = nullptr;
  zViewportResetForTests();
}

TEST_F(SimpleObjectTest, SetSurfaceTakesTheNamedRecordOrNone) {
  zEntSimpleObj* o = Make();
  struct Case {
    u64 uid;
    // The probe's record serves as the surface, since only the address is compared. The second
    // case names an id that is not loaded and runs on the same object, so it also shows that the
    // earlier surface is cleared and not kept.
    const void* surface;
  } cases[] = {{kProbe, mgr->FindAsset(kProbe)}, {0x7FFF, nullptr}};
  ASSERT_NE(cases[0].surface, nullptr);
  for (const Case& c : cases) {
    Vuva::EventAny p(8);
    p.SetU64(0, c.uid);
    zEntEvent(o, zEntSimpleObj::eEvent_SetSurface, &p);
    EXPECT_EQ(static_cast<const void*>(o->pSurface), c.surface) << c.uid;
  }
}

TEST_F(SimpleObjectTest, SyncToPlayerAnimMovesTheObjectBetweenThePlayersFollowersOnlyWithAnAnimationTable) {
  PlayerTest::TestCommonPlayer first(nullptr), second(nullptr);
  const zNetCommonPlayer* common[2] = {&first, &second};
  TestSupport::LentPlayers lent;
  lent.list = {&first, &second};
  auto follows = [](const zNetCommonPlayer& p, const zEnt* e) {
    // Exactly one entry is asked for, so an object listed twice with a player fails as well as one
    // that is missing.
    return std::count(std::begin(p.animSyncObjects), std::end(p.animSyncObjects), e) == 1;
  };
  xAnimTable table{};
  zEntSimpleObj* still = Make();
  zEntSimpleObj* o = Make();
  o->atbl = &table;
  struct Case {
    zEntSimpleObj* obj;
    u32 player;     // from 1; 0 none
    s32 following;  // the followed player after the event
  } cases[] = {{still, 1, -1}, {o, 1, 0}, {o, 2, 1}, {o, 3, 1}, {o, 0xFFFFFFFFu, 1}, {o, 0, -1}, {o, 2, 1}};
  // The rows run in order on the same object, and each starts from what the last one left. Players
  // 3 and 0xFFFFFFFF do not exist and leave it with player 2, while 0 takes it off the list. The
  // final row makes it a follower again, so the deactivation below has an entry to remove.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.obj == o) << " " << c.player);
    Vuva::EventAny p(4);
    p.SetU32(0, c.player);
    zEntEvent(c.obj, zEntSimpleObj::eEvent_SyncToPlayerAnim, &p);
    EXPECT_EQ(c.obj->animSyncPlayer, c.following);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(follows(*common[i], c.obj), i == c.following) << i;
  }
  // The table is a local of this test and not the object's own, so it is taken away before the
  // object is torn down.
  o->atbl = nullptr;
  Deactivate(o->GetHandle());
  EXPECT_FALSE(follows(second, o)) << "a follower gone is off the list";
}

TEST_F(SimpleObjectTest, AnObjectGoneBeforeTheScenesExitLeavesNoPhysicsSoundBehind) {
  zEntSimpleObj* o = Make();
  zSoundSourcesPhysics::InitMemory();
  // Puts one playing sound in the shared table by hand. The entry's pointer to the object's
  // sounds, the object's index of 0 and the count of 1 have to agree, since together they link the
  // entry and the object both ways.
  zSoundSourcesPhysics::ms_activeSounds[0].m_source = &o->soundSourcesPhysics;
  zSoundSourcesPhysics::ms_activeSounds[0].m_rollTimer = 1.0f;
  o->soundSourcesPhysics.m_activeSoundIndex = 0;
  zSoundSourcesPhysics::ms_activeSoundsLast = 1;
  Deactivate(o->GetHandle());
  // Deactivation has to take the entry out by itself. If it stayed, the shared table would hold a
  // pointer into an object that is gone, and the update below would go through it.
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 0);
  zSoundSourcesPhysics::UpdatePhysicsSounds(2.0f);  // nothing left that points at it
  zSoundSourcesPhysics::DeInitInstances();
}

TEST_F(SimpleObjectTest, TheEndOfAnAnimationTellsTheObjectAndItsLinksMayTakeItOver) {
  const u32 end = zEntSimpleObj::eEvent_AnimEndWithIndex;
  // The first object's end goes to the probe; the second's end plays its
  // animation again through a link to itself.
  const u64 second = kObject + 0x100 + made + 1;
  // The first object made here takes the current number and the second the one after it, which is
  // why the id ahead is made + 1. The link needs that id before its object exists, and the ASSERT
  // after the two Make calls confirms the guess.
  zEntSimpleObj* told = Make({.links = {{end, end, kProbe}}});
  zEntSimpleObj* again = Make({.links = {{end, zEntEvents::AnimPlay, second}}});
  ASSERT_EQ(again->id, second);
  for (zEntSimpleObj* o : {told, again}) {
    Vuva::EventAny p(20);
    p.SetU32(0, 2);
    // The flag at offset 16 asks for a notice when the animation ends; without it the end would
    // reach neither object's links.
    p.SetBool(16, true);
    zEntEvent(o, zEntEvents::AnimPlay, &p);
  }
  EXPECT_FALSE(xAnimEndOfAnim().Notify(told)) << "nothing played it again";
  EXPECT_FALSE(told->isLinkComeBackToMe);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, end);
  // The return value says whether the animation was taken over: false lets the end stand, true
  // means that a link started a new one during the notice. The first object's link only reaches
  // the probe, so its end stands.
  EXPECT_TRUE(xAnimEndOfAnim().Notify(again)) << "its link took the end over";
  EXPECT_FALSE(xAnimEndOfAnim().Notify(probe)) << "not a simple object";
}

TEST_F(SimpleObjectTest, TheRowBuildsTheObjectFromItsRecord) {
  // The flags make 0x4E: orientation type 7 in bits 1 to 3 becomes 0x1000 and 0x2000 in sflags,
  // while 0x40 passes through with the same value. The orientRef of 2 is stored as 1, an index
  // from 0.
  zEntSimpleObj* o = Make({.simpleFlags = (7 << 1) | 0x40, .collision = 2, .orientRef = 2});
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->jqModel.data, nullptr);
  EXPECT_EQ(o->baseType, zEntSimpleObj::kRTTID);
  EXPECT_EQ(o->sflags, 0x1000u | 0x2000u | 0x40u) << "FacePlayer and SimpleFlags 0x40";
  EXPECT_EQ(o->orientRef, 1u) << "viewport numbers count from 1";
  EXPECT_EQ(o->collType, 2) << "collision 2: on at start";
  EXPECT_EQ(o->chkby, 0x1C);
  EXPECT_EQ(o->destructible, nullptr);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
  EXPECT_FALSE(o->isTrackingEnabled);

  zEntSimpleObj* off = Make({.simpleFlags = 1 << 1, .collision = 1});
  EXPECT_EQ(off->sflags, 0u) << "FaceCamera keeps 0x40 off";
  EXPECT_EQ(off->collType, 0) << "any other collision: off";
  // The events work on the live state: collision can be switched on although the record started it
  // off, and the combined events move collision and visibility together.
  zEntEvent(off, eEvent_CollisionOn);
  EXPECT_EQ(off->collType, 2);
  zEntEvent(off, eEvent_Collision_Visible_Off);
  EXPECT_EQ(off->collType, 0);
  EXPECT_FALSE(xEntIsVisible(off));
  zEntEvent(off, eEvent_Collision_Visible_On);
  EXPECT_EQ(off->collType, 2);
  EXPECT_TRUE(xEntIsVisible(off));
}

TEST_F(SimpleObjectTest, TheNearestPlayerIsTrackedAndTheCurrentOneKeepsA25UnitBonus) {
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {0, 0, 5});
  Place(1, {0, 0, -5});
  // A time step of 0 picks the player without turning the object, so the choice can be tested by
  // itself.
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "at one distance the lower index";
  Place(0, {10, 0, 5});  // 125 squared units: with its bonus -100
  Place(1, {6, 0, 8});   // 100: exactly 25 nearer
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "exactly 25 nearer does not take over";
  Place(1, {7, 0, 7});  // 98
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 1);
  // Player 1 is still the nearer one and also has the bonus, so only its being hidden can hand the
  // object back to player 0.
  bodies[1].hidden = true;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "an inactive player is never tracked";
}

TEST_F(SimpleObjectTest, PlayersFarAboveOrBelowOrRightAtTheObjectAreNeverTracked) {
  struct Case {
    xVec3 at;
    // Both limits let their exact value through: a height difference of 10 is tracked and 10.5 is
    // not, and a flat distance of 1 is tracked while (0.5, 0.5), about 0.71 away, is too close.
    int tracked;
  } cases[] = {
      {{3, 10.5f, 0}, -1}, {{3, -10.5f, 0}, -1}, {{0.5f, 0, 0.5f}, -1}, {{3, 10, 0}, 0}, {{1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    zEntSimpleObj* o = Make();
    Enable(o, 1);
    Place(0, c.at);
    // The second player stands 50 units up, beyond the height limit, which leaves the first as the
    // only candidate. Other tracking tests park it in the same way.
    Place(1, {0, 50, 0});
    zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
    EXPECT_EQ(o->trackedPlayerIndex, c.tracked) << c.at.x << " " << c.at.y << " " << c.at.z;
    EXPECT_EQ(o->isTrackingEngaged, c.tracked == 0) << "the player stands to the side";
  }
  // An engaged object with nobody left to track stops.
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {5, 0, 0});
  Place(1, {0, 50, 0});
  zEntSimpleObj_TrackPlayerUpdate(o, 0.01f);
  ASSERT_TRUE(o->isTrackingEngaged);
  // Lifting the player to a height of 20 puts it out of reach while the object is engaged, which
  // is the one way this test gets to the stop.
  Place(0, {5, 20, 0});
  zEntSimpleObj_TrackPlayerUpdate(o, 0.01f);
  EXPECT_FALSE(o->isTrackingEngaged);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
}

// A tracking object says which player it tracks whenever that changes,
// and when it is left with nobody; not again while it keeps turning to the
// same player.
TEST_F(SimpleObjectTest, TrackingReportsEachChangeOfTheTrackedPlayer) {
  TestSupport::ReportCapture reports;
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {5, 0, 0});
  Place(1, {0, 50, 0});
  for (int i = 0; i < 4; ++i) {
    Place(0, {5, 0, static_cast<float>(i)});  // walking by: turned to each frame
    zEntSimpleObj_Update(o, nullptr, 0.25f);
  }
  // Player 1 is at 4 squared units. Player 0, last at (5, 0, 3), is at 34, or 9 with its bonus of
  // 25; since 4 is less than 9, the track passes over and is reported once.
  Place(1, {-2, 0, 0});  // nearer by more than the bonus
  zEntSimpleObj_Update(o, nullptr, 0.25f);
  Place(0, {5, 20, 0});
  Place(1, {0, 50, 0});
  zEntSimpleObj_Update(o, nullptr, 0.25f);
  // A second update with nobody in reach; the expected text has a single line for it, so the loss
  // is not reported again.
  zEntSimpleObj_Update(o, nullptr, 0.25f);
  char uid[17];
  // The report writes the id as 16 hex digits with leading zeros, and the buffer has one more
  // place for the terminator. Players are numbered from 1 in the text, so index 0 appears as
  // player 1.
  std::snprintf(uid, sizeof uid, "%016llx", static_cast<unsigned long long>(o->id));
  const std::string who = std::string("Simple object ") + uid + ": ";
  EXPECT_EQ(reports.text(), who + "tracking player 1\n" + who + "tracking player 2\n" + who + "tracking nobody\n");
}

TEST_F(SimpleObjectTest, ATurnOfExactlyTheThresholdNeitherStartsNorStopsTheSound) {
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {0, 0, 10});  // straight ahead: the target yaw is 0
  Place(1, {0, 50, 0});
  // A facing whose yaw is exactly minus the threshold.
  float a = zEntSimpleObj::kTrackingThreshold;
  // The yaw read back goes through sines, cosines and atan2, so facing the threshold itself may
  // miss it by a rounding step. The loop moves the angle to the next float up or down until the
  // value read back is exactly equal; the cap keeps it finite, and the ASSERT after it fails the
  // test if no such angle was found.
  for (int i = 0; i < 1000 && -Yaw(o) != zEntSimpleObj::kTrackingThreshold; ++i) {
    Face(o, -a);
    if (-Yaw(o) != zEntSimpleObj::kTrackingThreshold)
      a = std::nextafter(a, -Yaw(o) < zEntSimpleObj::kTrackingThreshold ? 1.0f : 0.0f);
  }
  ASSERT_EQ(-Yaw(o), zEntSimpleObj::kTrackingThreshold);
  const xMat4x3 facing = o->jqModel.data->Mat;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.1f);
  EXPECT_FALSE(o->isTrackingEngaged) << "needs more to start";
  EXPECT_EQ(o->jqModel.data->Mat.at.x, facing.at.x) << "not engaged: no turn";
  // Engaged by hand at the same angle. The step is 0 so that the object cannot turn closer, which
  // would take it below the threshold and let it stop for that reason.
  o->isTrackingEngaged = true;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_TRUE(o->isTrackingEngaged) << "needs less to stop";
}

TEST_F(SimpleObjectTest, TrackPlayerEnableTiltsOnlyWith0AndTurnsAtMostPiRadiansASecond) {
  struct Case {
    u32 param;
    TrackingAxis axis;
  } cases[] = {{0, eTrackingAxisY}, {1, eTrackingAxisXZ}, {2, eTrackingAxisXZY}, {3, eTrackingAxisXZ}};
  // Parameters 0 and 2 have meanings of their own, and 3 shows that a larger value falls back to
  // the same turning as 1.
  for (const Case& c : cases) {
    zEntSimpleObj* o = Make();
    Enable(o, c.param);
    EXPECT_TRUE(o->isTrackingEnabled);
    EXPECT_EQ(o->trackingAxis, c.axis) << c.param;
    Place(0, {10, 0, 0});  // a quarter turn to the side, level
    Place(1, {0, 50, 0});
    zEntSimpleObj_Update(o, nullptr, 0.25f);
    const float yaw = Yaw(o);
    if (c.axis == eTrackingAxisY) {
      EXPECT_FALSE(o->isTrackingEngaged) << "a level player to the side needs no tilt";
      EXPECT_NEAR(yaw, 0.0f, 1e-6f);
    } else {
      EXPECT_TRUE(o->isTrackingEngaged);
      EXPECT_NEAR(yaw, kPi / 4, 1e-5f) << "pi x 0.25 s";
      // One step turns at most pi/4, so the second one arrives at pi/2. The third has time for
      // another pi/4 and must not overshoot the player.
      zEntSimpleObj_Update(o, nullptr, 0.25f);
      zEntSimpleObj_Update(o, nullptr, 0.25f);
      EXPECT_NEAR(Yaw(o), kPi / 2, 1e-5f) << "stops at the player";
    }
  }
  // Tilt: a player above, straight ahead.
  zEntSimpleObj* o = Make();
  Enable(o, 0);
  Place(0, {0, 5, 5});
  Place(1, {0, 50, 0});
  // The player is 5 up and 5 ahead, so the angle to look up is atan2(5, 5), or pi/4. Eight steps
  // of 0.25 s are far more than the turn rate needs, so the object has settled by then, and its x
  // near 0 shows that it did not turn sideways.
  for (int i = 0; i < 8; ++i) zEntSimpleObj_Update(o, nullptr, 0.25f);
  const xVec3& f = o->jqModel.data->Mat.at;
  EXPECT_NEAR(std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z)), kPi / 4, 1e-4f) << "it looks up at the player";
  EXPECT_NEAR(f.x, 0.0f, 1e-5f);
}

TEST_F(SimpleObjectTest, ResetInPlaceKeepsTheMovedPlaceAndTurnsTrackingOff) {
  zEntSimpleObj* o = Make({.collision = 2});
  Enable(o, 1);
  // The record places the object at the origin, so these values can survive the reset only if it
  // leaves the place alone. Visibility and collision are switched off next, to show that those two
  // do return to the record's settings.
  o->jqModel.data->Mat.pos = {4, 1, -2};
  zEntEvent(o, eEvent_Invisible);
  zEntEvent(o, eEvent_CollisionOff);
  zEntEvent(o, zEntSimpleObj::eEvent_ResetInPlace);
  EXPECT_EQ(o->GetPosition().x, 4.0f);
  EXPECT_EQ(o->GetPosition().y, 1.0f);
  EXPECT_EQ(o->GetPosition().z, -2.0f);
  EXPECT_TRUE(xEntIsVisible(o));
  EXPECT_EQ(o->collType, 2);
  EXPECT_FALSE(o->isTrackingEnabled);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
}

TEST_F(SimpleObjectTest, AnimPlayWithParam4SendsAnimEndWithIndexWhenItEnds) {
  const u32 end = zEntSimpleObj::eEvent_AnimEndWithIndex;
  EXPECT_EQ(end, xStrHash("AnimEndWithIndex"));
  for (bool notify : {true, false}) {
    zEntSimpleObj* o = Make({.links = {{end, end, kProbe}}});
    Vuva::EventAny p(20);
    p.SetU32(0, 3);
    p.SetBool(16, notify);
    zEntEvent(o, zEntEvents::AnimPlay, &p);
    EXPECT_EQ(o->playingAnimIndex, 3u);
    EXPECT_TRUE(o->isLinkComeBackToMe);
    // Calls the notice directly, without running an animation. Both passes play index 3 and have
    // the same link, so the flag at offset 16 alone decides whether the probe hears of the end.
    o->EndOfAnimNotification();
    if (!notify) {
      EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
      continue;
    }
    ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u) << "through the object's links";
    EXPECT_EQ(TestSupport::ProbeObject::log[0].event, end);
  }
}

// A destructible of two states, each with its own model.
std::vector<u8> DestructibleBlob(u64 uid) {
  Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("Destructible"), 1);
  root.Set("HitPoints", 100).Set("DefaultDamageMultiplier", 1.0);
  auto states = root.Point("States", 2);
  // The two states stand at 50 and 100 percent of 100 hit points, so a total damage of 60 reaches
  // the first state but not the second.
  states[0].Set("Percent", 50);
  states[0].Embed("ModelInstanceReference").SetU64("modelPrototypeID", 0xA1);
  states[1].Set("Percent", 100);
  states[1].Embed("ModelInstanceReference").SetU64("modelPrototypeID", 0xA2);
  return w.Finish();
}

// Builds the block of a hit: the damage, its source in the four bytes after it, and a flag that
// tells the object whether its own destructible sent the event.
Vuva::EventAny Hit(float damage, bool fromDestructible = false) {
  Vuva::EventAny p(EventActionHitRecord::kSize);
  p.SetF32(EventActionHitRecord::kDamageInfo, damage);
  p.SetU32(EventActionHitRecord::kDamageInfo + 4, 1);  // a general source
  p.SetBool(EventActionHitRecord::kSentByDestructable, fromDestructible);
  return p;
}

TEST_F(SimpleObjectTest, EventsGoToTheDestructibleFirstUnlessItSentThemAndItsModelSwapIsTaken) {
  constexpr u64 kDest = 0x7820;
  // The destructible has to be in the world before the object is made, because the object looks it
  // up by id while it is being built.
  Insert(kDest, xStrHash("Destructible"), DestructibleBlob(kDest));
  zEntSimpleObj* o = Make({.destructible = kDest});
  ASSERT_NE(o->destructible, nullptr);
  EXPECT_EQ(o->GetDestructible(), o->destructible);

  // Events are handed on to the destructible first, so one that the destructible itself sent would
  // go round in a circle. The flag breaks that, and the total stays 0.
  Vuva::EventAny own = Hit(60.0f, true);
  zEntEvent(&bodies[0], o, zEntEvents::Hit, &own);
  EXPECT_EQ(o->destructible->currentDamageTotal, 0) << "its own hit is not passed back";

  Vuva::EventAny hit = Hit(60.0f);
  zEntEvent(&bodies[0], o, zEntEvents::Hit, &hit);
  EXPECT_EQ(o->destructible->currentDamageTotal, 60);
  EXPECT_EQ(o->destructible->currentStateNum, 0);
  // The destructible asks for a new model through swapModel; the object takes the request within
  // the same event, which clears it and sets didSwapModel. A request left standing would mean that
  // the object never picked up the new model.
  EXPECT_FALSE(o->destructible->swapModel) << "the object took the swap";
  EXPECT_TRUE(o->destructible->didSwapModel);

  zEntEvent(o, eEvent_Reset);
  EXPECT_EQ(o->destructible->currentDamageTotal, 0) << "reset with the object";
  EXPECT_FALSE(o->modelSwapped);
  ASSERT_NE(o->jqModel.data, nullptr) << "the record's model back";
}

TEST_F(SimpleObjectTest, ADestructibleIsMadeOnlyForObjectsWithAModel) {
  constexpr u64 kDest = 0x7821;
  Insert(kDest, xStrHash("Destructible"), DestructibleBlob(kDest));
  const u32 hash = RowHash();
  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  // No model prototype is written, so the object comes up without a model, although the record
  // names a destructible that is loaded. The missing model is then the only reason for
  // destructible to be null.
  TestSupport::WriteBase(root.Embed("ent").Embed("base"), 0x7830, hash, eBaseFlag_Enabled);
  root.SetU64("Destructible", kDest);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  auto* o = Activate<zEntSimpleObj>(Insert(0x7830, hash, w.Finish()));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->jqModel.data, nullptr) << "no model named and no stand-in";
  EXPECT_EQ(o->destructible, nullptr);
  // The reset, the tracking event and the update each have to cope with a null model, and the
  // tracking event is also sent without its parameter block.
  zEntEvent(o, eEvent_Reset);
  zEntEvent(o, zEntSimpleObj::eEvent_TrackPlayerEnable);
  zEntSimpleObj_Update(o, nullptr, 0.1f);
  EXPECT_EQ(o->trackedPlayerIndex, -1) << "a model-less object never tracks";
}

}  // namespace
}  // namespace simple_object_test
