// Camera fly-throughs: evaluation between keys, at the last frame, past the
// end and at break frames; playing through the cinematic registry onto the
// screen view's default viewport (field of view, camera matrix, depth of
// field); the stop notification.
#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"

#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/View.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace camera_fly_test {
namespace {

using World::CameraFlyBlobEntity;

// Builds camera paths from short key lists, activates them as entities and compares what they
// evaluate, or what they push into a viewport, with values worked out by hand. The fixture swaps
// its own attached screen view and viewport in for the engine's and restores the previous view
// afterwards. Evaluation tests pass a time straight to Evaluate; the playing test goes through
// Play, CinematicUpdate and Stop and counts notifications in the sink.
struct Key {
  float yaw;
  float pos[3];
  float yfov;
  bool dof;
  float blur, nearPt, nearFall, farPt, farFall;
};

class Sink : public World::IHackCameraFlyCallbackSink {
 public:
  void Stopped() override { ++stops; }
  int stops = 0;
};

class CameraFlyTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Video::cinematicModule.Startup(2);
    previousView = Graphics::HackGetScreenView();
    view.Create();
    viewport.Create(&pp);
    view.AddViewport(&viewport);
    view.flags |= Graphics::Node::kAttached;
    viewport.flags |= Graphics::Node::kAttached;
    Graphics::HackSetScreenView(&view);
  }
  // The base class tears down its world while the cinematic module and the test's view still
  // stand. The previous view must come back before the fixture's view member is destroyed, or the
  // engine would keep a dangling pointer.
  void TearDown() override {
    ObjectWorld::TearDown();
    Video::cinematicModule.Shutdown(2);
    Graphics::HackSetScreenView(previousView);
  }
  // Each key packs into 56 bytes: quaternion 16, position 12, field of view 4, flag with padding
  // 4, five depth-of-field floats 20. The order must match the record's key layout. The result can
  // be null, so callers assert it.
  CameraFlyBlobEntity* Fly(u64 uid, float fps, const std::vector<Key>& keys, const std::vector<u32>& breaks = {}) {
    Tools::SchemaWriter w(World::kCameraFlyAssetRecord);
    auto root = w.Root();
    root.Set("fps", fps);
    TestSupport::RecordBytes k;
    for (const Key& key : keys) {
      // A turn about y uses the half angle: yaw 1 gives roughly (0, 0.479, 0, 0.878).
      k.F32(0).F32(std::sin(key.yaw / 2)).F32(0).F32(std::cos(key.yaw / 2));
      k.F32(key.pos[0]).F32(key.pos[1]).F32(key.pos[2]).F32(key.yfov);
      k.U8(key.dof ? 1 : 0).U8(0).U8(0).U8(0);
      k.F32(key.blur).F32(key.nearPt).F32(key.nearFall).F32(key.farPt).F32(key.farFall);
    }
    root.FollowData("keys", k.bytes);
    if (!breaks.empty()) {
      TestSupport::RecordBytes b;
      for (u32 f : breaks) b.U32(f);
      root.PointData("breakKeys", b.bytes);
    }
    return Activate<CameraFlyBlobEntity>(Insert(uid, Util::g_rttidDataTable[Util::RTTID_CameraFlyBlob].wmlType, w.Finish()));
  }

  TestSupport::ScopedFix flyFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
  Graphics::View* previousView = nullptr;
  Graphics::ScreenView view;
  Graphics::PostProcess pp;
  Graphics::Viewport viewport{Graphics::Viewport::VIEWPORT_3D};
};

// At 10 frames a second these keys stand at 0, 0.1 and 0.2 s. Position changes along one axis per
// step, x first and then y, so a half-way blend reads 5 on that axis.
const std::vector<Key> kThree = {
    {0.0f, {0, 0, 0}, 0.5f, true, 0.0f, 2.0f, 1.0f, 10.0f, 2.0f},
    {1.0f, {10, 0, 0}, 1.0f, false, 1.0f, 4.0f, 1.0f, 20.0f, 4.0f},
    {2.0f, {10, 10, 0}, 1.5f, true, 0.5f, 6.0f, 1.0f, 30.0f, 6.0f},
};

