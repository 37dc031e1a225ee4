/*
 * Reads NPC animation, facing and presentation actions out of a behaviour-tree asset and runs them
 * on the action's NPC. The tables at the top describe each record's fields under its schema type
 * name; the methods below read the same records in place, some copying fields in Setup and others
 * going back to the record on each update. The idle and the two main animation actions lend the
 * NPC's steering a control they own from Begin until End. The two main ones also announce
 * themselves with an event, so that an older one still running gives way. Effects on colour,
 * shadow, texture or matrices go straight to the model or entity.
 */
#include "Game/AI/zNPCBTAnimActions.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zDirection.h"

#include <cmath>
#include <cstdio>

namespace Vuva {

namespace {

constinit const Schema::Field kIdleFields[] = {
    SCHEMA_VALUE(Action_NPC_Idle, fidget),
};
constinit const Schema::Field kPlayAnimationFields[] = {
    SCHEMA_VALUE(Action_NPC_PlayAnimation, Animation),    SCHEMA_VALUE(Action_NPC_PlayAnimation, AnimSetUID),
    SCHEMA_VALUE(Action_NPC_PlayAnimation, AnimationName), SCHEMA_VALUE(Action_NPC_PlayAnimation, Blend),
    SCHEMA_VALUE(Action_NPC_PlayAnimation, MinPlaySpeed),  SCHEMA_VALUE(Action_NPC_PlayAnimation, MaxPlaySpeed),
};
constinit const Schema::Field kPlayAnimationTypeFields[] = {
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, Animation),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, NextAnimationHint),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, ForceRestart),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, BlendTime),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, MinPlaySpeed),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, MaxPlaySpeed),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, EventData),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, UseStopControl),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, Acceleration),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, Heading),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, SpeedLimitXZ),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, SpeedLimitY),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, ForcedAnimPhysicsDestination),
    SCHEMA_VALUE(Action_NPC_PlayAnimationType, ForcedAPDestHandleVelocity),
};
constinit const Schema::Field kOverlayPlayFields[] = {
    SCHEMA_VALUE(Action_NPC_PlayAnimationOverlayType, Animation),
    SCHEMA_VALUE(Action_NPC_PlayAnimationOverlayType, ForceLooping),
    SCHEMA_VALUE(Action_NPC_PlayAnimationOverlayType, WaitForAnimFinish),
    SCHEMA_VALUE(Action_NPC_PlayAnimationOverlayType, FadeInTime),
    SCHEMA_VALUE(Action_NPC_PlayAnimationOverlayType, FadeOutTime),
};
constinit const Schema::Field kOverlayStopFields[] = {
    SCHEMA_VALUE(Action_NPC_StopAnimationOverlayType, AnimTag),
};
// The embedded entries bring in another record's own field table, so the point of interest and the
// offset are described in one place for all their users.
constinit const Schema::Field kRotateToFaceFields[] = {
    SCHEMA_EMBED(Action_NPC_Rotate_To_Face, whatToFace, kPointOfInterestUnionRecord),
    SCHEMA_EMBED(Action_NPC_Rotate_To_Face, offset, kValueOrBlackBoardNumberStructRecord),
    SCHEMA_VALUE(Action_NPC_Rotate_To_Face, completeWhenFacing),
    SCHEMA_VALUE(Action_NPC_Rotate_To_Face, turnSpeed),
    SCHEMA_VALUE(Action_NPC_Rotate_To_Face, accuracyAngleDegrees),
};
constinit const Schema::Field kColorFields[] = {
    SCHEMA_VALUE(Action_NPC_ColorMultiplierSet, Red),
    SCHEMA_VALUE(Action_NPC_ColorMultiplierSet, Green),
    SCHEMA_VALUE(Action_NPC_ColorMultiplierSet, Blue),
    SCHEMA_VALUE(Action_NPC_ColorMultiplierSet, Alpha),
};
constinit const Schema::Field kFadeFields[] = {
    SCHEMA_VALUE(Action_NPC_Fade, Duration),
    SCHEMA_VALUE(Action_NPC_Fade, UseLegacy),
    SCHEMA_EMBED(Action_NPC_Fade, FadeDuration, kValueOrBlackBoardNumberStructRecord),
};
constinit const Schema::Field kHeadTrackingFields[] = {
    SCHEMA_VALUE(Action_NPC_StartHeadTracking, Target),
    SCHEMA_VALUE(Action_NPC_StartHeadTracking, TargetType),
};
constinit const Schema::Field kEntAtBoneFields[] = {
    SCHEMA_VALUE(Action_NPC_PositionEntAtBone, EntityUID),
    SCHEMA_VALUE(Action_NPC_PositionEntAtBone, BoneIndex),
    SCHEMA_VALUE(Action_NPC_PositionEntAtBone, Offset),
    SCHEMA_VALUE(Action_NPC_PositionEntAtBone, StopWhenSet),
};
constinit const Schema::Field kTextureSwapFields[] = {
    SCHEMA_VALUE(Action_NPC_TextureSwap, Texture),
};
constinit const Schema::Field kInWorldIconFields[] = {
    SCHEMA_VALUE(Action_NPC_SetInWorldIcon, ImmModel),
    SCHEMA_VALUE(Action_NPC_SetInWorldIcon, offsetY),
};

