// Camera transitions: a scene object that, on "Camera Transition Begin",
// switches a viewport's camera group to a destination camera, by a timed
// blend or by flying the camera along a curve (xCamPathBias, a blend bias
// whose own camera matrix replaces the blended one), and reports "Camera
// Transition Done" to its links when the blend completes.
//
//   Vuva::EventAny p(16);
//   p.SetS32(0, 2);                                  // viewport number 2 = viewport 1
//   zEntEvent(transition, kEventCameraTransitionBegin, &p);
//
// A transition is created with its scene's assets, set up at scene set-up
// (a curve transition makes its path bias there) and released at scene exit.
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/xCam.h"

namespace World {
class CurveEntity;
}

constexpr u32 kEventCameraTransitionBegin = 0x7C2B3753;
constexpr u32 kEventCameraTransitionDone = 0x6CB500F8;

namespace Vuva {

struct TransType {
  enum : u32 { Time = 0, Curve = 1 };
};
enum eDestCamTypes : u32 { eDestCamTypeDestination = 0, eDestCamTypeFollow = 1 };

// A point of a curve flight: where on the curve (0 to 1) the flight turns to
// the bead's heading, and whose camera it turns to.
struct TransitionBead {
  BE<float> u;
  BE<u32> unused;
  BE<float> yaw;    // degrees
  BE<float> pitch;  // degrees
  BE<u64> id;
};
static_assert(sizeof(TransitionBead) == 24);

struct transition_time {
  struct TimePart {
    BE<float> mTime;  // blend duration, seconds
    BE<float> mAccel;
    BE<float> mDecel;
  };
  struct CurvePart {
    BE<u64> mCurveID;
    BE<float> mTime;   // flight duration, seconds
    BE<float> mAccel;  // seconds of acceleration
    BE<float> mDecel;  // seconds of deceleration
    Schema::Array<TransitionBead> BeadValues;
  };

  xBaseAsset base;
  LinkAsset EventLinksNew;
  BE<u32> mVersion;
  BE<u32> mType;  // TransType
  BE<u32> mFlags;
  u8 pad0[4];
  BE<u64> mDestCameraID;
  BE<u32> destType;  // eDestCamTypes
  u8 pad1[4];
  union {
    TimePart Time;
    CurvePart Curve;
  };

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(transition_time) == 84 && offsetof(transition_time, EventLinksNew) == 16 &&
              offsetof(transition_time, mType) == 28 && offsetof(transition_time, mDestCameraID) == 40 &&
              offsetof(transition_time, destType) == 48 && offsetof(transition_time, Time) == 56 &&
              offsetof(transition_time, Curve.mTime) == 64 && offsetof(transition_time, Curve.BeadValues) == 76);

extern const Schema::Record kTransitionTimeRecord;

}  // namespace Vuva

// The curve flight of a curve transition.
class xCamPathBias : public xCamBias {
 public:
  ~xCamPathBias() override;
  void Start(int viewportIndex) override;
  void Update(float dt) override;
  float GetBias() override;
  void Reverse() override {}
  bool IsActive() override { return mIsActive; }
  bool DidComplete() override { return !mIsActive; }
  bool HasCameraMatrix() override { return true; }
  const xMat4x3* GetCameraMatrix() override { return &currentCameraMatrix; }

  void SetupTransition(const Vuva::transition_time::CurvePart* curve, xCam* srcCam, xBase* destination,
                       World::CurveEntity* curveEntity, bool reverse);
  void CleanupTransition();
  // The matrix of the camera the viewport's primary finds for the target's
  // id; null when there is none.
  const xMat4x3* GetCameraMatrix(xBase* target) const;

  const Vuva::transition_time::CurvePart* curveAsset = nullptr;
  xBase** targetList = nullptr;
  float time = 0.0f;
  xMat4x3 currentCameraMatrix{};
  int viewportIndex = 0;
  float isReverse = 1.0f;
  xCam* srcCamera = nullptr;
  float mLastU = 0.0f;
  World::CurveEntity* mCurve = nullptr;
  bool mIsActive = false;

 private:
  float Speed() const;
  void Orient(const xVec3& position);
};

class xCamTransition : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 289;

  xCamTransition(World::EntityHandleBase* handle, const Vuva::transition_time* asset);
  ~xCamTransition() override;
  void Init(const Vuva::transition_time* asset);
  void Setup();
  // Lets go of the blends (one in flight finishes on its destination without
  // reporting) and deletes a curve transition's flight; the transition's
  // removal does the same.
  void SceneExit();
  float BlendTime() const;
  bool IsCut() const;
  void GetParams(xCamTransitionParams& params);
  void Start(int viewportIndex);
  void Completed(bool success);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);

  const Vuva::transition_time* mAsset = nullptr;
  u32 mType = Vuva::TransType::Time;
  bool mActive = false;
  xCamPathBias* mCamBlendBias = nullptr;
  xCamGroup* mCamGroup = nullptr;
  xCamBlend* mCamBlend = nullptr;

 private:
  // The blend forgets this transition and leaves its flight's bias.
  void ReleaseBlend(xCamBlend* blend);
};

// Registers the transitions' scene set-up, extra-pack set-up and scene-exit
// hooks (start-up).
void zCameraRegisterHooks();
