// Trigger volumes: invisible shapes placed in a scene that turn the presence
// of a player, an entity or a camera into events on their links. The scene
// lists its player, on-screen and BSP-visibility triggers once at set-up,
// kill triggers in front; the viewport cameras are tested against the list
// every frame, the players test themselves (zNetPlayer::CollideTrigger) and
// the NPCs test the kill triggers.
//
//   zSceneSetupTriggers();                          // scene set-up
//   zTriggerSceneUpdate(dt);                        // each unpaused frame: the cameras
//   if (trigger->PointIntersects(p)) ...
//   zTrigger* hit;
//   if (zTriggerTestForKillTriggerCollision(from, to, &hit)) ... hit->GetKillTriggerType() ...
//   zTriggerSceneExit();                            // scene exit: the list freed
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/Delegate.h"

class zPolygonalVolume;

namespace Vuva {

// The head every trigger record shares. The shape is a union at bytes 32 to
// 79 read through the member the subtype names; the direction a union at 80
// to 91 that holds three Euler angles when DirFlag is 1.
struct TriggerJQBase {
  xBaseAsset base;
  u8 subtype;  // eTriggerShape
  u8 Targettable;
  u8 OneShot;
  u8 pad0;
  LinkAsset EventLinksNew;
  u8 pad1[4];
  BE<float> Shape[12];  // Box: Transform; Sphere, Circle: Center, Radius; Cylinder: + Height; Polygon: BoundsID
  BE<float> Dir[3];
  BE<u32> DirFlag;

  static constexpr u32 kShapeAt = 32, kRadiusAt = 44, kHeightAt = 48, kDirAt = 80;
  // Transform row r, column c (column 3: the position).
  float Transform(int r, int c) const { return Shape[r * 4 + c]; }
  xVec3 Center() const { return xVec3{Shape[0], Shape[1], Shape[2]}; }
  float Radius() const { return Shape[3]; }
  float Height() const { return Shape[4]; }
  u64 BoundsID() const;
};
static_assert(sizeof(TriggerJQBase) == 96 && offsetof(TriggerJQBase, EventLinksNew) == 20 &&
              offsetof(TriggerJQBase, Shape) == 32 && offsetof(TriggerJQBase, Dir) == 80 &&
              offsetof(TriggerJQBase, DirFlag) == 92);

enum eKillType : u32 {
  eKillType_Standing = 0,
  eKillType_Drowning = 1,
  eKillType_Falling = 2,
  eKillType_Crushing = 3,
  eKillType_Electric = 4,
  eKillType_Energy = 5,
};
enum eYesNo : u32 { eYesNo_Yes = 0, eYesNo_No = 1 };

// The player trigger's record.
struct zTriggerAsset {
  TriggerJQBase head;
  BE<u32> Team;            // 0: every team
  BE<u32> KillTrigger;     // eYesNo: eYesNo_Yes makes a kill trigger
  BE<u32> KillType;        // eKillType
  u8 pad[4];

  bool IsKillTrigger() const { return static_cast<u32>(KillTrigger) == eYesNo_Yes; }
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zTriggerAsset) == 112 && offsetof(zTriggerAsset, Team) == 96 &&
              offsetof(zTriggerAsset, KillType) == 104);

extern const Schema::Record kTriggerJQBaseRecord;
extern const Schema::Record kTriggerRecord;

}  // namespace Vuva

enum eTriggerShape : u8 {
  eTriggerShape_Box = 0,
  eTriggerShape_Sphere = 1,
  eTriggerShape_Cylinder = 2,
  eTriggerShape_Circle = 3,
  eTriggerShape_Polygon = 4,
};

// The events triggers send and answer; each id is the xStrHash of its name.
enum zTriggerEvent : u32 {
  eTriggerEvent_EnterP1 = 0x22475DE5,   // EnterP1 .. EnterP9 follow one by one
  eTriggerEvent_EnterP10 = 0x8A850C5F,  // EnterP10 .. EnterP16
  eTriggerEvent_ExitP1 = 0xDD3D4B1F,    // ExitP1 .. ExitP9
  eTriggerEvent_ExitP10 = 0x365D710D,   // ExitP10 .. ExitP16
  eTriggerEvent_EnterAny = 0x8A812DD8,
  eTriggerEvent_EnterOne = 0x8A84D842,
  eTriggerEvent_EnterAll = 0x8A812CC5,
  eTriggerEvent_EnterAllVisible = 0x395F3819,
  eTriggerEvent_EnterAllAI = 0xAD424379,
  eTriggerEvent_EnterAllNonAI = 0xB090E14C,
  eTriggerEvent_EnterReply = 0xD6BC5172,
  eTriggerEvent_EnterP1P2 = 0xE215652F,
  eTriggerEvent_EnterP1P3 = 0xE2156530,
  eTriggerEvent_EnterP1P4 = 0xE2156531,
  eTriggerEvent_EnterP2P3 = 0xE215A839,
  eTriggerEvent_EnterP2P4 = 0xE215A83A,
  eTriggerEvent_EnterP3P4 = 0xE215EB43,
  eTriggerEvent_ExitAny = 0x36599286,
  eTriggerEvent_ExitOne = 0x365D3CF0,
  eTriggerEvent_ExitAll = 0x36599173,
  eTriggerEvent_ExitAllVisible = 0x81D40B93,
  eTriggerEvent_ExitAllAI = 0x5A375797,
  eTriggerEvent_ExitAllNonAI = 0xCBFD1576,
  eTriggerEvent_ExitReply = 0x83B16590,
  eTriggerEvent_ExitP1P2 = 0xD1D0EA39,
  eTriggerEvent_ExitP1P3 = 0xD1D0EA3A,
  eTriggerEvent_ExitP1P4 = 0xD1D0EA3B,
  eTriggerEvent_ExitP2P3 = 0xD1D12D43,
  eTriggerEvent_ExitP2P4 = 0xD1D12D44,
  eTriggerEvent_ExitP3P4 = 0xD1D1704D,
  eTriggerEvent_Kill = 0x0A20012A,
  eTriggerEvent_EnterCamera = 0xDEFDA6F1,
  eTriggerEvent_ExitCamera = 0x6066F24B,
  eTriggerEvent_Drivenby = 0x3FE52B13,
  eTriggerEvent_DrivenbyOn = 0x3954A566,
  eTriggerEvent_DrivenbyOff = 0x56509F60,
  eTriggerEvent_DrivenbyDestroy = 0xF9090A3B,
  eTriggerEvent_SetGlobalReverb = 0x2D2C129F,
  eTriggerEvent_EnterThreshold = 0x02CA28A3,
  eTriggerEvent_ExitThreshold = 0x0B28DA21,
  eTriggerEvent_OnScreen = 0x15DBFDAF,
  eTriggerEvent_OffScreen = 0xFA07DB33,
  eTriggerEvent_TriggerDisable = 0x52183048,
  eTriggerEvent_TriggerEnable = 0x5568A8C3,
};

