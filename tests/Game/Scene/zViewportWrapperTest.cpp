// Viewport wrappers: which set-ups show a record, what showing, hiding,
// resetting and moving do to it, and which renderables a model-group
// visibility change reaches.
#include "Game/Scene/zViewportWrapper.h"

#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Scene.h"
#include "Game/Scene/zViewport.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/System/Globals.h"
#include "Game/App/zGlobals.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace viewport_wrapper_test {

using TestSupport::ProbeObject;

// Ids of the events the tests send. kSwitch goes to a camera instead of a wrapper: Switches()
// counts those the wrapper sends, and the picture demo sends one itself.
constexpr u32 kVisible = 0x27858BA2, kInvisible = 0xAE72E9E5, kReset = 0xA8B93047, kSetPosition = 0x1DCD8149,
              kSetModelGroupVisibility = 0x45F36EDA, kSwitch = 0x8CEBAE88;
constexpr u64 kWrapper = 0x100, kCamera = 0x200;

// The defaults describe a picture in picture without a camera, so a test sets just the fields it
// is about.
struct WrapperRecipe {
  u32 renderType = Vuva::eViewportRenderType_PictureInPicture;
  // Fractions of the screen, so on a 640 pixel wide frame the left edge 0.6 falls at pixel 384.
  // The position event further down carries its four numbers in another order.
  float rect[4] = {0.6f, 0.1f, 0.9f, 0.4f};  // left, top, right, bottom
  u64 camera = 0;
  // Counted from 1: the 3 here selects viewports[2], which is why the tests look at that record.
  s32 viewportIdx = 3;
  bool trackCamera = false;
};

// Writes the recipe as a binary record that the wrapper is then built from, with no event links.
// The uid is a parameter because the picture demo places its wrapper under a uid of its own.
std::vector<u8> WrapperBlob(const WrapperRecipe& r, u64 uid = kWrapper) {
  Tools::SchemaWriter w(Vuva::kViewportWrapperRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zViewportWrapper::kRTTID), 1);
  root.Set("Left", r.rect[0]).Set("Top", r.rect[1]).Set("Right", r.rect[2]).Set("Bottom", r.rect[3]);
  root.SetU64("CameraID", r.camera);
  root.Set("ViewportIdx", r.viewportIdx).Set("RenderType", r.renderType).Set("TrackCamera", r.trackCamera ? 1 : 0);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// The viewport records and the probe log are global and outlive a test's world, so set-up and
