/*
 * Projects flat marks onto level geometry and keeps each one as a small world-space mesh that is
 * aged, animated and drawn until its life is over. emit may spin the matrix; emit_env then
 * collects triangles through the gatherer, clips them to the decal's box and copies the result
 * into a decal slot and a mesh block. update removes expired decals and refreshes the others, and
 * render_all draws them grouped by entity. Live decals fill the front of one array, while mesh
 * blocks pass between the slots and a free list. scene_enter must run before anything can be
 * emitted.
 */
#include "Core/x/xDecal.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Time.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace xDecal {

// Longest render_all so far, in seconds. Neither reset nor a scene change clears it.
float maxFrameTime = 0.0f;

namespace {

decal_instance* decals = nullptr;
decal_instance** render_list = nullptr;
immediate_mode_data* immediate_buffer = nullptr;
// Head of the unused blocks of immediate_buffer, chained through their next pointers.
immediate_mode_data* immediate_free = nullptr;
int immediate_used = 0;
int decals_used = 0;
// False once a slot has been taken or moved, because render_list holds slot addresses and must
// then be rebuilt.
bool decals_sorted = true;
u32 nextDecalSerialNumber = 0;
Gatherer gGatherer = nullptr;

constexpr int kClipBuffer = 640;

// Bits of a point outside the box's faces.
u8 get_outcode(const xVec3& p, const xVec3& lower, const xVec3& upper) {
  // The comparisons are strict, so a point exactly on a face gets no bit. Lower faces use 0x01,
  // 0x04 and 0x10, upper faces 0x02, 0x08 and 0x20; clip_decal decodes the same layout.
  u8 c = 0;
  if (p.x < lower.x) c |= 0x01;
  else if (p.x > upper.x) c |= 0x02;
  if (p.y < lower.y) c |= 0x04;
  else if (p.y > upper.y) c |= 0x08;
  if (p.z < lower.z) c |= 0x10;
  else if (p.z > upper.z) c |= 0x20;
  return c;
}

// Works in decal space, where the projection runs along +z. A triangle is kept when its unit
// normal has z of -0.3 or less: a normal of (0, 0, -2) gives 1 and stays, (0, 0, 2) gives -1 and
// is rejected. Near-degenerate triangles have no reliable normal and count as not facing away.
bool facing_away(const xVec3& a, const xVec3& b, const xVec3& c) {
  const xVec3 n = (b - a).cross(c - a);
  const float l2 = n.length2();
  if (std::fabs(l2) <= 1e-5f) return false;
  return -n.z / std::sqrt(l2) < 0.3f;
}

// A vector too short to normalize gives (0, 1, 0), which avoids a division by almost zero.
xVec3 up_normalize(const xVec3& v) {
  const float l = v.length();
  return l < 1e-5f ? xVec3{0, 1, 0} : v * (1.0f / l);
}

// The gathered triangles in decal space with an outcode per vertex.
struct Gather {
  const xMat4x3* imat;
  xVec3 lower, upper;
  xVec3* verts;
  u8* outcodes;
  int count;  // vertices
};

// Sink for the gatherer; data is the Gather that emit_env passed along with it.
void Collect(const xVec3& a, const xVec3& b, const xVec3& c, void* data) {
  Gather& g = *static_cast<Gather*>(data);
  if (g.count + 3 > 3 * kGatherTriangles) return;  // full: the rest are dropped
  xVec3 p[3];
  xMat4x3ToWorld(&p[0], g.imat, &a);
  xMat4x3ToWorld(&p[1], g.imat, &b);
  xMat4x3ToWorld(&p[2], g.imat, &c);
  u8 o[3];
  for (int i = 0; i < 3; ++i) o[i] = get_outcode(p[i], g.lower, g.upper);
  // A bit common to all three outcodes means the whole triangle lies beyond one face. Corners
  // outside different faces prove nothing, so such a triangle stays for the clipper.
  if (facing_away(p[0], p[1], p[2]) || (o[0] & o[1] & o[2])) return;
  for (int i = 0; i < 3; ++i) {
    g.verts[g.count + i] = p[i];
    g.outcodes[g.count + i] = o[i];
  }
  g.count += 3;
}

// Three parallel arrays owned by the caller. vert_size is the number of entries filled,
// max_vert_size their capacity.
struct ClipOut {
  xVec3* vert;
  xVec2* uv;
  xVec3* norm;
  int vert_size;
  int max_vert_size;
};

// Clips the gathered triangles to the box; the output is a triangle list.
void clip_decal(const Gather& in, const xVec2& size, const xVec2 (&uv)[2], ClipOut& out, xVec3* bufA, xVec3* bufB) {
  // Texture coordinates run against x and y: the upper edge of the box gets uv[0], the lower edge
  // uv[1]. With size.x = 2 and u from 0 to 1, x = 1 gives 0 and x = -1 gives 1.
  auto UV = [&](const xVec3& p) {
    return xVec2{uv[0].x + (uv[1].x - uv[0].x) / size.x * (in.upper.x - p.x),
                 uv[0].y + (uv[1].y - uv[0].y) / size.y * (in.upper.y - p.y)};
  };
  int n = 0;
  for (int t = 0; t + 2 < in.count; t += 3) {
    const xVec3* p = in.verts + t;
    const xVec3 normal = up_normalize((p[1] - p[0]).cross(p[2] - p[1]));
    // Union of the outcodes: faces that no corner lies beyond need no clipping, and 0 means the
    // triangle is used whole.
    const u8 any = in.outcodes[t] | in.outcodes[t + 1] | in.outcodes[t + 2];
    xVec3* poly = bufA;
    int k = 3;
    poly[0] = p[0], poly[1] = p[1], poly[2] = p[2];
    if (any) {
      static const u8 kOrder[6] = {0x01, 0x04, 0x10, 0x02, 0x08, 0x20};
      xVec3* dst = bufB;
      for (u8 face : kOrder) {
        if (!(any & face) || k == 0) continue;
        const int axis = face & 0x03 ? 0 : face & 0x0C ? 1 : 2;
        // 0x15 combines the three lower-face bits 0x01, 0x04 and 0x10.
        const bool lowerFace = face & 0x15;
        const float bound = lowerFace ? (&in.lower.x)[axis] : (&in.upper.x)[axis];
        auto inside = [&](const xVec3& v) {
          const float c = (&v.x)[axis];
          return lowerFace ? c > bound : c < bound;
        };
        int m = 0;
        // One edge can append two points, a crossing and its end corner, so room for both is
        // required before each step.
        for (int i = 0; i < k && m + 2 < kClipBuffer; ++i) {
          const xVec3& q = poly[(i + k - 1) % k];
          const xVec3& r = poly[i];
          const bool qin = inside(q), rin = inside(r);
          if (qin != rin) {
            const float qa = (&q.x)[axis], ra = (&r.x)[axis];
            // Fraction of the way from q to r at which the edge meets the face: from -3 to 1 with
            // the bound at -1 it is 2 / 4 = 0.5. The divisor cannot be zero, since just one of the
            // two ends is inside. The clipped coordinate is then set to the bound itself to remove
            // rounding error.
            const float tt = (bound - qa) / (ra - qa);
            xVec3 x = q + (r - q) * tt;
            (&x.x)[axis] = bound;
            dst[m++] = x;
          }
          if (rin) dst[m++] = r;
        }
        // The polygon just written becomes the input for the next face, and the old input buffer
        // is reused for output.
        std::swap(poly, dst);
        k = m;
      }
    }
    if (k < 3) continue;
    // A polygon of k corners becomes a fan of k - 2 triangles, or 3k - 6 vertices: 5 corners give
    // 9. The test demands a little more room than that, and the remaining triangles are dropped
    // when it fails.
    if (n + 3 * k - 3 > out.max_vert_size - 2) break;
    for (int j = 2; j < k; ++j)
      for (const xVec3* v : {&poly[0], &poly[j - 1], &poly[j]}) {
        out.vert[n] = *v;
        out.uv[n] = UV(*v);
        out.norm[n] = normal;
        ++n;
      }
    if (n >= out.max_vert_size - 2) break;
  }
  out.vert_size = n;
}

// Takes the head of the free list, or returns null when no block is left.
immediate_mode_data* alloc_immediate_data() {
  immediate_mode_data* d = immediate_free;
  if (!d) return nullptr;
  immediate_free = d->next;
  d->next = nullptr;
  ++immediate_used;
  return d;
}

// Returns the mesh block to the free list but leaves the slot occupied; free_decal releases the
// slot. Clearing the pointer keeps a second call from listing the block twice.
void destroy_decal(decal_instance* d) {
  if (d->immediate) {
    d->immediate->next = immediate_free;
    immediate_free = d->immediate;
    d->immediate = nullptr;
    --immediate_used;
  }
}

// Fills the gap with the last live decal so that the array stays dense. Call destroy_decal first,
// because the copy overwrites d->immediate. Pointers to the moved decal now refer to a slot
// outside the live range.
void free_decal(decal_instance* d) {
  decal_instance* last = &decals[decals_used - 1];
  if (d != last) *d = *last;
  --decals_used;
  decals_sorted = false;
}

void refresh_decal(decal_instance* d) {
  if (!(d->ec.flags & kRefresh)) return;
  const emit_context& ec = d->ec;
  const u32 rows = std::max(1u, ec.animRows), cols = std::max(1u, ec.animCols);
  if (ec.animRows > 1 || ec.animCols > 1) {
    int frame;
    // Once a nonzero animTime is reached, the flip-book holds the last frame it showed; with 0 it
    // loops for the decal's whole life.
    if (ec.animTime != 0.0f && d->animation_age >= ec.animTime) {
      frame = d->lastFrame;
    } else {
      frame = static_cast<int>((static_cast<u32>(d->startFrame) + static_cast<u32>(static_cast<int>(ec.fps * d->animation_age))) %
                               (cols * rows));
      d->lastFrame = frame;
    }
    const int row = frame / static_cast<int>(cols), column = frame - row * static_cast<int>(cols);
    // uvmat.right.x is negative, so the offset names the far edge of the column, hence column + 1.
    // With 2 rows, 4 columns and frame 6, row is 1 and column 2, giving the position (0.75, 0).
    d->uvmat.pos = {static_cast<float>(column + 1) / cols, 1.0f - static_cast<float>(row + 1) / rows};
  } else {
    d->uvmat.pos = {0.0f, 0.0f};
  }
  if (!ec.curve) return;
  float c[6] = {};
  // Maps the decal's age onto the curve's own time range, using the start and scale that
  // create_decal worked out.
  ec.curve->eval_linear(d->time_start + d->animation_age * d->time_scale, c);
  // Cleared before the tests below, so a decal hidden by one curve sample can reappear at a later
  // one.
  d->ec.flags &= static_cast<u16>(~kInvisible);
  if (ec.flags & kCurveColor) {
    // Rounds to the nearest byte: 0.5 gives 128. A result of 0 hides the decal and leaves the
    // other colour bytes alone.
    const int a = static_cast<int>(255.0f * c[3] + 0.5f);
    d->color.set_byte(3, static_cast<u8>(std::clamp(a, 0, 255)));
    if (a == 0) {
      d->ec.flags |= kInvisible;
    } else {
      for (int i = 0; i < 3; ++i) d->color.set_byte(i, static_cast<u8>(std::clamp(static_cast<int>(255.0f * c[i] + 0.5f), 0, 255)));
    }
  }
  if (ec.flags & kCurveScale) {
    // The scales are inverted below, so one near zero hides the decal instead.
    if (std::fabs(c[4]) <= 1e-5f || std::fabs(c[5]) <= 1e-5f) {
      d->ec.flags |= kInvisible;
      return;
    }
    // A larger mark needs smaller texture steps. Scale 2 halves the step and shifts the start by a
    // quarter of the span, so the middle of the image stays put. Working from orig_uv_mat keeps
    // the scale from compounding over successive refreshes.
    const float su = 1.0f / c[4], sv = 1.0f / c[5];
    const xVec2 R = d->orig_uv_mat.right, U = d->orig_uv_mat.up;
    d->uvmat.right = {R.x * su, R.y};
    d->uvmat.up = {U.x, U.y * sv};
    d->uvmat.pos.x += 0.5f * (1.0f - su) * R.x;
    d->uvmat.pos.y += 0.5f * (1.0f - sv) * U.y;
  }
}

// Fills the next slot but attaches no mesh; emit_env does that. Returns null when all slots are
// taken.
decal_instance* create_decal(const emit_context& ec, const xMat4x3*) {
  if (decals_used >= kMaxDecals) return nullptr;
  decal_instance* d = &decals[decals_used++];
  decals_sorted = false;
  *d = decal_instance{};
  d->decalSerialNumber = nextDecalSerialNumber++;
  d->ec = ec;
  d->color = {0xFFFFFFFF};
  d->age = d->animation_age = 0.0f;
  d->age_rate = 1.0f;
  if (ec.animRows > 1 || ec.animCols > 1) {
    d->ec.flags |= kRefresh;
    d->startFrame = (ec.flags & kRandomStartFrame) ? static_cast<int>(xrand_GenRandInt32() % (ec.animRows * ec.animCols)) : 0;
  }
  // A column count of 1 or more mirrors u through the negative step, while a count of 0 leaves it
  // at 1.
  d->uvmat.right = {ec.animCols ? -1.0f / static_cast<float>(ec.animCols) : 1.0f, 0.0f};
  d->uvmat.up = {0.0f, ec.animRows ? 1.0f / static_cast<float>(ec.animRows) : 1.0f};
  d->uvmat.pos = {0.0f, 0.0f};
  d->orig_uv_mat = d->uvmat;
  if (ec.curve && ec.curve->_nodes > 0) {
    d->ec.flags |= kRefresh;
    // Each curve node is its time followed by _values numbers. With 3 nodes of 6 values the stride
    // is 7, and the last time is at index 14.
    const u32 stride = ec.curve->_values + 1;
    d->time_start = ec.curve->curve[0];
    const float last = ec.curve->curve[(ec.curve->_nodes - 1) * stride];
    // A curve running from 0 to 1 over a life of 4 gets the scale 0.25. A life of 0 keeps the
    // decal at the curve's start.
    d->time_scale = ec.life != 0.0f ? (last - d->time_start) / ec.life : 0.0f;
  }
  // Gives the decal its first frame, colour and scale, so it can be drawn before the first update.
  refresh_decal(d);
  return d;
}

}  // namespace

