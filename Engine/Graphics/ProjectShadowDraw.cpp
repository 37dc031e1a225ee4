// The projected-shadow view as a frame view: its space hands the frame's
// casters to the scene's batches, the casters are drawn into their tile and
// colour channel of the shadow target, and the received shadows multiply the
// frame where the light projects the tile onto the collected triangles.
#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/StateOp.h"
#include "Platform/GX/GX.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

namespace {

// The shadow-texture formats: all four quarters in the shared buffer, or one
// texture over the whole target.
constexpr u32 kFourTileFormat = TEXTARGET_ALL_QUARTERS | TEXTARGET_SHARED | TEXTARGET_RGB565;  // 1540
constexpr u32 kOneTileFormat = TEXTARGET_SHARED | TEXTARGET_RGB565;                             // 1028

// Entries of the face-cull references, appended after the casters: each
// channel's ordinary casters draw without culling, its 0x8000 casters with
// front faces culled.
constexpr u32 kCullFront = 0xFC001400, kCullNone = 0xFC001200;
struct CullEntry {
  u32 high;
  u32 ref;
};
constexpr CullEntry kCullEntries[5] = {
    {3, kCullFront}, {4, kCullNone}, {5, kCullFront}, {8, kCullNone}, {9, kCullFront}};

void ShadowMatrices(Renderable& rend, const Viewport& viewport) { ProjectShadowView::ApplyCaster(rend, viewport); }

// The two hooks of the generic shader: casting draws and the receive record.
bool ReceiveValues(const Renderable& rend, float out[4]) {
  const auto* b = static_cast<const ProjectShadowView::Bucket*>(rend.projectShadowReceive);
  if (!b) return false;
  out[0] = b->receiveColor.x, out[1] = b->receiveColor.y, out[2] = b->receiveColor.z, out[3] = b->receiveColor.w;
  return true;
}

void ApplyCasterHook(Renderable& rend, const Viewport& viewport, WiiPipeConfig&) { ShadowMatrices(rend, viewport); }

GXColor Byte4(float r, float g, float b, float a) {
  auto c = [](float v) { return static_cast<u8>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  return GXColor{c(r), c(g), c(b), c(a)};
}

// One stage passing one unlit register colour.
void FlatColor(GXColor c) {
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, c);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
}

}  // namespace

ProjectShadowView::ProjectShadowView() : View(T_ProjectShadowView) {}

ProjectShadowView::~ProjectShadowView() = default;

void ProjectShadowView::Destroy() {
  View::Create();  // unlinks the space and the viewport
  myRenderTarget.Destroy();
}

void ProjectShadowView::RenderAttach() {
  if (tileCount == 2)
    myRenderTarget.Create(renderTargetSize, renderTargetSize, kFourTileFormat, 4);
  else
    myRenderTarget.Create(renderTargetSize, renderTargetSize, kOneTileFormat, 1);
  myRenderTarget.ApplyAttach();
  mySpace.ApplyAttach();
  myViewport.ApplyAttach();
  mySpace.target = &myRenderTarget;
  ProjectShadowHooks hooks;
  hooks.receiveValues = ReceiveValues;
  hooks.applyCaster = ApplyCasterHook;
  SetProjectShadowHooks(hooks);
  if (u32* limit = GetShadowGameCounters().maxShadowEnt) *limit = ShadowCache::kMaxReceivers;
  ready = true;
}

void ProjectShadowView::RenderDetach() {
  ready = false;
  SetProjectShadowHooks(ProjectShadowHooks{});
  myViewport.ApplyDetach();
  mySpace.ApplyDetach();
  myRenderTarget.ApplyDetach();
}

