/*
 * Runs platforms that give way after being mounted and later come back, through the states normal,
 * warn, disappear, gone, reappear and normal again. Update calls UpdateState, which counts the
 * phase timer down and calls ChangeState; that clears the shared motion variables and lets
 * EnterState set up the next phase. Platforms with an animation set instead leave the warn,
 * disappear and reappear phases through callbacks of their animation table. The member mat is the
 * resting pose, moved by path travel or by a driver, and Update lays the displacement, scale and
 * turn of the current phase over a copy of it. Init must come before Setup, which finds the scene
 * objects and then calls Reset.
 */
#include "Game/World/zBreakawayPlatform.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zVazUruvinLink.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Vuva {

namespace {

constinit const Schema::Field kWarningFields[] = {
    SCHEMA_VALUE(BreakawayWarning, WarningType), SCHEMA_VALUE(BreakawayWarning, Axis),
    SCHEMA_VALUE(BreakawayWarning, Duration),    SCHEMA_VALUE(BreakawayWarning, colorMult),
    SCHEMA_VALUE(BreakawayWarning, Frequency),
};
constinit const Schema::Record kWarningRecord = SCHEMA_RECORD(BreakawayWarning, "BreakawayWarning", kWarningFields, 4);

constinit const Schema::Field kMotionFields[] = {
    SCHEMA_VALUE(BreakawayMotion, Type),     SCHEMA_VALUE(BreakawayMotion, Axis),
    SCHEMA_VALUE(BreakawayMotion, Distance), SCHEMA_VALUE(BreakawayMotion, Duration),
    SCHEMA_VALUE(BreakawayMotion, Angle),
};
constinit const Schema::Record kMotionRecord = SCHEMA_RECORD(BreakawayMotion, "BreakawayMotion", kMotionFields, 4);

constinit const Schema::Field kProgrammaticFields[] = {
    SCHEMA_VALUE(Programmatic_Type, Flags),
    SCHEMA_EMBED(Programmatic_Type, Warning, kWarningRecord),
    SCHEMA_EMBED(Programmatic_Type, Break, kMotionRecord),
    SCHEMA_EMBED(Programmatic_Type, Appear, kMotionRecord),
};
constinit const Schema::Record kProgrammaticRecord =
    SCHEMA_RECORD(Programmatic_Type, "Programmatic_Type", kProgrammaticFields, 4);

constinit const Schema::Field kMovePointFields[] = {
    SCHEMA_VALUE(MovePointMotion, FirstMovePoint),
    SCHEMA_VALUE(MovePointMotion, Speed),
    SCHEMA_VALUE(MovePointMotion, Flags),
};
constinit const Schema::Record kMovePointMotionRecord =
    SCHEMA_RECORD(MovePointMotion, "MovePointMotion", kMovePointFields, 8);

constinit const Schema::Field kBreakawayFields[] = {
    SCHEMA_EMBED(zBreakawayPlatformAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zBreakawayPlatformAsset, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(zBreakawayPlatformAsset, Pos),
    SCHEMA_VALUE(zBreakawayPlatformAsset, Orientation),
    SCHEMA_VALUE(zBreakawayPlatformAsset, Scale),
    SCHEMA_EMBED(zBreakawayPlatformAsset, ModelInstance, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(zBreakawayPlatformAsset, Surface),
    SCHEMA_VALUE(zBreakawayPlatformAsset, BreakawayGroupID),
    SCHEMA_VALUE(zBreakawayPlatformAsset, MotionType),
    SCHEMA_EMBED(zBreakawayPlatformAsset, MovePoint, kMovePointMotionRecord),
    SCHEMA_VALUE(zBreakawayPlatformAsset, AnimationType),
    SCHEMA_VALUE(zBreakawayPlatformAsset, AnimationSetID),
    SCHEMA_EMBED(zBreakawayPlatformAsset, Programmatic, kProgrammaticRecord),
    SCHEMA_VALUE(zBreakawayPlatformAsset, BreakawayDelay),
    SCHEMA_VALUE(zBreakawayPlatformAsset, ReappearDelay),
    SCHEMA_EMBED(zBreakawayPlatformAsset, SoundWarning, kSoundBankSourceRecord),
    SCHEMA_EMBED(zBreakawayPlatformAsset, SoundBreak, kSoundBankSourceRecord),
    SCHEMA_EMBED(zBreakawayPlatformAsset, SoundAppear, kSoundBankSourceRecord),
    SCHEMA_VALUE(zBreakawayPlatformAsset, FakeBuoyancy),
    SCHEMA_VALUE(zBreakawayPlatformAsset, ForceUpdateDistance),
    SCHEMA_VALUE(zBreakawayPlatformAsset, ForceUpdateDistanceValue),
};

}  // namespace

constinit const Schema::Record kBreakawayPlatformRecord =
    SCHEMA_RECORD(zBreakawayPlatformAsset, "BreakawayPlatform", kBreakawayFields, 8);
SCHEMA_REGISTER(kBreakawayPlatformRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zBreakawayPlatformAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zBreakawayPlatform, zBreakawayPlatformAsset>(handle, asset);
}

static const Util::RTTID_Registrar gBreakawayRegistrar(Util::RTTID_BreakawayPlatform, nullptr,
                                                       &zBreakawayPlatformAsset::Create);

}  // namespace Vuva

namespace {

constexpr float kBreakawayDegToRad = 0.0174533f;
// These two are tested in the Programmatic flags, the three path flags below in the MovePoint
// flags, so equal values do not clash.
constexpr u32 kFlagVisibleWhileGone = 0x1, kFlagKeepCollision = 0x2;
constexpr u32 kPathOrient = 0x1, kPathStartStopped = 0x4, kPathResetInPlace = 0x8;
constexpr u8 kCollisionOn = 0x18;

// Events a breakaway platform answers beyond the core's own.
constexpr u32 kEvMakeBreakable = 0x5CA18840, kEvMakeUnbreakable = 0xDDA2DA3F;
constexpr u32 kEvSetSpeed = 0xAD46987D, kEvChangeSpeed = 0xE051E12F;
constexpr u32 kEvUVAnimStop = 0x2CE0E3F8, kEvTextureAnimStart = 0x911FB962, kEvTextureAnimStop = 0x14A66082;
constexpr u32 kEvSetUpdateDistance = 0x6A2568C4;

void PlatformEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zBreakawayPlatform*>(to)->HandleEvent(from, event, params);
}

xMat4x3 Identity() {
  xMat4x3 m;
  xMat4x3Identity(&m);
  return m;
}

// The angle's size in radians, wrapped into [0, 2 pi).
float WrappedRadians(float degrees) {
  // The sign is dropped here, and callers that need the direction put it into the axis through
  // SetAxis. For -450 degrees the size is 7.854 radians, which wraps to about 1.571, a quarter
  // turn.
  float a = std::fabs(degrees) * kBreakawayDegToRad;
  a = std::fmod(a, x2PI);
  return a < 0.0f ? a + x2PI : a;
}

// The rate that covers amount within duration; a duration of 0 or less covers
// it in one update (the amount itself, with dt taken as 1 by the caller).
bool Instant(float duration) { return !(duration > 0.0f); }

// The tables built so far, one per animation-set uid.
struct TableEntry {
  u64 uid;
  xAnimTable* table;
};
constexpr int kMaxTables = 32;
TableEntry gTables[kMaxTables];
// Entries 0 to gTableCount - 1 are in use. Their order means nothing, as RemoveAnimTable fills a
// gap with the last entry.
int gTableCount = 0;

// This callback and the two below drive the state of animated platforms, for which UpdateState
// returns at once in the warn, disappear and reappear states. The cast guards against an owner
// that is not a breakaway platform.
u32 ToDisappear(xAnimTransition*, xAnimSingle*, xBase* o) {
  if (auto* p = dynamic_cast<zBreakawayPlatform*>(o)) p->ChangeState(zBreakawayPlatform::eDisappear);
  return 1;
}
u32 ToGone(xAnimTransition*, xAnimSingle*, xBase* o) {
  if (auto* p = dynamic_cast<zBreakawayPlatform*>(o)) p->ChangeState(zBreakawayPlatform::eGone);
  return 1;
}
u32 ToNormal(xAnimTransition*, xAnimSingle*, xBase* o) {
  if (auto* p = dynamic_cast<zBreakawayPlatform*>(o)) p->ChangeState(zBreakawayPlatform::eNormal);
  return 1;
}

}  // namespace

