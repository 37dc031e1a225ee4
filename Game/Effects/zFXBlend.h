// Texture blend effects: a placed blend fades a model's textures towards a
// destination texture, by a timed linear blend or along a curve, through the
// model's texture-blend article. Effects start and stop it through a per-use
// instance, on the model the effect was spawned from or on the model of the
// blend's target entity.
//
//   FX::Blend::SceneEnter(blendCount);              // scene entry
//   auto* inst = FX::Blend::CreateInstance(uid);     // registered; null for an unknown uid
//   inst->SetRunning(true, false);                   // the blend starts (when it can)
//   inst->Update();                                  // each frame while it runs
//   inst->SetRunning(false, false);                  // a normal stop (DisableFXStop keeps it)
//   FX::Blend::DestroyInstance(inst);
//   FX::Blend::SceneExit();
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace World {
class ModelInstanceArticle;
}

namespace Vuva {

struct FXBlend {
  enum Type : u32 { Linear = 0, Curve = 1 };
  xBaseAsset base;
  BE<u32> FXBlendType;
  u8 pad0[4];
  union {
    struct {
      BE<float> Duration, StartBlend, EndBlend;
    } linear;
    struct {
      BE<u64> Curve;
    } curve;
  };
  u8 pad1[4];
  u8 DisableFXStop;
  u8 pad2[7];
  BE<u64> Target;
  BE<u64> DestinationTexture;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(FXBlend, linear) == 24 && offsetof(FXBlend, DisableFXStop) == 40 &&
              offsetof(FXBlend, Target) == 48 && sizeof(FXBlend) == 64);

extern const Schema::Record kFXBlendRecord;

}  // namespace Vuva

namespace FX::Blend {

class SystemInstance;

class zFXBlend : public World::xJQEntity {
 public:
  zFXBlend(World::EntityHandleBase* handle, const Vuva::FXBlend* asset);
  ~zFXBlend() override;
  zFXBlend(const zFXBlend&) = delete;
  zFXBlend& operator=(const zFXBlend&) = delete;

  void ClearMem();
  u64 GetTargetUID() const { return mAsset->Target; }
  // True when a blend to the destination texture was started; false without
  // an article, when it already blends to that texture, or for an unknown
  // blend type.
  bool StartTextureBlend(World::ModelInstanceArticle* article) const;

  const Vuva::FXBlend* mAsset;
  SystemInstance* blendInstance = nullptr;

  // The scene's blends, newest first.
  zFXBlend* next = nullptr;
  static zFXBlend* sFirst;
};

class SystemInstance {
 public:
  explicit SystemInstance(zFXBlend* blend) : fxBlend(blend) {}
  SystemInstance(const SystemInstance&) = delete;
  SystemInstance& operator=(const SystemInstance&) = delete;

  void RegisterSelf();
  void UnregisterSelf();
  void SetRunning(bool run, bool force);
  void Start();
  // Each frame while running: the blend's render data refreshed; a finished
  // or replaced blend stops the instance.
  void Update();
  void Stop(bool force);
  void Destroy();
  void SetSpawnedFromModel(const World::xJQModelRefPtr& m) { spawnedFromModel = m; }
  World::xJQModelRefPtr GetSpawnedFromModel() const { return spawnedFromModel; }
  bool IsRunning() const { return isRunning; }

  zFXBlend* fxBlend;
  s32 poolIdx = 0;
  World::xJQModelRefPtr spawnedFromModel;
  bool isRunning = false;
  bool isRegistered = false;

 private:
  // The model that blends: the spawned-from one, else the target entity's;
  // with mark, a simple-object target is given its flag bit 0x2000 (drawn
  // anew every frame) on the way.
  World::xJQModel* BlendModel(bool mark = false) const;
};

void SceneEnter(int blendCount);
void SceneExit();
int MaxSystems();
SystemInstance* InstanceAt(int slot);

SystemInstance* CreateInstance(u64 uid);
void DestroyInstance(SystemInstance* inst);

}  // namespace FX::Blend
