// Entities: game objects with a body. An entity is placed in the world by
// the matrix at the head of its model and carries collision settings, an
// optional motion frame that gathers the frame's movement, a move function,
// effect functions, driving hooks (riding and carrying other objects) and
// ragdoll hooks. Players, non-player characters, platforms and the other
// world objects derive from it.
//
//   xEntInit(ent, asset);                        // from the entity asset
//   ent->collType = 4;
//   xEntInitForType(ent, mat);                   // frame and motion flags for the type
//   xEntSetup(ent);                              // at scene set-up
//   xEntReset(ent);                              // matrix from the asset, model evaluated once
//   xEntUpdate(ent, scene, dt);                  // each frame: animation, physics, move, effects, pose
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/ModelAsset.h"

class xSerial;
struct xFFX;
struct xScene;
namespace Math {
struct Vector;
}
namespace Vuva {
struct SurfaceGamePlay;
}
class RagdollCallbackListener;

namespace Vuva {

struct PhysicsDataStruct {
  BE<float> mass;
  BE<float> friction;
  BE<float> elasticity;
  BE<float> linearDamping;
  BE<float> angularDamping;
  BE<float> settleTimer;
  u8 magnetic_Charge;
  u8 WaterRippleHint;
  u8 pad[2];
};
static_assert(sizeof(PhysicsDataStruct) == 28);

// The entity part of an object's record; the object's own fields and its
// links follow.
struct xEntAsset {
  xBaseAsset base;
  u8 flags;  // xEntFlag
  u8 subtype;
  u8 pad;
  u8 Targettable;
  u8 NoCamCollision;
  u8 NoSlide;
  u8 Pad0;
  u8 moreFlags;
  BE<u64> surfaceID;
  BE<float> Orientation[3];  // Euler angles: yaw, pitch, roll
  BE<float> Pos[3];
  BE<float> Scale[3];
  u8 pad1[4];
  World::ModelInstanceAsset modelInstance;
  BE<u64> animListIDx;
  BE<u64> animListHolderID;
  u8 pad2[8];
  PhysicsDataStruct physicsData;
  u8 pad3[44];
  BE<u32> padWords[3];
  u8 pad4[4];

  xVec3 GetPos() const { return {Pos[0], Pos[1], Pos[2]}; }
  xVec3 GetOrientation() const { return {Orientation[0], Orientation[1], Orientation[2]}; }
  xVec3 GetScale() const { return {Scale[0], Scale[1], Scale[2]}; }
};
static_assert(sizeof(xEntAsset) == 264 && offsetof(xEntAsset, flags) == 16 && offsetof(xEntAsset, moreFlags) == 23 &&
              offsetof(xEntAsset, surfaceID) == 24 && offsetof(xEntAsset, Orientation) == 32 &&
              offsetof(xEntAsset, Pos) == 44 && offsetof(xEntAsset, Scale) == 56 &&
              offsetof(xEntAsset, modelInstance) == 72 && offsetof(xEntAsset, animListIDx) == 152 &&
              offsetof(xEntAsset, animListHolderID) == 160 && offsetof(xEntAsset, physicsData) == 176 &&
              offsetof(xEntAsset, padWords) == 248);

extern const Schema::Record kxEntAssetRecord;

}  // namespace Vuva

enum xEntFlag : u8 {
  eEntFlag_Visible = 0x01,
};

// Motion flags (pflags).
enum : u8 {
  kEntPFlagMove = 0x01,     // call the move function
  kEntPFlagPhysics = 0x02,  // apply the velocity
};

// Frame mode bits.
enum : u32 {
  kEntFrameDPos = 0x0002,    // dpos holds a position change
  kEntFrameDVel = 0x0008,    // dvel holds a velocity change
  kEntFrameRot = 0x0020,     // rot and drot hold a rotation
  kEntFrameEuler = 0x0400,   // the axis of rot holds Euler angles
  kEntFrameLocal = 0x0800,   // dpos and dvel are in the entity's axes
  kEntFrameRotFirst = 0x1000,
};

// Collision layers a scene gives its entities.
enum E_HAVOK_COLLIDE_FILTER_LAYER {
  eFixedLayer = 1,
  eKeyFrameObjLayer = 3,
  eDynamicSimpleObjLayer = 4,
  eNoCollisionLayer = 30,
};

