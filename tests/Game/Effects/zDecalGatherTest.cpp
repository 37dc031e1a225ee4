// The decals' gatherer over the level: a BSP entity's floor of static
// geometry with a collision tree, written by the tools, gives its triangles
// in world space when its box meets the query and its entity is visible,
// moved models included, and so does the model's whole-model collision;
// floors whose material takes no decals, or whose entity is hidden, give
// nothing; a decal emitted onto the floor through
// the gatherer the effects frame installs gets a mesh lying on it; and the
// floor drawn by the software pipe with a decal, particles and a ribbon.
#include "Game/Effects/zDecalGather.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Material.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "Core/x/xFXRibbon.h"
#include "Core/x/xParticleBatch.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Platform/GX/GX.h"
#include "tests/Support/DemoPictures.h"
#include "Core/x/xRand.h"
#include "Game/Effects/zDecal.h"
#include "Game/Effects/zEffectsFrame.h"
#include "Game/Scene/zViewport.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zFXParticleSystem.h"
#include "Game/Effects/zFXRibbon.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zRuntimeEntity.h"
#include "Game/Effects/zShrapnel.h"
#include "tests/Game/Effects/ShrapnelTestSupport.h"
#include "tests/Game/Effects/SpawnScriptSupport.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/BitmapFontWriter.h"
#include "tools/KDTreeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;

constexpr u64 kDecalMaterial = 0x601, kFloorVertices = 0x701, kFloorIndices = 0x801;
constexpr u64 kDecalFloor = 0x901, kPlainFloor = 0x903, kDecalProto = 0xA100, kPlainProto = 0xA200,
              kCollisionProto = 0xA300;
constexpr float kHalf = 2.0f;  // the floor spans x and z from -2 to 2 at height 0

using Triangle = std::array<xVec3, 3>;

void Collect(const xVec3& a, const xVec3& b, const xVec3& c, void* data) {
  static_cast<std::vector<Triangle>*>(data)->push_back({a, b, c});
}

class DecalGatherTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    Tools::MaterialRecipe decal = RenderAssets::Material(RenderAssets::kTexture);
    decal.materialFlags = Graphics::MATERIAL_DECAL_RECEIVER;
    assets.Add(kDecalMaterial, Util::RTTID_Material, Tools::WriteMaterial(decal));
    AddFloorData();
    AddFloor(kDecalFloor, kDecalMaterial, kDecalProto);
    AddFloor(kPlainFloor, RenderAssets::kMaterial, kPlainProto);
    AddCollisionPrototype();
    saved = globals.sceneCur;
    globals.sceneCur = &scene;
  }
  void TearDown() override {
    scene.baseInfo[xBSP::kRTTID].entz.Release();
    globals.sceneCur = saved;
    bsps.clear();
    StopModelRender();
  }

  // The floor's corners sit at stream vertices 0, 3, 6 and 9 (stride 20
  // bytes), so that the collision tree, which steps through its vertices 12
  // bytes at a time, names them as its vertices 0, 5, 10 and 15.
  void AddFloorData() {
    const float corners[4][3] = {{-kHalf, 0, -kHalf}, {kHalf, 0, -kHalf}, {kHalf, 0, kHalf}, {-kHalf, 0, kHalf}};
    std::vector<float> floats(10 * 5, 0.0f);
    for (int j = 0; j < 4; ++j)
      for (int a = 0; a < 3; ++a) floats[15 * j + a] = corners[j][a];
    assets.Add(kFloorVertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
    std::vector<std::vector<u16>> list;
    for (u16 i : {0, 6, 3, 0, 9, 6}) list.push_back({i, i});
    assets.Add(kFloorIndices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, list));
    std::vector<Math::Vector3> positions(16, Math::Vector3(0, 0, 0));
    for (int j = 0; j < 4; ++j) positions[5 * j] = Math::Vector3(corners[j][0], corners[j][1], corners[j][2]);
    ASSERT_TRUE(Tools::BuildKDTree(positions, {{0, 10, 5}, {0, 15, 10}}, tree));
  }
  void AddFloor(u64 geometry, u64 material, u64 proto) {
    Tools::StaticGeometryRecipe g = Tools::TexturedSquare(material, RenderAssets::kTexture, kFloorVertices,
                                                          kFloorIndices);
    g.vertexCount = 10;
    g.boundSphere[3] = g.lodBoundSphere[3] = 3.0f;
    const float box[6] = {-kHalf, -0.1f, -kHalf, kHalf, 0.1f, kHalf};
    std::copy(box, box + 6, g.boundAABB);
    g.collKDTree = tree.tree;
    assets.Add(geometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.geometries = {geometry};
    assets.Add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  // The plain floor with a whole-model collision tree: a floor 1 below it,
  // in world space, over its own vertex blob.
  void AddCollisionPrototype() {
    std::vector<Math::Vector3> positions;
    for (const auto& c : {std::array<float, 2>{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}})
      positions.emplace_back(c[0], -1.0f, c[1]);
    ASSERT_TRUE(Tools::BuildKDTree(positions, {{0, 2, 1}, {0, 3, 2}}, collision));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.geometries = {kPlainFloor};
    p.allCollKDTree = collision.tree;
    p.allCollAABB = {-kHalf, -1.0f, -kHalf, kHalf, -1.0f, kHalf};
    assets.Add(World::ModelCollisionVerticesUID(kCollisionProto), Util::RTTID_RawBlob, collision.vertices);
    assets.Add(kCollisionProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  // A visible BSP entity on the scene's list with a shown model of proto at pos.
  xBSP* AddBSP(u64 proto, const xVec3& pos) {
    records.emplace_back();
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(proto, records.back());
    if (!a) return nullptr;
    bsps.push_back(std::make_unique<xBSP>(nullptr, nullptr));
    xBSP* bsp = bsps.back().get();
    World::xJQModel* model = bsp->jqModel.Create(*a, World::eDontCastShadow);
    if (!model) return nullptr;
    bsp->flags = eEntFlag_Visible;
    model->Mat.pos = pos;
    model->Show();
    World::g_modelUpdateDefault.DoUpdate();
    scene.baseInfo[xBSP::kRTTID].entz.Append(bsp);
    return bsp;
  }
  static std::vector<Triangle> Gather(const xVec3& lo, const xVec3& hi) {
    std::vector<Triangle> out;
    zDecalGatherLevel(lo, hi, Collect, &out);
    return out;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  Tools::KDTreeBlob tree, collision;
  std::vector<std::vector<u8>> records;
  std::vector<std::unique_ptr<xBSP>> bsps;
  zScene scene;
  zScene* saved = nullptr;
};

TEST_F(DecalGatherTest, AVisibleDecalFloorGivesItsTrianglesInWorldSpaceWhereverItsModelStands) {
  struct Case {
    const char* name;
    xVec3 pos;
  };
  const Case cases[] = {{"at the origin", {0, 0, 0}}, {"moved", {10, 5, -3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.baseInfo[xBSP::kRTTID].entz.Release();
    ASSERT_NE(AddBSP(kDecalProto, c.pos), nullptr);
    const xVec3 d{1, 1, 1};
    const std::vector<Triangle> got = Gather(c.pos - d, c.pos + d);
    ASSERT_EQ(got.size(), 2u);
    for (const Triangle& t : got)
      for (const xVec3& v : t) {
        EXPECT_NEAR(v.y, c.pos.y, 1e-5f);
        EXPECT_NEAR(std::abs(v.x - c.pos.x), kHalf, 1e-5f);
        EXPECT_NEAR(std::abs(v.z - c.pos.z), kHalf, 1e-5f);
      }
    // Far from the floor: nothing.
    EXPECT_TRUE(Gather(c.pos + xVec3{20, 20, 20}, c.pos + xVec3{21, 21, 21}).empty());
  }
}

TEST_F(DecalGatherTest, HiddenEntitiesAndFloorsWhoseMaterialTakesNoDecalsGiveNothing) {
  xBSP* plain = AddBSP(kPlainProto, {0, 0, 0});
  ASSERT_NE(plain, nullptr);
  const xVec3 lo{-1, -1, -1}, hi{1, 1, 1};
  EXPECT_TRUE(Gather(lo, hi).empty()) << "no decal flag in the material";
  xBSP* decal = AddBSP(kDecalProto, {0, 0, 0});
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(Gather(lo, hi).size(), 2u);
  decal->flags = 0;
  EXPECT_TRUE(Gather(lo, hi).empty()) << "a hidden entity";
}

TEST_F(DecalGatherTest, TheWholeModelCollisionGivesItsTrianglesWhenItsBoxMeetsTheQuery) {
  ASSERT_NE(AddBSP(kCollisionProto, {0, 0, 0}), nullptr);
  const std::vector<Triangle> got = Gather({-1, -1.5f, -1}, {1, -0.5f, 1});
  ASSERT_EQ(got.size(), 2u) << "only the collision floor: the drawn floor takes no decals";
  for (const Triangle& t : got)
    for (const xVec3& v : t) EXPECT_EQ(v.y, -1.0f);
  EXPECT_TRUE(Gather({-1, 0.5f, -1}, {1, 1.5f, 1}).empty()) << "above the collision box";
}

TEST_F(DecalGatherTest, ADecalEmittedDownOntoTheFloorLiesOnIt) {
  ASSERT_NE(AddBSP(kDecalProto, {0, 0, 0}), nullptr);
  xMemInit();
  const auto level = xMemPushBase();
  xDecal::set_gatherer(zDecalGatherLevel);
  xDecal::scene_enter();
  xDecal::emit_context ec{};
  ec.life = 1.0f;
  ec.max_dist = 2.0f;
  ec.size = {1, 1};
  ec.uv[0] = {1, 1};
  ec.uv[1] = {0, 0};
  // x along the first row, up z, at straight down, from 1 above the floor.
  xMat4x3 m{};
  m.left = {1, 0, 0};
  m.up = {0, 0, 1};
  m.at = {0, -1, 0};
  m.pos = {0.5f, 1.0f, 0.5f};
  xDecal::decal_instance* d = xDecal::emit(ec, m, 0x46, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->immediate, nullptr);
  EXPECT_GE(d->immediate->vert_size, 6);
  for (int i = 0; i < d->immediate->vert_size; ++i) {
    const xVec3& v = d->immediate->vert[i];
    EXPECT_NEAR(v.y, 0.01f, 1e-4f) << "on the floor, lifted along its normal";
    EXPECT_GE(v.x, -1e-4f);
    EXPECT_LE(v.x, 1.0f + 1e-4f);
    EXPECT_GE(v.z, -1e-4f);
    EXPECT_LE(v.z, 1.0f + 1e-4f);
  }
  xDecal::scene_exit();
  xDecal::set_gatherer(nullptr);
  xMemPopBase(level);
  xMemExit();
}

}  // namespace

// --- The effects in pictures ---------------------------------------------------------------------------

// The decal floor seen from above and behind through a perspective camera,
// the software pipe drawing each frame: a red decal lies on the floor, a
// green sheet of batched particles hangs above its x < 0 half and a blue
// ribbon trails behind a point moving across its x > 0 half, frame after
// frame, each drawn through the tools' effect prototype. The pictures show
// each in its colour where it lies (the lit shader doubles the vertex
// colours: their 0x20 channels show as 64), and two runs draw the same
// pictures; with DEMO_FRAME_DIR set they are kept as images
// ("effects/frame-NN.png").
namespace effects_demo {

// The three prototypes' first uids (shader, effect, material, geometry, the
// prototype at + 4, render mode; image and texture at + 0x10 and + 0x11).
constexpr u64 kParticles = 0xE000, kRibbon = 0xE100, kDecal = 0xE200;
constexpr int kFrames = 6;
constexpr float kDt = 1.0f / 30;
constexpr u32 kRed = 0xFF2020FFu, kGreen = 0x20FF20FFu, kBlue = 0x2020FFFFu;

// A particle of the sheet: where it is.
struct Dot {
  float x, y, z;
};

int KeepAll(int& visible, u8* scratch, int count, int, u8* block, void*, xVec3& bmin, xVec3& bmax, float) {
  const auto* p = reinterpret_cast<const Dot*>(block);
  for (int i = 0; i < count; ++i) {
    std::memcpy(scratch + sizeof(Dot) * i, &p[i], sizeof(Dot));
    bmin = {std::min(bmin.x, p[i].x), std::min(bmin.y, p[i].y), std::min(bmin.z, p[i].z)};
    bmax = {std::max(bmax.x, p[i].x), std::max(bmax.y, p[i].y), std::max(bmax.z, p[i].z)};
  }
  visible = count;
  return count;
}

// A green square 0.16 wide a particle, upright and facing the camera's side.
void GreenQuads(const u8* scratch, int count, World::ImmediateGeometryContext&, void*, const xParticleBatchView&,
                const ParticleSorter*) {
  constexpr float kCorner[4][2] = {{-0.08f, -0.08f}, {-0.08f, 0.08f}, {0.08f, 0.08f}, {0.08f, -0.08f}};
  for (int i = 0; i < count; ++i) {
    Dot d;
    std::memcpy(&d, scratch + sizeof(Dot) * i, sizeof d);
    for (const auto& c : kCorner) {
      GXWGFifoF32(d.x + c[0]), GXWGFifoF32(d.y + c[1]), GXWGFifoF32(d.z);
      GXWGFifoU32(kGreen);
      GXWGFifoF32(0.5f), GXWGFifoF32(0.5f);
    }
  }
}

class EffectsDemo : public DecalGatherTest {
 protected:
  struct Run {
    std::vector<std::vector<u8>> pictures;
  };

  void SetUp() override {
    DecalGatherTest::SetUp();
    for (u64 uid : {kParticles, kRibbon, kDecal}) protos.push_back(Prototype(uid));
    frame.Start(0x160000, 0x20000);  // the game's sizes
    rig->GameView(Math::Vector(0.0f, -3.0f, 3.0f) * (1.0f / std::sqrt(18.0f)), Math::Vector(0.0f, 3.0f, -3.0f));
    World::WorldPrivate::primaryScene = &rig->scene;
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    World::WorldPrivate::primaryScene = nullptr;
    Graphics::SceneGraph::DetachFrameNodes();
    for (World::EntityHandleBase* h : protos) assets.Deactivate(h);
    frame.Stop();
    DecalGatherTest::TearDown();
  }

  // The tools' effect prototype (the coloured, textured vertex format,
  // blended by the texture's alpha) over an opaque white texture: it shows
  // its vertices' colours.
  World::EntityHandleBase* Prototype(u64 uid) {
    World::EntityHandleBase* prototype = assets.AddEffectPrototype(uid, uid + 0x10, uid + 0x11, 0xFFFFFFFFu);
    if (prototype) prototype->Activate(Util::Referrer(this));
    return prototype;
  }

  // The scene memory and the decal, particle and ribbon modules' scene
  // entry; answers the memory level LeaveEffects gives back.
  static int EnterEffects() {
    xMemInit();
    const int level = xMemPushBase();
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 512 * 1024) Memory::CreateThreadStack(512 * 1024);
    xDecal::set_gatherer(zDecalGatherLevel);
    xDecal::scene_enter();
    xParticleBatchSceneEnter();
    FX::Ribbon::scene_enter();
    return level;
  }
  static void LeaveEffects(int level) {
    xDecal::scene_exit();
    xDecal::set_gatherer(nullptr);
    xMemPopBase(level);
    xMemExit();
  }
  // The frame drawn by the software pipe, then the frame's nodes and memory let go.
  static std::vector<u8> Picture() {
    Graphics::SceneGraph::RenderFrame();
    Graphics::g_renderBuildBuffer.Swap();
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
    std::vector<u8> rgb = TestSupport::ShownPicture();
    Graphics::SceneGraph::DetachFrameNodes();
    Memory::updateFrameAllocator.Reset();
    return rgb;
  }

  Run Play() {
    Run run;
    const int level = EnterEffects();

    // The decal: 1.2 square, straight down onto the floor's middle.
    xDecal::emit_context ec{};
    ec.life = 100.0f;
    ec.max_dist = 2.0f;
    ec.size = {1.2f, 1.2f};
    ec.uv[0] = {0, 0};
    ec.uv[1] = {1, 1};
    ec.entity = static_cast<World::ImmediatePrototypeEntity*>(protos[2]->GetEntity());
    xMat4x3 m{};
    m.left = {1, 0, 0};
    m.up = {0, 0, 1};
    m.at = {0, -1, 0};
    m.pos = {0.0f, 1.0f, 0.0f};
    if (xDecal::decal_instance* d = xDecal::emit(ec, m, 0x46, nullptr)) d->color.rgba = kRed;

    // The particles: a sheet of 8 x 5 standing 0.3 above the floor's left half.
    xParticleBatchSystem sys;
    sys.update = KeepAll;
    sys.setupgeo = GreenQuads;
    sys.entity = static_cast<World::ImmediatePrototypeEntity*>(protos[0]->GetEntity());
    sys.tempstride = sizeof(Dot);
    sys.stride = sizeof(Dot);
    const int particles = xParticleBatchAddSystem(sys);
    void* at = nullptr;
    if (xParticleBatchEmit(particles, 40, &at) == 40) {
      auto* dots = static_cast<Dot*>(at);
      for (int i = 0; i < 40; ++i) dots[i] = {-1.6f + 0.2f * (i % 8), 0.3f + 0.2f * (i / 8), 0.5f};
    }

    // The ribbon: blue, 0.2 wide, behind a point moving along +z over the
    // floor's right half.
    BlueRibbon ribbon;

    const xParticleBatchView view{Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {0, 3, -3}, {0, -0.7071f, 0.7071f}};
    for (int frame = 0; frame < kFrames; ++frame) {
      ++Globals::updateFrameNumber;
      ribbon.insert({1.0f, 0.05f, -1.5f + 0.5f * static_cast<float>(frame)}, {0, 1, 0}, 0);
      xFXUpdate(kDt);
      xDecal::update(kDt);
      xParticleBatchPreRender(kDt, &view, 1, &rig->scene);
      xDecal::render_all();
      run.pictures.push_back(Picture());
    }
    ribbon.clear();
    LeaveEffects(level);
    return run;
  }

  // A blue trail 0.2 wide whose joints live 10 s, drawn through the ribbon
  // prototype.
  struct BlueRibbon : FX::Ribbon::xFXRibbon {
    BlueRibbon() {
      blue[0].color.rgba = blue[1].color.rgba = kBlue;
      FX::Ribbon::xFXRibbon::load_default_config(cfg);
      cfg.width = 0.2f;
      cfg.life_time = 10.0f;
      cfg.curve = blue;
      cfg.curve_size = 2;
      cfg.entity = kRibbon + 4;
      create();
      set_config(&cfg);
    }
    BlueRibbon(const BlueRibbon&) = delete;
    BlueRibbon& operator=(const BlueRibbon&) = delete;
    FX::Ribbon::curve_node blue[2] = {{0.0f, {}, 1.0f}, {1.0f, {}, 1.0f}};
    FX::Ribbon::xFXRibbon::config_type cfg{};
  };

  TestSupport::FrameMemory frame;
  std::vector<World::EntityHandleBase*> protos;
};

// Pixels of a picture whose blue stands out (the ribbon's).
int BluePixels(const std::vector<u8>& rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i + 2] > 200 && rgb[i] < 150 && rgb[i + 1] < 150;
  return n;
}

// The camera mirrors x: the floor's x > 0 half lies on the screen's left.
// The decal covers about x 255-385, y 190-270 of the screen; the particle
// sheet x 331-502, y 104-182 (its first square, at x -1.6 y 1.1, from x
// 333 to 349 and y 104 to 116; the last of that row from x 486; the first
// of the bottom row y 172-181); the ribbon, drawn from its second joint on,
// runs up from about (188, 355) and reaches (210, 261) from the third frame.
TEST_F(EffectsDemo, ADecalParticlesAndARibbonOnABSPFloorShowInTheirColoursAndDrawTheSameFramesTwice) {
  ASSERT_NE(AddBSP(kDecalProto, {0, 0, 0}), nullptr);
  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("effects", first.pictures);
  int bluePixels = -1;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::vector<u8>& rgb = first.pictures[f];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    TestSupport::ExpectRegions(rgb, {
        {"the decal", 300, 215, 340, 250, {255, 64, 64}},
        {"the floor before the decal", 300, 300, 340, 340, {255, 255, 255}},
        {"the first particle", 338, 107, 344, 113, {64, 255, 64}},
        {"the last particle of the top row", 491, 107, 497, 113, {64, 255, 64}},
        {"the first particle of the bottom row", 335, 174, 341, 179, {64, 255, 64}},
        {"the sky", 0, 0, 100, 60, {0, 0, 0}},
    });
    if (f >= 2) TestSupport::ExpectRegions(rgb, {{"the ribbon", 210, 260, 211, 262, {64, 64, 255}}});
    if (f == 1) TestSupport::ExpectRegions(rgb, {{"where it reaches next", 210, 260, 211, 262, {255, 255, 255}}});
    const int now = BluePixels(rgb);
    if (f == 0)
      EXPECT_EQ(now, 0) << "a ribbon of one joint draws nothing";
    else
      EXPECT_GT(now, bluePixels) << "the ribbon grows behind its moving point";
    bluePixels = now;
  }
  const Run second = Play();
  ASSERT_EQ(second.pictures.size(), first.pictures.size());
  for (int f = 0; f < kFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}

// A point that never stops adds a joint a frame, so a trail may hold
// thousands: one of 6,000 joints, whose strip is larger than the thread's
// scratch stack, is drawn whole along the floor's right half, from its
// oldest joint (z -1.5) to its newest (z 0.5), as the same line of 11
// joints is. The frame's build memory is made large enough to hold it.
TEST_F(EffectsDemo, ATrailOfSixThousandJointsIsDrawnWholeFromItsOldestToItsNewestJoint) {
  ASSERT_NE(AddBSP(kDecalProto, {0, 0, 0}), nullptr);
  Graphics::g_renderBuildBuffer.Startup(0x200000, 0x80000, 1);
  auto draw = [&](int joints) {
    const int level = EnterEffects();
    BlueRibbon ribbon;
    for (int k = 0; k < joints; ++k)
      ribbon.insert({1.0f, 0.05f, -1.5f + 2.0f * static_cast<float>(k) / static_cast<float>(joints - 1)}, {0, 1, 0}, 0);
    EXPECT_EQ(ribbon.size(), joints);
    ++Globals::updateFrameNumber;
    xFXUpdate(kDt);
    std::vector<u8> rgb = Picture();
    ribbon.clear();
    LeaveEffects(level);
    return rgb;
  };
  const std::vector<u8> few = draw(11), many = draw(6000);
  TestSupport::KeepDemoPictures("long-ribbon", {few, many});
  for (const std::vector<u8>* rgb : {&few, &many}) {
    SCOPED_TRACE(rgb == &few ? "11 joints" : "6,000 joints");
    ASSERT_EQ(rgb->size(), 640u * 480 * 3);
    TestSupport::ExpectRegions(*rgb, {
        {"the oldest end", 188, 352, 189, 354, {64, 64, 255}},
        {"the middle", 210, 260, 211, 262, {64, 64, 255}},
        {"the newest end", 225, 201, 226, 203, {64, 64, 255}},
    });
  }
  const int fewBlue = BluePixels(few), manyBlue = BluePixels(many);
  EXPECT_GT(fewBlue, 600);
  EXPECT_NEAR(manyBlue, fewBlue, fewBlue / 50) << "the same line, whole";
}


// The game's object effects over the same floor, each built from a record
// written by the tools and driven through its instance as the effect
// spawner drives it: a burst of five small white square models flying up
// and apart (by their speed variance) beyond the floor's far edge, white
// against the black sky, fading over their 0.2 s life; a blue ribbon
// generator's trail behind a point moving over the floor's right half; and
// a red decal stamped by a decal emitter onto the floor's middle. Two runs
// draw the same pictures ("object-effects/frame-NN.png").
constexpr u64 kObjectSystem = 0xE400, kRibbonGen = 0xE401, kDecalGen = 0xE402, kSmallSquare = 0xE410,
              kSmallSquareGeometry = 0xE411;
constexpr u64 kSmallSquareVertices = 0xE420;
constexpr int kObjectFrames = 8;
// The rig's scene has room for 8 renderables: the floor, the decal, the
// ribbon and the squares.
constexpr int kBurst = 5;

// A blue ribbon generator 0.2 wide whose joints live life seconds, drawn
// through the ribbon's effect prototype.
std::vector<u8> RibbonGeneratorBlob(u64 uid, float life) {
  Tools::SchemaWriter w(Vuva::kRibbonRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Ribbon"), 1);
  root.Set("life", life).Set("size", 0.2f).SetU64("entity", kRibbon + 4);
  TestSupport::RecordBytes nodes;
  nodes.F32(0).U32(kBlue).F32(1).F32(1).U32(kBlue).F32(1);
  root.PointData("curveNodes", nodes);
  return w.Finish();
}

class ObjectEffectsDemo : public EffectsDemo {
 protected:
  void SetUp() override {
    EffectsDemo::SetUp();
    // A small white square lying flat like the floor (its corners where the
    // floor's are in the vertex stream, so that the floor's index list
    // serves).
    std::vector<float> floats(10 * 5, 0.0f);
    const float corners[4][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
    for (int j = 0; j < 4; ++j) {
      floats[15 * j] = corners[j][0];
      floats[15 * j + 2] = corners[j][1];
    }
    assets.Add(kSmallSquareVertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
    Tools::StaticGeometryRecipe g =
        Tools::TexturedSquare(RenderAssets::kMaterial, RenderAssets::kTexture, kSmallSquareVertices, kFloorIndices);
    g.vertexCount = 10;
    g.boundSphere[3] = g.lodBoundSphere[3] = 0.2f;
    const float box[6] = {-0.1f, -0.01f, -0.1f, 0.1f, 0.01f, 0.1f};
    std::copy(box, box + 6, g.boundAABB);
    assets.Add(kSmallSquareGeometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.geometries = {kSmallSquareGeometry};
    assets.Add(kSmallSquare, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    {
      Tools::SchemaWriter w(Vuva::kFXObjectSystemRecord);
      auto root = w.Root();
      TestSupport::WriteBase(root.Embed("base"), kObjectSystem, Tools::TypeHash("FXObjectSystem"), 1);
      root.Set("ObjectData.Emit.velDir", 1.0f, 1).Set("ObjectData.Emit.velDir", 0.3f, 0);
      root.Set("ObjectData.Emit.Burst", 1).Set("ObjectData.Emit.EmitRate", kBurst);
      root.Set("ObjectData.Emit.Lifetime.Base", 0.2f);
      root.Embed("ObjectData.Model").SetU64("modelPrototypeID", kSmallSquare);
      root.Set("Update.Motion.Speed.Magnitude.Min", 1.5f).Set("Update.Motion.Speed.Magnitude.Max", 1.5f);
      root.Set("Update.Motion.Speed.Variance", 3.0f);
      for (const char* axis : {"Update.Size.Width.Min", "Update.Size.Width.Max", "Update.Size.Height.Min",
                               "Update.Size.Height.Max", "Update.Size.Depth.Min", "Update.Size.Depth.Max"})
        root.Set(axis, 1.0f);
      root.Set("Update.Colors.Alpha.Min", 1.0f).Set("Update.Colors.Alpha.Max", 0.0f);
      for (u32 c = 0; c < 3; ++c)
        root.Set("Update.Colors.Color.Min", 1.0f, c).Set("Update.Colors.Color.Max", 1.0f, c).Set(
            "Update.Colors.Color.Max2", 1.0f, c);
      handles.push_back(assets.Add(kObjectSystem, Util::RTTID_FXObjectSystem, w.Finish()));
    }
    handles.push_back(assets.Add(kRibbonGen, Util::RTTID_Ribbon, RibbonGeneratorBlob(kRibbonGen, 10)));
    {
      Tools::SchemaWriter w(Vuva::kDecalRecord);
      auto root = w.Root();
      TestSupport::WriteBase(root.Embed("base"), kDecalGen, Tools::TypeHash("Decal"), 1);
      root.Set("life", 100).Set("range", 2).Set("width", 1.2f).Set("height", 1.2f).SetU64("entity", kDecal + 4);
      handles.push_back(assets.Add(kDecalGen, Util::RTTID_Decal, w.Finish()));
    }
    for (World::EntityHandleBase* h : handles) h->Activate(Util::Referrer(this));
    zFXRibbonPoolInit();
    globals.runningCinematic = cinematic.get();  // no game viewport: culling is skipped
  }
  void TearDown() override {
    globals.runningCinematic = nullptr;
    for (World::EntityHandleBase* h : handles) h->Deactivate(Util::Referrer(this));
    EffectsDemo::TearDown();
  }

  struct ObjectRun {
    std::vector<std::vector<u8>> pictures;
    std::vector<float> spread;  // the burst's widest distance between two objects, each frame
  };

  ObjectRun PlayObjects() {
    ObjectRun run;
    const int level = EnterEffects();
    xrand_Seed(2026);
    zFXRibbonPool_SceneReset();
    FX::Objects::SceneEnter(1);

    auto* decals = dynamic_cast<zDecal*>(handles[2]->GetEntity());
    decals->Setup();
    xMat4x3 down{};
    down.left = {1, 0, 0};
    down.up = {0, 0, 1};
    down.at = {0, -1, 0};
    down.pos = {0.0f, 1.0f, 0.0f};
    if (xDecal::decal_instance* d = decals->emit(down, nullptr, true)) d->color.rgba = kRed;

    FX::Objects::SystemInstance* burst = FX::Objects::CreateInstance(kObjectSystem);
    // Turned half round, so that the squares face the camera.
    xMat3x3Euler(&burst->mBaseTransform.transform, 3.14159265f, 0.0f, 0.0f);
    burst->mBaseTransform.transform.pos = {0.0f, 0.3f, 3.0f};
    burst->SetRunning(true);
    FX::Ribbon::SystemInstance* trail = FX::Ribbon::CreateInstance(kRibbonGen);
    trail->SetRunning(true);

    const xParticleBatchView view{Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {0, 3, -3}, {0, -0.7071f, 0.7071f}};
    for (int frame = 0; frame < kObjectFrames; ++frame) {
      ++Globals::updateFrameNumber;
      trail->mBaseTransform.transform.pos = {1.0f, 0.05f, -1.5f + 0.4f * static_cast<float>(frame)};
      trail->emit();
      xFXUpdate(kDt);
      FX::Objects::Update(kDt);
      xDecal::update(kDt);
      xParticleBatchPreRender(kDt, &view, 1, &rig->scene);
      xDecal::render_all();
      run.pictures.push_back(Picture());
      float widest = 0;
      const auto& q = FX::Objects::Local::Objects();
      for (int a = 0; a < q.size; ++a)
        for (int b = 0; b < a; ++b)
          widest = std::max(widest, (q.data[(q.first + a) % 256]->loc - q.data[(q.first + b) % 256]->loc).length());
      run.spread.push_back(widest);
    }
    FX::Ribbon::DestroyInstance(trail);
    FX::Objects::DestroyInstance(burst);
    FX::Objects::SceneExit();
    zFXRibbonPool_SceneReset();
    LeaveEffects(level);
    return run;
  }

  std::vector<World::EntityHandleBase*> handles;
  TestSupport::CinematicStandIn cinematic;
};

TEST_F(ObjectEffectsDemo, ABurstFliesApartAndFadesATrailFollowsItsPointAndADecalLiesOnTheFloor) {
  ASSERT_NE(AddBSP(kDecalProto, {0, 0, 0}), nullptr);
  const ObjectRun first = PlayObjects();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kObjectFrames));
  TestSupport::KeepDemoPictures("object-effects", first.pictures);
  for (int f = 0; f < kObjectFrames; ++f) {
    SCOPED_TRACE(f + 1);
    TestSupport::ExpectRegions(first.pictures[f], {{"the decal", 300, 215, 340, 250, {255, 64, 64}},
                                                   {"the sky", 0, 0, 100, 60, {0, 0, 0}}});
    if (f > 0 && f < 5) {
      EXPECT_GT(first.spread[f], first.spread[f - 1]) << "the burst flies apart";
    }
  }
  EXPECT_EQ(first.spread.back(), 0.0f) << "all gone after their 0.2 s";
  // The squares in the sky above the floor's far edge: lit while they
  // live, fading (their brightest pixel darker frame by frame), then gone.
  int brightest = 256;
  for (int f = 0; f < kObjectFrames; ++f) {
    int lit = 0, top = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 640; ++x) {
        const int v = first.pictures[f][(y * 640 + x) * 3];
        lit += v > 20;
        top = std::max(top, v);
      }
    EXPECT_EQ(lit > 0, f < 5) << "squares in the sky at frame " << f + 1;
    if (f < 5) {
      EXPECT_LT(top, brightest) << "fading at frame " << f + 1;
      brightest = top;
    }
  }
  EXPECT_GT(BluePixels(first.pictures.back()), BluePixels(first.pictures[1])) << "the trail grows";
  const ObjectRun second = PlayObjects();
  for (int f = 0; f < kObjectFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}


// The game's particle systems over the plain floor, each built from a record
// written by the tools and drawn as camera-facing quads through the effect
// prototype: a red burst of 30 flying up and apart from its emitter over
// the floor's left half (the screen's right), and a green system emitting 30
// a second straight up from its emitter over the floor's right half, a new
// particle each frame, its column growing. Two runs draw the same pictures
// ("particle-systems/frame-NN.png").
constexpr u64 kBurstSystem = 0xE500, kRateSystem = 0xE501;
constexpr int kParticleFrames = 10;
constexpr xVec3 kBurstAt{-0.8f, 0.5f, 0.5f}, kRateAt{0.8f, 0.3f, 0.5f};

struct ParticleRecipe {
  u64 uid;
  bool burst;
  float rate, cone, speed;
  float red, green, blue;
  u64 prototype = kParticles + 4;
  u64 overrideTexture = 0;
  float lifetime = 2.0f;
  float width = 0.12f, height = 0.12f;
};

std::vector<u8> ParticleSystemBlob(const ParticleRecipe& r) {
  using Vuva::FXParticleSystem;
  Tools::SchemaWriter w(Vuva::kFXParticleSystemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), r.uid, Tools::TypeHash("FXParticleSystem"), 1);
  root.Set("Burst", r.burst).Set("EmitRate.Min", r.rate).Set("EmitRate.Max", r.rate).Set("EmissionLifetime", 1.0f);
  root.Set("LifetimeBase", r.lifetime).Set("Rotation", FXParticleSystem::NO_INITIAL_CHANGE);
  root.Set("AxisDirection", 1.0f, 1).Set("DirType", FXParticleSystem::ALONG_AXIS);
  root.Set("velHAngle", r.cone).Set("velWAngle", r.cone).Set("VelocityMagnitude", r.speed);
  root.SetU64("VisualEffect", r.prototype).SetU64("OverrideTexture", r.overrideTexture);
  root.Set("ScaleMagnitude.Min", 1.0f).Set("ScaleMagnitude.Max", 1.0f);
  root.Set("TextureDataType", FXParticleSystem::NoAnimation).Set("Rows", 1u).Set("Columns", 1u);
  root.Set("Alpha.Min", 1.0f).Set("Alpha.Max", 1.0f);
  root.Set("SizeWidth.Min", r.width).Set("SizeWidth.Max", r.width).Set("SizeHeight.Min", r.height).Set(
      "SizeHeight.Max", r.height);
  root.Set("Culling.cullDistance", -1.0f).Set("Culling.cullDistanceTopDown", -1.0f);
  auto colors = root.Embed("Colors");
  const float rgb[3] = {r.red, r.green, r.blue};
  for (u32 c = 0; c < 3; ++c) colors.Set("Min", rgb[c], c).Set("Max", rgb[c], c);
  return w.Finish();
}

class ParticleSystemsDemo : public EffectsDemo {
 protected:
  void SetUp() override {
    EffectsDemo::SetUp();
    AddSystem({kBurstSystem, true, 30, 50, 3.0f, 1.0f, 0.1f, 0.1f});
    AddSystem({kRateSystem, false, 30, 0, 1.5f, 0.1f, 1.0f, 0.1f});
  }
  void TearDown() override {
    for (World::EntityHandleBase* h : handles) h->Deactivate(Util::Referrer(this));
    EffectsDemo::TearDown();
  }
  // The system's record written by the tools, its scene object made.
  void AddSystem(const ParticleRecipe& r) {
    handles.push_back(assets.Add(r.uid, Util::RTTID_FXParticleSystem, ParticleSystemBlob(r)));
    handles.back()->Activate(Util::Referrer(this));
  }

  struct Emitter {
    u64 system;
    xVec3 at;
  };
  struct ParticleRun {
    std::vector<std::vector<u8>> pictures;
    std::vector<std::vector<int>> alive;  // each frame, the batch's particles of each emitter's system
  };

  // The scene entered with every system added, an instance of each emitter's
  // system running there, frames drawn (through the given camera view, or
  // the rig's from above the floor's near edge).
  ParticleRun PlayParticles(const std::vector<Emitter>& emitters, int frames,
                            const xParticleBatchView& view = kAboveTheFloor) {
    ParticleRun run;
    const int level = EnterEffects();
    xrand_Seed(2026);
    FX::Particles::SceneEnter(static_cast<int>(handles.size()));
    using FX::Particles::SystemInstance;
    std::vector<SystemInstance*> instances;
    for (const Emitter& e : emitters) {
      SystemInstance* i = FX::Particles::Local::CreateSystemInstanceFrom(e.system);
      if (!i) {
        ADD_FAILURE() << "system " << e.system << " was not built from its record";
        continue;
      }
      i->mBaseTransform.transform.pos = e.at;
      i->SetRunning(true);
      instances.push_back(i);
    }
    for (int frame = 0; frame < frames && instances.size() == emitters.size(); ++frame) {
      ++Globals::updateFrameNumber;
      // Driven as the effects' step drives them, without its culling (the
      // rig has no game viewport).
      for (SystemInstance* i : instances) i->Update(kDt, false);
      xParticleBatchPreRender(kDt, &view, 1, &rig->scene);
      run.pictures.push_back(Picture());
      run.alive.emplace_back();
      for (SystemInstance* i : instances) run.alive.back().push_back(xParticleBatchUnitsUsed(i->mSystem->mBatchSysID));
    }
    for (SystemInstance* i : instances) i->Destroy();
    FX::Particles::SceneExit();
    LeaveEffects(level);
    return run;
  }

  static constexpr xParticleBatchView kAboveTheFloor{
      Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {0, 3, -3}, {0, -0.7071f, 0.7071f}};
  std::vector<World::EntityHandleBase*> handles;
};

// Bounds of the pixels of a picture whose colour stands out in one channel
// (0 red, 1 green): {x0, y0, x1, y1, count}.
std::array<int, 5> Stands(const std::vector<u8>& rgb, int channel) {
  std::array<int, 5> b{640, 480, -1, -1, 0};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const u8* p = &rgb[(y * 640 + x) * 3];
      const int other = channel == 0 ? 1 : 0;
      if (p[channel] > 200 && p[other] < 150 && p[2] < 150) {
        b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y), b[4] + 1};
      }
    }
  return b;
}

// The burst's emitter shows at about (398, 155) of the screen, the rate
// system's at (243, 173); the floor's near part stays white and the sky
// black. The system colours 0.1 of a channel, which the effect's shading
// shows as 50.
TEST_F(ParticleSystemsDemo, ABurstSpreadsFromItsEmitterAndARateSystemGrowsAColumnTheSameTwice) {
  ASSERT_NE(AddBSP(kPlainProto, {0, 0, 0}), nullptr);
  const std::vector<Emitter> emitters = {{kBurstSystem, kBurstAt}, {kRateSystem, kRateAt}};
  const ParticleRun first = PlayParticles(emitters, kParticleFrames);
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kParticleFrames));
  TestSupport::KeepDemoPictures("particle-systems", first.pictures);
  TestSupport::ExpectRegions(first.pictures[0], {{"the burst at its emitter", 394, 152, 402, 158, {255, 50, 50}}});
  std::array<int, 5> red{}, green{};
  for (int f = 0; f < kParticleFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::vector<u8>& rgb = first.pictures[f];
    TestSupport::ExpectRegions(rgb, {
        {"the newest particle at the rate system's emitter", 240, 172, 246, 176, {50, 255, 50}},
        {"the floor", 300, 300, 340, 340, {255, 255, 255}},
        {"the sky", 0, 0, 100, 40, {0, 0, 0}},
    });
    EXPECT_EQ(first.alive[f][0], 30) << "the burst emits once";
    EXPECT_EQ(first.alive[f][1], f + 2) << "at once, then one a frame";
    const std::array<int, 5> r = Stands(rgb, 0), g = Stands(rgb, 1);
    if (f > 0) {
      EXPECT_LT(r[0], red[0]) << "the burst spreads";
      EXPECT_GT(r[2], red[2]) << "the burst spreads";
      EXPECT_LT(r[1], red[1]) << "the burst flies up";
      EXPECT_GT(r[4], red[4]) << "its squares part and cover more";
      EXPECT_LT(g[1], green[1]) << "the column grows up";
      EXPECT_EQ(g[3], green[3]) << "from the emitter";
      EXPECT_GT(g[4], green[4]);
    }
    red = r;
    green = g;
  }
  const ParticleRun second = PlayParticles(emitters, kParticleFrames);
  ASSERT_EQ(second.pictures.size(), first.pictures.size());
  for (int f = 0; f < kParticleFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}

// A tall, thin particle (0.06 wide, 0.5 high, red) seen by the rig's camera
// looking along +z, level and then rolled a quarter turn: its quad faces the
// camera with the camera's own up, so it stands upright on the screen
// either way, its drawn extent many times taller than wide; built with the
// world's up instead, the rolled camera would see it lying across the
// screen.
constexpr u64 kTallSystem = 0xE504;
constexpr xVec3 kTallAt{0.0f, 0.5f, 0.5f};

TEST_F(ParticleSystemsDemo, ARolledCameraSeesAParticleUprightOnItsScreen) {
  AddSystem({kTallSystem, true, 1, 0, 0.0f, 1.0f, 0.1f, 0.1f, kParticles + 4, 0, 2.0f, 0.06f, 0.5f});
  const Math::Vector3 pos(0.0f, 0.5f, -2.0f);
  const Math::Matrix43 level = rig->GameView(Math::Vector(0, 0, 1), Math::Vector(pos.x, pos.y, pos.z));
  const Math::Vector right = level.GetRow(0), up = level.GetRow(1);
  const struct {
    const char* what;
    const char* pictures;
    Math::Vector right, up;
  } cases[] = {{"level", "particle-level", right, up},
               {"rolled a quarter turn", "particle-rolled", up, Math::Vector(-right.x, -right.y, -right.z)}};
  std::vector<std::array<int, 2>> middles;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Math::Matrix43 camera = level;
    camera.SetRow(0, Math::Vector3(k.right.x, k.right.y, k.right.z));
    camera.SetRow(1, Math::Vector3(k.up.x, k.up.y, k.up.z));
    rig->viewport.SetCameraMatrix(camera);
    const xParticleBatchView view{Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {pos.x, pos.y, pos.z}, {0, 0, 1},
                                  {k.right.x, k.right.y, k.right.z}, {k.up.x, k.up.y, k.up.z}};
    const ParticleRun run = PlayParticles({{kTallSystem, kTallAt}}, 1, view);
    ASSERT_EQ(run.pictures.size(), 1u);
    TestSupport::KeepDemoPictures(k.pictures, run.pictures);
    const std::array<int, 5> red = Stands(run.pictures[0], 0);
    ASSERT_GT(red[4], 200) << "the particle is drawn";
    const int wide = red[2] - red[0] + 1, high = red[3] - red[1] + 1;
    EXPECT_GT(high, 4 * wide) << wide << " wide, " << high << " high";
    middles.push_back({(red[0] + red[2]) / 2, (red[1] + red[3]) / 2});
  }
  // The emitter lies on the camera's axis: the same place, roll or not.
  ASSERT_EQ(middles.size(), 2u);
  EXPECT_NEAR(middles[0][0], middles[1][0], 4);
  EXPECT_NEAR(middles[0][1], middles[1][1], 4);
}

// Textures a system draws with: its OverrideTexture (a red one) on the
// tools' prototype with a per-renderable "diffuseMap" (which the batch
// sets; without it that sampler holds no texture); and a prototype whose texture carries an alpha
// mask (opaque only in its top-left 16 x 16 block's texels x 4..11, y 4..11
// of 32 x 32): the cell is cut to those texels (with their margin), and
// the quad shrinks to match.
constexpr u64 kRedTexture = 0xE600, kMaskedEffect = 0xE700, kSamplerEffect = 0xE800;
constexpr u64 kTinted = 0xE502, kTrimmed = 0xE503;  // systems

TEST_F(ParticleSystemsDemo, AnOverrideTextureIsDrawnAndAMaskedTextureCutsTheCells) {
  std::vector<u8> red;
  for (int i = 0; i < 16; ++i) red.insert(red.end(), {0xFF, 0x00, 0x00, 0xFF});
  assets.AddImage(kRedTexture + 1, 4, 4, red);
  handles.push_back(assets.AddTexture(kRedTexture, kRedTexture + 1));
  handles.back()->Activate(Util::Referrer(this));
  // Two more of the tools' prototypes: one with the renderable's sampler
  // (its material over a white texture), one over a 32 x 32 white texture with its mask.
  assets.AddImage(kSamplerEffect + 0x10, 4, 4, std::vector<u8>(64, 0xFF));
  assets.AddTexture(kSamplerEffect + 0x11, kSamplerEffect + 0x10);
  assets.AddImage(kMaskedEffect + 0x10, 32, 32, std::vector<u8>(32 * 32 * 4, 0xFF));
  Tools::TextureResourceRecipe masked;
  masked.imageBlobID = kMaskedEffect + 0x10;
  masked.alphaMask = {0xB4, 0xB4, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  assets.Add(kMaskedEffect + 0x11, Util::RTTID_Texture, Tools::WriteTextureResource(masked));
  std::vector<Tools::TypedBlob> blobs;
  Tools::WriteTextPrototype(kSamplerEffect, kSamplerEffect + 0x11, blobs);
  Tools::WriteEffectPrototype(kMaskedEffect, kMaskedEffect + 0x11, blobs);
  for (const Tools::TypedBlob& b : blobs) {
    World::EntityHandleBase* h = assets.Add(b.uid, b.tid, b.bytes);
    if (b.uid == kSamplerEffect + 4 || b.uid == kMaskedEffect + 4) protos.push_back(h);
  }
  for (size_t i = protos.size() - 2; i < protos.size(); ++i) protos[i]->Activate(Util::Referrer(this));
  AddSystem({kTinted, true, 1, 0, 0.0f, 1.0f, 1.0f, 1.0f, kSamplerEffect + 4, kRedTexture});
  AddSystem({kTrimmed, true, 1, 0, 0.0f, 1.0f, 1.0f, 1.0f, kMaskedEffect + 4});

  const auto* trimmed = dynamic_cast<FX::Particles::zFXParticleSystem*>(handles.back()->GetEntity());
  ASSERT_NE(trimmed, nullptr);
  ASSERT_EQ(trimmed->mUVAnimCount, 1u);
  const xParticleAlphaMaskTex& cell = trimmed->mUVAnimList2[0];
  EXPECT_FLOAT_EQ(cell.minU, 2 / 32.0f);
  EXPECT_FLOAT_EQ(cell.maxU, 14 / 32.0f);
  EXPECT_FLOAT_EQ(cell.minV, 2 / 32.0f);
  EXPECT_FLOAT_EQ(cell.maxV, 14 / 32.0f);
  EXPECT_FLOAT_EQ(cell.minX, 14 * 2 / 32.0f) << "the left edge 14 texels out from the centre";
  EXPECT_FLOAT_EQ(cell.maxX, -2 * 2 / 32.0f) << "the right edge 2 texels short of it";

  // A white particle, drawn in the override's red.
  const ParticleRun tinted = PlayParticles({{kTinted, kBurstAt}}, 1);
  ASSERT_EQ(tinted.pictures.size(), 1u);
  TestSupport::ExpectRegions(tinted.pictures[0], {{"the override's red", 396, 160, 399, 164, {255, 0, 0}}});
}


// An effect script over the plain floor, every record written by the tools:
// a red particle burst at the start of each 1-second cycle (its particles
// live 0.3 s), then a blue ribbon laid from 0.4 s to 0.7 s (its joints live
// 0.2 s). A placed instance of the script loops it while the game moves it
// (SetMat) along the floor's left half (the screen's right); at 1.2 s a
// pooled copy of it is started once, following a point the caller moves
// along the floor's right half (the screen's left): the copy takes the
// script's own timing, which does not loop, so it plays its one cycle and
// goes back to the pool. Two runs draw the same pictures
// ("effect-spawner/frame-NN.png").
constexpr u64 kSpawnBurst = 0xE900, kSpawnRibbon = 0xE901, kSpawnScript = 0xE902, kSpawnInstance = 0xE903;
constexpr int kSpawnFrames = 32;
constexpr float kSpawnDt = 0.125f;  // whole binary fractions: the cycles end on frames
constexpr int kCopyStart = 15;  // the frame the copy is started in

// The game's effects step draws the particles into the world's scene, the
// one the game's models are drawn in, for each active 3-D viewport: with no
// other scene set, the burst shows.
TEST_F(ParticleSystemsDemo, TheEffectsStepDrawsParticlesIntoTheWorldsScene) {
  ASSERT_NE(AddBSP(kPlainProto, {0, 0, 0}), nullptr);
  const int level = EnterEffects();
  FX::Particles::SceneEnter(static_cast<int>(handles.size()));
  FX::Particles::SystemInstance* burst = FX::Particles::Local::CreateSystemInstanceFrom(kBurstSystem);
  ASSERT_NE(burst, nullptr);
  burst->mBaseTransform.transform.pos = kBurstAt;
  burst->SetRunning(true);
  World::WorldPrivate::primaryScene = nullptr;
  World::xJQModelSetWorldScene(&rig->scene);
  zViewportResetForTests();
  zViewport& game = zViewportNS::viewports[0];
  Math::Matrix43 camera;
  camera.MakeIdentity();
  camera.SetRow(2, Math::Vector3(0.0f, -0.7071f, 0.7071f));
  camera.SetPos(Math::Vector3(0.0f, 3.0f, -3.0f));
  game.viewport3D.SetCameraMatrix(camera);
  game.isActive = true;
  ++Globals::updateFrameNumber;
  zEffectsFrameUpdate(kDt, false);
  const std::vector<u8> rgb = Picture();
  game.isActive = false;
  zViewportResetForTests();
  World::xJQModelSetWorldScene(nullptr);
  World::WorldPrivate::primaryScene = &rig->scene;
  burst->Destroy();
  FX::Particles::SceneExit();
  LeaveEffects(level);
  EXPECT_GT(Stands(rgb, 0)[4], 0) << "the burst's red squares";
}

class SpawnerDemo : public EffectsDemo {
 protected:
  void SetUp() override {
    EffectsDemo::SetUp();
    handles.push_back(assets.Add(kSpawnBurst, Util::RTTID_FXParticleSystem,
                                 ParticleSystemBlob({kSpawnBurst, true, 30, 50, 1.2f, 1.0f, 0.1f, 0.1f,
                                                     kParticles + 4, 0, 0.25f})));
    handles.back()->Activate(Util::Referrer(this));
    handles.push_back(assets.Add(kSpawnRibbon, Util::RTTID_Ribbon, RibbonGeneratorBlob(kSpawnRibbon, 0.25f)));
    handles.back()->Activate(Util::Referrer(this));
    TestSupport::SpawnScript script{.entries = {{.generator = kSpawnBurst, .start = 0},
                                                {.generator = kSpawnRibbon, .start = 0.25f, .stop = 0.25f}},
                                    .cycleTime = 1.0f};
    handles.push_back(assets.Add(kSpawnScript, Util::RTTID_FXSpawn, TestSupport::ScriptBlob(kSpawnScript, script)));
    handles.back()->Activate(Util::Referrer(this));
    script.loop = true;
    script.autoStart = true;
    handles.push_back(assets.Add(kSpawnInstance, Util::RTTID_FXInstance,
                                 TestSupport::InstanceBlob(kSpawnInstance, kSpawnScript, script)));
    handles.back()->Activate(Util::Referrer(this));
    zFXRibbonPoolInit();
  }
  void TearDown() override {
    for (World::EntityHandleBase* h : handles) h->Deactivate(Util::Referrer(this));
    EffectsDemo::TearDown();
  }

  struct SpawnRun {
    std::vector<std::vector<u8>> pictures;
    std::vector<u32> lent;  // the pool's lent spawners after each frame
    std::vector<u32> placedIteration, copyIteration;
  };

  // The placed instance at frame f: sweeping along z over x -1, 0.3 up.
  static xMat4x3 PlacedAt(int f) {
    xMat4x3 m;
    xMat4x3Identity(&m);
    m.pos = {1.8f - 0.1f * static_cast<float>(f), 0.3f, 1.3f};
    return m;
  }
  static xVec3 CopyAt(int f) { return {1.6f - 0.2f * static_cast<float>(f - kCopyStart), 0.3f, -1.3f}; }

  // Each running particle entry's instance stepped as the effects' step
  // steps it, without its culling (the rig has no game viewport).
  static void StepParticles(const FX::zFXSpawn& s, float dt) {
    for (u32 i = 0; i < s.Entries(); ++i)
      if (s.KindOf(i) == &FX::zFXKindAt(FX::eFXKindParticles))
        if (auto* inst = static_cast<FX::Particles::SystemInstance*>(s.Record(i))) inst->Update(dt, false);
  }

  SpawnRun PlaySpawner() {
    SpawnRun run;
    const int level = EnterEffects();
    xrand_Seed(2026);
    zFXRibbonPool_SceneReset();
    FX::Particles::SceneEnter(static_cast<int>(handles.size()));
    FX::zFXSpawn::SceneInit();
    zFXScriptSpawnPtMgr::Setup();
    auto* script = dynamic_cast<FX::zFXSpawn*>(handles[handles.size() - 2]->GetEntity());
    auto* placed = dynamic_cast<FX::zFXInstance*>(handles.back()->GetEntity());
    if (!script || !placed) {
      ADD_FAILURE() << "the script and its instance are built from their records";
      return run;
    }
    script->Setup();  // not started: no autoStart
    placed->Setup();  // started: autoStart
    FX::zFXSpawn* copy = nullptr;
    xVec3 copyAt = CopyAt(kCopyStart);
    const xParticleBatchView view{Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {0, 3, -3}, {0, -0.7071f, 0.7071f}};
    for (int frame = 0; frame < kSpawnFrames; ++frame) {
      ++Globals::updateFrameNumber;
      placed->SetMat(PlacedAt(frame));
      copyAt = CopyAt(frame);
      if (frame == kCopyStart) {
        copy = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("demo");
        if (copy) copy->Init(placed, nullptr, nullptr, -1, &copyAt, nullptr, nullptr, nullptr, true, nullptr, 0);
      }
      placed->Update(kSpawnDt);
      zFXScriptSpawnPtMgr::UpdateAll(kSpawnDt);
      StepParticles(*placed, kSpawnDt);
      if (copy && !copy->isFree) StepParticles(*copy, kSpawnDt);
      xFXUpdate(kSpawnDt);
      xParticleBatchPreRender(kSpawnDt, &view, 1, &rig->scene);
      run.pictures.push_back(Picture());
      run.lent.push_back(zFXScriptSpawnPtMgr::LentCount());
      run.placedIteration.push_back(placed->mIterations);
      run.copyIteration.push_back(copy && !copy->isFree ? copy->mIterations : 0);
    }
    zFXScriptSpawnPtMgr::SceneExit();
    placed->ClearOnSceneExit();
    script->ClearOnSceneExit();
    FX::zFXSpawn::SceneExit();
    FX::Particles::SceneExit();
    zFXRibbonPool_SceneReset();
    LeaveEffects(level);
    return run;
  }

  std::vector<World::EntityHandleBase*> handles;
};

// Red and blue pixels of each half of the screen: {right red, right blue,
// left red, left blue} (the placed instance's and the copy's).
std::array<int, 4> SpawnerColours(const std::vector<u8>& rgb) {
  std::array<int, 4> n{};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const u8* p = &rgb[(y * 640 + x) * 3];
      const int half = y < 240 ? 0 : 2;
      if (p[0] > 200 && p[1] < 150 && p[2] < 150) ++n[half];
      if (p[2] > std::max(p[0], p[1]) + 40) ++n[half + 1];
    }
  return n;
}

TEST_F(SpawnerDemo, ALoopingSpawnerPlaysItsBurstThenItsRibbonEachCycleAndAPooledCopyPlaysOnce) {
  ASSERT_NE(AddBSP(kPlainProto, {0, 0, 0}), nullptr);
  const SpawnRun first = PlaySpawner();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kSpawnFrames));
  TestSupport::KeepDemoPictures("effect-spawner", first.pictures);
  // Placed: each 1-second cycle (8 frames) starts with its burst (red, the
  // cycle's frames 1-2), then lays its ribbon (blue, frames 3-5), then shows
  // nothing until the next cycle. The copy, started in frame 16: its burst
  // in frames 16-17, its ribbon in frames 18-20, then nothing; it goes back
  // to the pool once its ribbon has faded.
  for (int f = 0; f < kSpawnFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::array<int, 4> n = SpawnerColours(first.pictures[f]);
    const int inCycle = f % 8, copyFrame = f - kCopyStart;
    EXPECT_EQ(n[0] > 0, inCycle < 2) << "the placed burst at each cycle's start";
    EXPECT_EQ(n[1] > 0, inCycle >= 2 && inCycle < 5) << "the placed ribbon after it";
    EXPECT_EQ(n[2] > 0, copyFrame >= 0 && copyFrame < 2) << "the copy's burst, once";
    EXPECT_EQ(n[3] > 0, copyFrame >= 2 && copyFrame < 5) << "the copy's ribbon, once";
    EXPECT_EQ(first.placedIteration[f], static_cast<u32>(f / 8)) << "the placed instance loops";
    EXPECT_EQ(first.copyIteration[f], 0u) << "the copy takes the script's own timing: no loop";
    EXPECT_EQ(first.lent[f], copyFrame >= 0 && copyFrame < 10 ? 1u : 0u) << "lent while it plays";
  }
  EXPECT_EQ(first.lent.back(), 0u) << "the copy went back to the pool once its effects had ended";
  const SpawnRun second = PlaySpawner();
  ASSERT_EQ(second.pictures.size(), first.pictures.size());
  for (int f = 0; f < kSpawnFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}


