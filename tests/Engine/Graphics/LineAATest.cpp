// Line batches: the lookup textures, lines taken into blocks, and the flush
// that writes each block as a line list into a one-frame geometry per
// viewport (the display list's bytes, the screen-space lengthening, the near
// clip, the visibility masks, the write-gather port) and into the scene for
// that frame.
#include "Engine/Graphics/LineAA.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "Platform/BigEndian.h"
#include "tools/StateOpWriter.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Graphics::LineAA;
using Graphics::Viewport;
using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::ImmediatePrototypeEntity;

constexpr u64 kLineShader = 0x312, kLineEffect = 0x410, kLineMaterial = 0x610, kLineGeometry = 0xA10, kPositionGeometry = 0xA11,
              kLines = 0xB10, kWrongLines = 0xB11;

// The camera: at (5, 2, -3), turned by a yaw of 0.7; it looks along its
// forward row.
Math::Matrix43 Camera() {
  Math::Matrix43 m;
  m.MakeEuler(0.7f, 0.0f, 0.0f);
  m.SetPos(5.0f, 2.0f, -3.0f);
  return m;
}

// A point given as (left, up, distance ahead) of the camera (its rows 0 to 2).
Math::Vector3 Ahead(float left, float up, float ahead) {
  const Math::Matrix43 c = Camera();
  const Math::Vector p = c.GetPos(), l = c.GetRow0(), u = c.GetRow1(), f = c.GetForward();
  return Math::Vector3(p.x + left * l.x + up * u.x + ahead * f.x, p.y + left * l.y + up * u.y + ahead * f.y,
                       p.z + left * l.z + up * u.z + ahead * f.z);
}

struct Vertex {
  float x, y, z;
  u32 color;
  float u, v;
};