// --- Animation tables ---------------------------------------------------------------------------------

xAnimTable* zBreakawayPlatform::FindAnimTable(u64 uid) {
  for (int i = 0; i < gTableCount; ++i)
    if (gTables[i].uid == uid) return gTables[i].table;
  return nullptr;
}

// Platforms with the same animation set share one table. Setup only looks tables up, so the table
// for a set has to be created before the platforms using it are set up.
xAnimTable* zBreakawayPlatform::CreateAnimTable(u64 uid) {
  if (xAnimTable* t = FindAnimTable(uid)) return t;
  if (gTableCount >= kMaxTables) {
    OSReport("zBreakawayPlatform: more than %d breakaway animation sets; %#llx gets no table\n", kMaxTables,
             static_cast<unsigned long long>(uid));
    return nullptr;
  }
  xAnimTable* t = xAnimTableNew("Breakaway", 0, nullptr, nullptr);
  if (!t) return nullptr;
  // No transition leaves these two states: the platform stays in them until EnterState or Reset
  // sets another one by name. "BreakawayGone" is reached only by the transition from
  // "BreakawayDisappear".
  for (const char* idle : {"BreakawayIdle", "BreakawayGone"})
    xAnimTableNewState(t, idle, 0x10, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0, 0);
  // The names must match the strings passed to SetAnimState, which leaves the animation as it is
  // when a name is not found.
  for (const char* phase : {"BreakawayWarn", "BreakawayDisappear", "BreakawayAppear"})
    xAnimTableNewState(t, phase, 0x20, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0, 0);
  xAnimTableNewTransition(t, "BreakawayWarn", "BreakawayDisappear", nullptr, nullptr, &ToDisappear, 0x10, 0, 0.0f,
                          0.0f, 0, 0, 0.3f, nullptr);
  xAnimTableNewTransition(t, "BreakawayDisappear", "BreakawayGone", nullptr, nullptr, &ToGone, 0x10, 0, 0.0f, 0.0f, 0,
                          0, 0.3f, nullptr);
  xAnimTableNewTransition(t, "BreakawayAppear", "BreakawayIdle", nullptr, nullptr, &ToNormal, 0x10, 0, 0.0f, 0.0f, 0,
                          0, 0.3f, nullptr);
  gTables[gTableCount++] = {uid, t};
  return t;
}

// Only the entry is dropped: the table itself is not freed, and models playing it keep their
// pointer until DebugReset notices the difference.
void zBreakawayPlatform::RemoveAnimTable(u64 uid) {
  for (int i = 0; i < gTableCount; ++i)
    if (gTables[i].uid == uid) {
      gTables[i] = gTables[--gTableCount];
      return;
    }
}

