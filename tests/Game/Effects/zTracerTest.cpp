// Tracers: a travelling streak's tail and head along its line, its head held
// at the end while the tail follows; a beam's fade; a tracer without
// prototype; taking from the pool of 64; the record through its typed-slot
// case.
#include "Game/Effects/zTracer.h"

#include "Core/x/xString.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/World/Entity.h"
#include "Game/Scene/zViewport.h"
#include "Platform/BigEndian.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tracer_test {
namespace {

// Fields not set here stay zero. Speed and length shape a streak, while a beam's life comes from
// its duration. The width of 1 plays no part in the tail and head positions that the tests read.
TracerAsset Asset(u8 type, float speed, float length, float duration) {
  TracerAsset a{};
  a.TracerType = type;
  a.Speed = speed;
  a.Length = length;
  a.Duration = duration;
  a.Width = 1;
  return a;
}

// Runs the shared pool without a renderer. The tests set a tracer's timer or step the pool, then
// read the tail and head it last drew; a null asset marks a tracer that has ended.
class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override { zTracerPool::Get().Reset(); }
  void TearDown() override {
    // The pool outlives the test, but the assets are locals of the test bodies and the prototype
    // is a member here, so no tracer may go on pointing at them.
    for (zTracer& t : zTracerPool::Get().tracerPool) t.Reset();
  }
  // The tracer keeps the asset's address, so the asset must live as long as the tracer is updated.
  // The line runs along z from z = 0, which makes a drawn z equal to the distance from the start.
  // A streak ends by totalDistance, a beam at endPos.
  zTracer* Fire(const TracerAsset& a, float totalDistance) {
    zTracer* t = zTracerPool::Get().Take();
    EXPECT_NE(t, nullptr);
    t->asset = &a;
    t->immProto = &proto;
    t->startPos = {1, 0, 0};
    t->tracerDir = {0, 0, 1};
    t->endPos = {1, 0, 30};
    t->totalDistance = totalDistance;
    return t;
  }
  // Frames of dt, the last one ending at t seconds.
  static void Run(float from, float to, float dt) {
    // The half frame of slack absorbs rounding in the summed time: Run(0, 5, 0.1f) makes 50
    // frames, even if the sum lands just under 5.
    for (float at = from; at + dt * 0.5f < to; at += dt) zTracerPool::Get().Update(dt);
  }

  // Declared before proto, which is given its address when it is built.
  World::EntityHandleBase handle{};
  World::ImmediatePrototypeEntity proto{&handle};  // no geometry: nothing reaches a scene
};

TEST_F(TracerTest, AStreakTravelsAtItsSpeedHoldsItsHeadAtTheEndAndEndsThere) {
  const TracerAsset a = Asset(TracerAsset::kStreak, 100, 5, 0);
  zTracer* t = Fire(a, 50);
  // A frame draws at the time at its start, then adds its dt.
  t->timer = 0.2f;
  zTracerPool::Get().Update(0.01f);
  EXPECT_NEAR(t->drawnTail.z, 20.0f, 1e-4f) << "tail 20 units out after 0.2 s";
  EXPECT_NEAR(t->drawnHead.z, 25.0f, 1e-4f) << "head 5 ahead";
  EXPECT_EQ(t->drawnTail.x, 1.0f) << "along the line from the start";
  EXPECT_NEAR(t->timer, 0.21f, 1e-6f);
  // At 0.48 s the tail is 48 out and the head would be at 53, past the total distance of 50, so it
  // is held there and the streak shortens to 2.
  t->timer = 0.48f;
  zTracerPool::Get().Update(0.01f);
  EXPECT_NEAR(t->drawnHead.z, 50.0f, 1e-4f) << "the head stops at the end";
  EXPECT_NEAR(t->drawnTail.z, 48.0f, 1e-4f) << "the tail follows";
  zTracerPool::Get().Update(0.01f);
  ASSERT_EQ(t->asset, &a) << "still there at 0.49 s";
  EXPECT_NEAR(t->drawnTail.z, 49.0f, 1e-4f);
  // Set outright, because 0.48 plus two steps of 0.01 might round to just under 0.5. The tail
  // would now be at 50, the full distance, which ends the streak.
  t->timer = 0.5f;
  zTracerPool::Get().Update(0.01f);
  EXPECT_EQ(t->asset, nullptr) << "ended at 0.5 s";
  // The end is decided before drawing, so the tail of the frame before is still there.
  EXPECT_NEAR(t->drawnTail.z, 49.0f, 1e-4f) << "without drawing";
}

