// Polygonal volumes: the flat-floored prism, its inside test by the
// half-open crossing rule, and segments touching it.
#include "Game/World/zPolygonalVolume.h"

#include "Core/x/xString.h"
#include "Platform/BigEndian.h"
#include "Engine/Util/RTTID.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <cstring>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A volume over the given points (x, y, z) and height.
class Volume {
 public:
  // The volume keeps the address of the asset member and rereads it on a reset, so a Volume must
  // stay where it was built. Square returns a temporary, which C++17 builds straight into the
  // caller's variable without a move. The asset is filled in first because Setup takes the points
  // and height from it.
  Volume(const std::vector<xVec3>& pts, float h) : points(pts.size()) {
    for (size_t i = 0; i < pts.size(); ++i) points[i] = Vuva::PVPoint{pts[i].x, pts[i].y, pts[i].z};
    asset.base.id = 0x55;
    asset.Bounds.Points.count = static_cast<u32>(points.size());
    asset.Bounds.Points.data = points.empty() ? nullptr : points.data();
    asset.Height = h;
    volume = std::make_unique<zPolygonalVolume>(nullptr, &asset);
    volume->Setup();
  }
  zPolygonalVolume* operator->() { return volume.get(); }

  // The asset points into this vector: an element may be changed in place, but growing the vector
  // would leave that pointer dangling. Members are destroyed in reverse order, so the volume goes
  // before the data it reads.
  std::vector<Vuva::PVPoint> points;
  Vuva::zPolygonalVolumeAsset asset{};
  std::unique_ptr<zPolygonalVolume> volume;
};

// The square 0..4 in x and z, floor 1, height 2.
Volume Square() { return Volume({{0, 1, 0}, {4, 1, 0}, {4, 1, 4}, {0, 1, 4}}, 2.0f); }

