// Ribbon trails: a textured strip behind a moving point. The owner adds
// joints as it moves; each joint ages, the strip's colour and width follow a
// curve over a joint's age, and joints older than the ribbon's life fall off
// the tail (the last one slides so the tail is exactly the life old).
// Ribbons are cheap handles: while one holds joints it borrows one of 32
// activity records, and all share one pool of joints in 128 blocks of 64.
//
//   FX::Ribbon::scene_enter();                 // scene start
//   xFXRibbon r; r.create(); r.set_config(&cfg);
//   r.insert(pos);                             // each frame, as it moves
//   xFXUpdate(dt);                             // once a frame: update and draw every ribbon
//
// Main thread only.
#pragma once

#include "Core/x/xTextBox.h"
#include "Core/x/xVec3.h"
#include "Platform/Types.h"

namespace Graphics {
class Scene;
}
namespace World {
class ImmediatePrototypeEntity;
}

namespace FX::Ribbon {

struct curve_node {
  float time;  // 0 to 1 of the life
  xColor color;
  float scale;  // width factor
};

struct joint_data {
  u32 born;  // ribbon clock (ms) at creation; kNoNormal while it is the live tip
  float distanceToNextJoint;
  xVec3 loc;
  xVec3 norm;
};
constexpr u32 kNoNormal = 0xFFFFFFFF;

struct activity_data;

// One vertex of a built strip.
struct strip_vertex {
  xVec3 pos;
  xColor color;
  float u, v;
};

class xFXRibbon {
 public:
  struct config_type {
    float width;
    float life_time;
    u32 flags;  // bits 0-1 texture mode; 0x10 scrolling; 0x20 flip-book
    const curve_node* curve;
    u32 curve_size;
    u64 entity;  // the immediate prototype that gives the material
    float mUVanim[2];
    struct {
      float fps, rows, cols;
    } mTexAnim;
  };

  void create();
  static void load_default_config(config_type& config);
  void set_config(const config_type* config);
  // A joint at position with the normal given (normalised) or, without one,
  // a live tip whose normal comes from its neighbours when drawn. Nothing
  // when no joint can be added.
  void insert(const xVec3& position, const xVec3& normal, float unused);
  void insert(const xVec3& position, float unused = 0.0f);
  void clear();
  void Reset();
  void StartFade();
  float time_remaining() const;
  int size() const;
  bool empty() const { return size() == 0; }
  bool active() const { return act != nullptr; }

  // Once a frame: age, fade, trim the tail; then draw into the primary scene.
  void update(float dt);
  // The strip as it would be drawn: 2 vertices a step, oldest first; answers
  // the steps written (0 with fewer than 2 joints). out holds 2 * maxSteps.
  int build(strip_vertex* out, int maxSteps);

  activity_data* act = nullptr;
  const config_type* cfg = nullptr;
  float prevU = 0.0f;

 private:
  bool add_joint(const xVec3& p);
  bool activate();
  void deactivate();
  void render();
};

void scene_enter();
void update_all(float dt);
// The joints that every ribbon may take together (127 blocks of 64), and
// the ribbons holding joints.
int joints_free();
int activities_used();

}  // namespace FX::Ribbon

// Every active ribbon (the game's effects step then updates its pooled
// spawners and collectibles).
void xFXUpdate(float dt);
