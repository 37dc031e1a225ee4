// The projected effect light over loaded static geometry: a shader with its
// channels, an effect, a material and a static geometry with its collision
// tree (the input's first four parts) over a display list and three raw
// vertex streams (the next four) are entered in the entity world, as a pack
// would enter them, and the geometry is made. Two renderables of it go into
// a scene with one effect light: one in world space, one moved through a
// matrix. A frame is rendered: the scene's collider collects what the light
// falls on (the triangles of the first, the second taken whole), the
// renderables are drawn by their shader, and the light's receivers are
// drawn again, all through the software pipe (its log on, so that every
// vertex it is sent is read). The last part may place the light (x, y, z,
// radius) and the moved renderable (x, y, z), as big-endian floats.
//
// The entity world's memory tells the sanitizer nothing about where a blob
// ends, so every blob is followed by a guard whose bytes are marked
// unreadable while the blob is in use: a read past a blob is a finding.
#include "Engine/Entities/GeometryEntity.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/GuardedBlob.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/KDTreeWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/StateOpWriter.h"

#include <bit>
#include <cstring>
#include <memory>

namespace Fuzz {

namespace {

using TestSupport::RenderAssets;
constexpr u64 kList = 0x800, kStreams[3] = {0x700, 0x701, 0x702};
constexpr int kParts = 9;

struct Rig {
  Graphics::MaterialDepot depot;
  TestSupport::EntityWorld world;
  std::unique_ptr<TestSupport::RenderRig> render;
  Platform::GX::Recorder pipeLog;  // the pipe reads the vertices it logs
  Graphics::ProjectFXLight fxLight;
  Graphics::RenderSceneCollider collider;
  Graphics::LightPointSpot light;
  Graphics::RenderableTransform moved;
};
Rig* gRig = nullptr;

// Big-endian floats of the control part, or the defaults past its end.
void ReadFloats(const std::vector<u8>& part, float* out, int count) {
  for (int i = 0; i < count && 4u * (i + 1) <= part.size(); ++i)
    out[i] = std::bit_cast<float>(Platform::LoadBE<u32>(part.data() + 4 * i));
}

// A renderable of the geometry in the scene, in the light's channel.
Graphics::Renderable* Place(Graphics::StaticBuilder& b, std::vector<u8>& memory, Graphics::RenderableTransform* xf) {
  int align = 0;
  const int size = b.GetCreateRenderableSize(align);
  memory.assign(static_cast<std::size_t>(size) + 32, 0);
  u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(memory.data()) + 31) & ~uintptr_t{31});
  Graphics::Renderable* r = b.CreateRenderable(at, size, &b.geom, nullptr);
  if (!r) return nullptr;
  if (xf) r->SetTransform(xf, true);
  r->SetViewportVisibleMask(Graphics::Viewport::VISIBILITY_MASK_DEFAULT);
  r->SetLightMask(1);
  gRig->render->scene.AddRenderable(r);
  return r;
}

}  // namespace

void Setup() {
  TestSupport::StartDisplay();
  Graphics::RenderState::Startup();
  gRig = new Rig;
  Graphics::MaterialDepot::SetInstance(&gRig->depot);
  gRig->render = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_3D);
  Graphics::Viewport& vp = gRig->render->viewport;
  vp.SetOrthoProjection(2.0f, 2.0f, -10.0f, 10.0f);
  vp.aspectMode = Graphics::Viewport::ASPECT_NONE;
  Graphics::Scene& scene = gRig->render->scene;
  gRig->fxLight.Create(&scene);
  gRig->collider.Create(&scene, nullptr, &gRig->fxLight);
  gRig->collider.AddViewport(&vp);
  Graphics::LightPointSpot& l = gRig->light;
  l.flags.lightMask = 1;
  l.projectScale = 1.0f;
  l.data.color = Math::Vector4(1, 1, 1, 1);
  // The texture the material names stays for every run.
  RenderAssets assets(gRig->world);
  assets.AddImage(RenderAssets::kImage, 4, 4, std::vector<u8>(4 * 4 * 4, 0x80));
  assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
}

void Run(const u8* data, std::size_t size) {
  if (size == 0 || size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, kParts);
  const struct {
    u64 uid;
    unsigned tid;
  } kinds[] = {{RenderAssets::kShader, Util::RTTID_GenericShader}, {RenderAssets::kEffect, Util::RTTID_Effect},
               {RenderAssets::kMaterial, Util::RTTID_Material},    {RenderAssets::kGeometry, Util::RTTID_StaticGeometry},
               {kList, Util::RTTID_RawBlob},                        {kStreams[0], Util::RTTID_RawBlob},
               {kStreams[1], Util::RTTID_RawBlob},                  {kStreams[2], Util::RTTID_RawBlob}};
  GuardedBlob blobs[8];
  for (int i = 0; i < 8; ++i) blobs[i] = AddGuarded(kinds[i].uid, kinds[i].tid, parts[static_cast<std::size_t>(i)]);

  float place[7] = {0.0f, 0.0f, 0.25f, 1.5f, 0.25f, 0.25f, 0.0f};
  ReadFloats(parts[8], place, 7);
  Graphics::LightPointSpot& l = gRig->light;
  l.data.posInvRadius = Math::Vector4(place[0], place[1], place[2], 1.0f / place[3]);
  l.boundData = Math::Vector4(place[3], 0, 0, 1);
  gRig->moved.worldMat.MakeEuler(0.5f, 0.0f, 0.0f);
  gRig->moved.worldMat.SetPos(place[4], place[5], place[6]);
  gRig->moved.RefreshScale();

  World::EntityHandleBase* geometry = blobs[3].handle;
  if (geometry) {
    geometry->Activate(Util::Referrer(gRig));
    if (auto* e = static_cast<World::StaticGeometryEntity*>(geometry->GetEntity())) {
      Graphics::Scene& scene = gRig->render->scene;
      scene.AddLightPointSpot(&l);
      std::vector<u8> memory[2];
      Graphics::Renderable* rends[2] = {Place(e->builder, memory[0], nullptr),
                                        Place(e->builder, memory[1], &gRig->moved)};
      // The effect light takes only scene references that carry 0x40000,
      // which the frame's own gathering never sets: the target sets it.
      scene.UpdateRendLists();
      for (Graphics::Renderable* r : rends)
        if (r && r->sceneRef) r->sceneRef->sceneRefFlags |= 0x40000;
      Graphics::SceneGraph::RenderFrame();
      for (Graphics::Renderable* r : rends)
        if (r) {
          scene.RemoveRenderable(r);
          e->builder.DestroyRenderable(r);
        }
      scene.RemoveLightPointSpot(&l);
    }
    geometry->Deactivate(Util::Referrer(gRig));
  }
  for (GuardedBlob& b : blobs) Remove(b);
}