// One variable a record: a registration takes its record as a template
// argument, which must name a whole object (not an element of an array).
constinit const Schema::Record kIdleRecord = SCHEMA_RECORD(Action_NPC_Idle, "Action_NPC_Idle", kIdleFields, 4);
constinit const Schema::Record kPlayAnimationRecord = SCHEMA_RECORD(Action_NPC_PlayAnimation, "Action_NPC_PlayAnimation", kPlayAnimationFields, 8);
constinit const Schema::Record kPlayAnimationTypeRecord = SCHEMA_RECORD(Action_NPC_PlayAnimationType, "Action_NPC_PlayAnimationType", kPlayAnimationTypeFields, 4);
constinit const Schema::Record kPlayAnimationOverlayTypeRecord = SCHEMA_RECORD(Action_NPC_PlayAnimationOverlayType, "Action_NPC_PlayAnimationOverlayType", kOverlayPlayFields, 4);
constinit const Schema::Record kStopAnimationOverlayTypeRecord = SCHEMA_RECORD(Action_NPC_StopAnimationOverlayType, "Action_NPC_StopAnimationOverlayType", kOverlayStopFields, 4);
constinit const Schema::Record kRotateToFaceRecord = SCHEMA_RECORD(Action_NPC_Rotate_To_Face, "Action_NPC_Rotate_To_Face", kRotateToFaceFields, 4);
constinit const Schema::Record kColorMultiplierSetRecord = SCHEMA_RECORD(Action_NPC_ColorMultiplierSet, "Action_NPC_ColorMultiplierSet", kColorFields, 4);
// Fade-out and fade-in share one struct and one field table; the schema name alone tells the two
// records apart, so a change to kFadeFields affects both.
constinit const Schema::Record kFadeOutRecord = SCHEMA_RECORD(Action_NPC_Fade, "Action_NPC_FadeOut", kFadeFields, 4);
constinit const Schema::Record kFadeInRecord = SCHEMA_RECORD(Action_NPC_Fade, "Action_NPC_FadeIn", kFadeFields, 4);
constinit const Schema::Record kStartHeadTrackingRecord = SCHEMA_RECORD(Action_NPC_StartHeadTracking, "Action_NPC_StartHeadTracking", kHeadTrackingFields, 4);
constinit const Schema::Record kPositionEntAtBoneRecord = SCHEMA_RECORD(Action_NPC_PositionEntAtBone, "Action_NPC_PositionEntAtBone", kEntAtBoneFields, 8);
constinit const Schema::Record kTextureSwapRecord = SCHEMA_RECORD(Action_NPC_TextureSwap, "Action_NPC_TextureSwap", kTextureSwapFields, 8);
constinit const Schema::Record kSetInWorldIconRecord = SCHEMA_RECORD(Action_NPC_SetInWorldIcon, "Action_NPC_SetInWorldIcon", kInWorldIconFields, 8);

}  // namespace

