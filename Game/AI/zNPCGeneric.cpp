/*
 * Runs a template-driven NPC: activation builds its components, each tick drives them in a fixed
 * order, and events steer its head, jaw, overlay animations, move point and cover. Initialize has
 * to come before Activate, which refuses to run without the template set up there. Update advances
 * the head tracker, jaw and overlay trees, while two static callbacks, shared by all NPCs of this
 * type through sEntParams, apply their results to the pose around the building of the bone
 * matrices. Cover is a two-way link between the NPC and its spot, which SetCoverSpot keeps in step
 * with the blackboard.
 */
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCNetworking.h"

#include "Core/x/xAnimTable.h"
#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Engine/Entities/AnimNode.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/OverlayAnimationSetEntity.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCBTManager.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCSceneObjects.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zNPCType.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zCombat.h"
#include "Game/Camera/zCam.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunProgress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The effect started on a free spawner of the pool, on the NPC's model at
// the bone, and given back at once: it plays out and comes back by itself.
// Nothing when the pool has none free.
void PlayEventFX(xEffectAttachIntf* npc, xBase* effect, s32 bone) {
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("Event_NPCPlayFX");
  if (!spawn) return;
  FX::StartPooled(spawn, effect, npc, nullptr, nullptr, bone);
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(spawn);
}

// Compared with baseType in LookAt before the cast to xGroup, so only groups are opened for their
// first item.
constexpr u32 kBaseTypeGroup = 105;

// These ids are hashes of the event names, so the strings themselves are the contract with the
// senders: changing one here means the event is no longer recognised.
const u32 kEvLookAt = xStrHash("NPC Look At");
const u32 kEvLookAtCamera = xStrHash("NPC Look At Camera");
const u32 kEvLookEnd = xStrHash("NPC Look End");
const u32 kEvSetMovePoint = xStrHash("NPC Set Move Point");
const u32 kEvMoveTo = xStrHash("NPC Move To");
const u32 kEvPlayFX = xStrHash("NPC Play FX");
const u32 kEvJawOn = xStrHash("NPC Jawbone Animate On");
const u32 kEvJawOff = xStrHash("NPC Jawbone Animate Off");
// The overlay events carry the ids the actions, the voice-over queue and the
// players send.
const u32 kEvOverlaySwapSet = zEntEvents::AnimOverlaySwapSet;
const u32 kEvOverlayPlay = zEntEvents::AnimOverlayPlay;
const u32 kEvOverlayPlayNoSound = zEntEvents::AnimOverlayPlayNoSound;
const u32 kEvOverlayStop = zEntEvents::AnimOverlayStop;
const u32 kEvOverlayStopNoSound = zEntEvents::AnimOverlayStopNoSound;
const u32 kEvOverlayVOFinished = zEntEvents::AnimOverlayVOFinished;
const u32 kEvRandomDiffuse = xStrHash("NPC Set Random Diffuse Texture");
const u32 kEvSetCoverSettings = xStrHash("NPC Set Cover Settings");
const u32 kEvSetCoverSpot = xStrHash("NPC Set Cover Spot");
const u32 kEvAbortCover = xStrHash("NPC Abort Cover");

zNPCGeneric::Type gGenericType;
// Stays below gGenericType: static objects of one source file are initialised in order of
// definition, so the type is constructed before its address is registered.
const zNPCTypeRegistration gGenericRegistration(&gGenericType, eNPCType_NPCGeneric,
                                                Vuva::AnimationSet::NPC_TYPE_GENERIC, "NPCGeneric",
                                                &zNPCType::sAllocateNPC<zNPCGeneric>, zNPCGeneric::kRTTID);

template <class T>
T* EntityOfHandle(u64 uid) {
  // Gives null for a zero id, a missing manager, an unknown handle, a handle without an entity, or
  // an entity that is not a T. Callers need to test only the result.
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  return h ? dynamic_cast<T*>(h->GetEntity()) : nullptr;
}

CoverSettings CoverSettingsOf(const Vuva::NPCTemplate* t) {
  // Returns a copy, so that the cover settings event can change one NPC's values and leave the
  // template asset as it was. Without a template the struct's own defaults stand.
  CoverSettings s;
  if (!t) return s;
  s.CoverActions = t->CoverActions;
  s.CoverThreshold = t->CoverThreshold;
  s.KamikazeThreshold = t->KamikazeThreshold;
  s.FallbackThreshold = t->FallbackThreshold;
  s.MinCoverDistance = t->MinCoverDistance;
  s.MaxCoverDistance = t->MaxCoverDistance;
  s.MaxDistanceFromNpcToCoverSpot = t->MaxDistanceFromNpcToCoverSpot;
  return s;
}

}  // namespace

