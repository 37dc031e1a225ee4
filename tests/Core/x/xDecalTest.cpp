// Decals: the level's triangles gathered into the decal's box, clipped to
// it (only the sides crossed gain vertices), the limits (4 live, 48
// vertices), surfaces turned away (the facing threshold), ageing,
// flip-books and curves, the serial numbers across resets, and nothing
// left pointing at the memory after the scene's exit.
#include "Core/x/xDecal.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/BigEndian.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using xDecal::decal_instance;
using xDecal::emit_context;
using xDecal::immediate_mode_data;
using TestSupport::RenderAssets;

// The level: triangles in world space, handed out whole.
std::vector<std::array<xVec3, 3>> gLevel;

void Level(const xVec3&, const xVec3&, xDecal::TriangleSink sink, void* data) {
  for (const auto& t : gLevel) sink(t[0], t[1], t[2], data);
}

// A floor triangle of the plane z = 0 wound to face a decal projected along
// +z from z = -1.
std::array<xVec3, 3> Floor(float x, float y, float s = 1.0f) {
  return {xVec3{x, y, 0}, xVec3{x, y + s, 0}, xVec3{x + s, y, 0}};
}

// The decal module of a scene over the watermark memory and the thread's
// scratch stack (kept as the render tests keep it, never taken away),
// gathering gLevel; answers the memory level to give back.
int StartDecals() {
  xMemInit();
  const int level = xMemPushBase();
  Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
  if (!stack || stack->bufferEnd - stack->buffer < 512 * 1024) Memory::CreateThreadStack(512 * 1024);
  xDecal::set_gatherer(Level);
  xDecal::scene_enter();
  return level;
}
void StopDecals(int level) {
  xDecal::scene_exit();
  xDecal::set_gatherer(nullptr);
  xMemPopBase(level);
  xMemExit();
}

class DecalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    level = StartDecals();
    gLevel.clear();
    xMat4x3Identity(&mat);
    mat.pos = {0, 0, -1};
    ec = emit_context{};
    ec.life = 2.0f;
    ec.max_dist = 2.0f;
    ec.size = {4, 4};
    ec.uv[0] = {0, 0};
    ec.uv[1] = {1, 1};
  }
  void TearDown() override { StopDecals(level); }
  decal_instance* Emit() { return xDecal::emit(ec, mat, 0x46, nullptr); }

  xMat4x3 mat;
  emit_context ec{};
  int level = 0;
};

TEST_F(DecalTest, ATriangleInsideIsCopiedAndOneCrossingASideGainsVerticesOnThatSideOnly) {
  gLevel = {Floor(0, 0)};
  decal_instance* d = Emit();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->immediate->vert_size, 3);
  EXPECT_FLOAT_EQ(d->immediate->vert[0].x, 0.0f);
  EXPECT_FLOAT_EQ(d->immediate->vert[1].y, 1.0f);
  EXPECT_FLOAT_EQ(d->immediate->vert[0].z, -0.01f) << "lifted off the surface along its normal";
  EXPECT_FLOAT_EQ(d->immediate->norm[0].z, -1.0f);

  // Across the box's x upper face (x = 2): a quad, two triangles.
  gLevel = {Floor(1, 0, 2)};
  d = Emit();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->immediate->vert_size, 6);
  int onSide = 0;
  for (int i = 0; i < 6; ++i) {
    const xVec3& v = d->immediate->vert[i];
    EXPECT_LE(v.x, 2.0f);
    onSide += v.x == 2.0f;
    EXPECT_TRUE(v.y == 0.0f || v.y == 1.0f || v.y == 2.0f) << "no new vertex on another side: y " << v.y;
  }
  EXPECT_GT(onSide, 0);
}

TEST_F(DecalTest, SurfacesTurnedAwayOrMeshesOverFortyEightVerticesGetNoDecal) {
  // A wall (normal along x) is turned 90 degrees from the projection.
  gLevel = {{xVec3{0, 0, 0.5f}, xVec3{0, 1, 0.5f}, xVec3{0, 0, 1.5f}}};
  EXPECT_EQ(Emit(), nullptr);
  // 17 small triangles: 51 vertices.
  gLevel.clear();
  for (int i = 0; i < 17; ++i) gLevel.push_back(Floor(-1.9f + 0.2f * i, 0, 0.1f));
  EXPECT_EQ(Emit(), nullptr);
  gLevel.pop_back();  // 48
  decal_instance* d = Emit();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->immediate->vert_size, 48);
  // Nothing outside the box.
  gLevel = {Floor(10, 10)};
  EXPECT_EQ(Emit(), nullptr);
}