TEST_F(TracerTest, AStreakStartsItsTailAtTheStartOffset) {
  const TracerAsset a = Asset(TracerAsset::kStreak, 100, 5, 0);
  zTracer* t = Fire(a, 50);
  // The offset moves only the tail. The head is still measured from the start, so the first frame
  // shows a streak 2 long, from 3 to 5.
  t->startOffset = 3;
  zTracerPool::Get().Update(0.01f);
  EXPECT_EQ(t->drawnTail.z, 3.0f);
  EXPECT_EQ(t->drawnHead.z, 5.0f);
}

TEST_F(TracerTest, ABeamFadesOverItsDurationThenEnds) {
  // Alpha is 255 times the share of time left, with the fraction dropped: at 0.0625 s, 255 * 0.75
  // = 191.25 gives 191, and at 0.125 s, 127.5 gives 127. Steps of 1/16 s add up without rounding,
  // so the timer is exactly 0.25 at the fifth update.
  const TracerAsset a = Asset(TracerAsset::kBeam, 0, 0, 0.25f);
  zTracer* t = Fire(a, 0);
  t->startOffset = 2;
  struct Step {
    float dt;
    int alpha;
  };
  // Each frame draws with the time at its start.
  for (const Step& s : {Step{0.0625f, 255}, Step{0.0625f, 191}, Step{0.0625f, 127}, Step{0.0625f, 63}}) {
    zTracerPool::Get().Update(s.dt);
    ASSERT_EQ(t->asset, &a);
    EXPECT_EQ(t->color.a(), s.alpha);
    EXPECT_EQ(t->color.r(), 255) << "only the alpha changes";
    EXPECT_EQ(t->drawnTail.z, 2.0f);
    // The total distance is 0 here, so the head can only have come from endPos.
    EXPECT_EQ(t->drawnHead.z, 30.0f) << "from the offset to the end point";
  }
  zTracerPool::Get().Update(0.0625f);
  EXPECT_EQ(t->asset, nullptr) << "gone after a quarter second";
}

TEST_F(TracerTest, ATracerWithoutPrototypeIsNeverDrawnAndNeverEnds) {
  const TracerAsset a = Asset(TracerAsset::kStreak, 100, 5, 0.1f);
  zTracer* t = Fire(a, 10);
  t->immProto = nullptr;
  // Five seconds is far past the 0.1 s this streak would need for its 10 units. The timer does not
  // even start, so a prototype set later would find the streak at its beginning.
  Run(0, 5, 0.1f);
  EXPECT_EQ(t->asset, &a);
  EXPECT_EQ(t->timer, 0.0f);
  EXPECT_EQ(t->drawnHead.z, 0.0f) << "never drawn";
}

