// The game side of ribbon trails: a fixed pool of 128 trails shared by
// everything that draws trails, the placed ribbon generator (one trail
// configuration) and the per-use instance through which effects lay a
// trail. When every trail is taken, a released one that is still fading is
// taken over: the one with the least time left.
//
//   zFXRibbonPoolInit();                                   // game start
//   auto* inst = FX::Ribbon::CreateInstance(uid);          // null for an unknown uid
//   inst->mBaseTransform.transform = m;  inst->emit();     // each frame, as it moves
//   inst->SetRunning(false);                               // the trail fades
//   inst->IsRunning();                                     // false once its joints are gone
//   FX::Ribbon::DestroyInstance(inst);                     // the trail back to the pool
//
// Main thread only.
#pragma once

#include "Core/x/xFXRibbon.h"
#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Effects/zFXParticleSystem.h"

namespace Vuva {

struct Ribbon {
  struct CurveNode {
    BE<float> time;
    BE<u32> color;  // r, g, b, a from the top byte down
    BE<float> scale;
  };
  xBaseAsset base;
  BE<float> life;
  u8 emitType;
  u8 pad0[3];
  BE<float> Emit_Data[2];  // emission parameters of the emitting side
  BE<u64> entity;
  BE<float> size;
  u8 autoCalcNorm;
  u8 textureMode;
  u8 pad2[2];
  BE<float> uvAnim[2];
  struct {
    BE<float> rate;
    BE<u16> columns, rows;
  } uvFlipbook;
  Schema::Array<CurveNode> curveNodes;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Ribbon::CurveNode) == 12 && offsetof(Ribbon, entity) == 32 && offsetof(Ribbon, uvAnim) == 48 &&
              offsetof(Ribbon, curveNodes) == 64 && sizeof(Ribbon) == 72);

extern const Schema::Record kRibbonRecord;

}  // namespace Vuva

constexpr int kRibbonPoolSize = 128;

// The 128 trails with their default configurations (game start; again:
// nothing).
void zFXRibbonPoolInit();
// A trail cleared and marked in use, or null when all 128 are in use.
FX::Ribbon::xFXRibbon* zFXRibbonPoolNew();
// The trail marked free (it goes on fading on its own); the pointer cleared.
void zFXRibbonPoolDelete(FX::Ribbon::xFXRibbon*& ribbon);
// All 128 marked free (scene reset and exit).
void zFXRibbonPool_SceneReset();
// Trail i of the pool and whether it is in use (tests and the demo).
FX::Ribbon::xFXRibbon* zFXRibbonPoolAt(int i);
bool zFXRibbonPoolInUse(int i);

namespace FX::Ribbon {

class zRibbon : public World::xJQEntity {
 public:
  zRibbon(World::EntityHandleBase* handle, const Vuva::Ribbon* asset);
  ~zRibbon() override;
  zRibbon(const zRibbon&) = delete;
  zRibbon& operator=(const zRibbon&) = delete;

  void init(const Vuva::Ribbon* asset);
  // The record read again by the object's id (kept when none is found).
  void DebugReset();
  // A pool trail with this generator's configuration; null when none.
  xFXRibbon* createRibbon();
  // The trail's joints dropped and the trail back to the pool.
  void destroyRibbon(xFXRibbon*& ribbon);
  // A joint at m's position: one the trail orients itself with
  // autoCalcNorm, else one whose width runs along m's up row.
  void emit(xFXRibbon* ribbon, const xMat4x3& m) const;

  const Vuva::Ribbon* asset;
  xFXRibbon::config_type config{};
  curve_node* curveNodes = nullptr;
};

class SystemInstance {
 public:
  explicit SystemInstance(zRibbon* system) : mSystem(system) { xMat4x3Identity(&mBaseTransform.transform); }
  ~SystemInstance() { UnregisterSelf(); }
  SystemInstance(const SystemInstance&) = delete;
  SystemInstance& operator=(const SystemInstance&) = delete;

  // A joint at the transform's position (a trail taken on first use).
  void emit();
  // Running: the trail restarts; stopped: it fades.
  void SetRunning(bool run);
  // A trail that still has joints.
  bool IsRunning() const;
  // The trail back to the pool.
  void UnregisterSelf();

  zRibbon* mSystem;
  xFXRibbon* mRibbon = nullptr;
  xVec3 mVelocity{0, 0, 0};
  xVec3 mOffset{0, 0, 0};
  FX::Particles::xBaseTransform mBaseTransform;
};

SystemInstance* CreateInstance(u64 uid);
void DestroyInstance(SystemInstance* inst);

}  // namespace FX::Ribbon
