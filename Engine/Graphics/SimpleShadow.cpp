/*
 * Draws a textured quad as a shadow on the static triangle below a caster. UpdateSimpleShadow
 * either collides a cache with the whole scene at once or nudges its old result and lets it
 * compete by priority for a collision slot. Slotted caches are reset by PreProcessSlots, have to
 * be collided through Collide after that, and are finished by PostProcessSlots. CalcCorners turns
 * a result into four world-space corners, and caches that pass it are queued by pointer for Draw.
 */
#include "Engine/Graphics/SimpleShadow.h"

#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/World/Entity.h"
#include "Platform/GX/GX.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

// Listed in drawing order, not corner order; the order table in Draw pairs them. U grows along the
// quad's width axis and V against its length axis.
const float gFloatTex[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
// Overwritten by every SimpleShadow_CacheInit with the handle it looked up, null included.
World::EntityHandleBase* SimpleShadow::defaultShadowTexture = nullptr;

namespace {

void Unlink(RenderableLink* node) {
  if (node) node->Unlink();
}

void LinkTo(RenderableLink* node, Renderable* rend) {
  if (node) node->LinkTo(rend);
}

Math::Vector CentreOf(const BroadBound& b) {
  return Math::Vector((b.lower.x + b.upper.x) * 0.5f, (b.lower.y + b.upper.y) * 0.5f, (b.lower.z + b.upper.z) * 0.5f);
}

// Only the first project shadow entry counts; a caster without one casts 10 units down.
float CastDepthOf(const Renderable* r) {
  return r->projectShadowList && r->projectShadowCount > 0 ? r->projectShadowList[0].shadowCastDepth : 10.0f;
}

// The cache made ready for a full collision: off any surface, no hit, the
// ray from the caster's centre straight down by its casting depth.
void ResetForCollision(ShadowSimpleCache& c, const Renderable* castRend) {
  Unlink(c.castOnPtr);
  c.castOnEnt = 0;
  c.collPriority = 0;
  c.shadowHeight = -1e38f;
  c.shadowLerp = 1.0f;
  const Math::Vector centre = CentreOf(castRend->worldBound);
  c.ray.upper = centre;
  c.ray.lower = Math::Vector(centre.x, centre.y - CastDepthOf(castRend), centre.z);
}

// A lerp still at 1 means no hit and leaves the height at -1e38. Otherwise the height lies that
// fraction down the ray: from y 12 to y 2 with a lerp of 0.25 it is 9.5.
void FinishCollision(ShadowSimpleCache& c) {
  if (c.shadowLerp != 1.0f) c.shadowHeight = c.ray.upper.y + c.shadowLerp * (c.ray.lower.y - c.ray.upper.y);
}

// A coarse test: the cube around the sphere can accept a reference the sphere itself would miss,
// which costs only a tree query.
bool CubeOverlaps(const RenderableSceneRef& ref, const BroadBound& box) {
  const Math::Vector4& s = ref.boundSphere;
  const BroadBound cube{Math::Vector(s.x - s.w, s.y - s.w, s.z - s.w), Math::Vector(s.x + s.w, s.y + s.w, s.z + s.w)};
  return cube.Overlap(box);
}

// The tree of static geometry with triangles, or null.
const Math::CollKDTree* TreeOf(const Renderable* r) {
  // The type test must come before the cast, since only static geometry is taken to have a
  // StaticBuilder.
  if (!r->geom || r->geom->GetType() != Node::T_StaticGeometry || !r->geom->builder) return nullptr;
  const auto* b = static_cast<const StaticBuilder*>(r->geom->builder);
  return b->colltree.triangleCount.Get() > 0 && b->colltree.triangleList.Raw() != 0 ? &b->colltree : nullptr;
}

}  // namespace

// --- One cache against one reference ------------------------------------------------------

void ShadowSimpleCache::Collide(const RenderableSceneRef& ref, u32 anyVisibleMask) {
  Renderable* rend = ref.rend;
  if (!rend || !(ref.sceneRefFlags & SCENEREF_SHADOW_RECEIVER) || !(ref.visibleRefFlags & anyVisibleMask)) return;
  if (!(rend->projectShadowFlags & SHADOW_RECEIVE_MASK) || !(rend->viewAttrib.spaceFilter & 1)) return;
  // Alpha references receive nothing, and the caster owning this cache is skipped so that it does
  // not shadow itself.
  if ((ref.sceneRefFlags & SCENEREF_ALPHA) || rend->simpleShadowCachePtr == this) return;
  const Math::CollKDTree* tree = TreeOf(rend);
  if (!tree) return;
  // Without a transform the world-space ray fits the tree as it is, and being vertical it doubles
  // as a box with no width. Otherwise the ray is taken into the receiver's space. The hit fraction
  // is the same in both spaces, so shadowLerp can be compared across receivers. queryStart and
  // queryEnd must be set before the tree call because CollideLeaf reads them.
  const bool identity = (ref.sceneRefFlags & SCENEREF_IDENTITY_XFORM) != 0 || !rend->xform;
  if (identity) {
    queryStart = ray.upper;
    queryEnd = ray.lower;
    Math::CollKDTree_CollideBox(tree, ray.lower, ray.upper, this, rend);
  } else {
    Math::Matrix43 inv;
    Math::Invert(inv, rend->xform->worldMat, Math::HintOrthogonal);
    Math::Mul(queryStart, ray.upper, inv);
    Math::Mul(queryEnd, ray.lower, inv);
    Math::CollKDTree::LineGradient gradient;
    gradient.Set(queryStart, queryEnd);
    Math::CollKDTree_CollideLine(tree, queryStart, queryEnd, gradient, this, rend);
  }
  // CollideLeaf links the receiver on a hit. The value 1 marks a receiver with a transform, whose
  // shadow must be nudged even while the caster stands still.
  if (CastOn() == rend) castOnEnt = identity ? 0 : 1;
}

// Keeps the nearest hit, not the first: shadowLerp shrinks with each accepted triangle and bounds
// the next test. The polygon is stored in the receiver's own space, so later users must apply the
// receiver's matrix.
bool ShadowSimpleCache::CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first,
                                    Renderable* owner) {
  Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& tri) {
    Math::Vector3 a, b, c;
    tri.GetVerts(a, b, c);
    const Math::Vector e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
    Math::Vector n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    // The test on n.y below also drops degenerate triangles, so len is above zero when the normal
    // is divided by it.
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Only faces turned up (within 85 degrees of straight up) carry a shadow.
    if (n.y < 1e-5f || n.y < 0.08716f * len) return true;
    float t = 0.0f;
    if (!Math::TriLineOverlap(t, queryStart, queryEnd, a, b, c, shadowLerp)) return true;
    // Strictly nearer hits only. A hit at the very end of the ray is refused too, which keeps a
    // lerp of 1 meaning no hit.
    if (t >= shadowLerp) return true;
    shadowLerp = t;
    poly.vert[0] = Math::Vector(a.x, a.y, a.z);
    poly.vert[1] = Math::Vector(b.x, b.y, b.z);
    poly.vert[2] = Math::Vector(c.x, c.y, c.z);
    poly.norm = Math::Vector(n.x / len, n.y / len, n.z / len);
    LinkTo(castOnPtr, owner);
    return true;
  });
  return true;
}