TEST(PolygonalVolume, PointsInsideByHeightAndTheHalfOpenEdgeRule) {
  Volume v = Square();
  struct Case {
    xVec3 p;
    bool inside;
  } cases[] = {
      {{2, 2, 2}, true},       {{2, 1, 2}, true},  // exactly on the floor
      {{2, 3, 2}, true},                           // exactly at the top
      {{2, 0.999f, 2}, false}, {{2, 3.001f, 2}, false},
      {{0, 2, 2}, false},  // on the left edge: at or left of both side edges, toggled twice
      {{4, 2, 2}, true},   // on the right edge: only the right edge toggles
      {{2, 2, 0}, true},   // on the near edge: its z is the lower end of the side edges
      {{2, 2, 4}, false},  // on the far edge: the half-open span leaves it out
      {{5, 2, 2}, false},      {{-1, 2, 2}, false},
  };
  // A point toggles on an edge when its z is in the edge's half-open span and its x is at or left
  // of the edge; an odd count is inside. At z 2, x 2 toggles only on the side at x 4, x -1 on both
  // sides and x 5 on neither. The near and far edges keep one z, so their span is empty and they
  // never toggle.
  for (const Case& c : cases)
    EXPECT_EQ(v->IsPointInVolume(&c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(PolygonalVolume, PointsAtDifferentHeightsMakeAFlatFloorAtTheLowest) {
  Volume v({{0, 5, 0}, {4, 2, 0}, {4, 7, 4}, {0, 3, 4}}, 1.0f);
  EXPECT_FLOAT_EQ(v->minY, 2.0f);
  for (int i = 0; i < v->vertexCount; ++i) EXPECT_FLOAT_EQ(v->vertices[i].y, 2.0f);
  EXPECT_FLOAT_EQ(v->lower.y, 2.0f);
  EXPECT_FLOAT_EQ(v->upper.y, 3.0f);
  EXPECT_FLOAT_EQ(v->upper.x, 4.0f);
  // The lowest corner, 2, plus the height of 1 puts the top at 3. Height 3.5 is therefore outside,
  // although two of the asset's corners (5 and 7) lie above it.
  const xVec3 low{1, 2.5f, 1}, high{1, 3.5f, 1};
  EXPECT_TRUE(v->IsPointInVolume(&low));
  EXPECT_FALSE(v->IsPointInVolume(&high));
}

TEST(PolygonalVolume, SegmentsTouchingThePrism) {
  Volume v = Square();
  struct Case {
    const char* what;
    xVec3 start, end;
    bool hit, endInside;
  } cases[] = {
      {"outside to inside", {-2, 2, 2}, {2, 2, 2}, true, true},
      {"inside to outside", {2, 2, 2}, {-2, 2, 2}, true, false},
      {"through a wall and out the other", {-2, 2, 2}, {6, 2, 2}, true, false},
      {"down through top and floor", {2, 5, 2}, {2, -1, 2}, true, false},
      {"up through floor and top", {2, -1, 2}, {2, 5, 2}, true, false},
      {"wholly above", {2, 4, 2}, {3, 5, 2}, false, false},
      {"wholly below", {2, 0, 2}, {3, -1, 2}, false, false},
      {"beside it", {6, 2, -2}, {6, 2, 6}, false, false},
      {"past a corner", {-1, 2, 3}, {1, 2, 6}, false, false},
  };
  // The last row misses narrowly: it crosses x = 0 at z 4.5, beyond the end of the left wall, and
  // z = 4 at x -1/3, short of the far wall.
  for (const Case& c : cases) {
    // Starts as the opposite of the wanted answer, so a call that leaves it unwritten fails the
    // row.
    bool endInside = !c.endInside;
    EXPECT_EQ(v->RayHitsVolume(c.start, c.end, endInside), c.hit) << c.what;
    EXPECT_EQ(endInside, c.endInside) << c.what;
  }
}

TEST(PolygonalVolume, TheSegmentPlaneTest) {
  const xVec3 up{0, 1, 0}, origin{0, 0, 0};
  xVec3 out{};
  EXPECT_TRUE(zPolygonalVolume::LineSegmentIntersectsPlane({1, 2, 3}, {1, -2, 3}, up, origin, out));
  EXPECT_FLOAT_EQ(out.y, 0.0f);
  EXPECT_FLOAT_EQ(out.x, 1.0f);
  EXPECT_TRUE(zPolygonalVolume::LineSegmentIntersectsPlane({1, -2, 3}, {1, 2, 3}, up, origin, out))
      << "either direction crosses";
  EXPECT_FALSE(zPolygonalVolume::LineSegmentIntersectsPlane({1, 1, 3}, {5, 1, 3}, up, origin, out)) << "parallel";
  // The line carried on would meet the plane, but the segment ends at y 1, still above it.
  EXPECT_FALSE(zPolygonalVolume::LineSegmentIntersectsPlane({1, 2, 3}, {1, 1, 3}, up, origin, out)) << "short";
}

TEST(PolygonalVolume, AVolumeWithoutPointsHoldsNothing) {
  Volume v({}, 3.0f);
  const xVec3 p{0, 0, 0};
  // True on entry, so the check below shows that a miss also writes the result.
  bool endInside = true;
  EXPECT_FALSE(v->IsPointInVolume(&p));
  EXPECT_FALSE(v->RayHitsVolume({0, -1, 0}, {0, 1, 0}, endInside));
  EXPECT_FALSE(endInside);
}

TEST(PolygonalVolume, ResetEventBringsBackTheAssetsPolygon) {
  Volume v = Square();
  v->vertices[0] = xVec3{-10, 1, -10};
  v->eventFunc(nullptr, v.volume.get(), xStrHash("Reset"), nullptr);
  EXPECT_FLOAT_EQ(v->vertices[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v->lower.x, 0.0f);
  v.points[1].x = 8.0f;  // the asset edited: a debug reset rereads it
  v->eventFunc(nullptr, v.volume.get(), xStrHash("DebugReset"), nullptr);
  EXPECT_FLOAT_EQ(v->upper.x, 8.0f);
  EXPECT_FLOAT_EQ(v->height, 2.0f);
}

TEST(PolygonalVolume, ARecordWrittenByTheToolsIsFixedUpOnceAndLoads) {
  Tools::SchemaWriter w(Vuva::kPolygonalVolumeRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", 0x77);
  root.Set("Height", 2.5);
  const float corners[][3] = {{0, 1, 0}, {3, 1, 0}, {0, 1, 3}};
  auto points = root.Embed("Bounds").Point("Points", 3);
  for (int i = 0; i < 3; ++i) points[i].Set("x", corners[i][0]).Set("y", corners[i][1]).Set("z", corners[i][2]);
  const std::vector<u8> written = w.Finish();
  std::vector<u8> store(written.size() + 16, 0);
  // Rounds up to the next multiple of 16, which skips at most 15 of the 16 spare bytes: an address
  // ending in 8 moves on by 8.
  u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t{15});
  std::memcpy(at, written.data(), written.size());
  // The fix-up works in place on the copied bytes, so the cast to the asset type below has to wait
  // for it, and store has to outlive the volume built over it.
  ASSERT_TRUE(Schema::Fix(Vuva::kPolygonalVolumeRecord, at, static_cast<u32>(written.size()),
                          Platform::AddressToWord(at)));
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("PolygonalVolume")), Util::RTTID_PolygonalVolume)
      << "the record is the type-table row's, so loading fixes it up";
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_PolygonalVolume].fixCB, nullptr);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_PolygonalVolume].createCB, nullptr);
  const auto* asset = reinterpret_cast<const Vuva::zPolygonalVolumeAsset*>(at);
  zPolygonalVolume volume(nullptr, asset);
  volume.Setup();
  EXPECT_EQ(volume.id, 0x77u);
  ASSERT_EQ(volume.vertexCount, 3);
  EXPECT_FLOAT_EQ(volume.height, 2.5f);
  // The corners form a triangle whose long side is x + z = 3. The first point sums to 1 and is
  // inside; the second sums to 5 and is outside, though it lies within the bounding box of 0..3.
  // Height 2 is between floor 1 and top 3.5 for both.
  const xVec3 in{0.5f, 2.0f, 0.5f}, out{2.5f, 2.0f, 2.5f};
  EXPECT_TRUE(volume.IsPointInVolume(&in));
  EXPECT_FALSE(volume.IsPointInVolume(&out));
}

}  // namespace
