// Immediate geometry drawn with instance parameters: a shader, an effect, a
// material, its render mode and an immediate geometry (the input's first
// five parts) are entered in the entity world, as a pack would enter them,
// under a prototype that names the geometry four times; the last part is an
// instance record, fixed up in place as the game record that embeds it
// would be. Then one frame is drawn the way the game draws with them: the
// game's UI quad (its geometry buffer made from the instance record, its
// texture overridden through the geometry's "diffuseMap", added to the
// scene with its alpha multiplier from the bound maps), an indexed quad of
// the same geometry with the instance's second parameter block, and a line
// of the scene's line batch (when the prototype serves as the line model);
// the frame's geometry goes, the buffer is given back and every handle is
// let go. The pipe's log is on, so that the software pipe reads every
// vertex it is sent.
//
// Every blob and the record are followed by a guard marked unreadable while
// they are in use (fuzz/GuardedBlob.h): a read past one is a finding. So is
// the indexed quad's vertex memory (the caller's, as a game effect may give
// it), which the pipe reads as the shader's channels lay a vertex out.
#include "Core/x/xJQModel.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/LineAA.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Game/UI/zUIImage.h"
#include "Platform/GX/GXHost.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/GuardedBlob.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/BitmapFontWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <memory>

namespace Fuzz {

namespace {

using TestSupport::RenderAssets;
// The blobs at the uids of the text prototype's layout
// (Tools::WriteTextPrototype): shader, effect, material, geometry,
// prototype, render mode.
constexpr u64 kShader = 0x3000, kEffect = kShader + 1, kMaterial = kShader + 2, kGeometry = kShader + 3,
              kPrototype = kShader + 4, kRenderMode = kShader + 5;
// The parts' blobs in input order; the instance record follows them.
constexpr struct {
  u64 uid;
  unsigned tid;
} kKinds[] = {{kShader, Util::RTTID_GenericShader},
              {kEffect, Util::RTTID_Effect},
              {kMaterial, Util::RTTID_Material},
              {kRenderMode, Util::RTTID_RenderMode},
              {kGeometry, Util::RTTID_ImmediateGeometry}};
constexpr int kBlobParts = 5, kParts = kBlobParts + 1;

struct Rig {
  Graphics::MaterialDepot depot;
  TestSupport::EntityWorld world;
  TestSupport::FrameMemory frameMemory;
  std::unique_ptr<TestSupport::RenderRig> render;
  Platform::GX::Recorder pipeLog;  // the pipe reads the vertices it logs
  World::EntityHandleBase* texture = nullptr;
};
Rig* gRig = nullptr;

// The frame's drawing with the prototype and the instance's buffer (null
// when the record was refused).
void Draw(World::EntityHandleBase* prototype, World::ImmediateInstanceArticle* article) {
  auto* p = static_cast<World::ImmediatePrototypeEntity*>(prototype->GetEntity());
  if (!p) return;
  Graphics::Scene& scene = gRig->render->scene;
  const u32 ui = Graphics::Viewport::VISIBILITY_MASK_UI;

  // The UI quad, as an image or a box part draws it.
  Graphics::Sampler sampler;
  zUIQuadSource source{prototype, article, false, 0, &sampler, nullptr};
  source.overrideTexture = zUITextureOverride(prototype, gRig->texture, source.textureParamHandle, sampler);
  const zUIImageCorners corners{{0xFFFFFFFFu, 0, 0}, {0xFF8040FFu, 0, 1}, {0x00FF00FFu, 1, 1}, {0xFFFFFF80u, 1, 0}};
  Math::Matrix43 place;
  place.MakeTranslate(10.0f, -5.0f, 0.0f);
  zUIDrawQuad(source, corners, place, ui);

  // An indexed quad of the same geometry: each index widened at commit to
  // one per indexed attribute of the effect's shader. Its four vertices lie
  // in the caller's memory, which holds just what the carving takes (the
  // vertices rounded up to 32 bytes, then 32 more), followed by the guard.
  constexpr int kQuadVertexBytes = (4 * sizeof(Vuva::ImmediateVertex) + 31) / 32 * 32 + 32;
  GuardedBytes quadVertices{std::vector<u8>(kQuadVertexBytes)};
  Graphics::PreallocImmediateGeomMem quadMemory;
  quadMemory.vertexMem = quadVertices.data;
  quadMemory.vertexMemSize = kQuadVertexBytes;
  World::ImmediateContext<Vuva::ImmediateVertex> quad(p, 0, 4, 2, 6, false, &quadMemory, nullptr,
                                                      Graphics::PRIM_TRILIST);
  if (quad.Valid()) {
    const float at[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) quad.verts[i].Assign(at[i][0], at[i][1], 0.5f, 0xFFFFFFFFu, at[i][0], at[i][1]);
    const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) quad.indices[i] = indices[i];
    if (Graphics::Renderable* r = quad.Commit()) {
      if (article) article->ApplyToRenderable(r, 1);
      r->SetViewportVisibleMask(ui);
      quad.geomEnt->AddToScene(&scene, r, quad.igeomCtxt);
    }
  }