void SimpleShadow_CacheInit(ShadowSimpleCache& cache, RenderableLink* castOn, u64 textureUid,
                            const ShadowSimpleParams& params) {
  // The reset overwrites the whole cache, so it has to precede every other assignment.
  cache = ShadowSimpleCache();
  cache.poly = ShadowSimplePoly{};
  cache.shadowLerp = 1.0f;
  // 1e38 means never collided, unlike the -1e38 of a collision that found nothing; kCollideNow
  // makes the first update do a full search.
  cache.shadowHeight = 1e38f;
  cache.flags = ShadowSimpleCache::kCollideNow;
  // Half sizes, because CalcCorners steps both ways from the centre: a texture length of 4 is
  // stored as 2.
  cache.length = 0.5f * params.textureLength;
  cache.width = 0.5f * params.textureWidth;
  cache.offsetX = params.textureOffsetX;
  cache.offsetZ = params.textureOffsetZ;
  cache.shadowColor = params.shadowColor;
  World::EntityManager* manager = World::GetEntityManager();
  World::EntityHandleBase* h = manager ? manager->FindHandle(textureUid) : nullptr;
  SimpleShadow::defaultShadowTexture = h;
  if (h) h->Activate(Util::Referrer(&cache));
  cache.textureHandle = h;
  cache.castOnPtr = castOn;
  cache.frameListNext = ShadowSimpleCache::kNotListed();
  cache.firstRenderable = nullptr;
  if (params.rotate) cache.flags |= ShadowSimpleCache::kRotate;
}

