/*
 * Once a frame this collects what the scene's shadows and projected effect lights fall on, and
 * later draws it for each viewport. FrameStep has the casters gathered if that has not happened
 * yet, then Collide prepares the caches and offers the scene's references to the simple shadows,
 * the shadow view and the light caches. A light cache queries collision trees through CollideLeaf,
 * which stores world-space triangles or records whole renderables. DrawReceivers reads those
 * caches, so it belongs after the frame's Collide; it drives the pipe directly and puts back part
 * of the state at its end.
 */
#include "Engine/Graphics/RenderSceneCollider.h"

#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/PipeCache.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/GX/GXWriteGather.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

namespace {

// An inside-out box, lower above upper, so that the first Grow replaces every side: with a box
// from 2 to 5 in x, min(1e38, 2) gives 2 and max(-1e38, 5) gives 5.
BroadBound EmptyBox() { return BroadBound{Math::Vector(1e38f, 1e38f, 1e38f), Math::Vector(-1e38f, -1e38f, -1e38f)}; }

void Grow(BroadBound& b, const BroadBound& o) {
  b.lower = Math::Vector(std::min(b.lower.x, o.lower.x), std::min(b.lower.y, o.lower.y), std::min(b.lower.z, o.lower.z));
  b.upper = Math::Vector(std::max(b.upper.x, o.upper.x), std::max(b.upper.y, o.upper.y), std::max(b.upper.z, o.upper.z));
}

BroadBound SphereBox(const Math::Vector4& s) {
  return BroadBound{Math::Vector(s.x - s.w, s.y - s.w, s.z - s.w), Math::Vector(s.x + s.w, s.y + s.w, s.z + s.w)};
}

// The pipe matrix m applied after the object matrix w (both 3 x 4, rows as
// outputs): out = m w.
void ThroughWorld(const float (&m)[3][4], const float (*w)[4], float (&out)[3][4]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j)
      out[i][j] = m[i][0] * w[0][j] + m[i][1] * w[1][j] + m[i][2] * w[2][j] + (j == 3 ? m[i][3] : 0.0f);
  }
}

// One list of a cache's triangles, per corner its position and normal, from
// the thread's scratch stack (nothing drawn when it has no room).
void DrawPolys(const ProjectFXLight::FXLightCache& c) {
  const int vertices = 3 * c.polyCount;
  // Three bytes open the list (the command and a 16-bit count), and each vertex takes 15: three
  // floats and three normal bytes. The size is rounded up to the 32-byte multiple that display
  // lists need: one triangle is 3 + 45 = 48 bytes, so 64; a full cache of 384 is 17283, so 17312.
  const int bytes = (3 + vertices * 15 + 31) & ~31;
  auto* list = static_cast<u8*>(Memory::PushThreadStackAligned(bytes, 32));
  if (!list) return;
  {
    WiiWriteGatherSentry wg(list);
    GXWGRun run;  // the whole list: nothing else calls the pipe meanwhile
    run.U8(static_cast<u8>(static_cast<int>(GX_TRIANGLES) | static_cast<int>(GX_VTXFMT0)));
    run.U16(static_cast<u16>(vertices));
    for (int t = 0; t < c.polyCount; ++t) {
      const ProjectFXLight::FXLightPoly& p = c.poly[t];
      const Math::Vector3* v[3] = {&p.v0, &p.v1, &p.v2};
      const s8* n[3] = {p.n0, p.n1, p.n2};
      for (int j = 0; j < 3; ++j) {
        run.F32(v[j]->x), run.F32(v[j]->y), run.F32(v[j]->z);
        for (int a = 0; a < 3; ++a) run.U8(static_cast<u8>(n[j][a]));
      }
    }
    // The rounded-up tail is filled with zeros, which the pipe reads as no-operations; stale
    // scratch bytes there would be taken for commands.
    for (int pad = 3 + vertices * 15; pad < bytes; ++pad) run.U8(0);
  }
  GXCallDisplayList(list, static_cast<u32>(bytes));
}

}  // namespace

// --- The projected effect light -----------------------------------------------------------

void ProjectFXLight::Create(Scene* scene) {
  parentScene = scene;
  cacheCount = 0;
}