enum RagdollState {
  RAGDOLL_OFF = 0,
  RAGDOLL_ON = 1,
  RAGDOLL_TRANSITION_ON = 2,
  RAGDOLL_TRANSITION_OFF = 3,
};

struct xRot {
  xVec3 axis;
  float angle;
};

// The motion gathered in one frame, for the entities that move (collision
// types 4 and 16).
struct xEntFrame {
  xMat4x3 oldmat;
  xVec3 oldvel;
  xRot oldrot;
  xRot drot;
  xRot rot;
  xVec3 dvel;
  xVec3 vel;
  u32 mode;
  xVec3 dpos;
  xMat4x3 accumRelMat;
};

struct xHavokPhysicsObject {
  u32 type;
  u32 packed;
  void* system;
};

class xEnt;
using xEntMoveFunction = void (*)(xEnt*, xScene*, float, xEntFrame*, xMat4x3*);
using xEntTranslateFunction = void (*)(xEnt*, xVec3*, xMat4x3*);

class xEnt : public xEffectAttachIntf {
 public:
  static constexpr unsigned kRTTID = 71;
  static constexpr u8 kClassBit = eClass_Ent;

  explicit xEnt(World::EntityHandleBase* handle) : xEffectAttachIntf(handle) { classBits |= kClassBit; }

  // The world matrix at the head of the model; without a model the shared
  // identity matrix (not to be written).
  xMat4x3* GetMat() const;
  // The position row of the matrix.
  const xVec3& GetPosition() const { return GetMat()->pos; }

  xMat4x3* DriveGetCurMat(int) override { return GetMat(); }
  bool DrivePrep(xJQEntity* driver) override;
  void DriveAttach(xJQEntity* passenger, unsigned flags, int newBone, int childBone) override;
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate, bool yaw,
                      float givenYaw, int bone, float) override;
  bool IsDrivable() override { return true; }
  zVazUruvinLink* DriveGetDriver() override { return vazUruvir; }
  void DriveSetDriver(zVazUruvinLink* link) override { vazUruvir = link; }

  World::xJQModelHandle* GetModelHandle() override { return &jqModel; }
  xMat4x3* GetAttachMat(int) override { return GetMat(); }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return &GetPosition(); }
  void* GetSurface() override { return nullptr; }

  // The collision layer the scene gives the entity at set-up.
  virtual E_HAVOK_COLLIDE_FILTER_LAYER GetSceneInitCollisionFilter();
  virtual void* EntHookNull1() { return nullptr; }
  virtual void EntHookNothing() {}
  // The centre of the model's bounding sphere (the origin without a model);
  // true when it came from the model.
  virtual bool GetCenterPos(Math::Vector& center);
  virtual void* EntHookNull2() { return nullptr; }
  // Would start and stop a ragdoll; no entity has one.
  virtual void RagdollStart() {}
  virtual void RagdollStop() {}
  virtual void SetInRagdollForDuration(float blendOutTime, float timeInRagdoll, bool inheritVelocity,
                                       RagdollCallbackListener* listener);
  // Nothing while the ragdoll is off, which it always is.
  virtual void UpdateRagdoll(float dt, int, bool);

  void GetSphereBoundCenter(xVec3* center);

  const Vuva::xEntAsset* asset = nullptr;
  E_HAVOK_COLLIDE_FILTER_LAYER storedCollisionLayer = eFixedLayer;
  u16 idx = 0;
  u16 moreFlags = 0;
  u8 flags = 0;  // xEntFlag
  u8 miscflags = 0;
  u8 subType = 0;
  u8 pflags = 0;
  u8 isCulled : 4 = 0;
  // 1 after a collision-on event, 2 after a collision-off event (delivery
  // sets it when the entity's event function ran).
  u8 collisionEventReceived : 4 = 0;
  u8 num_ffx = 0;
  u8 collType = 0;
  u8 chkby = 0;
  u8 penby = 0;
  u8 collisionOn : 2 = 0;
  xEntMoveFunction move = nullptr;
  xEntFrame* frame = nullptr;
  xEntTranslateFunction transl = nullptr;
  xFFX* ffx = nullptr;
  bool isDriving = false;
  zVazUruvinLink* vazUruvir = nullptr;  // the drive link the entity rides
  const Vuva::SurfaceGamePlay* pSurface = nullptr;
  xVec3 pRigidBodyPostScale{1.0f, 1.0f, 1.0f};
  xHavokPhysicsObject physicsObject{};
  void* user_data = nullptr;
  RagdollState ragdollState = RAGDOLL_OFF;
  bool ragdollInheritVelocity = false;
  float ragdollTotalBlendInTime = 0.0f;
  float ragdollTotalBlendOutTime = 0.0f;
  float ragdollCurrentBlendTime = 0.0f;
  float ragdollStateOnTimeRemaining = 0.0f;
  RagdollCallbackListener* ragdollListener = nullptr;
};