void emit_context::GetSize(xVec2& out) const {
  // Both random numbers are drawn even when kSameVariation makes the two axes share the first.
  const float r1 = xrand_RandomBipolarUnitFloat();
  const float r2 = xrand_RandomBipolarUnitFloat();
  out.x = size.x + sizeVariation.x * r1;
  out.y = size.y + sizeVariation.y * ((flags & kSameVariation) ? r1 : r2);
}

void set_gatherer(Gatherer g) { gGatherer = g; }

void scene_enter() {
  decals = NewArray<decal_instance>(xMemStatic, eMemMgrTag_Decal, kMaxDecals);
  render_list = static_cast<decal_instance**>(
      xMemAlloc(Memory::GlobalHeap, sizeof(decal_instance*) * kMaxDecals, 0, eMemMgrTag_Decal));
  immediate_buffer = static_cast<immediate_mode_data*>(
      xMemAlloc(Memory::GlobalHeap, sizeof(immediate_mode_data) * kMaxDecals, 0, eMemMgrTag_Decal));
  // Must be zero before reset runs, since reset walks the live slots and the new array holds none.
  decals_used = 0;
  nextDecalSerialNumber = 0;
  reset();
}

void scene_exit() {
  // Once decals is null, emit_env and render_all return at once, and update finds no live slots,
  // until scene_enter runs again.
  for (int i = 0; i < decals_used; ++i) destroy_decal(&decals[i]);
  decals_used = 0;
  // The memory goes with the scene's level: nothing may reach it after.
  decals = nullptr;
  render_list = nullptr;
  immediate_buffer = immediate_free = nullptr;
  immediate_used = 0;
}