// A surface takes a decal only when it faces the projection closely
// enough: -n.z of its unit normal at least 0.3.
TEST_F(DecalTest, ASurfaceTakesADecalOnlyWhenItFacesTheProjectionEnough) {
  struct Case {
    float facing;  // -n.z of the unit normal
    bool decal;
  };
  for (const Case& c : {Case{1.0f, true}, Case{0.4f, true}, Case{0.2f, false}, Case{-0.4f, false}}) {
    SCOPED_TRACE(c.facing);
    xDecal::reset();
    // A unit triangle tilted about x: (0, cos, sin) x (1, 0, 0) = (0, sin, -cos).
    const float sine = std::sqrt(1.0f - c.facing * c.facing);
    gLevel = {{xVec3{0, 0, 0}, xVec3{0, c.facing, sine}, xVec3{1, 0, 0}}};
    EXPECT_EQ(Emit() != nullptr, c.decal);
  }
}

// Leaving the scene forgets the decal memory, which goes with the scene's
// level: nothing is emitted into it or drawn from it afterwards.
TEST_F(DecalTest, AfterSceneExitNothingReachesTheReleasedMemory) {
  gLevel = {Floor(0, 0)};
  ASSERT_NE(Emit(), nullptr);
  xDecal::scene_exit();
  EXPECT_EQ(xDecal::live_count(), 0);
  EXPECT_EQ(Emit(), nullptr) << "no decals without a scene";
  xDecal::reset();
  xDecal::update(0.1f);
  xDecal::render_all();
  EXPECT_EQ(Emit(), nullptr);
  xDecal::scene_enter();
  EXPECT_NE(Emit(), nullptr) << "the next scene has its own";
}

TEST_F(DecalTest, FourDecalsLiveAtATimeAndTheSerialRunsOnAcrossResets) {
  gLevel = {Floor(0, 0)};
  for (int i = 0; i < 4; ++i) ASSERT_NE(Emit(), nullptr) << i;
  EXPECT_EQ(Emit(), nullptr) << "a fifth is refused";
  EXPECT_EQ(xDecal::live(3)->decalSerialNumber, 3u);
  xDecal::reset();
  EXPECT_EQ(xDecal::live_count(), 0);
  decal_instance* d = Emit();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->decalSerialNumber, 4u);
  xDecal::scene_enter();
  d = Emit();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->decalSerialNumber, 0u);
}

TEST_F(DecalTest, AgeingRemovesDecalsAndADieAfterFirstUpdateOneSurvivesOneUpdate) {
  gLevel = {Floor(0, 0)};
  ec.flags = xDecal::kDieAfterFirstUpdate;
  ASSERT_NE(Emit(), nullptr);
  ec.flags = 0;
  ASSERT_NE(Emit(), nullptr);
  xDecal::update(0.5f);
  EXPECT_EQ(xDecal::live_count(), 2) << "survives its first update";
  xDecal::update(0.5f);
  ASSERT_EQ(xDecal::live_count(), 1);
  EXPECT_EQ(xDecal::live(0)->ec.flags & xDecal::kDieAfterFirstUpdate, 0) << "the other one moved into its slot";
  xDecal::update(1.0f);  // age 2: not over its life yet
  EXPECT_EQ(xDecal::live_count(), 1);
  xDecal::update(0.1f);
  xDecal::update(0.1f);
  EXPECT_EQ(xDecal::live_count(), 0);
}

TEST_F(DecalTest, AFlipBookHoldsItsFrameAfterItsAnimationTime) {
  gLevel = {Floor(0, 0)};
  ec.animRows = 2;
  ec.animCols = 2;
  ec.fps = 10;
  ec.animTime = 0.3f;
  ec.life = 10;
  decal_instance* d = Emit();
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->uvmat.right.x, -0.5f);
  std::vector<int> frames;
  for (int i = 0; i < 8; ++i) {
    xDecal::update(0.1f);
    frames.push_back(d->lastFrame);
  }
  // Refreshed at ages 0, 0.1, 0.2 (frames 0 1 2), then 0.3 and on hold 2.
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 2}));
  // Frame 2 is row 1, column 0.
  EXPECT_FLOAT_EQ(d->uvmat.pos.x, 0.5f);
  EXPECT_FLOAT_EQ(d->uvmat.pos.y, 0.0f);
}

