/*
 * Renders whole frames through the scene graph and reads the pipe's call log to check the views
 * that draw into textures: the small DTR target, movies shown on world textures, and the
 * reflection target. The fixture starts the display, builds a scene and adds a DTR view, so the
 * DTR copy turns up in the log of every test that leaves that view attached. Each test then
 * renders a frame, collects the calls logged for it and looks at where the texture copies went and
 * in what order. The movie list and its switches are globals, so they are put back before and
 * after each test.
 */
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/DTRView.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/ReflectionView.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;

// Logged call arguments are doubles, so addresses are compared as doubles. A double holds whole
// numbers exactly up to 2^53, which leaves a 32-bit address intact.
f64 Address(const void* p) { return static_cast<f64>(reinterpret_cast<uintptr_t>(p)); }

// A movie on a texture of the world, as the world's entity would keep it.
class TestMovie : public DTRMovie {
 public:
  // Stands in for the game's movie commands: the answer decides whether the movie goes on to be
  // decoded and drawn, and the count shows whether it was asked at all.
  bool ProcessMovieCommand() override {
    ++processed;
    return answer;
  }
  void SetMovieCommand(int, int, const char*, bool) override {}
  bool answer = true;
  int processed = 0;
  BINKTEXTURESET set{};
};

// The calls of every display copy made since `before` completed frames.
std::vector<Platform::GX::Call> CallsSince(u32 before) {
  // The new frames are the last ones in the log. With 5 frames logged and 2 completed since,
  // reading starts at index 3. The log must still hold all the new frames, since the subtraction
  // below is unsigned.
  const u32 copies = Platform::GX::CompletedFrames() - before;
  const std::vector<Platform::GX::Frame> recent = Platform::GX::RecentFrames();
  std::vector<Platform::GX::Call> out;
  for (size_t i = recent.size() - copies; i < recent.size(); ++i)
    out.insert(out.end(), recent[i].calls.begin(), recent[i].calls.end());
  return out;
}

// The first argument of a texture copy is its destination. Log order is kept, so callers can tell
// which view copied first.
std::vector<f64> TextureCopyDestinations(const std::vector<Platform::GX::Call>& calls) {
  std::vector<f64> out;
  for (const Platform::GX::Call& c : calls)
    if (c.id == CallId::GXCopyTex) out.push_back(c.args[0]);
  return out;
}

class TextureViewTest : public TestSupport::DiscFixture {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    Platform::Bink::Reset();
    TestSupport::StartDisplay();
    RenderState::Startup();  // the render states' defaults: colour writes on
    // The movie list and its switches outlive a test, so each test starts with no movies listed.
    nDTR_MOVIES = 0;
    enableDTRMovies = false;
    globalsNoMovies = 0;
    rig = std::make_unique<TestSupport::RenderRig>();
    dtr.Create(&rig->scene);
    dtr.Attach();
    rig->scene.AddView(&dtr);
  }
  void TearDown() override {
    nDTR_MOVIES = 0;
    enableDTRMovies = false;
    globalsNoMovies = 0;
    Platform::GX::SetRasterising(false);
    // The scene goes while the display is still running, the reverse of the order in SetUp.
    rig.reset();
    TestSupport::StopDisplay();
    DiscFixture::TearDown();
  }

  // One frame; the calls of all its display copies.
  std::vector<Platform::GX::Call> Frame() {
    // Must be read before rendering, as the difference from the later count tells how many logged
    // frames belong to this call.
    const u32 before = Platform::GX::CompletedFrames();
    SceneGraph::RenderFrame();  // its flip moves the clock on by a retrace
    return CallsSince(before);
  }

  std::unique_ptr<TestSupport::RenderRig> rig;
  DTRView dtr;
};