void reset() {
  if (!decals) return;
  for (int i = 0; i < decals_used; ++i) destroy_decal(&decals[i]);
  // The list is rebuilt from nothing over the whole buffer. Going backwards leaves block 0 at its
  // head.
  immediate_free = nullptr;
  for (int i = kMaxDecals - 1; i >= 0; --i) {
    immediate_buffer[i].next = immediate_free;
    immediate_free = &immediate_buffer[i];
  }
  immediate_used = decals_used = 0;
  decals_sorted = true;
}

decal_instance* emit(const emit_context& ec, const xMat4x3& mat, int flags, const xMat4x3* driver) {
  xMat4x3 m = mat;
  if (ec.flags & kRandomRotation) {
    xMat3x3 spin;
    // A random turn of up to a full circle about the decal's local z axis, the projection
    // direction. The position stays as copied from mat.
    xMat3x3Euler(&spin, 0.0f, 0.0f, 6.2831855f * xrand_GenRandFloat());
    xMat3x3Mul(&m, &spin, &mat);
  }
  // Without bit 0x40 no decal is made; a value such as 0x46 contains it.
  if (!(flags & 0x40)) return nullptr;
  return emit_env(ec, m, driver);
}

decal_instance* emit_env(const emit_context& ec, const xMat4x3& mat, const xMat4x3* driver) {
  if (!decals || decals_used >= kMaxDecals || !gGatherer) return nullptr;
  // Scratch: the gather buffer, its outcodes and the two clip buffers.
  constexpr u32 kGatherVerts = 3 * kGatherTriangles;
  constexpr u32 kScratch = 0x10000;
  static_assert(2 * kClipBuffer * sizeof(xVec3) + kGatherVerts * (sizeof(xVec3) + 1) <= kScratch);
  // After this push the function must not return early: the paths below carry result down to the
  // matching xMemScratchPop.
  u8* scratch = static_cast<u8*>(xMemScratchPush(kScratch, 16));
  if (!scratch) return nullptr;
  xVec3* clipA = reinterpret_cast<xVec3*>(scratch);
  xVec3* clipB = clipA + kClipBuffer;
  xVec3* gathered = clipB + kClipBuffer;
  u8* outcodes = reinterpret_cast<u8*>(gathered + kGatherVerts);

  xMat4x3 imat;
  xMat4x3OrthoInv(&imat, &mat);
  xVec2 size;
  ec.GetSize(size);
  // The box is centred on the matrix position across x and y, and reaches from it to max_dist
  // along the projection.
  Gather g{&imat, {-0.5f * size.x, -0.5f * size.y, 0.0f}, {0.5f * size.x, 0.5f * size.y, ec.max_dist}, gathered,
           outcodes, 0};
  // The decal's box as a world box.
  xVec3 wlo{1e30f, 1e30f, 1e30f}, whi{-1e30f, -1e30f, -1e30f};
  // The bits of c pick a corner: 5 is upper x, lower y, upper z. The world box around a rotated
  // decal box is larger than it, so Collect still has to reject triangles.
  for (int c = 0; c < 8; ++c) {
    const xVec3 local{c & 1 ? g.upper.x : g.lower.x, c & 2 ? g.upper.y : g.lower.y, c & 4 ? g.upper.z : g.lower.z};
    xVec3 w;
    xMat4x3ToWorld(&w, &mat, &local);
    wlo = {std::min(wlo.x, w.x), std::min(wlo.y, w.y), std::min(wlo.z, w.z)};
    whi = {std::max(whi.x, w.x), std::max(whi.y, w.y), std::max(whi.z, w.z)};
  }
  gGatherer(wlo, whi, Collect, &g);

  decal_instance* result = nullptr;
  if (g.count > 0) {
    const int maxOut = 1024 + 9 * g.count / 8;
    // Set before the three arrays are taken from the thread stack, as they are not released one by
    // one.
    Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
    auto* verts = new (Memory::ThreadStack, eMemMgrTag_Decal) xVec3[maxOut];
    auto* uvs = new (Memory::ThreadStack, eMemMgrTag_Decal) xVec2[maxOut];
    auto* norms = new (Memory::ThreadStack, eMemMgrTag_Decal) xVec3[maxOut];
    if (verts && uvs && norms) {
      ClipOut out{verts, uvs, norms, 0, maxOut};
      clip_decal(g, size, ec.uv, out, clipA, clipB);
      // A mesh of more than 48 vertices, or 16 triangles, yields no decal at all instead of a
      // cut-off one. The free list is tested first so that no slot is taken without a mesh block
      // for it.
      if (out.vert_size >= 1 && out.vert_size <= kMaxVerts && immediate_free) {
        result = create_decal(ec, driver);
        immediate_mode_data* im = result ? alloc_immediate_data() : nullptr;
        if (im) {
          result->immediate = im;
          im->vert_size = im->index_size = out.vert_size;
          // The vertices already form a plain triangle list, so each index is its own position.
          for (int i = 0; i < 256; ++i) im->index[i] = static_cast<u16>(i);
          for (int i = 0; i < out.vert_size; ++i) {
            im->uv[i] = uvs[i];
            xMat4x3ToWorld(&im->vert[i], &mat, &verts[i]);
            xMat3x3RMulVec(&im->norm[i], &mat, &norms[i]);
            // Lifts the mesh slightly along the surface normal so that it does not lie at the same
            // depth as the surface it marks.
            im->vert[i] += im->norm[i] * 0.01f;
          }
        }
      }
    }
  }
  xMemScratchPop(scratch, kScratch);
  return result;
}

