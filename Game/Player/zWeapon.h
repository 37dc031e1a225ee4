// Weapons a character could hold: an inventory item with a weapon model and
// an optional off-hand model, ammunition, firing, charging and reload states,
// sounds, effects, rumble and a small animation tree of its own. Nothing in
// the game creates one (no weapon record is turned into a weapon, and no pack
// places one); a weapon keeps every field a weapon has, so that whatever adds
// weapons finds them, and the operations fixed for it: the state-to-clip
// choice of its animation, its ammunition test, the drive matrices its model
// follows its holder by, and its tear-down.
//
// Its animation is one tree shared by all weapons: a linear blend of ten
// clips whose float parameter 0 picks the clip. No blend-tree engine that
// would play such a tree is described anywhere, so the shared tree is kept
// as its configuration (counts, clip nodes, the blend node and its links)
// and an instance holds its float parameters and the time it has run.
//
//   zWeapon w(&record, holder);     // made by whatever adds weapons
//   if (w.HasEnoughAmmo()) ...
//   w.Destroy();                    // sounds stopped, effects given back, model released
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Math/Vector.h"
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"
#include "Game/Player/zPlayerLocationEntConnector.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/Types.h"

namespace FX {
class zFXSpawn;
}
class zDecal;
class zGenericCurve;
class xGroup;
namespace xRumble {
class SystemInstance;
}

namespace Vuva {
// What a weapon reads of its record: this program's own layout of the two
// fields it reads (the documents give the record's full layout nowhere, and
// no pack holds one).
struct WeaponAsset {
  struct FireMode {
    BE<u32> ShotCost;  // ammunition one shot takes from the clip
  };
  FireMode PrimaryFire;
  BE<s32> AttachBone;  // 1-based bone of the model the holder carries it by; 0 none
};
static_assert(sizeof(WeaponAsset) == 8 && offsetof(WeaponAsset, AttachBone) == 4);
extern const Schema::Record kWeaponAssetRecord;
}  // namespace Vuva

// The configuration of an animation blend tree: the room it is made with.
struct xABTTreeConfig {
  u32 maxNumNodes = 0;
  u32 maxNumClips = 0;
  u32 numClipGroups = 0;
  u32 maxLinks = 0;
  u32 numFloatParameters = 0;
  u32 numIntParameters = 0;
  u32 numBoneMasks = 0;
};

// A clip of a blend tree: its animation by name (and the name's hash).
struct xABTAnimClipNode {
  xABTAnimClipNode(const char* name, bool looping, short group, unsigned int flags);
  u32 animID;
  const char* animName;
  bool isLooping;
  s16 groupNum;
  u32 combatFlags;
};

// A node that blends its children by a float parameter.
struct xABTLinearBlendNode {
  explicit xABTLinearBlendNode(unsigned int parameter) : floatParameter(parameter) {}
  u32 floatParameter;
  u32 children[10] = {};
  u32 childCount = 0;
};

// A blend tree as configured: its clips and nodes in the order added.
struct xABTTree {
  static constexpr u32 kMaxClips = 10;
  static constexpr u32 kMaxNodes = 1;
  xABTTreeConfig config;
  xABTAnimClipNode* clips[kMaxClips] = {};
  u32 numClips = 0;
  xABTLinearBlendNode* nodes[kMaxNodes] = {};
  u32 numNodes = 0;
  u32 numLinks = 0;
  bool finished = false;
};

// One use of a tree: its float parameters and the time it has run.
struct xABTTreeInstance {
  static constexpr u32 kMaxFloatParameters = 1;
  const xABTTree* tree = nullptr;
  float floatParameters[kMaxFloatParameters] = {};
  float time = 0.0f;
  void SetFloatParameter(unsigned int index, float value) {
    if (index < kMaxFloatParameters) floatParameters[index] = value;
  }
  // Whether the tree has no clip of that index.
  bool IsClipNotFound(unsigned int clip) const { return !tree || clip >= tree->numClips; }
  void Update(float dt) { time += dt; }
};