TEST_F(DecalTest, ACurveAlphaOfZeroOrAScaleNearZeroHidesTheDecalForThatRefresh) {
  gLevel = {Floor(0, 0)};
  // time, r, g, b, a, scale x, scale y
  const float nodes[] = {0, 1, 0.5f, 0, 1, 1, 1,   //
                         1, 1, 0.5f, 0, 0, 1, 1,   //
                         2, 1, 0.5f, 0, 1, 0, 1};
  xResponseCurve curve;
  curve.reset(6, nodes, 3);
  ec.curve = &curve;
  ec.flags = xDecal::kCurveColor | xDecal::kCurveScale;
  ec.life = 2;
  decal_instance* d = Emit();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->color.rgba, 0xFF8000FFu);
  EXPECT_EQ(d->ec.flags & xDecal::kInvisible, 0);
  xDecal::update(1.0f);  // refreshed at 0, now 1 old
  xDecal::update(0.0f);  // refreshed at 1: alpha 0
  EXPECT_NE(d->ec.flags & xDecal::kInvisible, 0);
  EXPECT_EQ(d->color.a(), 0);
  xDecal::update(0.5f);  // refreshed at 1 again
  xDecal::update(0.0f);  // at 1.5: alpha 0.5, scale x 0.5
  EXPECT_EQ(d->ec.flags & xDecal::kInvisible, 0) << "shows again";
  EXPECT_FLOAT_EQ(d->uvmat.right.x, 1.0f * 2.0f) << "the texture scaled about the middle";
  xDecal::update(0.5f);
  xDecal::update(0.0f);  // at 2: scale x 0
  EXPECT_NE(d->ec.flags & xDecal::kInvisible, 0);
}

}  // namespace

// --- Drawing ---------------------------------------------------------------------------------------

// Decals drawn into the primary scene through two prototypes: one of the
// plain immediate format (24-byte vertices) and one of the lit format
// (48-byte vertices with the surface's normal, lit through light bit 3).
class DecalDrawTest : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kPlainGeometry = 0xA00, kPlain = 0xB00, kLitGeometry = 0xA01, kLit = 0xB01;
  static constexpr u32 kLitDeclHash = 0x03DAA8EF;
  // The lit format's material (RenderAssets::kFrameMaterial draws the plain one).
  static constexpr u64 kLitMaterial = 0x6C8;

  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    frame.Start(0x160000, 0x20000);
    assets.AddShading();
    assets.AddFrameShading();
    assets.AddFrameShading(kLitMaterial, RenderAssets::FrameVertices::Lit);
    plain = Prototype(kPlainGeometry, kPlain, World::kImmediateVertexDeclHash, RenderAssets::kFrameMaterial);
    lit = Prototype(kLitGeometry, kLit, kLitDeclHash, kLitMaterial);
    World::WorldPrivate::primaryScene = &rig->scene;
    level = StartDecals();
    gLevel = {Floor(0, 0)};
  }
  void TearDown() override {
    Graphics::SceneGraph::DetachFrameNodes();
    StopDecals(level);
    World::WorldPrivate::primaryScene = nullptr;
    for (World::EntityHandleBase* h : {plain, lit}) assets.Deactivate(h);
    frame.Stop();
    StopRender();
  }
  World::EntityHandleBase* Prototype(u64 geometry, u64 prototype, u32 declHash, u64 material) {
    Tools::ImmediateGeometryRecipe g;
    g.materialID = material;
    g.vertexDeclHash = declHash;
    g.geomParams = {Tools::ParamRecipe::Sampler(RenderAssets::kTexture)};
    g.streamMap = {0, 1, 2, 3};
    assets.Add(geometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
    World::EntityHandleBase* h =
        assets.Add(prototype, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));
    h->Activate(Util::Referrer(this));
    return h;
  }
  // A decal of the floor triangle through the prototype.
  decal_instance* Emit(World::EntityHandleBase* proto) {
    emit_context ec{};
    ec.life = 2.0f;
    ec.max_dist = 2.0f;
    ec.size = {4, 4};
    ec.uv[0] = {0, 0};
    ec.uv[1] = {1, 1};
    ec.entity = static_cast<World::ImmediatePrototypeEntity*>(proto->GetEntity());
    xMat4x3 mat;
    xMat4x3Identity(&mat);
    mat.pos = {0, 0, -1};
    return xDecal::emit(ec, mat, 0x46, nullptr);
  }
  static World::ImmediateGeometryEntity* Geometry(World::EntityHandleBase* proto) {
    return static_cast<World::ImmediatePrototypeEntity*>(proto->GetEntity())->GetImmediateGeometry(0);
  }

  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  World::EntityHandleBase* plain = nullptr;
  World::EntityHandleBase* lit = nullptr;
  int level = 0;
};