SCHEMA_REGISTER(kIdleRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kPlayAnimationRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kPlayAnimationTypeRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kPlayAnimationOverlayTypeRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kStopAnimationOverlayTypeRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kRotateToFaceRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kColorMultiplierSetRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kFadeOutRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kFadeInRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kStartHeadTrackingRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kPositionEntAtBoneRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kTextureSwapRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kSetInWorldIconRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace {

// R has to be the record type that belongs to the calling action's class: the asset is read in
// place as an R, and the caller's choice is the only thing that selects it.
template <class R>
const R& Record(const zBTAction* a) {
  return zBTRecord<R>(a->actionAsset);
}

// Null when the action has no client, so callers test the result before reading a variable.
const zBlackboard* BoardOf(const zBTAction* a) { return a->btClient ? &a->btClient->blackboard : nullptr; }

// A number of a record, as a float (an integer converted); false when it
// cannot be read.
bool ReadNumber(const zBTAction* a, const Vuva::ValueOrBlackBoardNumberStruct& arg, float& out) {
  // Stands in for the blackboard when the action has no client, so the argument readers still get
  // a valid reference.
  static zBlackboard empty;
  const zBlackboard* bb = BoardOf(a);
  const zBlackboard& board = bb ? *bb : empty;
  // The float reading is tried first and the integer one only if it fails, so either kind of
  // number ends up in the same float.
  return zBTActionWriteMathToBlackboard::GetArgFloat(arg, out, board) ||
         zBTActionWriteMathToBlackboard::GetArgInt(arg, out, board);
}

// Null both for no NPC and for an NPC of another class, so one test covers the two cases.
zNPCGeneric* Generic(zNPCBase* npc) { return dynamic_cast<zNPCGeneric*>(npc); }

World::xJQModel* ModelOf(const zNPCBase* npc) { return npc ? npc->Model() : nullptr; }

// Each link may be missing: no NPC, no model or no animation player all give null.
xAnimPlay* PlayOf(const zNPCBase* npc) {
  World::xJQModel* m = ModelOf(npc);
  return m ? m->Anim : nullptr;
}

}  // namespace

// --- Idle --------------------------------------------------------------------------------

void zNPCBTIdleAction::Setup(const Vuva::ActionBase*) { fidget = Record<Vuva::Action_NPC_Idle>(this).fidget != 0; }

// Looks for the numbered variant first and then the plain name, the same order Start uses. With
// idleNumber 2, "FIDGET_RARE" is found if either "FIDGET_RARE_2" or "FIDGET_RARE" exists. The two
// methods have to agree, or Update would choose a name that Start cannot play.
bool zNPCBTIdleAction::Has(const char* name) const {
  if (!npcBase) return false;
  if (npcBase->idleNumber != 0) {
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "%s_%u", name, npcBase->idleNumber);
    if (npcBase->DoesAnimExist(numbered)) return true;
  }
  return npcBase->DoesAnimExist(name);
}

// The numbered name is built in a member rather than in a local buffer, so the text chosen points
// at stays valid after this call. If the NPC lacks the variant, the plain name is used without a
// further check.
void zNPCBTIdleAction::Start(const char* name) {
  const char* chosen = name;
  if (npcBase && npcBase->idleNumber != 0) {
    std::snprintf(variantName, sizeof variantName, "%s_%u", name, npcBase->idleNumber);
    if (npcBase->DoesAnimExist(variantName)) chosen = variantName;
  }
  actionAnim.Init(chosen, 0.2f, 0.0f);
  actionAnim.StartOnNPC(npcBase, false);
}

// Restarts the fidget cycle from zero, so each run opens with "IDLE" and has to earn its first
// fidget again.
void zNPCBTIdleAction::Begin() {
  idleType = Normal;
  animationPlays = 0;
  Start("IDLE");
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
}

// Plays "IDLE" for two loops, then one loop of a fidget, and so on; without the fidget flag it
// just keeps running until the animation stops. The steering is applied first, so it also runs on
// the update that completes.
eTaskState zNPCBTIdleAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  if (npcBase->IsAnimationStopped(actionAnim.animStateID)) return eTaskState_Complete;
  if (!fidget) return eTaskState_Running;
  const u32 loops = npcBase->GetCurAnimLoopCount();
  // A fidget is left after one loop, the normal idle after two. Has to be tested before the count
  // is added and cleared, or the loops of a partly played idle would be lost to this test.
  if (loops < (idleType == Normal ? 2u : 1u)) return eTaskState_Running;
  animationPlays += loops;
  npcBase->ClearCurAnimLoopCount();
  // n is the number of the play about to start. After two idle loops n is 3, a common fidget; that
  // loop makes n 4, back to idle; two more make 6, common again; then 7 is idle and 9 gives 9 / 3
  // = 3, a rare one. So every third fidget is rare, as long as loops are counted in twos and ones.
  // An update that sees three idle loops at once gets n = 4 and plays idle again.
  const u32 n = animationPlays + 1;
  const char* name = "IDLE";
  idleType = Normal;
  if (n % 3 == 0) {
    idleType = (n / 3) % 3 == 0 ? FidgetRare : FidgetCommon;
    // A missing rare fidget falls back to the common one, and a missing common one to "IDLE".
    // idleType keeps the fidget kind even then, so the substitute is left after one loop.
    name = idleType == FidgetRare && Has("FIDGET_RARE") ? "FIDGET_RARE" : "FIDGET_COMMON";
    if (!Has(name)) name = "IDLE";
  }
  Start(name);
  return eTaskState_Running;
}

// The steering holds the address of a member of this action, so it has to be taken back before the
// action goes away.
void zNPCBTIdleAction::End() {
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(&stopControl);
}

// --- The takeover ------------------------------------------------------------------------

bool zNPCBTTakeoverAction::OnEvent(xBase*, unsigned int event, Vuva::EventAny*) {
  if (event == kNPCEventAnimChange) forceExit = true;
  return false;
}

