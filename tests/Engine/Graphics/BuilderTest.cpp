// Builders and build memory: the carving rules, the double buffer, the
// static builder's borrowed buffers and embedded geometry, the shape
// builder's per-frame fill, and display lists written through the
// write-gather pipe.
#include "Engine/Graphics/Builder.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/ShapeBuilder.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/FreshFrame.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Graphics;

// Follows geometry memory from the raw pool up to the draw. Alloc carves blocks for vertices and
// display lists, BuildBuffer keeps two halves of such pools and swaps between them, and
// ShapeBuilder takes its per-frame blocks from the global g_renderBuildBuffer. StaticBuilder
// instead points its embedded geometry at buffers owned elsewhere. The last test captures GX calls
// into a list and plays it back. Pools filled with a marker byte show which bytes were written,
// and small pool sizes make memory run out at a known step.
TEST(BuildMemoryTest, CarvingRulesForVerticesAndDisplayLists) {
  alignas(32) static u8 vertexPool[256];
  VertexBuffer vb;
  // Rounded up to 32, plus 32 bytes of slack behind every block.
  EXPECT_EQ(Alloc(vertexPool, 0, 256, 1, vb), 64);
  EXPECT_EQ(vb.handle, reinterpret_cast<u32*>(vertexPool));
  // The result is the number of bytes taken, not the next offset: 100 rounds up to 128, plus 32 of
  // slack, is 160 wherever the block starts.
  EXPECT_EQ(Alloc(vertexPool, 64, 256, 100, vb), 160);
  EXPECT_EQ(vb.offset, 64);
  EXPECT_EQ(Alloc(vertexPool, 32, 256, 192, vb), 224);  // ends exactly at the end with its slack
  // 64 + 192 = 256 would just fit; with the slack the block would end at 288.
  EXPECT_EQ(Alloc(vertexPool, 64, 256, 192, vb), -1);   // the block fits, its slack does not

  alignas(32) static u16 indexPool[256];
  const struct {
    u32 count, bytesPerIndex;
    PrimitiveType prim;
    // Counted in the pool's 16-bit elements, so always half of bytes. There is no slack here: 15
    // indices of 2 bytes and the 4-byte header make 34, which rounds up to 64 bytes or 32 units.
    int units;
    u32 bytes;
  } lists[] = {
      {14, 2, PRIM_TRILIST, 16, 32},  // 28 + 4 header bytes
      {15, 2, PRIM_TRILIST, 32, 64},
      {0, 2, PRIM_LINESTRIP, 16, 32},
      {40, 6, PRIM_QUADLIST, 128, 256},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.count);
    // The marker makes bytes that Alloc clears distinguishable from bytes it leaves alone.
    std::memset(indexPool, 0xAB, sizeof indexPool);
    IndexBuffer ib;
    EXPECT_EQ(Alloc(indexPool, 0, 256, c.count, ib, c.bytesPerIndex, c.prim), c.units);
    EXPECT_EQ(ib.handle.GetSize(), c.bytes);
    EXPECT_EQ(ib.handle.headerAndSize & 0xFFF, 4u);
    const u8* list = ib.handle.displayList;
    // The leading no-operation byte brings the header to 1 + 1 + 2 = 4 bytes, so the indices start
    // at byte 4.
    EXPECT_EQ(list[0], 0);  // no operation
    EXPECT_EQ(list[1], static_cast<u8>(c.prim));
    EXPECT_EQ((list[2] << 8) | list[3], static_cast<int>(c.count));
    // The last 32 bytes are cleared, except where they hold the header. For 40 indices of 6 bytes
    // clearing starts at 224 although the indices reach byte 244, so indices must be written after
    // Alloc and not before.
    for (u32 i = c.bytes - 32 > 4 ? c.bytes - 32 : 4; i < c.bytes; ++i) EXPECT_EQ(list[i], 0) << i;
  }
  // Unindexed write-gather blocks get neither header nor cleared tail.
  std::memset(indexPool, 0xAB, sizeof indexPool);
  IndexBuffer ib;
  EXPECT_EQ(Alloc(indexPool, 0, 256, 14, ib, 2, PRIM_WII_UNINDEXED_WRITEGATHER), 16);
  EXPECT_EQ(ib.handle.displayList[0], 0xAB);
  EXPECT_EQ(ib.handle.displayList[31], 0xAB);
  // The list needs 16 units and only 256 - 250 = 6 are left.
  EXPECT_EQ(Alloc(indexPool, 250, 256, 14, ib, 2, PRIM_TRILIST), -1);
}