TEST_F(TracerTest, ThePoolHandsOutSixtyFourAndResetFreesThem) {
  const TracerAsset a = Asset(TracerAsset::kStreak, 1, 1, 0);
  for (int i = 0; i < zTracerPool::kTracers; ++i) {
    zTracer* t = zTracerPool::Get().Take();
    ASSERT_EQ(t, &zTracerPool::Get().tracerPool[i]) << "the first free one";
    // The asset is set as a real shot would set it, so that the next request has to move on to the
    // following slot.
    t->asset = &a;
  }
  EXPECT_EQ(zTracerPool::Get().Take(), nullptr) << "the 65th request gets none";
  // Dirties one slot in the middle, to show that a reset restores the colour as well as freeing
  // the tracer.
  zTracerPool::Get().tracerPool[7].color.rgba = 0x11223344;
  zTracerPool::Get().Reset();
  EXPECT_EQ(zTracerPool::Get().Take(), &zTracerPool::Get().tracerPool[0]);
  EXPECT_EQ(zTracerPool::Get().tracerPool[7].color.rgba, 0xFFFFFFFFu) << "reset to white";
}

TEST_F(TracerTest, TheRecordIsATypedSlotCaseLaidOutByTheTools) {
  Tools::SchemaWriter w(kTracerAssetRecord);
  w.Root().SetU64("ModelUID", 0x1234).Set("Width", 0.5).Set("Length", 4.0).Set("TracerType", 1);
  w.Root().Set("TracerGeoType", 1).Set("Duration", 0.25).Set("Speed", 80.0);
  std::vector<u8> blob = w.Finish();
  ASSERT_GE(blob.size(), sizeof(TracerAsset));
  // Fixed in place as the typed-slot case of its name; refused when cut short.
  std::vector<u64> store(blob.size() / 8 + 1);
  // Copied into 64-bit words so that the record is aligned for the in-place fix and the cast
  // below; the extra word covers a size that is not a multiple of 8.
  std::memcpy(store.data(), blob.data(), blob.size());
  const int hash = static_cast<int>(xStrHash("TracerAsset"));
  // Tried first, on the same bytes as the good call, so a refusal must also leave the record fit
  // to be fixed afterwards.
  EXPECT_FALSE(Vuva::FixWmlType(Platform::AddressToWord(store.data()), hash, store.data(), sizeof(TracerAsset) - 8));
  ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(store.data()), hash, store.data(), sizeof(TracerAsset)));
  const TracerAsset& a = *reinterpret_cast<const TracerAsset*>(store.data());
  EXPECT_EQ(static_cast<u64>(a.ModelUID), 0x1234u);
  EXPECT_EQ(static_cast<float>(a.Width), 0.5f);
  EXPECT_EQ(a.TracerType, 1);
  EXPECT_EQ(a.TracerGeoType, 1);
  EXPECT_EQ(static_cast<float>(a.Duration), 0.25f);
  EXPECT_EQ(static_cast<float>(a.Speed), 80.0f);
  // Compares addresses: the lookup by name must give the very record the writer used, so tools and
  // loader share one layout.
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("TracerAsset")), &kTracerAssetRecord);
}

// Drawn through a real immediate prototype into the primary scene: two
// quads per frame, the second across the camera's up row (or the diagonal
// of its side and up rows).
class TracerDrawTest : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kGeometry = 0xA10, kPrototype = 0xB10;
  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    frame.Start(0x160000, 0x20000);
    assets.AddShading();
    handle = assets.AddImmediatePrototype(kGeometry, kPrototype);
    World::WorldPrivate::primaryScene = &rig->scene;
    zViewport* v = zViewportGet3DViewport(0);
    // The viewport is shared with other tests, so its camera is kept here and put back in
    // TearDown.
    savedCamera = v->viewport3D.cameraMat;
    xMat4x3 cam;
    xMat4x3Identity(&cam);
    // With an identity camera the side row is x and the up row is y, so the expected corners can
    // be written down directly.
    v->viewport3D.cameraMat = Math::Matrix43(cam);
    zTracerPool::Get().Reset();
  }
  void TearDown() override {
    for (zTracer& t : zTracerPool::Get().tracerPool) t.Reset();
    zViewportGet3DViewport(0)->viewport3D.cameraMat = savedCamera;
    // The frame's nodes are detached while the scene and the prototype they were drawn from still
    // exist.
    Graphics::SceneGraph::DetachFrameNodes();
    World::WorldPrivate::primaryScene = nullptr;
    assets.Deactivate(handle);
    frame.Stop();
    StopRender();
  }
  World::ImmediateGeometryEntity* Geometry() const {
    return static_cast<World::ImmediatePrototypeEntity*>(handle->GetEntity())->GetImmediateGeometry(0);
  }

  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  World::EntityHandleBase* handle = nullptr;
  Math::Matrix43 savedCamera;
};