// The off-hand copy of a weapon: an effect-attach object with a model of its own.
struct zDummyWeaponModel {
  bool IsSet() const { return model.data != nullptr; }
  World::xJQModelHandle model;
};

class zWeapon : public zInventoryItem {
 public:
  enum WeaponState {
    eWeaponState_Ready = 0,
    eWeaponState_FireStart = 1,
    eWeaponState_Firing = 2,
    eWeaponState_Charging = 3,
    eWeaponState_Reloading = 4,
    eWeaponState_Empty = 5,
  };
  enum AnimStateEnum {
    AnimState_Idle = 0,
    AnimState_ReloadBegin = 1,
    AnimState_ReloadLoop = 2,
    AnimState_ReloadEnd = 3,
    AnimState_PreFire = 4,
    AnimState_ContinuousFire = 5,
    AnimState_Recoil = 6,
    AnimState_IdleExtra01 = 7,
  };
  // The clips of the weapon's animation, by index.
  static constexpr const char* kClips[10] = {"Idle",          "ReloadBegin",    "ReloadLoop", "ReloadEnd",
                                             "IdleEmpty",     "ChargeLoop",     "PreFireWeapon",
                                             "FireWeaponLoop", "FireWeapon",    "IdleExtra01"};

  // An entity that a weapon is damaging (a beam's or a spray's target).
  struct DamagingEntity {
    xBase* entity = nullptr;
    zWeapon* weapon = nullptr;
  };
  static constexpr u32 kMaxChargeStates = 8;
  static constexpr u32 kClipCount = 10;

  zWeapon() = default;
  zWeapon(const Vuva::WeaponAsset* record, World::xJQEntity* user) : asset(record), weaponUser(user) {}
  ~zWeapon() { Destroy(); }
  zWeapon(const zWeapon&) = delete;
  zWeapon& operator=(const zWeapon&) = delete;

  // The clip the states choose: by the animation state (the empty idle
  // without enough ammunition), charging over all.
  int AnimClip() const;
  // The animation's step: float parameter 0 of each tree instance the
  // weapon holds (main, then off-hand) set to the clip (0 when the tree
  // lacks it), then the instance stepped. Nothing without both instances.
  void UpdateAnimTree(float dt);
  // The tree all weapons share: made on first use (ten clips under one
  // linear blend node), released with the last instance.
  static xABTTree* GetSharedWeaponAnimTree();
  // An instance of the shared tree for the main and the off-hand model.
  void CreateAnimTreeInstances();
  // Enough in the clip for a primary shot, or held by a remote player.
  bool HasEnoughAmmo() const;