// Resets the caches for a new frame and must run before the first CacheCollide, which appends to
// them and tests against the joint box built here. Caches from cacheCount on keep old contents, so
// loops must stop at cacheCount.
void ProjectFXLight::PreProcess() {
  const Scene* s = parentScene;
  cacheCount = s ? static_cast<u32>(std::min(s->fxLightsPointSpot.Size(), kCaches)) : 0u;
  cacheAllBound = EmptyBox();
  for (u32 i = 0; i < cacheCount; ++i) {
    FXLightCache& c = caches[i];
    LightPointSpot* l = s->fxLightsPointSpot[static_cast<int>(i)];
    c.light = l;
    c.boundSphere = Math::Vector4(l->data.posInvRadius.x, l->data.posInvRadius.y, l->data.posInvRadius.z, l->boundData.x);
    c.bound = SphereBox(c.boundSphere);
    // Effect lights are numbered after the scene's ordinary ones: with 10 of those, the third
    // effect light gets 12. Renderables that take the light per vertex store this number.
    c.sceneIndex = static_cast<u8>(s->lightsPointSpot.Size() + static_cast<int>(i));
    c.lightMask = l->flags.lightMask;
    c.polyCount = 0;
    for (RenderableLink& l : c.receiverLink) l.Unlink();
    c.entCount = 0;
    Grow(cacheAllBound, c.bound);
  }
}

bool ProjectFXLight::FXLightCache::ReadNormal(const Math::CollKDTree::Triangle& t, int corner, s8 (&out)[4]) const {
  // The display list names the triangle's corners in order from its first
  // vertex's entry, but for the first two, which it swaps when bit 31 says so.
  const u32 offset = t.offset.Get();
  // With bit 31 set, corner 0 reads entry 1 and corner 1 reads entry 0, while corner 2 keeps its
  // place.
  const int entry = (offset & 0x80000000u) && corner < 2 ? 1 - corner : corner;
  // The normal's index sits two bytes into a vertex entry. With offset 100, a stride of 6 and
  // corner 2 that is 100 + 12 + 2 = 114. The sum is 64-bit so that a large offset cannot wrap
  // round and pass the test below.
  const u64 at = u64{offset & 0x7FFFFFFFu} + u64{displayListStride} * static_cast<u64>(entry) + 2;
  if (at + 2 > displayListSize) return false;
  const u32 index = (u32{displayList[at]} << 8) | displayList[at + 1];
  if (index >= normalCount) return false;
  const u64 first = u64{index} * normalStride;
  if (first + 3 > normalBytes) return false;
  const u8* n = normalArray + first;
  out[0] = static_cast<s8>(n[0]), out[1] = static_cast<s8>(n[1]), out[2] = static_cast<s8>(n[2]), out[3] = 0;
  return true;
}

// Handles one run of triangles for the tree query; a true from the inner function goes on to the
// next triangle and a false stops. The light's sphere is in world space, so triangles of a
// transformed owner are brought there before the exact test.
bool ProjectFXLight::FXLightCache::CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first,
                                               Renderable* owner) {
  return Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& t) {
    Math::Vector3 v[3];
    t.GetVerts(v[0], v[1], v[2]);
    if (!identityMat && queryWorld)
      for (Math::Vector3& p : v) {
        Math::Vector w;
        Math::Mul(w, p, *queryWorld);
        p = w;
      }
    if (!Math::TriSphereOverlap(boundSphere, v[0], v[1], v[2])) return true;
    // Comparing with the last link is enough to keep one owner from being listed twice in a row.
    // Once 32 are held, further owners are dropped, and their query still ends here.
    if (!identityMat) {
      // A transformed owner is taken whole, once: nothing more of its tree
      // is needed.
      if (owner && entCount < kMaxReceivers && (entCount == 0 || receiverLink[entCount - 1].rend != owner))
        receiverLink[entCount++].LinkTo(owner);
      return false;
    }
    if (polyCount >= kMaxPolys) return false;
    FXLightPoly& p = poly[polyCount];
    // The normals go straight into the free slot, but it is not counted until polyCount is raised,
    // so a failed read leaves half-written data that the next triangle overwrites.
    if (!ReadNormal(t, 0, p.n0) || !ReadNormal(t, 1, p.n1) || !ReadNormal(t, 2, p.n2)) {
      static bool said = false;
      if (!said)
        OSReport("ProjectFXLight: a collision triangle names a display-list entry or normal its geometry does "
                 "not hold; such triangles are not lit\n");
      said = true;
      return true;
    }
    p.v0 = v[0], p.v1 = v[1], p.v2 = v[2];
    ++polyCount;
    return polyCount < kMaxPolys;
  });
}