zNPCEntityParams zNPCGeneric::sEntParams;
// The number of rows is repeated by hand as hitReactionTableCount in Initialize, so a new row
// needs a change in both places.
const zNPCHitReactionTable zNPCGeneric::sNPCGenericHitReactionTable[2] = {
    {Vuva::eHitSourceGENERAL, eNPCHitReaction_Unknown},
    {Vuva::eHitSourceKNOCKBACK, eNPCHitReaction_Damage},
};

// --- Type -----------------------------------------------------------------------------------

void zNPCGeneric::Type::CreateAnimTable(xAnimTable* table) {
  if (!table) return;
  struct Row {
    const char* name;
    u32 flags;
  };
  static const Row kRows[] = {{"IDLE", 0}, {"MOVE", 0x10}, {"WALK", 0x10}, {"JOG", 0x10}, {"RUN", 0x10}};
  for (const Row& r : kRows)
    xAnimTableNewState(table, r.name, r.flags, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, 0, 0);
}

void zNPCGeneric::Type::InitTypeParameters() {
  // sEntParams is static, so one pair of callbacks serves all NPCs of this type. That is why they
  // are static functions that receive the NPC and cast it back.
  sEntParams.beforeAnimMatricesFn = &zNPCGeneric::BeforeAnimMatrices;
  sEntParams.afterAnimMatricesFn = &zNPCGeneric::AfterAnimMatrices;
}

// --- Life cycle -----------------------------------------------------------------------------

zNPCGeneric::zNPCGeneric(World::EntityHandleBase* handle) : zNPCBase(handle) { classBits |= kClassBit; }

void zNPCGeneric::Initialize(const zNPCStatus*) {
  SetParameters(&sEntParams);
  // A zero id, or no asset at all, means that no template is set up. npcTemplate then stays as it
  // was, and Activate decides whether the NPC may run.
  const u64 templateUid = npcAsset ? static_cast<u64>(npcAsset->NPCTemplate) : 0;
  if (templateUid) SetUpTemplate(templateUid);
  if (npcTemplate) {
    npcTemplate->combatParams.hitReactionTable = sNPCGenericHitReactionTable;
    npcTemplate->combatParams.hitReactionTableCount = 2;
  }
  InitLean();
  voQueue.SetOwner(this);
  SetTeamNumberFromAsset();
  headTracker.Reset();
  jawFlapper.Reset();
}

bool zNPCGeneric::Activate(const zNPCStatus*) {
  if (!npcTemplate || !npcTemplate->templateAsset) {
    // The flag limits the report to the first refusal, so repeated attempts to activate the same
    // NPC do not fill the log.
    if (!reportedNoTemplate) {
      reportedNoTemplate = true;
      OSReport("zNPCGeneric: NPC %016llx has no template; it is not activated\n", static_cast<unsigned long long>(id));
      char what[96];
      std::snprintf(what, sizeof what, "NPC %016llx to be activated (its template is missing)",
                    static_cast<unsigned long long>(id));
      Platform::RunProgress::Waiting(what);
    }
    return false;
  }
  const Vuva::NPCTemplate* t = npcTemplate->templateAsset;
  // The components of this NPC: its tree, its steering, its combat when the
  // template names a combat record, its perception (inert when the
  // character names no perception asset), its networking and its effects
  // (the character asset's named effects and damage-effect table).
  if (!npcLogic) npcLogic = zNPCPool::Create<zNPCBTManager>(Memory::eFactoryMemType_NPCLogic);
  // Each component is created only while its pointer is null, so activating again keeps the ones
  // that already exist.
  if (!npcSteering) npcSteering = zNPCPool::Create<zNPCSingleSteering>(Memory::eFactoryMemType_NPCSteering);
  // With CombatAsset 0 the NPC has no combat component, and CalculateBestCoverSpot then finds no
  // cover for it because there are no hit points to judge by.
  if (!npcCombat && t->CombatAsset != 0) npcCombat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
  if (!npcPerception) npcPerception = zNPCPool::Create<zNPCPerception>(Memory::eFactoryMemType_NPCPerception);
  if (!npcNetworking) npcNetworking = zNPCPool::Create<zNPCNetworking>(Memory::eFactoryMemType_NPCNetworking);
  if (!npcFX) npcFX = zNPCPool::Create<zNPCFX>(Memory::eFactoryMemType_NPCFX);
  // Stands outside the creation test so that a combat component kept from an earlier activation is
  // also pointed at the current template's parameters.
  if (npcCombat) npcCombat->SetParameters(&npcTemplate->combatParams);

  flying = npcTemplate->IsFlying();
  hovering = npcTemplate->IsHovering();
  collectible = npcTemplate->IsCollectible();

  headTrackEnabled = t->EnableHeadTracking != 0;
  headTrackData.Reset(t->History);
  headTrackLookAtCamera = false;
  headTrackTargetID = 0;
  headTracker.Reset();
  if (headTrackEnabled) {
    const zNPCHeadTrackParams& h = npcTemplate->headTrackParams;
    // The template's aim offset is a height above the model's origin.
    headTracker.InitBoneTracker(h.firstBone, h.lastBone, h.facingDirBone,
                                xVec3{0.0f, static_cast<float>(h.aimStartBoneOffset), 0.0f});
    headTracker.SetLimits(h.minPitch, h.maxPitch, h.minYaw, h.maxYaw, h.stopTrackingDistance,
                          h.stopTrackingWhenClipped);
    headTracker.SetYawOnlyMode(h.yawOnlyMode);
    headTrackingOn = true;
  } else {
    headTrackingOn = false;
  }
  jawFlapper.Reset();
  // These are the character's default jaw settings. A later jaw event initialises the flapper
  // again with its own values.
  if (characterAsset) jawFlapper.Init(Model(), *characterAsset->GetJawFlapParams());
  // A plain assignment, which does not touch the old spot's npcAtThisSpot. It relies on
  // DeactivateNPC having released any earlier spot.
  coverSpot = nullptr;
  coverSettings = CoverSettingsOf(t);
  return true;
}