// --- The frame's update -------------------------------------------------------------------

void SimpleShadow::QueueDraw(ShadowSimpleCache* cache) {
  // A full queue drops the shadow without a report. The cache must stay alive until Draw has read
  // it.
  if (nextDrawIdx < kMaxDraw) sDrawQueue[nextDrawIdx++] = cache;
}

// The caster must have a cache. The ray serves as the box that weeds out references before the
// costlier tree query.
void SimpleShadow::SceneCollide(Renderable* castRend, Scene* scene, u32 anyVisibleMask) {
  ShadowSimpleCache& c = *castRend->simpleShadowCachePtr;
  ResetForCollision(c, castRend);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < scene->rendCounts[k]; ++i) {
      const RenderableSceneRef& ref = scene->rendLists[k][i];
      if (CubeOverlaps(ref, c.ray)) c.Collide(ref, anyVisibleMask);
    }
  FinishCollision(c);
}

void SimpleShadow::UpdateSimpleShadow(Renderable* castRend, Scene* scene, u32 anyVisibleMask) {
  ShadowSimpleCache& c = *castRend->simpleShadowCachePtr;
  const Math::Matrix43& mat = castRend->xform ? castRend->xform->worldMat : Math::_matIdentity;
  if (c.flags & ShadowSimpleCache::kCollideNow) {
    c.flags &= static_cast<u16>(~ShadowSimpleCache::kCollideNow);
    // Marks the polygon as empty. If the search finds nothing the mark stays, and NudgeIt then has
    // no plane to work from.
    c.poly.vert[0].x = 1e38f;
    SceneCollide(castRend, scene, anyVisibleMask);
    if (CalcCorners(c, mat)) QueueDraw(&c);
    return;
  }
  if (!c.CastOn()) c.castOnEnt = 0;
  const Math::Vector ownerPos = CentreOf(castRend->worldBound);
  // Height is left out, since moving straight up or down does not change the point below the
  // caster.
  const bool moved = c.ray.upper.x != ownerPos.x || c.ray.upper.z != ownerPos.z;
  c.ray.upper = ownerPos;
  if (c.shadowHeight != 1e38f && (moved || c.castOnEnt != 0)) NudgeIt(c, ownerPos);
  // Priority builds up over the updates until a collision reset clears it, so still casters get
  // their turn too: four updates at 2 give 8, ahead of a caster that has just moved once for 6.
  c.collPriority += moved ? 6u : c.castOnEnt != 0 ? 3u : 2u;
  // Slot 0 holds the higher priority, and a tie keeps the holder. With 20 and 8 in the slots, a
  // newcomer at 12 pushes out the 8, while one at 26 pushes out the 8, moves the 20 down and takes
  // slot 0.
  for (int s = 0; s < kSlots; ++s) {
    ShadowSimpleCollisionQueue& slot = sCollQueue[s];
    if (!slot.cache) {
      slot = ShadowSimpleCollisionQueue{&c, c.collPriority, castRend};
      return;
    }
    if (slot.cache->collPriority < c.collPriority) {
      // The holder of slot 1 leaves the slots and is drawn as it is.
      if (ShadowSimpleCollisionQueue& last = sCollQueue[kSlots - 1]; last.cache) {
        const Renderable* r = last.castRend;
        // The displaced cache keeps its priority, so it competes from a higher start at its next
        // update.
        if (CalcCorners(*last.cache, r && r->xform ? r->xform->worldMat : Math::_matIdentity)) QueueDraw(last.cache);
        last = ShadowSimpleCollisionQueue();
      }
      if (s == 0) sCollQueue[1] = sCollQueue[0];
      slot = ShadowSimpleCollisionQueue{&c, c.collPriority, castRend};
      return;
    }
  }
  // No slot was won, so the shadow is drawn from the nudged height.
  if (CalcCorners(c, mat)) QueueDraw(&c);
}