// Cheap rejections come first: flags, the box around all lights, then for each light its mask, the
// two spheres and the two boxes. Only what passes them can cost a tree query. One renderable may
// be taken by several lights.
void ProjectFXLight::CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask) {
  Renderable* rend = ref.rend;
  if (!rend || !(ref.sceneRefFlags & 0x40000) || !(ref.visibleRefFlags & anyVisibleMask)) return;
  if (!SphereBox(ref.boundSphere).Overlap(cacheAllBound)) return;
  if (rend->lightState.lightMask == 0 || !(rend->viewAttrib.spaceFilter & 1) || !rend->geom) return;
  for (u32 i = 0; i < cacheCount; ++i) {
    FXLightCache& c = caches[i];
    if (!(c.lightMask & rend->lightState.lightMask)) continue;
    const float dx = c.boundSphere.x - ref.boundSphere.x, dy = c.boundSphere.y - ref.boundSphere.y,
                dz = c.boundSphere.z - ref.boundSphere.z, r = c.boundSphere.w + ref.boundSphere.w;
    if (dx * dx + dy * dy + dz * dz > r * r || !c.bound.Overlap(rend->worldBound)) continue;
    LightingState& ls = rend->lightState;
    const bool asVertexLight = (ref.sceneRefFlags & SCENEREF_ALPHA) || rend->geom->GetType() == T_SkinGeometry;
    if (asVertexLight) {
      // Six lights fit on a renderable; a further one is left out without a report.
      if (ls.pointSpotCount < 6) ls.pointSpotIdx[ls.pointSpotCount++] = c.sceneIndex;
      continue;
    }
    const Geometry* geom = rend->geom;
    if (geom->GetType() != T_StaticGeometry || !geom->builder) continue;
    const Math::CollKDTree& tree = static_cast<const StaticBuilder*>(geom->builder)->colltree;
    if (tree.triangleCount.Get() == 0 || tree.triangleList.Raw() == 0) continue;
    // Only geometry whose vertices carry normals, by index, takes the light.
    const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(geom->wiiGeomStateOp);
    const u8* list = geom->indexInfo.indexBuffer.handle.displayList;
    if (!rec || geom->wiiDirect || !rec->norm.Present() || !list || !geom->vertexBuffers ||
        rec->norm.vindex >= geom->vertexBufferCount || !geom->vertexBuffers[rec->norm.vindex].handle)
      continue;
    // From here to normalBytes the cache describes the geometry about to be queried. ReadNormal
    // works from these fields, so they have to be set before the query starts; the next renderable
    // overwrites them.
    c.displayList = list;
    c.displayListSize = geom->indexInfo.indexBuffer.handle.GetSize();
    c.displayListStride = geom->wiiIndexStride;
    c.normalArray = reinterpret_cast<const u8*>(geom->vertexBuffers[rec->norm.vindex].handle) + rec->norm.voffset;
    c.normalStride = rec->norm.vstride;
    c.normalCount = geom->vertexCount > 0 ? static_cast<u32>(geom->vertexCount) : 0u;
    // The stride is the shader's, the stream the geometry's: the normals are
    // read only as far as the builder bound that stream (an unknown stream
    // gives none).
    const u32 streamBytes = geom->builder->StreamBytes(*geom, rec->norm.vindex);
    // The test keeps the unsigned subtraction from wrapping: 1200 bytes with an offset of 12 leave
    // 1188, while 8 bytes with that offset leave 0 and every normal is refused.
    c.normalBytes = streamBytes > rec->norm.voffset ? streamBytes - rec->norm.voffset : 0u;
    if ((ref.sceneRefFlags & SCENEREF_IDENTITY_XFORM) || !rend->xform) {
      c.identityMat = true;
      Math::CollKDTree_CollideBox(&tree, c.bound.lower, c.bound.upper, &c, rend);
    } else {
      // The light's sphere in the renderable's frame: the radius grows by
      // the inverse's largest stretch, the longest of its columns (each
      // 1 / the scale of one of the renderable's axes; its rows mix the
      // axes' scales when the renderable is turned, and fall short).
      Math::Matrix43 inv;
      Math::Invert(inv, rend->xform->worldMat, Math::HintOrthogonal);
      Math::Vector centre;
      Math::Mul(centre, Math::Vector(c.boundSphere.x, c.boundSphere.y, c.boundSphere.z), inv);
      float scale = 0.0f;
      for (int col = 0; col < 3; ++col)
        scale = std::max(scale, std::sqrt(inv.GetInternal(0, col) * inv.GetInternal(0, col) +
                                          inv.GetInternal(1, col) * inv.GetInternal(1, col) +
                                          inv.GetInternal(2, col) * inv.GetInternal(2, col)));
      // For a renderable scaled by 2 the inverse's columns have length 0.5, so a radius of 10
      // becomes 5 in its frame.
      const float rr = c.boundSphere.w * scale;
      c.identityMat = false;
      c.queryWorld = &rend->xform->worldMat;
      Math::CollKDTree_CollideBox(&tree, Math::Vector(centre.x - rr, centre.y - rr, centre.z - rr),
                                  Math::Vector(centre.x + rr, centre.y + rr, centre.z + rr), &c, rend);
      // The pointer goes into the renderable's own transform, so it is dropped as soon as the
      // query that needs it ends.
      c.queryWorld = nullptr;
    }
  }
}