TEST(BuildMemoryTest, HalvesSwapAndAFullHalfAnswersNull) {
  BuildBuffer<2> b;
  b.Startup(256, 64, 1);
  u8* first = b.current.vertexMem;
  VertexBuffer vb;
  ASSERT_NE(b.Alloc(vb, 100), nullptr);
  IndexBuffer ib;
  // 10 x 2 + 4 = 24 bytes round up to 32, which are the 16 units counted below.
  ASSERT_NE(b.Alloc(ib, 10, 2, PRIM_TRILIST), nullptr);
  EXPECT_EQ(b.current.vertexSize, 160u);
  EXPECT_EQ(b.current.indexCount, 16u);
  // The null answer is the only sign of a full half, so callers have to check it before writing.
  EXPECT_EQ(b.Alloc(vb, 100), nullptr);  // 160 + 160 > 256
  EXPECT_EQ(b.current.vertexSize, 160u);  // a refusal moves nothing
  b.Swap();
  EXPECT_NE(b.current.vertexMem, first);
  // Swapping resets both counters of the half it moves to, so blocks handed out from that half
  // earlier are overwritten from then on.
  EXPECT_EQ(b.current.vertexSize, 0u);
  EXPECT_EQ(b.current.indexCount, 0u);
  b.Swap();
  // With two halves the second swap comes back to the first, so a block lasts until its half comes
  // round again.
  EXPECT_EQ(b.current.vertexMem, first);
  b.Shutdown();
  EXPECT_EQ(b.current.vertexMem, nullptr);
}

// An effect, a material and the static builder of one mesh, its buffers
// borrowed from an "asset".
class StaticBuilderTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    ASSERT_TRUE(shader.Create(1, 0));
    effect.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16);
    // The parameter has to be added before Create, and the material and the parameter block are
    // made from the finished effect.
    ASSERT_TRUE(effect.Create());
    material = std::make_unique<TestSupport::MaterialKit>(effect.effect);
    defaults = std::make_unique<TestSupport::ParamBlock>(effect.effect, EXPOSURE_RENDERABLE);
    defaults->Get()->Set<Math::Vector4>(0, Math::Vector4(0.25f, 0.5f, 0.75f, 1.0f));
    Renderable::RenderAttrib attrib;
    attrib.spaceFilter = 5;
    // The two vectors differ in w (2 and 3), so a bound sphere of radius 2 shows that the first
    // one reached the geometry.
    builder.Create(&effect.effect, &material->material, nullptr, nullptr, PRIM_TRILIST, buffers, 1,
                   BroadBound{Math::Vector(-1, -1, -1), Math::Vector(1, 1, 1)}, Math::Vector4(0, 0, 0, 2),
                   Math::Vector4(0, 0, 0, 3), attrib, 80.0f, 30.0f, 0, 1, 0, 0xFFFFFFFF, 2, defaults->Get(), fixed);
  }

  TestSupport::ShaderKit shader;
  // Takes the shader's address, so the shader is declared before it.
  TestSupport::EffectKit effect{{&shader.shader}};
  std::unique_ptr<TestSupport::MaterialKit> material;
  std::unique_ptr<TestSupport::ParamBlock> defaults;
  VertexBuffer buffers[1];
  // Handed to the builder together with buffers; both are declared ahead of it and so outlive it.
  FixedVertexBuffer fixed[1];
  StaticBuilder builder;
};

