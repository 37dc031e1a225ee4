// Camera objects' assets for the camera tests: fixed and drivable cameras
// written by the tools' writer from their declarations; and the scene's
// players as the cameras see them.
//
//   CameraObjects::CamRecipe r;
//   r.pos = {0, 2, -6};
//   std::vector<u8> blob = CameraObjects::CameraBlob(0x600, r);
#pragma once

#include "Game/Camera/xCamTransition.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace CameraObjects {

// The camera area started afresh for a test: the viewports reset, the camera
// services and the global tweaks set up, every viewport's camera group told
// its viewport; answers viewport 0's group.
inline zCam* StartCameraGroups() {
  zViewportResetForTests();
  zCameraRegisterServices();
  zCameraTweakGlobal_Reset();
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
  return zViewportGetCamera(0);
}

// The current scene with an environment asking for depth of field: blur
// 0.75, near focus 3 with falloff 1, far focus 20 with falloff 5 (planes 2
// to 3 and 20 to 25); gone with the object.
struct DepthOfFieldScene {
  explicit DepthOfFieldScene(zScene& s) : scene(s) {
    env.base.id = 0x940;
    env.dofEnabled = 1;
    env.dofBlur = 0.75f;
    env.dofNearFocusPoint = 3;
    env.dofNearFocusFalloff = 1;
    env.dofFarFocusPoint = 20;
    env.dofFarFocusFalloff = 5;
    globals.sceneCur = &scene;
    zEnvInit(&object, &env);
  }
  ~DepthOfFieldScene() {
    scene.zen = nullptr;
    globals.sceneCur = nullptr;
  }
  zScene& scene;
  Vuva::xEnvAsset env{};
  zEnv object{nullptr};
};

// The scene's players as the cameras see them: as many as the test places,
// lent to the player container's queries (the game's own container holds
// one).
using ScenePlayers = TestSupport::LentPlayers;

// The players' fixture with the camera area started: the scene's players
// lent to the container's queries, viewport 0's camera group (`group`) entered and set
// up; tear-down exits every group and resets the viewports. A fixture with
// pools of its own gives them back in ExitPools.
class ViewportCameraFixture : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    globals.players = &container;
    group = StartCameraGroups();
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();
  }
  void TearDown() override {
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    ExitPools();
    zViewportResetForTests();
    zCameraTweakGlobal_Reset();
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }
  virtual void ExitPools() {}
  // A player of viewport 0 at `at`, turned by yaw.
  PlayerTest::TestPlayer* Walker(const xVec3& at, float yaw = 0) {
    const bool first = players.list.empty();
    if (first) container.numPlayers = 0;
    PlayerTest::TestPlayer* p = Player(0x700 + walkers++, {}, first);
    players.list.push_back(p);
    p->viewportIndex = 0;
    xMat3x3Euler(p->GetMat(), yaw, 0, 0);
    p->GetMat()->pos = at;
    return p;
  }

  ScenePlayers players;
  u64 walkers = 0;
  zCam* group = nullptr;
  zScene scene;
};

struct CamRecipe {
  u32 mode = 0;  // 0 fixed, 1 targeted
  xVec3 pos{0, 2, -6};
  xVec3 rotation{0, 0, 0};
  u64 target = 0;
  float fov = 60;
  float transTime = 0.75f;
  u64 objectAsCamera = 0;
  std::vector<TestSupport::LinkRecipe> links;
};

inline void FillCamera(Tools::SchemaWriter& w, Tools::SchemaWriter::Node cam, u64 uid, u32 typeHash, const CamRecipe& r) {
  TestSupport::WriteBase(cam.Embed("base"), uid, typeHash, eBaseFlag_Enabled);
  cam.Set("TargetMode", r.mode);
  for (u32 i = 0; i < 3; ++i) cam.Set("pos", (&r.pos.x)[i], i);
  if (r.mode == 0)
    for (u32 i = 0; i < 3; ++i) cam.Set("uTargetMode.Fixed.rotation", (&r.rotation.x)[i], i);
  else
    cam.SetU64("uTargetMode.Targeted.target", r.target);
  cam.Set("fov", r.fov).Set("trans_time", r.transTime).Set("dofEnabled", 1).Set("dofBlur", 0.25);
  TestSupport::WriteLinks(w, cam.Embed("EventLinksNew"), r.links);
}

inline std::vector<u8> CameraBlob(u64 uid, const CamRecipe& r) {
  Tools::SchemaWriter w(Vuva::kCamAssetRecord);
  FillCamera(w, w.Root(), uid, PlayerTest::RowHash(zCamFixed::kRTTID), r);
  return w.Finish();
}

inline std::vector<u8> DrivableBlob(u64 uid, const CamRecipe& r) {
  Tools::SchemaWriter w(Vuva::kCamAssetDRecord);
  auto root = w.Root();
  FillCamera(w, root.Embed("cam"), uid, PlayerTest::RowHash(zCamDrivable::kRTTID), r);
  root.SetU64("ObjectToUseAsCamera", r.objectAsCamera);
  return w.Finish();
}

// A camera transition's record: its kind, time and destination camera (0:
// the viewport's default camera), for the curve kind its curve, speed
// profile and beads (their bytes as the record holds them), and its links.
inline std::vector<u8> TransitionBlob(u64 uid, u32 type, float time, u64 destination,
                                      const std::vector<TestSupport::LinkRecipe>& links, u64 curveID = 0,
                                      float accel = 0.0f, float decel = 0.0f, const std::vector<u8>& beads = {}) {
  Tools::SchemaWriter w(Vuva::kTransitionTimeRecord);
  auto root = w.Root();
  const u32 hash = Util::g_rttidDataTable[xCamTransition::kRTTID].wmlType;
  TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
  root.Set("mType", type).SetU64("mDestCameraID", destination);
  root.Set("destType", destination ? Vuva::eDestCamTypeDestination : Vuva::eDestCamTypeFollow);
  if (type == Vuva::TransType::Time) {
    root.Set("Time.mTime", time);
  } else {
    root.SetU64("Curve.mCurveID", curveID).Set("Curve.mTime", time).Set("Curve.mAccel", accel);
    root.Set("Curve.mDecel", decel);
    root.PointData("Curve.BeadValues", beads);
  }
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
  return w.Finish();
}

}  // namespace CameraObjects