void zNPCGeneric::DeactivateNPC(zNPCStatus*) {
  if (recyclable) {
    if (activated && !alive) zNPCGenericPool::ReturnToPoolFixupDead(id);
    RecyclableNpcUninit();
    // Cleared before the object goes back to the pool, so that its next use does not start with
    // this NPC's overlay sets.
    overlayAnimSet = overlaySubAnimSet = nullptr;
    zNPCGenericPool::ReturnToPool(this);
  }
  // The spot's link back is cleared too, or the spot would go on counting as taken by an inactive
  // NPC. Unlike SetCoverSpot, this writes nothing to the blackboard.
  if (coverSpot) {
    coverSpot->npcAtThisSpot = nullptr;
    coverSpot = nullptr;
  }
}

void zNPCGeneric::Uninitialize(zNPCStatus*) {
  // The template is this NPC's own pool object and ends with it. Clearing the pointer makes a
  // second call do nothing and makes Activate refuse until Initialize has run again.
  if (!npcTemplate) return;
  zNPCPool::Destroy(npcTemplate);
  npcTemplate = nullptr;
}

void zNPCGeneric::NPCReset() {
  // Stops whatever is playing but keeps both sets assigned, so later play events still work
  // without another swap event.
  if (overlayAnimSet) {
    if (overlaySubAnimSet) overlaySubAnimSet->StopOverlayAnimationGroup(eOverlayGroup_All, this);
    overlayAnimSet->StopOverlayAnimationGroup(eOverlayGroup_All, this);
  }
  voQueue.Reset();
}

// --- The tick -------------------------------------------------------------------------------

xVec3 zNPCGeneric::DeclumpingPush() const {
  // Sums a horizontal push away from each nearby NPC. The result is zero without a behaviour tree
  // client or while declumping is disabled on the blackboard.
  xVec3 push{0, 0, 0};
  const zBTClient* client = GetBTClient();
  if (!client) return push;
  float range = 8.0f, force = 1500.0f;
  int enabled = 0;
  client->blackboard.Read(NPC_VAR_DECLUMPING_PUSH_RANGE, range);
  client->blackboard.Read(NPC_VAR_DECLUMPING_FORCE, force);
  client->blackboard.Read(NPC_VAR_DECLUMPING_ENABLED, enabled);
  // The range test also protects the division by range below.
  if (!enabled || range <= 0.0f) return push;
  const xVec3 self = GetPosition();
  zForEachSceneObjectOfType(Util::RTTID_NPC_Base, [&](xBase* o) {
    auto* other = dynamic_cast<zNPCBase*>(o);
    if (!other || other == this) return;
    if (other->npcUpdateLOD.CheckLOD().result == 1) return;  // not updated this frame
    xVec3 d = self - other->GetPosition();
    // Dropping the height before measuring means that the push never lifts or lowers the NPC, and
    // that a difference in height does not weaken it.
    d.y = 0.0f;
    const float len = d.NormalizeSafe();
    // The push falls off linearly with distance. With range 8 and force 1500, a neighbour 2 units
    // away adds 1500 * (8 - 2) / 8 = 1125, and one at 8 or more adds nothing. Contributions add as
    // vectors, so equal neighbours on opposite sides cancel out.
    if (len < range) push += d * (force * (range - len) / range);
  });
  return push;
}