void ProjectShadowView::Start(Scene*, RenderTarget* t, Space*) {
  target = t;
  if (target) target->Start();
  RenderState::InvalidateCache(false);
  GXInvalidateTexAll();
  // Every tile starts empty: no shadow anywhere.
  Mtx44 ortho;
  C_MTXOrtho(ortho, 0.0f, static_cast<f32>(renderTargetSize), 0.0f, static_cast<f32>(renderTargetSize), 0.0f, -1.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetViewport(0.0f, 0.0f, static_cast<f32>(renderTargetSize), static_cast<f32>(renderTargetSize), 0.0f, 1.0f);
  GXSetScissor(0, 0, static_cast<u32>(renderTargetSize), static_cast<u32>(renderTargetSize));
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  FlatColor(GXColor{0, 0, 0, 0});
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  GXSetColorUpdate(GX_TRUE);
  GXSetCullMode(GX_CULL_NONE);
  const f32 s = static_cast<f32>(renderTargetSize);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(0, 0, 0.999f);
  GXPosition3f32(s, 0, 0.999f);
  GXPosition3f32(s, s, 0.999f);
  GXPosition3f32(0, s, 0.999f);
  GXEnd();

  // The caster states: each channel keeps what the source leaves alone
  // (the inverse source colour), and takes the caster's alpha.
  RenderState::BeginRenderMode();
  RenderState::SetStateInt(RS_ALPHABLEND, 255, 1);
  RenderState::SetStateInt(RS_SRCBLEND, 255, RSV_BLEND_SRCALPHA);
  RenderState::SetStateInt(RS_DSTBLEND, 255, RSV_BLEND_INVSRCCOLOR);
  RenderState::SetStateInt(RS_CULL, 255, 0);
  RenderState::SetStateInt(RS_STENCIL, 255, 0);
  // Depth is neither tested nor written: two channels of one tile would
  // otherwise cut each other's silhouettes.
  RenderState::SetStateInt(RS_ZWRITE, 255, 0);
  RenderState::SetStateInt(RS_ZENABLE, 255, 0);
  RenderState::SetStateInt(RS_ALPHATEST, 255, 1);
  RenderState::SetStateInt(RS_ALPHAREF, 255, 1);
  RenderState::Flush();
}

void ProjectShadowView::Finish() {
  RenderState::EndRenderMode();
  RenderState::Flush();
  GXSetScissor(0, 0, static_cast<u32>(renderTargetSize), static_cast<u32>(renderTargetSize));
  if (target) target->Finish();
  target = nullptr;
  Display::activeViewport = nullptr;
}

void ProjectShadowView::ApplyCaster(Renderable& rend, const Viewport& viewport) {
  auto* b = static_cast<Bucket*>(rend.projectShadowCast);
  if (!b) return;
  // The next draw of this renderable goes to its next bucket.
  rend.SetProjectShadowCast(b->nextCaster);
  Math::Matrix43 world = rend.xform ? rend.xform->worldMat : Math::_matIdentity;
  Math::Matrix43 toTile, view;
  Math::Mul(toTile, world, b->castMatrix);
  Math::Mul(view, toTile, viewport.invCameraMat);
  GXLoadPosMtxImm(view.AsMtx(), GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  // Pure red, green or blue by the channel, with the caster's alpha.
  FlatColor(Byte4((b->fbMask & 1) ? 1.0f : 0.0f, (b->fbMask & 3) == 2 ? 1.0f : 0.0f,
                  (b->fbMask & 3) == 0 ? 1.0f : 0.0f, b->receiveColor.w));
  GXSetScissor(static_cast<u32>(b->renderRect[0]), static_cast<u32>(b->renderRect[1]),
               static_cast<u32>(b->renderRect[2] - b->renderRect[0]),
               static_cast<u32>(b->renderRect[3] - b->renderRect[1]));
}

void ProjectShadowView::ComputeMatrices(Bucket& b, const ShadowCache& c, float pixels, int size) {
  const float fs = static_cast<float>(size);
  const float half = std::max({c.boundHalf.x, c.boundHalf.y, 1e-6f});
  const float scale = pixels / fs / (2.0f * half);
  const float cx = 0.5f * (b.castRange.x + b.castRange.z), cy = 0.5f * (b.castRange.y + b.castRange.w);
  const float depth = 1.0f / (2.0f * std::max(c.boundHalf.z, 1e-6f));
  // Rows: (axis · (p − centre)) scaled and recentred in the tile.
  auto row = [&](Math::Matrix43& m, int r, const Math::Vector& axis, float k, float offset) {
    m.v[r] = Math::Vector4(axis.x * k, axis.y * k, axis.z * k,
                           offset - k * (axis.x * c.boundCenter.x + axis.y * c.boundCenter.y + axis.z * c.boundCenter.z));
  };
  row(b.castMatrix, 0, c.basisLeft, scale, cx);
  row(b.castMatrix, 1, c.basisUp, scale, cy);
  row(b.castMatrix, 2, c.basisAt, depth, 0.5f);
  // The tile's pixel x is (0.5 − cast x)·size, so the tile texture's s is
  // ((0.5 − cast x)·size − left) / width, likewise t from y.
  const float tw = static_cast<float>(b.renderRect[2] - b.renderRect[0]);
  const float th = static_cast<float>(b.renderRect[3] - b.renderRect[1]);
  const float ks = -fs / std::max(tw, 1.0f), kt = -fs / std::max(th, 1.0f);
  const float os = (0.5f * fs - static_cast<float>(b.renderRect[0])) / std::max(tw, 1.0f);
  const float ot = (0.5f * fs - static_cast<float>(b.renderRect[1])) / std::max(th, 1.0f);
  for (int k = 0; k < 4; ++k) {
    b.receiveMatrix.v[0][k] = b.castMatrix.v[0][k] * ks;
    b.receiveMatrix.v[1][k] = b.castMatrix.v[1][k] * kt;
    b.receiveMatrix.v[2][k] = b.castMatrix.v[2][k] / 3.0f;
  }
  b.receiveMatrix.v[0].w += os;
  b.receiveMatrix.v[1].w += ot;
  static constexpr float heightOffs[5] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f};
  b.receiveMatrix.v[2].w += heightOffs[std::min<u32>(b.fbMask, 4)];
  for (int k = 0; k < 4; ++k) b.scissorRect[k] = b.renderRect[k];
}

Texture* ProjectShadowView::TileTexture(const Bucket& b) {
  if (myRenderTarget.numTextures != 4) return &myRenderTarget.texture;
  const bool right = b.castRange.x < 0.25f, bottom = b.castRange.y < 0.25f;
  Texture* tiles[4] = {&myRenderTarget.texture, &myRenderTarget.texture2, &myRenderTarget.texture3,
                       &myRenderTarget.texture4};
  return tiles[(bottom ? 2 : 0) + (right ? 1 : 0)];
}

void ProjectShadowView::ApplyMaterialForReceivedShadow() {
  // The frame buffer times the source colour.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR, GX_LO_NOOP);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_FALSE);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  // Coordinate 0: the tile texture; coordinate 1: the channel's depth band.
  GXSetNumTexGens(2);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0);
  GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
  // Stage 0: the shadow's strength, the channel's texel; stage 1: one where
  // it is zero, the shadow colour (register 1) where it is one.
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ONE, GX_CC_C1, GX_CC_CPREV, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
  GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetCullMode(GX_CULL_NONE);
}

