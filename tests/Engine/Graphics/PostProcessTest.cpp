// Post-processing: the post-process's life cycle with its viewport and
// scene, the bloom drawn by the screen target, and texture targets.
#include "Engine/Graphics/PostProcess.h"

#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Graphics::PostProcess;
using Platform::GX::CallId;

World::GlobalFXEntity* FakeGlobalFX() {
  static int dummy;
  return reinterpret_cast<World::GlobalFXEntity*>(&dummy);
}

class PostProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { PostProcess::s_globFXEnt = nullptr; }
};

TEST_F(PostProcessTest, SettingsStartAtTheirDefaultsAndAmendWithNullRestoresThem) {
  PostProcess pp;
  EXPECT_FALSE(pp.hdrSettings.Enable);
  EXPECT_EQ(pp.hdrSettings.BloomSize, 3.0f);
  EXPECT_EQ(pp.dofSettings.farPlaneEnd, 1.0f);
  EXPECT_EQ(pp.bwSettings.BlendParams.y, 0.114f);
  Graphics::DoFEffectSettings dof{true, 0.5f, 1, 2, 3, 4};
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  vp.Create(&pp);
  vp.AmendDoF(&dof);
  EXPECT_TRUE(pp.dofSettings.enabled);
  vp.AmendDoF(nullptr);
  EXPECT_FALSE(pp.dofSettings.enabled);
  EXPECT_EQ(pp.dofSettings.blurAmt, 1.0f);
  Graphics::Viewport plain(Graphics::Viewport::VIEWPORT_3D);
  plain.Create(nullptr);
  plain.AmendDoF(&dof);  // no post-process: nothing happens
}

TEST_F(PostProcessTest, TexturesFollowTheViewportSize) {
  PostProcess pp;
  EXPECT_TRUE(pp.CheckResize(640, 456));
  pp.CreateTextures(640, 456);
  EXPECT_TRUE(pp.enabled);
  EXPECT_FALSE(pp.CheckResize(640, 456));
  pp.CreateTextures(640, 456);  // same size: unchanged
  EXPECT_EQ(pp.viewportWidth, 640);
  pp.CreateTextures(320, 228);
  EXPECT_EQ(pp.viewportWidth, 320);
  EXPECT_EQ(pp.viewportHeight, 228);
}

TEST_F(PostProcessTest, ReadyOnlyWhenAttachedWithAViewportSizedAndAGlobalEntity) {
  struct Case {
    bool attached, viewport, sized, entity, ready;
  } cases[] = {
      {true, true, true, true, true},   {false, true, true, true, false}, {true, false, true, true, false},
      {true, true, false, true, false}, {true, true, true, false, false},
  };
  for (const Case& c : cases) {
    PostProcess pp;
    Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
    if (c.attached) pp.ApplyAttach();
    if (c.viewport) pp.AddViewport(&vp);
    if (c.sized) pp.CreateTextures(64, 64);
    PostProcess::s_globFXEnt = nullptr;
    PostProcess::EntityRenderInit(c.entity ? FakeGlobalFX() : nullptr);
    EXPECT_EQ(pp.IsReady(), c.ready);
  }
}

// Through the frame: a viewport with a post-process is sized at its first
// frame and again when it changes size; once ready, the screen target draws
// the bloom after the viewport.
class PostProcessFrameTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override { TestSupport::StartDisplay(); }
  void TearDown() override {
    PostProcess::s_globFXEnt = nullptr;
    TestSupport::StopDisplay();
  }
};