void zNPCGeneric::Update(float dt) {
  PreUpdateAllComponents(dt);
  if (npcSteering) {
    // Measured before the tree runs, so the push comes from where the NPCs stand at this point of
    // the tick and not from moves the tree is about to make.
    const xVec3 push = DeclumpingPush();
    if (push.length2() > 0.0f) npcSteering->ApplyExternalForce(push);
  }
  // The tree runs before the head, jaw and overlays, so a change it makes to them directly is
  // picked up in the same tick.
  if (npcLogic) npcLogic->Update(dt);
  HeadTrackingUpdate(dt);
  JawFlappingUpdate(dt);
  // The voice-over queue advances only while a main overlay set is assigned. OverlaySwapSet resets
  // the queue whenever it drops that set, so no entries wait behind for the next one.
  if (overlayAnimSet) {
    if (overlaySubAnimSet) overlaySubAnimSet->GetRootNode()->Update(dt);
    overlayAnimSet->GetRootNode()->Update(dt);
    voQueue.Update(dt);
  }
  PostUpdateAllComponents(dt);
}

// --- Head tracking --------------------------------------------------------------------------

void zNPCGeneric::HeadTrackingStart() {
  // Does nothing when tracking is already on, so a repeated start does not drop the current
  // target. A template with head tracking disabled cannot be overruled here.
  if (headTrackingOn || !headTrackEnabled) return;
  headTracker.Reset();
  headTrackingOn = true;
  headTrackData.ClearLookAt();
  headTrackTargetID = 0;
}

void zNPCGeneric::HeadTrackingStop() {
  headTrackingOn = false;
  headTrackData.ClearLookAt();
  headTrackTargetID = 0;
}

void zNPCGeneric::HeadTrackingUpdate(float dt) {
  // The tracker first advances with the aim it was given on the last tick; the new aim is handed
  // over at the end of this method.
  headTracker.Update(dt);
  // An override entity wins over the camera. With neither, no new focus is set and the point of
  // interest comes from what headTrackData already holds.
  if (xEnt* target = headTrackData.GetHeadTrackOverrideEnt()) {
    xVec3 focus = target->GetPosition();
    // For another NPC the focus is its bound centre instead of its position, which serves for
    // other entities.
    if (const auto* npc = dynamic_cast<const zNPCEntity*>(target)) npc->GetBoundCenter(focus);
    // A requested blend reset is passed on once and then cleared. Left set, it would restart the
    // blend on each tick and the head would not settle on its target.
    headTrackData.HeadTrackingSetFocusVec(&focus, headTrackData.ShouldResetBlend());
    headTrackData.ClearResetBlendInfo();
  } else if (headTrackLookAtCamera) {
    if (const zCam* cam = zViewportGetCamera(0)) headTrackData.HeadTrackingSetFocusVec(&cam->mat.pos, false);
  }
  xVec3 poi;
  headTrackData.GetPOI(poi);
  if (headTrackData.IsHeadTrackingOn()) {
    xVec3 target;
    headTrackData.CalcInterpTargetPos(poi, target);
    headTracker.LookAtLocation(target, headTrackData.headTrackBlendToLookAt, false);
  }
}

void zNPCGeneric::BeforeAnimMatrices(zNPCEntity* npc, xAnimPlay*, xQuat* rotations, xVec3* scales,
                                     xVec3* translations, int boneCount) {
  // Overlays come first and the jaw last, so the jaw movement lies on top of the overlay pose
  // instead of being overwritten by it.
  auto* self = dynamic_cast<zNPCGeneric*>(npc);
  if (!self) return;
  if (self->overlayAnimSet) {
    // The overlay trees layered over the body's pose, in place.
    auto* rot = reinterpret_cast<float*>(rotations);
    auto* scale = reinterpret_cast<float*>(scales);
    auto* tran = reinterpret_cast<float*>(translations);
    constexpr int kStride = static_cast<int>(sizeof(xVec3));
    const World::AnimRSTNode pose(rot, scale, tran, kStride, boneCount);
    const World::xJQModel* model = self->Model();
    const Graphics::Skeleton* skeleton = model ? xModelRender().GetSkeleton(*model) : nullptr;
    // The main set is evaluated before the sub set into the same arrays, so the sub set layers
    // over the main set's result.
    for (OverlayAnimationSetEntity* set : {self->overlayAnimSet, self->overlaySubAnimSet})
      if (set) set->GetRootNode()->EvaluateX(pose, skeleton, rot, scale, tran, kStride, boneCount);
  }
  self->jawFlapper.ApplyBoneModificationBeforeAnimatrices(self->Model(), rotations, boneCount);
}