void ProjectShadowView::DrawReceivers(const Viewport* viewport) {
  mySimpleShadows.Draw(viewport, nullptr);
  if (!viewport || !myRenderTarget.texData) return;
  // Static receivers: the collected triangles again, in world space, each
  // cache's inside the screen rectangle of their clipped bound.
  const Texture* loaded = nullptr;
  bool set = false, scissored = false;
  Math::Vector corners[8];
  viewport->GetFrustumPlanes()->GetCorners(corners);
  for (u32 bi = 0; bi < bucketUsed; ++bi) {
    const Bucket& b = bucketList[bi];
    if (b.cacheIndex >= kCaches) continue;
    const ShadowCache& c = caches[b.cacheIndex];
    if (!c.inUse || c.polyCount == 0) continue;
    int rect[4];
    if (!viewport->ComputeScissorAABB(rect, c.polyBound, corners)) continue;
    if (!set) {
      ApplyMaterialForReceivedShadow();
      GXLoadPosMtxImm(viewport->invCameraMat.AsMtx(), GX_PNMTX0);
      GXSetCurrentMtx(GX_PNMTX0);
      GXClearVtxDesc();
      GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
      set = true;
    }
    const Texture* tex = TileTexture(b);
    if (!tex || !tex->tex) continue;
    if (tex != loaded) {
      GXLoadTexObj(tex->tex, GX_TEXMAP0);
      loaded = tex;
    }
    GXSetScissor(static_cast<u32>(rect[0]), static_cast<u32>(rect[1]), static_cast<u32>(rect[2]),
                 static_cast<u32>(rect[3]));
    scissored = true;
    GXSetChanMatColor(GX_COLOR0A0, Byte4(1, 1, 1, b.receiveColor.w));
    GXSetTevColor(GX_TEVREG1, Byte4(b.receiveColor.x + 1.0f, b.receiveColor.y + 1.0f, b.receiveColor.z + 1.0f, 1));
    const GXTevSwapSel swap = (b.fbMask & 1) ? GX_TEV_SWAP1 : (b.fbMask & 2) ? GX_TEV_SWAP2 : GX_TEV_SWAP3;
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, swap);
    GXLoadTexMtxImm(b.receiveMatrix.AsMtx(), GX_TEXMTX0, GX_MTX2x4);
    GXLoadTexMtxImm(b.receiveMatrix.AsMtx(), GX_TEXMTX1, GX_MTX3x4);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(3 * c.polyCount));
    for (int k = 0; k < c.polyCount; ++k) {
      const ShadowPoly& p = c.poly[k];
      GXPosition3f32(p.v0.x, p.v0.y, p.v0.z);
      GXPosition3f32(p.v1.x, p.v1.y, p.v1.z);
      GXPosition3f32(p.v2.x, p.v2.y, p.v2.z);
    }
    GXEnd();
  }
  if (scissored) {
    // Back to the viewport's scissor.
    f32 vp[6];
    GXGetViewportv(vp);
    GXSetScissor(static_cast<u32>(vp[0]), static_cast<u32>(vp[1]), static_cast<u32>(vp[2]), static_cast<u32>(vp[3]));
  }
  // Other receivers: drawn again, fully faded in and on screen, with their
  // effect's shadow-receiving shader; the texture matrix takes their own
  // positions.
  const FrustumPlanes& frust = *viewport->GetFrustumPlanes();
  for (u32 bi = 0; bi < bucketUsed; ++bi) {
    Bucket& b = bucketList[bi];
    if (b.cacheIndex >= kCaches) continue;
    const ShadowCache& c = caches[b.cacheIndex];
    const Texture* tex = TileTexture(b);
    if (!c.inUse || !tex || !tex->tex) continue;
    for (int k = 0; k < c.entCount; ++k) {
      // Through its link: a receiver that left its scene since the cache
      // collided (its scene cleared the link) is not drawn.
      Renderable* r = c.receiverLink[k].rend;
      const Effect* effect = r && r->geom ? r->geom->effect : nullptr;
      const int index = effect ? effect->GetStandardTechniqueHandle(STDTECH_SHADOW_RECEIVE) : 255;
      if (index == 255 || index >= effect->GetShaderRefCount() || !effect->GetShaderObject(index)) continue;
      const Math::Vector4 sphere =
          r->sceneRef ? r->sceneRef->boundSphere
                      : Math::Vector4(0.5f * (r->worldBound.lower.x + r->worldBound.upper.x),
                                      0.5f * (r->worldBound.lower.y + r->worldBound.upper.y),
                                      0.5f * (r->worldBound.lower.z + r->worldBound.upper.z), 0.0f);
      float fade = 1.0f;
      int vertexLod = 0;
      const bool culled =
          viewport->isLodEnabled ? frust.CullLOD(sphere, r->GetLodData(), fade, vertexLod) : frust.Cull(sphere);
      if (culled || fade < 1.0f) continue;
      ApplyMaterialForReceivedShadowWithNormals(*viewport);
      GXLoadTexObj(tex->tex, GX_TEXMAP0);
      Math::Matrix43 m;
      Math::Mul(m, r->xform ? r->xform->worldMat : Math::_matIdentity, b.receiveMatrix);
      GXLoadTexMtxImm(m.AsMtx(), GX_TEXMTX0, GX_MTX2x4);
      GXLoadTexMtxImm(m.AsMtx(), GX_TEXMTX1, GX_MTX3x4);
      GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0,
                       (b.fbMask & 1) ? GX_TEV_SWAP1 : (b.fbMask & 2) ? GX_TEV_SWAP2 : GX_TEV_SWAP3);
      // Faces towards the light take the shadow colour (the shader's receive
      // pass sets the same from the record), faces away stay white.
      GXSetChanAmbColor(GX_COLOR0, Byte4(b.receiveColor.x + 1.0f, b.receiveColor.y + 1.0f, b.receiveColor.z + 1.0f, 1));
      r->SetProjectShadowReceive(&b);
      r->hackAlphaFade = 1.0f;
      effect->GetShaderObject(index)->Render(effect, static_cast<u8>(index), &r, 1, const_cast<Viewport*>(viewport));
      r->SetProjectShadowReceive(nullptr);
      set = true;
    }
  }
  if (set) GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

