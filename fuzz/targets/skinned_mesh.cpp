// Skinned meshes: a skin geometry asset (the input's first part) over its
// position input and one static stream in raw blobs (the second and third
// parts) is made by the entity world over a shaded material, and a frame's
// build deforms it on the processor, by identity joint matrices and in the
// rest pose.
#include "Engine/Entities/GeometryEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/GX/GX.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/StateOpWriter.h"

namespace Fuzz {

namespace {

using TestSupport::RenderAssets;
constexpr u64 kPositions = 0x710, kStatic = 0x711, kMesh = 0x950, kSkinShader = 0x730, kSkinEffect = 0x731,
              kSkinMaterial = 0x732, kSkinList = 0x733;

TestSupport::EntityWorld* gWorld = nullptr;
RenderAssets* gAssets = nullptr;
Math::Matrix43* gJoints = nullptr;  // one for every joint index a byte can hold
std::vector<u8>* gGeometryMemory = nullptr;

}  // namespace

void Setup() {
  Memory::CreateThreadStack(256 * 1024);
  Graphics::g_renderBuildBuffer.Startup(0x40000, 0x1000, 1);
  gWorld = new TestSupport::EntityWorld;
  gAssets = new RenderAssets(*gWorld);
  gAssets->AddShading();
  gAssets->AddSquare(RenderAssets::kGeometry);
  // The meshes' shading: positions (12 bytes a vertex) from buffer 0, where
  // the skinning writes them, texture coordinates from buffer 1, the static
  // stream; one triangle over the first three vertices (every form has as
  // many), so that a mesh is made and built.
  const Graphics::ChannelInfo pos = Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12);
  const Graphics::ChannelInfo uv = Tools::IndexedChannel(GX_F32, 0, 1, GX_TEX_ST, GX_INDEX16, 0, 8);
  gAssets->Add(kSkinShader, Util::RTTID_GenericShader,
               Tools::WriteGenericShader(Tools::TexturedShader(0, pos, uv, Tools::NoChannel())));
  gAssets->Add(kSkinEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kSkinShader)));
  gAssets->Add(kSkinMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(Tools::TexturedMaterial(kSkinEffect, RenderAssets::kTexture)));
  gAssets->Add(kSkinList, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, {{0, 0}, {1, 1}, {2, 2}}));
  gJoints = new Math::Matrix43[256];
  for (int j = 0; j < 256; ++j) gJoints[j].MakeIdentity();
  gGeometryMemory = new std::vector<u8>;
}

void Run(const u8* data, std::size_t size) {
  const std::vector<std::vector<u8>> parts = Split(data, size, 3);
  for (const std::vector<u8>& p : parts)
    if (p.empty() || p.size() > 0x20000) return;
  World::EntityHandleBase* positions = gWorld->Add(kPositions, Util::RTTID_RawBlob, parts[1]);
  World::EntityHandleBase* streams = gWorld->Add(kStatic, Util::RTTID_RawBlob, parts[2]);
  World::EntityHandleBase* mesh = gWorld->Add(kMesh, Util::RTTID_SkinGeometry, parts[0]);
  mesh->Activate(Util::Referrer(gWorld));
  if (auto* e = static_cast<World::SkinGeometryEntity*>(mesh->GetEntity())) {
    Graphics::SkinBuilder& b = e->builder;
    if (!b.IsGpuSkin()) {
      int align = 0;
      gGeometryMemory->assign(static_cast<std::size_t>(b.GetCreateGeometrySize(align)) + 32, 0);
      auto* g = static_cast<Graphics::SkinGeometry*>(
          b.CreateGeometry(gGeometryMemory->data(), static_cast<int>(gGeometryMemory->size())));
      if (g) {
        Graphics::g_renderBuildBuffer.Swap();
        g->skinMat = gJoints;
        b.Build(g);
        g->skinMat = nullptr;
        b.Build(g);
      }
    }
  }
  mesh->Deactivate(Util::Referrer(gWorld));
  for (World::EntityHandleBase* h : {mesh, streams, positions}) Domains::BlobGlob::RemoveBlobloid(h, 0x4);
}

std::vector<std::vector<u8>> Seeds() {
  // Every form: fixed-point pairs with and without normals, float records
  // with tangents (one and more influences each), and the GPU form.
  struct Form {
    s8 dynConfig;
    u16 vertices;
    u8 influences;
    u32 bytesPerUnit;  // per pair of vertices (fixed point) or per vertex (float)
  };
  const Form forms[] = {{0, 4, 1, 16}, {0, 5, 3, 28}, {1, 4, 1, 20}, {1, 6, 4, 36},
                        {2, 3, 1, 44}, {3, 3, 2, 48}, {-1, 4, 2, 28}};
  std::vector<std::vector<u8>> seeds;
  for (const Form& f : forms) {
    Tools::SkinGeometryRecipe g;
    static_cast<Tools::StaticGeometryRecipe&>(g) = RenderAssets::Square(kSkinMaterial);
    g.indexBufferID = kSkinList;
    const bool pairs = f.dynConfig < 2;
    const u32 units = pairs ? (f.vertices + 1u) / 2u : f.vertices;
    // The position stream's stride: its records spread over its vertices.
    const u32 stride = (units * f.bytesPerUnit + f.vertices - 1) / f.vertices;
    g.vertexCount = f.vertices;
    g.streams = {Tools::StreamRecipe{kPositions, static_cast<u8>(stride), 0}, Tools::StreamRecipe{kStatic, 8, 0}};
    g.sections = {{f.vertices, f.influences, 8}};
    g.staticStreamMap = {1};
    g.skinBufferMap = {0, 0, 0, 0, 1};
    if (f.dynConfig < 0) {
      // Nothing is skinned into buffer 0: the positions go there as a static
      // stream.
      g.staticStreamMap = {0, 1};
      g.skinBufferMap = {0, 0, 0, 0, 0, 1};
    }
    g.jointCount = 4;
    g.dynConfig = f.dynConfig;
    g.animBounds = {{{0, 0, 0, 1}, 0}, {{1, 0, 0, 0.5f}, 3}};
    // Every vertex at the origin on joint 0 with no weight: the fuzzer
    // moves them.
    const std::vector<u8> input(stride * f.vertices, 0);
    seeds.push_back(Join({Tools::WriteSkinGeometry(g), input, std::vector<u8>(8u * f.vertices, 7)}));
  }
  return seeds;
}

}  // namespace Fuzz