void zNPCGeneric::AfterAnimMatrices(zNPCEntity* npc, xAnimPlay* play, Math::Matrix43* skinMatrices, xQuat*, xVec3*,
                                    xVec3*, int) {
  // The head turn works on finished matrices, so it comes on top of the body, overlay and jaw
  // poses, which are all applied to the bone rotations earlier.
  if (auto* self = dynamic_cast<zNPCGeneric*>(npc))
    self->headTracker.ApplyBoneModificationAfterAnimatrices(play, skinMatrices);
}

// --- Overlays -------------------------------------------------------------------------------

OverlayAnimationSetEntity* zNPCGeneric::SetHolding(u32 animId) const {
  // The main set wins when both sets hold the animation; null means that neither does.
  if (overlayAnimSet && overlayAnimSet->OverlayAnimExists(animId)) return overlayAnimSet;
  if (overlaySubAnimSet && overlaySubAnimSet->OverlayAnimExists(animId)) return overlaySubAnimSet;
  return nullptr;
}

bool zNPCGeneric::GetIsOverlayAnimationPlaying(unsigned animId, bool checkVO) {
  if (!overlayAnimSet) return false;
  for (OverlayAnimationSetEntity* set : {overlayAnimSet, overlaySubAnimSet}) {
    if (!set || !set->OverlayAnimExists(animId)) continue;
    // With checkVO set, a voice-over animation is judged by the queue instead of by the set. If
    // the first set holds the animation but it is not playing, the second is still asked.
    const bool playing = set->IsOverlayAnimVO(animId) && checkVO ? voQueue.IsPlayingVO(animId)
                                                                  : set->OverlayAnimIsPlaying(this, animId);
    if (playing) return true;
  }
  return false;
}

void zNPCGeneric::StopOverlayGroup(u32 group) {
  // The caller must have checked overlayAnimSet; only the sub set is optional here.
  overlayAnimSet->StopOverlayAnimationGroup(static_cast<eOverlayGroup>(group), this);
  if (overlaySubAnimSet) overlaySubAnimSet->StopOverlayAnimationGroup(static_cast<eOverlayGroup>(group), this);
}

void zNPCGeneric::OverlaySwapSet(const Vuva::EventAny* params) {
  // The old sets are stopped before their pointers are dropped, since afterwards this NPC has no
  // way to reach what they are playing.
  if (overlayAnimSet) {
    StopOverlayGroup(eOverlayGroup_All);
    voQueue.Reset();
    overlayAnimSet = overlaySubAnimSet = nullptr;
  }
  // An event without parameters just removes the sets. An id that finds nothing leaves a null
  // pointer, and without a main set the play and stop events are ignored even if the sub set was
  // found.
  if (!params) return;
  overlayAnimSet = EntityOfHandle<OverlayAnimationSetEntity>(params->U64(0));
  overlaySubAnimSet = EntityOfHandle<OverlayAnimationSetEntity>(params->U64(8));
}

void zNPCGeneric::OverlayPlay(const Vuva::EventAny* params) {
  if (!overlayAnimSet || !params) return;
  // Parameter layout: animation id at byte 0, flags at 4 and 5, a flag at 6 that only voice-overs
  // use, and floats at 8 and 12 that only direct playing uses.
  const u32 animId = params->U32(0);
  OverlayAnimationSetEntity* target = overlayAnimSet;
  u64 sound = 0;
  s32 priority = 0;
  float timeOut = 0.0f;
  bool isVO = false;
  // The sub set is asked only when the main set does not know the animation. It then becomes the
  // target even if it does not know it either.
  if (!overlayAnimSet->GetOverlayAnimVOData(animId, sound, priority, timeOut, isVO) && overlaySubAnimSet) {
    overlaySubAnimSet->GetOverlayAnimVOData(animId, sound, priority, timeOut, isVO);
    target = overlaySubAnimSet;
  }
  // A voice-over is handed to the queue with its sound, priority and timeout and is not started
  // here.
  if (isVO) {
    voQueue.AddEntry(animId, zVOQueue::FindSound(sound), static_cast<u32>(priority), timeOut, params->Bool(6));
    return;
  }
  target->PlayOverlayAnimation(animId, this, true, -1.0f, params->Bool(4), params->Bool(5), params->F32(8),
                               params->F32(12));
}