u8 ProjectFXLight::s_lightCirclePixels[64 * 64];
GXTexObj ProjectFXLight::s_lightCircleTexObj;

// Adds the light to what is already in the frame buffer. Each light's colour is multiplied by two
// looks into one falloff image, across x and z and along y, so it reaches zero at the radius along
// each axis.
void ProjectFXLight::DrawReceivers(const Viewport* viewport) {
  int total = 0;
  for (u32 i = 0; i < cacheCount; ++i) total += caches[i].polyCount + caches[i].entCount;
  if (total == 0 || !viewport) return;
  static bool made = false;
  if (!made) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const float dx = x - 31.5f, dy = y - 31.5f;
        // The texel at 31, 31 gets 255 * (1 - 0.5 / 992.25), stored as 254. The border texels all
        // come out 0, which matters because clamped coordinates beyond the radius repeat the
        // border.
        const float v = 255.0f * std::max(0.0f, 1.0f - (dx * dx + dy * dy) / (31.5f * 31.5f));
        // Tiles are 8 texels wide and 4 high, 32 bytes each and 8 to a row: x = 13, y = 6 is in
        // tile 9, at byte 9 * 32 + 2 * 8 + 5 = 309.
        const int tile = (y / 4) * 8 + x / 8;
        s_lightCirclePixels[tile * 32 + (y % 4) * 8 + x % 8] = static_cast<u8>(v);
      }
    GXInitTexObj(&s_lightCircleTexObj, s_lightCirclePixels, 64, 64, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_TRUE);
    GXInitTexObjLOD(&s_lightCircleTexObj, GX_LINEAR, GX_LINEAR, 0.0f, 1.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    made = true;
  }
  RenderState::SetStateImmediate(nullptr, RS_SCISSOR, 0);
  GXSetDither(GX_FALSE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
  // The falloff's intensity feeds colour and alpha.
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP1);
  GXLoadTexObj(&s_lightCircleTexObj, GX_TEXMAP0);
  // Coordinate 0 is the disc across x and z, coordinate 1 the falloff along y.
  GXSetNumTexGens(2);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
  GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX1, GX_FALSE, GX_PTIDENTITY);
  GXSetNumTevStages(2);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_SPOT);
  GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
  const Math::Matrix43& view = *viewport->GetInverseCameraMat();
  GXSetCurrentMtx(GX_PNMTX0);
  // DrawPolys takes its lists from the thread's stack and does not give them back itself; this
  // mark covers them all until the function returns.
  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  bool laidOut = false;  // a receiver's own vertex layout was sent
  for (u32 i = 0; i < cacheCount; ++i) {
    const FXLightCache& c = caches[i];
    if ((c.polyCount == 0 && c.entCount == 0) || !c.light) continue;
    // The light at its place in view space; faces turned away get nothing.
    Math::Vector pos;
    Math::Mul(pos, Math::Vector(c.boundSphere.x, c.boundSphere.y, c.boundSphere.z), view);
    GXLightObj lo;
    GXInitLightPos(&lo, pos.x, pos.y, pos.z);
    GXInitLightAttn(&lo, g_wiiBackfaceOffset, g_wiiBackfaceScale, 0.0f, 1.0f, 0.0f, 0.0f);
    GXInitLightColor(&lo, GXColor{255, 255, 255, 255});
    GXLoadLightObjImm(&lo, GX_LIGHT0);
    // (A negative colour or scale gives no light, and one that is not a
    // number none either.)
    auto channel = [&](float v) {
      const float x = v * c.light->projectScale * 255.0f;
      return static_cast<u8>(x > 0.0f ? std::min(x, 255.0f) : 0.0f);
    };
    const Math::Vector4& col = c.light->data.color;
    GXSetChanMatColor(GX_COLOR0A0, GXColor{channel(col.x), channel(col.y), channel(col.z), 255});
    // World positions onto the falloff image: the centre at 0.5, the radius
    // at the edges.
    const float k = 0.5f / std::max(c.boundSphere.w, 1e-6f);
    const float m0[3][4] = {{k, 0, 0, 0.5f - k * c.boundSphere.x}, {0, 0, k, 0.5f - k * c.boundSphere.z}, {0, 0, 0, 1}};
    // The second coordinate is held at 0.5, so this look runs along the middle of the image and
    // depends on world y alone.
    const float m1[3][4] = {{0, k, 0, 0.5f - k * c.boundSphere.y}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    if (c.polyCount > 0) {
      // The layout is sent again for each light, because a receiver drawn for an earlier light
      // leaves its own behind. It must match the 15 bytes per vertex that DrawPolys writes.
      GXClearVtxDesc();
      GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
      GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S8, 6);
      GXLoadPosMtxImm(view.AsMtx(), GX_PNMTX0);
      GXLoadNrmMtxImm(view.AsMtx(), GX_PNMTX0);
      GXLoadTexMtxImm(m0, GX_TEXMTX0, GX_MTX2x4);
      GXLoadTexMtxImm(m1, GX_TEXMTX1, GX_MTX2x4);
      DrawPolys(c);
    }
    // Receivers taken whole: their own display list, through their own
    // matrix, the falloff image following them into their frame.
    for (int r = 0; r < c.entCount; ++r) {
      const Renderable* rend = c.receiverLink[r].rend;
      const Geometry* g = rend ? rend->geom : nullptr;
      const u8* list = g ? g->indexInfo.indexBuffer.handle.displayList : nullptr;
      const auto* rec = g ? reinterpret_cast<const World::Wii_GeometryStateOp*>(g->wiiGeomStateOp) : nullptr;
      if (!list || !rec) continue;
      const Math::Matrix43& world = rend->xform ? rend->xform->worldMat : Math::_matIdentity;
      Math::Matrix43 toView;
      Math::Mul(toView, world, view);
      GXLoadPosMtxImm(toView.AsMtx(), GX_PNMTX0);
      GXLoadNrmMtxImm(toView.AsMtx(), GX_PNMTX0);
      float t0[3][4], t1[3][4];
      ThroughWorld(m0, world.AsMtx(), t0);
      ThroughWorld(m1, world.AsMtx(), t1);
      GXLoadTexMtxImm(t0, GX_TEXMTX0, GX_MTX2x4);
      GXLoadTexMtxImm(t1, GX_TEXMTX1, GX_MTX2x4);
      PipeCache::Invalidate();
      StateOpTable::wiiPipeState.LayOut(g, rec);
      laidOut = true;
      GXCallDisplayList(list, g->indexInfo.indexBuffer.handle.GetSize());
    }
  }
  // The layouts sent here went past the render path's record of the pipe.
  if (laidOut) PipeCache::Invalidate();
  // Fixed values are put back, not those found on entry. The texture coordinate, stage and channel
  // settings stay as they were set here, so a following draw has to send its own.
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
  GXSetDither(GX_TRUE);
}

