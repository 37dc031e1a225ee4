// Cinematic locators: a visual effect placed on a point of a cinematic (a
// model or bone of one of its clips, or a track of the locator's own
// animation data), with a visibility channel that switches the effect on and
// off at set times. Every locator built joins a ring of the last 1024; a
// cinematic resets them when it plays, sets up those of each clip as the
// clip begins and advances them every frame.
//
//   zLocatorRecord r;
//   if (zLocatorRecord::Read(blob, size, r)) { ... }    // refused with a report when it runs past the blob
//   zLocators_Init();                                  // a cinematic starts
//   zLocators_SetupClipVFX(clipID, engineCinematic);   // a clip begins
//   zLocators_Update(dt);                              // every frame
//   zLocators_SceneExit();                             // the ring emptied
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Game/Effects/zAnimFX.h"

#include <memory>

namespace World {
class CinematicBlobEntity;
class ModelInstanceArticle;
struct ComboAnimBlobAssetV2;
}  // namespace World

// A locator record read out of its blob (big-endian, no alignment).
struct zLocatorRecord {
  const char* name = nullptr;  // inside the blob
  u64 clipUID = 0;
  s32 model = -1;
  s32 bone = 0;
  s32 useBoneRot = 0;
  xVec3 pos{0.0f, 0.0f, 0.0f};
  xVec3 offset{0.0f, 0.0f, 0.0f};
  xVec3 orientation{0.0f, 0.0f, 0.0f};  // yaw, pitch, roll
  float timeMin = 0.0f;
  float timeMax = 0.0f;
  s32 initialValue = 0;
  s32 transitionsCount = 0;
  const u8* transitions = nullptr;  // transitionsCount big-endian floats
  s32 assetDataSize = 0;
  const u8* assetData = nullptr;

  // False, with a report naming the fault, when the name is unterminated or a
  // count or size runs past size bytes (or is negative).
  static bool Read(const void* blob, u32 size, zLocatorRecord& out);
};

class zLocator : public World::xJQEntity {
 public:
  struct BoolChannel {
    float timeMin = 0.0f;
    float timeMax = 0.0f;
    s32 initialValue = 0;
    s32 transitionsCount = 0;
    const float* transitions = nullptr;
  };

  // Takes the record (the switch times and animation data copied) and joins
  // the ring.
  zLocator(World::EntityHandleBase* handle, const zLocatorRecord& record);
  ~zLocator() override;

  void Init();
  void Update(float dt);
  void SetupVFX(u64 clipID, World::CinematicBlobEntity* cinematic);
  void StartVFX();
  void StopVFX();
  // The bone's world frame into mat: the model's matrix when the skeleton
  // has no such bone.
  void GetBoneMat(World::ModelInstanceArticle* article, unsigned long boneIndex);

  const char* name = nullptr;
  u64 clipUID = 0;
  int model = -1;
  int bone = 0;
  int useBoneRot = 0;
  xVec3 pos{0.0f, 0.0f, 0.0f};
  xVec3 offset{0.0f, 0.0f, 0.0f};
  xVec3 orientation{0.0f, 0.0f, 0.0f};
  int currentValue = 0;
  int currentTimeRange = 0;
  float currentTimer = 0.0f;
  BoolChannel visibility;
  int assetDataSize = 0;
  const World::ComboAnimBlobAssetV2* assetData = nullptr;
  void* spawnPt = nullptr;
  void* spawnPtAsset = nullptr;
  World::ModelInstanceArticle* modelArticle = nullptr;
  xMat4x3 mat{};
  xVec3 oldPos{0.0f, 0.0f, 0.0f};
  xVec3 dPos{0.0f, 0.0f, 0.0f};
  bool bound = false;  // following a model's matrix or joints
  bool hasSkeleton = false;
  bool active = false;

 private:
  void Orient();
  void SampleTrack();
  std::unique_ptr<float[]> transitionsCopy_;
  std::unique_ptr<u8[]> dataCopy_;
};

namespace Vuva {
struct Locator {
  // The locator of the handle's blob; null, with a report, for a blob the
  // record does not fit.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
  // The fix-up of its row: a blob the record does not fit is refused (it
  // has no pointers to relocate).
  static bool Fix(void* asset, u32 base, u32 size);
};
}  // namespace Vuva

constexpr int kLocatorRing = 1024;
using zLocatorQueue = zQueue<zLocator*, kLocatorRing>;
zLocatorQueue& zLocators();

void zLocators_Init();
void zLocators_Update(float dt);
void zLocators_SetupClipVFX(unsigned long long clipID, World::CinematicBlobEntity* cinematic);
// Every locator's effect stopped (a cinematic stops).
void zLocators_StopAll();
// Scene exit: the ring emptied, so no later cinematic reaches a freed locator.
void zLocators_SceneExit();