TEST_F(TracerDrawTest, TheSecondQuadLiesAcrossTheCamerasUpRowOrItsDiagonal) {
  struct Case {
    u8 geoType;
    float wx, wy;  // the second quad's half-width direction times half the width
  };
  const float d = 0.70710678f;
  // With a width of 2 the half width is 1, so a corner's offset is the direction itself. The
  // diagonal is side minus up scaled to length 1, hence d and -d.
  for (const Case& c : {Case{0, 0, 1}, Case{1, d, -d}}) {
    SCOPED_TRACE(static_cast<int>(c.geoType));
    TracerAsset a{};
    a.TracerType = TracerAsset::kStreak;
    a.TracerGeoType = c.geoType;
    a.Width = 2;
    a.Length = 5;
    a.Speed = 100;
    zTracer* t = zTracerPool::Get().Take();
    ASSERT_NE(t, nullptr);
    t->asset = &a;
    t->immProto = static_cast<World::ImmediatePrototypeEntity*>(handle->GetEntity());
    t->color.rgba = 0x11223344;
    t->tracerDir = {0, 0, 1};
    t->totalDistance = 50;
    t->timer = 0.1f;  // tail 10, head 15 out
    zTracerPool::Get().Update(0.01f);
    World::ImmediateGeometryEntity* g = Geometry();
    ASSERT_NE(g, nullptr);
    Graphics::Renderable* r = g->renderable;
    ASSERT_NE(r, nullptr) << "drawn this frame";
    EXPECT_EQ(r->viewportVisibleMask, 1u);
    // Six indices are two triangles, which is one quad.
    EXPECT_EQ(r->GetGeometry()->GetIndexCount(), 6);
    const auto* v = reinterpret_cast<const u8*>(r->GetGeometry()->vertexBuffers[0].handle);
    ASSERT_NE(v, nullptr);
    struct Vertex {
      float side, z, u, tv;
    };
    // The first two corners are at the tail, z = 100 * 0.1 = 10, and the last two at the head, 5
    // further on. The texture's second coordinate runs from 1 at the tail to 0 at the head.
    const Vertex want[4] = {{-1, 10, 0, 1}, {1, 10, 1, 1}, {-1, 15, 0, 0}, {1, 15, 1, 0}};
    for (int k = 0; k < 4; ++k) {
      // A vertex takes 24 bytes, stored big-endian: three floats of position, a 32-bit colour at
      // byte 12 and two floats of texture coordinates. Word 3 is therefore read as an integer, not
      // through the float helper.
      const u8* at = v + 24 * k;
      auto word = [&](int i) { return Platform::LoadBE<f32>(at + 4 * i); };
      EXPECT_NEAR(word(0), want[k].side * c.wx, 1e-5f) << k;
      EXPECT_NEAR(word(1), want[k].side * c.wy, 1e-5f) << k;
      EXPECT_NEAR(word(2), want[k].z, 1e-4f) << k;
      EXPECT_EQ(Platform::LoadBE<u32>(at + 12), 0x11223344u) << k;
      EXPECT_EQ(word(4), want[k].u) << k;
      EXPECT_EQ(word(5), want[k].tv) << k;
    }
    Graphics::SceneGraph::DetachFrameNodes();
    // The asset is local to this pass of the loop, so the tracer must let go of it before the next
    // case updates the whole pool.
    t->Reset();
  }
}

}  // namespace
}  // namespace tracer_test