// The entity an object is: base flag 0x0020 set and an xEnt in fact; else
// null (loaded base flags alone never make an object an entity).
xEnt* xBaseAsEnt(xBase* b);

// From the asset: base, flags, sub-type, default translate; no motion, no
// frame; the subclass then sets collType and calls xEntInitForType.
void xEntInit(xEnt* ent, const Vuva::xEntAsset* asset);
// Frame and motion flags for collType: 2 none and no motion; 4 a frame and
// the move call; 16 a frame, the move call and velocity, no collision checks.
void xEntInitForType(xEnt* ent, xMat4x3& mat);
// Marks the object an entity and finds its surface.
void xEntSetup(xEnt* ent);
// Back to the asset's state at pos and Euler angles ang: base and flags, the
// matrix (scaled by the asset's Scale) into the model, which is evaluated
// once, visibility, the frame, the surface.
void xEntReset(xEnt* ent, const xVec3& pos, const xVec3& ang);
// The same at the asset's position and orientation.
void xEntReset(xEnt* ent);
// The asset found again by id (an edited one may have moved) and the entity
// set up from it again, keeping its frame.
void xEntDebugReset(xEnt* ent);

// Each frame: begin (animation, frame bookkeeping), physics, move, effect
// functions, end (the pose).
void xEntUpdate(xEnt* ent, xScene* scene, float dt);
void xEntBeginUpdate(xEnt* ent, xScene* scene, float dt);
void xEntApplyPhysics(xEnt* ent, xScene* scene, float dt);
void xEntMove(xEnt* ent, xScene* scene, float dt);
void xEntEndUpdate(xEnt* ent, xScene* scene, float dt);

inline bool xEntIsVisible(const xEnt* e) { return (e->flags & eEntFlag_Visible) != 0; }
// Sets or clears the visible flag; the model follows (shown only while the
// object is not hidden by BSP visibility).
void xEntShow(xEnt* e);
void xEntHide(xEnt* e);
// The model shown or hidden from the flag.
void xEntUpdateVisibility(xEnt* e);

// Makes passenger ride driver, relative to the parent frame (the inverse of
// parent is kept) and with the heading of the driver's own rotation.
void xEntDriveAttachTo(xEnt* driver, const xMat4x3* parent, World::xJQEntity* passenger, unsigned driveFlags,
                       int newBone, int childBone);

// Moves the model by dpos, or by dmat when given.
void xEntDefaultTranslate(xEnt* ent, xVec3* dpos, xMat4x3* dmat);
// The frame's rotation (mode 0x0020) into the matrix.
void xEntRotationToMatrix(xEntFrame* frame, xMat4x3* mat);
// The frame's position and velocity changes and rotation into the matrix.
void xEntMotionToMatrix(xEnt* ent, xEntFrame* frame, xMat4x3* mat);
// Turns the frame towards the direction target, at most speedLimit x dt
// radians; true when the turn is complete (or was not needed).
bool xEntTurnToFace(xEnt* ent, const xVec3* target, float speedLimit, float dt);

// The enabled bit and the visible bit.
void xEntSave(xEnt* ent, xSerial* s);
void xEntLoad(xEnt* ent, xSerial* s);

void xEntGetCenterFromAABB(const xEnt* ent, Math::Vector& center);
// The flags of the state the model's animation plays; 0 without one.
u32 xEntGetAnimFlags(const xEnt* ent);