// Fresh() clear both, and tear-down resets the records again.
class ViewportWrapperTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    zViewportResetForTests();
    ProbeObject::log.clear();
    for (zViewport& r : zViewportNS::viewports) ASSERT_EQ(r.wrapper, nullptr) << "a wrapper gone leaves no record pointing at it";
  }
  void TearDown() override {
    // The models belong to models_, not to the entities. The pointers must be cleared before the
    // world is torn down, or an entity's end could reach a model it does not own.
    for (auto& e : ents_) e->jqModel.data = nullptr;
    // The primary scene is a global pointing at this fixture's scene_, which is destroyed with the
    // fixture.
    World::WorldPrivate::primaryScene = nullptr;
    zViewportResetForTests();
    ObjectWorld::TearDown();
  }
  // Inserts, activates and sets up a wrapper, but does not show it. A camera the wrapper is to
  // find must be in the world before this call, as Setup() is what settles cameraType. A failure
  // is recorded and null returned, so callers assert on the result.
  zViewportWrapper* Wrapper(const WrapperRecipe& r) {
    auto* w = Activate<zViewportWrapper>(Insert(kWrapper, PlayerTest::RowHash(zViewportWrapper::kRTTID), WrapperBlob(r)));
    EXPECT_NE(w, nullptr);
    if (w) w->Setup();
    return w;
  }
  // A new world for the next case of a table.
  void Fresh() {
    // Pointers to wrappers and cameras made before this are no longer valid; the next case has to
    // make its own under the same uids.
    Stop();
    Start();
    zViewportResetForTests();
    ProbeObject::log.clear();
  }
  int Switches() const {
    int n = 0;
    // The log holds deliveries to every probe, so both the receiver and the event are compared;
    // each match adds 1.
    for (const TestSupport::Delivery& d : ProbeObject::log) n += d.to == kCamera && d.event == kSwitch;
    return n;
  }
  // The scene's renderables: count of them in the primary scene's first
  // list, each visible in the default view only.
  void SceneRenderables(int count) {
    rends_.clear();
    rends_.resize(static_cast<size_t>(count));
    refs_.assign(static_cast<size_t>(count), Graphics::RenderableSceneRef{});
    for (int i = 0; i < count; ++i) {
      rends_[i] = std::make_unique<Graphics::Renderable>();
      // Both start values are non-zero so that the actions can be told apart: with bit 18, mask 1
      // becomes 0x40000 when overwritten, 0x40001 when added to and 0 when cleared.
      rends_[i]->viewportVisibleMask = 1;
      rends_[i]->extraData = 0x100;
      refs_[i].rend = rends_[i].get();
    }
    // The scene gets a bare pointer into refs_, so refs_ must not grow or be reassigned while the
    // scene is in use unless this is set again, as each call here does.
    scene_.rendLists[0] = refs_.data();
    scene_.rendCounts[0] = count;
    World::WorldPrivate::primaryScene = &scene_;
  }
  // Renderable i belongs to an entity's model instance.
  TestSupport::ProbeEntity* Owner(u64 uid, int rend) {
    // Held by pointer so that a model keeps its address when the vector grows; the entity and the
    // renderable both point at it.
    models_.push_back(std::make_unique<World::xJQModel>());
    TestSupport::ProbeEntity* e = EntityProbe(uid);
    e->jqModel.data = models_.back().get();
    // This link is what ties a renderable to an entity: it names the model art inside the entity's
    // model. SceneRenderables() must have run first, since rends_ is indexed here.
    rends_[rend]->parentInstance = &models_.back()->mModelArt;
    ents_.push_back(e);
    return e;
  }
  // Builds the event's parameter block: the action at byte 0, the group's uid at byte 8 and the
  // shadow flag at byte 16. A group of 0 means no group, so the whole primary scene is addressed.
  static Vuva::EventAny GroupVisibility(u32 action, u64 group, bool shadows) {
    Vuva::EventAny p(24);
    p.SetU32(0, action);
    p.SetU64(8, group);
    p.SetBool(16, shadows);
    return p;
  }

  // Members are destroyed in reverse order, so refs_ is already freed when scene_ goes. This
  // destructor runs before that of Graphics::Scene and empties the lists, so the base class finds
  // no pointer into the freed storage.
  struct SceneLists : Graphics::Scene {
    ~SceneLists() override {
      for (int k = 0; k < 4; ++k) rendLists[k] = nullptr, rendCounts[k] = 0;
    }
  } scene_;
  std::vector<std::unique_ptr<Graphics::Renderable>> rends_;
  std::vector<Graphics::RenderableSceneRef> refs_;
  std::vector<std::unique_ptr<World::xJQModel>> models_;
  std::vector<TestSupport::ProbeEntity*> ents_;
};

// --- Set-up and showing --------------------------------------------------------------------------------

