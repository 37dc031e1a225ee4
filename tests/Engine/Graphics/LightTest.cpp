// Light kits and their shared lookup textures, point and spot lights from
// their records, light sectors and the lights a renderable takes from them.
#include "Engine/Graphics/Light.h"

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/LightKitTexture.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;

// Compares the floats exactly, with no tolerance, so it suits values that are copied or exact in
// binary, such as 1/4 = 0.25. A computed sine or direction needs EXPECT_NEAR instead.
bool Same(const Math::Vector4& a, const Math::Vector4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Counts by walking from Begin until the iterator yields null, so the result comes from the links
// of the tree itself and not from a stored size.
template <typename Tree>
int CountOf(const Tree& tree) {
  int n = 0;
  typename Tree::Iterator it;
  for (tree.Begin(it); *it; ++it) ++n;
  return n;
}

// Gives each direction its own colour and yaw so that a mixed-up index shows. Direction 2, for
// example, has the colour (2, 2.25, 2.5) and a yaw of 1.0.
World::LightKitAsset KitAsset() {
  World::LightKitAsset a{};
  a.ambientColor = {0.1f, 0.2f, 0.3f};
  for (int i = 0; i < World::LightKitAsset::kDirLights; ++i) {
    const float f = static_cast<float>(i);
    a.dir[i].color = {f, f + 0.25f, f + 0.5f};
    a.dir[i].orientation[0] = 0.5f * static_cast<float>(i);  // yaw
    a.dir[i].orientation[1] = 0.2f;                           // pitch
  }
  a.cameraFollow = 0x9C;
  return a;
}

// --- Light kits ---------------------------------------------------------------------------

TEST(LightKitTest, AKitTakesItsLightsFromTheFirstFourDirections) {
  // Runs before Create, because a kit made without a lookup texture is expected to point at
  // g_defaultTex, which must not be null by then.
  LightKitData::Startup();
  const World::LightKitAsset asset = KitAsset();
  LightGradient ga, gb;
  LightKit kit;
  kit.Create(asset, 0x1234, nullptr, &ga, &gb);
  const LightKitData& d = kit.data;
  for (int i = 0; i < 4; ++i) {
    // Rebuilds the expected direction from the record's yaw and pitch with no roll, and takes the
    // forward axis of that matrix.
    Math::Matrix33 m;
    m.MakeEuler(0.5f * static_cast<float>(i), 0.2f, 0.0f);
    const Math::Vector f = m.GetForward();
    EXPECT_NEAR(d.origVec[i].x, f.x, 1e-6f) << i;
    EXPECT_NEAR(d.origVec[i].z, f.z, 1e-6f) << i;
    if (i > 0) {
      // The lookup vectors leave out direction 0 and so sit one place lower: direction 3 is
      // origVec[3] but lookupVec[2].
      EXPECT_NEAR(d.lookupVec[i - 1].x, f.x, 1e-6f) << i;
    }
  }
  EXPECT_NEAR(d.specDir.x, d.origVec[0].x, 1e-6f);
  EXPECT_EQ(d.specDir.w, 0.0f);
  // Direction 0 also supplies the specular light, here the blue 0.5 of (0, 0.25, 0.5). The lookup
  // colours begin at direction 2, unlike the lookup vectors, which begin at direction 1:
  // lookupColor[0].x is 2.0 and lookupColor[1].z is 3 + 0.5.
  EXPECT_FLOAT_EQ(d.specColor.z, 0.5f);
  EXPECT_FLOAT_EQ(d.origColor[1].y, 1.25f);
  EXPECT_FLOAT_EQ(d.lookupColor[0].x, 2.0f);
  EXPECT_FLOAT_EQ(d.lookupColor[1].z, 3.5f);
  EXPECT_FLOAT_EQ(d.ambientColor.y, 0.2f);
  EXPECT_EQ(d.ambientColor.w, 1.0f);
  EXPECT_EQ(d.lookup, LightKitData::g_defaultTex);  // no lookup texture of its own
  EXPECT_NE(d.lookup, nullptr);
  EXPECT_EQ(d.gradient[0], &ga);
  EXPECT_EQ(d.gradient[1], &gb);
  EXPECT_EQ(d.lightKitID, 0x1234u);
  EXPECT_EQ(d.camFollow, 0x9C);

  // Attached, the kit is one of the live kits.
  LightKitManager manager;
  // A local manager stands in for the global one so that the count starts from nothing, whatever
  // other kits are live. The kit must be detached before the saved pointer goes back, as Detach
  // has to reach the same manager that Attach did.
  LightKitManager* saved = LightKitManager::g_instance;
  LightKitManager::g_instance = &manager;
  kit.Attach();
  EXPECT_EQ(manager.count, 1);
  EXPECT_EQ(manager.head, &kit.data);
  kit.Detach();
  EXPECT_EQ(manager.count, 0);
  LightKitManager::g_instance = saved;
}

// The texel of a lookup texture at column x, row y, as (alpha, red, green, blue).
struct Texel {
  u8 a, r, g, b;
};
// The texture is stored in tiles of 4 by 4 texels, 64 bytes each and 16 to a row. A tile holds its
// alpha and red pairs in the first 32 bytes and its green and blue pairs in the rest. Texel (5, 9)
// is in tile 2 * 16 + 1 = 33 at i = 5, so its bytes are 10, 11, 42 and 43 of that tile.
Texel TexelAt(const LightKitTextureData& t, int x, int y) {
  const u8* tile = t.pixels + ((y / 4) * 16 + x / 4) * 64;
  const int i = (y % 4) * 4 + x % 4;
  return {tile[2 * i], tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1]};
}

