// The one concrete NPC class: every NPC asset of the generic type becomes
// one, the trainer and the two partners of each exercise studio included.
// It fills the base's life-cycle hooks, creates the NPC's logic (its
// behaviour tree) and steering components at activation, runs the
// per-frame tick (components, declumping, tree, head tracking, jaw,
// overlay animations and voice-over), handles the NPC events (look-at, move
// point, effects, blackboard writes, jaw, overlays, diffuse texture, cover)
// and owns the head tracker, the jaw flapper, the cover state, the overlay
// sets and the voice-over queue.
//
//   zNPCBase* npc = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric)->allocateNPCFunction(handle);
//   ... XBaseInit, BaseInitialize (Initialize: template, lean, team) ...
//   npc->BaseActivate(false);     // logic and steering; the tree starts
//   npc->BaseUpdate(dt);          // the tick below
//
// A generic NPC without a template skips the template steps and is never
// activated (activation answers false, reported once). The perception,
// effects, combat and networking components come with their own areas; until
// then none is created and the paths for a missing one apply. Main thread
// only.
#pragma once

#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCType.h"
#include "Game/Player/zBoneTracker.h"
#include "Game/Player/zJawFlapper.h"
#include "Game/Sound/zVOQueue.h"

class zCoverSpot;
class OverlayAnimationSetEntity;

// The NPC's cover settings (thresholds in percent of the maximum hit
// points, distances in metres, a mask of eCoverAction bits; 0 for any
// action).
struct CoverSettings {
  u32 CoverActions = 0;
  float CoverThreshold = 0.0f;
  float KamikazeThreshold = 0.0f;
  float FallbackThreshold = 0.0f;
  float MinCoverDistance = 0.0f;
  float MaxCoverDistance = 0.0f;
  float MaxDistanceFromNpcToCoverSpot = 0.0f;
};

class zNPCGeneric : public zNPCBase {
 public:
  static constexpr unsigned kRTTID = 287;
  static constexpr u8 kClassBit = eClass_NPCGeneric;
  static constexpr float kInvalidCoverValue = -100000.0f;

  struct Type : zNPCType {
    // "IDLE" (flags 0), "MOVE", "WALK", "JOG", "RUN" (flags 0x10), speed 1.
    void CreateAnimTable(xAnimTable* table) override;
    // The two animation-matrix callbacks into sEntParams.
    void InitTypeParameters() override;
  };

  explicit zNPCGeneric(World::EntityHandleBase* handle);

  // --- Life cycle (the base's hooks) ---
  void NPCReset() override;
  void Initialize(const zNPCStatus* status) override;
  bool Activate(const zNPCStatus* status) override;
  void DeactivateNPC(zNPCStatus* status) override;
  void Uninitialize(zNPCStatus* status) override;
  void Update(float dt) override;
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override;
  virtual bool GetIsOverlayAnimationPlaying(unsigned animId, bool checkVO);

  // The push that declumping gives this NPC from the other NPCs of the
  // scene (range and force from its blackboard); zero when disabled or
  // without a client.
  xVec3 DeclumpingPush() const;

  // --- Head tracking and jaw ---
  void HeadTrackingStart();
  void HeadTrackingStop();
  void HeadTrackingPause() { headTrackData.Pause(); }
  void HeadTrackingResume() { headTrackData.Resume(); }
  void HeadTrackingUpdate(float dt);
  void JawFlappingUpdate(float dt) { jawFlapper.Update(dt); }
  static void BeforeAnimMatrices(zNPCEntity* npc, xAnimPlay* play, xQuat* rotations, xVec3* scales,
                                 xVec3* translations, int boneCount);
  static void AfterAnimMatrices(zNPCEntity* npc, xAnimPlay* play, Math::Matrix43* skinMatrices, xQuat* rotations,
                                xVec3* scales, xVec3* translations, int boneCount);

  // --- Cover ---
  // The best cover spot of the scene for this NPC (or the one it holds);
  // none without combat, above CoverThreshold or at KamikazeThreshold and
  // below.
  zCoverSpot* CalculateBestCoverSpot(float improvementNeededToSwitch, bool ignoreTarget);
  // Looks for cover again (the improvement a new spot needs).
  virtual void UpdateCover(float improvementNeededToSwitch, bool ignoreTarget);
  void SetCoverSpot(zCoverSpot* spot);
  zCoverSpot* GetCoverSpot() const { return coverSpot; }
  bool CoverActionHasLosToTarget(u32 action, bool checkLOS) const;
  bool IsCoverCompromised() const;
  bool IsCoverSemiCompromised() const;
  bool IsCoverFlankedAround() const;

  static zNPCEntityParams sEntParams;
  static const zNPCHitReactionTable sNPCGenericHitReactionTable[2];

  zBoneTracker headTracker;
  zHeadTrackData headTrackData;
  bool headTrackEnabled = false;
  bool headTrackingOn = false;
  bool headTrackLookAtCamera = false;
  u64 headTrackTargetID = 0;
  zJawFlapper jawFlapper;
  zCoverSpot* coverSpot = nullptr;
  bool inFallbackState = false;
  CoverSettings coverSettings;
  OverlayAnimationSetEntity* overlayAnimSet = nullptr;
  OverlayAnimationSetEntity* overlaySubAnimSet = nullptr;
  zVOQueue voQueue;
  bool reportedNoTemplate = false;

 private:
  void LookAt(const Vuva::EventAny* params);
  void JawOn(const Vuva::EventAny* params);
  void OverlaySwapSet(const Vuva::EventAny* params);
  void OverlayPlay(const Vuva::EventAny* params);
  void OverlayPlayNoSound(const Vuva::EventAny* params);
  void StopOverlayGroup(u32 group);
  void WriteToBlackboard(const Vuva::EventAny* params);
  void SetCoverSpotEvent(const Vuva::EventAny* params);
  // The first of the main and sub set that holds the animation, or null.
  OverlayAnimationSetEntity* SetHolding(u32 animId) const;
};

// The asset factory of generic NPC assets: the NPC manager builds the NPC
// through its type.
namespace Vuva {
struct NPCGeneric {
  static World::Entity* Create(World::EntityHandleBase* handle, NPCAsset* asset);
};
}  // namespace Vuva