TEST_F(ViewportWrapperTest, APictureInPictureWrapperWithoutACameraShowsItsRectangle) {
  zViewportWrapper* w = Wrapper({});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cameraType, 0);
  // The recipe's 3, counted from 1, has become the array index 2.
  EXPECT_EQ(w->currentViewportIndex, 2);
  zViewport& r = zViewportNS::viewports[2];
  // Setup alone switches nothing on; that takes the "Visible" event below.
  EXPECT_FALSE(r.isActive);

  zEntEvent(w, kVisible);
  ASSERT_EQ(w->viewport, &r);
  EXPECT_EQ(r.wrapper, w);
  EXPECT_TRUE(r.isActive);
  EXPECT_FALSE(r.isOffScreen);
  EXPECT_TRUE(r.viewport3D.rendering);
  EXPECT_TRUE(r.viewportUI.rendering);
  // 0x40000 is bit 18, the same bit the model-group tests expect on renderables; the UI viewport
  // has bit 6, 0x40.
  EXPECT_EQ(r.viewport3D.visibleMask, 0x40000u) << "the 3-D bit of record 2 alone";
  EXPECT_EQ(r.viewportUI.visibleMask, 0x40u);
  // The 3-D and the UI viewport must share one rectangle. Corner 0 holds left and top, corner 1
  // right and bottom.
  for (const Graphics::Viewport* v : {&r.viewport3D, &r.viewportUI}) {
    EXPECT_FLOAT_EQ(v->relativeCorner[0][0], 0.6f);
    EXPECT_FLOAT_EQ(v->relativeCorner[0][1], 0.1f);
    EXPECT_FLOAT_EQ(v->relativeCorner[1][0], 0.9f);
    EXPECT_FLOAT_EQ(v->relativeCorner[1][1], 0.4f);
  }
  EXPECT_FLOAT_EQ(r.left, 0.6f);
  EXPECT_FLOAT_EQ(r.bottom, 0.4f);

  // Hiding clears the wrapper's pointer to the record but not the record's pointer back. Whether a
  // wrapper is shown is therefore read from w->viewport, not from r.wrapper.
  zEntEvent(w, kInvisible);
  EXPECT_EQ(w->viewport, nullptr);
  EXPECT_FALSE(r.isActive);
  EXPECT_FALSE(r.viewport3D.rendering);
  EXPECT_FALSE(r.viewportUI.rendering);
  EXPECT_EQ(r.wrapper, w) << "the record keeps the wrapper that last showed it";

  zEntEvent(w, kVisible);
  EXPECT_TRUE(r.isActive) << "show and hide repeat";
}

// While a scene sets itself up its viewports draw nothing: a picture in
// picture shown meanwhile runs but waits to draw until the hold ends, one
// shown before is held with the split screens, and one hidden while held
// stays off when the hold ends.
TEST_F(ViewportWrapperTest, APictureInPictureWaitsToDrawWhileDrawingIsHeld) {
  zViewportWrapper* w = Wrapper({});
  ASSERT_NE(w, nullptr);
  zViewport& r = zViewportNS::viewports[2];
  // True if either viewport draws, so a false result proves both are off. Where both must be on,
  // the test checks them with && instead.
  const auto drawing = [&r] { return r.viewport3D.rendering || r.viewportUI.rendering; };
  zViewportHoldDrawing(true);
  zEntEvent(w, kVisible);
  ASSERT_EQ(w->viewport, &r);
  EXPECT_TRUE(r.isActive) << "its camera runs";
  EXPECT_FALSE(drawing()) << "shown while held";
  zViewportHoldDrawing(false);
  EXPECT_TRUE(r.viewport3D.rendering && r.viewportUI.rendering) << "the hold ends";
  zViewportHoldDrawing(true);
  EXPECT_FALSE(drawing()) << "shown before the hold";
  // Ending the hold may bring back only records that are still active; otherwise this hidden
  // picture would reappear with no wrapper showing it.
  zEntEvent(w, kInvisible);
  zViewportHoldDrawing(false);
  EXPECT_FALSE(drawing()) << "hidden while held";
  EXPECT_FALSE(r.isActive);
}

TEST_F(ViewportWrapperTest, ARenderToTextureWrapperShowsOnlyWithACameraItSwitchesOn) {
  WrapperRecipe noCamera;
  noCamera.renderType = Vuva::eViewportRenderType_RenderToTexture;
  zViewportWrapper* w = Wrapper(noCamera);
  ASSERT_NE(w, nullptr);
  zEntEvent(w, kVisible);
  EXPECT_EQ(w->viewport, nullptr);
  EXPECT_EQ(zViewportNS::viewports[2].wrapper, nullptr);
  Fresh();

  // A probe stands in for the camera because it logs what it is sent. It is no real camera, so it
  // counts only because the recipe sets trackCamera.
  Probe(kCamera);
  WrapperRecipe tracked = noCamera;
  tracked.camera = kCamera;
  tracked.trackCamera = true;
  w = Wrapper(tracked);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cameraType, 2);
  zEntEvent(w, kVisible);
  ASSERT_EQ(w->viewport, &zViewportNS::viewports[2]);
  EXPECT_TRUE(w->viewport->isOffScreen);
  EXPECT_FALSE(w->viewport->isActive) << "an off-screen record is not made active";
  // Besides checking for a single switch, this guarantees the log is not empty before back() is
  // called on it.
  ASSERT_EQ(Switches(), 1);
  const TestSupport::Delivery& d = ProbeObject::log.back();
  // Wraps the logged bytes again so they can be read by offset: the viewport number at 0 and the
  // restart flag at 4. Record 2 gives the number 3.
  Vuva::EventAny p(d.param.data(), static_cast<u32>(d.param.size()));
  EXPECT_EQ(p.U32(0), 3u) << "the record's number, index plus 1";
  EXPECT_TRUE(p.Bool(4)) << "forced restart";
}

