// Tracers on screen: a yellow streak and a cyan beam shot from far off toward
// the camera, drawn by the software pipe through the tools' effect prototype
// (which draws only faces turned to the camera: shots toward it). The
// streak's pixels move down the screen, nearer, from frame to frame while the
// beam's stay put and fade; two runs draw the same pictures. With DEMO_FRAME_DIR set
// they are kept as images ("tracers/frame-NN.png").
#include "Game/Effects/zTracer.h"

#include "Core/x/xMath3.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "Game/Scene/zViewport.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tracer_demo {
namespace {

constexpr u64 kProto = 0xE300;
constexpr int kFrames = 6;
constexpr float kDt = 0.1f;

class TracerDemo : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    frame.Start(0x160000, 0x20000);
    const Math::Matrix43 camera =
        rig->GameView(Math::Vector(0.0f, -1.0f, 2.0f) * (1.0f / std::sqrt(5.0f)), Math::Vector(0.0f, 3.0f, -4.0f));
    zViewport* v = zViewportGet3DViewport(0);
    saved = v->viewport3D.cameraMat;
    v->viewport3D.cameraMat = camera;
    // The tools' effect prototype over an opaque white texture: it shows
    // its vertices' colours.
    proto = assets.AddEffectPrototype(kProto, kProto + 0x10, kProto + 0x11, 0xFFFFFFFFu);
    ASSERT_NE(proto, nullptr);
    proto->Activate(Util::Referrer(this));
    World::WorldPrivate::primaryScene = &rig->scene;
    Platform::GX::SetRasterising(true);
    zTracerPool::Get().Reset();
  }
  void TearDown() override {
    for (zTracer& t : zTracerPool::Get().tracerPool) t.Reset();
    Platform::GX::SetRasterising(false);
    World::WorldPrivate::primaryScene = nullptr;
    Graphics::SceneGraph::DetachFrameNodes();
    zViewportGet3DViewport(0)->viewport3D.cameraMat = saved;
    if (proto) assets.Deactivate(proto);
    frame.Stop();
    StopRender();
  }

  std::vector<std::vector<u8>> Play() {
    TracerAsset streak{}, beam{};
    streak.TracerType = TracerAsset::kStreak;
    streak.Width = 0.3f;
    streak.Length = 2;
    streak.Speed = 10;
    beam.TracerType = TracerAsset::kBeam;
    beam.TracerGeoType = 1;
    beam.Width = 0.3f;
    beam.Duration = 0.6f;
    auto* p = static_cast<World::ImmediatePrototypeEntity*>(proto->GetEntity());
    zTracer* s = zTracerPool::Get().Take();
    s->asset = &streak;
    s->immProto = p;
    s->color.rgba = 0xFFFF20FFu;
    s->startPos = {1.5f, 0.5f, 8};
    s->tracerDir = {0, 0, -1};
    s->totalDistance = 12;
    zTracer* b = zTracerPool::Get().Take();
    b->asset = &beam;
    b->immProto = p;
    b->color.rgba = 0x20FFFFFFu;
    b->startPos = {-1.5f, 0.5f, 8};
    b->endPos = {-1.5f, 0.5f, 0};
    b->tracerDir = {0, 0, -1};
    std::vector<std::vector<u8>> pictures;
    for (int f = 0; f < kFrames; ++f) {
      ++Globals::updateFrameNumber;
      zTracerPool::Get().Update(kDt);
      Graphics::SceneGraph::RenderFrame();
      Graphics::g_renderBuildBuffer.Swap();
      EXPECT_EQ(Platform::GX::MisuseCount(), 0);
      pictures.push_back(TestSupport::ShownPicture());
      Graphics::SceneGraph::DetachFrameNodes();
      Memory::updateFrameAllocator.Reset();
    }
    for (zTracer& t : zTracerPool::Get().tracerPool) t.Reset();
    return pictures;
  }

  Platform::GX::Recorder recorder;
  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  World::EntityHandleBase* proto = nullptr;
  Math::Matrix43 saved;
};

struct Extent {
  int count = 0, minY = 1 << 30, maxY = -1;
  long sum = 0;  // of the matching pixels' strongest channel
};

// Pixels where red and green stand out over blue (the streak), or green and
// blue over red (the beam).
Extent Find(const std::vector<u8>& rgb, bool yellow) {
  Extent e;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], bl = rgb[i + 2];
    const bool hit = yellow ? (r > 60 && g > 60 && bl < r / 2) : (g > 30 && bl > 30 && r < g / 2);
    if (!hit) continue;
    const int y = static_cast<int>(i / 3 / 640);
    ++e.count;
    e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
    e.sum += yellow ? r : g;
  }
  return e;
}

TEST_F(TracerDemo, AStreakShotTowardTheCameraComesNearerWhileABeamStandsAndFadesTheSameTwice) {
  const std::vector<std::vector<u8>> first = Play();
  ASSERT_EQ(first.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("tracers", first);
  std::vector<Extent> streak, beam;
  for (const std::vector<u8>& rgb : first) {
    ASSERT_FALSE(rgb.empty());
    streak.push_back(Find(rgb, true));
    beam.push_back(Find(rgb, false));
  }
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_GT(streak[f].count, 0) << "the streak is drawn";
    EXPECT_GT(beam[f].count, 0) << "the beam is drawn";
  }
  for (int f = 1; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_GT(streak[f].maxY, streak[f - 1].maxY) << "the streak's near end moves down the screen, nearer";
    EXPECT_GT(streak[f].minY, streak[f - 1].minY) << "and its far end follows";
    EXPECT_NEAR(beam[f].maxY, beam[0].maxY, 3) << "the beam stands";
    EXPECT_LT(beam[f].sum, beam[f - 1].sum) << "and fades";
  }
  EXPECT_EQ(Play(), first) << "two runs draw the same pictures";
}

}  // namespace
}  // namespace tracer_demo