// The reset clears the priorities that UpdateSimpleShadow compares, so the frame's updates must be
// done before this.
void SimpleShadow::PreProcessSlots() {
  for (ShadowSimpleCollisionQueue& slot : sCollQueue)
    if (slot.cache) ResetForCollision(*slot.cache, slot.castRend);
}

void SimpleShadow::PostProcessSlots() {
  for (ShadowSimpleCollisionQueue& slot : sCollQueue) {
    if (!slot.cache) continue;
    FinishCollision(*slot.cache);
    const Renderable* r = slot.castRend;
    if (CalcCorners(*slot.cache, r && r->xform ? r->xform->worldMat : Math::_matIdentity)) QueueDraw(slot.cache);
    // Emptied so that the next round of updates finds free slots.
    slot = ShadowSimpleCollisionQueue();
  }
}

// Estimates the height without a collision by extending the last triangle's plane to the caster's
// new position. With a receiver linked, the triangle is first moved by its current matrix, so the
// shadow follows a moving receiver.
void SimpleShadow::NudgeIt(ShadowSimpleCache& c, const Math::Vector& ownerPos) {
  Math::Vector v[3] = {c.poly.vert[0], c.poly.vert[1], c.poly.vert[2]};
  if (const Renderable* on = c.CastOn()) {
    const Math::Matrix43& m = on->xform ? on->xform->worldMat : Math::_matIdentity;
    for (Math::Vector& p : v) {
      Math::Vector w;
      Math::Mul(w, p, m);
      p = w;
    }
    Math::Vector n;
    Math::Mul(n, c.poly.norm, static_cast<const Math::Matrix33&>(m));
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = len > 1e-4f ? Math::Vector(n.x / len, n.y / len, n.z / len) : Math::Vector(0, 0, 0);
    float ny = n.y;
    // Keeps the divisor away from zero for a nearly vertical plane while preserving its sign.
    if (std::fabs(ny) <= 1e-5f) ny = ny > 0.0f ? 1e-5f : -1e-5f;
    // Height change per unit of x: a normal of (0.6, 0.8, 0) gives -0.75, so the surface drops
    // 0.75 for each unit along x.
    c.dydx = -n.x / ny;
    c.dydz = -n.z / ny;
  } else if (c.poly.vert[0].x == 1e38f) {
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const Math::Vector& a = v[i];
    const Math::Vector& b = v[(i + 1) % 3];
    // Collided triangles face up, and seen from above their inside gives a negative value for each
    // edge. One positive edge is enough to put the caster outside, and the 20 added speeds up its
    // next real collision.
    if ((a.z - b.z) * (ownerPos.x - a.x) + (b.x - a.x) * (ownerPos.z - a.z) > 1e-5f) {
      c.collPriority += 20;  // the caster has left the triangle
      break;
    }
  }
  c.shadowHeight = v[0].y + c.dydx * (ownerPos.x - v[0].x) + c.dydz * (ownerPos.z - v[0].z);
}