// Makes this action the one in charge of the NPC's animation. The event goes out before the
// observer is registered, so actions already listening are told to leave while this one does not
// hear its own announcement. Clearing forceExit last also drops a flag left from an earlier run.
void zNPCBTTakeoverAction::TakeOver() {
  xBase* owner = btClient ? btClient->GetOwner() : nullptr;
  if (owner) zEntEvent(owner, owner, kNPCEventAnimChange);
  eventObserver = zBTClient::EventObserver::Bind<zNPCBTTakeoverAction, &zNPCBTTakeoverAction::OnEvent>(this);
  if (btClient) btClient->RegisterEventObserver(&eventObserver);
  forceExit = false;
}

// Undoes the registration made by TakeOver. The End methods of the two play actions only detach
// the steering control, so the observer stays registered until this runs.
void zNPCBTTakeoverAction::Cleanup() {
  if (btClient && eventObserver) btClient->UnregisterEventObserver(&eventObserver);
}

// Multiplies the speed the current animation already has, so it must follow the start of the new
// one; earlier, it would scale the outgoing animation. Limits of 0.9 and 1.1 give a random factor
// between them, while equal limits skip the random draw. Needs a non-null npcBase, which both
// callers have checked.
void zNPCBTTakeoverAction::ScaleSpeed(float speedMin, float speedMax) const {
  const float scale = speedMin == speedMax ? speedMax : xrand_RandomFloatRange(speedMin, speedMax);
  npcBase->SetCurAnimSpeed(npcBase->GetCurAnimSpeed() * scale);
}

// Does nothing without an NPC or without steering, so callers need not ask whether the NPC can be
// steered.
void zNPCBTTakeoverAction::Attach(zNPCSteeringControl& control) const {
  if (zNPCSteering* s = npcBase ? npcBase->GetSteering() : nullptr) s->SetControl(&control);
}

void zNPCBTTakeoverAction::Apply(float dt) const {
  if (zNPCSteering* s = npcBase ? npcBase->GetSteering() : nullptr) s->ApplySteering(dt);
}

void zNPCBTTakeoverAction::Detach(zNPCSteeringControl& control) const {
  if (zNPCSteering* s = npcBase ? npcBase->GetSteering() : nullptr) s->RemoveControl(&control);
}

// --- Play an animation of an animation set -----------------------------------------------

void zNPCBTPlayAnimationAction::Setup(const Vuva::ActionBase*) {
  const auto& r = Record<Vuva::Action_NPC_PlayAnimation>(this);
  animID = r.Animation;
  animTableID = r.AnimSetUID;
  animName = r.AnimationName;
  blendTime = r.Blend;
  speedMin = r.MinPlaySpeed;
  speedMax = r.MaxPlaySpeed;
  valid = false;
}

// Plays an animation from any set by copying its data into one of the NPC's two generic states.
// Each early return leaves valid false, which makes the next Update fail.
void zNPCBTPlayAnimationAction::Begin() {
  valid = false;
  if (!npcBase || !npcBase->instanceAnimTable) return;
  TakeOver();
  Attach(stopControl);
  xAnimTable* instance = npcBase->instanceAnimTable;
  // The two generic states take turns: if "GENERIC1" is playing, the new data goes into
  // "GENERIC2", otherwise into "GENERIC1". Writing into the playing state would change the
  // animation being blended away from.
  const char* slot = npcBase->GetCurAnimID() == xStrHash("GENERIC1") ? "GENERIC2" : "GENERIC1";
  actionAnim.Init(slot, blendTime, 0.0f);
  xAnimState* generic = xAnimTableGetStateByName(instance, slot);
  // The NPC's own table is searched first by animID; only if that fails is the named set fetched
  // and searched by animName, which is an ID here despite its name.
  xAnimState* source = xAnimTableGetStateByID(instance, static_cast<u32>(animID));
  if (!source) {
    xAnimTable* set = zNPCManager::GetAnimTable(animTableID);
    source = set ? xAnimTableGetStateByID(set, animName) : nullptr;
  }
  if (!source || !generic) return;
  // The generic state needs its data before it is started, since the start below plays whatever
  // the state holds.
  xAnimSetMultifileRawData(generic, source);
  actionAnim.StartInstanceAnimOnNPC(npcBase, false);
  ScaleSpeed(speedMin, speedMax);
  valid = true;
  zNPCPickStateVariant(generic, xStrHash("YR"));
}

// The steering is applied before the validity test, so it advances even on the update that fails.
// Reading npcBase afterwards is allowed because valid is only set once Begin has found an NPC.
eTaskState zNPCBTPlayAnimationAction::Update(float dt) {
  Apply(dt);
  if (!valid || forceExit) return eTaskState_Fail;
  return npcBase->IsAnimationStopped(actionAnim.animStateID) ? eTaskState_Complete : eTaskState_Running;
}

void zNPCBTPlayAnimationAction::End() { Detach(stopControl); }

// --- Play an animation state -------------------------------------------------------------