// --- Construction ---------------------------------------------------------------------------------------

zBreakawayPlatform::zBreakawayPlatform(World::EntityHandleBase* handle, const Vuva::zBreakawayPlatformAsset* a)
    : xEffectAttachIntf(handle), collEnt(nullptr) {
  if (a) Init(a);
}

zBreakawayPlatform::~zBreakawayPlatform() {
  soundWarning.Stop(true);
  soundBreak.Stop(true);
  soundAppear.Stop(true);
  // The animation is reached through the model, so it goes back to its pool before the model is
  // destroyed.
  if (World::xJQModel* m = jqModel.data; m && m->Anim) {
    xAnimPoolFree(m->Anim);
    m->Anim = nullptr;
  }
  jqModel.Destroy();
}

// The record is kept by pointer and read in every phase, so it must outlive the platform.
void zBreakawayPlatform::Init(const Vuva::zBreakawayPlatformAsset* a) {
  asset = a;
  jqModel.Create(a->ModelInstance, World::eDontCastShadow);
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  eventFunc = PlatformEventCB;
  mat = Identity();
}

bool zBreakawayPlatform::IsAnimated() const { return asset->AnimationType == 0; }
bool zBreakawayPlatform::IsStatic() const { return asset->MotionType == 0; }

// Travel needs a next point different from the current one and goes on during the warning, but
// halts once the platform starts to break. The path progress is kept meanwhile.
bool zBreakawayPlatform::ShouldMove() const {
  return !IsStatic() && mpData.speed_data.dest && mpData.speed_data.dest != mpData.speed_data.src && !stopped &&
         (breakawayState == eNormal || breakawayState == eWarn);
}

void zBreakawayPlatform::Setup() {
  World::xJQModel* model = jqModel.data;
  // The test for an existing Anim keeps a repeated Setup, such as the one from DebugReset, from
  // allocating a second one. Without a table for the set the model simply gets no animation.
  if (IsAnimated() && model && !model->Anim && globals.sceneCur)
    if (xAnimTable* table = FindAnimTable(asset->AnimationSetID))
      model->Anim = xAnimPoolAlloc(&globals.sceneCur->mempool, this, table, model);
  firstMP = nullptr;
  if (!IsStatic())
    firstMP = dynamic_cast<xMovePoint*>(zSceneFindObject(asset->MovePoint.FirstMovePoint));
  breakawayGroup = asset->BreakawayGroupID ? dynamic_cast<xGroup*>(zSceneFindObject(asset->BreakawayGroupID)) : nullptr;
  collEnt.SetupOwner(this);
  collEnt.SetupCollision(xBox{{1, 1, 1}, {0, 0, 0}});
  collEnt.collType = 2;
  // Comes last because Reset places the platform at firstMP and hands the pose to collEnt, both of
  // which are prepared above.
  Reset(false);
}

void zBreakawayPlatform::DebugReset() {
  World::xJQModel* model = jqModel.data;
  // The set's table may have been replaced since Setup. The old animation is freed and cleared so
  // that Setup allocates one from the current table.
  if (model && model->Anim && IsAnimated() && model->Anim->Table != FindAnimTable(asset->AnimationSetID)) {
    xAnimPoolFree(model->Anim);
    model->Anim = nullptr;
  }
  Setup();
}

// Brings the pose back to plain mat: no displacement, no turn, scale 1. It also zeroes the timer,
// so a phase that sets none ends at its first timer check.
void zBreakawayPlatform::ResetCommonVars() {
  timer = speed = accel = 0.0f;
  dispDist = dispDistOld = 0.0f;
  dispDir = {0, 0, 0};
  angle = angularVel = 0.0f;
  rotateAxis = {0, 0, 0};
  angularParam = angularParamSpeed = 0.0f;
  flip = buoyancy = false;
  scale = 1.0f;
}

// In place means that mat, the path progress and the stopped state are kept, so the platform
// carries on from where it is. Everything below the block is restored either way, including the
// speed and breakability that events may have changed.
void zBreakawayPlatform::Reset(bool inPlace) {
  xBaseReset(this, &asset->base);
  if (!inPlace) {
    // The order matters: the Euler call writes the axes and the scale is then multiplied into
    // them. With a move point, SetMovePoint below replaces the position and may read the
    // orientation, so it needs the finished matrix.
    xMat3x3Euler(&mat, asset->Orientation[0] * kBreakawayDegToRad, asset->Orientation[1] * kBreakawayDegToRad,
                 asset->Orientation[2] * kBreakawayDegToRad);
    mat.pos = {asset->Pos[0], asset->Pos[1], asset->Pos[2]};
    xMat3x3MulScaleC(&mat, &mat, asset->Scale[0], asset->Scale[1], asset->Scale[2]);
    collEnt.ResetMat(mat);
    if (World::xJQModel* m = jqModel.data) m->Mat = mat;
    if (firstMP) SetMovePoint(firstMP);
    stopped = (asset->MovePoint.Flags & kPathStartStopped) != 0;
  }
  moveSpeed = asset->MovePoint.Speed;
  if (IsAnimated()) SetAnimState("BreakawayIdle");
  SetCollision(true);
  SetVisible(true);
  ResetCommonVars();
  // Set directly, not through ChangeState: entering eNormal calls Reset, so the two would call
  // each other without end.
  breakawayState = eNormal;
  // Undoes the tint left by a flash and the alpha left by a fade.
  SetColorMultiplier(1, 1, 1, 1);
  mounted = false;
  breakable = true;
  isDriver = false;
  skipUpdate = lastSkipUpdate = false;
  // A platform the level asks to keep updating is not left to the scene's
  // default distance cull.
  if (asset->ForceUpdateDistance) xUpdateCull_SetDistance(globals.updateMgr, this, asset->ForceUpdateDistanceValue);
}