TEST_F(StaticBuilderTest, TheEmbeddedGeometryTakesTheAssetsValues) {
  Geometry& g = builder.geom;
  EXPECT_EQ(g.GetType(), Node::T_StaticGeometry);
  EXPECT_FALSE(g.IsDynamic());
  EXPECT_EQ(g.builder, &builder);
  EXPECT_FALSE(g.degenerateBound);
  EXPECT_FLOAT_EQ(g.boundSphere.w, 2.0f);
  EXPECT_EQ(g.lodMax, 1);
  EXPECT_FLOAT_EQ(g.offDist, 80.0f);
  EXPECT_EQ(g.wiiIndexStride, 2);
  EXPECT_EQ(g.wiiGeomStateOp, effect.effect.GetWiiGeomStateOp());
  EXPECT_EQ(builder.GetMaterial(), &material->material);
  int align = 0;
  // Zero, because the geometry is a member of the builder: CreateGeometry returns that member and
  // ignores the memory it is given.
  EXPECT_EQ(builder.GetCreateGeometrySize(align), 0);
  u8 anything[8];
  EXPECT_EQ(builder.CreateGeometry(anything, 8), &g);
  EXPECT_EQ(builder.colltree.triangleCount, 0u);
}

TEST_F(StaticBuilderTest, BuffersAreBorrowedAndReplacedBuffersAreNotFreed) {
  alignas(32) static u16 indicesA[32], indicesB[32];
  alignas(32) static u8 vertsA[64], vertsB[64];
  void* listsA[1] = {vertsA};
  void* listsB[1] = {vertsB};
  const s32 sizes[1] = {64};
  // The 64 index bytes are the 32 elements of indicesA.
  builder.SetBuffers(StaticBuilder::BufferInfo{indicesA, listsA, sizes, 64});
  EXPECT_EQ(builder.geom.indexInfo.indexBuffer.handle.displayList, reinterpret_cast<u8*>(indicesA));
  EXPECT_EQ(builder.geom.indexInfo.indexBuffer.handle.GetSize(), 64u);
  EXPECT_EQ(builder.geom.vertexBuffers[0].handle, reinterpret_cast<u32*>(vertsA));
  // Zero owned bytes mark the buffer as borrowed. The arrays here are static, so an attempt to
  // free one on replacement would be an error.
  EXPECT_EQ(fixed[0].ownBufferSize, 0);
  builder.SetBuffers(StaticBuilder::BufferInfo{indicesB, listsB, sizes, 64});
  EXPECT_EQ(builder.geom.vertexBuffers[0].handle, reinterpret_cast<u32*>(vertsB));
  // Attach and detach go with the builder; detaching unbinds.
  builder.Attach();
  EXPECT_TRUE(builder.geom.Attached());
  builder.Detach();
  EXPECT_FALSE(builder.geom.Attached());
  EXPECT_FALSE(builder.indexBuffer.Bound());
  EXPECT_FALSE(fixed[0].Bound());
}

