/*
 * Checks how a Flash movie is drawn into a texture of the world each frame, and how the scene's
 * Flash entity passes movie loading and playback on. A hook stands in for the Flash host and notes
 * each draw request, while the recorded pipe calls show which texture copies followed. A source is
 * created for a texture, added to a scene, given its render target at the first frame and stripped
 * of it on removal. The notes are kept in globals, so they are cleared before each use.
 */
#include "Engine/Graphics/ScaleformToTexture.h"

#include "Engine/Graphics/Texture.h"
#include "Engine/Scaleform/Coordinator.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace {

using namespace Graphics;
using Platform::GX::CallId;

struct FlashCall {
  u64 mask;
  u32 pixelFormat;  // the pipe's pixel format while the host draws
};
std::vector<FlashCall> gFlash;
// The pixel format has to be noted during the call, because it is switched back before the frame
// ends.
void FlashDisplay(u64 mask) { gFlash.push_back({mask, Platform::GX::GetState().pixelFormat}); }

// A texture of the world over its own texels.
struct WorldTexture {
  // The pipe needs texels aligned to 32 bytes, so they come from the aligned operator new, and the
  // destructor has to pass the same alignment when it frees them.
  WorldTexture(u16 w, u16 h, GXTexFmt fmt) {
    const u32 size = GXGetTexBufferSize(w, h, fmt, GX_FALSE, 0);
    texels = static_cast<u8*>(::operator new(size, std::align_val_t{32}));
    GXInitTexObj(&obj, texels, w, h, fmt, GX_CLAMP, GX_CLAMP, GX_FALSE);
    texture.Create(&obj);
  }
  ~WorldTexture() { ::operator delete(texels, std::align_val_t{32}); }
  // Addresses are given as f64 to match the logged call arguments. The type holds whole numbers
  // exactly up to 2 to the 53rd power.
  f64 Address() const { return static_cast<f64>(reinterpret_cast<uintptr_t>(texels)); }

  u8* texels;
  GXTexObj obj{};
  Texture texture;
};

// The texture copies of a frame: destination, size and format.
struct Copy {
  f64 dest;
  u32 width, height, format;
};
// GXCopyTex is read for its destination only. Size and format come from the latest GXSetTexCopyDst
// before it, so they are carried along from call to call.
std::vector<Copy> TextureCopies(const Platform::GX::Frame& f) {
  std::vector<Copy> out;
  u32 w = 0, h = 0, fmt = 0;
  for (const Platform::GX::Call& c : f.calls) {
    if (c.id == CallId::GXSetTexCopyDst) w = static_cast<u32>(c.args[0]), h = static_cast<u32>(c.args[1]), fmt = static_cast<u32>(c.args[2]);
    if (c.id == CallId::GXCopyTex) out.push_back({c.args[0], w, h, fmt});
  }
  return out;
}

class ScaleformToTextureTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    FrameHooks hooks;
    hooks.flashDisplay = FlashDisplay;
    SetFrameHooks(hooks);
    gFlash.clear();
  }
  void TearDown() override { TestSupport::StopDisplay(); }

  // One frame; the calls of every display copy it made (one per view).
  Platform::GX::Frame Frame() {
    gFlash.clear();
    // The difference in completed frames tells how many entries at the end of the history belong
    // to this render. With 5 entries and 2 copies, the loop starts at index 3.
    const u32 before = Platform::GX::CompletedFrames();
    SceneGraph::RenderFrame();
    const u32 copies = Platform::GX::CompletedFrames() - before;
    const std::vector<Platform::GX::Frame> recent = Platform::GX::RecentFrames();
    Platform::GX::Frame all{};
    for (size_t i = recent.size() - copies; i < recent.size(); ++i)
      all.calls.insert(all.calls.end(), recent[i].calls.begin(), recent[i].calls.end());
    return all;
  }
  // Counts the draw requests of the latest Frame() only, since that clears the list first.
  static int FlashCallsFor(u64 mask) {
    int n = 0;
    for (const FlashCall& c : gFlash) n += c.mask == mask;
    return n;
  }
};

TEST_F(ScaleformToTextureTest, EveryFrameTheMovieIsDrawnAndCopiedIntoItsTexture) {
  TestSupport::RenderRig rig;
  const struct {
    GXTexFmt format;
    u32 copyFormat;
  } cases[] = {{GX_TF_RGBA8, GX_TF_RGBA8}, {GX_TF_RGB565, GX_TF_RGB565}, {GX_TF_RGB5A3, GX_TF_RGBA8}};
  for (const auto& c : cases) {
    WorldTexture tex(64, 32, c.format);
    ScaleformToTexture* s = ScaleformToTexture::Create(&tex.texture, 0x500000001ull);
    EXPECT_TRUE(s->Attached());
    rig.scene.AmendAddScaleformToTexture(s);
    EXPECT_EQ(s->scene, &rig.scene);
    // The first frame also creates the target and the second reuses it; the movie must be drawn
    // and copied in both.
    for (int frame = 0; frame < 2; ++frame) {
      const Platform::GX::Frame f = Frame();
      ASSERT_EQ(gFlash.size(), 2u) << "the texture's movie, then the UI viewport's";
      EXPECT_EQ(gFlash[0].mask, 0x500000001ull);
      // RGBA6 keeps an alpha channel in the frame buffer and RGB8 has none, so the movie's
      // transparency would be lost before the copy in the usual format.
      EXPECT_EQ(gFlash[0].pixelFormat, static_cast<u32>(GX_PF_RGBA6_Z24)) << "drawn with alpha";
      EXPECT_EQ(gFlash[1].mask, static_cast<u64>(Viewport::VISIBILITY_MASK_UI));
      const std::vector<Copy> copies = TextureCopies(f);
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0].dest, tex.Address());
      EXPECT_EQ(copies[0].width, 64u) << "full size";
      EXPECT_EQ(copies[0].height, 32u);
      EXPECT_EQ(copies[0].format, c.copyFormat);
    }
    EXPECT_EQ(Platform::GX::GetState().pixelFormat, static_cast<u32>(GX_PF_RGB8_Z24));
    // The texture goes away at the end of this pass, so its source has to go first. An empty list
    // also lets the next case count on a single movie.
    s->DeferDestroy();  // still in the scene: it leaves it first
    EXPECT_EQ(rig.scene.sf2texs.Size(), 0);
  }
}

