// Floating collectibles: pick-ups that float in the scene, spin (or face the
// camera), show an idle effect and are collected by the nearest player in
// range, through their interaction, or at once (auto-collect). Collecting
// plays the item's sound and effects and tells the collector and the
// collectible's links; the collectible then stays hidden (its collected bit
// is saved), respawns after an interval, or, when the collectible instancer
// made it, is freed. A collectible can ride another object. Main thread.
//
//   zFloatingCollectibleUpdate(dt);   // once a frame: every placed one
//   c->Setup(nullptr);                // scene set-up, at the record's place
#pragma once

#include "Core/x/xVec3.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/UI/zInteraction.h"

class xEnt;
class xSerial;
namespace FX {
class zFXSpawn;
}

namespace Vuva {

// What a collectible gives: its model, sound and effects.
struct InventoryItemAsset {
  xBaseAsset base;
  BE<u64> PickupModel;  // a model reference
  SoundBankSource PickupSound;
  u8 pad0[4];
  BE<u64> VFXSpawn;               // idle effect spawner
  BE<u64> VFXCollectSpawn;        // played at the collectible when collected
  BE<u64> VFXPlayerCollectSpawn;  // played by the collecting player
  u8 UseGeneric;
  u8 pad1[3];
  BE<s32> InventoryItemCount;
};
static_assert(sizeof(InventoryItemAsset) == 72 && offsetof(InventoryItemAsset, PickupSound) == 24 &&
              offsetof(InventoryItemAsset, VFXSpawn) == 40 && offsetof(InventoryItemAsset, UseGeneric) == 64 &&
              offsetof(InventoryItemAsset, InventoryItemCount) == 68);

enum eCollectibleMotion : u32 { eCollectibleMotion_Spin = 0, eCollectibleMotion_FaceCamera = 1 };
enum eCollectibleDrive : u32 { eCollectibleDrive_None = 0, eCollectibleDrive_ByObject = 1 };

struct zFloatingCollectibleAsset {
  zInteractionAsset interaction;
  BE<u64> InventoryItem;  // an InventoryItemAsset
  BE<float> Position[3];
  BE<float> Orientation[3];  // Euler angles, radians
  BE<float> CollectDistance;
  BE<float> CollectTime;
  BE<float> CollectHeight;
  u8 pad0[4];
  BE<u64> ProxyModel;
  u8 InitiallyHidden;
  u8 RandomInitialRotation;
  u8 pad1[2];
  BE<float> AutoRespawnInterval;  // 0: no respawn
  BE<u32> MotionType;             // eCollectibleMotion
  BE<u32> DriveType;              // eCollectibleDrive
  struct {
    BE<u64> DriverObject;
  } DrivenByObject;
  u8 UseAction;  // collected through the interaction
  u8 Treasure;
  u8 pad2[6];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zFloatingCollectibleAsset) == 184 && offsetof(zFloatingCollectibleAsset, InventoryItem) == 96 &&
              offsetof(zFloatingCollectibleAsset, CollectDistance) == 128 &&
              offsetof(zFloatingCollectibleAsset, ProxyModel) == 144 &&
              offsetof(zFloatingCollectibleAsset, AutoRespawnInterval) == 156 &&
              offsetof(zFloatingCollectibleAsset, DrivenByObject) == 168 &&
              offsetof(zFloatingCollectibleAsset, UseAction) == 176);

extern const Schema::Record kInventoryItemRecord;
extern const Schema::Record kFloatingCollectibleRecord;

}  // namespace Vuva

// A record's three big-endian floats as a vector.
inline xVec3 zRecordVec3(const BE<float> (&v)[3]) { return xVec3{v[0], v[1], v[2]}; }

// The frame's spin step of every spinning collectible (cosine and sine).
extern float gIdleRotCos;
extern float gIdleRotSin;

class zFloatingCollectible : public zInteraction {
 public:
  static constexpr unsigned kRTTID = 141;
  // Collection events: started (collector to collectible), done (both ways),
  // and the id that collects a visible collectible.
  static constexpr u32 kEventStartCollecting = 0x1d05330b;
  static constexpr u32 kEventCollected = 0xdb02c485;
  static constexpr u32 kEventCollect = 0x0aa2a302;

