// The jaw of a speaking character: a random open-and-close cycle of eased
// swings about one bone axis, blended over the animated pose, with an
// optional effect at a bone while it runs. It does not listen to the sound.
//
//   jaw.Init(model, characterAsset->GetJawFlapParams());
//   jaw.Start();                         // speech begins
//   each frame: jaw.Update(dt);
//   before-animation hook: jaw.ApplyBoneModificationBeforeAnimatrices(model, quats, boneCount);
//   jaw.Stop();                          // closes over 1 s, then blends off over 0.15 s
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"

namespace World {
class xJQModel;
}

namespace Vuva {
// The jaw parameters of a character (40 bytes; angles in degrees).
struct JawFlapParams {
  BE<s16> JawRootBone;
  BE<s16> Orientation;
  BE<float> MouthClosedPitchMin;
  BE<float> MouthClosedPitchMax;
  BE<float> MouthOpenPitchMin;
  BE<float> MouthOpenPitchMax;
  BE<float> MouthOpenTimeMin;
  BE<float> MouthOpenTimeMax;
  BE<float> MouthCloseTimeMin;
  BE<float> MouthCloseTimeMax;
  BE<float> FullyClosedProportion;
};
static_assert(sizeof(JawFlapParams) == 40 && offsetof(JawFlapParams, MouthClosedPitchMin) == 4 &&
              offsetof(JawFlapParams, FullyClosedProportion) == 36);
extern const Schema::Record kJawFlapParamsRecord;
}  // namespace Vuva

namespace zJawFlapperNS {
enum JawBoneMovementType { JAWBONE_TALK = 0, JAWBONE_YELL = 1 };
}

class zJawFlapper {
 public:
  enum eJawAnimState { JAW_ANIM_OFF = 0, JAW_ANIM_ON = 1, JAW_ANIM_CLOSE_MOUTH = 2, JAW_ANIM_BLEND_OFF = 3 };

  zJawFlapper() = default;
  // Closed 0, open 30 degrees, swings of 0.5 s; enabled for a jaw bone of 1
  // or more.
  void Init(World::xJQModel* model, int jawBoneRoot, zJawFlapperNS::JawBoneMovementType type, int orientation);
  void Init(World::xJQModel* model, const Vuva::JawFlapParams& params);
  // Closed minimum, open minimum, closed maximum, open maximum (radians); a
  // maximum of 0 or less becomes its minimum.
  void SetJawLimits(float closedMin, float openMin, float closedMax, float openMax);
  // Open time minimum, open maximum, close minimum, close maximum; the last
  // three of 0 or less become the open minimum.
  void SetJawCyclePeriod(float openMin, float openMax, float closeMin, float closeMax);
  // The effect to copy into a pooled spawn point at bone while the jaw runs.
  void SetupFXAtBone(void* spawner, int bone) {
    fxSpawnAsset = spawner;
    fxBone = bone;
  }
  void Start();
  void Stop();
  void Reset();
  void Update(float dt);
  // The jaw bone's rotation in quats (one per bone) turned toward the
  // current angle by the blend weight.
  void ApplyBoneModificationBeforeAnimatrices(const World::xJQModel* model, xQuat* quats, int boneCount) const;

  static xVec3 OrientationAxis(int orientation);

  float BLEND_TIME = 0.15f;
  World::xJQModel* jqModel = nullptr;
  int jawBone = 0;
  int fxBone = 0;
  float mouthClosedPitchMin = 0.0f, mouthClosedPitchMax = 0.0f;
  float mouthOpenPitchMin = 0.0f, mouthOpenPitchMax = 0.0f;
  float mouthOpenTimeMin = 0.0f, mouthOpenTimeMax = 0.0f;
  float mouthCloseTimeMin = 0.0f, mouthCloseTimeMax = 0.0f;
  float fullyCloseMouthProportion = 0.0f;
  float currentHalfPeriod = 0.0f;
  float currentTargetPitchMin = 0.0f, currentTargetPitchMax = 0.0f;
  float rotationAmount = 0.0f;
  float blendAmt = 0.0f;
  float closeMouthTimer = 0.0f;
  bool enabled = false;
  void* fxSpawnAsset = nullptr;
  void* fxSpawn = nullptr;
  eJawAnimState jawAnimState = JAW_ANIM_OFF;
  zJawFlapperNS::JawBoneMovementType jawAnimationType = zJawFlapperNS::JAWBONE_TALK;
  int jawOrientation = 0;
  float timeCounter = 0.0f;

 private:
  void UpdateNextJawRotation(float dt);
  void BlendIn(float dt);
  void ReturnSpawn();
  float SwingAngle(float halfPeriod) const;
};