TEST_F(TextureViewTest, TheDTRTargetIsDrawnEveryFrameBeforeTheScreen) {
  EXPECT_TRUE(dtr.ready);
  EXPECT_EQ(dtr.mSpace.target, &dtr.mRenderTarget);
  EXPECT_EQ(dtr.mRenderTarget.texture.alphaScale, 1.0f);
  for (int frame = 0; frame < 2; ++frame) {
    const std::vector<Platform::GX::Call> calls = Frame();
    ASSERT_EQ(TextureCopyDestinations(calls), (std::vector<f64>{Address(dtr.mRenderTarget.texData)}));
    int copyTex = -1, copyDisp = -1;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
      // Keeps the last texture copy but, on the next line, the first display copy. If the last
      // texture copy comes before the first display copy, the whole target was finished before the
      // screen was sent out.
      if (calls[i].id == CallId::GXCopyTex) copyTex = i;
      if (calls[i].id == CallId::GXCopyDisp && copyDisp < 0) copyDisp = i;
      if (calls[i].id == CallId::GXSetTexCopyDst) {
        EXPECT_EQ(calls[i].args[0], 8.0) << "16 x 16 copied at half size";
        EXPECT_EQ(calls[i].args[2], static_cast<f64>(GX_TF_IA8));
      }
    }
    EXPECT_LT(copyTex, copyDisp) << "the texture view draws before the screen view";
  }
  // No movie is listed, so drawing the DTR target must not decode anything.
  for (const Platform::Bink::Call& c : Platform::Bink::Calls()) EXPECT_NE(c.id, Platform::Bink::CallId::DoFrame);

  dtr.Detach();
  EXPECT_FALSE(dtr.ready);
  EXPECT_TRUE(TextureCopyDestinations(Frame()).empty()) << "a view that is not ready is not started";
}

// The pixel (x, y) of an RGBA8 texture as red, green, blue.
void TexelRGB(const u8* tex, u32 width, u32 x, u32 y, u8 out[3]) {
  // RGBA8 is stored in 4 x 4 tiles of 64 bytes: 32 bytes of alpha and red pairs, then 32 of green
  // and blue pairs. For width 32, pixel (5, 6) lies in tile 1 * 8 + 1 = 9, at byte 576, and is
  // texel 2 * 4 + 1 = 9 of it. Its red is at 576 + 19, its green at 576 + 50 and its blue at 576 +
  // 51.
  const u8* tile = tex + ((y / 4) * ((width + 3) / 4) + x / 4) * 64;
  const u32 i = (y % 4) * 4 + x % 4;
  out[0] = tile[i * 2 + 1], out[1] = tile[32 + i * 2], out[2] = tile[32 + i * 2 + 1];
}