TEST_F(PostProcessFrameTest, TheFrameSizesThePostProcessAndDrawsTheBloom) {
  TestSupport::RenderRig rig;
  rig.target.Create(640, 456);  // the bloom textures over the shared buffer
  PostProcess pp;
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  vp.Create(&pp);
  vp.ApplyAttach();  // attaches the post-process too
  rig.view.AddViewport(&vp);
  EXPECT_TRUE(rig.view.postProcDirty);
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(pp.viewportWidth, 640);
  EXPECT_EQ(pp.viewportHeight, 456);
  EXPECT_EQ(pp.viewport, &vp);
  EXPECT_FALSE(rig.view.postProcDirty);

  // Not ready without a global effects entity: no bloom.
  Graphics::SceneGraph::RenderFrame();
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCopyTex), 0);

  PostProcess::EntityRenderInit(FakeGlobalFX());
  vp.SetRelativeCorner(0, 0, 0.5f, 0.5f);
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(pp.viewportWidth, 320);  // resized at the next frame
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCopyTex), 14);
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXEnd), 14);  // the bloom's quads
  // Drawn with the alpha mask, then back to the plain format; the bloom
  // leaves depth on and alpha writes off.
  int rgba6 = 0;
  for (const Platform::GX::Call& c : f.calls)
    if (c.id == CallId::GXSetPixelFmt && c.args[0] == static_cast<double>(GX_PF_RGBA6_Z24)) ++rgba6;
  EXPECT_GT(rgba6, 0);
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_TRUE(s.zUpdate);
  EXPECT_FALSE(s.alphaUpdate);
  EXPECT_EQ(s.scissor.width, 640u);
  rig.target.Destroy();
}

TEST_F(PostProcessFrameTest, ScreenTargetSizesItsSharedBuffer) {
  Graphics::ScreenRenderTargetWii target;
  target.Create(640, 456);
  u32 bloom = 0;
  for (u32 s : target.HDRtexDataSize) bloom += s;
  EXPECT_EQ(target.HDRtexDataSize[0], 320u * 228u * 4u);
  EXPECT_EQ(Graphics::ScreenRenderTargetWii::SharedBufferSize, std::max<u32>(bloom + 0x10000, 0x60000));
  EXPECT_EQ(target.HDRtexData[1], target.HDRtexData[0] + target.HDRtexDataSize[0]);
  EXPECT_EQ(target.HDRtexture_BlurWork[0].width, 160);  // W/4 over the second block
  EXPECT_EQ(target.HDRtexture_BlurWork[1].width, 80);
  target.Destroy();
  EXPECT_EQ(Graphics::ScreenRenderTargetWii::SharedBuffer, nullptr);
}

TEST_F(PostProcessFrameTest, TextureTargetsCopyTheirQuartersOrTheCallersTexture) {
  Graphics::TextureRenderTargetWii quartered;
  quartered.Create(256, 256, Graphics::TEXTARGET_ALL_QUARTERS | 6, 4);
  quartered.ApplyAttach();
  for (const Graphics::Texture* t : {&quartered.texture, &quartered.texture2, &quartered.texture3,
                                     &quartered.texture4}) {
    ASSERT_NE(t->tex, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 64);
  }
  Platform::GX::Reset();
  quartered.Finish();
  Platform::GX::Frame f = Platform::GX::CurrentFrame();
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCopyTex), 4);
  EXPECT_EQ(Platform::GX::GetState().texCopySrc.left, 128u);  // the last quadrant
  EXPECT_EQ(Platform::GX::GetState().texCopyDstWidth, 64u);
  EXPECT_TRUE(Platform::GX::GetState().texCopyMipmap);  // halved
  quartered.Detach();

  Graphics::TextureRenderTargetWii caller;
  caller.Create(64, 32, Graphics::TEXTARGET_CALLER_TEXTURE, 1);
  caller.ApplyAttach();
  Platform::GX::Reset();
  caller.Finish();
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), CallId::GXCopyTex), 0);
  static u8 image[64 * 32 * 4] __attribute__((aligned(32)));
  GXTexObj obj;
  GXInitTexObj(&obj, image, 64, 32, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  Graphics::Texture t;
  t.Create(&obj);
  caller.SetTexture(&t);
  caller.Finish();
  f = Platform::GX::CurrentFrame();
  EXPECT_EQ(Platform::GX::CountCalls(f, CallId::GXCopyTex), 1);
  Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.texCopyDstWidth, 64u);  // full size
  EXPECT_FALSE(s.texCopyMipmap);
  EXPECT_EQ(s.pixelFormat, static_cast<u32>(GX_PF_RGB8_Z24));  // back after the copy with alpha
}

}  // namespace