TEST_F(DecalDrawTest, EachFormatGetsItsVerticesAndOnlyTheLitOneTheLightBit) {
  decal_instance* a = Emit(plain);
  decal_instance* b = Emit(lit);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->immediate->vert_size, 3);
  a->color.rgba = b->color.rgba = 0x11223344u;
  xDecal::render_all();

  struct Case {
    World::EntityHandleBase* proto;
    const decal_instance* decal;
    u32 vertexBytes;
    bool lit;
  };
  for (const Case& c : {Case{plain, a, 24, false}, Case{lit, b, 48, true}}) {
    SCOPED_TRACE(c.lit ? "lit" : "plain");
    World::ImmediateGeometryEntity* g = Geometry(c.proto);
    ASSERT_NE(g, nullptr);
    Graphics::Renderable* r = g->renderable;
    ASSERT_NE(r, nullptr) << "drawn this frame";
    ASSERT_NE(r->GetGeometry(), nullptr);
    EXPECT_EQ(r->GetGeometry()->GetIndexCount(), 3);
    EXPECT_EQ((r->lightState.lightMask & 0x0008) != 0, c.lit);
    const auto* v = reinterpret_cast<const u8*>(r->GetGeometry()->vertexBuffers[0].handle);
    ASSERT_NE(v, nullptr);
    const immediate_mode_data& im = *c.decal->immediate;
    for (int k = 0; k < 3; ++k) {
      const u8* at = v + k * c.vertexBytes;
      auto word = [&](int i) { return Platform::LoadBE<f32>(at + 4 * i); };
      EXPECT_FLOAT_EQ(word(0), im.vert[k].x);
      EXPECT_FLOAT_EQ(word(1), im.vert[k].y);
      EXPECT_FLOAT_EQ(word(2), im.vert[k].z);
      EXPECT_EQ(Platform::LoadBE<u32>(at + 12), 0x11223344u);
      const float u = im.uv[k].x, tv = im.uv[k].y;
      EXPECT_FLOAT_EQ(word(4), u);
      // The lit format carries 1 - v, its normal and a last (0, 1, 0).
      EXPECT_FLOAT_EQ(word(5), c.lit ? 1.0f - tv : tv);
      if (c.lit) {
        EXPECT_FLOAT_EQ(word(6), im.norm[k].x);
        EXPECT_FLOAT_EQ(word(7), im.norm[k].y);
        EXPECT_FLOAT_EQ(word(8), im.norm[k].z);
        EXPECT_FLOAT_EQ(word(9), 0.0f);
        EXPECT_FLOAT_EQ(word(10), 1.0f);
        EXPECT_FLOAT_EQ(word(11), 0.0f);
      }
    }
  }
}

// A lit decal prototype whose shader reads its 48-byte vertices 24 bytes
// apart (the plain format's shader): the pipe would draw the decal from
// other bytes than its vertices, and read past them. The decal is not
// drawn, said once for the geometry; the plain decal is drawn, frame after
// frame.
TEST_F(DecalDrawTest, ALitDecalWhoseShaderReadsItsVerticesOtherwiseIsNotDrawn) {
  constexpr u64 kMisreadGeometry = 0xA02, kMisread = 0xB02;
  World::EntityHandleBase* misread =
      Prototype(kMisreadGeometry, kMisread, kLitDeclHash, RenderAssets::kFrameMaterial);
  ASSERT_NE(Emit(plain), nullptr);
  ASSERT_NE(Emit(misread), nullptr);
  TestSupport::ReportCapture reports;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    Geometry(plain)->renderable = nullptr;
    xDecal::render_all();
    EXPECT_NE(Geometry(plain)->renderable, nullptr) << "the plain decal is drawn";
    EXPECT_EQ(Geometry(misread)->renderable, nullptr) << "the misread one is not";
    Graphics::SceneGraph::RenderFrame();
    Graphics::SceneGraph::DetachFrameNodes();
    Memory::updateFrameAllocator.Reset();
  }
  const std::string said =
      "ImmediateGeometry 0000000000000a02: not drawn (48-byte vertices by index): its position channel reads "
      "vertices 24 bytes apart; they are 48\n";
  const std::string text = reports.text();
  EXPECT_NE(text.find(said), std::string::npos) << text;
  EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << "said once: " << text;
  assets.Deactivate(misread);
}