TEST_F(StaticBuilderTest, RenderablesTakeTheirParametersOrTheDefaults) {
  int align = 0;
  const int size = builder.GetCreateRenderableSize(align);
  EXPECT_EQ(align, 16);
  // The renderable is rounded up to 16 bytes and its 16 bytes of parameters follow in the same
  // block.
  EXPECT_EQ(size, static_cast<int>((sizeof(Renderable) + 15) & ~size_t{15}) + 16);
  // The size is a multiple of 16, so the second renderable, placed right behind the first, is
  // aligned as well.
  TestSupport::Aligned32 mem(static_cast<size_t>(size) * 2);
  Renderable* a = builder.CreateRenderable(mem.data, size, &builder.geom, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->geom, &builder.geom);
  EXPECT_EQ(a->viewAttrib.spaceFilter, 5);
  EXPECT_FLOAT_EQ(a->localColorMul.z, 0.75f);  // the builder's defaults
  EXPECT_NE(a->paramData, defaults->Get());    // a copy
  TestSupport::ParamBlock own(effect.effect, EXPOSURE_RENDERABLE);
  own.Get()->Set<Math::Vector4>(0, Math::Vector4(1, 0, 0, 1));
  Renderable* b = builder.CreateRenderable(mem.data + size, size, &builder.geom, own.Get());
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->localColorMul.x, 1.0f);
  EXPECT_FLOAT_EQ(b->localColorMul.y, 0.0f);
  TestSupport::ReportCapture reports;
  // Short by exactly the parameter block. The memory is where a still lives, so the refusal has to
  // come before anything is written.
  EXPECT_EQ(builder.CreateRenderable(mem.data, size - 16, &builder.geom, nullptr), nullptr);
  EXPECT_TRUE(reports.Has("too small"));
  builder.DestroyRenderable(a);
  builder.DestroyRenderable(b);
}

// A shape: four vertices of 16 bytes and a line strip through them.
struct Arrow {
  int calls = 0;
  bool sawNull = false;
  // Called through buildCB with buildContext as its context. It writes the indices 0 to count - 1
  // in big-endian order, as the display list holds them, and marks every vertex byte with 0x11.
  static void Fill(void* context, ShapeGeometry* g, u16* indices, void* vertices) {
    auto* self = static_cast<Arrow*>(context);
    ++self->calls;
    if (!indices || !vertices) self->sawNull = true;
    for (int i = 0; i < g->GetIndexCount(); ++i) Platform::StoreBE<u16>(reinterpret_cast<u8*>(&indices[i]), static_cast<u16>(i));
    std::memset(vertices, 0x11, static_cast<size_t>(g->vertexCount * g->vertStride));
  }
};

TEST_F(StaticBuilderTest, ShapesAreFilledFromBuildMemoryAndSkippedWhenItIsUsedUp) {
  ShapeBuilder shapes;
  shapes.Create(&effect.effect, &material->material, nullptr, nullptr, Renderable::RenderAttrib{}, nullptr);
  int align = 0;
  const int size = shapes.GetCreateGeometrySize(align);
  EXPECT_EQ(align, 4);
  TestSupport::Aligned32 mem(static_cast<size_t>(size));
  auto* g = static_cast<ShapeGeometry*>(shapes.CreateGeometry(mem.data, size));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetType(), Node::T_ShapeGeometry);
  EXPECT_TRUE(g->IsDynamic());
  EXPECT_EQ(g->primType, PRIM_LINESTRIP);
  // Half the diagonal of a unit cube: the square root of 3 x 0.5 x 0.5.
  EXPECT_FLOAT_EQ(g->boundSphere.w, 0.8660254f);
  EXPECT_FLOAT_EQ(g->bbound.upper.x, 0.5f);
  // The pointer leads into the geometry itself, so a geometry copied bytewise elsewhere would
  // still refer to the old one.
  EXPECT_EQ(g->vertexBuffers, &g->vertBuffer);
  Arrow arrow;
  g->buildCB = Arrow::Fill;
  g->buildContext = &arrow;
  g->vertStride = 16;
  g->vertexCount = 4;
  g->SetIndexCount(4);

  // A build takes 4 x 16 + 32 = 96 vertex bytes and 16 of the 64 index units, so vertices run out
  // at the third build while there is still room for indices.
  g_renderBuildBuffer.Startup(4 * 64, 64, 1);
  shapes.Build(g);
  EXPECT_EQ(arrow.calls, 1);
  const u8* list = g->indexInfo.indexBuffer.handle.displayList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1], static_cast<u8>(PRIM_LINESTRIP));
  // Past the 4-byte header, this is the fourth 2-byte index.
  EXPECT_EQ(Platform::LoadBE<u16>(list + 4 + 2 * 3), 3);
  EXPECT_EQ(reinterpret_cast<u8*>(g->vertBuffer.handle)[0], 0x11);
  // 96 of the 256 vertex bytes a build: the third finds the half used up.
  // It is skipped, the callback never sees null and the geometry keeps no
  // list of an older frame; one report a frame.
  TestSupport::FreshFrame frame;
  TestSupport::ReportCapture reports;
  shapes.Build(g);
  EXPECT_EQ(arrow.calls, 2);
  shapes.Build(g);
  shapes.Build(g);
  EXPECT_FALSE(arrow.sawNull);
  // The pointer is cleared and not left at the second build's list, whose memory belongs to that
  // build.
  EXPECT_EQ(g->indexInfo.indexBuffer.handle.displayList, nullptr);
  EXPECT_EQ(arrow.calls, 2);
  EXPECT_TRUE(reports.Has("used up")) << reports.text();
  // Finding the same place from both ends means the text occurs once, although two builds were
  // skipped.
  EXPECT_EQ(reports.text().find("used up"), reports.text().rfind("used up"));
  g_renderBuildBuffer.Shutdown();
  shapes.DestroyGeometry(g);
}