void zNPCGeneric::OverlayPlayNoSound(const Vuva::EventAny* params) {
  // The layout differs from OverlayPlay: a float at byte 4 and flags at 8 and 9, with the last two
  // arguments fixed at 0.15. An animation in neither set is ignored, and voice-overs bypass the
  // queue.
  if (!overlayAnimSet || !params) return;
  const u32 animId = params->U32(0);
  if (OverlayAnimationSetEntity* set = SetHolding(animId))
    set->PlayOverlayAnimation(animId, this, false, params->F32(4), params->Bool(8), params->Bool(9), 0.15f, 0.15f);
}

// --- Events ---------------------------------------------------------------------------------

void zNPCGeneric::LookAt(const Vuva::EventAny* params) {
  // Both are cleared first, so a new look-at replaces an earlier target and also ends looking at
  // the camera.
  headTrackTargetID = 0;
  headTrackLookAtCamera = false;
  xBase* target = params ? zSceneFindObjectOrAsset(params->U64(0)) : nullptr;
  // A group stands for its first item only. If that item is null or not an entity, the cast below
  // gives null and the override is cleared, just as for an unknown id.
  if (target && target->baseType == kBaseTypeGroup)
    if (auto* group = dynamic_cast<xGroup*>(target)) target = group->GetItem(0);
  auto* ent = dynamic_cast<xEnt*>(target);
  if (ent) {
    headTrackData.SetHeadTrackOverrideEnt(ent);
    headTrackTargetID = ent->id;
  } else {
    headTrackData.SetHeadTrackOverrideEnt(nullptr);
  }
}

void zNPCGeneric::JawOn(const Vuva::EventAny* params) {
  if (!params) return;
  const u16 firstBone = params->U16(0);
  const Vuva::JawFlapParams* character = characterAsset ? characterAsset->GetJawFlapParams() : nullptr;
  // Bone 0 in the event means the character's own jaw bone. With JawRootBone 12, an event bone of
  // 7 gives 7 and an event bone of 0 gives 12; without a character asset it stays 0.
  const int jawBone = firstBone > 0 ? firstBone : (character ? static_cast<int>(character->JawRootBone) : 0);
  jawFlapper.Init(Model(), jawBone, zJawFlapperNS::JAWBONE_TALK, character ? static_cast<int>(character->Orientation) : 0);
  // The event carries its limits in degrees and the flapper gets radians, so 30 becomes about
  // 0.524.
  jawFlapper.SetJawLimits(params->F32(8) * xDEG2RAD, params->F32(12) * xDEG2RAD, -1.0f, -1.0f);
  jawFlapper.SetJawCyclePeriod(params->F32(16), -1.0f, -1.0f, -1.0f);
  jawFlapper.jawAnimationType = static_cast<zJawFlapperNS::JawBoneMovementType>(params->U32(4));
  // The effect is optional: a zero id at byte 24 skips it, and the bone at byte 32 is then not
  // read.
  if (const u64 fx = params->U64(24)) jawFlapper.SetupFXAtBone(zSceneFindObject(fx), params->S32(32));
  // Comes last so that the jaw starts with the limits, period, movement type and effect set above.
  jawFlapper.Start();
}

void zNPCGeneric::WriteToBlackboard(const Vuva::EventAny* params) {
  zBTClient* client = GetBTClient();
  if (!client || !params) return;
  // Zeroed first, and the copy is capped at the smaller of the two sizes, so a short event leaves
  // the remaining fields zero and a long one cannot write past the payload.
  Vuva::BlackboardWritePayload payload{};
  const u32 n = params->Size() < sizeof(payload) ? params->Size() : static_cast<u32>(sizeof(payload));
  std::memcpy(&payload, params->Bytes(), n);
  client->blackboard.Write(&payload);
  // The flag is the byte right after the payload, so a change in the size of
  // BlackboardWritePayload also moves where senders must put it.
  if (params->U8(sizeof(payload)) == 1) client->blackboard.SetLODPersistent(payload.WriteTo, true);
}

void zNPCGeneric::SetCoverSpotEvent(const Vuva::EventAny* params) {
  zCoverSpot* spot = params ? EntityOfHandle<zCoverSpot>(params->U64(0)) : nullptr;
  // A spot that already has an NPC, this one included, is not taken over. The NPC chooses its best
  // cover instead and leaves its present spot only for one at least 15 better. Targets are
  // refreshed first because the choice depends on whether there is a main target.
  if (spot && spot->npcAtThisSpot) {
    if (npcPerception) npcPerception->UpdateTargetList();
    UpdateCover(15.0f, false);
    return;
  }
  // An unknown id or missing parameters arrive here as null, which makes the NPC leave its cover.
  SetCoverSpot(spot);
}