// --- Visibility and collision ----------------------------------------------------------------------------

void zBreakawayPlatform::SetVisible(bool show) {
  if (show == visible) return;
  visible = show;
  if (show) {
    // The model is not shown at once. Update writes the new matrix first and counts this down from
    // 2 to 1 to 0, showing the model in the second update, so it does not appear in its old pose.
    visDelay = 2;
  } else {
    // Cancels a show still being counted down.
    visDelay = 0;
    if (World::xJQModel* m = jqModel.data) m->Hide();
  }
}

void zBreakawayPlatform::SetCollision(bool on) {
  if (on) {
    collEnt.chkby = collEnt.penby = kCollisionOn;
    return;
  }
  collEnt.chkby = collEnt.penby = 0;
  if (mounter) {
    // The rider is forgotten before the event goes out, so a call that comes back here during the
    // event finds no mounter and sends no second "Dismount".
    xEnt* who = mounter;
    mounter = nullptr;
    zEntEvent(this, who, zEntEvents::Dismount);
  }
}

void zBreakawayPlatform::SetColorMultiplier(float r, float g, float b, float a) {
  World::xJQModel* m = jqModel.data;
  if (!m) return;
  m->colorMultiplier = Math::Vector4{r, g, b, a};
  m->ApplyColorMultiplier();
}

// Called before the caller takes dt off the timer, hence the subtraction here. With a duration of
// 2, 1 left on the timer and dt 0.5, left is 0.5 and out 0.25: the alpha is 0.25 when fading out
// and 0.75 when fading in. The tint is kept, and a phase without length goes straight to its end
// value.
void zBreakawayPlatform::Fade(float duration, float dt, bool in) {
  const float left = std::max(timer - dt, 0.0f);
  const float out = Instant(duration) ? 0.0f : std::clamp(left / duration, 0.0f, 1.0f);
  const Math::Vector4 c = jqModel.data ? jqModel.data->colorMultiplier : Math::Vector4{1, 1, 1, 1};
  SetColorMultiplier(c.x, c.y, c.z, in ? 1.0f - out : out);
}

// Does nothing for a platform without a model, animation or table, so callers need not check.
void zBreakawayPlatform::SetAnimState(const char* name) {
  World::xJQModel* m = jqModel.data;
  if (!m || !m->Anim || !m->Anim->Table) return;
  if (xAnimState* s = xAnimTableGetStateByName(m->Anim->Table, name)) xAnimPlaySetState(m->Anim->Single, s, 0.0f);
}

// Axis 0 to 2 means the platform's own x, y or z, turned by mat; 3 to 5 means the fixed axes, and
// a larger number gives the fixed z. Axis 4 with negative set gives (0, -1, 0).
void zBreakawayPlatform::SetAxis(u32 axis, xVec3& out, bool negative) const {
  static const xVec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  xVec3 v = kAxes[axis < 3 ? axis : axis <= 5 ? axis - 3 : 2];
  if (negative) v = xVec3{-v.x, -v.y, -v.z};
  if (axis < 3) {
    xMat3x3 rot;
    // The scale is taken out first, or the direction would have the platform's scale as its length
    // and distances along it would be wrong.
    xMat3x3Normalize(&rot, &mat);
    xMat3x3RMulVec(&out, &rot, &v);
  } else {
    out = v;
  }
}

void zBreakawayPlatform::PlayPhaseSound(zSoundEvent& e, const Vuva::SoundBankSource& source) {
  if (source.Count() <= 0) return;
  e.Play(id, source, GetSoundPosition());
}

// --- Mounting ----------------------------------------------------------------------------------------------

namespace {
// The platform passing "Mount" to its group: the group's members do not pass
// it on again, and it does not take it back from the group (a platform
// without a delay would otherwise pass it round for ever, or forget its
// rider).
const zBreakawayPlatform* gPassingMount = nullptr;
}  // namespace

void zBreakawayPlatform::Mounted(xEnt* entity) {
  // A running countdown is not restarted by a second rider, and mounts outside the normal state
  // are ignored.
  if (breakawayState != eNormal || timer > 0.0f || gPassingMount == this) return;
  OSReport("Breakaway platform %016llx: mounted\n", static_cast<unsigned long long>(id));
  mounter = entity;
  if (asset->FakeBuoyancy && entity)
    timer = 0.0f;  // the warning starts in the next update
  else
    timer = asset->BreakawayDelay;
  // A platform mounted through another one's group finds gPassingMount set and does not pass the
  // event to its own group.
  if (breakawayGroup && !gPassingMount) {
    gPassingMount = this;
    zEntEvent(breakawayGroup, zEntEvents::Mount);
    gPassingMount = nullptr;
  }
  // An unbreakable platform still remembers its rider but has its timer cleared. A positive timer
  // would make the test above refuse later mounts; at 0, kEvMakeBreakable can start the warning in
  // the next update.
  if (breakable)
    mounted = true;
  else
    timer = 0.0f;
}

// --- States ------------------------------------------------------------------------------------------------

const char* zBreakawayPlatform::BreakWords() const {
  if (IsAnimated()) return "breaks away";
  switch (static_cast<u32>(Prog().Break.Type)) {
    case Vuva::kBreakImmediate:
      return "vanishes";
    case Vuva::kBreakTranslate:
      return "slides away";
    case Vuva::kBreakFall:
      return "falls";
    case Vuva::kBreakShrink:
      return "shrinks away";
    case Vuva::kBreakFadeOut:
      return "fades out";
    case Vuva::kBreakRotate:
      return "turns away";
    default:
      return "breaks away";
  }
}