// --- The collider -------------------------------------------------------------------------

void RenderSceneCollider::Create(Scene* scene, ProjectShadowView* view, ProjectFXLight* fx) {
  parentScene = scene;
  psview = view;
  pfxLight = fx;
  viewportCount = 0;
  if (scene) scene->SetRenderSceneCollider(this);
}

void RenderSceneCollider::AddViewport(Viewport* viewport) {
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i] == viewport) return;
  if (viewportCount >= kMaxViewports) {
    OSReport("RenderSceneCollider: a fifth viewport is ignored (four at most)\n");
    return;
  }
  viewportList[viewportCount++] = viewport;
}

// A viewport that is not rendering adds no bits; with none rendering the mask is 0 and
// CacheCollide turns every reference away.
u32 RenderSceneCollider::AnyVisibleMask() const {
  u32 mask = 0;
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i]->GetRendering(nullptr)) mask |= viewportList[i]->visibleMask;
  return mask;
}

// The order matters: the queues and caches are prepared first, filled while the four reference
// lists are walked once, and closed by PostProcess after the last reference.
void RenderSceneCollider::Collide() {
  Scene* s = parentScene;
  if (!s) return;
  const u32 anyMask = AnyVisibleMask();
  ShadowSimpleCollisionQueue active[SimpleShadow::kSlots];
  int activeCount = 0;
  if (psview) {
    psview->FlushQueueSimple(anyMask);
    psview->PreProcess();
    for (const ShadowSimpleCollisionQueue& q : psview->mySimpleShadows.sCollQueue)
      if (q.cache) active[activeCount++] = q;
  }
  // World-space collision trees of shown models against the ordinary casters.
  if (psview)
    for (int b = 0; b < s->shadowBSPs.Size(); ++b) {
      const ShadowBSPColl& bsp = s->shadowBSPs[b];
      const BroadBound box{bsp.lower, Math::Vector(bsp.upper.x, bsp.upper.y, bsp.upper.z)};
      for (u32 i = 0; i < psview->cacheCount; ++i) {
        ProjectShadowView::ShadowCache& c = *psview->cacheList[i];
        if ((psview->bucketList[c.bucketIndex].casterFlags & SHADOW_LARGE_CASTER) || !box.Overlap(c.capsuleBound)) continue;
        // These trees are in world space and are queried without a renderable, hence the identity
        // flag and the null owner.
        c.identityRend = true;
        Math::CollKDTree::LineGradient gradient;
        gradient.Set(Math::Vector(c.capsuleStart.x, c.capsuleStart.y, c.capsuleStart.z), c.capsuleEnd);
        Math::CollKDTree_CollideCapsule<ProjectShadowView::ShadowCache, Renderable>(bsp.tree, c.capsuleStart,
                                                                                    c.capsuleEnd, gradient, &c, nullptr);
      }
    }
  if (pfxLight) pfxLight->PreProcess();
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < s->rendCounts[k]; ++i) {
      const RenderableSceneRef& ref = s->rendLists[k][i];
      const BroadBound box = SphereBox(ref.boundSphere);
      for (int a = 0; a < activeCount; ++a)
        if (active[a].cache->ray.Overlap(box)) active[a].cache->Collide(ref, anyMask);
      if (psview && psview->cacheCount > 0 && (ref.sceneRefFlags & SCENEREF_SHADOW_RECEIVER) &&
          !(ref.sceneRefFlags & SCENEREF_ALPHA) && box.Overlap(psview->cacheAllBound))
        psview->CacheCollide(ref, anyMask);
      if (pfxLight && pfxLight->cacheCount > 0) pfxLight->CacheCollide(ref, anyMask);
    }
  if (psview) psview->PostProcess();
}

void RenderSceneCollider::FrameStep() {
  // The shadow view's space gathers while the frame's batches are made;
  // without it drawn (no view in the scene) the casters are gathered here.
  if (psview && !psview->gatheredThisFrame) psview->GatherCasters(viewportList, static_cast<int>(viewportCount));
  // Cleared whoever did the gathering, so that the next frame starts undecided.
  if (psview) psview->gatheredThisFrame = false;
  Collide();
}

void RenderSceneCollider::DrawReceivers(Viewport* viewport) {
  // The caches were filled for all the listed viewports together, so the same receivers serve each
  // of them.
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i] == viewport) {
      if (pfxLight) pfxLight->DrawReceivers(viewport);
      if (psview) psview->DrawReceivers(viewport);
      return;
    }
}

}  // namespace Graphics