// Which objects under CameraID a wrapper looks through.
TEST_F(ViewportWrapperTest, OnlyAnUntargetedStaticCameraADirectionOrATrackedCameraCount) {
  // Each row gives what is placed under the camera's uid and the cameraType expected: 0 for no
  // usable camera, 1 for a direction, 2 for a camera. Tracking yields 2 whatever is there, even
  // nothing.
  struct Case {
    const char* name;
    int object;  // 0 a fixed camera, 1 a direction, 2 nothing under the uid
    u32 targetMode;
    bool track;
    int cameraType;
  };
  const Case cases[] = {
      {"a fixed-orientation camera", 0, 0, false, 2},
      {"a targeted camera", 0, 1, false, 0},
      {"a targeted camera, tracked", 0, 1, true, 2},
      {"a direction object", 1, 0, false, 1},
      {"a missing object", 2, 0, false, 0},
      {"a missing object, tracked", 2, 0, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays null for the rows with a missing object, so the wrapper's CameraID then names nothing
    // in the world.
    World::EntityHandleBase* cam = nullptr;
    if (c.object == 0) {
      CameraObjects::CamRecipe r;
      r.mode = c.targetMode;
      cam = Insert(kCamera, PlayerTest::RowHash(zCamFixed::kRTTID), CameraObjects::CameraBlob(kCamera, r));
    } else if (c.object == 1) {
      cam = Insert(kCamera, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(kCamera, {0, 0, 0}, 0.0f));
    }
    if (cam) {
      ASSERT_NE(ActivateHandle(cam), nullptr);
    }
    WrapperRecipe wr;
    wr.camera = kCamera;
    wr.trackCamera = c.track;
    zViewportWrapper* w = Wrapper(wr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cameraType, c.cameraType);
    // Type 2 alone does not imply a camera asset: the untracked fixed camera has one, while the
    // tracked rows reach type 2 without it.
    EXPECT_EQ(w->cameraAsset != nullptr, c.object == 0 && c.cameraType == 2 && !c.track);
    EXPECT_EQ(w->direction != nullptr, c.cameraType == 1);
    Fresh();
  }
}

TEST_F(ViewportWrapperTest, AViewportIndexOutsideTheTwelveNeverShows) {
  // The number counts from 1, so 1 to 12 are valid. 0 would stand for index -1 and 13 for index
  // 12, one past the last record, hence neither may reach the array.
  for (s32 idx : {0, 13, -4}) {
    SCOPED_TRACE(idx);
    WrapperRecipe r;
    r.viewportIdx = idx;
    zViewportWrapper* w = Wrapper(r);
    ASSERT_NE(w, nullptr);
    zEntEvent(w, kVisible);
    EXPECT_EQ(w->viewport, nullptr);
    Fresh();
  }
}

// --- Reset and position --------------------------------------------------------------------------------

TEST_F(ViewportWrapperTest, AResetTurnsTheRecordOffButAPositionStillMovesIt) {
  zViewportWrapper* w = Wrapper({});
  ASSERT_NE(w, nullptr);
  zEntEvent(w, kVisible);
  zViewport& r = zViewportNS::viewports[2];
  ASSERT_TRUE(r.isActive);

  // Unlike "Invisible", a reset leaves w->viewport set. That is why the position event below still
  // finds a record to move.
  zEntEvent(w, kReset);
  EXPECT_FALSE(r.isActive);
  EXPECT_FALSE(r.viewport3D.rendering);
  EXPECT_EQ(w->viewport, &r) << "the record stays the wrapper's";

  Vuva::EventAny pos(16);  // top, left, bottom, right
  // The event puts top before left, while a corner holds x before y. So the 0.2 at byte 0 ends up
  // in corner[0][1] and the 0.05 at byte 4 in corner[0][0].
  pos.SetF32(0, 0.2f);
  pos.SetF32(4, 0.05f);
  pos.SetF32(8, 0.5f);
  pos.SetF32(12, 0.45f);
  zEntEvent(w, kSetPosition, &pos);
  for (const Graphics::Viewport* v : {&r.viewport3D, &r.viewportUI}) {
    EXPECT_FLOAT_EQ(v->relativeCorner[0][0], 0.05f);
    EXPECT_FLOAT_EQ(v->relativeCorner[0][1], 0.2f);
    EXPECT_FLOAT_EQ(v->relativeCorner[1][0], 0.45f);
    EXPECT_FLOAT_EQ(v->relativeCorner[1][1], 0.5f);
  }

  zEntEvent(w, kInvisible);
  zEntEvent(w, kSetPosition, &pos);
  // The event just sent repeated the rectangle already in place, so it could not reveal a move.
  // With left at 0.3 a wrongly applied event would show, as the check expects the old 0.05.
  pos.SetF32(4, 0.3f);
  zEntEvent(w, kSetPosition, &pos);
  EXPECT_FLOAT_EQ(r.viewport3D.relativeCorner[0][0], 0.05f) << "a hidden wrapper moves nothing";
}

// --- Model groups --------------------------------------------------------------------------------------

TEST_F(ViewportWrapperTest, WithoutAGroupEveryRenderableOfThePrimarySceneTakesTheAction) {
  // What each renderable must hold after the action, starting from mask 1 and extra data 0x100.
  // For example, adding with shadows gives 0x1 + 0x40000 + 0x4 = 0x40005, and the extra data keeps
  // its 0x100 because this wrapper has no extra bits to add.
  struct Case {
    u32 actionType;
    bool shadows;
    u32 mask;
    u64 extra;
  };
  // Record 2 of a picture-in-picture wrapper: bit 18; shadows add bit 2.
  const Case cases[] = {
      {0, false, 0x40000u, 0},            // overwrite
      {1, true, 0x40005u, 0x100},         // add
      {2, false, 0x1u, 0x100},            // remove: bit 18 was not there
      {3, false, 0u, 0},                  // clear
      {4, true, 0x1u, 0x100},             // unknown: nothing
  };
  // The wrapper is never shown in this test, so its view bit does not depend on holding a record.
  zViewportWrapper* w = Wrapper({});
  ASSERT_NE(w, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actionType);
    // Rebuilt for every case, since an action changes the masks and the next row counts on the
    // start values.
    SceneRenderables(3);
    Vuva::EventAny p = GroupVisibility(c.actionType, 0, c.shadows);
    zEntEvent(w, kSetModelGroupVisibility, &p);
    for (const auto& rend : rends_) {
      EXPECT_EQ(rend->viewportVisibleMask, c.mask);
      EXPECT_EQ(rend->extraData, c.extra);
    }
  }
}