class LineAATest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    frameMemory.Start(0x4000);
    TestSupport::StartDisplay();
    Graphics::RenderState::Startup();
    Graphics::MaterialDepot::SetInstance(&depot);
    LineAA::RenderStartup();
    rig = std::make_unique<TestSupport::RenderRig>(Viewport::VIEWPORT_3D);
    rig->viewport.SetCameraMatrix(Camera());
    rig->viewport.Refresh(&rig->target);

    assets.AddShading();
    assets.Add(kLineShader, Util::RTTID_GenericShader,
               Tools::WriteGenericShader(RenderAssets::FrameShader(0, RenderAssets::FrameVertices::Coloured)));
    AddLineMaterial(kLineEffect, kLineMaterial, kLineShader);
    AddGeometry(kLineGeometry, World::kImmediateVertexDeclHash, kLineMaterial);
    AddGeometry(kPositionGeometry, World::kVertexPosDeclHash, kLineMaterial);
    assets.Add(kLines, Util::RTTID_ImmediateModel,
               Tools::WriteImmediatePrototype({kLineGeometry, kLineGeometry, kLineGeometry, kLineGeometry}));
    assets.Add(kWrongLines, Util::RTTID_ImmediateModel,
               Tools::WriteImmediatePrototype({kLineGeometry, kLineGeometry, kLineGeometry, kPositionGeometry}));
    UseModel(kLines);
  }
  void TearDown() override {
    if (model) {
      LineAA::EntityRelease(model);
      assets.Deactivate(Handle(modelUid));
    }
    rig.reset();
    LineAA::RenderShutdown();
    Graphics::MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
    frameMemory.Stop();
  }

  // A material whose effect draws through the shader and has both lookups
  // among its per-renderable parameters.
  void AddLineMaterial(u64 effect, u64 material, u64 shader) {
    Tools::EffectRecipe fx = RenderAssets::Effect();
    fx.shaders[0].shaderID = shader;
    fx.tables[2].Add("diffuseMap", 12, 3).Add("lightMap", 12, 3);
    fx.ReadAll();
    assets.Add(effect, Util::RTTID_Effect, Tools::WriteEffect(fx));
    Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
    m.effectID = effect;
    assets.Add(material, Util::RTTID_Material, Tools::WriteMaterial(m));
  }
  void AddGeometry(u64 uid, u32 declHash, u64 material) {
    Tools::ImmediateGeometryRecipe g;
    g.materialID = material;
    g.vertexDeclHash = declHash;
    g.geomParams = {Tools::ParamRecipe::Sampler(RenderAssets::kTexture), Tools::ParamRecipe::Bytes({9, 8, 7, 6})};
    g.rendParams = {Tools::ParamRecipe::Floats({1, 0, 0, 0}), Tools::ParamRecipe::Floats({0.5f}),
                    Tools::ParamRecipe::Floats({1, 1, 1, 1})};
    g.streamMap = {0, 1, 2, 3};
    assets.Add(uid, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
  }
  void UseModel(u64 uid) {
    if (model) {
      LineAA::EntityRelease(model);
      assets.Deactivate(Handle(modelUid));
    }
    model = assets.Activate<ImmediatePrototypeEntity>(Handle(uid));
    modelUid = uid;
    ASSERT_NE(model, nullptr);
    LineAA::EntityInit(model);
    ASSERT_EQ(LineAA::s_protEnt, model);
  }
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  LineAA& Batch() { return *rig->scene.lineAAupdate; }

  LineAA::Line* Add(const Math::Vector3& a, const Math::Vector3& b, u32 mask = 1, u8 width = 9, u32 color = 0x11223344) {
    LineAA::Line* l = Batch().AddLine(mask, 0);
    l->a = a;
    l->b = b;
    l->color = color;
    l->info.width = width;
    return l;
  }
  // The renderables in the scene now.
  std::vector<Graphics::Renderable*> InScene() {
    return TestSupport::RenderablesIn(rig->scene);
  }
  static const u8* List(const Graphics::Renderable* r) { return r->geom->indexInfo.indexBuffer.handle.displayList; }
  static Vertex VertexAt(const u8* list, int i) {
    const u8* p = list + 4 + 24 * i;
    return Vertex{Platform::LoadBE<float>(p), Platform::LoadBE<float>(p + 4), Platform::LoadBE<float>(p + 8),
                  Platform::LoadBE<u32>(p + 12), Platform::LoadBE<float>(p + 16), Platform::LoadBE<float>(p + 20)};
  }
  // A written vertex in the camera's terms (left, up, ahead).
  static Math::Vector3 CameraTerms(const Vertex& v) {
    const Math::Matrix43 c = Camera();
    const Math::Vector d(v.x - c.GetPos().x, v.y - c.GetPos().y, v.z - c.GetPos().z);
    return Math::Vector3(d.Dot(c.GetRow0()), d.Dot(c.GetRow1()), d.Dot(c.GetForward()));
  }
  static size_t CallCount(Platform::GX::CallId id) {
    size_t n = 0;
    for (const Platform::GX::Call& c : Platform::GX::CurrentFrame().calls) n += c.id == id;
    return n;
  }
  static void EndFrame() { Graphics::SceneGraph::DetachFrameNodes(); }

  Graphics::MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  ImmediatePrototypeEntity* model = nullptr;
  u64 modelUid = 0;
  TestSupport::FrameMemory frameMemory;
};