TEST(WriteGatherTest, ADisplayListWrittenThroughThePipeDrawsWhatWasSent) {
  Platform::GX::Reset();
  Platform::GX::Recorder recorder;  // the draw is read from the log
  alignas(32) static u8 list[64];
  std::memset(list, 0xEE, sizeof list);
  // Until the pipe is restored, what the GX calls send lands in list as bytes and does not reach
  // the drawing side.
  GXRedirectWriteGatherPipe(list);
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  GXPosition3f32(1.0f, 2.0f, 3.0f);
  GXColor1u32(0x11223344);
  GXTexCoord2f32(0.25f, 0.5f);
  GXPosition3f32(-1.0f, -2.0f, -3.0f);
  GXColor1u32(0x55667788);
  GXTexCoord2f32(0.75f, 1.0f);
  GXEnd();
  GXRestoreWriteGatherPipe();
  EXPECT_TRUE(Platform::GX::CurrentFrame().draws.empty());  // nothing was drawn
  EXPECT_EQ(list[0], GX_LINES);
  EXPECT_EQ(Platform::LoadBE<u16>(list + 1), 2);
  EXPECT_FLOAT_EQ(Platform::LoadBE<f32>(list + 3), 1.0f);
  // One opcode byte and a 2-byte count, then two vertices of position, colour and texture
  // coordinate: 3 + 2 x 24 = 51 bytes.
  const u32 written = 3 + 2 * (12 + 4 + 8);
  EXPECT_EQ(list[written], 0xEE);
  // The call below runs all 64 bytes, so the 13 left over must not keep their marker, which would
  // be read as commands.
  std::memset(list + written, 0, sizeof list - written);  // no-operation padding

  // The list holds no vertex layout of its own. These settings must match the order and sizes in
  // which the vertices were written, or the bytes would be split up wrongly.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  GXCallDisplayList(list, sizeof list);
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  ASSERT_EQ(f.draws.size(), 1u);
  const Platform::GX::Draw& d = f.draws[0];
  EXPECT_EQ(d.primitive, static_cast<u32>(GX_LINES));
  ASSERT_EQ(d.vertices.size(), 2u);
  EXPECT_FLOAT_EQ(d.vertices[0].pos[2], 3.0f);
  EXPECT_EQ(d.vertices[0].color, 0x11223344u);
  EXPECT_FLOAT_EQ(d.vertices[1].tex[0], 0.75f);
  EXPECT_FLOAT_EQ(d.vertices[1].pos[1], -2.0f);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  // A list whose bytes are not commands is misuse, and draws nothing.
  list[0] = 0x61;
  GXCallDisplayList(list, sizeof list);
  // Still the one draw from before, so the bad list added none.
  EXPECT_EQ(Platform::GX::CurrentFrame().draws.size(), 1u);
  EXPECT_EQ(Platform::GX::MisuseCount(), 1);
}

}  // namespace