  // A line of the scene's batch, drawn at the frame's start with the
  // prototype's last geometry when the prototype serves as the line model.
  Graphics::LineAA::EntityInit(p);
  if (Graphics::LineAA::s_protEnt == p) {
    Graphics::LineAA::Line* l = scene.lineAAupdate->AddLine(ui, 0);
    l->a = Math::Vector3(-0.5f, -0.5f, 1.0f);
    l->b = Math::Vector3(0.5f, 0.25f, 2.0f);
    l->color = 0xFF2040FFu;
    l->info.width = 12;
  }
  Graphics::SceneGraph::RenderFrame();
  Graphics::LineAA::EntityRelease(p);
  Graphics::SceneGraph::DetachFrameNodes();
  Memory::updateFrameAllocator.Reset();
}

}  // namespace

void Setup() {
  TestSupport::StartDisplay();
  Graphics::RenderState::Startup();
  gRig = new Rig;
  gRig->frameMemory.Start(0x20000);
  Graphics::MaterialDepot::SetInstance(&gRig->depot);
  Graphics::LineAA::RenderStartup();
  gRig->render = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_UI);
  World::xJQModelSetWorldScene(&gRig->render->scene);
  // The texture the parameters name (alpha scale 0.5), and the one standing
  // in for a texture that is not loaded, stay for every run; the override
  // sets the first.
  RenderAssets assets(gRig->world);
  assets.AddImage(RenderAssets::kImage, 4, 4, std::vector<u8>(4 * 4 * 4, 0x80));
  gRig->texture = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage, 0.5f);
  gRig->texture->Activate(Util::Referrer(gRig));
  assets.AddFallbackTexture();
}

void Run(const u8* data, std::size_t size) {
  if (size == 0 || size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, kParts);
  GuardedBlob blobs[kBlobParts + 1];
  for (int i = 0; i < kBlobParts; ++i)
    blobs[i] = AddGuarded(kKinds[i].uid, kKinds[i].tid, parts[static_cast<std::size_t>(i)]);
  blobs[kBlobParts] = AddGuarded(kPrototype, Util::RTTID_ImmediateModel,
                                 Tools::WriteImmediatePrototype({kGeometry, kGeometry, kGeometry, kGeometry}));

  if (World::EntityHandleBase* prototype = blobs[kBlobParts].handle) {
    prototype->Activate(Util::Referrer(gRig));
    const std::vector<u8>& record = parts[kParts - 1];
    GuardedBytes copy(record);
    const bool fixed = record.size() >= sizeof(World::ImmediateInstanceAsset) &&
                       Schema::Fix(World::kImmediateInstanceAssetRecord, copy.data, static_cast<u32>(copy.size),
                                   Platform::AddressToWord(copy.data));
    Graphics::Material* material = nullptr;
    World::ImmediateInstanceArticle* article =
        fixed ? zUICreateArticle(prototype, *reinterpret_cast<const World::ImmediateInstanceAsset*>(copy.data),
                                 material)
              : nullptr;
    Draw(prototype, article);
    if (article) article->BufferDestroy();
    prototype->Deactivate(Util::Referrer(gRig));
  }
  for (GuardedBlob& b : blobs) Remove(b);
}