// A script with volume scaling hands its particle entries the size of the
// model its copy is started on: twice the half-extents of the model's bounds
// (the floor's one renderable, a bound sphere of radius 3: 6 each way). The
// same script without it hands them (1, 1, 1).
TEST_F(SpawnerDemo, AScriptWithVolumeScalingScalesItsEffectsToTheModelsBounds) {
  xBSP* floor = AddBSP(kPlainProto, {0, 0, 0});
  ASSERT_NE(floor, nullptr);
  constexpr u64 kScaled = 0xE904, kPlain = 0xE905;
  for (const u64 uid : {kScaled, kPlain}) {
    const TestSupport::SpawnScript script{
        .entries = {{.generator = kSpawnBurst, .start = 0}}, .playTime = -1, .volumeScale = uid == kScaled};
    handles.push_back(assets.Add(uid, Util::RTTID_FXSpawn, TestSupport::ScriptBlob(uid, script)));
    handles.back()->Activate(Util::Referrer(this));
  }
  const int level = EnterEffects();
  FX::Particles::SceneEnter(static_cast<int>(handles.size()));
  FX::zFXSpawn::SceneInit();
  zFXScriptSpawnPtMgr::Setup();
  for (const u64 uid : {kScaled, kPlain}) {
    SCOPED_TRACE(uid == kScaled ? "scaled" : "plain");
    const float size = uid == kScaled ? 6.0f : 1.0f;
    auto* tpl = dynamic_cast<FX::zFXSpawn*>(handles[handles.size() - (uid == kScaled ? 2 : 1)]->GetEntity());
    ASSERT_NE(tpl, nullptr);
    FX::zFXSpawn* copy = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("scaled");
    ASSERT_NE(copy, nullptr);
    copy->Init(tpl, nullptr, &floor->jqModel, -1, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
    EXPECT_NEAR(copy->mScaleBounds.x, size, 1e-4f);
    EXPECT_NEAR(copy->mScaleBounds.y, size, 1e-4f);
    EXPECT_NEAR(copy->mScaleBounds.z, size, 1e-4f);
    zFXScriptSpawnPtMgr::UpdateAll(kSpawnDt);
    const auto* particles = static_cast<const FX::Particles::SystemInstance*>(copy->Record(0));
    ASSERT_NE(particles, nullptr);
    EXPECT_NEAR(particles->mVolumeScale.y, size, 1e-4f) << "the started entry's volume scale";
    zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(copy);
  }
  zFXScriptSpawnPtMgr::SceneExit();
  FX::zFXSpawn::SceneExit();
  FX::Particles::SceneExit();
  LeaveEffects(level);
}

// A shrapnel burst from an effect script's entry and a laser with a ribbon
// trail, every record written by the tools, over the object effects' floor
// (at a step of 1/8 s). The script, placed beyond the floor's far edge, fires
// its burst at once: two white fragments of the small square, standing where
// the burst starts, one stretched along x (no delay), one along z (out after
// 0.375 s); each lives 0.25 s, then fades over a second and is gone. The
// laser flies from over the floor's right half toward its left at 2 units a
// second, its blue trail growing behind it. Two runs draw the same pictures
// ("shrapnel-laser/frame-NN.png").
constexpr u64 kFragModel = 0xEA00, kShrapnelAsset = 0xEA01, kShrapnelScript = 0xEA02;
constexpr int kShrapnelFrames = 16;
constexpr float kShrapnelDt = 0.125f;
constexpr float kWideDelay = 0.0f, kDeepDelay = 0.375f, kFragLife = 0.25f;

class ShrapnelLaserDemo : public ObjectEffectsDemo {
 protected:
  void SetUp() override {
    ObjectEffectsDemo::SetUp();
    {
      Tools::SchemaWriter w(Vuva::kUIDModelReferenceRecord);
      w.Root().Embed("mia").SetU64("modelPrototypeID", kSmallSquare);
      handles.push_back(assets.Add(kFragModel, Util::RTTID_UIDModelReference, w.Finish()));
    }
    handles.push_back(assets.Add(kShrapnelAsset, Util::RTTID_ShrapnelAssetDef,
                                 TestSupport::ShrapnelBlob(kShrapnelAsset, 0.0f,
                                                           {{kFragLife, kWideDelay, kFragModel, {3, 1, 1}},
                                                            {kFragLife, kDeepDelay, kFragModel, {1, 1, 3}}})));
    TestSupport::SpawnScript script{.entries = {{.generator = kShrapnelAsset, .start = 0}},
                                    .playTime = -1,
                                    .autoStart = true,
                                    .position = {0.0f, 0.3f, 3.0f}};
    handles.push_back(
        assets.Add(kShrapnelScript, Util::RTTID_FXSpawn, TestSupport::ScriptBlob(kShrapnelScript, script)));
    for (size_t i = handles.size() - 3; i < handles.size(); ++i) handles[i]->Activate(Util::Referrer(this));
    // The laser's record: its trail from the blue ribbon generator.
    Tools::SchemaWriter w(kRuntimeEntityAssetRecord);
    w.Root().SetU64("RibbonEffectID", kRibbonGen);
    const std::vector<u8> blob = w.Finish();
    laserRecord.assign(blob.size() / 8 + 1, 0);
    std::memcpy(laserRecord.data(), blob.data(), blob.size());
    ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(laserRecord.data()),
                                 static_cast<int>(xStrHash("RuntimeEntityAsset")), laserRecord.data(),
                                 sizeof(RuntimeEntityAsset)));
  }

  struct ShrapnelRun {
    std::vector<std::vector<u8>> pictures;
    std::vector<int> fragments;  // fragments out (shown) after each frame
    std::vector<float> laserX;
  };

  ShrapnelRun PlayShrapnel() {
    ShrapnelRun run;
    const int level = EnterEffects();
    xrand_Seed(2026);
    zFXRibbonPool_SceneReset();
    zShrapnel_SceneInit(nullptr);
    auto* spawner = dynamic_cast<FX::zFXSpawn*>(handles.back()->GetEntity());
    if (!spawner) {
      ADD_FAILURE() << "the script is built from its record";
      return run;
    }
    spawner->Setup();
    zRunEntLaser laser;
    laser.Initialize();
    const zRuntimeEntityCreateInfo info{reinterpret_cast<const RuntimeEntityAsset*>(laserRecord.data()), nullptr};
    laser.Setup(&info);
    laser.speed = 2.0f;
    laser.startPos = {1.5f, 0.5f, -0.5f};
    laser.targetDir = {-1, 0, 0};
    laser.startPosSet = laser.targetDirSet = true;
    laser.Spawned();
    const xParticleBatchView view{Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1, {0, 3, -3}, {0, -0.7071f, 0.7071f}};
    for (int frame = 0; frame < kShrapnelFrames; ++frame) {
      ++Globals::updateFrameNumber;
      spawner->Update(kShrapnelDt);
      zShrapnel_Update(kShrapnelDt);
      laser.Update(kShrapnelDt);
      xFXUpdate(kShrapnelDt);
      xParticleBatchPreRender(kShrapnelDt, &view, 1, &rig->scene);
      run.pictures.push_back(Picture());
      int out = 0;
      for (FX::Shrapnel::zFrag* f = zShrapnel_FirstActive(); f; f = f->next) out += f->shown;
      run.fragments.push_back(out);
      run.laserX.push_back(laser.currentMat.pos.x);
    }
    laser.Killed(true);
    spawner->ClearOnSceneExit();
    zShrapnel_SceneExit();
    zFXRibbonPool_SceneReset();
    LeaveEffects(level);
    return run;
  }

  std::vector<u64> laserRecord;
};