// Age is tested before it advances, so a decal gets one more step after reaching its life: with
// life 1 and dt 0.5 the fourth call removes it. kDieAfterFirstUpdate likewise takes effect on the
// call after the one that made the age positive.
void update(float dt) {
  for (int i = 0; i < decals_used;) {
    decal_instance* d = &decals[i];
    if (d->age > d->ec.life || ((d->ec.flags & kDieAfterFirstUpdate) && d->age > 0.0f)) {
      destroy_decal(d);
      free_decal(d);
      // The index stays, because free_decal may have moved another decal into this slot.
      continue;
    }
    refresh_decal(d);
    d->animation_age += dt * d->age_rate;
    d->age += dt * d->age_rate;
    ++i;
  }
}

namespace {
// The lit immediate format: position, colour, texture coordinates, normal
// and a last (0, 1, 0), twelve big-endian words.
constexpr u32 kLitVertexDeclHash = 0x03DAA8EF;
constexpr u16 kDecalLightMask = 0x0008;
struct LitVertex {
  BE<float> pos[3];
  BE<u32> color;
  BE<float> uv[2];
  BE<float> normal[3];
  BE<float> last[3];
};
static_assert(sizeof(LitVertex) == 48);
}  // namespace

void render_all() {
  if (!decals) return;
  const System::Time start = System::GetBaseTime();
  if (!decals_sorted) {
    // Pointers are sorted, not the decals, so the slots keep their places.
    for (int i = 0; i < decals_used; ++i) render_list[i] = &decals[i];
    std::qsort(render_list, static_cast<size_t>(decals_used), sizeof(decal_instance*), [](const void* a, const void* b) {
      const decal_instance* x = *static_cast<decal_instance* const*>(a);
      const decal_instance* y = *static_cast<decal_instance* const*>(b);
      // Groups decals by entity, and within an entity draws older ones first. std::less gives a
      // total order even for pointers to unrelated objects, which a plain < does not promise.
      if (x->ec.entity != y->ec.entity) return std::less<const void*>()(x->ec.entity, y->ec.entity) ? -1 : 1;
      return x->decalSerialNumber < y->decalSerialNumber ? -1 : x->decalSerialNumber > y->decalSerialNumber ? 1 : 0;
    });
    decals_sorted = true;
  }
  Graphics::Scene* scene = World::WorldPrivate::primaryScene;
  for (int i = 0; i < decals_used && scene; ++i) {
    const decal_instance* d = render_list[i];
    const immediate_mode_data* im = d->immediate;
    // Skips decals hidden by their curve and those with no mesh or entity to draw with.
    if ((d->ec.flags & kInvisible) || !im || im->index_size <= 0 || !d->ec.entity) continue;
    const uv_matrix& m = d->uvmat;
    auto mappedU = [&](int k) { return m.pos.x + m.right.x * im->uv[k].x + m.up.x * im->uv[k].y; };
    auto mappedV = [&](int k) { return m.pos.y + m.right.y * im->uv[k].x + m.up.y * im->uv[k].y; };
    World::ImmediateGeometryEntity* geomEnt = d->ec.entity->GetImmediateGeometry(0);
    if (geomEnt && geomEnt->vertexDeclHash == kLitVertexDeclHash) {
      // Lit: 48-byte vertices with the surface's normal, lit by the scene's
      // lights.
      World::ImmediateGeometryContext ctx(false);
      Graphics::Geometry* g = geomEnt->CreateFrameGeometry(im->vert_size, im->index_size / 3, im->index_size,
                                                           sizeof(LitVertex), nullptr, Graphics::PRIM_TRILIST, nullptr,
                                                           ctx);
      // A failed allocation costs this decal one frame; the others are still drawn.
      if (!g || !ctx.vertexData || !ctx.indexData) continue;
      auto* indices = static_cast<BE<u16>*>(ctx.indexData);
      for (int k = 0; k < im->index_size; ++k) indices[k] = im->index[k];
      auto* verts = static_cast<LitVertex*>(ctx.vertexData);
      for (int k = 0; k < im->vert_size; ++k) {
        const xVec3& p = im->vert[k];
        const xVec3& n = im->norm[k];
        // This format takes v flipped, as 1 - v, unlike the unlit path below.
        verts[k] = {{p.x, p.y, p.z}, d->color.rgba, {mappedU(k), 1.0f - mappedV(k)}, {n.x, n.y, n.z}, {0.0f, 1.0f, 0.0f}};
      }
      Graphics::Renderable* r = geomEnt->CommitFrameGeometry(g, ctx);
      if (!r) continue;
      // Adds the decal bit to whatever light mask the renderable already has.
      r->SetLightMask(r->lightState.lightMask | kDecalLightMask);
      geomEnt->AddToScene(scene, r, ctx);
      continue;
    }
    World::ImmediateContext<Vuva::ImmediateVertex> ctx(d->ec.entity, 0, im->vert_size, im->index_size / 3,
                                                        im->index_size, false, nullptr, nullptr, Graphics::PRIM_TRILIST);
    if (!ctx.Valid() || !ctx.verts || !ctx.indices) continue;
    for (int k = 0; k < im->index_size; ++k) ctx.indices[k] = im->index[k];
    for (int k = 0; k < im->vert_size; ++k)
      ctx.verts[k].Assign(im->vert[k].x, im->vert[k].y, im->vert[k].z, d->color.rgba, mappedU(k), mappedV(k));
    ctx.AddToScene(scene);
  }
  maxFrameTime = std::max(maxFrameTime, (System::GetBaseTime() - start).GetSeconds());
}

int live_count() { return decals_used; }
// Null for an index outside the live range. Do not keep the pointer across update or reset, which
// may move or drop the decal.
decal_instance* live(int i) { return i >= 0 && i < decals_used ? &decals[i] : nullptr; }

}  // namespace xDecal