void zNPCBTPlayAnimationTypeAction::Setup(const Vuva::ActionBase*) {
  const auto& r = Record<Vuva::Action_NPC_PlayAnimationType>(this);
  animID = r.Animation;
  forceRestart = r.ForceRestart != 0;
  blendTime = r.BlendTime;
  eventVarID = r.EventData;
  speedMin = r.MinPlaySpeed;
  speedMax = r.MaxPlaySpeed;
  speedLimitXZ = r.SpeedLimitXZ;
  speedLimitY = r.SpeedLimitY;
  useStopControl = r.UseStopControl != 0;
  acceleration = r.Acceleration;
  headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(r.Heading));
}

// Lets an event stored in a blackboard variable replace the animation and the heading. The payload
// holds the animation ID at byte 0 and the target's uid at byte 8. The variable must hold a
// custom-animation event with data, or nothing changes.
void zNPCBTPlayAnimationTypeAction::ApplyEventOverride() {
  const zBlackboard* bb = BoardOf(this);
  zVariableEventData data;
  if (eventVarID == 0 || !bb || !bb->Read<zVariableEventData>(eventVarID, data)) return;
  if (data.eventID != kNPCEventPlayCustomAnimation || !data.dataPointer) return;
  const Vuva::EventAny& params = *data.dataPointer;
  // Taken before the target is looked up, so an event whose target is neither a move point nor an
  // entity still changes the animation but leaves the heading as the record set it.
  animID = params.U32(0);
  xBase* target = zSceneFindObject(params.U64(8));
  if (auto* mp = dynamic_cast<xMovePoint*>(target)) {
    steeringDest.Set(mp->GetPos());
  } else if (auto* ent = dynamic_cast<xEnt*>(target)) {
    steeringDest.SetEnt(ent);
  } else {
    return;
  }
  // Overrides the heading Begin took from the record, so Begin must call this after setting up the
  // control. It has an effect only when the control is attached, that is with useStopControl.
  stopControl.headingCalcType = eHeadingCalcType_UseCustomPos;
  stopControl.SetCustomHeading(steeringDest);
}

void zNPCBTPlayAnimationTypeAction::Begin() {
  const auto& r = Record<Vuva::Action_NPC_PlayAnimationType>(this);
  // Read again from the record because an event may have replaced animID during an earlier run.
  animID = r.Animation;
  valid = false;
  if (!npcBase) return;
  if (useStopControl) {
    // A limit of zero or less is not passed on, so the control keeps the limit it already has.
    if (speedLimitXZ > 0.0f) stopControl.SetSpeedLimitXZ(speedLimitXZ);
    if (speedLimitY > 0.0f) stopControl.SetSpeedLimitY(speedLimitY);
    stopControl.SetMaxAcc(acceleration);
    stopControl.accLimiter.isSphere = true;
    stopControl.headingCalcType = headingCalcType;
    Attach(stopControl);
  }
  xVec3 dest{0, 0, 0};
  const zBlackboard* bb = BoardOf(this);
  const u32 destKey = r.ForcedAnimPhysicsDestination;
  // Without a key, a client or a readable variable, the flags are cleared instead, so a
  // destination forced by an earlier action does not carry over to this animation.
  if (destKey != 0 && bb && bb->Read<xVec3>(destKey, dest)) {
    npcBase->forcedAnimPhysicsDestination = dest;
    npcBase->usingForcedAnimPhysicsDestination = true;
    npcBase->usingForcedAnimPhysicsDestHandleVel = r.ForcedAPDestHandleVelocity != 0;
  } else {
    npcBase->usingForcedAnimPhysicsDestination = false;
    npcBase->usingForcedAnimPhysicsDestHandleVel = false;
  }
  // Has to come before the existence test and the start, as both use the animID it may replace.
  ApplyEventOverride();
  TakeOver();
  // Only recorded here: the remaining steps still run for an unknown animation, and the next
  // Update then returns failure.
  valid = npcBase->DoesAnimExist(animID);
  actionAnim.Init(animID, blendTime, 0.0f);
  actionAnim.StartOnNPC(npcBase, forceRestart);
  ScaleSpeed(speedMin, speedMax);
  npcBase->SetNextAnimTableIndexHint_FromStrhash(r.NextAnimationHint);
  // The player is fetched after the start, and the variant is picked in the table it is playing
  // from.
  xAnimPlay* play = PlayOf(npcBase);
  if (play && play->Table) zNPCPickStateVariant(xAnimTableGetStateByID(play->Table, animID), zNPCTrainerVariantTag());
}

// Unlike the animation-set action, this one applies the steering only while the animation is still
// running, and only if the control was attached.
eTaskState zNPCBTPlayAnimationTypeAction::Update(float dt) {
  if (!valid || forceExit) return eTaskState_Fail;
  if (npcBase->IsAnimationStopped(animID)) return eTaskState_Complete;
  if (useStopControl) Apply(dt);
  return eTaskState_Running;
}