TEST_F(ShrapnelLaserDemo, FragmentsAppearAfterTheirDelaysAndFadeWhileALaserDrawsItsTrail) {
  ASSERT_NE(AddBSP(kPlainProto, {0, 0, 0}), nullptr);
  const ShrapnelRun first = PlayShrapnel();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kShrapnelFrames));
  TestSupport::KeepDemoPictures("shrapnel-laser", first.pictures);
  // In the sky: the wide fragment covers x 300-339, y 74-81 of the screen,
  // the deep one x 313-326, y 69-87. Where only one of them shows, its
  // brightest red: the wide one's arm (x 300-310) and the deep one's top
  // (y 69-72).
  auto brightest = [](const std::vector<u8>& rgb, int x0, int y0, int x1, int y1) {
    int top = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) top = std::max(top, static_cast<int>(rgb[(y * 640 + x) * 3]));
    return top;
  };
  std::vector<int> wide, deep;
  for (const std::vector<u8>& rgb : first.pictures) {
    wide.push_back(brightest(rgb, 300, 75, 310, 80));
    deep.push_back(brightest(rgb, 315, 69, 324, 72));
  }
  // The trail's bounds: {left, right} of the blue pixels.
  auto trail = [](const std::vector<u8>& rgb) {
    std::array<int, 2> b{640, -1};
    for (int y = 200; y < 260; ++y)
      for (int x = 0; x < 640; ++x) {
        const u8* q = &rgb[(y * 640 + x) * 3];
        if (q[2] > 200 && q[0] < 150 && q[1] < 150) b = {std::min(b[0], x), std::max(b[1], x)};
      }
    return b;
  };
  const std::vector<int> out = {1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 1, 0, 0, 0, 0};
  for (int f = 0; f < kShrapnelFrames; ++f) {
    SCOPED_TRACE(f + 1);
    EXPECT_EQ(first.fragments[f], out[f]) << "fragments out";
    EXPECT_EQ(wide[f] > 0, f < 9) << "the wide fragment at once, gone 1.25 s later";
    EXPECT_EQ(deep[f] > 0, f >= 3 && f < 12) << "the deep one after its 0.375 s, gone 1.25 s later";
    if (f >= 2 && f < 9) {
      EXPECT_LT(wide[f], wide[f - 1]) << "the wide one fades after its 0.25 s";
    }
    if (f >= 5 && f < 12) {
      EXPECT_LT(deep[f], deep[f - 1]) << "the deep one fades after its 0.25 s";
    }
    const std::array<int, 2> t = trail(first.pictures[f]);
    if (f == 0) {
      EXPECT_EQ(t[1], -1) << "no trail yet";
      continue;
    }
    EXPECT_NEAR(t[0], 138, 2) << "the trail starts where the laser did";
    if (f > 1) {
      EXPECT_GT(t[1], trail(first.pictures[f - 1])[1] + 20) << "and grows behind it, frame by frame";
    }
    EXPECT_EQ(first.laserX[f], 1.5f - 2.0f * kShrapnelDt * static_cast<float>(f + 1)) << "2 units a second";
  }
  EXPECT_EQ(wide[0], 255);
  EXPECT_EQ(wide[1], 255) << "not fading before its life is over";
  EXPECT_EQ(deep[3], deep[4]) << "not fading before its life is over";
  const ShrapnelRun second = PlayShrapnel();
  for (int f = 0; f < kShrapnelFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}

}  // namespace effects_demo
