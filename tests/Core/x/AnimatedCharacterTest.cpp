// A skinned character built from written assets (a skeleton of a body and
// two arms, a skinned mesh over it, a model prototype and instance) played
// by an entity through its animation table and drawn by the software pipe
// frame after frame: the clip swings the arms, the joint buffer deforms the
// mesh on the processor, and each frame's picture shows the arms where the
// pose puts them.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Platform/OS/OSCrc.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;

constexpr u64 kSkeleton = 0xB000, kPositions = 0xB100, kTexCoords = 0xB200, kList = 0xB300, kMesh = 0xB400,
              kProto = 0xB500, kEntity = 0xB600;

// The character in model space (y up; the camera shows the model's +x on
// the screen's left, see ToScreen), one texel colour per part.
constexpr float kShoulderX = 0.25f, kShoulderY = 0.3f, kArmLength = 0.5f, kArmHalf = 0.05f;
constexpr float kSwing = 0.7853982f;  // the arms swing between -45 and +45 degrees
constexpr float kAt[2] = {0.1f, -0.05f};  // where the entity stands
constexpr u32 kBody = 0x00FF00FFu, kLeftArm = 0xFF0000FFu, kRightArm = 0x0000FFFFu;

struct Vertex {
  float x, y;
  u8 joint;
  float u;  // texture column: the part's colour
};

// Body (joint 0) from (-0.2, -0.6) to (0.2, 0.4); each arm (joints 1 and 2)
// a bar reaching out from its shoulder.
std::vector<Vertex> Character() {
  const float uBody = 0.375f, uLeft = 0.125f, uRight = 0.625f;
  auto quad = [](std::vector<Vertex>& v, float x0, float y0, float x1, float y1, u8 joint, float u) {
    v.push_back({x0, y0, joint, u});
    v.push_back({x1, y0, joint, u});
    v.push_back({x1, y1, joint, u});
    v.push_back({x0, y1, joint, u});
  };
  std::vector<Vertex> v;
  quad(v, -0.2f, -0.6f, 0.2f, 0.4f, 0, uBody);
  quad(v, kShoulderX, kShoulderY - kArmHalf, kShoulderX + kArmLength, kShoulderY + kArmHalf, 1, uLeft);
  quad(v, -kShoulderX - kArmLength, kShoulderY - kArmHalf, -kShoulderX, kShoulderY + kArmHalf, 2, uRight);
  return v;
}

// Pair records of 16-bit positions with 12 fraction bits, one influence.
std::vector<u8> PairRecords(const std::vector<Vertex>& verts) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < verts.size(); i += 2) {
    Graphics::SkinRecP r{};
    for (int k = 0; k < 2; ++k) {
      const Vertex& v = verts[i + k];
      const float p[3] = {v.x, v.y, 0.0f};
      for (int a = 0; a < 3; ++a) r.pos[a][k] = static_cast<s16>(std::lround(p[a] * 4096.0f));
      r.index[k] = v.joint;
    }
    const u8* b = reinterpret_cast<const u8*>(&r);
    out.insert(out.end(), b, b + sizeof r);
  }
  return out;
}

Tools::PackedQuat AboutZ(float angle) {
  return Tools::PackQuat(0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle));
}

// Transform 0 the skeleton's group, 1 the body, 2 and 3 the arms. Over one
// second the left arm swings from down (-45 degrees) up to +45 at 0.5 s and
// back; the right arm mirrors it. Rotations are about the model's z axis.
Tools::ComboClip SwingClip() {
  Tools::ComboClip clip;
  clip.duration = 1.0f;
  clip.frameDuration = 8;
  clip.timeToFrames = 8.0f;
  clip.jointCount = 4;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  seg.frames = {0, 4, 8};
  seg.rotIdent = {0, 1};
  seg.rotSingle = {{2, {{0, AboutZ(-kSwing)}, {4, AboutZ(kSwing)}, {8, AboutZ(-kSwing)}}},
                   {3, {{0, AboutZ(kSwing)}, {4, AboutZ(-kSwing)}, {8, AboutZ(kSwing)}}}};
  seg.tran.ident = {0, 1};
  seg.tran.cons = {{2, {kShoulderX, kShoulderY, 0}}, {3, {-kShoulderX, kShoulderY, 0}}};
  return clip;
}