  // Without an asset: a dynamic collectible, initialised later from a
  // template (Instance).
  zFloatingCollectible(World::EntityHandleBase* handle, const Vuva::zFloatingCollectibleAsset* asset);
  ~zFloatingCollectible() override;

  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);
  bool IsPlayerInRange(int player) override;
  void Init(const Vuva::zFloatingCollectibleAsset* a);
  void DebugReset();
  void Render();
  void SceneExit();
  void Update(float dt);
  void Save(xSerial* s);
  void Load(xSerial* s);
  void Free();

  // A dynamic copy of a placed template: its record, effects and links.
  void Instance(const zFloatingCollectible* templ);
  // The item, its effects and model; then Reset at pos (null: the record's
  // Position).
  void Setup(const xVec3* pos);
  void LoadModel();
  void Reset(const xVec3* pos);
  void UpdateIdle(float dt);
  void UpdateVisibility();
  void StartCollecting(xEnt* who) { DoStartCollecting(who); }
  void DoStartCollecting(xEnt* who);
  void Collect();
  // Starts fx on the collectible into slot when fx is given and the slot
  // is empty.
  void StartFX(FX::zFXSpawn* fx, FX::zFXSpawn** slot);
  bool IsVisible() const { return designVisible && bspVisible && !collected; }
  void SetBSPVisible(bool on) { bspVisible = on; }
  static float GetAngleDiff(const xVec3& a, const xVec3& b);

  xMat4x3* DriveGetCurMat(int) override;
  void DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone) override;
  void DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3* lastMat, xMat4x3* passengerOriginalMat,
                      bool rotate, bool yaw, float givenYaw, int bone, float dt) override;

  bool toFree = false;
  float timeout = 0.0f;
  float fadeout = 0.0f;
  float timeUntilCollectible = 0.0f;
  xVec3 velocity{};
  bool autocollect = false;
  const Vuva::zFloatingCollectibleAsset* asset = nullptr;
  const Vuva::InventoryItemAsset* inventoryItemAsset = nullptr;
  World::EntityHandleBase* inventoryItemHandle = nullptr;
  u32 collectibleID = 0;
  xEnt* collector = nullptr;
  bool toBeCollected = false;
  bool collected = false;
  bool isAutoRespawn = false;
  float autoRespawnTimer = 0.0f;
  float collectDist2 = 0.0f;
  float collectVel = 0.0f;
  FX::zFXSpawn* fxSpawnPtIdle = nullptr;
  FX::zFXSpawn* fxSpawnPtIdle_Asset = nullptr;
  FX::zFXSpawn* fxSpawnPtCollect_Asset = nullptr;
  FX::zFXSpawn* fxSpawnPtPlayerCollect_Asset = nullptr;
  xVec3 prevTargetDirection{};
  bool dynamic = true;
  bool designVisible = false;
  bool bspVisible = true;
  bool isModelVisible = false;
  bool falling = false;
  u16 fallingDeactivationCounter = 0;
  float elasticityY = 0.0f;
  float timeoutTimer = 0.0f;
  float fadeoutTimer = 0.0f;
  bool toFade = false;
  bool requested = false;
  bool serverAuthorized = true;
  zFloatingCollectible* nextCollectible = nullptr;

 private:
  void ReturnIdleFX();
  xVec3 Position() const;
};

// Once a frame from the scene update: the spin step, then every enabled
// placed collectible's Update.
void zFloatingCollectibleUpdate(float dt);
// The frame's spin step alone: dt at 270 degrees a second.
void zFloatingCollectibleSpinStep(float dt);
// Scene set-up of every placed collectible.
void zFloatingCollectibleSetup();
// Scene reset: every placed collectible back at its place.
void zFloatingCollectibleReset();
// Scene exit: every placed collectible freed.
void zFloatingCollectibleSceneExit();
// Who collects: a player that is dead or has no control is busy; a player
// standing in for nobody (not joined) may not collect and sees the
// collectible at half alpha.
bool zFloatingCollectiblePlayerBusy(const class zNetPlayer* p);
bool zFloatingCollectiblePlayerMayCollect(const class zNetPlayer* p);