// The clearing has to precede EnterState, which writes the new phase's timer, speed and axes into
// the same variables. The state itself changes last, so code called during the entry still sees
// the old one.
void zBreakawayPlatform::ChangeState(State next) {
  // Makes the next updates write the pose again, even if the platform had been quiet before.
  skipUpdate = lastSkipUpdate = false;
  // A gone platform keeps its last displacement, scale and turn, because it may stay visible while
  // gone and would otherwise jump back to its resting place.
  if (next != eGone) ResetCommonVars();
  switch (next) {
    case eWarn:
      PlayPhaseSound(soundWarning, asset->SoundWarning);
      break;
    case eDisappear:
      PlayPhaseSound(soundBreak, asset->SoundBreak);
      OSReport("Breakaway platform %016llx: %s\n", static_cast<unsigned long long>(id), BreakWords());
      break;
    case eReappear:
      PlayPhaseSound(soundAppear, asset->SoundAppear);
      break;
    default:
      break;
  }
  EnterState(next);
  breakawayState = next;
}

void zBreakawayPlatform::EnterState(State s) {
  const Vuva::Programmatic_Type& p = Prog();
  const bool keep = (p.Flags & kFlagKeepCollision) != 0;
  switch (s) {
    case eNormal:
      // With the flag set, a platform on a path goes on from where it broke; otherwise it starts
      // again at the first point.
      Reset((asset->MovePoint.Flags & kPathResetInPlace) != 0);
      return;
    case eWarn:
      if (IsAnimated()) {
        SetAnimState("BreakawayWarn");
        return;
      }
      // Any other warning type sets no timer, and UpdateState moves on to eDisappear in its next
      // call.
      if (p.Warning.WarningType == Vuva::kWarnShake) {
        timer = p.Warning.Duration;
        speed = 4.8f;
        dispDist = 0.0f;
        // The variables have just been cleared, so flip is false and the first swing goes in the
        // positive direction.
        SetAxis(p.Warning.Axis, dispDir, flip);
      } else if (p.Warning.WarningType == Vuva::kWarnFlash) {
        timer = p.Warning.Duration;
        angularParam = 0.0f;
        // Cycles per second become radians per second: a frequency of 2 gives about 12.57.
        angularParamSpeed = x2PI * p.Warning.Frequency;
      }
      return;
    case eDisappear: {
      if (IsAnimated()) {
        SetAnimState("BreakawayDisappear");
        return;
      }
      const Vuva::BreakawayMotion& b = p.Break;
      const float duration = b.Duration;
      switch (static_cast<u32>(b.Type)) {
        case Vuva::kBreakImmediate:
          // The moment collision ends depends on the type: immediate, fall and rotate drop it on
          // entry, shrink when the platform has become small, and fade at its end. The keep flag
          // suppresses all of these.
          if (!keep) SetCollision(false);
          break;
        case Vuva::kBreakTranslate:
          timer = duration;
          // The sign of the distance goes into the axis, so the speed is positive: -3 over 2
          // seconds gives 1.5 along the reversed axis. Without a duration the speed is the whole
          // distance, which UpdateState applies with a step of 1.
          speed = Instant(duration) ? std::fabs(b.Distance) : std::fabs(b.Distance) / duration;
          SetAxis(b.Axis, dispDir, b.Distance < 0.0f);
          break;
        case Vuva::kBreakFall:
          if (!keep) SetCollision(false);
          timer = duration;
          dispDir = {0, -1, 0};
          break;
        case Vuva::kBreakShrink: {
          // The lower limit keeps the division finite, so a shrink without a duration takes 0.01
          // seconds. The speed of 1 / t takes the scale from 1 towards 0 in that time.
          const float t = std::max(duration, 0.01f);
          timer = t;
          speed = 1.0f / t;
          break;
        }
        case Vuva::kBreakFadeOut:
          timer = duration;
          break;
        case Vuva::kBreakRotate:
          if (!keep) SetCollision(false);
          timer = duration;
          angle = 0.0f;
          angularVel = Instant(duration) ? WrappedRadians(b.Angle) : WrappedRadians(b.Angle) / duration;
          SetAxis(b.Axis, rotateAxis, b.Angle < 0.0f);
          break;
        default:
          break;
      }
      return;
    }
    case eGone:
      // ChangeState does not clear the variables on the way here, so the timer is overwritten with
      // the new delay.
      timer = asset->ReappearDelay;
      if (!(p.Flags & kFlagVisibleWhileGone)) SetVisible(false);
      return;
    case eReappear: {
      // The appearing phase has to play where Reset will put the platform at its end, so the
      // position is restored already here. Breaking motion never went into mat, so with the flag
      // set the platform returns to the spot where it broke.
      if (!(asset->MovePoint.Flags & kPathResetInPlace))
        mat.pos = firstMP ? firstMP->GetPos() : xVec3{asset->Pos[0], asset->Pos[1], asset->Pos[2]};
      if (IsAnimated()) SetAnimState("BreakawayAppear");
      const Vuva::BreakawayMotion& b = p.Appear;
      // An animated platform ignores the record's Appear type and counts as popping in, which
      // gives it back its collision and visibility.
      const u32 type = IsAnimated() ? Vuva::kAppearPopIn : static_cast<u32>(b.Type);
      if (type != Vuva::kAppearNoReappear) {
        SetCollision(true);
        SetVisible(true);
      }
      if (IsAnimated()) return;
      const float duration = b.Duration;
      switch (type) {
        case Vuva::kAppearTranslateBack:
          timer = duration;
          // Unlike the breaking slide, the distance keeps its sign here and the axis is not
          // reversed. A distance of -4 over 2 seconds starts at displacement 4 and moves at -2 per
          // second, reaching 0 when the timer ends.
          speed = Instant(duration) ? static_cast<float>(b.Distance) : b.Distance / duration;
          SetAxis(b.Axis, dispDir, false);
          dispDist = -b.Distance;
          break;
        case Vuva::kAppearExpand: {
          const float t = std::max(duration, 0.01f);
          // Starts just above zero, the same lower limit that UpdateState clamps to, so the matrix
          // never collapses to zero size.
          scale = 0.001f;
          timer = t;
          speed = 1.0f / t;
          break;
        }
        case Vuva::kAppearFadeIn:
          timer = duration;
          break;
        case Vuva::kAppearRotateBack:
          timer = duration;
          angle = b.Angle * kBreakawayDegToRad;
          angularVel = Instant(duration) ? WrappedRadians(b.Angle) : WrappedRadians(b.Angle) / duration;
          SetAxis(b.Axis, rotateAxis, b.Angle < 0.0f);
          break;
        default:
          break;
      }
      return;
    }
  }
}