TEST_F(LineAATest, LookupTexturesHoldTheFalloffAndTheRamp) {
  struct Case {
    bool a;
    int row, col;
    u8 texel;
  };
  const Case cases[] = {
      {true, 0, 0, 255}, {true, 3, 5, 72}, {true, 5, 3, 72}, {true, 7, 0, 0}, {true, 1, 1, 218},
      // B in single precision: 255 x (1 - 2/3) truncates to 84.
      {false, 0, 0, 0},  {false, 5, 1, 84}, {false, 2, 2, 169}, {false, 6, 3, 255}, {false, 0, 4, 255},
      {false, 7, 5, 169}, {false, 3, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.a ? "A" : "B") << " row " << c.row << " col " << c.col);
    const Graphics::Texture* t = c.a ? LineAA::s_lookupA : LineAA::s_wiihwLookup;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->tex, nullptr);
    const u8* texels = static_cast<const u8*>(Platform::WordToAddress(t->tex->image));
    EXPECT_EQ(texels[c.row * 8 + c.col], c.texel);
    EXPECT_EQ(t->tex->format, static_cast<u32>(GX_TF_I8));
    EXPECT_EQ(t->tex->width, 8);
    EXPECT_EQ(t->tex->height, 8);
    EXPECT_EQ(t->tex->wrapS, static_cast<u32>(GX_CLAMP));
    EXPECT_EQ(t->tex->wrapT, static_cast<u32>(GX_CLAMP));
    EXPECT_TRUE(t->Attached());
  }
  EXPECT_EQ(LineAA::s_lookupB, LineAA::s_lookupA);
  LineAA::RenderShutdown();
  EXPECT_EQ(LineAA::s_lookupA, nullptr);
  EXPECT_EQ(LineAA::s_wiihwLookup, nullptr);
}

// Two lines, one block: a no-operation byte, the line-list command with
// four vertices, each vertex's position, colour and zero texture
// coordinates, then zeros to the 32-byte boundary.
TEST_F(LineAATest, LineAAVertexBytes) {
  const Math::Vector3 a0 = Ahead(-1, 0, 10), b0 = Ahead(1, 0, 10);
  const Math::Vector3 a1 = Ahead(0, -2, 20), b1 = Ahead(0, 2, 20);
  Add(a0, b0, 1, 12, 0xFF0000FF);
  Add(a1, b1, 1, 30, 0x00FF0080);
  Batch().Flush(&rig->scene);
  EXPECT_EQ(Batch().blockList, nullptr);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  const u8* list = List(rends[0]);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 0x00);
  EXPECT_EQ(list[1], 0xA8);
  EXPECT_EQ(Platform::LoadBE<u16>(list + 2), 4);
  const u32 colors[4] = {0xFF0000FF, 0xFF0000FF, 0x00FF0080, 0x00FF0080};
  // Each end moves out along the line by 0.001 of the screen times its depth.
  const Math::Vector3 expected[4] = {{-1.01f, 0, 10}, {1.01f, 0, 10}, {0, -2.02f, 20}, {0, 2.02f, 20}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Vertex v = VertexAt(list, i);
    const Math::Vector3 c = CameraTerms(v);
    EXPECT_NEAR(c.x, expected[i].x, 2e-4f);
    EXPECT_NEAR(c.y, expected[i].y, 2e-4f);
    EXPECT_NEAR(c.z, expected[i].z, 2e-4f);
    EXPECT_EQ(v.color, colors[i]);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
  }
  const u32 used = 4 + 4 * 24;
  EXPECT_EQ(rends[0]->geom->indexInfo.indexBuffer.handle.GetSize(), 128u);
  for (u32 i = used; i < 128; ++i) EXPECT_EQ(list[i], 0) << "padding byte " << i;

  // The geometry takes the first line's width, the lookup parameter the
  // ramp texture; the renderable is the block's and leaves with the frame.
  EXPECT_EQ(rends[0]->geom->wiiLineAAWidth, 12);
  EXPECT_EQ(rends[0]->paramData->Get<Graphics::Sampler>(static_cast<u16>(LineAA::s_wiihwParamLookup)).texture,
            LineAA::s_wiihwLookup);
  EXPECT_EQ(rends[0]->viewportVisibleMask, 1u);
  EXPECT_EQ(rends[0]->viewAttrib.spaceFilter, 1);
  EXPECT_EQ(rends[0]->localAlphaMul.x, 1.0f) << "no diffuse texture bound, alpha multiplier set: scale 1";
  EXPECT_EQ(CallCount(Platform::GX::CallId::GXRedirectWriteGatherPipe), 1u);
  EXPECT_EQ(CallCount(Platform::GX::CallId::GXRestoreWriteGatherPipe), 1u);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  EndFrame();
  EXPECT_TRUE(InScene().empty());
}

