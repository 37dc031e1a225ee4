// Sound masks: the scene's occlusion geometry in the audio stand-in.
#include "Game/Sound/zSoundMask.h"

#include "Engine/Memory/Memory.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace sound_mask_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// A mask's record with its polygons and vertices in low memory.
class MaskRecord {
 public:
  // Polygons of `vertices` vertices each (4 unless listed).
  MaskRecord(u64 uid, int polygons, std::vector<u32> vertexCounts = {}) {
    // Listed counts stay as given and the missing ones become 4, so an empty list gives every
    // polygon four vertices. A list longer than the polygon count is cut.
    vertexCounts.resize(static_cast<size_t>(polygons), 4);
    // One block holds a 24-byte header, a 16-byte record per polygon and room for 8 vertices of 12
    // bytes per polygon. Three polygons take 24 + 48 + 288 = 360 bytes.
    const u32 size = 24 + 16 * static_cast<u32>(polygons) + 12 * 8 * static_cast<u32>(polygons);
    block_ = static_cast<u8*>(Memory::AllocGlobalHeap(size, Memory::GlobalHeap, eMemMgrTag_Audio, false));
    std::memset(block_, 0, size);
    auto* a = reinterpret_cast<Vuva::zSoundMaskAsset*>(block_);
    a->base.id = uid;
    a->polygonCount = static_cast<u32>(polygons);
    auto* polys = reinterpret_cast<Vuva::zSoundMaskPolygon*>(block_ + 24);
    a->polygons = polys;
    auto* verts = reinterpret_cast<BE<float>*>(block_ + 24 + 16 * polygons);
    for (int p = 0; p < polygons; ++p) {
      polys[p].vertexCount = vertexCounts[static_cast<size_t>(p)];
      // The stride is 24 floats, 8 vertices of three, whatever the polygon's own count, so
      // changing one count never moves another polygon's vertices.
      polys[p].vertices = verts + 24 * p;
      polys[p].directOcclusion = 0.5f;
      polys[p].reverbOcclusion = 0.25f;
      // Only x is filled in: vertex n of a polygon lies at (3n, 0, 0).
      for (int k = 0; k < 24; ++k) verts[24 * p + k] = static_cast<float>(k % 3 == 0 ? k : 0);
    }
    mask = std::make_unique<zSoundMask>(nullptr, a);
  }
  ~MaskRecord() {
    // The mask was built over the record inside the block, so it must go first. Left to member
    // destruction, it would outlive the memory freed on the next line.
    mask.reset();
    Memory::FreeGlobalHeap(block_, Memory::GlobalHeap);
  }
  MaskRecord(const MaskRecord&) = delete;
  MaskRecord& operator=(const MaskRecord&) = delete;
  std::unique_ptr<zSoundMask> mask;

 private:
  u8* block_;
};

class SoundMaskTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    // The geometry is created through the FMOD system, which this start-up pass makes.
    m().RenderStartup(2);
    ASSERT_NE(zSoundModule::fmodSystem, nullptr);
  }
  void TearDown() override {
    // A test may end with its geometry still built, as the failed build below does. With none left
    // the exit releases nothing, so it can run after every test.
    zSoundMask_SceneExit();
    SoundFixture::TearDown();
  }
};

TEST_F(SoundMaskTest, TwoMasksBecomeOneGeometryWithRoomForEveryPolygonAndOneMore) {
  MaskRecord three(1, 3), five(2, 5);
  const zSoundMask* masks[] = {three.mask.get(), five.mask.get()};
  zSoundMask_SceneSetup(masks, 2);
  const std::vector<Kit::Call> made = Kit::CallsOf(CallId::SystemCreateGeometry);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].arg, 9) << "8 polygons and one more";
  EXPECT_EQ(made[0].value, 36.0f) << "four vertices each";
  ASSERT_NE(zSoundMask::FmodGeometry, nullptr);
  EXPECT_EQ(Kit::CountCalls(CallId::GeometryAddPolygon), 8);
  const Kit::GeometryState g = Kit::Geometry(zSoundMask::FmodGeometry);
  EXPECT_EQ(g.polygons, 8);
  // Only vertices really added count: 8 polygons of 4 give 32, although room for 36 was asked for.
  EXPECT_EQ(g.vertices, 32);
  EXPECT_TRUE(g.active);

  zSoundMask_SceneExit();
  EXPECT_EQ(zSoundMask::FmodGeometry, nullptr);
  EXPECT_EQ(Kit::CountCalls(CallId::GeometryRelease), 1);
  EXPECT_EQ(Kit::State().geometries, 0);
  zSoundMask_SceneExit();
  EXPECT_EQ(Kit::CountCalls(CallId::GeometryRelease), 1) << "nothing left to release";
}

TEST_F(SoundMaskTest, ShortPolygonsAreSkippedAFailureStopsTheBuildingAndNoMasksMakeNoGeometry) {
  zSoundMask_SceneSetup(nullptr, 0);
  EXPECT_EQ(Kit::CountCalls(CallId::SystemCreateGeometry), 0);

  MaskRecord mixed(1, 3, {4, 3, 4});
  const zSoundMask* one[] = {mixed.mask.get()};
  zSoundMask_SceneSetup(one, 1);
  EXPECT_EQ(Kit::CountCalls(CallId::GeometryAddPolygon), 2) << "the 3-vertex polygon is skipped";
  EXPECT_TRUE(Kit::Geometry(zSoundMask::FmodGeometry).active);
  zSoundMask_SceneExit();

  // The first build's calls are dropped, so the counts below belong to the second build over the
  // same mask.
  Kit::ClearCalls();
  Kit::InjectResult(CallId::GeometryAddPolygon, FMOD_ERR_INVALID_PARAM);
  zSoundMask_SceneSetup(one, 1);
  EXPECT_EQ(Kit::CountCalls(CallId::GeometryAddPolygon), 1) << "the first failure ends the building";
  // A failed build leaves its geometry in place but inactive; the fixture's tear-down releases it.
  EXPECT_EQ(Kit::CountCalls(CallId::GeometrySetActive), 0);
  EXPECT_FALSE(Kit::Geometry(zSoundMask::FmodGeometry).active);
}

}  // namespace
}  // namespace sound_mask_test