// Advances the current phase by dt. The pose variables are changed here, but the model and the
// collision see them only when Update builds its matrix afterwards.
void zBreakawayPlatform::UpdateState(float dt) {
  const Vuva::Programmatic_Type& p = Prog();
  const bool keep = (p.Flags & kFlagKeepCollision) != 0;
  const bool scripted = !IsAnimated();
  switch (breakawayState) {
    case eNormal:
      // Making the platform unbreakable freezes the countdown, and making it breakable again lets
      // it run on. Leaving the platform does not stop it, as nothing here looks at the rider.
      if (mounted && breakable) {
        timer -= dt;
        if (timer <= 0.0f) ChangeState(eWarn);
      } else {
        skipUpdate = true;
      }
      return;
    case eWarn:
      if (!scripted) return;
      switch (static_cast<u32>(p.Warning.WarningType)) {
        case Vuva::kWarnShake:
          timer -= dt;
          if (timer <= 0.0f) {
            ChangeState(eDisappear);
            // ChangeState has cleared the displacement for the next phase, so the shake below must
            // not add to it.
            return;
          }
          dispDist += speed * dt;
          // Past 0.1 the axis is reversed and the displacement set to -0.1. As -0.1 along the
          // reversed axis is the same point as 0.1 along the old one, the platform turns round
          // without a jump and swings between the two ends.
          if (dispDist > 0.1f) {
            dispDist = -0.1f;
            flip = !flip;
            SetAxis(p.Warning.Axis, dispDir, flip);
          }
          return;
        case Vuva::kWarnFlash: {
          angularParam += angularParamSpeed * dt;
          timer -= dt;
          // c runs from 1 at the start to 0 half a cycle later, so the colour goes from white to
          // colorMult and back. With a red factor of 0.4 and c at 0.5, red is 0.7.
          const float c = 0.5f * (1.0f + std::cos(angularParam));
          const float r = p.Warning.colorMult[0], g = p.Warning.colorMult[1], b = p.Warning.colorMult[2];
          // Alpha is carried over, since the flash changes only the tint.
          const float a = jqModel.data ? jqModel.data->colorMultiplier.w : 1.0f;
          SetColorMultiplier(r + (1 - r) * c, g + (1 - g) * c, b + (1 - b) * c, a);
          if (timer <= 0.0f) ChangeState(eDisappear);
          return;
        }
        default:
          ChangeState(eDisappear);
          return;
      }
    case eDisappear: {
      if (!scripted) return;
      const Vuva::BreakawayMotion& b = p.Break;
      const float duration = b.Duration;
      // A phase of no length does its whole change in its first update.
      const float step = Instant(duration) ? 1.0f : dt;
      switch (static_cast<u32>(b.Type)) {
        case Vuva::kBreakImmediate:
          ChangeState(eGone);
          return;
        case Vuva::kBreakTranslate:
          dispDist += speed * step;
          break;
        case Vuva::kBreakFall: {
          const float e = Instant(duration) ? 0.0f : duration - timer;
          dispDist += 4.9f * e * e;
          break;
        }
        case Vuva::kBreakShrink:
          scale = std::clamp(scale - speed * dt, 0.001f, 1.0f);
          // With a duration of 1 second this happens after about 0.8 seconds. The later calls of
          // the same phase send no further "Dismount", because the first one cleared the mounter.
          if (scale <= 0.2f && !keep) SetCollision(false);
          break;
        case Vuva::kBreakFadeOut:
          Fade(duration, dt, false);
          break;
        case Vuva::kBreakRotate:
          angle += angularVel * step;
          break;
        default:
          break;
      }
      timer -= dt;
      if (b.Type == Vuva::kBreakFadeOut && timer < 0.0f) timer = 0.0f;
      // Tested after the motion, so the last step is still applied. A phase without a duration
      // starts with its timer at 0 and therefore ends in the same update that made its whole
      // change.
      if (timer <= 0.0f) {
        if ((b.Type == Vuva::kBreakFadeOut || b.Type == Vuva::kBreakRotate) && !keep) SetCollision(false);
        ChangeState(eGone);
      }
      return;
    }
    case eGone:
      // Set before the timer test: if the delay ends now, ChangeState clears it again and the new
      // phase's pose is written.
      skipUpdate = true;
      // The platform stays gone until a reset event or another outside call changes its state.
      if (scripted && p.Appear.Type == Vuva::kAppearNoReappear) return;
      timer -= dt;
      if (timer <= 0.0f) ChangeState(eReappear);
      return;
    case eReappear: {
      if (!scripted) return;
      const Vuva::BreakawayMotion& b = p.Appear;
      const float duration = b.Duration;
      const float step = Instant(duration) ? 1.0f : dt;
      switch (static_cast<u32>(b.Type)) {
        case Vuva::kAppearPopIn:
          ChangeState(eNormal);
          return;
        case Vuva::kAppearTranslateBack:
          dispDist += speed * step;
          break;
        case Vuva::kAppearExpand:
          scale = std::clamp(scale + speed * dt, 0.001f, 1.0f);
          break;
        case Vuva::kAppearFadeIn:
          Fade(duration, dt, true);
          break;
        case Vuva::kAppearRotateBack:
          angle += angularVel * step;
          break;
        default:
          break;
      }
      timer -= dt;
      if (b.Type == Vuva::kAppearFadeIn && timer < 0.0f) timer = 0.0f;
      // Entering eNormal runs Reset, which clears the displacement, scale and turn, so a last step
      // that overshot leaves no trace.
      if (timer <= 0.0f) ChangeState(eNormal);
      return;
    }
    default:
      return;
  }
}