void zNPCBTPlayAnimationTypeAction::End() {
  if (useStopControl) Detach(stopControl);
}

// Returns the hash of the first code whose scene or trainer matches, or 0 when none does. Both
// tests are made for one entry before the next is tried, so a trainer match on an early entry wins
// over a scene match on a later one.
u32 zNPCTrainerVariantTag() {
  const u32 scene = globals.sceneCur ? globals.sceneCur->sceneID : 0;
  const u32 trainer = zPlayerCustomization::GetExercisePreset().trainer;
  struct Code {
    const char* tag;
    u32 trainer;
  };
  for (const Code& c : {Code{"YR", 29}, Code{"XN", 12}, Code{"QL", 1}, Code{"WK", 2}}) {
    // Puts the two letters in the low bytes: for "YR", 0x59 and 0x52 give 0x41545952. The casts to
    // u8 keep a signed char from spreading its sign into the upper bits.
    const u32 id = 0x41540000u | static_cast<u32>(static_cast<u8>(c.tag[0])) << 8 | static_cast<u8>(c.tag[1]);
    if (scene == id || trainer == c.trainer) return xStrHash(c.tag);
  }
  return 0;
}

// Points the state's Data at one file of its list: the preferred tag, then "YR", then the first
// entry. States without a list are left alone.
void zNPCPickStateVariant(xAnimState* state, u32 preferred) {
  if (!state || !state->MultiFile || state->MultiFile->Count == 0) return;
  const xAnimMultiFile& list = *state->MultiFile;
  // The list may claim more entries than its array can hold, so the count is capped before the
  // loop indexes it.
  const u32 count = list.Count < xAnimMultiFile::kMaxEntries ? list.Count : xAnimMultiFile::kMaxEntries;
  auto tagged = [&](u32 tag) -> xAnimFile* {
    // 0 means no preference and must not match an entry whose ID happens to be 0.
    if (tag == 0) return nullptr;
    for (u32 i = 0; i < count; ++i)
      if (list.Files[i].ID == tag) return list.Files[i].File;
    return nullptr;
  };
  xAnimFile* file = tagged(preferred);
  // "YR" is tried only when a preference was given and not found; with preferred 0 the first file
  // is taken directly.
  if (!file && preferred != 0) file = tagged(xStrHash("YR"));
  state->Data = file ? file : list.Files[0].File;
}

// --- Overlays ----------------------------------------------------------------------------

void zNPCBTPlayAnimationOverlayTypeAction::Setup(const Vuva::ActionBase* a) {
  // Keeps the record's address instead of copying fields. Begin and Update read through it, so the
  // asset has to stay loaded while the action is in use.
  asset = static_cast<const Vuva::Action_NPC_PlayAnimationOverlayType*>(static_cast<const void*>(a));
}

void zNPCBTPlayAnimationOverlayTypeAction::Begin() {
  const auto& r = zBTRecord<Vuva::Action_NPC_PlayAnimationOverlayType>(asset);
  // The layout is a contract with whoever handles the event: the ID at byte 0, three flags at 4 to
  // 6, the fade times at 8 and 12, which fills the 16 bytes.
  Vuva::EventAny params(16);
  params.SetU32(0, r.Animation);
  params.SetBool(4, false);
  params.SetBool(5, r.ForceLooping != 0);
  params.SetBool(6, r.WaitForAnimFinish != 0);
  params.SetF32(8, r.FadeInTime);
  params.SetF32(12, r.FadeOutTime);
  if (npcBase) zEntEvent(npcBase, kNPCEventAnimOverlayPlay, &params);
}

// Without the wait flag the action is done on its first update and the overlay plays on by itself.
// With it, the action runs while the overlay plays; an NPC that is not generic completes at once.
eTaskState zNPCBTPlayAnimationOverlayTypeAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_PlayAnimationOverlayType>(asset);
  if (!r.WaitForAnimFinish) return eTaskState_Complete;
  zNPCGeneric* npc = Generic(npcBase);
  return npc && npc->GetIsOverlayAnimationPlaying(r.Animation, true) ? eTaskState_Running : eTaskState_Complete;
}

void zNPCBTStopAnimationOverlayTypeAction::Setup(const Vuva::ActionBase* a) {
  asset = static_cast<const Vuva::Action_NPC_StopAnimationOverlayType*>(static_cast<const void*>(a));
}

void zNPCBTStopAnimationOverlayTypeAction::Begin() {
  Vuva::EventAny params(4);
  params.SetU32(0, zBTRecord<Vuva::Action_NPC_StopAnimationOverlayType>(asset).AnimTag);
  if (npcBase) zEntEvent(npcBase, kNPCEventAnimOverlayStop, &params);
}

// --- Facing ------------------------------------------------------------------------------