// The left arm's angle at time t of the clip (linear between the keys).
float LeftArmAngle(float t) {
  t = std::fmod(t, 1.0f);
  return t <= 0.5f ? -kSwing + 4.0f * kSwing * t : kSwing - 4.0f * kSwing * (t - 0.5f);
}

class AnimatedCharacterTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    Graphics::g_renderBuildBuffer.Startup(0x4000, 0x100, 1);
    // Two units wide and high: x from 1 at the left to -1 at the right (the
    // camera's x is reversed), y from 1 at the top down.
    rig->viewport.SetOrthoProjection(2.0f, 2.0f, -10.0f, 10.0f);
    rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
    // The game's first 3-D view, where models show their renderables.
    rig->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1);
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
    anim.Start(&players, 2);
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    if (ent) {
      ent->jqModel.Destroy();  // gives its player back
      xEnt* self = ent;
      Memory::Delete(Memory::GlobalHeap, self);
    }
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    clip.reset();
    anim.Stop();
    StopRender();
    Graphics::g_renderBuildBuffer.Shutdown();
  }

  // The texture (one column per part's colour), a shader reading skinned
  // positions from vertex buffer 0 (12-byte records) and texture
  // coordinates from buffer 1, the effect and the material.
  void AddShading() {
    std::vector<u8> rgba;
    const u32 columns[4] = {kLeftArm, kBody, kRightArm, kRightArm};
    for (int y = 0; y < 4; ++y)
      for (u32 c : columns)
        for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
    assets.AddImage(RenderAssets::kImage, 4, 4, rgba);
    assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
    const Tools::GenericShaderRecipe s =
        RenderAssets::Shader(Graphics::WIIFLAG_LIT, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12),
                             Tools::IndexedChannel(GX_F32, 0, 1, GX_TEX_ST, GX_INDEX16, 0, 8));
    assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(s));
    assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(RenderAssets::Effect()));
    assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
  }

  // The skeleton: the group, the body at the origin and the two shoulders,
  // every joint bound unturned.
  void AddSkeleton() {
    TestSupport::SkeletonRecipe r;
    r.groupCount = 1;
    r.worlds = {TestSupport::Translation(0, 0, 0), TestSupport::Translation(kShoulderX, kShoulderY, 0),
                TestSupport::Translation(-kShoulderX, kShoulderY, 0)};
    r.parents = {0xFF, 0, 0};
    r.mirrors = {0xFF, 2, 1};
    r.sections = {{1, 2}, {3, 1}};
    assets.Add(kSkeleton, Util::RTTID_SkeletonBlob, TestSupport::SkeletonBlob(r));
  }

  // The skinned mesh: positions skinned into buffer 0, texture coordinates
  // a static stream in buffer 1, triangles over both.
  void AddMesh() {
    const std::vector<Vertex> verts = Character();
    assets.Add(kPositions, Util::RTTID_RawBlob, PairRecords(verts));
    std::vector<float> uvs;
    for (const Vertex& v : verts) uvs.insert(uvs.end(), {v.u, 0.5f});
    assets.Add(kTexCoords, Util::RTTID_RawBlob, Tools::BigEndianFloats(uvs));
    std::vector<std::vector<u16>> corners;
    for (u16 q = 0; q < 3; ++q)
      for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({static_cast<u16>(4 * q + i), static_cast<u16>(4 * q + i)});
    assets.Add(kList, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));

    Tools::SkinGeometryRecipe g;
    static_cast<Tools::StaticGeometryRecipe&>(g) = RenderAssets::Square(RenderAssets::kMaterial);
    g.vertexCount = static_cast<u16>(verts.size());
    g.streams = {Tools::StreamRecipe{kPositions, 8, 0}, Tools::StreamRecipe{kTexCoords, 8, 0}};
    g.indexBufferID = kList;
    g.indexCount = static_cast<u32>(corners.size());
    g.triCount = static_cast<u16>(corners.size() / 3);
    g.vertCount = static_cast<u16>(corners.size());
    g.jointCount = 3;
    g.dynConfig = 0;
    g.sections = {{static_cast<u16>(verts.size()), 1, 12}};
    g.staticStreamMap = {1};
    g.skinBufferMap = {0, 0, 0, 0, 1};
    // A sphere around each part, following its joint.
    g.animBounds = {{{0.0f, -0.1f, 0.0f, 0.55f}, 0},
                    {{kShoulderX + 0.5f * kArmLength, kShoulderY, 0.0f, 0.26f}, 1},
                    {{-kShoulderX - 0.5f * kArmLength, kShoulderY, 0.0f, 0.26f}, 2}};
    assets.Add(kMesh, Util::RTTID_SkinGeometry, Tools::WriteSkinGeometry(g));

    Tools::ModelPrototypeRecipe p;
    p.geometries = {kMesh};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    p.skeletonID = kSkeleton;
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  std::vector<u8> record;
  std::unique_ptr<TestSupport::AlignedBlob> clip;
  xMemPool players{};
  TestSupport::AnimSystem anim;
  TestSupport::TestEnt* ent = nullptr;
};