// --- Update -------------------------------------------------------------------------------------------------

void zBreakawayPlatform::Update(float dt) {
  // Remembers whether the previous update was quiet, for the early return below.
  lastSkipUpdate = skipUpdate;
  skipUpdate = false;
  UpdateState(dt);
  if (ShouldMove()) {
    // A platform waiting to be mounted asks to be skipped, but travel changes its pose, so the
    // request is withdrawn.
    skipUpdate = false;
    // The wait at a move point runs only while travel is allowed: a stop event or the breaking
    // phase holds it.
    if (delay > 0.0f)
      delay -= dt;
    else
      Move(dt);
  }
  // It takes two quiet updates in a row, so the final pose is written once more after the last
  // change. A pending show must also go on, or its countdown would never reach the model.
  if (skipUpdate && lastSkipUpdate && visDelay == 0) return;
  if (isDriver && std::fabs(dispDist - dispDistOld) > 1.19209e-7f) DriveMoved();
  // Works on a copy, so the phase's motion does not build up in mat from one update to the next.
  xMat4x3 m = mat;
  m.pos += dispDir * dispDist;
  // Comes on top of the record's scale, which mat already holds.
  if (scale != 1.0f) xMat3x3MulScaleC(&m, &m, scale, scale, scale);
  if (std::fabs(angle) > 0.00001f) {
    xMat3x3 r;
    xMat3x3Rot(&r, &rotateAxis, angle);
    // Only the axes are multiplied, so the platform turns about its own origin and its position
    // does not swing round.
    xMat3x3Mul(&m, &m, &r);
  }
  collEnt.UpdateCollision(m);
  if (World::xJQModel* model = jqModel.data) {
    model->Mat = m;
    if (visDelay > 0 && --visDelay == 0 && visible) model->Show();
  }
  dispDistOld = dispDist;
}

// --- Path travel ----------------------------------------------------------------------------------------------

void zBreakawayPlatform::SetMovePoint(xMovePoint* mp) {
  MovePointData& d = mpData.speed_data;
  d.src = mp;
  xMovePoint* next = nullptr;
  xVec3 dir{0, 0, 0};
  d.dist = mp ? mp->GetRandomChildren(&next, nullptr, &dir) : 0.0f;
  d.dest = next;
  d.curdist = 0.0f;
  mpData.spl = nullptr;
  if (!mp) return;
  mat.pos = mp->GetPos();
  if ((asset->MovePoint.Flags & kPathOrient) && next) {
    // The present orientation and the one facing along the leg are stored as the two ends that
    // Move blends between.
    xQuatFromMat(&mpData.aquat, &mat);
    xMat3x3 look;
    xMat3x3LookVec(&look, &dir);
    xQuatFromMat(&mpData.bquat, &look);
  }
}

void zBreakawayPlatform::Move(float dt) {
  MovePointData& d = mpData.speed_data;
  if (!d.src || !d.dest) return;
  const float at = d.curdist + moveSpeed * dt;
  // The rest of a step beyond the point is dropped. With a leg of 10, 9.8 travelled, speed 5 and
  // dt 0.1, the sum is 10.3 and the platform is put exactly on the point, then waits there for the
  // point's delay.
  if (at >= d.dist) {
    xMovePoint* dest = d.dest;
    mat.pos = dest->GetPos();
    delay = dest->GetDelay();
    SetMovePoint(dest);
    return;
  }
  d.curdist = at;
  const float t = d.dist > 0.0f ? at / d.dist : 1.0f;
  const xVec3& a = d.src->GetPos();
  const xVec3& b = d.dest->GetPos();
  mat.pos = a + (b - a) * t;
  if ((asset->MovePoint.Flags & kPathOrient) &&
      (mpData.aquat.v.x != mpData.bquat.v.x || mpData.aquat.v.y != mpData.bquat.v.y ||
       mpData.aquat.v.z != mpData.bquat.v.z || mpData.aquat.s != mpData.bquat.s)) {
    xVec3 lengths;
    // The quaternion carries no scale, and writing it back replaces the axes, so the lengths are
    // taken first and multiplied in again afterwards.
    xMat3x3GetScale(&mat, &lengths);
    xQuat q;
    // The turn is finished in the first sixth of the leg: at t = 0.1 the blend is 0.6, and from t
    // = 1/6 on it stays at 1.
    xQuatSlerp(&q, &mpData.aquat, &mpData.bquat, std::min(1.0f, 6.0f * t));
    xQuatToMat(&q, &mat);
    xMat3x3MulScaleC(&mat, &mat, lengths.x, lengths.y, lengths.z);
  }
}