TEST_F(CameraFlyTest, EvaluationBlendsKeysStopsAtBreaksAndEndsAfterTheLastFrame) {
  CameraFlyBlobEntity* fly = Fly(0x10, 10.0f, kThree);
  ASSERT_NE(fly, nullptr);
  CameraFlyBlobEntity::UpdateStruct u;
  // 0.05 s is frame 0.5, so the numbers are means of the first two keys: field of view (0.5 + 1.0)
  // / 2 = 0.75, far point (10 + 20) / 2 = 15.
  ASSERT_TRUE(fly->Evaluate(0.05f, u));
  EXPECT_NEAR(u.xform[0], 5.0f, 1e-4f);
  EXPECT_NEAR(u.yfov, 0.75f, 1e-5f);
  EXPECT_TRUE(u.dofEnabled) << "the first key's flag";
  EXPECT_NEAR(u.dofBlurAmt, 0.5f, 1e-5f);
  EXPECT_NEAR(u.dofFarPt, 15.0f, 1e-4f);
  Math::Quaternion half;
  half.MakeAxisAngle(Math::Vector3(0, 1, 0), 0.5f);
  // Absolute values, because a quaternion and its negation are the same rotation.
  EXPECT_NEAR(std::fabs(u.quat.v.y), std::fabs(half.v.y), 1e-4f);

  ASSERT_TRUE(fly->Evaluate(0.2f, u)) << "exactly at the last frame";
  EXPECT_EQ(u.xform[1], 10.0f);
  EXPECT_EQ(u.yfov, 1.5f);
  EXPECT_FALSE(fly->Evaluate(0.31f, u)) << "past the last frame";

  CameraFlyBlobEntity* broken = Fly(0x11, 10.0f, kThree, {1});
  // Frame 1.5 would blend y to 5 without the break at frame 1.
  ASSERT_TRUE(broken->Evaluate(0.15f, u));
  EXPECT_EQ(u.xform[0], 10.0f);
  EXPECT_EQ(u.xform[1], 0.0f) << "a break frame is copied, not blended into the next";
  EXPECT_FALSE(u.dofEnabled);
  ASSERT_TRUE(broken->Evaluate(0.05f, u));
  EXPECT_NEAR(u.xform[0], 5.0f, 1e-4f) << "before the break it blends";
}

TEST_F(CameraFlyTest, APathOfOneFrameCannotPlayAndAlwaysGivesItsKey) {
  CameraFlyBlobEntity* fly = Fly(0x10, 10.0f, {kThree[1]});
  ASSERT_NE(fly, nullptr);
  fly->Play();
  EXPECT_FALSE(fly->playing);
  CameraFlyBlobEntity::UpdateStruct u;
  // With a single key even 100 s succeeds, unlike a longer path, which fails past its last frame.
  for (float t : {0.0f, 0.5f, 100.0f}) {
    ASSERT_TRUE(fly->Evaluate(t, u)) << t;
    EXPECT_EQ(u.xform[0], 10.0f);
  }
  CameraFlyBlobEntity* none = Fly(0x11, 10.0f, {});
  ASSERT_NE(none, nullptr);
  none->Play();
  EXPECT_FALSE(none->playing);
  EXPECT_FALSE(none->Evaluate(0.0f, u)) << "no key to give";
}

TEST_F(CameraFlyTest, PlayingDrivesTheDefaultViewportUntilThePathEnds) {
  CameraFlyBlobEntity* fly = Fly(0x10, 10.0f, kThree);
  ASSERT_NE(fly, nullptr);
  EXPECT_TRUE(TestSupport::CinematicRegistered(fly));
  Sink sink;
  fly->RegisterCallback(&sink);
  fly->Play();
  ASSERT_TRUE(fly->playing);
  fly->CinematicUpdate(0.15f);
  const Math::Vector pos = viewport.GetCameraMatrix().GetPos();
  EXPECT_NEAR(pos.x, 10.0f, 1e-4f);
  EXPECT_NEAR(pos.y, 5.0f, 1e-4f);
  float fovy, aspect;
  Graphics::Viewport::ConvertWidthHeightToFovyAspect(fovy, aspect, viewport.width, viewport.height);
  EXPECT_NEAR(fovy, 1.25f, 1e-4f);
  const Graphics::DoFEffectSettings& d = pp.dofSettings;
  EXPECT_FALSE(d.enabled);
  // Frame 1.5 blends the near point to 5 with falloff 1, giving the plane pair 4 and 5; the far
  // point 25 with falloff 5 gives 25 and 30.
  EXPECT_NEAR(d.nearPlaneStart, 4.0f, 1e-4f);
  EXPECT_NEAR(d.nearPlaneEnd, 5.0f, 1e-4f);
  EXPECT_NEAR(d.farPlaneStart, 25.0f, 1e-4f);
  EXPECT_NEAR(d.farPlaneEnd, 30.0f, 1e-4f);
  float x, y, z;
  fly->GetCurrentXForm(x, y, z);
  EXPECT_NEAR(y, 5.0f, 1e-4f);

  // A detached view is left alone.
  view.flags &= static_cast<u8>(~Graphics::Node::kAttached);
  // Had this step reached the viewport, the path at 0.2 s would have put y at 10.
  fly->CinematicUpdate(0.05f);
  EXPECT_NEAR(viewport.GetCameraMatrix().GetPos().y, 5.0f, 1e-4f);
  view.flags |= Graphics::Node::kAttached;

  fly->CinematicUpdate(1.0f);
  EXPECT_FALSE(fly->playing);
  EXPECT_EQ(sink.stops, 1);
  fly->Stop();
  EXPECT_EQ(sink.stops, 1) << "a stopped path tells nobody again";
  // Play after a stop rewinds to 0, and an explicit Stop while playing notifies just as reaching
  // the end does.
  fly->Play();
  EXPECT_EQ(fly->time, 0.0f);
  fly->Stop();
  EXPECT_EQ(sink.stops, 2);

  Deactivate(fly->GetHandle());
  EXPECT_FALSE(TestSupport::CinematicRegistered(fly));
}

}  // namespace
}  // namespace camera_fly_test