eTaskState zNPCBTRotateToFaceAction::Update(float dt) {
  const auto& r = Record<Vuva::Action_NPC_Rotate_To_Face>(this);
  xMat4x3 poi;
  const xBase* object = nullptr;
  if (!npcBase || !BT_Utility::GetPointOfInterest(npcBase, &r.whatToFace, &poi, &object)) return eTaskState_Fail;
  xMat4x3* m = npcBase->GetMat();
  xVec3 d = poi.pos - m->pos;
  xVec3 direction{0, 0, 0};
  // A direction object or a cover spot is faced along its own direction, not towards its position.
  // For other objects, or if the direction cannot be had, the vector from the NPC to the point is
  // kept.
  if (object && object->baseType == Util::RTTID_Direction &&
      zDirectionGetDirection(const_cast<xBase*>(object), direction))
    d = direction;
  else if (const auto* spot = dynamic_cast<const zCoverSpot*>(object))
    d = spot->transform.at;
  // Stays 0 if the record's number cannot be read, so the NPC then faces the target squarely.
  float offset = 0.0f;
  ReadNumber(this, r.offset, offset);
  const float target = xAngleClamp(std::atan2(d.z, d.x) + offset * xPI / 180.0f);
  const float current = xAngleClamp(std::atan2(m->at.z, m->at.x));
  // The difference of two clamped angles can still be nearly a full turn: 350 less 10 degrees is
  // 340, where -20 is the short way. Hence the second clamp.
  const float delta = xDangleClamp(target - current);
  const float turnSpeed = r.turnSpeed;
  // turnSpeed is in radians per second: 3 with a dt of 0.1 allows 0.3 radians in this update. Zero
  // means no limit, so the step is the whole difference.
  const float step = turnSpeed == 0.0f ? std::fabs(delta) : turnSpeed * dt;
  const float accuracy = r.accuracyAngleDegrees * xPI / 180.0f;
  const bool complete = r.completeWhenFacing != 0;
  float turn = 0.0f;
  // The accuracy only decides whether to turn at all. Once outside it, the turn aims at the exact
  // angle, limited by the step, and does not stop at the edge of the tolerance.
  if (delta < -accuracy)
    turn = delta > -step ? delta : -step;
  else if (delta > accuracy)
    turn = delta < step ? delta : step;
  else if (complete)
    return eTaskState_Complete;
  // About the vertical axis: each row's angle in the x-z plane grows by turn.
  const float c = std::cos(turn), s = std::sin(turn);
  // With a turn of 90 degrees, a row (1, 0, 0) becomes (0, 0, 1). Each new row is built whole from
  // the old values before it is stored, so the new x never enters the sum for z. The position is
  // not touched.
  for (xVec3* row : {&m->left, &m->up, &m->at}) *row = xVec3{row->x * c - row->z * s, row->y, row->x * s + row->z * c};
  // The matrix was changed behind the steering's back, so its turn spring has to be brought into
  // line with the new facing.
  if (zNPCSteering* steering = npcBase->GetSteering()) steering->SnapTurnSpring();
  // An unlimited turn has arrived already and can complete now; a timed one completes on a later
  // update, when it finds itself within the accuracy. Without completeWhenFacing the action keeps
  // running and holds the facing.
  return turnSpeed == 0.0f && complete ? eTaskState_Complete : eTaskState_Running;
}

// --- Head tracking -----------------------------------------------------------------------

namespace {

// The generic NPC's head-tracking step, when the NPC is generic; success.
eTaskState HeadTracking(zNPCBase* npc, void (zNPCGeneric::*step)()) {
  // Other NPCs have no such step, but the action still completes, so a tree shared between kinds
  // of NPC is not stopped by it.
  if (zNPCGeneric* generic = Generic(npc)) (generic->*step)();
  return eTaskState_Complete;
}

}  // namespace

eTaskState zNPCBTStartHeadTrackingAction::Update(float) { return HeadTracking(npcBase, &zNPCGeneric::HeadTrackingStart); }
eTaskState zNPCBTStopHeadTrackingAction::Update(float) { return HeadTracking(npcBase, &zNPCGeneric::HeadTrackingStop); }
eTaskState zNPCBTPauseHeadTrackingAction::Update(float) { return HeadTracking(npcBase, &zNPCGeneric::HeadTrackingPause); }
eTaskState zNPCBTResumeHeadTrackingAction::Update(float) {
  return HeadTracking(npcBase, &zNPCGeneric::HeadTrackingResume);
}

// --- Presentation ------------------------------------------------------------------------

eTaskState zNPCBTShowAction::Update(float) {
  if (npcBase) npcBase->Show();
  return eTaskState_Complete;
}

eTaskState zNPCBTHideAction::Update(float) {
  if (npcBase) npcBase->Hide();
  return eTaskState_Complete;
}