// EnterP1 .. EnterP16 and ExitP1 .. ExitP16 by player index 0 to 15.
u32 zTriggerEnterEventOfPlayer(int index);
u32 zTriggerExitEventOfPlayer(int index);

class zTrigger;

// One listed trigger. entered: bit 2 + i for the camera of split-screen
// viewport i, 0x40 << i for player i (0x1 for players past the sixteenth).
struct zTriggerListEntry {
  xVec3 center{};
  float radius2 = 0.0f;  // squared culling radius; 0 or less: never culled
  zTrigger* trigger = nullptr;
  u32 entered = 0;
};

using zTriggerObserver = Util::DelegateFastP2<void, u32, xBase*>;

class zTrigger : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 122;
  static constexpr int kObserverSlots = 8;
  static constexpr float kCullMargin = 20.0f;

  zTrigger(World::EntityHandleBase* handle, const Vuva::zTriggerAsset* asset);
  // A listed trigger leaves an empty entry behind.
  ~zTrigger() override;

  xMat4x3* DriveGetCurMat(int) override { return &mat; }
  // Rides the driver: the drive link keeps the driver's inverse frame.
  void DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone) override;
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate, bool yaw,
                      float givenYaw, int bone, float dt) override;

  bool PointIntersects(const xVec3& p) const;
  void GetCenter(xVec3* out) const;
  float GetUpdateRadius() const;
  // The update radius + 20 when it is above 0, else the radius itself.
  float GetUpdateDistance() const;
  void UpdateTriggerEntry();
  // The camera test of the split-screen viewports.
  void Update(float dt);
  u32 GetKillTriggerType() const;
  const Vuva::zTriggerAsset* PlayerAsset() const { return reinterpret_cast<const Vuva::zTriggerAsset*>(asset); }
  void DebugReset();
  // Puts a delegate into a free observer slot; false when all are taken.
  bool AddObserver(const zTriggerObserver& observer);
  void RemoveObserver(const zTriggerObserver& observer);

  xMat4x3 mat{};
  const Vuva::TriggerJQBase* asset = nullptr;
  u8 triggerSubType = 0;
  bool hasReplyLink = false;
  xVec3 trigDir{0, 0, 0};
  zPolygonalVolume* polygonBounds = nullptr;
  zTriggerObserver* observers = nullptr;  // kObserverSlots
  zTriggerListEntry* listEntry = nullptr;

  static zTriggerListEntry* gTriggerList;
  static int gTriggerListSize;
  static int gKillTriggerListSize;
};

void zTriggerInit(zTrigger* trigger, const Vuva::TriggerJQBase* asset);
void zTriggerReset(zTrigger* trigger);
void zTriggerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
// The object as a trigger of any kind (types 122 to 125), else null.
zTrigger* zTriggerFrom(xBase* object);

// Scene steps.
void zSceneSetupTriggers();
void zTriggerSceneUpdate(float dt);
void zTriggerSceneExit();
// The cameras, then the entity, on-screen and BSP-visibility triggers: the
// scene's trigger pass of one unpaused frame.
void zTriggerSceneUpdateAll(float dt);

// Whether the segment touches a kill trigger; the first one hit in *hit.
bool zTriggerTestForKillTriggerCollision(const xVec3& start, const xVec3& end, zTrigger** hit);
// The segment test of one trigger by its shape (boxes, spheres, polygons).
bool xRayHitsTrigger(zTrigger* trigger, const xVec3& start, const xVec3& end, const xVec3& dir, float len,
                     bool& endInside);
bool xRayHitsTrigger(const xVec3& start, const xVec3& end, const xMat4x3& frame, bool& endInside);
bool xRayHitsTrigger(const xVec3& start, const xVec3& end, const xVec3& dir, float len, const xSphere& sphere,
                     bool& endInside);
// Whether a point lies in the trigger object's volume (false for anything
// that is not a trigger): respawn points and the AI commands ask it.
bool zTriggerContains(xBase* trigger, const xVec3& point);