void zNPCGeneric::SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) {
  // The look-at and blackboard events return at once and never reach the base class. The events
  // handled further down also go on to zNPCBase at the end.
  if (event == kEvLookAt) {
    LookAt(params);
    return;
  }
  if (event == kEvLookAtCamera) {
    headTrackTargetID = 0;
    headTrackLookAtCamera = true;
    return;
  }
  if (event == kEvLookEnd) {
    headTrackTargetID = 0;
    headTrackLookAtCamera = false;
    headTrackData.ClearLookAt();
    return;
  }
  if (event == eNPCEvent_NPCWriteToBlackboard) {
    WriteToBlackboard(params);
    return;
  }
  if (event == kEvSetMovePoint || event == kEvMoveTo) {
    // An object that is not a move point casts to null, so the move point is then set to null.
    if (params) SetNPCMovePoint(dynamic_cast<xMovePoint*>(zSceneFindObject(params->U64(0))));
  } else if (event == kEvPlayFX) {
    xBase* fx = params ? zSceneFindObject(params->U64(0)) : nullptr;
    // A negative bone plays nothing: an effect started by this event must have a bone to attach
    // to.
    if (fx && params->S32(8) >= 0) PlayEventFX(this, fx, params->S32(8));
  } else if (event == kEvJawOn) {
    JawOn(params);
  } else if (event == kEvJawOff) {
    jawFlapper.Stop();
  } else if (event == kEvOverlaySwapSet) {
    OverlaySwapSet(params);
  } else if (event == kEvOverlayPlay) {
    OverlayPlay(params);
  } else if (event == kEvOverlayPlayNoSound) {
    OverlayPlayNoSound(params);
  } else if (event == kEvOverlayStop) {
    if (overlayAnimSet && params) {
      const u32 group = params->U32(0);
      // The voice-over group is stopped by emptying the queue, the other groups through the sets.
      // The no-sound stop event below makes no such distinction and sends the voice-over group to
      // the sets as well.
      if (group == eOverlayGroup_VoiceOver)
        voQueue.Reset();
      else
        StopOverlayGroup(group);
    }
  } else if (event == kEvOverlayStopNoSound) {
    if (overlayAnimSet && params) StopOverlayGroup(params->U32(0));
  } else if (event == kEvOverlayVOFinished) {
    if (overlayAnimSet && params)
      if (OverlayAnimationSetEntity* set = SetHolding(params->U32(0))) set->OverlayVOHasFinished(params->U32(0), this);
  } else if (event == kEvRandomDiffuse) {
    SetDiffuseTexture(0, static_cast<unsigned>(rand()));
  } else if (event == kEvSetCoverSettings) {
    if (params) {
      coverSettings.CoverActions = params->U32(0);
      coverSettings.CoverThreshold = params->F32(4);
      coverSettings.KamikazeThreshold = params->F32(8);
      coverSettings.FallbackThreshold = params->F32(12);
      coverSettings.MinCoverDistance = params->F32(16);
      coverSettings.MaxCoverDistance = params->F32(20);
      coverSettings.MaxDistanceFromNpcToCoverSpot = params->F32(24);
    }
    // The present spot was chosen under the old settings, so it is given up and the next cover
    // update chooses afresh. This happens even when the event carries no settings.
    SetCoverSpot(nullptr);
  } else if (event == kEvSetCoverSpot) {
    SetCoverSpotEvent(params);
  }
  zNPCBase::SystemEvent(from, to, event, params);
}

// --- Cover ----------------------------------------------------------------------------------

