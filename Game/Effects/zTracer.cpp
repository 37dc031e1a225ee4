/*
 * Draws shots as two crossed quads that turn with the camera, from a pool of reusable slots. A
 * non-null asset marks a slot as in use: Take finds one without, the taker fills it in, and the
 * pool's Update moves and draws it until the tracer clears its own asset. A streak travels along
 * the line, while other types span it and fade.
 */
#include "Game/Effects/zTracer.h"

#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/Viewport.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>

namespace {
using namespace Schema;
constinit const Field kTracerFields[] = {
    SCHEMA_VALUE(TracerAsset, ModelUID),   SCHEMA_VALUE(TracerAsset, Width),
    SCHEMA_VALUE(TracerAsset, Length),     SCHEMA_VALUE(TracerAsset, TracerType),
    SCHEMA_VALUE(TracerAsset, TracerGeoType), SCHEMA_VALUE(TracerAsset, Duration),
    SCHEMA_VALUE(TracerAsset, Speed),
};
}  // namespace

constinit const Schema::Record kTracerAssetRecord = SCHEMA_RECORD(TracerAsset, "TracerAsset", kTracerFields, 8);
SCHEMA_REGISTER(kTracerAssetRecord, Schema::kWmlCase);

namespace {

// One quad from tail to head, w to each side: tail - w (0, 1), tail + w
// (1, 1), head - w (0, 0), head + w (1, 0); triangles (2, 0, 1), (3, 2, 1).
void DrawQuad(World::ImmediatePrototypeEntity* proto, const Math::Vector& tail, const Math::Vector& head,
              const Math::Vector& w, u32 rgba) {
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  if (!scene) return;
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(proto, 0, 4, 2, 6, false, nullptr, nullptr,
                                                      Graphics::PRIM_TRILIST);
  if (!ctx.Valid()) return;
  const Math::Vector p[4] = {tail - w, tail + w, head - w, head + w};
  const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  for (int i = 0; i < 4; ++i) ctx.verts[i].Assign(p[i].x, p[i].y, p[i].z, rgba, uv[i][0], uv[i][1]);
  const u16 tri[6] = {2, 0, 1, 3, 2, 1};
  for (int i = 0; i < 6; ++i) ctx.indices[i] = tri[i];
  Graphics::Renderable* r = ctx.Commit();
  if (!r) return;
  r->SetViewportVisibleMask(1);
  ctx.geomEnt->AddToScene(scene, r, ctx.igeomCtxt);
  ctx.state = 2;
}

// A zero vector comes back unchanged, which avoids a division by zero.
Math::Vector Unit(const Math::Vector& v) {
  const float len = v.Length();
  return len > 0 ? v * (1.0f / len) : v;
}

}  // namespace

void zTracer::Reset() {
  asset = nullptr;
  immProto = nullptr;
  timer = 0;
  color.rgba = 0xFFFFFFFFu;
  startPos = endPos = tracerDir = drawnTail = drawnHead = Math::Vector(0.0f);
  totalDistance = startOffset = 0;
}

void zTracer::Update(float dt) {
  if (!immProto || !asset) return;
  const float duration = asset->Duration;
  // With a Duration of 0, t stays 0, so a streak ends by distance alone.
  const float t = duration != 0 ? timer / duration : 0.0f;
  if (t >= 1) {
    asset = nullptr;
    return;
  }
  if (asset->TracerType == TracerAsset::kStreak) {
    const float d = timer * asset->Speed;
    if (d >= totalDistance) {
      asset = nullptr;
      return;
    }
    // With startOffset 0, totalDistance 100, Speed 200 and Length 20, a timer of 0.25 draws from
    // 50 to 70. At 0.45 the head is held at 100 with the tail at 90, so the streak shortens into
    // its end point.
    drawnTail = startPos + tracerDir * std::max(startOffset, d);
    drawnHead = startPos + tracerDir * (d + std::min(totalDistance - d, static_cast<float>(asset->Length)));
  } else {
    drawnTail = startPos + tracerDir * startOffset;
    drawnHead = endPos;
    color.set_byte(3, static_cast<u8>((1.0f - t) * 255.0f));
  }
  // Advanced after the positions are set, so the first frame is drawn for the timer's starting
  // value.
  timer += dt;
  Draw();
}

void zTracer::Draw() const {
  const zViewport* vp = zViewportGet3DViewport(0);
  if (!vp) return;
  const Math::Matrix43& cam = vp->viewport3D.GetCameraMatrix();
  const Math::Vector r0 = cam.GetRow(0), r1 = cam.GetRow(1);
  Math::Vector a = r0, b = r1;
  if (asset->TracerGeoType == 1) {
    // Half sum and half difference turn the two width axes by 45 degrees around the view
    // direction; Unit then evens out their length.
    a = (r0 + r1) * 0.5f;
    b = (r0 - r1) * 0.5f;
  }
  const float half = asset->Width * 0.5f;
  DrawQuad(immProto, drawnTail, drawnHead, Unit(a) * half, color.rgba);
  DrawQuad(immProto, drawnTail, drawnHead, Unit(b) * half, color.rgba);
}

zTracerPool& zTracerPool::Get() {
  static zTracerPool pool;
  return pool;
}

// The slot is not marked as taken: until the caller sets asset, the next Take returns the same
// one. A finished slot still holds its old timer and positions, so the taker has to set those too.
zTracer* zTracerPool::Take() {
  for (zTracer& t : tracerPool)
    if (!t.asset) return &t;
  return nullptr;
}

void zTracerPool::Update(float dt) {
  for (zTracer& t : tracerPool)
    if (t.asset) t.Update(dt);
}

void zTracerPool::Reset() {
  for (zTracer& t : tracerPool)
    if (t.asset) t.Reset();
}