// --- Driving -----------------------------------------------------------------------------------------------------

xMat4x3* zBreakawayPlatform::DriveGetCurMat(int) { return jqModel.data ? &jqModel.data->Mat : &mat; }

// Records the inverse of the platform's pose and its yaw at this moment, so that later movement
// can be measured from them. Setting isDriver makes Update report changes of the displacement
// through DriveMoved.
void zBreakawayPlatform::DriveAttach(World::xJQEntity* rider, unsigned flags, int bone, int childBone) {
  xMat4x3* cur = DriveGetCurMat(-1);
  xMat4x3 inverse;
  xMat4x3OrthoInv(&inverse, cur);
  xMat3x3 rot;
  xMat3x3Normalize(&rot, cur);
  xVec3 euler;
  xMat3x3GetEuler(&rot, &euler);
  zVazUruvinLink::AddChild(this, rider, &inverse, flags, euler.x, bone, childBone);
  isDriver = true;
}

// Moves this platform as a passenger. The result goes into mat, so breaking phases are laid over
// it as usual. It is built from the passenger's original matrix rather than the current mat, so
// errors do not add up over repeated calls.
void zBreakawayPlatform::DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3*,
                                        xMat4x3* passengerOriginalMat, bool rotate, bool yawOnly, float yaw, int,
                                        float) {
  if (!driverMat || !relativeMat || !passengerOriginalMat) return;
  xMat4x3 motion;
  xMat4x3Mul(&motion, relativeMat, driverMat);
  // With full rotation the whole matrix follows the driver. Otherwise the original axes are kept
  // and just the position is carried along, with a turn about the vertical added for yawOnly.
  if (rotate && !yawOnly) {
    xMat4x3Mul(&mat, passengerOriginalMat, &motion);
    return;
  }
  mat = *passengerOriginalMat;
  xVec3 moved;
  xMat4x3ToWorld(&moved, &motion, &passengerOriginalMat->pos);
  mat.pos = moved;
  if (yawOnly) {
    xMat3x3 rot;
    xMat3x3Normalize(&rot, driverMat);
    xVec3 euler;
    xMat3x3GetEuler(&rot, &euler);
    xMat3x3 turn;
    // Turns by the change since the given yaw: with yaw 0.5 and the driver now at 0.8, by 0.3
    // radians.
    xMat3x3RotY(&turn, euler.x - yaw);
    xMat3x3Mul(&mat, &mat, &turn);
  }
}

// --- Events ---------------------------------------------------------------------------------------------------------

void zBreakawayPlatform::HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  // The drive-link events; without parameters "DrivenBy" attaches at no bone.
  if (zDriveEvent(this, from, event, params, -1)) return;
  switch (event) {
    case zEntEvents::Mount:
      // A sender that is not an xEnt gives a null rider. The countdown still starts, but nobody
      // will be sent "Dismount".
      Mounted(dynamic_cast<xEnt*>(from));
      return;
    case eEvent_Reset:
      Reset(false);
      return;
    case eEvent_DebugReset:
      DebugReset();
      return;
    case eEvent_Run:
      // Run and stop affect the path travel alone; a breakaway under way continues.
      stopped = false;
      return;
    case eEvent_Stop:
      stopped = true;
      return;
    case kEvMakeBreakable:
      breakable = true;
      // The rider got on while the platform was unbreakable, so the mount is made up for now.
      if (mounter) mounted = true;
      return;
    case kEvMakeUnbreakable:
      // Holds back only a platform still in its normal state. A warning or break already begun
      // runs on, and the next Reset makes the platform breakable again.
      breakable = false;
      return;
    case eEvent_Collision_Visible_On:
      SetVisible(true);
      SetCollision(true);
      return;
    case eEvent_Collision_Visible_Off:
      SetVisible(false);
      SetCollision(false);
      return;
    case eEvent_CollisionOn:
      SetCollision(true);
      return;
    case eEvent_CollisionOff:
      SetCollision(false);
      return;
    case kEvSetSpeed:
      // The change lasts until the next Reset, which takes the speed from the record again.
      // Without parameters the speed stays as it is.
      if (params) moveSpeed = params->F32(0);
      return;
    case kEvChangeSpeed:
      if (params) moveSpeed += params->F32(0);
      return;
    case kEvSetUpdateDistance:
      if (params) xUpdateCull_SetDistance(globals.updateMgr, this, params->F32(0));
      return;
    case kEvUVAnimStop:
      // Leaves bit 0x1 as it is, while kEvTextureAnimStop below clears that one too.
      if (World::xJQModel* m = jqModel.data) m->Flags &= ~0x1Eu;
      return;
    case kEvTextureAnimStart:
      if (World::xJQModel* m = jqModel.data) m->Flags |= 0x1Fu;
      return;
    case kEvTextureAnimStop:
      if (World::xJQModel* m = jqModel.data) m->Flags &= ~0x1Fu;
      return;
    default:
      return;
  }
}

void zBreakawayPlatformSceneExit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  // The next object is read after SceneExit has run on the current one, so that call must leave
  // the object in the list.
  for (xBase* o = scene->baseInfo[Util::RTTID_BreakawayPlatform].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* p = dynamic_cast<zBreakawayPlatform*>(o)) p->SceneExit();
}