zCoverSpot* zNPCGeneric::CalculateBestCoverSpot(float improvementNeededToSwitch, bool ignoreTarget) {
  if (!npcCombat) return nullptr;
  const float maxHP = npcCombat->GetMaxHitPoints();
  // Health as a percentage; a maximum of 0 counts as 0 percent. For example, 30 of 120 hit points
  // gives 25. With thresholds of 50 for cover, 30 for fallback and 10 for kamikaze, 25 seeks cover
  // in the fallback state, while 60 and 10 both give no cover.
  const float p = maxHP > 0.0f ? 100.0f * npcCombat->GetCurHitPoints() / maxHP : 0.0f;
  if (p > coverSettings.CoverThreshold) return nullptr;
  if (p <= coverSettings.KamikazeThreshold) return nullptr;
  inFallbackState = p <= coverSettings.FallbackThreshold;
  // Without a main target there is nothing to rate a spot against, so the target is ignored
  // whatever the caller asked for.
  if (!ignoreTarget && !(npcPerception && npcPerception->GetMainTarget())) ignoreTarget = true;

  // A spot marked StayHere is kept without looking at the others, as long as it is enabled and its
  // value is still valid.
  if (coverSpot && coverSpot->asset && coverSpot->asset->StayHere && xBaseIsEnabled(coverSpot) &&
      coverSpot->GetValue(this, ignoreTarget) != kInvalidCoverValue)
    return coverSpot;

  zCoverSpot* best = nullptr;
  float bestValue = kInvalidCoverValue, currentValue = kInvalidCoverValue;
  zForEachSceneObjectOfType(zCoverSpot::kRTTID, [&](xBase* o) {
    auto* spot = dynamic_cast<zCoverSpot*>(o);
    if (!spot) return;
    const float v = spot->GetValue(this, ignoreTarget);
    // Noted before invalid values are filtered out, so the comparison after the loop also works
    // when the present spot has become invalid.
    if (spot == coverSpot) currentValue = v;
    if (v <= kInvalidCoverValue) return;
    // The strict comparison means that the first spot found wins a tie.
    if (!best || v > bestValue) {
      best = spot;
      bestValue = v;
    }
  });
  // The margin stops the NPC from running back and forth between spots of similar value. With a
  // margin of 15 and a present value of 40, a best value of 50 keeps the spot and 56 switches.
  // When no spot is valid, best is null and cover is given up.
  if (coverSpot && best && best != coverSpot)
    return bestValue - currentValue >= improvementNeededToSwitch ? best : coverSpot;
  return best;
}

void zNPCGeneric::UpdateCover(float improvementNeededToSwitch, bool ignoreTarget) {
  // A null choice is passed on too, so the NPC leaves its spot once its health or the lack of a
  // valid spot rules cover out.
  SetCoverSpot(CalculateBestCoverSpot(improvementNeededToSwitch, ignoreTarget));
}

void zNPCGeneric::SetCoverSpot(zCoverSpot* spot) {
  if (spot == coverSpot) return;
  // Sent only when moving from one spot directly to another, and while the old spot is still
  // linked. Entering cover from the open or leaving it altogether sends nothing.
  if (coverSpot && spot) zEntEvent(this, this, kEvAbortCover);
  // The old spot is freed before the new one is claimed, so this NPC is never listed at both.
  if (coverSpot) coverSpot->npcAtThisSpot = nullptr;
  if (spot) spot->npcAtThisSpot = this;
  coverSpot = spot;
  if (zBTClient* client = GetBTClient()) {
    // On leaving cover only NPC_VAR_IN_COVER changes and the last spot's id stays on the
    // blackboard, so readers must check NPC_VAR_IN_COVER before using it.
    if (spot) client->blackboard.Write<Vuva::uid>(NPC_VAR_COVER_SPOT, Vuva::uid{spot->id});
    client->blackboard.Write<int>(NPC_VAR_IN_COVER, spot ? 1 : 0);
  }
}

bool zNPCGeneric::CoverActionHasLosToTarget(u32 action, bool checkLOS) const {
  // Without a spot the answer is false, as in the three queries below. The const_cast is there
  // because the spot's methods take a non-const NPC.
  return coverSpot && coverSpot->CoverActionHasLineOfSightToTarget(const_cast<zNPCGeneric*>(this),
                                                                   static_cast<Vuva::eCoverAction>(action), checkLOS);
}

bool zNPCGeneric::IsCoverCompromised() const {
  return coverSpot && coverSpot->IsCompromised(const_cast<zNPCGeneric*>(this));
}

bool zNPCGeneric::IsCoverSemiCompromised() const {
  return coverSpot && coverSpot->IsSemiCompromised(const_cast<zNPCGeneric*>(this));
}

bool zNPCGeneric::IsCoverFlankedAround() const {
  return coverSpot && coverSpot->IsFlankedAround(const_cast<zNPCGeneric*>(this));
}

// --- Asset factory --------------------------------------------------------------------------

World::Entity* Vuva::NPCGeneric::Create(World::EntityHandleBase* handle, NPCAsset* asset) {
  return zNPCManager::CreateNPC(handle, asset);
}

// Registered during static initialisation, which lets the entity system create this type from its
// RTTID. The asset arrives untyped, so the cast holds only while this id is used with NPCAsset
// data.
static const Util::RTTID_Registrar gNPCGenericRegistrar(
    Util::RTTID_NPCGeneric, nullptr, [](World::EntityHandleBase* handle, void* asset) -> World::Entity* {
      return Vuva::NPCGeneric::Create(handle, static_cast<Vuva::NPCAsset*>(asset));
    });