// Returns false, leaving the corners alone, when the cache never collided or has no receiver;
// callers then queue nothing.
bool SimpleShadow::CalcCorners(ShadowSimpleCache& c, const Math::Matrix43& mat) {
  const Renderable* on = c.CastOn();
  if (c.shadowHeight == 1e38f || !on) return false;
  Math::Vector n;
  Math::Mul(n, c.poly.norm, static_cast<const Math::Matrix33&>(on->xform ? on->xform->worldMat : Math::_matIdentity));
  const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
  if (l2 >= 1e-10f) {
    float r = 1.0f / std::sqrt(l2);
    // One Newton step refines the reciprocal square root; an exact value passes unchanged, as 0.5
    // does for a squared length of 4.
    r = r * (3.0f - l2 * r * r) * 0.5f;
    n = Math::Vector(n.x * r, n.y * r, n.z * r);
  }
  // A plane this steep would make the division blow up, so the normal's own components serve as
  // slopes.
  if (n.y < 1e-5f) {
    c.dydx = -n.x;
    c.dydz = -n.z;
  } else {
    c.dydx = -n.x / n.y;
    c.dydz = -n.z / n.y;
  }
  Math::Vector a, b;
  // With kRotate the quad turns with the caster's x and z axes, flattened to the ground plane;
  // otherwise it stays aligned with the world axes. In both cases y comes from the slopes, so the
  // quad lies along the receiver: a width of 2 on a slope of -0.75 gives (2, -1.5, 0).
  if (c.flags & ShadowSimpleCache::kRotate) {
    const Math::Vector x = mat.GetRow(0), z = mat.GetRow(2);
    a = Math::Vector(c.width * x.x, 0, c.width * x.z);
    b = Math::Vector(c.length * z.x, 0, c.length * z.z);
    a.y = c.dydx * a.x + c.dydz * a.z;
    b.y = c.dydx * b.x + c.dydz * b.z;
  } else {
    a = Math::Vector(c.width, c.dydx * c.width, 0);
    b = Math::Vector(0, c.dydz * c.length, c.length);
  }
  // The 0.02 lift keeps the quad from being coplanar with the receiver and fighting it in the
  // depth test.
  const Math::Vector ctr(c.ray.upper.x + c.offsetX, c.shadowHeight + 0.02f, c.ray.upper.z + c.offsetZ);
  c.corner[0] = ctr + a + b;
  c.corner[1] = ctr - a + b;
  c.corner[2] = ctr + a - b;
  c.corner[3] = ctr - a - b;
  return true;
}

// --- Drawing ------------------------------------------------------------------------------

void SimpleShadow::Draw(const Viewport*, const void*) {
  // Leaving before the first GX call means an empty queue changes no state.
  if (nextDrawIdx == 0) return;
  RenderState::SetStateImmediate(nullptr, RS_SCISSOR, 0);
  GXSetNumChans(1);
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  // White leaves the frame as it is. A texture value of 0.5 with a shadow colour of 0.5 yields
  // 0.75, which turns a frame value of 200 into 150.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR, GX_LO_NOOP);  // frame x source colour
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  // White where the texture is 0, the shadow colour where it is 1.
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ONE, GX_CC_RASC, GX_CC_TEXC, GX_CC_ZERO);
  GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
  GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  // Lighting is on with no lights selected, so the raster colour is the ambient colour times the
  // white material. That lets each shadow set its colour through the ambient register alone.
  GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
  // The corners are in world space, so the position matrix only has to bring them into view space.
  if (const Viewport* vp = Display::activeViewport)
    GXLoadPosMtxImm(reinterpret_cast<const float(*)[4]>(vp->GetInverseCameraMat()), GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXInvalidateTexAll();
  // Walks around the quad's edge; going through the corners as 0, 1, 2, 3 would cross it over
  // itself.
  static const int order[4] = {2, 3, 1, 0};  // corner per texture coordinate
  for (int q = 0; q < nextDrawIdx; ++q) {
    const ShadowSimpleCache& c = *sDrawQueue[q];
    World::Entity* e = c.textureHandle ? c.textureHandle->GetEntity() : nullptr;
    const Texture* t = e ? EntityTexture(e) : nullptr;
    if (!t || !t->tex) continue;  // a shadow without its texture has no shape to draw
    GXLoadTexObj(t->tex, GX_TEXMAP0);
    // Red is in the top byte and the lowest byte is ignored: 0x40506080 becomes 64, 80, 96 with
    // alpha 255.
    const GXColor colour{static_cast<u8>(c.shadowColor >> 24), static_cast<u8>(c.shadowColor >> 16),
                         static_cast<u8>(c.shadowColor >> 8), 255};
    GXSetChanAmbColor(GX_COLOR0A0, colour);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int k = 0; k < 4; ++k) {
      const Math::Vector3& p = c.corner[order[k]];
      GXPosition3f32(p.x, p.y, p.z);
      GXTexCoord2f32(gFloatTex[k][0], gFloatTex[k][1]);
    }
    GXEnd();
  }
  // Leaves 2x4 texture generation, straight alpha and source-alpha blending for what is drawn
  // next, which would otherwise inherit the multiply blend.
  GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
  GXSetZScaleOffset(1.0f, 0.0f);
  GXSetDither(GX_TRUE);
}

}  // namespace Graphics