void ProjectShadowView::ApplyMaterialForReceivedShadowWithNormals(const Viewport& viewport) {
  ApplyMaterialForReceivedShadow();
  Math::Vector down;
  Math::Mul(down, Math::Vector(0, -1, 0), static_cast<const Math::Matrix33&>(viewport.invCameraMat));
  GXLightObj light;
  GXInitLightColor(&light, GXColor{255, 255, 255, 255});
  GXInitLightPos(&light, down.x * 1e18f, down.y * 1e18f, down.z * 1e18f);
  GXLoadLightObjImm(&light, GX_LIGHT0);
  GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ONE, GX_CC_RASC, GX_CC_CPREV, GX_CC_ZERO);
}

void ProjectShadowSpace::GetBatches(Viewport&, Util::PoolArray<RenderEntry>& renderEntries,
                                    Util::PoolArray<Renderable*>& dynamics, Scene& s, u32, u32 flagClearMask) {
  ProjectShadowView* v = parent;
  if (!v || v->gatheredThisFrame) return;
  RenderSceneCollider* collider = s.GetRenderSceneCollider();
  if (!collider) return;
  v->GatherCasters(collider->viewportList, static_cast<int>(collider->viewportCount));
  v->gatheredThisFrame = true;
  // One entry per caster and bucket (each renderable's chain of buckets),
  // sorted channel by channel.
  for (int i = 0; i < s.rendCounts[1]; ++i) {
    RenderableSceneRef& ref = s.rendLists[1][i];
    Renderable* rend = ref.rend;
    if (!rend || !rend->projectShadowCast) continue;
    if ((ref.sceneRefFlags & (SCENEREF_NEEDS_BUILD | SCENEREF_BUILD_QUEUED)) == SCENEREF_NEEDS_BUILD) {
      ref.sceneRefFlags |= SCENEREF_BUILD_QUEUED;
      if (rend->geom && rend->geom->builder) rend->geom->builder->AsyncBuild(rend, rend->geom, dynamics);
    }
    ref.sceneRefFlags &= flagClearMask;
    const Effect* effect = rend->geom ? rend->geom->effect : nullptr;
    const int shader = effect ? effect->GetStandardTechniqueHandle(STDTECH_SHADOW_CAST) : 255;
    if (shader == 255 || shader >= effect->GetShaderRefCount()) continue;
    const u32 key = effect->GetShaderRef(shader).shaderRefKey;
    for (auto* b = static_cast<const ProjectShadowView::Bucket*>(rend->projectShadowCast); b; b = b->nextCaster) {
      const u32 high = ((b->fbMask & 7u) << 29) | ((b->casterFlags & SHADOW_CULL_FRONT) ? 1u << 28 : 0u) |
                       (((key >> 8) & 0xFFFFFFu) << 4);
      const u64 sortKey = (static_cast<u64>(high) << 32) | static_cast<u32>(reinterpret_cast<uintptr_t>(rend->geom));
      if (!renderEntries.PushBack(RenderEntry{sortKey, rend, key, 1.0f, 0})) return;
    }
  }
  for (const CullEntry& e : kCullEntries)
    if (!renderEntries.PushBack(RenderEntry{static_cast<u64>(e.high) << 60, nullptr, e.ref, 1.0f, 0})) return;
}

}  // namespace Graphics