TEST_F(ScaleformToTextureTest, RemovingASourceReleasesItsTargetAndAddingItAgainRecreatesIt) {
  TestSupport::RenderRig rig;
  TestSupport::RenderRig other;
  WorldTexture tex(32, 32, GX_TF_RGBA8);
  ScaleformToTexture* s = ScaleformToTexture::Create(&tex.texture, 7);
  rig.scene.AmendAddScaleformToTexture(s);
  // The second add is ignored while the source has a scene: its scene stays the first one and the
  // other list stays empty.
  other.scene.AmendAddScaleformToTexture(s);
  EXPECT_EQ(s->scene, &rig.scene) << "a source belongs to one scene";
  EXPECT_EQ(other.scene.sf2texs.Size(), 0);
  EXPECT_FALSE(s->texCreated) << "the target is made at the first render";
  Frame();
  EXPECT_TRUE(s->texCreated);
  EXPECT_NE(s->target.texObj[0], nullptr);

  other.scene.AmendRemoveScaleformToTexture(s);
  EXPECT_TRUE(s->texCreated) << "another scene cannot remove it";
  rig.scene.AmendRemoveScaleformToTexture(s);
  EXPECT_EQ(s->scene, nullptr);
  EXPECT_FALSE(s->texCreated) << "released at once";
  EXPECT_EQ(s->target.texObj[0], nullptr);
  // The scene still renders, but with the source gone no texture copy may remain in the frame.
  EXPECT_TRUE(TextureCopies(Frame()).empty());
  EXPECT_EQ(FlashCallsFor(7), 0) << "only the UI viewports' movies";

  // Removal releases only the target and leaves the source usable, so adding it again makes the
  // next frame build a new target for the same texture.
  rig.scene.AmendAddScaleformToTexture(s);
  const std::vector<Copy> copies = TextureCopies(Frame());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].dest, tex.Address());
  rig.scene.AmendRemoveScaleformToTexture(s);
  s->DeferDestroy();
}

// The render side's front makes and drops movie definitions through the
// coordinator and forwards the views' operations to the Flash host.
std::vector<std::string> gHost;
TEST_F(ScaleformToTextureTest, TheInternalEntityReachesTheCoordinatorAndTheFlashHost) {
  ScaleformInternalEntity e;
  e.GraphicsStopMovie(nullptr);  // no host: nothing happens
  Tools::MovieBlobRecipe recipe{"menu.gfx"};
  recipe.movie = Tools::WriteFlashMovie(Tools::FlashMovieRecipe());
  const std::vector<u8> blob = Tools::WriteMovieBlob(recipe);
  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();
  // The coordinator first gets the movie as a blob of bytes. The entity's LoadMovie then needs
  // only the name to find it and instantiate it.
  ASSERT_TRUE(coord->LoadMovie(nullptr, blob.data(), static_cast<int>(blob.size())));
  e.LoadMovie("menu.gfx");
  ASSERT_NE(coord->GetMovieByFilename("menu.gfx"), nullptr);
  EXPECT_NE(coord->GetMovieByFilename("menu.gfx")->data, nullptr) << "instantiated";
  e.UnloadMovie("menu.gfx");
  EXPECT_EQ(coord->GetMovieByFilename("menu.gfx"), nullptr);

  FlashHostHooks h;
  h.graphicsPlayMovie = [](Scaleform::ViewNode* v) { gHost.push_back(v ? "play view" : "play"); };
  h.graphicsStopMovie = [](Scaleform::ViewNode* v) { gHost.push_back(v ? "stop view" : "stop"); };
  h.stopMoviesReleases = [] { gHost.push_back("releases"); };
  SetFlashHostHooks(h);
  gHost.clear();
  // The entity's address serves merely as a pointer that is not null. The hooks test it for null
  // and never read through it.
  e.GraphicsPlayMovie(reinterpret_cast<Scaleform::ViewNode*>(&e));
  e.GraphicsStopMovie(nullptr);
  e.StopMoviesReleases();
  // Empty hooks are put back so that later tests do not call these lambdas.
  SetFlashHostHooks(FlashHostHooks());
  EXPECT_EQ(gHost, (std::vector<std::string>{"play view", "stop", "releases"}));
  EXPECT_EQ(e.GetType(), Node::T_Scaleform);
}

}  // namespace
