// Scene objects of the movement-recognition family that this platform keeps
// without recognition: the speech recogniser (a listening position and a
// start flag scripts switch; its update recognises nothing), the camera
// pose and the camera mask evaluator (entity base only). Scenes that hold
// them load, set up, reset and take events as usual.
//
//   r->Setup();   // at scene set-up
//   r->Reset();   // the listening position and the start flag from the record
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct zSpeechRecognizerAsset {
  xBaseAsset base;
  union {
    struct {
      BE<float> x, y, z;
      BE<float> radius;
    } Fixed;
    struct {
      BE<u64> object;
      BE<float> radius;
      BE<float> offset[3];
    } Attached;
    u8 raw[24];
  } uPositionType;
  BE<u32> PositionType;  // 0 a fixed position, otherwise attached to an object
  BE<float> Angle;       // degrees: the listening cone's half-angle
  u8 InitiallyStarted;
  u8 pad[3];
  Schema::Array<u8> CommandGroup;  // not read here
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zSpeechRecognizerAsset) == 72 && offsetof(zSpeechRecognizerAsset, PositionType) == 40 &&
              offsetof(zSpeechRecognizerAsset, Angle) == 44 && offsetof(zSpeechRecognizerAsset, InitiallyStarted) == 48 &&
              offsetof(zSpeechRecognizerAsset, CommandGroup) == 52 &&
              offsetof(zSpeechRecognizerAsset, EventLinksNew) == 60);

struct zNatalPoseAsset {
  xBaseAsset base;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};

struct zNatalMaskEvaluatorAsset {
  xBaseAsset base;
  BE<float> Threshold;  // IncreasedByPercentage, DecreasedByPercentage, LessThan or GreaterThan
  BE<u32> feature;
  BE<u32> rule;
  BE<s32> visualizationIndex;
  Schema::Array<u8> requirements;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zNatalMaskEvaluatorAsset) == 40 && offsetof(zNatalMaskEvaluatorAsset, requirements) == 32);

extern const Schema::Record kSpeechRecognizerRecord;
extern const Schema::Record kNatalPoseRecord;
extern const Schema::Record kNatalMaskEvaluatorRecord;

}  // namespace Vuva

class zSpeechRecognizer : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 146;

  zSpeechRecognizer(World::EntityHandleBase* handle, const Vuva::zSpeechRecognizerAsset* asset);

  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Init(const Vuva::zSpeechRecognizerAsset* asset);
  void Setup() { pos = nullptr; }
  void Reset();
  void DebugReset();
  void Update(float) {}
  // Where an object is: the matrix of a platform or simple object, that of
  // a template's primary member, else its model's; null without one.
  static const xVec3* GetTargetPosition(xBase* object);

  const Vuva::zSpeechRecognizerAsset* asset = nullptr;
  bool startRecognition = false;
  float radius = 0.0f;
  xVec3 fixedPos{0, 0, 0};
  const xVec3* pos = nullptr;
  xVec3 offset{0, 0, 0};
  float angleCosine = 0.0f;
};

class zNatalPose : public World::xJQEntity {
 public:
  zNatalPose(World::EntityHandleBase* handle, const Vuva::zNatalPoseAsset* asset);
};

class zNatalMaskEvaluator : public World::xJQEntity {
 public:
  zNatalMaskEvaluator(World::EntityHandleBase* handle, const Vuva::zNatalMaskEvaluatorAsset* asset);
};