  // The matrix riders of the weapon follow: the model's own for a bone
  // outside its skeleton, else that bone's, unscaled.
  xMat4x3* DriveGetCurMat(int bone);
  bool DrivePrep(World::xJQEntity* driver);
  // The model placed by the holder's move: the accumulated matrix carried
  // by the relative and driver matrices, less the attach bone's local
  // matrix when the model has bones.
  void DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat);

  // Tear-down: the sounds stopped, the effects given back, the charge
  // rumble stopped on a holding player, the record forgotten, the models
  // released.
  void Destroy();

  xMat4x3 accumRelMat{};
  xMat4x3 boneMat{};
  const Vuva::WeaponAsset* asset = nullptr;
  World::xJQEntity* weaponUser = nullptr;
  bool isVisible = false;
  World::xJQModelHandle model;

  FX::zFXSpawn* primaryFireFXAsset = nullptr;
  FX::zFXSpawn* primaryFireAltFXAsset = nullptr;
  FX::zFXSpawn* primaryHitFXAsset = nullptr;
  FX::zFXSpawn* tracerFXAsset = nullptr;
  zDecal* primaryDecalGenerator = nullptr;
  FX::zFXSpawn* muzzleFlashFXSpawnPoint1 = nullptr;
  FX::zFXSpawn* muzzleFlashFXSpawnPoint2 = nullptr;
  FX::zFXSpawn* equippedFXAsset = nullptr;
  FX::zFXSpawn* equippedFXSpawnPoint = nullptr;
  xRumble::SystemInstance* defaultRumbleFXAssets = nullptr;

  zSoundEvent soundFXOnFire;
  zSoundEvent soundFXOnFireContinuous;
  zSoundEvent soundFXGrenade;
  zSoundEvent soundFXOnSecondaryFire;
  bool soundFXOnFireContinuousIsPlaying = false;
  bool soundFXGrenadeStarted = false;

  zDummyWeaponModel offhandWeaponModel;
  bool offhandWeaponFireFXHack = false;

  float timeAtLastChargingSoundAlert = 0.0f;
  float timeAtLastFireSoundAlert = 0.0f;
  u32 clipAmmoCount = 0;
  u32 reserveAmmoCount = 0;
  bool noReserveAmmo = false;
  u32 clipSize = 0;
  u32 maxAmmo = 0;
  u32 projectileHandle = 0;
  const void* tracerAsset = nullptr;
  u32 numBurstShots = 0;
  float burstFireTimer = 0.0f;
  float triggerTimer = 0.0f;
  bool deferredFirePending = false;
  bool lastPendingFire[2] = {};
  bool pendingFire[2] = {};
  bool fireBurst = false;
  bool chaining = false;
  bool freezeRayStarted = false;
  float spinUpTimer = 0.0f;
  float ammoTimer = 0.0f;
  float grenadeCookTime = 0.0f;

  // The entities weapons are damaging, shared by all weapons.
  static inline DamagingEntity* damagingEntities = nullptr;
  static inline u32 damagingEntityCount = 0;
  zGenericCurve* damageCurve = nullptr;
  zGenericCurve* healCurve = nullptr;
  zGenericCurve* movementSpreadCurveX = nullptr;
  zGenericCurve* movementSpreadCurveY = nullptr;

  float chargeTimer = 0.0f;
  s32 chargeState = 0;
  u32 ammoConsumedDuringCharge = 0;
  bool firingSoundAlreadyPlayed = false;
  u32 chargedProjectileHandles[kMaxChargeStates] = {};
  FX::zFXSpawn* defaultChargingFXAsset = nullptr;
  FX::zFXSpawn* chargeStateFXAssets[kMaxChargeStates] = {};
  FX::zFXSpawn* spawnedChargeFXSpawnPoint = nullptr;
  xRumble::SystemInstance* defaultChargingRumbleFX = nullptr;
  xRumble::SystemInstance* chargeStateRumbleFXAssets[kMaxChargeStates] = {};
  xRumble::SystemInstance* chargeRumbleFX = nullptr;

  xGroup* arcLightningGroup = nullptr;
  u32 arcLightningCount = 0;
  xGroup* arcFreezeRayGroup = nullptr;
  u32 arcFreezeRayCount = 0;

  WeaponState weaponState = eWeaponState_Ready;
  AnimStateEnum animState = AnimState_Idle;
  float reloadLoopTimer = 0.0f;
  bool reloadLoopInterruptRequested = false;
  bool reloadLoopInterrupted = false;

  // Instances of the shared weapon animation tree (none until made).
  xABTTreeInstance* weaponAnimTree = nullptr;
  xABTTreeInstance* offhandWeaponAnimTree = nullptr;
  Math::Vector2 spread{0.0f, 0.0f};
  Math::Vector2 weaponSpread{0.0f, 0.0f};
  Math::Vector2 movementSpread{0.0f, 0.0f};
  float cameraHoldTimer = 0.0f;
  float cameraSnapToTargetTimer = 0.0f;
  xBase* lockOn = nullptr;  // the target locked on to
  u32 lockedOnProjectileHandle = 0;

  static inline xABTTree* zWeaponSharedABTTree = nullptr;
  static inline u32 zWeaponSharedABTTreeInstanceCount = 0;
  // The shared tree's clip nodes, by clip index.
  static inline u32 zWeaponSharedABTClipNodes[kClipCount] = {};

 private:
  static void ReleaseInstance(xABTTreeInstance*& instance);
};