TEST_F(ViewportWrapperTest, AGroupReachesOnlyTheRenderablesOfItsEntitiesModels) {
  zViewportWrapper* w = Wrapper({});
  ASSERT_NE(w, nullptr);
  SceneRenderables(3);
  Owner(0x300, 0);
  Owner(0x301, 2);
  // The group lists only the first entity. Renderable 0 therefore gets 0x1 + 0x40000 = 0x40001,
  // while the other two keep their mask for two different reasons.
  Group(0x400, {.items = {0x300}});
  Vuva::EventAny p = GroupVisibility(1, 0x400, false);
  zEntEvent(w, kSetModelGroupVisibility, &p);
  EXPECT_EQ(rends_[0]->viewportVisibleMask, 0x40001u);
  EXPECT_EQ(rends_[1]->viewportVisibleMask, 0x1u) << "no owner";
  EXPECT_EQ(rends_[2]->viewportVisibleMask, 0x1u) << "an entity outside the group";
}

TEST_F(ViewportWrapperTest, ARenderToTextureWrapperAddsTheCloudBitAndItsTargetsKey) {
  Probe(kCamera);
  WrapperRecipe r;
  r.renderType = Vuva::eViewportRenderType_RenderToTexture;
  r.camera = kCamera;
  r.trackCamera = true;
  zViewportWrapper* w = Wrapper(r);
  ASSERT_NE(w, nullptr);
  unsigned viz = 0, extra = 0;
  // Asks for the bits directly instead of sending an event, so no scene is needed. The result
  // 0x10040000 is bit 28 together with bit 18; bit 2 is missing because shadows are off.
  w->GetModelGroupFlags(viz, extra, false);
  EXPECT_EQ(viz, 0x10040000u) << "the camera's view bit and the cloud bit";
  EXPECT_EQ(extra, 0u) << "no target entity";
}