namespace {

using Tools::ParamRecipe;

// The blobs of one seed in part order, then the instance record.
std::vector<u8> Seed(const std::vector<Tools::TypedBlob>& blobs, const std::vector<u8>& instance) {
  std::vector<std::vector<u8>> parts(kParts);
  for (const Tools::TypedBlob& b : blobs)
    for (int i = 0; i < kBlobParts; ++i)
      if (b.uid == kKinds[i].uid) parts[static_cast<std::size_t>(i)] = b.bytes;
  parts[kParts - 1] = instance;
  return Join(parts);
}

// The text prototype's blobs with a light map among the renderable's
// parameters after its diffuse map (the line model's look-ups), and a
// geometry whose values are not 0, so that one read as a texture's address
// names no null texture.
std::vector<Tools::TypedBlob> LineModel(std::vector<Tools::TypedBlob> blobs) {
  Tools::EffectRecipe fx = Tools::TexturedEffect(kShader);
  fx.tables[2].Add("diffuseMap", 12, 3).Add("lightMap", 12, 3);
  fx.ReadAll();
  Tools::ImmediateGeometryRecipe g;
  g.materialID = kMaterial;
  g.vertexDeclHash = World::kImmediateVertexDeclHash;
  g.geomParams = {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Bytes({0x3F, 0x80, 0, 0})};
  g.rendParams = {ParamRecipe::Floats({1, 0.5f, 0, 1}), ParamRecipe::Floats({0.5f}), ParamRecipe::Floats({1, 1, 1, 1})};
  g.streamMap = {0, 1, 2, 3};
  for (Tools::TypedBlob& b : blobs) {
    if (b.uid == kEffect) b.bytes = Tools::WriteEffect(fx);
    if (b.uid == kGeometry) b.bytes = Tools::WriteImmediateGeometry(g);
  }
  return blobs;
}

}  // namespace

std::vector<std::vector<u8>> Seeds() {
  std::vector<Tools::TypedBlob> text, effects;
  Tools::WriteTextPrototype(kShader, RenderAssets::kTexture, text);
  Tools::WriteEffectPrototype(kShader, RenderAssets::kTexture, effects);
  const ParamRecipe none = ParamRecipe::Other(4);
  return {
      // The text prototype: the instance's first renderable tinted, with its
      // own diffuse map (format 7); its second naming a texture that is not
      // loaded.
      Seed(text, Tools::WriteImmediateInstance(
                     kPrototype, {{ParamRecipe::Floats({0.5f, 0, 0, 1}), ParamRecipe::Floats({2}),
                                   ParamRecipe::Floats({1, 0.5f, 0.25f, 1}), none, none, none, none,
                                   ParamRecipe::Sampler(RenderAssets::kTexture)},
                                  {none, none, none, none, none, none, none, ParamRecipe::Sampler(0xBAD)}})),
      // The effects' prototype (the material's diffuse map only), an
      // instance without parameters.
      Seed(effects, Tools::WriteImmediateInstance(kPrototype, {{}})),
      // The line model: two renderables, the second's blend factor, blend
      // texture, diffuse map and light map set.
      Seed(LineModel(text),
           Tools::WriteImmediateInstance(
               kPrototype, {{ParamRecipe::Floats({1, 1, 1, 1})},
                            {ParamRecipe::Floats({0.25f, 1, 0, 0}), none, none, none, ParamRecipe::Floats({0.5f}),
                             ParamRecipe::Sampler(RenderAssets::kTexture), none,
                             ParamRecipe::Sampler(RenderAssets::kTexture),
                             ParamRecipe::Sampler(RenderAssets::kTexture)}})),
  };
}

}  // namespace Fuzz