float zNPCBTFadeAction::Duration() const {
  const auto& r = Record<Vuva::Action_NPC_Fade>(this);
  if (r.UseLegacy) return r.Duration;
  float d = 0.0f;
  return ReadNumber(this, r.FadeDuration, d) ? d : 0.1f;
}

// Lowers the alpha evenly to 0: with a duration of 2 and 0.5 elapsed it is 0.75. The duration is
// read on each update, so a blackboard value that changes midway alters the fade. Without a model
// the time still runs out and the action completes.
eTaskState zNPCBTFadeOutAction::Update(float dt) {
  const float d = Duration();
  elapsedTime += dt;
  // Testing the elapsed time first also keeps a duration of zero from reaching the division.
  const float alpha = elapsedTime >= d ? 0.0f : (d - elapsedTime) / d;
  if (World::xJQModel* m = ModelOf(npcBase)) {
    m->SetColorMulAlpha(alpha);
    // The shadow goes at the first update, not at the end, whereas fade-in brings it back only
    // once the model is fully opaque.
    m->DisableShadow();
  }
  return std::fabs(alpha) <= 1e-5f ? eTaskState_Complete : eTaskState_Running;
}

eTaskState zNPCBTFadeInAction::Update(float dt) {
  const float d = Duration();
  elapsedTime += dt;
  const float alpha = elapsedTime >= d ? 1.0f : elapsedTime / d;
  World::xJQModel* m = ModelOf(npcBase);
  if (m) m->SetColorMulAlpha(alpha);
  // The squared form of asking whether alpha is more than 1e-5 away from 1, the same tolerance
  // fade-out uses around 0.
  if ((alpha - 1.0f) * (alpha - 1.0f) > 1e-10f) return eTaskState_Running;
  if (m) m->EnableShadow();
  return eTaskState_Complete;
}

eTaskState zNPCBTColorMultiplierSetAction::Update(float) {
  const auto& r = Record<Vuva::Action_NPC_ColorMultiplierSet>(this);
  if (World::xJQModel* m = ModelOf(npcBase)) m->SetColorMultiplier(r.Red, r.Green, r.Blue, r.Alpha);
  return eTaskState_Complete;
}

eTaskState zNPCBTColorMultiplierResetAction::Update(float) {
  World::xJQModel* m = ModelOf(npcBase);
  const World::ModelInstanceAsset* instance = npcBase ? npcBase->modelInstanceAsset : nullptr;
  // An NPC without a model instance asset of its own takes the starting colours from its character
  // asset. If neither exists the colour stays as it is, and the action completes all the same.
  if (!instance && npcBase && npcBase->GetCharacterAsset()) instance = &npcBase->GetCharacterAsset()->ModelInstance;
  if (m && instance) m->ResetColorMultiplier(*instance, false);
  return eTaskState_Complete;
}

eTaskState zNPCBTTextureSwapAction::Update(float) {
  const u64 texture = Record<Vuva::Action_NPC_TextureSwap>(this).Texture;
  // Only a record without a texture fails; an NPC without a model, or with no valid art, completes
  // with nothing swapped.
  if (texture == 0) return eTaskState_Fail;
  World::xJQModel* m = ModelOf(npcBase);
  if (m && m->mModelArt.Valid()) m->mModelArt.textureBlend.SetTextureParamFromUID(texture, 0, false);
  return eTaskState_Complete;
}

eTaskState zNPCBTPositionEntAtBoneAction::Update(float) {
  const auto& r = Record<Vuva::Action_NPC_PositionEntAtBone>(this);
  // Looked up on each update, so an entity that leaves the scene makes the action fail instead of
  // leaving an old pointer in use.
  auto* ent = dynamic_cast<xEnt*>(zSceneFindObject(static_cast<u64>(r.EntityUID)));
  if (!ent || !npcBase) return eTaskState_Fail;
  World::xJQModel* model = ModelOf(npcBase);
  xMat4x3 bone;
  xModelGetBoneMatNoScale(&bone, model, static_cast<int>(static_cast<u32>(r.BoneIndex)),
                          model ? &model->Mat : npcBase->GetMat());
  // The offset is measured along the bone's own axes, not the world's: (0, 0, 0.5) moves the
  // entity half a unit along the bone's at axis, wherever that points.
  bone.pos = bone.pos + bone.left * r.Offset[0] + bone.up * r.Offset[1] + bone.at * r.Offset[2];
  *ent->GetMat() = bone;
  // Without StopWhenSet the action keeps running and places the entity again on each update, which
  // is what makes it follow the bone.
  return r.StopWhenSet ? eTaskState_Complete : eTaskState_Running;
}

eTaskState zNPCBTSetInWorldIconAction::Update(float) {
  (void)zSceneFindObject(static_cast<u64>(Record<Vuva::Action_NPC_SetInWorldIcon>(this).ImmModel));
  return eTaskState_Complete;
}
