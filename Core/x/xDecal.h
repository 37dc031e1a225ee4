// Decals: flat textured marks projected onto the level. emit takes a matrix
// whose at row is the projection direction and an emit context (size,
// depth, life, texture coordinates, flip-book, optional colour and scale
// curve); the level's triangles inside the decal's box are gathered, clipped
// to the box and kept as a small mesh (at most 48 vertices) that lives,
// animates and is drawn every frame. At most 4 decals live at a time.
//
//   xDecal::scene_enter();                          // scene start
//   xDecal::emit(ec, mat, 0x46, nullptr);           // none when refused
//   xDecal::update(dt);                             // each game step
//   xDecal::render_all();                           // each engine step, at its end
//
// The level's triangles come from the gatherer the game sets
// (xDecal::set_gatherer): it hands every triangle of the level's visible
// geometry that may lie in a world box to a sink.
//
// Main thread only.
#pragma once

#include "Core/x/xMath.h"
#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Core/x/xTextBox.h"
#include "Platform/Types.h"

namespace World {
class ImmediatePrototypeEntity;
}

namespace xDecal {

constexpr int kMaxDecals = 4;
constexpr int kMaxVerts = 48;
constexpr int kGatherTriangles = 426;

struct emit_context {
  float life;
  float max_dist;
  World::ImmediatePrototypeEntity* entity;
  xVec2 size;
  xVec2 sizeVariation;
  xVec2 uv[2];
  u32 animRows, animCols;
  float fps;
  float animTime;
  u16 flags;
  xResponseCurve* curve;

  void GetSize(xVec2& out) const;
};

enum : u16 {
  kCurveColor = 0x0001,
  kCurveScale = 0x0002,
  kDieAfterFirstUpdate = 0x0008,
  kRefresh = 0x0010,
  kInvisible = 0x0020,
  kRandomStartFrame = 0x0040,
  kRandomRotation = 0x0080,
  kSameVariation = 0x0100,
};

struct uv_matrix {
  xVec2 right, up, pos;
};

struct immediate_mode_data {
  xVec3 vert[kMaxVerts];
  xVec3 norm[kMaxVerts];
  xVec2 uv[kMaxVerts];
  u16 index[256];
  int vert_size;
  int index_size;
  float x_min, x_max;
  immediate_mode_data* next;
};

struct decal_instance {
  emit_context ec;
  float age, animation_age;
  float age_rate;
  float time_start, time_scale;
  xColor color;
  uv_matrix uvmat, orig_uv_mat;
  int startFrame, lastFrame;
  immediate_mode_data* immediate;
  u32 decalSerialNumber;
};

// The level's triangles that may lie in the world box (lower, upper): each
// is handed to sink(a, b, c, data) in world space.
using TriangleSink = void (*)(const xVec3& a, const xVec3& b, const xVec3& c, void* data);
using Gatherer = void (*)(const xVec3& lower, const xVec3& upper, TriangleSink sink, void* data);
void set_gatherer(Gatherer g);

void scene_enter();
void scene_exit();
void reset();
decal_instance* emit(const emit_context& ec, const xMat4x3& mat, int flags, const xMat4x3* driver);
decal_instance* emit_env(const emit_context& ec, const xMat4x3& mat, const xMat4x3* driver);
void update(float dt);
void render_all();

// The live decals, oldest slots first; for the game's effects and checks.
int live_count();
decal_instance* live(int i);

extern float maxFrameTime;

}  // namespace xDecal