TEST_F(LineAATest, EndsAreLengthenedInScreenSpaceUnlessTooShortOrBehindTheCamera) {
  struct Case {
    const char* name;
    Math::Vector3 a, b;          // (left, up, ahead) of the camera
    Math::Vector3 wantA, wantB;  // the same terms written
  };
  const Case cases[] = {
      {"across the view", {-1, 0, 10}, {1, 0, 10}, {-1.01f, 0, 10}, {1.01f, 0, 10}},
      {"at different depths", {0, 0, 5}, {1, 0, 10}, {-0.005f, 0, 5}, {1.01f, 0, 10}},
      {"shorter than the threshold", {0, 0, 10}, {0.005f, 0, 10}, {0, 0, 10}, {0.005f, 0, 10}},
      {"along the view axis", {0, 0, 4}, {0, 0, 8}, {0, 0, 4}, {0, 0, 8}},
      // Neither end beyond the near clip: both project to the centre and
      // collapse onto the camera's axis, so no segment shows.
      {"both ends behind the camera", {-3, 1, -2}, {3, -1, -5}, {0, 0, -2}, {0, 0, -5}},
      {"both ends inside the near clip", {-1, 0, 0.05f}, {1, 0, 0.05f}, {0, 0, 0.05f}, {0, 0, 0.05f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(Ahead(c.a.x, c.a.y, c.a.z), Ahead(c.b.x, c.b.y, c.b.z));
    Batch().Flush(&rig->scene);
    const std::vector<Graphics::Renderable*> rends = InScene();
    ASSERT_EQ(rends.size(), 1u);
    const Math::Vector3 got[2] = {CameraTerms(VertexAt(List(rends[0]), 0)),
                                  CameraTerms(VertexAt(List(rends[0]), 1))};
    const Math::Vector3 want[2] = {c.wantA, c.wantB};
    for (int e = 0; e < 2; ++e) {
      EXPECT_NEAR(got[e].x, want[e].x, 1e-4f) << "end " << e;
      EXPECT_NEAR(got[e].y, want[e].y, 1e-4f) << "end " << e;
      EXPECT_NEAR(got[e].z, want[e].z, 1e-4f) << "end " << e;
    }
    EndFrame();
  }
}

// Blocks of 64 lines per mask; a viewport gets a geometry for each block it
// sees, written through one redirection when the lists follow each other.
TEST_F(LineAATest, EachViewportGetsTheBlocksItsMaskShares) {
  for (int i = 0; i < 65; ++i) Add(Ahead(-1, 0, 10), Ahead(1, 0, 10), 1, static_cast<u8>(i + 1));
  Add(Ahead(-1, 1, 10), Ahead(1, 1, 10), 2);  // a block the 3-D viewport does not see
  Add(Ahead(-1, 2, 10), Ahead(1, 2, 10), 3);  // one it shares a bit with
  int blocks = 0;
  for (const LineAA::Block* b = Batch().blockList; b; b = b->next) ++blocks;
  EXPECT_EQ(blocks, 4);
  Batch().Flush(&rig->scene);
  std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 3u);
  struct Want {
    int vertices;
    u8 width;
    u32 mask;
  };
  const Want want[3] = {{128, 1, 1}, {2, 65, 1}, {2, 9, 3}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Graphics::Renderable* r = nullptr;
    for (Graphics::Renderable* x : rends)
      if (Platform::LoadBE<u16>(List(x) + 2) == want[i].vertices && x->viewportVisibleMask == want[i].mask &&
          x->geom->wiiLineAAWidth == want[i].width)
        r = x;
    ASSERT_NE(r, nullptr);
  }
  // The three lists lie one after the other: one redirection.
  EXPECT_EQ(CallCount(Platform::GX::CallId::GXRedirectWriteGatherPipe), 1u);
  EXPECT_EQ(CallCount(Platform::GX::CallId::GXRestoreWriteGatherPipe), 1u);
  EndFrame();

  // The same lines in a UI viewport's terms: nothing shares its mask.
  Add(Ahead(-1, 0, 10), Ahead(1, 0, 10), 1);
  rig->viewport.SetVisibleMask(Viewport::VISIBILITY_MASK_UI);
  Batch().Flush(&rig->scene);
  EXPECT_TRUE(InScene().empty());
  EXPECT_EQ(Batch().blockList, nullptr);
}

TEST_F(LineAATest, NothingIsDrawnWithoutAUsableLineModelAndTheBlocksGoAnyway) {
  struct Case {
    const char* name;
    bool keepModel;
    u64 model;
  };
  const Case cases[] = {
      {"no line model", false, kLines},
      {"geometry 3 of another vertex format", true, kWrongLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseModel(c.model);
    if (!c.keepModel) LineAA::EntityRelease(model);
    Add(Ahead(-1, 0, 10), Ahead(1, 0, 10));
    const s32 frameBefore = Memory::updateFrameAllocator.pos;
    Batch().Flush(&rig->scene);
    EXPECT_TRUE(InScene().empty());
    EXPECT_EQ(Batch().blockList, nullptr);
    EXPECT_EQ(Memory::updateFrameAllocator.pos, frameBefore);
    EXPECT_EQ(CallCount(Platform::GX::CallId::GXRedirectWriteGatherPipe), 0u);
  }
}

TEST_F(LineAATest, LinesGoToTheSpareSlotWithoutFrameMemoryAndOldStepsAreDropped) {
  // Only room for a few bytes: no block, the spare slot.
  Memory::SingleBufferAllocator& frame = Memory::updateFrameAllocator;
  const s32 saved = frame.pos;
  frame.pos = frame.bufferSize - 64;
  EXPECT_EQ(Batch().AddLine(1, 0), &LineAA::s_allocFailLine);
  EXPECT_EQ(Batch().blockList, nullptr);
  frame.pos = saved;

  // Lines of a step whose scene was not drawn lie in memory that step gave
  // back: the next step starts afresh.
  Add(Ahead(-1, 0, 10), Ahead(1, 0, 10));
  ASSERT_NE(Batch().blockList, nullptr);
  ++Globals::updateFrameNumber;
  frame.Reset();
  Add(Ahead(-1, 0, 10), Ahead(1, 0, 10), 1, 40);
  ASSERT_NE(Batch().blockList, nullptr);
  EXPECT_EQ(Batch().blockList->next, nullptr);
  EXPECT_EQ(Batch().blockList->count, 1);
  EXPECT_EQ(Batch().blockList->lines[0].info.width, 40);
}

// Through the frame: lines added during the step are in the frame's draw.
TEST_F(LineAATest, TheFrameFlushesEachScenesBatchAndDrawsTheLines) {
  Add(Ahead(-1, 0, 10), Ahead(1, 0, 10));
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(Batch().blockList, nullptr);
  const Graphics::Renderable* r = model->GetImmediateGeometry(LineAA::kLineGeometry)->renderable;
  ASSERT_NE(r, nullptr);
  const u8* list = List(r);
  bool drawn = false;
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  for (const Platform::GX::Call& c : f.calls)
    if (c.id == Platform::GX::CallId::GXCallDisplayList && c.args[0] == static_cast<double>(Platform::AddressToWord(list)))
      drawn = true;
  EXPECT_TRUE(drawn);
  EndFrame();
  EXPECT_TRUE(InScene().empty());
}

// With the software pipe: a line model whose shader draws the vertex colour
// as lines shows the batch's lines in the picture, and a line behind the
// camera shows nowhere.
TEST_F(LineAATest, TheSoftwarePipeDrawsTheLinesOfABatch) {
  constexpr u64 kShader = 0x310, kEffect = 0x420, kMaterial = 0x620, kGeometry = 0xA20, kModel = 0xB20;
  Tools::GenericShaderRecipe s =
      RenderAssets::Shader(Graphics::WIIFLAG_VERTEX_COLOR | (u64{Graphics::WIIFLAG_HIGH_LINES} << 32));
  const Graphics::ChannelInfo uv[3] = {Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 16, 24),
                                       Tools::NoChannel(), Tools::NoChannel()};
  s.geomOps = Tools::StateOpTableWriter()
                  .Geometry(Tools::NoMaterialSettings(),
                            Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 24), Tools::NoChannel(),
                            Tools::IndexedChannel(GX_RGBA8, 0, 0, GX_CLR_RGBA, GX_INDEX16, 12, 24), uv, 0, 0)
                  .Bytes();
  s.materialOps = Tools::StateOpTableWriter().Material(Tools::NoMaterialSettings(), 0).Bytes();
  assets.Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(s));
  AddLineMaterial(kEffect, kMaterial, kShader);
  AddGeometry(kGeometry, World::kImmediateVertexDeclHash, kMaterial);
  assets.Add(kModel, Util::RTTID_ImmediateModel,
             Tools::WriteImmediatePrototype({kGeometry, kGeometry, kGeometry, kGeometry}));
  UseModel(kModel);
  rig->viewport.SetPerspProjectionZ(1.0f, 1.0f, 1.0f, 100.0f);

  Platform::GX::SetRasterising(true);
  Add(Ahead(-3, 0, 10), Ahead(3, 0, 10), 1, 18, 0xFF0000FF);   // across the middle
  Add(Ahead(-3, -3, 10), Ahead(3, 3, 10), 1, 18, 0x00FF00FF);  // corner to corner
  Add(Ahead(-3, 1, -10), Ahead(3, 1, -10), 1, 18, 0x0000FFFF);  // behind the camera
  Graphics::SceneGraph::RenderFrame();
  Platform::GX::SetRasterising(false);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  Platform::GX::Frame f;
  ASSERT_TRUE(Platform::GX::LastFrame(&f));
  const void* xfb = nullptr;
  for (const Platform::GX::Call& c : f.calls)
    if (c.id == Platform::GX::CallId::GXCopyDisp) xfb = reinterpret_cast<const void*>(static_cast<uintptr_t>(c.args[0]));
  ASSERT_NE(xfb, nullptr);
  const int w = Graphics::Display::GetScreenWidth(), h = Graphics::Display::GetScreenHeight();
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 456);
  std::vector<u8> rgb(static_cast<size_t>(w * h * 3));
  Platform::GX::XfbToRgb(xfb, w, w, h, rgb.data());

  // The frame's 456 lines: red only on the rows through the middle, in every
  // column the line spans; green on both sides of the middle; no blue.
  int redOffMiddle = 0, blue = 0, greenAbove = 0, greenBelow = 0;
  std::vector<int> redInColumn(640, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 640; ++x) {
      const u8* p = &rgb[(y * 640 + x) * 3];
      const bool red = p[0] > 40 && p[1] < 30 && p[2] < 30;
      const bool green = p[1] > 40 && p[0] < 30 && p[2] < 30;
      if (red && (y < 220 || y > 236)) ++redOffMiddle;
      if (red) ++redInColumn[x];
      if (green && y < 220) ++greenAbove;
      if (green && y > 236) ++greenBelow;
      if (p[2] > 40 && p[0] < 30 && p[1] < 30) ++blue;
    }
  EXPECT_EQ(redOffMiddle, 0);
  for (int x = 200; x <= 440; x += 10) EXPECT_GT(redInColumn[x], 0) << "column " << x;
  EXPECT_EQ(redInColumn[100], 0);
  EXPECT_EQ(redInColumn[540], 0);
  EXPECT_GT(greenAbove, 100);
  EXPECT_GT(greenBelow, 100);
  EXPECT_EQ(blue, 0);
  EndFrame();
}

}  // namespace