TEST(LightKitTest, TheLookupTextureHoldsTheColoursAtHalfScaleInTiles) {
  LightGradient a, b;
  // The colours of the two gradients run in opposite directions and their alphas differ, so
  // swapping the gradients or the axes would change the texels.
  for (int i = 0; i < 64; ++i) {
    const float v = static_cast<float>(i) / 63.0f;
    a.data.data[i] = {v, v, v, 0.25f};
    b.data.data[i] = {1.0f - v, 1.0f - v, 1.0f - v, v};
  }
  auto tex = std::make_unique<LightKitTextureData>();
  const Math::Vector ambient(0.1f, 0.2f, 0.3f), c0(1.0f, 0.5f, 0.0f), c1(0.0f, 1.0f, 4.0f);
  tex->Init(&a, &b, ambient, c0, c1);
  struct Case {
    int x, y;
  } cases[] = {{1, 1}, {5, 9}, {63, 2}, {17, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // Column x reads entry x - 1 of the first gradient and row y entry y - 1 of the second, so the
    // cases start at 1. For (5, 9), av is 4/63, about 0.063, and bv is 1 - 8/63, about 0.873; the
    // texel is then red 21, green 141, blue 255 and alpha 96.
    const float av = static_cast<float>(c.x - 1) / 63.0f, bv = 1.0f - static_cast<float>(c.y - 1) / 63.0f;
    const Texel t = TexelAt(*tex, c.x, c.y);
    auto byte = [](float v) { return static_cast<int>(std::min(v + 0.5f, 255.0f)); };
    // The scale of 127.5 leaves headroom: a light sum of 2.0 still fits in a byte. The second
    // colour has no red, so bv plays no part here.
    EXPECT_EQ(t.r, byte(127.5f * (0.1f + 1.0f * av)));
    EXPECT_EQ(t.g, byte(127.5f * (0.2f + 0.5f * av + bv)));
    EXPECT_EQ(t.b, byte(127.5f * (0.3f + 4.0f * bv)));  // capped at 255 where bright
    // Alpha is the sum of the two gradients' alphas at full scale. The second gradient's alpha
    // rises as its colour falls, hence 1 - bv.
    EXPECT_EQ(t.a, byte(255.0f * (0.25f + (1.0f - bv))));
  }
  EXPECT_EQ(TexelAt(*tex, 3, 2).b, 255);
  EXPECT_EQ(tex->tex.width, 64);
  EXPECT_EQ(tex->tex.height, 64);

  // Every texel byte is written, whatever the block held before: the pool's
  // blocks are not cleared when they are made.
  auto dirty = std::make_unique<LightKitTextureData>();
  std::memset(dirty->pixels, 0xA5, sizeof dirty->pixels);
  dirty->Init(&a, &b, ambient, c0, c1);
  // Compares the whole pixel block, which takes in column 0 and row 0, left out by the sampled
  // cases above.
  EXPECT_EQ(std::memcmp(dirty->pixels, tex->pixels, sizeof tex->pixels), 0);
}

// Renderables sharing kit textures; the pool is reserved at start-up.
class KitTextureTest : public ::testing::Test {
 protected:
  // Records the size of the free pool after start-up, so that TearDown can check that every block
  // came back. A test that begins with textures in use would make these counts meaningless.
  void SetUp() override {
    LightKitData::Startup();
    free0 = CountOf(g_lightKitTexFree);
    ASSERT_EQ(CountOf(g_lightKitTexUsed), 0);
    ASSERT_GE(free0, 1);
    const World::LightKitAsset asset = KitAsset();
    // Kit k has the id 100 + k, which the tests use to recognise its texture. The pool test also
    // reads kits[free0], so this array must stay larger than the free pool.
    for (int k = 0; k < 30; ++k) kits[k].Create(asset, 100 + k, nullptr, &kitGradient, nullptr);
    // The kits carry a first gradient too, so a texture that names matGradient shows that the
    // material's gradient takes precedence.
    withGradient.gradientA = &matGradient;
    geom.material = &withGradient;
    plainGeom.material = &plain;
  }
  void TearDown() override {
    // Destroying the renderables has to release their textures, so this comes before the counts
    // are checked.
    rends.clear();
    EXPECT_EQ(CountOf(g_lightKitTexUsed), 0);
    EXPECT_EQ(CountOf(g_lightKitTexFree), free0);
  }
  // The geometry is set before the kit, because SetLightKit picks the texture by the gradients of
  // the geometry's material. Each renderable has its own allocation, so references returned
  // earlier stay valid when the vector grows.
  Renderable& Rend(LightKitData* kit, Geometry* g = nullptr) {
    rends.push_back(std::make_unique<Renderable>());
    Renderable& r = *rends.back();
    r.geom = g ? g : &geom;
    r.SetLightKit(kit);
    return r;
  }

  struct Geom : Geometry {
    Geom() : Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  };
  int free0 = 0;
  LightGradient kitGradient, matGradient;
  LightKitData kits[30];
  Material withGradient, plain;
  Geom geom, plainGeom;
  // Declared last and therefore destroyed first, before the kits, materials and geometries that
  // the renderables point to.
  std::vector<std::unique_ptr<Renderable>> rends;
};

TEST_F(KitTextureTest, RenderablesOfOneKitAndGradientsShareOneTexture) {
  Renderable& a = Rend(&kits[0]);
  ASSERT_NE(a.lightState.kitTex, nullptr);
  LightKitTextureData* t = a.lightState.kitTex;
  EXPECT_EQ(t->lightKit, 100u);
  EXPECT_EQ(t->gradientA, &matGradient);  // the material's
  EXPECT_EQ(t->gradientB, nullptr);       // the kit's (none)
  EXPECT_TRUE(t->tex.Attached());
  Renderable& b = Rend(&kits[0]);
  EXPECT_EQ(b.lightState.kitTex, t);
  EXPECT_EQ(t->refCount, 2);
  EXPECT_EQ(CountOf(g_lightKitTexFree), free0 - 1);

  // A material without gradients takes none; another kit its own texture.
  EXPECT_EQ(Rend(&kits[0], &plainGeom).lightState.kitTex, nullptr);
  Renderable& c = Rend(&kits[1]);
  EXPECT_NE(c.lightState.kitTex, t);
  // Four renderables exist by now but two textures are in use: a and b share one, c has its own,
  // and the one with the plain material has none.
  EXPECT_EQ(CountOf(g_lightKitTexUsed), 2);

  // Moving to another kit gives the old texture back.
  c.SetLightKit(&kits[0]);
  EXPECT_EQ(c.lightState.kitTex, t);
  EXPECT_EQ(t->refCount, 3);
  // c was the sole user of the second kit's texture, so moving it away returns that block to the
  // free pool.
  EXPECT_EQ(CountOf(g_lightKitTexUsed), 1);

  // The count falls from 3 to 1 and the texture stays attached; the last release detaches it and
  // clears its kit id.
  a.RemoveKitTex();
  b.RemoveKitTex();
  EXPECT_EQ(t->refCount, 1);
  EXPECT_TRUE(t->tex.Attached());
  c.RemoveKitTex();
  EXPECT_EQ(c.lightState.kitTex, nullptr);
  EXPECT_EQ(t->refCount, 0);
  EXPECT_FALSE(t->tex.Attached());
  EXPECT_EQ(t->lightKit, 0u);
  EXPECT_EQ(CountOf(g_lightKitTexFree), free0);  // back in the free pool
  a.RemoveKitTex();                              // nothing held: nothing happens
  EXPECT_EQ(CountOf(g_lightKitTexFree), free0);
}

TEST_F(KitTextureTest, WhenThePoolIsSpentNewCombinationsShareTheFirstTextureInUse) {
  // Takes the kits from the highest id down, so the texture of kit 0 is taken last yet must come
  // first in the tree. That separates order by id from order of taking.
  for (int k = free0 - 1; k >= 0; --k) Rend(&kits[k]);
  EXPECT_EQ(CountOf(g_lightKitTexFree), 0);
  LightKitTexUsedTree::Iterator first;
  g_lightKitTexUsed.Begin(first);
  ASSERT_EQ((*first)->lightKit, 100u);  // ordered by kit id, whatever the order taken
  // This kit has no texture yet and no free block remains, so it gets the texture made for kit 0.
  // The reference count rises to 2 while the number in use stays the same.
  Renderable& late = Rend(&kits[free0]);
  EXPECT_EQ(late.lightState.kitTex, *first);
  EXPECT_EQ((*first)->refCount, 2);
  EXPECT_EQ(CountOf(g_lightKitTexUsed), free0);
}

TEST_F(KitTextureTest, ARenderableWithoutAKitHoldsNoTexture) {
  Renderable& r = Rend(nullptr);
  EXPECT_EQ(r.lightState.kitTex, nullptr);
  // Asking for a texture directly, with a valid gradient, still gives none, as there is no kit to
  // build it from.
  r.AddKitTex(&matGradient, nullptr);
  EXPECT_EQ(r.lightState.kitTex, nullptr);
}

// --- Point and spot lights ----------------------------------------------------------------

Vuva::LightPointSpotAsset LightAsset(u16 type, float radius, float outerDegrees = 30.0f) {
  // Type 0 is a point light and type 1 a spot. The colour, intensity and position are exact in
  // binary, so values derived from them can be compared without a tolerance.
  Vuva::LightPointSpotAsset a{};
  a.lightType = type;
  a.lightMask = 0x0C;
  a.projectScale = 0.75f;
  a.color = {1.0f, 0.5f, 0.25f};
  a.intensity = 2.0f;
  a.pos[0] = 1, a.pos[1] = 2, a.pos[2] = 3;
  a.radius = radius;
  a.orientation[1] = 0.3f;  // pitch
  a.coneAngles[0] = 10.0f;
  a.coneAngles[1] = outerDegrees;
  return a;
}

TEST(LightPointSpotTest, APointLightFromItsRecord) {
  LightPointSpot l;
  l.Create(LightAsset(0, 4.0f));
  EXPECT_EQ(l.scene, nullptr);
  EXPECT_EQ(l.flags.viewportVisibleMask, 1u);
  EXPECT_EQ(l.flags.lightMask, 0x0C);
  EXPECT_FALSE(l.IsSpot());
  // The colour is multiplied by the intensity of 2, and the position carries the inverse radius,
  // 1/4, in w. The record's pitch is ignored for a point light, whose direction stays (0, 0, 1).
  const Math::Vector4 color(2.0f, 1.0f, 0.5f, 0.0f), pos(1, 2, 3, 0.25f), dir(0, 0, 1, 0), bound(4, 0, 0, 1);
  EXPECT_TRUE(Same(l.data.color, color));
  EXPECT_TRUE(Same(l.data.posInvRadius, pos));
  EXPECT_TRUE(Same(l.data.spotDirection, dir));
  EXPECT_TRUE(Same(l.boundData, bound));

  // Only a point light of radius 4 or less casts the effect light.
  struct Case {
    u16 type;
    float radius, projectScale;
  } cases[] = {{0, 4.0f, 0.75f}, {0, 4.01f, 0.0f}, {0, 0.5f, 0.75f}, {1, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    // The same light is reset for each case, so the third one, back at 0.75 after a zero, shows
    // that nothing is left over from the record before.
    l.Reset(LightAsset(c.type, c.radius));
    EXPECT_EQ(l.projectScale, c.projectScale) << c.type << " " << c.radius;
  }
}

// The pipe's angular attenuation of a spot light at the cosine t of the
// angle off its axis.
float SpotFalloff(const LightPointSpot& l, float t) {
  // The linear coefficient travels in the colour's w and the quadratic one in the direction's w.
  // The constant term follows from them, which makes the falloff exactly 1 on the axis, where t is
  // 1.
  const float A = l.data.color.w, B = l.data.spotDirection.w;
  return (1.0f - A - B) + A * t + B * t * t;
}

TEST(LightPointSpotTest, ASpotLightFallsToZeroAtItsConeAndPeaksInside) {
  for (float outer : {15.0f, 30.0f, 60.0f}) {
    SCOPED_TRACE(outer);
    LightPointSpot l;
    l.Create(LightAsset(1, 6.0f, outer));
    ASSERT_TRUE(l.IsSpot());
    const float c = std::cos(outer * 0.017453292f);
    EXPECT_FLOAT_EQ(l.boundData.y, c);
    EXPECT_NEAR(l.boundData.z, std::sin(outer * 0.017453292f), 1e-6f);
    EXPECT_NEAR(SpotFalloff(l, c), 0.0f, 1e-3f);
    float peak = 0.0f;
    // Samples cosines from the edge of the cone (i = 0) to the axis (i = 1000). The axis itself
    // gives 1, so the peak found is never below that.
    for (int i = 0; i <= 1000; ++i) peak = std::max(peak, SpotFalloff(l, c + (1.0f - c) * static_cast<float>(i) / 1000.0f));
    EXPECT_NEAR(peak, g_spotRingPeak, 2e-3f);
    Math::Matrix33 m;
    m.MakeEuler(0.0f, 0.3f, 0.0f);
    EXPECT_NEAR(l.data.spotDirection.y, m.GetForward().y, 1e-6f);
  }
  // A cone of almost nothing is held at a cosine of 0.9999.
  float A, B;
  Math::Vector dir;
  // An outer angle of 0 has a cosine of 1, where the falloff is 1 for any coefficients and so
  // cannot also be zero. Holding the cosine just below 1 keeps the two conditions apart and the
  // results finite.
  LightPointSpot::CalcTypeValues(A, B, dir, LightAsset(1, 6.0f, 0.0f));
  LightPointSpot narrow;
  narrow.data.color.w = A;
  narrow.data.spotDirection.w = B;
  EXPECT_TRUE(std::isfinite(A) && std::isfinite(B));
  EXPECT_NEAR(SpotFalloff(narrow, 0.9999f), 0.0f, 0.05f);
}

TEST(LightPointSpotTest, AmendAssetHandsBackTheContentsWithAPositiveRadius) {
  LightPointSpot l;
  l.Create(LightAsset(0, 2.0f));
  LightPointSpot::Contents c;
  Vuva::LightPointSpotAsset a = LightAsset(1, 0.0f, 45.0f);
  a.lightMask = 3;
  l.AmendAsset(a, c);
  // The record's radius of 0 is raised to 0.001, which keeps the inverse finite at 1000.
  EXPECT_FLOAT_EQ(c.boundData.x, 0.001f);
  EXPECT_FLOAT_EQ(c.posInvRadius.w, 1000.0f);
  EXPECT_TRUE(Same(l.boundData, c.boundData));
  EXPECT_TRUE(Same(l.data.spotDirection, c.spotDirection));
  EXPECT_EQ(l.flags.lightMask, 3);
  EXPECT_EQ(l.projectScale, 0.0f);  // a spot light casts none

  // The colour is stored as given, 0.5 and not 1.0: the record's intensity is not applied to it.
  l.AmendColor(Math::Vector(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(l.data.color.x, 0.5f);
  EXPECT_EQ(l.data.color.w, c.color.w);  // the angular coefficient stays
  // The radius is kept in two places, the bound and the inverse beside the position, and both must
  // change together: 8 and 1/8.
  l.AmendRadius(8.0f);
  EXPECT_EQ(l.boundData.x, 8.0f);
  EXPECT_EQ(l.data.posInvRadius.w, 0.125f);
  l.AmendLightMask(0x40);
  EXPECT_EQ(l.flags.lightMask, 0x40);
}

// --- Light sectors ------------------------------------------------------------------------

struct Sector {
  // A point slot takes one vector and a spot slot two, its place with the radius and then its aim
  // with the cone's cosine, hence the division by 2. The index holds one byte per slot, points
  // first. The data keeps raw pointers into these vectors, so they must not be resized, nor the
  // struct copied, while it is in use.
  Sector(std::vector<Math::Vector4> points, std::vector<Math::Vector4> spots)
      : pointBound(std::move(points)), spotBound(std::move(spots)) {
    data.pointCount = static_cast<u16>(pointBound.size());
    data.spotCount = static_cast<u16>(spotBound.size() / 2);
    index.assign(data.pointCount + data.spotCount, 0);
    data.sceneIndex = index.data();
    data.pointBound = pointBound.data();
    data.spotBound = spotBound.data();
  }
  std::vector<Math::Vector4> pointBound, spotBound;
  std::vector<u8> index;
  LightSectorData data;
};

class LightSectorTest : public ::testing::Test {
 protected:
  // The sector manager is global, so each test must start with it empty, and TearDown removes
  // whatever a test left registered.
  void SetUp() override { ASSERT_EQ(g_lightSectorManager.dataCount, 0); }
  void TearDown() override {
    while (g_lightSectorManager.dataCount > 0) g_lightSectorManager.RemoveData(g_lightSectorManager.dataList[0]);
  }
};

TEST_F(LightSectorTest, AttachedSectorsAreRegisteredUpTo128) {
  std::vector<std::unique_ptr<LightSectorData>> sectors;
  for (int i = 0; i < 129; ++i) {
    sectors.push_back(std::make_unique<LightSectorData>());
    sectors.back()->Attach();
  }
  EXPECT_EQ(g_lightSectorManager.dataCount, 128);  // the 129th is not registered
  sectors[5]->Detach();
  EXPECT_EQ(g_lightSectorManager.dataCount, 127);
  // Removal fills the gap with the last entry and does not keep the order, so a sector's position
  // in the list is not a lasting handle.
  EXPECT_EQ(g_lightSectorManager.dataList[5], sectors[127].get());  // the last takes its place
  sectors[128]->Detach();  // never registered: nothing changes
  EXPECT_EQ(g_lightSectorManager.dataCount, 127);
}

TEST_F(LightSectorTest, LiveLightsAreMatchedToBakedSlotsByTheirShape) {
  LightPointSpot point, spot;
  point.Create(LightAsset(0, 3.0f));
  spot.Create(LightAsset(1, 5.0f, 40.0f));
  const Math::Vector4 pointShape(1, 2, 3, 3.0f);
  const Math::Vector4 spotPlace(1, 2, 3, 5.0f);
  const Math::Vector4 spotAim(spot.data.spotDirection.x, spot.data.spotDirection.y, spot.data.spotDirection.z,
                              spot.boundData.y);
  Math::Vector4 slightlyOff = pointShape;
  // This offset of 0.00002 must fail to match while the 0.000005 below must pass, so the two hold
  // the matching tolerance between them.
  slightlyOff.x += 2e-5f;
  Math::Vector4 withinTolerance = pointShape;
  withinTolerance.w += 5e-6f;
  Sector a({slightlyOff, withinTolerance, pointShape}, {spotPlace, spotAim});
  Math::Vector4 otherAim = spotAim;
  otherAim.w -= 0.01f;
  // The first spot slot has the right place but another cone, so a match on position and radius
  // alone would wrongly fill it. The second one matches, at index 1 + 1 = 2.
  Sector b({Math::Vector4(0, 0, 0, 3)}, {spotPlace, otherAim, spotPlace, spotAim});
  a.data.Attach();
  b.data.Attach();
  g_lightSectorManager.ClearAllIndices();
  const std::vector<u8> cleared(4, 255);
  // The indices began at 0, so finding 255, which marks a slot with no live light, proves that the
  // clear wrote them.
  EXPECT_EQ(a.index, std::vector<u8>(3 + 1, 255));
  EXPECT_EQ(b.index, std::vector<u8>(1 + 2, 255));

  EXPECT_TRUE(g_lightSectorManager.SectorLightPoint(point, 7));
  EXPECT_EQ(a.index, (std::vector<u8>{255, 7, 255, 255}));  // the first matching slot only
  EXPECT_EQ(b.index, (std::vector<u8>{255, 255, 255}));
  EXPECT_TRUE(g_lightSectorManager.SectorLightSpot(spot, 9));
  EXPECT_EQ(a.index, (std::vector<u8>{255, 7, 255, 9}));
  EXPECT_EQ(b.index, (std::vector<u8>{255, 255, 9}));  // spot entries follow the points
  LightPointSpot elsewhere;
  // Same position as the baked points but a radius of 3.5 and not 3, which is enough for no slot
  // to match and for the call to return false.
  elsewhere.Create(LightAsset(0, 3.5f));
  EXPECT_FALSE(g_lightSectorManager.SectorLightPoint(elsewhere, 11));
  g_lightSectorManager.ClearAllIndices();
  EXPECT_EQ(a.index, cleared);
  // Both sectors are detached before they go out of scope, as the manager's list holds pointers to
  // their data.
  a.data.Detach();
  b.data.Detach();
}

TEST(LightSectorStateTest, ARenderableTakesTheLiveLightsOfItsSectorSlots) {
  // Maps a sector slot to a live light, with 255 where there is none: slot 0 leads to light 4 and
  // slot 3 to light 7.
  u8 sectorIndices[6] = {4, 255, 6, 7, 8, 9};
  Renderable r;
  r.lightState.lightSectorIndices = sectorIndices;
  r.lightState.lightMask = 0x1;
  for (int i = 0; i < 10; ++i) Viewport::lightSceneMasks[i] = 0x1;
  Viewport::lightSceneMasks[6] = 0x2;  // not a channel the renderable listens to
  Viewport vp(Viewport::VIEWPORT_3D);
  struct Case {
    // Up to four slot numbers, one per byte, read from the lowest byte up until 0xFF. In
    // 0x00FF0503, slots 3 and 5 give lights 7 and 9, and the 0 after the 0xFF is not read.
    u32 slots;
    std::vector<u8> taken;
  } cases[] = {
      {0xFFFFFFFFu, {}},
      {0x030100FFu, {}},         // the first slot is none: later ones are not read
      {0xFF010200u, {4}},        // slot 1 has no live light, slot 2's light is masked off
      {0x05040300u, {4, 7, 8, 9}},
      {0x00FF0503u, {7, 9}},     // stops at the first none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.slots);
    r.lightState.lightSector = c.slots;
    // The renderable is reused across the cases, so each refresh has to start its list afresh: the
    // count drops from 4 to 2 in the last case.
    r.RefreshLightState(Math::Vector4(0, 0, 0, 1), vp);
    ASSERT_EQ(r.lightState.pointSpotCount, c.taken.size());
    for (size_t i = 0; i < c.taken.size(); ++i) EXPECT_EQ(r.lightState.pointSpotIdx[i], c.taken[i]);
  }
  // The scene masks are static and outlive the test, so they are set back to zero for whatever
  // runs next.
  for (int i = 0; i < 10; ++i) Viewport::lightSceneMasks[i] = 0;
}

}  // namespace
