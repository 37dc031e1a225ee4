// The follow camera: the default camera of every viewport, a driven camera
// that follows the viewport's first player from behind. The vertical stick
// moves it along an arc from low and close to high and far; when the player
// moves it swings round behind the motion; it remembers the corners of the
// player's path so that, when it has fallen too far behind, it can move back
// round them, and cuts to a new angle when it cannot. It also drives the
// viewport's motion blur from the player's speed. Its parameters are a fixed
// record (zCamFollowNS::tweak::followBlendValues), not the game's asset.
//
//   zCamFollow& cam = zCamNS::defaultCam[0];
//   cam.create();                           // scene enter
//   group.transition_to(cam, nullptr, true, true);   // starts on player 0
//   group.update(scene, dt);                // each frame
//
// Angles are radians. Main thread only.
#pragma once

#include "Game/Camera/zCamDriver.h"

// The target that follows one player with vertical mounting: the mount
// height follows the floor the player stands on, smoothed, and never sits
// more than 1.4 below the player.
class zCamFollowTarget : public zCamPlayerTarget {
 public:
  void reset() override;
  bool update(float dt, const _BlendValues* blend) override;

  float floor_height = 0.0f;
  float mount_height = 0.0f;
  float mount_offset = 0.0f;  // mount_height - loc_base.y, in [-1.4, 0]
  float last_mount_offset = 0.0f;
  float mount_vel = 0.0f;
};

// A ring of the corner points of the target's path.
struct zCamTargetHistory {
  static constexpr int kSize = 32;
  void reset(const xVec3& p);
  void add(const xVec3& p);
  // i in (-indexCount, 0): a stored point, -1 the newest; otherwise the
  // last known location.
  const xVec3& get(int i) const;
  void addLastKnownToTable();

  s32 indexCount = 0;
  s32 lastIndex = 0;
  xVec3 lastKnownLoc{0, 0, 0};
  xVec3 locations[kSize] = {};
  float cosangle = 0.0f;
};

class zCamFollow : public zCamDriver {
 public:
  void create() override;
  void SetupCameraParams(const World::EntityHandleBase* handle) override;
  // Player 0 only: every follow camera shares the one follow target.
  void AddTarget(int player) override;
  void RemoveTarget(int player) override;
  void reset(xVec3& targetLoc, zCamBasis& b, zCamRestConfig& rest) override;
  void update_position(float dt, bool teleported, xVec3& goalOrigin, xVec3& targetUnrooted, xVec3& goalLoc) override;
  void update_goal(float dt, const zCamBasis& basis, const zCamRestConfig& rest, const zCamTarget** targets, int n,
                   const xVec3& targetLoc, const xVec3& targetMotion, zCamVelocity& vel, zCamBasis& goal) override;
  bool update_collision(float dt, const zCamBasis& cur, rayInfo ray, zCamRestConfig& rest, zCamBasis& goal,
                        zCamVelocity& vel, bool& collided) override;
  bool update_occlude(float dt, const zCamBasis& cur, zCamRestConfig& rest, zCamBasis& goal,
                      xVec3& newOrigin) override;
  void update_rest(float dt, const zCamTarget** targets, int n, const xVec3& targetMotion, const zCamBasis& basis,
                   const zCamBasis& goal, const zCamVelocity& vel, zCamRestConfig& rest) override;
  void apply_input(float dt, const zCamRestConfig& rest, zCamBasis& b, zCamVelocity& vel) override;
  void post_process(const zCamBasis& basis, const xVec3& lookLoc, const zCamRestConfig& rest) override;
  float getCurrentDefaultHeight() override;
  float getCurrentYawOffset(const zCamRestConfig&) override { return 0.0f; }
  float getCurrentPitchOffset(const zCamRestConfig& rest) override;

  // Tries turned poses (+-30 to +-80 degrees, then +-180 down to +-100)
  // until one is accepted.
  bool performCut(const zCamBasis& cur, zCamBasis& goal, zCamRestConfig& rest);

  zCamTargetHistory targetHistory;
  float lastDistTweak = 0.0f;
  bool updateRestDist = false;
  bool distOccludeOn = false;
  u32 lastCollisionBitmap = 0;
  float lastCollisionMult = 1.0f;
  bool doCenter = false;
  bool doCenterCloseIn = false;
  float centerGiveUpTimer = 0.0f;
  bool activeCentering = false;
  xVec3 centerDir{0, 0, 0};
  xVec3 placedLoc{0, 0, 0};
  bool doNPCLock = false;
  void* lastNPCLocked = nullptr;
  bool collided = false;
  float collidedTimer = 0.0f;

 private:
  // Eases rest.dist towards d at the rest step's rates and marks it
  // overridden.
  void ease_rest_dist(float dt, float d, zCamRestConfig& rest);
};

// The one follow target (player 0) of every follow camera.
extern zCamFollowTarget playerFollowTargets;

namespace zCamNS {
// The default camera of each viewport index.
extern zCamFollow defaultCam[12];
}  // namespace zCamNS

namespace zCamFollowNS {
namespace tweak {
// The driver defaults with FOV_vmax 0: a follow camera keeps its field of
// view.
extern Vuva::CamDriverParamWrap::_CamDriverParams followBlendValues;
}  // namespace tweak
// The rest elevation and default distance of a vertical offset in [-1, 1].
float restPhi(const zCamRestConfig& rest);
float getCurrentDefaultDistance(const zCamRestConfig& rest, int viewport);
// The vertical offset (and holdStill) of an elevation.
void adjustRestPosition(float phi, zCamRestConfig& rest);
bool castConeRay(float a, float b, const xVec3& from, const xVec3& to, float dist, const xVec3& up,
                 const xVec3& right, zCamRayHelper::rayInfo& ray);
bool tryCut(const zCamBasis& cur, float angle, zCamBasis& trial, zCamBasis& goal, zCamRestConfig& rest);
}  // namespace zCamFollowNS

namespace zCamHelperNS {
// clamp((x - a) / (b - a), 0, 1).
float calcBlendFactor(float a, float x, float b);
}  // namespace zCamHelperNS