namespace {

// A lit grid of 3 x 3 vertices facing the light: positions, normals and
// texture coordinates in three streams (strides 12, 4 and 8), each corner
// naming one of each in the display list, and a collision tree over its
// eight triangles that knows where the list draws each. The shader reads
// normals `normalStride` bytes apart; the list's first corner names position
// `firstPosition`.
std::vector<u8> Grid(const std::vector<u8>& control, u8 normalStride = 4, u16 firstPosition = 0) {
  std::vector<Math::Vector3> positions;
  std::vector<float> floats, uvs;
  std::vector<u8> normals;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      positions.push_back({x - 1.0f, y - 1.0f, 0.0f});
      floats.insert(floats.end(), {x - 1.0f, y - 1.0f, 0.0f});
      uvs.insert(uvs.end(), {x * 0.5f, y * 0.5f});
      normals.insert(normals.end(), {0, 0, 64, 0});
    }
  std::vector<std::array<u32, 3>> triangles;
  for (u32 y = 0; y < 2; ++y)
    for (u32 x = 0; x < 2; ++x) {
      const u32 v = y * 3 + x;
      triangles.push_back({v, v + 1, v + 4});
      triangles.push_back({v, v + 4, v + 3});
    }
  constexpr u8 kIndexStride = 6;  // position, normal and texture coordinate indices
  std::vector<std::vector<u16>> corners;
  Tools::KDTreeOptions options;
  for (const auto& t : triangles) {
    options.displayListOffsets.push_back(3u + kIndexStride * static_cast<u32>(corners.size()));
    for (u32 v : t) corners.push_back({static_cast<u16>(v), static_cast<u16>(v), static_cast<u16>(v)});
  }
  corners[0][0] = firstPosition;
  Tools::KDTreeBlob tree;
  Tools::BuildKDTree(positions, triangles, tree, options);

  Tools::StaticGeometryRecipe grid = RenderAssets::Square(RenderAssets::kMaterial);
  grid.vertexCount = 9;
  grid.streams = {{kStreams[0], 12, 0}, {kStreams[1], 4, 0}, {kStreams[2], 8, 0}};
  grid.indexBufferID = kList;
  grid.indexCount = grid.vertCount = static_cast<u16>(corners.size());
  grid.triCount = static_cast<u16>(triangles.size());
  grid.wiiIndexStride = kIndexStride;
  grid.collKDTree = tree.tree;
  const Tools::GenericShaderRecipe shader = Tools::TexturedShader(
      Graphics::WIIFLAG_LIT, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12),
      Tools::IndexedChannel(GX_F32, 0, 2, GX_TEX_ST, GX_INDEX16, 0, 8),
      Tools::IndexedChannel(GX_S8, 6, 1, GX_NRM_XYZ, GX_INDEX16, 0, normalStride));
  return Join({Tools::WriteGenericShader(shader), Tools::WriteEffect(RenderAssets::Effect()),
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)), Tools::WriteStaticGeometry(grid),
               Tools::WriteDisplayList(GX_TRIANGLES, corners), Tools::BigEndianFloats(floats), normals,
               Tools::BigEndianFloats(uvs), control});
}

// The textured square, positions and texture coordinates in one stream of
// stride 20, no normals and no tree; the shader reads positions
// `positionStride` bytes apart.
std::vector<u8> Square(u8 positionStride = 20) {
  const float v[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
  std::vector<float> floats;
  for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
  std::vector<std::vector<u16>> corners;
  for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
  Tools::StaticGeometryRecipe square = RenderAssets::Square(RenderAssets::kMaterial);
  square.streams = {{kStreams[0], 20, 0}};
  square.indexBufferID = kList;
  const Tools::GenericShaderRecipe shader =
      RenderAssets::Shader(0, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, positionStride),
                           Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 12, 20));
  return Join({Tools::WriteGenericShader(shader), Tools::WriteEffect(RenderAssets::Effect()),
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)),
               Tools::WriteStaticGeometry(square), Tools::WriteDisplayList(GX_TRIANGLES, corners),
               Tools::BigEndianFloats(floats), {}, {}, {}});
}

}  // namespace

std::vector<std::vector<u8>> Seeds() {
  return {
      // The light over the grid's middle; the moved grid met as well.
      Grid({}),
      // The light off to one side, reaching only some triangles; the moved
      // grid beyond its reach.
      Grid(Tools::BigEndianFloats({0.8f, 0.8f, 0.1f, 0.5f, 5.0f, 0.0f, 0.0f})),
      Square(),
  };
}

}  // namespace Fuzz