// Screen pixels of a model-space point: x from 1 at the left edge (0) to
// -1 at the right (640), y from 1 at the top (0) to -1 at line 456.
struct Pixel {
  float x, y;
};
Pixel ToScreen(float x, float y) { return {320.0f - 320.0f * x, 228.0f - 228.0f * y}; }

bool Near(const u8* p, u32 rgba) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - static_cast<int>((rgba >> (24 - 8 * c)) & 0xFF)) > 8) return false;
  return true;
}

// The centre of the pixels of the viewport's 456 lines near one colour
// (count 0 when there are none).
struct Blob {
  int count = 0;
  float x = 0, y = 0;
};
Blob Find(const std::vector<u8>& rgb, u32 rgba) {
  Blob b;
  double sx = 0, sy = 0;
  for (int y = 0; y < 456; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!Near(&rgb[(y * 640 + x) * 3], rgba)) continue;
      ++b.count;
      sx += x;
      sy += y;
    }
  if (b.count) b.x = static_cast<float>(sx / b.count), b.y = static_cast<float>(sy / b.count);
  return b;
}

TEST_F(AnimatedCharacterTest, ASkinnedCharacterPlayedByAnEntitySwingsItsArmsFrameByFrame) {
  AddShading();
  AddSkeleton();
  AddMesh();
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kProto, record);
  ASSERT_NE(instance, nullptr);

  const u32 hash = Util::g_rttidDataTable[Util::RTTID_TriggerEnt].wmlType;
  TestSupport::EntRecipe placed;
  placed.pos = {kAt[0], kAt[1], 0.0f};
  World::EntityHandleBase* h = world.AddHashed(kEntity, hash, TestSupport::EntBlob(kEntity, hash, placed));
  const auto* entAsset = static_cast<const Vuva::xEntAsset*>(World::GetEntityManager()->FindAsset(kEntity));
  ASSERT_NE(entAsset, nullptr);
  ent = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestSupport::TestEnt(h, entAsset, 4);
  World::xJQModel* model = ent->jqModel.Create(*instance, World::eDontCastShadow);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->mModelArt.Valid());
  ASSERT_EQ(xModelGetBoneCount(model), 4);

  clip = std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(SwingClip()));
  xAnimTable* table = xAnimTableNew("Character", 0, nullptr, nullptr);
  xAnimState* swing = xAnimTableNewState(table, "Swing01", kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  swing->Data = xAnimFileNew(clip->Clip(), "Swing01", 0, nullptr, nullptr);
  xAnimPlay* play = xAnimPoolAlloc(&players, ent, table, model);
  ASSERT_NE(play, nullptr);
  xEntReset(ent);

  // Six update frames of 1/8 s: the arms at -22.5, 0, 22.5, 45, 22.5 and 0
  // degrees. A pose shows the same picture whenever it comes back.
  const float dt = 0.125f;
  const u32 crcs[6] = {0x2a9671f9, 0x26c0793f, 0x89b70bc1, 0xf96ac525, 0x89b70bc1, 0x26c0793f};
  std::vector<u8> previous;
  for (int frame = 1; frame <= 6; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    xEntUpdate(ent, nullptr, dt);
    World::g_modelUpdateDefault.DoUpdate();  // the game's model pass before drawing
    Graphics::SceneGraph::RenderFrame();
    Graphics::g_renderBuildBuffer.Swap();
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
    const std::vector<u8> rgb = TestSupport::ShownPicture();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

    // The body stays where the entity stands; each arm's centre lies where
    // the clip's angle at this time turns it about its shoulder (the right
    // arm mirrors the left).
    const float angle = LeftArmAngle(dt * static_cast<float>(frame));
    const float reach = 0.5f * kArmLength;
    struct Part {
      const char* name;
      u32 colour;
      Pixel centre;
      int least;  // pixels it covers at the least
    };
    const Part parts[] = {
        {"body", kBody, ToScreen(kAt[0], kAt[1] - 0.1f), 28000},
        {"left arm", kLeftArm,
         ToScreen(kAt[0] + kShoulderX + reach * std::cos(angle), kAt[1] + kShoulderY + reach * std::sin(angle)), 3000},
        {"right arm", kRightArm,
         ToScreen(kAt[0] - kShoulderX - reach * std::cos(angle), kAt[1] + kShoulderY + reach * std::sin(angle)), 3000},
    };
    for (const Part& p : parts) {
      SCOPED_TRACE(p.name);
      const Blob b = Find(rgb, p.colour);
      EXPECT_GE(b.count, p.least);
      EXPECT_NEAR(b.x, p.centre.x, 2.0f);
      EXPECT_NEAR(b.y, p.centre.y, 2.0f);
    }
    // Around the character, wherever the arms swing, the clear colour.
    struct Clear {
      const char* name;
      int x0, y0, x1, y1;  // inclusive
    };
    const Clear clear[] = {{"above", 0, 0, 639, 60},
                           {"below", 0, 390, 639, 455},
                           {"left", 0, 0, 35, 455},
                           {"right", 545, 0, 639, 455},
                           {"under the left arm", 0, 270, 215, 455},
                           {"under the right arm", 360, 270, 639, 455}};
    for (const Clear& c : clear) {
      int other = 0;
      for (int y = c.y0; y <= c.y1; ++y)
        for (int x = c.x0; x <= c.x1; ++x) other += !Near(&rgb[(y * 640 + x) * 3], 0x000000FFu);
      EXPECT_EQ(other, 0) << c.name;
    }
    // The mesh's bound follows the pose: it holds every corner of every
    // part where the pose puts it, and not much more.
    const Math::Vector4* bound = model->mModelArt.model.GetRenderable(0)->GetBoundSphere();
    ASSERT_NE(bound, nullptr);
    EXPECT_LT(bound->w, 1.2f);
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<std::array<float, 2>> corners = {{-0.2f, -0.6f}, {0.2f, -0.6f}, {0.2f, 0.4f}, {-0.2f, 0.4f}};
    for (float along : {0.0f, kArmLength})
      for (float across : {-kArmHalf, kArmHalf}) {
        corners.push_back({kShoulderX + along * c - across * s, kShoulderY + along * s + across * c});
        corners.push_back({-kShoulderX - along * c + across * s, kShoulderY + along * s + across * c});
      }
    for (const auto& p : corners) {
      const float dx = kAt[0] + p[0] - bound->x, dy = kAt[1] + p[1] - bound->y, dz = bound->z;
      EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), bound->w + 1e-4f) << p[0] << ", " << p[1];
    }
    EXPECT_NE(rgb, previous) << "the picture changes from frame to frame";
    EXPECT_EQ(OSCalcCRC32(rgb.data(), 640 * 456 * 3), crcs[frame - 1]);
    previous = rgb;
  }
}

}  // namespace
