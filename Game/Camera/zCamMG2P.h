// The mini-game two-player camera: a scene object (MG2PCamera, base type 97)
// lends one of the three cameras of mg2pCamPool to a viewport on "Switch" or
// a camera transition. The camera stands at the object's placed position,
// slides along the ground after player 0 (or the ground-level midpoint of
// two players) through two springs, keeping its height, and turns towards
// them by a slerp.
//
//   Vuva::EventAny p(8);
//   p.SetS32(0, 1);                          // viewport number 1 = viewport 0
//   zEntEvent(widget, kCamEventSwitch, &p);  // viewport 0 now shows the pool camera
//
// The pool is never emptied at scene end: its cameras are reused by the
// next scene's objects. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xSpringy.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamPool.h"

namespace Vuva {

struct zMG2PCamAsset {
  xBaseAsset base;
  BE<float> pos[3];  // the camera's placed position
  BE<float> FOV;     // degrees
  BE<float> Radius;  // not read
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zMG2PCamAsset) == 44 && offsetof(zMG2PCamAsset, pos) == 16 &&
              offsetof(zMG2PCamAsset, FOV) == 28 && offsetof(zMG2PCamAsset, Radius) == 32 &&
              offsetof(zMG2PCamAsset, EventLinksNew) == 36);

extern const Schema::Record kMG2PCamAssetRecord;

}  // namespace Vuva

class zCamMG2P : public xCam {
 public:
  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  // Player 0's position, or with exactly two players their midpoint at
  // height 0; unchanged without players.
  virtual void UpdateTarget();
  // The first frame keeps the pole from the target and snaps both springs;
  // later ones chase target + pole, the camera taking the second spring's
  // x and z.
  virtual void UpdatePosition(float dt);
  // Turns towards the target: exactly on the first frame, later by a slerp
  // whose share is the remaining angle over a whole turn.
  virtual void UpdateAim(float dt);
  // The placed position and field of view.
  virtual void reset();

  const Vuva::zMG2PCamAsset* mAsset = nullptr;
  xVec3 target{0, 0, 0};
  xVec3 thePole{0, 0, 0};  // camera offset from the target
  xSpringyVec3 goalPos;    // response 5
  xSpringyVec3 poleEnd;
  bool firstFrame = true;
};

class zCamMG2PWidget : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 97;
  zCamMG2PWidget(World::EntityHandleBase* handle, const Vuva::zMG2PCamAsset* asset);
  // Lends the pool's next camera to the viewport's camera group; false when
  // the pool has none or the viewport no group.
  bool Activate(int viewport, const xCamTransitionParams* params, bool instant);

  const Vuva::zMG2PCamAsset* mAsset = nullptr;
};

extern zCamPool<zCamMG2P> mg2pCamPool;