TEST_F(TextureViewTest, AMoviesFramesReachItsTexture) {
  const Tools::MovieRecipe recipe{32, 16, 60, 1};
  std::vector<std::vector<u8>> frames;
  for (u32 i = 1; i <= 3; ++i) frames.push_back(Tools::MoviePatternFrame(recipe, i));
  std::vector<u8> file;
  ASSERT_TRUE(Tools::WriteMovie(recipe, frames, file));
  WriteDiscFile("FMV/screen.BIK", file);

  TestMovie movie;
  // Opened without frame buffers of its own, so the next steps must keep their order: ask the
  // movie what buffers it needs, create them, then register them with it before any frame is
  // decoded.
  movie.hBink = BinkOpen("FMV/screen.BIK", BINKNOFRAMEBUFFERS);
  ASSERT_NE(movie.hBink, nullptr);
  BinkGetFrameBuffersInfo(movie.hBink, &movie.set.bink_buffers);
  ASSERT_TRUE(Create_Bink_textures(&movie.set));
  BinkRegisterFrameBuffers(movie.hBink, &movie.set.bink_buffers);
  movie.binkTexture_set = &movie.set;
  movie.targetWidth = 32;
  movie.targetHeight = 16;
  const u32 size = GXGetTexBufferSize(32, 16, GX_TF_RGBA8, GX_FALSE, 0);
  // The pipe addresses texture memory in 32-byte units, hence the aligned allocation, which needs
  // the matching aligned delete at the end.
  u8* texels = static_cast<u8*>(::operator new(size, std::align_val_t{32}));
  std::memset(texels, 0, size);
  GXTexObj obj{};
  // Starts out repeating, so the clamped wrap mode checked after each frame has to come from the
  // object being set up again.
  GXInitTexObj(&obj, texels, 32, 16, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  Texture texture;
  texture.Create(&obj);
  movie.targetTexture = &texture;
  DTR_MOVIES[0] = &movie;
  nDTR_MOVIES = 1;
  enableDTRMovies = true;
  // The test compares texel bytes and not just logged calls, so the pipe has to produce real
  // pixels.
  Platform::GX::SetRasterising(true);

  // Takes the frame number counted from 1, as the movie does, and compares red, green and blue but
  // not alpha. A failed ASSERT leaves only this lambda, not the test.
  auto expectFrame = [&](u32 n) {
    for (u32 y = 0; y < 16; ++y)
      for (u32 x = 0; x < 32; ++x) {
        u8 got[3];
        TexelRGB(texels, 32, x, y, got);
        const u8* want = &frames[n - 1][(y * 32 + x) * 4];
        ASSERT_EQ(got[0], want[0]) << "frame " << n << " at " << x << "," << y;
        ASSERT_EQ(got[1], want[1]) << "frame " << n << " at " << x << "," << y;
        ASSERT_EQ(got[2], want[2]) << "frame " << n << " at " << x << "," << y;
      }
  };
  for (u32 n = 1; n <= 2; ++n) {
    const std::vector<Platform::GX::Call> calls = Frame();
    const std::vector<f64> dests = TextureCopyDestinations(calls);
    ASSERT_EQ(dests.size(), 2u) << "the movie's texture, then the view's own target";
    EXPECT_EQ(dests[0], Address(texels));
    expectFrame(n);
    EXPECT_EQ(obj.wrapS, static_cast<u8>(GX_CLAMP)) << "set up again clamped";
    EXPECT_EQ(obj.minFilter, static_cast<u8>(GX_LINEAR));
  }
  // Two frames have been shown, so the movie already stands at the third.
  EXPECT_EQ(movie.hBink->FrameNum, 3u);

  // A movie whose command processing answers false keeps its texture.
  movie.answer = false;
  // Drops the decoding calls of the two frames above, so that any DoFrame found below belongs to
  // the refused frame.
  Platform::Bink::ClearCalls();
  // The one copy left is the view's own target. The texture still shows frame 2.
  EXPECT_EQ(TextureCopyDestinations(Frame()).size(), 1u);
  expectFrame(2);
  for (const Platform::Bink::Call& c : Platform::Bink::Calls()) EXPECT_NE(c.id, Platform::Bink::CallId::DoFrame);

  // Movies switched off by the game: not even asked.
  movie.answer = true;
  const int asked = movie.processed;
  globalsNoMovies = 1;
  Frame();
  EXPECT_EQ(movie.processed, asked);
  // The two switches are tried one at a time, to show that either alone stops the movie.
  globalsNoMovies = 0;
  enableDTRMovies = false;
  Frame();
  EXPECT_EQ(movie.processed, asked);
  expectFrame(2);

  // The movie leaves the list before its buffers and handle go, so no later frame can reach it.
  // The texture then lets go of the object on the stack before the texels are freed.
  nDTR_MOVIES = 0;
  Free_Bink_textures(&movie.set);
  BinkClose(movie.hBink);
  texture.tex = nullptr;
  ::operator delete(texels, std::align_val_t{32});
}

TEST_F(TextureViewTest, TheReflectionViewCopiesItsTargetEveryFrameAndGathersOnlyForASurface) {
  auto view = std::make_unique<ReflectionView>();  // its texture is named by a 32-bit word
  ReflectionView& reflection = *view;
  reflection.Create(&rig->scene);
  reflection.Attach();
  rig->scene.AddView(&reflection);
  EXPECT_EQ(reflection.hackRenderOrder, eReflectiontRenderOrder);
  EXPECT_EQ(reflection.viewport.GetViewportIndex(), Viewport::VIEWPORT_REFLECTION);
  EXPECT_EQ(reflection.viewport.visibleMask, static_cast<u32>(Viewport::VISIBILITY_MASK_REFLECTION));

  Math::Matrix43 mirror;
  mirror.MakeEuler(0.5f, 0.0f, 0.0f);
  mirror.SetPos(1.0f, -2.0f, 3.0f);
  reflection.SetReflectionCameraMatrix(mirror);
  for (int frame = 0; frame < 2; ++frame) {
    const std::vector<Platform::GX::Call> calls = Frame();
    const std::vector<f64> dests = TextureCopyDestinations(calls);
    ASSERT_EQ(dests.size(), 2u) << "the DTR target, then the reflection target";
    EXPECT_EQ(dests[1], Address(reflection.renderTarget.texData));
    int halfSize = 0;
    for (const Platform::GX::Call& c : calls) {
      // A width of 256 picks out the reflection's copy, since the DTR target is copied 8 wide.
      if (c.id == CallId::GXSetTexCopyDst && c.args[0] == 256.0) {
        ++halfSize;
        EXPECT_EQ(c.args[2], static_cast<f64>(GX_TF_RGBA8)) << "512 x 512 copied at half size as RGBA8";
      }
    }
    EXPECT_EQ(halfSize, 1);
  }
  EXPECT_EQ(reflection.viewport.GetCameraMatrix().GetPos().y, -2.0f) << "the mirrored camera";

  // Without a surface the space gives nothing; with one it gathers, but not
  // the surface itself.
  Util::StackPoolArray<RenderEntry> entries(16, eMemMgrTag_Graphics);
  Util::StackPoolArray<Renderable*> dynamics(4, eMemMgrTag_Graphics);
  reflection.space.GetBatches(reflection.viewport, entries, dynamics, rig->scene, Viewport::VISIBILITY_MASK_REFLECTION,
                              ~0u);
  EXPECT_EQ(entries.Size(), 0);
  EXPECT_FALSE(reflection.space.GetRendering());
  Renderable surface;
  reflection.SetReflectionTextureRenderable(&surface);
  EXPECT_TRUE(reflection.space.GetRendering());
  reflection.SetPerspProjection(1.0f, 2.0f, 0.5f, 50.0f);
  EXPECT_EQ(reflection.viewport.znear, 0.5f);
  EXPECT_EQ(reflection.viewport.zfar, 50.0f);
  EXPECT_FALSE(reflection.RenderReflectionTextureToRenderable()) << "a surface without an effect";

  // The surface's material shows the target through its "reflectionMap" sampler.
  struct SurfaceGeometry : Geometry {
    SurfaceGeometry() : Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  };
  auto geometry = std::make_unique<SurfaceGeometry>();
  auto effect = std::make_unique<Effect>();
  // The sampler parameter takes 12 bytes at offset 16, after the 16 bytes of the colour, so it
  // ends at 28, inside the 32-byte block. The test reads it back from the same offset 16.
  ParamFormat formats[2] = {{"colorMultiplier", 16, 1, 0, 0, 0}, {"reflectionMap", 12, 1, 0, 16, 0}};
  effect->params[EXPOSURE_RENDERABLE] = ParamFormatTable{formats, 2, 32};
  geometry->effect = effect.get();
  surface.geom = geometry.get();
  auto block = std::make_unique<u8[]>(32);
  std::memset(block.get(), 0, 32);
  surface.paramData = reinterpret_cast<ParamData*>(block.get());
  EXPECT_TRUE(reflection.RenderReflectionTextureToRenderable());
  EXPECT_EQ(surface.paramData->Get<Sampler>(16).texture, &reflection.renderTarget.texture);
  // The effect's table points at this array, so renaming the entry here takes the sampler away
  // from the effect as well.
  formats[1].name = "diffuseMap";
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(reflection.RenderReflectionTextureToRenderable());
  EXPECT_TRUE(reports.Has("no \"reflectionMap\" sampler"));
  // The geometry and the block were declared after the surface and are destroyed before it, so the
  // surface must drop its pointers first.
  surface.geom = nullptr;
  surface.paramData = nullptr;
  reflection.SetReflectionTextureRenderable(nullptr);
  EXPECT_FALSE(reflection.RenderReflectionTextureToRenderable());

  // The reflection sees through the game's first 3-D camera's lens.
  Viewport game3D(Viewport::VIEWPORT_3D);
  game3D.Create(nullptr);
  game3D.SetPerspProjectionZ(0.9f, 1.5f, 0.2f, 80.0f);
  // The game camera's projection has to be worked out before the reflection's refresh below, which
  // takes it over. The reflection was given other near and far planes above (0.5 and 50), so equal
  // matrix terms show that the lens was really borrowed.
  game3D.Refresh(&rig->target);
  HackSetScreenView(&rig->view);
  rig->view.AddViewport(&game3D);
  reflection.viewport.Refresh(&reflection.renderTarget);
  EXPECT_EQ(reflection.viewport.GetProjectionMatrix().mat.v[0].x, game3D.GetProjectionMatrix().mat.v[0].x);
  EXPECT_EQ(reflection.viewport.GetProjectionMatrix().mat.v[2].z, game3D.GetProjectionMatrix().mat.v[2].z);
  // The viewport is local to this test, while the view it was added to lasts until TearDown. Both
  // the global screen view and the list link are undone before it goes out of scope.
  HackSetScreenView(nullptr);
  Util::NodeListBase::Unlink(&game3D.listNode);
}

}  // namespace