// --- In the pictures ------------------------------------------------------------------------------------------

// A picture-in-picture wrapper seen in the frames the game's own viewports
// draw: the scene holds a square model (written by the tools) and two fixed
// cameras; viewport 0's looks away from the square, the wrapper's (record 2,
// switched on by "Visible") looks at it. Before "Visible" the frame is empty,
// while shown the square fills part of the wrapper's rectangle and nothing
// is drawn outside it, after "Invisible" the frame is empty again. With
// DEMO_FRAME_DIR set the frames are kept ("picture-in-picture/frame-NN.png").
class PictureInPictureDemo : public ::testing::Test {
 protected:
  // Uids clear of the render assets' own.
  static constexpr u64 kProto = 0xA00, kMainCamera = 0x2001, kPipCamera = 0x2002, kPip = 0x2003;
  void SetUp() override {
    xMemInit();
    // Marks the memory level that the last line of TearDown() pops back to, so whatever is started
    // after this must be stopped before that pop.
    level = xMemPushBase();
    // The current scene is a global; it is saved here and put back in TearDown() so later tests do
    // not see this fixture's scene.
    previousScene = globals.sceneCur;
    globals.sceneCur = &scene;
    group = CameraObjects::StartCameraGroups();
    render.Start();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      zViewportGetCamera(i)->viewportIndex = i;
      zViewportGetCamera(i)->SceneEnter(nullptr);
    }
    zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  }
  void TearDown() override {
    // The model goes first, while the renderer and the world it was made in still run.
    square.Destroy();
    // Last activated goes first, so the wrapper is deactivated before the cameras, one of which it
    // looks through.
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
    active.clear();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    render.Stop();
    zViewportResetForTests();
    zCameraTweakGlobal_Reset();
    globals.sceneCur = previousScene;
    xMemPopBase(level);
  }
  // Activates a handle and remembers it, so that TearDown() can release it with the same referrer.
  // A null handle gives null, which the callers' assertions catch.
  World::Entity* Activate(World::EntityHandleBase* h) {
    if (!h) return nullptr;
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h->GetEntity();
  }
  // Places a fixed camera 8 units in front of the square on the z axis. The yaw is in radians: 0
  // faces the square, pi turns the camera's back to it.
  zCamFixed* Camera(u64 uid, float yaw) {
    CameraObjects::CamRecipe r;
    r.pos = {0, 0, -8};
    r.rotation = {yaw, 0, 0};
    return dynamic_cast<zCamFixed*>(
        Activate(world.AddHashed(uid, PlayerTest::RowHash(zCamFixed::kRTTID), CameraObjects::CameraBlob(uid, r))));
  }
  // Runs one frame and returns its pixels. Drawing comes last so that the picture shows the
  // cameras and models as updated in this frame.
  std::vector<u8> Frame() {
    ++Globals::updateFrameNumber;
    zViewportUpdate(1.0f / 60);
    World::g_modelUpdateDefault.DoUpdate();
    return render.Draw();
  }
  // The pixels that are not black, and the box holding them.
  struct Drawn {
    // The box starts inside out, so the first lit pixel sets all four edges. An all-black picture
    // keeps count 0, and its box means nothing.
    int count = 0, x0 = 640, y0 = 480, x1 = -1, y1 = -1;
  };
  static Drawn Lit(const std::vector<u8>& rgb) {
    Drawn d;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        // Three bytes a pixel, row after row: pixel x 2, y 1 starts at byte (640 + 2) * 3 = 1926.
        const u8* p = &rgb[static_cast<size_t>(y * 640 + x) * 3];
        if (p[0] + p[1] + p[2] == 0) continue;
        ++d.count;
        d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
      }
    return d;
  }

  // Must be declared before assets, whose initialiser takes a reference to it.
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  StudioTest::StudioRender render;
  zScene scene;
  zScene* previousScene = nullptr;
  zCam* group = nullptr;
  int level = 0;
  std::vector<World::EntityHandleBase*> active;
  std::vector<u8> record;
  World::xJQModelHandle square;
};

