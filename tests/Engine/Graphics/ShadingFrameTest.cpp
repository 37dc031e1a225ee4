// Shading through a whole frame: the depot's refresh, gathering, and the
// passes drawing runs of entries with one shader reference through their
// shader.
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;

class ShadingFrameTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    RenderState::Startup();
    MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>();
  }
  void TearDown() override {
    rig.reset();
    MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
  }

  // Draws a frame; the screen view's finish copies it out, which ends its
  // log.
  static Platform::GX::Frame DrawFrame() {
    SceneGraph::RenderFrame();
    Platform::GX::Frame f;
    EXPECT_TRUE(Platform::GX::LastFrame(&f));
    return f;
  }

  MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
};

TEST_F(ShadingFrameTest, TwoMaterialsSharingARunKeyDrawInOneRun) {
  TestSupport::ShaderKit s1, s2;
  ASSERT_TRUE(s1.Create(1, 0));
  ASSERT_TRUE(s2.Create(2, 0));
  TestSupport::EffectKit a({&s1.shader}), b({&s1.shader}), c({&s2.shader});
  for (TestSupport::EffectKit* e : {&a, &b, &c}) {
    ASSERT_TRUE(e->Create());
    e->effect.Attach();
  }
  TestSupport::MaterialKit ma(a.effect, nullptr, 1), mb(b.effect, nullptr, 2), mc(c.effect, nullptr, 3);
  for (TestSupport::MaterialKit* m : {&ma, &mb, &mc}) m->material.Attach();
  TestSupport::MeshKit meshA(a.effect, ma.material, 1.0f), meshB(b.effect, mb.material, 2.0f),
      meshC(c.effect, mc.material, 3.0f);
  // The rig's UI array holds four renderables.
  TestSupport::RenderableKit r1(meshA.geometry, a.effect), r2(meshA.geometry, a.effect),
      r3(meshB.geometry, b.effect), r5(meshC.geometry, c.effect);
  for (TestSupport::RenderableKit* r : {&r1, &r2, &r3, &r5}) rig->scene.AddRenderable(&r->rend);

  const Platform::GX::Frame f = DrawFrame();
  // Two runs: one shader record applied for each; a material applied once
  // per material of its run; four display lists.
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXSetTevSwapModeTable), 2);
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXSetFog), 3);
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCallDisplayList), 4);
  // Within the frame the run of the shared key holds both materials: the
  // two meshes' display lists follow one shader record without another.
  std::vector<float> depths;
  int shaderRecords = 0;
  std::vector<int> recordOfDraw;
  for (const Platform::GX::Call& call : f.calls) {
    if (call.id == CallId::GXSetTevSwapModeTable) ++shaderRecords;
    if (call.id == CallId::GXCallDisplayList) {
      ASSERT_GE(call.draw, 0);
      depths.push_back(f.draws[call.draw].vertices[0].pos[2]);
      recordOfDraw.push_back(shaderRecords);
    }
  }
  ASSERT_EQ(depths.size(), 4u);
  int sharedRun = -1;
  for (size_t i = 0; i < depths.size(); ++i)
    if (depths[i] != 3.0f) {
      if (sharedRun < 0) sharedRun = recordOfDraw[i];
      EXPECT_EQ(recordOfDraw[i], sharedRun) << "draw " << i;
    }
  EXPECT_EQ(std::count(depths.begin(), depths.end(), 1.0f), 2);
  EXPECT_EQ(std::count(depths.begin(), depths.end(), 3.0f), 1);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);

  for (TestSupport::RenderableKit* r : {&r1, &r2, &r3, &r5}) rig->scene.RemoveRenderable(&r->rend);
  for (TestSupport::EffectKit* e : {&a, &b, &c}) e->effect.Detach();
  for (TestSupport::MaterialKit* m : {&ma, &mb, &mc}) m->material.Detach();
}

}  // namespace
