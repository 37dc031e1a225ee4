// Tracers: the visible streak of a shot, a textured strip between two points
// drawn as two crossed quads facing the first viewport's camera. A streak
// travels along the shot's line at its speed; a beam stands and fades out.
// One pool of 64 serves the game; weapons take a free tracer and fill it in.
//
//   zTracer* t = zTracerPool::Get().Take();   // null when all 64 are busy
//   t->asset = &firing.tracer;  t->immProto = proto;  t->startPos = muzzle;  ...
//   zTracerPool::Get().Update(dt);              // once per playing frame
//   zTracerPool::Get().Reset();                 // scene reset and exit
//
// Main thread only.
#pragma once

#include "Core/x/xTextBox.h"
#include "Engine/Math/Vector.h"
#include "Engine/Schema/Schema.h"
#include "Platform/Types.h"

namespace World {
class ImmediatePrototypeEntity;
}

struct TracerAsset {
  enum : u8 { kStreak = 0, kBeam = 1 };
  BE<u64> ModelUID;  // the drawing prototype
  BE<float> Width;
  BE<float> Length;  // of a travelling streak
  u8 TracerType;
  u8 TracerGeoType;  // 0: the camera's side and up; 1: their two diagonals
  u8 pad[2];
  BE<float> Duration;  // seconds; 0: no limit
  BE<float> Speed;     // units per second
  u8 pad1[4];
};
static_assert(sizeof(TracerAsset) == 32 && offsetof(TracerAsset, Duration) == 20);

extern const Schema::Record kTracerAssetRecord;

class zTracer {
 public:
  zTracer() { Reset(); }
  // Free: no asset, no prototype, timer 0, white.
  void Reset();
  // One frame: nothing without prototype; ends (the asset cleared) once its
  // time or distance is used up, else drawn and its timer advanced.
  void Update(float dt);

  const TracerAsset* asset;
  World::ImmediatePrototypeEntity* immProto;
  xColor color;
  Math::Vector startPos, endPos, tracerDir;
  float timer;
  float totalDistance;
  float startOffset;
  // Where the last frame drew it.
  Math::Vector drawnTail, drawnHead;

 private:
  void Draw() const;
};

class zTracerPool {
 public:
  static constexpr int kTracers = 64;
  // The pool, its tracers reset on first use.
  static zTracerPool& Get();
  // The first free tracer, or null when all are busy.
  zTracer* Take();
  void Update(float dt);
  void Reset();

  zTracer tracerPool[kTracers];
};