TEST_F(PictureInPictureDemo, VisibleShowsTheWrappersViewInItsRectangleAndInvisibleTakesItAway) {
  assets.AddSquareModel(kProto);
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kProto, record);
  ASSERT_NE(instance, nullptr);
  World::xJQModel* model = square.Create(*instance, World::eDontCastShadow);
  ASSERT_NE(model, nullptr);
  model->Show();
  constexpr float kPi = 3.14159265f;
  ASSERT_NE(Camera(kMainCamera, kPi), nullptr);
  ASSERT_NE(Camera(kPipCamera, 0.0f), nullptr);
  Vuva::EventAny first(8);
  // The same layout the wrapper uses when it switches a camera on: number 1 means viewport 0, and
  // the flag at byte 4 forces a restart.
  first.SetU32(0, 1);
  first.SetBool(4, true);
  zEntEvent(kMainCamera, kSwitch, &first);
  ASSERT_NE(group->primary, nullptr) << "viewport 0 looks away from the square";
  WrapperRecipe r;
  r.camera = kPipCamera;
  auto* w = dynamic_cast<zViewportWrapper*>(
      Activate(world.AddHashed(kPip, PlayerTest::RowHash(zViewportWrapper::kRTTID), WrapperBlob(r, kPip))));
  ASSERT_NE(w, nullptr);
  w->Setup();
  ASSERT_EQ(w->cameraType, 2);

  // Frame 0 is drawn before "Visible", frames 1 and 2 while shown, and frame 3 after "Invisible".
  std::vector<std::vector<u8>> frames;
  frames.push_back(Frame());
  zEntEvent(w, kVisible);
  frames.push_back(Frame());
  frames.push_back(Frame());
  zEntEvent(w, kInvisible);
  frames.push_back(Frame());
  TestSupport::KeepDemoPictures("picture-in-picture", frames);

  for (size_t f : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(f + 1);
    // Has to come before Lit(), which indexes the full 640 by 480 picture without checking the
    // size.
    ASSERT_EQ(frames[f].size(), 640u * 480 * 3);
    EXPECT_EQ(Lit(frames[f]).count, 0) << "without the wrapper nothing faces viewport 0's camera";
  }
  // The square, eight units ahead of the wrapper's camera, is drawn whole
  // inside the wrapper's rectangle, about its middle, and nothing else is.
  const Graphics::Rect2D& rect = zViewportNS::viewports[2].viewport3D.GetRect();
  // Left 0.6 gives 384 pixels and the width 0.9 - 0.6 gives 192. The wide tolerance is enough here
  // because the checks below use the actual rectangle.
  EXPECT_NEAR(rect.x, 0.6f * 640, 40.0f);
  EXPECT_NEAR(rect.w, 0.3f * 640, 40.0f);
  for (size_t f : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(f + 1);
    const Drawn d = Lit(frames[f]);
    EXPECT_GE(d.count, 500) << "the square seen through the wrapper's camera";
    // Strict comparisons on all four sides demand a black border inside the rectangle, so a square
    // cut off at an edge would fail. The last column inside is rect.x + rect.w - 1.
    EXPECT_GT(d.x0, rect.x);
    EXPECT_LT(d.x1, rect.x + rect.w - 1);
    EXPECT_GT(d.y0, rect.y);
    EXPECT_LT(d.y1, rect.y + rect.h - 1);
    EXPECT_NEAR((d.x0 + d.x1) / 2.0f, rect.x + rect.w / 2.0f, 2.0f);
    EXPECT_NEAR((d.y0 + d.y1) / 2.0f, rect.y + rect.h / 2.0f, 2.0f);
  }
  // Also shows that the picture is complete in the first frame after "Visible". Comparing inside
  // EXPECT_TRUE keeps a failure from printing the contents of two 921600-byte buffers.
  EXPECT_TRUE(frames[1] == frames[2]) << "a still scene draws the same";
}

}  // namespace viewport_wrapper_test
