/*
 * Builds platforms from their records, moves them every frame and answers the events sent to them.
 * Creation runs zPlatform_Init, setup then resets the platform and usually sends it a run event,
 * and zPlatform_Update does the work that depends on the motion type. Events arrive in
 * zPlatformEventCB, which changes flags or motion state, or starts free-motion channels in fmrt
 * that later updates play out. The model's matrix is the shared result: motion, riders, the moving
 * test and the start and stop events work from it or from the frame kept beside it. Reset brings
 * the platform back to what its record says, so state added to the class usually needs a line
 * there too.
 */
#include "Game/World/zPlatform.h"

#include "Core/x/xFFX.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Player/zJawFlapper.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zDirection.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zVazUruvinLink.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kSplineFields[] = {
    SCHEMA_VALUE(xEntMotionAsset::SplineData, StartingCurve),
    SCHEMA_VALUE(xEntMotionAsset::SplineData, Speed),
    SCHEMA_VALUE(xEntMotionAsset::SplineData, lean_modifier),
};
constinit const Record kSplineRecord = SCHEMA_RECORD(xEntMotionAsset::SplineData, "Spline_Type", kSplineFields, 8);

constinit const Field kMPFields[] = {
    SCHEMA_VALUE(xEntMotionAsset::MPData, StartingMovePoint),
    SCHEMA_VALUE(xEntMotionAsset::MPData, DestinationMovePoint),
    SCHEMA_VALUE(xEntMotionAsset::MPData, flags),
    SCHEMA_VALUE(xEntMotionAsset::MPData, Speed),
};
constinit const Record kMPRecord = SCHEMA_RECORD(xEntMotionAsset::MPData, "MP_Type", kMPFields, 8);

using Mech = xEntMotionAsset::MechData;
constinit const Field kMechFields[] = {
    SCHEMA_VALUE(Mech, MechType),         SCHEMA_VALUE(Mech, flags),
    SCHEMA_VALUE(Mech, SlideAxis),        SCHEMA_VALUE(Mech, RotationAxis),
    SCHEMA_VALUE(Mech, ScaleAxis),        SCHEMA_VALUE(Mech, SlideDistance),
    SCHEMA_VALUE(Mech, SlideDuration),    SCHEMA_VALUE(Mech, SlideAccelTime),
    SCHEMA_VALUE(Mech, SlideDecelTime),   SCHEMA_VALUE(Mech, RotationDistance),
    SCHEMA_VALUE(Mech, RotationDuration), SCHEMA_VALUE(Mech, RotationAccelTime),
    SCHEMA_VALUE(Mech, RotationDecelTime), SCHEMA_VALUE(Mech, ReturnDelay),
    SCHEMA_VALUE(Mech, EndCycleDelay),    SCHEMA_VALUE(Mech, ScaleAmount),
    SCHEMA_VALUE(Mech, ScaleDuration),
};
constinit const Record kMechRecord = SCHEMA_RECORD(Mech, "Mech_Type", kMechFields, 4);

constinit const Field kConvFields[] = {
    SCHEMA_VALUE(xEntMotionAsset::ConvBeltData, BeltSpeed),
    SCHEMA_VALUE(xEntMotionAsset::ConvBeltData, MotionAxis),
};
constinit const Record kConvRecord = SCHEMA_RECORD(xEntMotionAsset::ConvBeltData, "ConvBelt_Type", kConvFields, 4);

constinit const Field kTeeterFields[] = {
    SCHEMA_VALUE(Teeter_Type, InitialTilt), SCHEMA_VALUE(Teeter_Type, MaxTilt), SCHEMA_VALUE(Teeter_Type, MaxIdleTilt),
    SCHEMA_VALUE(Teeter_Type, Speed),       SCHEMA_VALUE(Teeter_Type, SpeedIdle), SCHEMA_VALUE(Teeter_Type, TiltBack),
};
constinit const Record kTeeterRecord = SCHEMA_RECORD(Teeter_Type, "Teeter_Type", kTeeterFields, 4);

constinit const Field kFMFields[] = {
    SCHEMA_VALUE(FM_Type, ValidateMovement),
};
constinit const Record kFMRecord = SCHEMA_RECORD(FM_Type, "FM_Type", kFMFields, 4);

// The union's members, each read only when the type byte chooses it.
constexpr FieldRef kMotionType = SCHEMA_COUNT(xEntMotionAsset, type);
// The members of the union begin at the same byte, so the offset of spline serves for each of
// them, here and in Teeter() and FM() below.
constexpr u32 kBody = offsetof(xEntMotionAsset, spline);
constinit const Field kPlatMotionFields[] = {
    SCHEMA_VALUE(xEntMotionAsset, type),
    SCHEMA_VALUE(xEntMotionAsset, use_banking),
    SCHEMA_VALUE(xEntMotionAsset, MotionFlags),
    EmbedField("Spline", kBody, kSplineRecord, 1, sizeof(xEntMotionAsset::SplineData))
        .When(Equals(kMotionType, kPlatSpline)),
    EmbedField("MP", kBody, kMPRecord, 1, sizeof(xEntMotionAsset::MPData)).When(Equals(kMotionType, kPlatMovePoint)),
    EmbedField("Mech", kBody, kMechRecord, 1, sizeof(Mech)).When(Equals(kMotionType, kPlatMech)),
    EmbedField("ConvBelt", kBody, kConvRecord, 1, sizeof(xEntMotionAsset::ConvBeltData))
        .When(Equals(kMotionType, kPlatConveyor)),
    EmbedField("Teeter", kBody, kTeeterRecord, 1, sizeof(Teeter_Type)).When(Equals(kMotionType, kPlatTeeter)),
    EmbedField("FM", kBody, kFMRecord, 1, sizeof(FM_Type)).When(Equals(kMotionType, kPlatFM)),
};

constinit const Field kPlatformFields[] = {
    SCHEMA_EMBED(xPlatformAsset, ent, kxEntAssetRecord),
    SCHEMA_EMBED(xPlatformAsset, EventLinksNew, kLinkAssetRecord),
    SCHEMA_EMBED(xPlatformAsset, motion, kPlatformMotionRecord),
    SCHEMA_VALUE(xPlatformAsset, CameraCollisionOff),
    SCHEMA_VALUE(xPlatformAsset, GoTransparent),
    SCHEMA_VALUE(xPlatformAsset, BIPLANABLE),
    SCHEMA_VALUE(xPlatformAsset, SBCostumeChange),
    SCHEMA_VALUE(xPlatformAsset, OneLinerGroup),
    SCHEMA_VALUE(xPlatformAsset, HeadFacingDirBone),
    SCHEMA_VALUE(xPlatformAsset, ForceUpdateDistance),
    SCHEMA_VALUE(xPlatformAsset, ForceUpdateDistanceValue),
    SCHEMA_VALUE(xPlatformAsset, Destructible),
};

}  // namespace

constinit const Record kPlatformMotionRecord =
    SCHEMA_RECORD(xEntMotionAsset, "xPlatformMotion", kPlatMotionFields, 8);
constinit const Record kPlatformRecord = SCHEMA_RECORD(xPlatformAsset, "Platform", kPlatformFields, 8);
SCHEMA_REGISTER(kPlatformRecord, Schema::kTypeTable | Schema::kWmlCase);

// Copies the union's bytes out as teeter settings without looking at the type byte, so the result
// has meaning only for a platform of type kPlatTeeter.
Teeter_Type xPlatformAsset::Teeter() const {
  Teeter_Type t;
  std::memcpy(&t, reinterpret_cast<const u8*>(&motion) + kBody, sizeof t);
  return t;
}

// Like Teeter(), this leaves it to the caller to know that the type is kPlatFM.
FM_Type xPlatformAsset::FM() const {
  FM_Type f;
  std::memcpy(&f, reinterpret_cast<const u8*>(&motion) + kBody, sizeof f);
  return f;
}

// With a null asset the platform is still allocated and returned, but zPlatform_Init leaves at
// once, so none of its fields are set from a record.
World::Entity* xPlatformAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* p = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zPlatform(handle);
  zPlatform_Init(p, static_cast<const xPlatformAsset*>(asset) ? &static_cast<const xPlatformAsset*>(asset)->ent
                                                                : nullptr);
  return p;
}

// Ties the platform type id to Create during static initialisation, before any scene asks for a
// platform by type.
static const Util::RTTID_Registrar gPlatformRegistrar(Util::RTTID_Platform, nullptr, &xPlatformAsset::Create);

}  // namespace Vuva

namespace {

constexpr float kDegToRad = 0.0174533f;
// Large enough to outlast any play time, yet twice this value (2e38) still fits in a float, which
// the speed formula in zPlatFM_EventSetup needs.
constexpr float kNeverEnds = 1e38f;
constexpr u32 kDrivenByCam = 4;  // the byte after the four drive flags

// Event ids by name.
struct PlatEvents {
  u32 on = xStrHash("On"), off = xStrHash("Off"), toggle = xStrHash("Toggle");
  u32 run = xStrHash("Run"), stop = xStrHash("Stop"), reset = xStrHash("Reset");
  u32 resetInPlace = xStrHash("ResetInPlace"), forward = xStrHash("Forward"), reverse = xStrHash("Reverse");
  u32 arrive = xStrHash("Arrive"), arriveHalfway = xStrHash("ArriveHalfway");
  u32 startMovingHalfway = xStrHash("StartMovingHalfway");
  u32 startMoving = xStrHash("StartMoving"), stopMoving = xStrHash("StopMoving");
  u32 visible = xStrHash("Visible"), fastVisible = xStrHash("FastVisible");
  u32 invisible = xStrHash("Invisible"), fastInvisible = xStrHash("FastInvisible");
  u32 collisionOn = xStrHash("CollisionOn"), collisionOff = xStrHash("CollisionOff");
  u32 collisionReset = xStrHash("CollisionReset");
  u32 biplaneOn = xStrHash("BiplaneCollisionOn"), biplaneOff = xStrHash("BiplaneCollisionOff");
  u32 sceneBegin = xStrHash("SceneBegin");
  u32 conveyorReverse = xStrHash("ConveyorReverse");
  u32 animEnd = xStrHash("AnimEnd"), animEndWithIndex = xStrHash("AnimEndWithIndex");
  u32 jawConfigure = xStrHash("JawboneConfigure"), jawOnPlatform = xStrHash("JawboneAnimateOnPlatform");
  u32 jawOff = xStrHash("JawboneAnimateOff");
  u32 colorMultiplier = xStrHash("SetColorMultiplier"), makeTransparent = xStrHash("MakeTransparent");
  u32 textureBlend = xStrHash("SetTextureBlend"), skyDome = xStrHash("SetSkyDome");
  u32 surface = xStrHash("SetSurface"), lightKit = xStrHash("SetLightkit");
  u32 updateDistance = xStrHash("SetUpdateDistance");
  u32 showHidePart = xStrHash("ShowHideModelPart"), showHideAll = xStrHash("ShowHideAllModelParts");
  u32 rememberParts = xStrHash("RememberPartsVisibilities");
  u32 swapModel = xStrHash("SwapModel"), syncToPlayerAnim = xStrHash("SyncToPlayerAnim");
  u32 swapModelToPlayer = xStrHash("SwapModelToPlayerAsset"), shadowCastDepth = xStrHash("SetShadowCastDepth");
  u32 uvAnimStart = xStrHash("UVAnimStart"), uvAnimStop = xStrHash("UVAnimStop");
  u32 textureAnimStart = xStrHash("TextureAnimStart"), textureAnimStop = xStrHash("TextureAnimStop");
  u32 switchCurve = xStrHash("SwitchCurve"), setNewMovePoint = xStrHash("SetNewMovePoint");
  u32 orientToTarget = xStrHash("OrientToTarget");
  u32 transToAbsDirection = xStrHash("TransToAbsoluteDirection");
  u32 rotSetOrientation = xStrHash("RotSetOrientation");
  u32 setSpeed = xStrHash("SetSpeed"), changeSpeed = xStrHash("ChangeSpeed"), accelerate = xStrHash("Accelerate");
  u32 transToAbs[3] = {xStrHash("TransToAbsoluteX"), xStrHash("TransToAbsoluteY"), xStrHash("TransToAbsoluteZ")};
  u32 rotToAbs[3] = {xStrHash("RotToAbsoluteX"), xStrHash("RotToAbsoluteY"), xStrHash("RotToAbsoluteZ")};
  // The index is the channel number used throughout: 0 to 2 move along local axes, 3 to 5 along
  // world axes, 6 to 8 turn about local axes, 9 to 11 about world axes, 12 goes to an orientation,
  // 13 scales evenly and 14 to 16 scale one axis. The bits of animChannelFlags use the same
  // numbers.
  u32 start[kPlatFMChannels] = {
      xStrHash("TranslLocalX"), xStrHash("TranslLocalY"), xStrHash("TranslLocalZ"), xStrHash("TranslWorldX"),
      xStrHash("TranslWorldY"), xStrHash("TranslWorldZ"), xStrHash("RotLocalX"),    xStrHash("RotLocalY"),
      xStrHash("RotLocalZ"),    xStrHash("RotWorldX"),    xStrHash("RotWorldY"),    xStrHash("RotWorldZ"),
      xStrHash("RotGotoOrientation"), xStrHash("Scale"), xStrHash("ScaleX"),       xStrHash("ScaleY"),
      xStrHash("ScaleZ")};
  // Must keep the order of start, since the end of channel c is reported with done[c].
  u32 done[kPlatFMChannels] = {
      xStrHash("TranslLocalXDone"), xStrHash("TranslLocalYDone"), xStrHash("TranslLocalZDone"),
      xStrHash("TranslWorldXDone"), xStrHash("TranslWorldYDone"), xStrHash("TranslWorldZDone"),
      xStrHash("RotLocalXDone"),    xStrHash("RotLocalYDone"),    xStrHash("RotLocalZDone"),
      xStrHash("RotWorldXDone"),    xStrHash("RotWorldYDone"),    xStrHash("RotWorldZDone"),
      xStrHash("RotGotoOrientationDone"), xStrHash("ScaleDone"),  xStrHash("ScaleXDone"),
      xStrHash("ScaleYDone"),       xStrHash("ScaleZDone")};
};

// The names are hashed once, at the first call; later calls return the same table, so comparing an
// event costs no hashing.
const PlatEvents& Ev() {
  static const PlatEvents e;
  return e;
}

constexpr int kChanOrient = 12, kChanScale = 13;
bool IsLocalTransl(int c) { return c <= 2; }
bool IsWorldTransl(int c) { return c >= 3 && c <= 5; }
bool IsLocalRot(int c) { return c >= 6 && c <= 8; }
bool IsWorldRot(int c) { return c >= 9 && c <= 11; }

// Reads the union as mechanism data, so the caller must have checked that the type is kPlatMech.
const xEntMotionAsset::MechData& MechOf(const zPlatform* p) { return p->plat_asset->mech; }

void SendSelf(zPlatform* p, u32 event) { zEntEvent(p, p, event); }

// An index other than 0 or 1 gives the third row, so callers must keep to 0, 1 and 2.
xVec3& Row(xMat3x3& m, int i) { return i == 0 ? m.left : i == 1 ? m.up : m.at; }

// Area under the channel's speed profile between timer values a > b.
float ProfileArea(const zPlatFMRunTime& f, int c, float a, float b) {
  const float total = f.totalTime[c];
  const float accEnd = f.accelTime[c];  // timer value where acceleration ends
  const float decStart = f.decelTime[c];
  // Speed at timer value t (t runs from total down to 0).
  auto speedAt = [&](float t) {
    // The channel is still accelerating here: with a total of 2 and accEnd 1.5, a timer of 1.75
    // gives 0.25 / 0.5, half speed.
    if (t > accEnd) {
      const float len = total - accEnd;
      return len > 0.0f ? (total - t) / len : 1.0f;
    }
    if (t < decStart) return decStart > 0.0f ? t / decStart : 1.0f;
    return 1.0f;
  };
  // Piecewise linear: integrate over the segments split at the breakpoints.
  float points[4] = {a, 0, 0, b};
  int n = 1;
  for (float k : {accEnd, decStart})
    if (k < a && k > b) points[n++] = k;
  // The sum below needs the points in falling order, since it takes each width as a point minus
  // the next one.
  if (n == 3 && points[1] < points[2]) std::swap(points[1], points[2]);
  points[n++] = b;
  float area = 0.0f;
  // The trapezoid rule is exact on straight segments, so the steps of a channel add up to its full
  // change however the time is cut into frames.
  for (int i = 0; i + 1 < n; ++i) area += 0.5f * (speedAt(points[i]) + speedAt(points[i + 1])) * (points[i] - points[i + 1]);
  return area;
}

// Rounds to the nearest hundredth, halves away from zero: 1.237 becomes 1.24.
float RoundCenti(float v) { return std::round(v * 100.0f) / 100.0f; }

// Position and rows rounded to 0.01, the rows made orthonormal again with
// their lengths kept.
void CleanMatrix(xMat4x3& m) {
  xVec3 len;
  // The lengths are measured before the rounding, so a scale such as 1.005 comes through
  // unchanged.
  xMat3x3GetScale(&m, &len);
  for (float* v : {&m.pos.x, &m.pos.y, &m.pos.z, &m.left.x, &m.left.y, &m.left.z, &m.up.x, &m.up.y, &m.up.z, &m.at.x,
                   &m.at.y, &m.at.z})
    *v = RoundCenti(*v);
  xVec3 x = m.left, y = m.up;
  xVec3Normalize(&x, &x);
  xVec3Normalize(&y, &y);
  const float d = xVec3Dot(&x, &y);
  // Takes out of y the part that lies along x, which leaves the two at right angles; x keeps its
  // direction.
  y = {y.x - d * x.x, y.y - d * x.y, y.z - d * x.z};
  xVec3Normalize(&y, &y);
  xVec3 z;
  // The third row is built from the other two, so its own rounded values are dropped and the three
  // rows stay at right angles.
  xVec3Cross(&z, &x, &y);
  m.left = x * len.x;
  m.up = y * len.y;
  m.at = z * len.z;
}

// A matrix split into rotation, scale and position.
struct Parts {
  xMat3x3 rot;
  xVec3 scale;
  xVec3 pos;
  void From(const xMat4x3& m) {
    xMat3x3NormPlusScale(&rot, &scale, &m);
    pos = m.pos;
  }
  // Scales the rows of rot again and writes the position, the reverse of From. Between the two
  // calls a channel can change rotation, scale or position without disturbing the others.
  void To(xMat4x3& m) const {
    xMat3x3MulScaleC(&m, &rot, scale.x, scale.y, scale.z);
    m.pos = pos;
  }
};

// One channel's change of this frame (or its whole change) applied to parts.
void ApplyChannel(zPlatform* p, Parts& s, int c, float delta, bool immediate, const xMat3x3& modelRot) {
  zPlatFMRunTime& f = *p->fmrt;
  if (IsLocalTransl(c)) {
    xVec3 axis = Row(const_cast<xMat3x3&>(modelRot), c);
    if (immediate) {
      xMat4x3* m = p->GetMat();
      axis = Row(*m, c);
    }
    s.pos = s.pos + axis * delta;
  } else if (IsWorldTransl(c)) {
    float* v = &s.pos.x;
    // Channels 3, 4 and 5 become components 0, 1 and 2, which relies on x, y and z lying next to
    // each other in xVec3.
    v[c - 3] += delta;
  } else if (IsLocalRot(c) || IsWorldRot(c)) {
    const int a = IsLocalRot(c) ? c - 6 : c - 9;
    xVec3 axis{a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f};
    xMat3x3 r;
    xMat3x3Rot(&r, &axis, delta);
    // The order of the product decides the axis: the turn goes in front of the current rotation
    // for the platform's own axis and behind it for the world's.
    if (IsLocalRot(c))
      xMat3x3Mul(&s.rot, &r, &s.rot);
    else
      xMat3x3Mul(&s.rot, &s.rot, &r);
  } else if (c == kChanOrient) {
    xQuat q;
    if (immediate) {
      q = f.destQuat;
    } else {
      // The weight is what is left of the turn, falling from 1 to 0, which is why the destination
      // is passed first and the start second.
      xQuatSlerp(&q, &f.destQuat, &f.startQuat, f.distRemaining[c]);
    }
    xQuatNormalize(&q, &q);
    xQuatToMat(&q, &s.rot);
  } else {
    float ratio;
    if (immediate) {
      // total_change holds the scale factor minus 1, so adding 1 gives back the factor.
      ratio = 1.0f + f.total_change[c];
    } else {
      // This is the scale reached so far relative to the start, and the ratio to the value before
      // this step is what gets multiplied in. Going to 3 times the size, the change is 2; with 1
      // remaining after a step of 0.5, done is 2, before is 1.5 and the ratio 1.333. Over the
      // whole run the ratios multiply up to 3.
      const float done = 1.0f + f.total_change[c] - f.distRemaining[c];
      const float before = done - delta;
      ratio = before != 0.0f ? done / before : 1.0f;
    }
    if (c == kChanScale)
      s.scale = s.scale * ratio;
    else
      (&s.scale.x)[c - 14] *= ratio;
  }
}

// Works in two passes over the active channels. The first applies the motion of this frame and
// writes both matrices; the second counts the timers down, ends the channels that ran out and
// reports them. Receivers of a done event therefore find the platform already at its new place.
void UpdateFreeMotion(zPlatform* p, float dt) {
  zPlatFMRunTime* f = p->fmrt;
  World::xJQModel* model = p->jqModel.data;
  // A paused platform leaves here with its timers untouched, so a later run event continues the
  // channels where they stopped.
  if (!f || !model || (p->plat_flags & kPlatPaused) || !f->animChannelFlags) return;
  Parts m, r;
  m.From(model->Mat);
  xMat4x3 identity;
  xMat4x3Identity(&identity);
  // Without a frame the relative changes go into a local matrix and are dropped, which spares the
  // loop below a second case.
  xMat4x3& rel = p->frame ? p->frame->accumRelMat : identity;
  r.From(rel);
  xMat3x3 axes;
  // Taken once before the loop, so a turn applied in this frame does not change the direction of
  // local moves made in the same frame. Normalised, so that the platform's scale does not stretch
  // timed moves.
  xMat3x3Normalize(&axes, &model->Mat);
  for (int c = 0; c < kPlatFMChannels; ++c) {
    if (!(f->animChannelFlags & (1u << c))) continue;
    if (f->timer[c] > 0.0f) {
      // The step is cut off at 0, so a long last frame does not carry the channel past its end.
      // With 0.01 left and a dt of 0.03, just 0.01 is played.
      const float b = std::max(f->timer[c] - dt, 0.0f);
      const float delta = f->maxSpeed[c] * ProfileArea(*f, c, f->timer[c], b);
      // Lowered before the two calls below, which read it as what remains after this step.
      f->distRemaining[c] -= delta;
      ApplyChannel(p, m, c, delta, false, axes);
      ApplyChannel(p, r, c, delta, false, axes);
    } else {
      // An active channel with no time left comes from a command with a negative duration: its
      // whole change is applied in one go, and the second pass ends it in this same update.
      const float change = f->total_change[c];
      ApplyChannel(p, m, c, change, true, axes);
      ApplyChannel(p, r, c, change, true, axes);
    }
  }
  m.To(model->Mat);
  r.To(rel);
  const PlatEvents& ev = Ev();
  bool finished = false;
  for (int c = 0; c < kPlatFMChannels; ++c) {
    if (!(f->animChannelFlags & (1u << c))) continue;
    if (f->timer[c] > 0.0f) f->timer[c] -= dt;
    if (f->timer[c] > 0.0f) continue;
    f->timer[c] = 0.0f;
    // The channel's bit and values are cleared before the done event goes out, so a new command
    // for this channel, sent in answer to that event, is not wiped afterwards.
    f->animChannelFlags &= ~(1u << c);
    f->totalTime[c] = f->accelTime[c] = f->decelTime[c] = f->maxSpeed[c] = f->distRemaining[c] = 0.0f;
    finished = true;
    SendSelf(p, ev.done[c]);
  }
  // Cleaning waits until a channel ends because rounding to 0.01 in every frame would swallow slow
  // motion: a step of 0.004 would be rounded back to where it began.
  if (finished) CleanMatrix(model->Mat);
}

// Turns changes of the mechanism's state into events. p->state is the last state seen here, so an
// unchanged state sends nothing, and of several changes between two updates just the last one
// counts.
void UpdateMech(zPlatform* p) {
  const PlatEvents& ev = Ev();
  const int now = p->motion.mech.state;
  if (now == p->state) return;
  const int old = p->state;
  p->state = static_cast<u16>(now);
  // The wait before the return is the halfway point: entering it reports the arrival there,
  // leaving it reports the new start. These two tests come first, so leaving the wait is not taken
  // for one of the arrivals below.
  if (now == kMechWaitReturn) {
    SendSelf(p, ev.arriveHalfway);
  } else if (old == kMechWaitReturn) {
    SendSelf(p, ev.startMovingHalfway);
  } else if (now == kMechStoppedStart ||
             ((now == kMechSlideForth || now == kMechRotateForth) && !(MechOf(p).flags & kMechStopsAtEnd))) {
    SendSelf(p, ev.arrive);
  } else if (now == kMechStoppedFar) {
    SendSelf(p, ev.arriveHalfway);
  }
}

// Riders of a running belt are pushed along its axis: X for axes 0 and 1,
// Z for 2 and 3, backwards for 1 and 3 and again while reversed. A player
// leaving it is pushed by what is left of its pull.
void UpdateConveyor(zPlatform* p, float dt) {
  if (p->motion.ent_motion_flags & kEntMotionStopped) return;
  const xEntMotionAsset::ConvBeltData& belt = p->plat_asset->conv;
  const xMat4x3* m = p->GetMat();
  xVec3 dir = belt.MotionAxis <= 1 ? m->left : m->at;
  if (belt.MotionAxis == 1 || belt.MotionAxis == 3) dir = -dir;
  if (p->motion.conv.reverse) dir = -dir;
  for (int i = 0; i < zPlayerCount(); ++i) {
    zNetPlayer* player = zPlayerAt(i);
    if (!player) continue;
    const xEntDrive& d = player->drv;
    // A player leaving the belt has it as oldDriver with a share of influence left, so the push
    // fades with that share instead of breaking off. Players carried by neither way are skipped.
    float influence;
    if (d.driver == p)
      influence = d.influenceOfDriver;
    else if (d.oldDriver == p)
      influence = d.influenceOfOldDriver;
    else
      continue;
    // With an influence of 0.5, a belt speed of 2 and a dt of 0.02, the push is 0.02 times the
    // axis row.
    const xVec3 push = dir * (influence * belt.BeltSpeed * dt);
    // The push goes to the entity the drive really moves, which may be another one than the
    // player. Its frame and its model get the same vector, so the two agree within the frame.
    xEnt* driven = d.driven ? d.driven : player;
    if (driven->frame) driven->frame->dpos = push;
    if (World::xJQModel* model = driven->jqModel.data) model->Mat.pos += push;
  }
}

// The teeter's tilt: the roll of its rotation.
float TeeterTilt(const zPlatform* p) {
  xMat3x3 rot;
  // The scale is taken out first, since angles can be read properly only from a pure rotation.
  xMat3x3Normalize(&rot, const_cast<zPlatform*>(p)->GetMat());
  xVec3 e;
  xMat3x3GetEuler(&rot, &e);
  return e.z;
}

// The roll turned by step; the frame keeps the angles, and the motion
// relative to the rest pose is the turn about Z by the tilt.
void TeeterTurn(zPlatform* p, float step) {
  World::xJQModel* model = p->jqModel.data;
  if (!model) return;
  xMat3x3 rot;
  xMat3x3Normalize(&rot, &model->Mat);
  xVec3 e;
  xMat3x3GetEuler(&rot, &e);
  e.z += step;
  xMat3x3Euler(&rot, e.x, e.y, e.z);
  // The scale comes from the record and not from the matrix, so taking the matrix apart and
  // rebuilding it each frame does not let the size drift.
  const xVec3 s = p->PlatAsset()->ent.GetScale();
  xMat3x3MulScaleC(&model->Mat, &rot, s.x, s.y, s.z);
  if (xEntFrame* f = p->frame) {
    // zPlatform_Update compares these angles with oldrot to decide whether a teeter is moving, so
    // they must follow every turn.
    f->rot.axis = e;
    xMat4x3Identity(&f->accumRelMat);
    xMat3x3RotC(&f->accumRelMat, 0.0f, 0.0f, 1.0f, e.z);
  }
}

// The platform a player stands on: a supported floor that is an object of
// the platform type.
const World::xJQEntity* PlayerPlatform(const zNetPlayer* player) {
  if (!player->GetFloorSupported() || player->floor_object.type != FLOOR_XENT) return nullptr;
  const auto* floor = static_cast<const World::xJQEntity*>(player->floor_object.pointer);
  return floor && floor->baseType == Util::RTTID_Platform ? floor : nullptr;
}

// What a teeter does, reported as it starts doing it.
enum TeeterDoing : u8 { kTeeterSwinging = 1, kTeeterTilting, kTeeterTiltingBack };

// Remembers the last activity in teeterDoing and writes to the log only when it changes, so a
// swing lasting many frames gives one line. The player index is printed from 1.
void TeeterDoes(zPlatform* p, TeeterDoing doing, int player, float maxIdleDegrees) {
  if (p->teeterDoing == doing) return;
  p->teeterDoing = doing;
  const unsigned long long id = p->id;
  if (doing == kTeeterSwinging)
    OSReport("Teeter %016llx: swinging idly, at most %.1f degrees each way\n", id, maxIdleDegrees);
  else if (doing == kTeeterTilting)
    OSReport("Teeter %016llx: tilting under player %d\n", id, player + 1);
  else
    OSReport("Teeter %016llx: tilting back to rest\n", id);
}

// The teeter's rules, once for each player: tilting under a player standing
// on it by how far from its middle they stand, swinging idly while nobody
// is on it, tilting back to rest when it may.
void UpdateTeeter(zPlatform* p, float dt) {
  const Vuva::Teeter_Type t = p->PlatAsset()->Teeter();
  const float initial = t.InitialTilt * kDegToRad;
  // The signs of the limits in the record are ignored: a maximum of -20 degrees allows 20 to
  // either side, as 20 does.
  const float maxTilt = std::fabs(t.MaxTilt * kDegToRad);
  const float maxIdle = std::fabs(t.MaxIdleTilt * kDegToRad);
  const float speed = t.Speed * kDegToRad;
  // The angle a teeter goes back to: the roll it was placed with plus its initial tilt.
  const float rest = p->PlatAsset()->ent.GetOrientation().z + initial;
  for (int i = 0; i < zPlayerCount(); ++i) {
    const zNetPlayer* player = zPlayerAt(i);
    if (!player) continue;
    const World::xJQEntity* on = PlayerPlatform(player);
    // Read again for every player, because the turn made for the previous one has already changed
    // it. Two players at equal distances on opposite sides thus cancel each other out.
    const float tilt = TeeterTilt(p);
    // The swing needs a player who is on no platform and the idle flag. Without TiltBack it also
    // needs a tilt still close to the initial one, so a teeter left leaning stays as it is.
    if (!on && p->idle &&
        (t.TiltBack || std::fabs(std::fabs(tilt) - std::fabs(initial)) < maxIdle + 0.001f)) {
      // The sign of idleMax is the direction of the swing and its size a factor on the speed. With
      // SpeedIdle 4, a tilt of 0.02 radians and the starting factor 0.5, the rate is 0.5 * (4 + 1)
      // = 2.5 degrees per second.
      float step = -p->idleMax * (t.SpeedIdle + 50.0f * std::fabs(tilt)) * kDegToRad * dt;
      const float next = tilt + step;
      // A step that would pass the limit is shortened to end exactly on it, and the direction is
      // turned round for the next step.
      if (std::fabs(next) > maxIdle) {
        const float excess = std::fabs(next) - maxIdle;
        step -= next > 0.0f ? excess : -excess;
        p->idleMax = -p->idleMax;
      }
      TeeterTurn(p, step);
      TeeterDoes(p, kTeeterSwinging, i, std::fabs(t.MaxIdleTilt));
    } else if (on == static_cast<const World::xJQEntity*>(p)) {
      // Once ridden, the teeter does not swing until a later branch sets idle again.
      p->idle = false;
      TeeterDoes(p, kTeeterTilting, i, 0.0f);
      const xMat4x3* m = p->GetMat();
      const xVec3 rel = player->GetPosition() - m->pos;
      // Dividing by the squared length gives the distance in units of the left row, so a stretched
      // platform does not tilt faster near its edge. With a row of length 2 and a player 4 units
      // out, x is 8 / 4 = 2.
      const float len2 = m->left.dot(m->left);
      const float x = len2 > 0.0f ? rel.dot(m->left) / len2 : 0.0f;
      float step = -x * speed * dt;
      // Only a step going further out is cut. A tilt already past the limit gives a room of 0 and
      // not a jump back, and a step towards the middle is left alone.
      if (step > 0.0f && tilt + step > maxTilt) step = std::max(maxTilt - tilt, 0.0f);
      if (step < 0.0f && tilt + step < -maxTilt) step = std::min(-maxTilt - tilt, 0.0f);
      TeeterTurn(p, step);
    } else if (!t.TiltBack) {
      // The tilt is kept as the player left it; whether swinging starts again is up to the tilt
      // test in the first branch.
      p->idle = true;
    } else {
      TeeterDoes(p, kTeeterTiltingBack, i, 0.0f);
      const float left = rest - tilt;
      const float most = std::fabs(speed * dt);
      // The last step covers exactly what is left, so the teeter ends on its rest angle without
      // trembling about it, and swinging may begin.
      if (std::fabs(left) <= most) {
        TeeterTurn(p, left);
        p->idle = true;
      } else {
        TeeterTurn(p, left > 0.0f ? most : -most);
      }
    }
  }
}

// The update-cull test for this distance: always active for 0 or less.
void SetCullDistance(zPlatform* p, float distance) { xUpdateCull_SetDistance(globals.updateMgr, p, distance); }

// Compares without tolerance, so the smallest change counts as motion. A matrix holding a NaN
// differs even from its own copy.
bool SameMatrix(const xMat4x3& a, const xMat4x3& b) {
  const xVec3* ra[4] = {&a.left, &a.up, &a.at, &a.pos};
  const xVec3* rb[4] = {&b.left, &b.up, &b.at, &b.pos};
  for (int i = 0; i < 4; ++i)
    if (ra[i]->x != rb[i]->x || ra[i]->y != rb[i]->y || ra[i]->z != rb[i]->z) return false;
  return true;
}

}  // namespace

// --- Life cycle ---------------------------------------------------------------------------------------------

zPlatform::~zPlatform() { SceneExit(); }

// Sets up a new platform from its record. The model comes first, because the matrix it was created
// with is what zEntInit places the entity by. The platform keeps pointers into the record, such as
// plat_asset and linkArray, so the record has to stay in memory as long as the platform does.
void zPlatform_Init(zPlatform* p, const Vuva::xEntAsset* ea) {
  if (!p || !ea) return;
  // Goes from the entity part back to the whole record, which holds only while ent is the first
  // member of xPlatformAsset.
  const auto* a = reinterpret_cast<const Vuva::xPlatformAsset*>(ea);
  xMat4x3 mat;
  xMat4x3Identity(&mat);
  // A record naming no model gets a model without a render side, which still
  // carries the platform's matrix for its motion and its riders.
  if (World::xJQModel* model =
          p->jqModel.Create(ea->modelInstance, (ea->flags & 0x8) ? World::eCastShadow : World::eDontCastShadow))
    mat = model->Mat;
  zEntInit(p, ea, mat, 4);
  const u16 motionFlags = a->motion.MotionFlags;
  p->collisionOn = (motionFlags & kPlatMotionCollisionOn) ? 1 : 0;
  p->plat_asset = &a->motion;
  p->subType = a->motion.type;
  p->linkArray = const_cast<Vuva::LinkAsset*>(&a->EventLinksNew);
  p->move = zPlatform_Move;
  p->eventFunc = zPlatformEventCB;
  p->transl = zPlatformTranslate;
  p->biplanable = a->BIPLANABLE != 0;
  p->notifyOnAnimEnd = false;
  p->state = 0;
  p->plat_flags = (motionFlags & kPlatMotion4000) ? kPlatMotionFlag4000 : 0;
  // Platforms of the other types keep fmrt null, and the free-motion code takes that as a sign to
  // do nothing.
  if (a->motion.type == kPlatFM) {
    p->fmrt = static_cast<zPlatFMRunTime*>(
        xMemAlloc(Memory::GlobalHeap, sizeof(zPlatFMRunTime), 16, eMemMgrTag_EntityMisc));
  }
  xEntMotionInit(&p->motion, p, const_cast<xEntMotionAsset*>(&a->motion));
  if (static_cast<u64>(a->Destructible) != 0 && p->baseType == Util::RTTID_Platform)
    zDestructible_Init(a->Destructible, p->destructible, p, 0);
  xEntReset(p);
  p->modelSwapped = false;
  p->idle = true;
  // The starting direction and speed factor of a teeter's idle swing; UpdateTeeter flips its sign
  // at each end.
  p->idleMax = 0.5f;
  p->teeterDoing = 0;
  // A destructible platform gets its collision flags even when the record leaves collision off;
  // Reset makes the same exception.
  if (p->destructible) p->CollisionFlagOn();
}

// Resets first, so that setup starts from the state in the record, and sends the run event after
// the motion has been set up. A record with kPlatMotionNoRunAtSetup has to wait for a run event
// from elsewhere.
void zPlatform_Setup(zPlatform* p, xScene* scene) {
  p->Reset();
  zEntSetup(p);
  xEntMotionSetup(&p->motion, scene);
  if (!(static_cast<u16>(p->plat_asset->MotionFlags) & kPlatMotionNoRunAtSetup)) SendSelf(p, Ev().run);
  const Vuva::xPlatformAsset* a = p->PlatAsset();
  if (a->ForceUpdateDistance) SetCullDistance(p, a->ForceUpdateDistanceValue);
}

void zPlatform::Setup() { zPlatform_Setup(this, globals.sceneCur); }

// Puts the platform back to its record: model, visibility, motion, flags, collision and looks.
// Values derived from the matrix, such as the quaternions and the frame's old matrix, are taken
// after the entity and motion resets. It runs at setup and again for both reset events.
void zPlatform::Reset() {
  const Vuva::xPlatformAsset* a = PlatAsset();
  baseFlags |= eBaseFlag_Enabled;
  // Either kind of swap, by event or by the destructible, is undone here, before
  // zDestructible_Reset gets to the destructible's state.
  if (modelSwapped || (destructible && destructible->didSwapModel))
    if (jqModel.data) jqModel.SwapRenderModel(a->ent.modelInstance);
  if (destructible) zDestructible_Reset(destructible, this);
  modelSwapped = false;
  if (jqModel.data && !(flags & eEntFlag_Visible)) xEntShow(this);
  // A random start from 0 to 127 spreads the matrix repair in zPlatformTranslate, due every 128
  // updates, so that platforms reset together do not all do it in the same frame.
  num_updates = std::rand() & 127;
  zEntReset(this);
  xEntMotionReallyReset(&motion, globals.sceneCur);
  xEntMotionReset(&motion, globals.sceneCur);
  // Assigned and not combined, so a pause is lifted and riding is allowed again; the one flag
  // taken from the record is added back further down.
  plat_flags = kPlatRideable;
  // Matches the remembered state to the motion's, or UpdateMech would report the reset itself as
  // an arrival or a departure.
  if (plat_asset->type == kPlatMech) state = static_cast<u16>(motion.mech.state);
  if (fmrt && jqModel.data) {
    // Clears the running channels and their timers without sending done events. Start and
    // destination both become the present rotation.
    std::memset(fmrt, 0, sizeof *fmrt);
    xMat3x3 rot;
    xMat3x3Normalize(&rot, &jqModel.data->Mat);
    xQuatFromMat(&fmrt->startQuat, &rot);
    fmrt->destQuat = fmrt->startQuat;
  }
  // Taken over from the motion, so the first update does not report an arrival at the point the
  // platform starts from.
  if (plat_asset->type == kPlatMovePoint) src = motion.mp.speed_data.src;
  if ((static_cast<u16>(plat_asset->MotionFlags) & kPlatMotionCollisionOn) || destructible)
    CollisionFlagOn();
  else
    CollisionOff();
  moving = 0;
  if (static_cast<u16>(plat_asset->MotionFlags) & kPlatMotion4000) plat_flags |= kPlatMotionFlag4000;
  if (frame) {
    // Old and current pose are made equal, so the jump back to the start is not read as movement
    // by code that compares them.
    frame->oldmat = *GetMat();
    xMat3x3 rot;
    xMat3x3Normalize(&rot, GetMat());
    xMat3x3GetEuler(&rot, &frame->rot.axis);
    frame->oldrot.axis = frame->rot.axis;
    xMat4x3Identity(&frame->accumRelMat);
  }
  if (jqModel.data) jqModel.data->ResetColorMultiplier(a->ent.modelInstance, false);
  if (jawFlapper) jawFlapper->Reset();
  TransparentHelper.Reset(this, a->GoTransparent != 0);
}

// Lets go of move points marked as leaving, so that no pointer to one outlives it. When just the
// source goes and the leg has no spl, the platform can finish its leg. A lost destination, or a
// lost source with spl set, leaves no usable path, so the leg is emptied and the motion stopped.
void zPlatform::MovePointsLeave() {
  MovePointData& d = motion.mp.speed_data;
  // Remembered now, because the next line clears the pointer that the later test would need.
  const bool fromLeaving = d.src && d.src->leaving;
  if (fromLeaving) d.src = nullptr;
  if (src && src->leaving) src = nullptr;
  if ((d.dest && d.dest->leaving) || (fromLeaving && motion.mp.spl)) {
    d.dest = nullptr;
    d.dist = d.curdist = 0.0f;
    motion.mp.spl = nullptr;
    xEntMotionStop(&motion);
  }
}

// Runs at scene exit and again from the destructor. Setting jawFlapper to null makes the second
// delete do nothing.
void zPlatform::SceneExit() {
  jqModel.Destroy();
  delete jawFlapper;
  jawFlapper = nullptr;
}

void zPlatform_SceneExit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[Util::RTTID_Platform].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* p = dynamic_cast<zPlatform*>(o)) p->SceneExit();
}

void zPlatform::CollisionFlagOn() {
  collType = 4;
  chkby |= 0x18;
}

void zPlatform::CollisionOff() { chkby = 0; }

void zPlatform::CollisionOn() {
  if (collisionOn == 0) collisionOn = 1;
  // The physics layer is always empty: the activation fails.
  collisionOn = 0;
}

void zPlatform_Shake(zPlatform* p, float, float amplitude, float frequency) {
  xFFXShakeState* s = xFFXShakeAlloc();
  if (!s) return;
  xFFX* f = xFFXAlloc();
  if (!f) {
    // The effect would have taken over the shake state; without one it has to be given back here,
    // or it would be lost.
    xFFXShakeFree(s);
    return;
  }
  // The shake is a downward push by the amplitude, lasting one second. The unnamed float parameter
  // is not used.
  s->disp = {0.0f, -amplitude, 0.0f};
  s->dur = 1.0f;
  s->freq = frequency;
  s->tmr = 0.0f;
  s->alpha = -7.0f;
  s->lval = 0.0f;
  f->doEffect = xFFXShakeUpdateEnt;
  f->fdata = s;
  xFFXAddEffect(p, f);
}

bool zPlatform_PlayerLands(zPlatform* p) {
  // Only a platform the player mounts is landed on once: on any other the
  // player's floor check comes back every frame.
  if (!(p->plat_flags & kPlatRideable)) return false;
  if (static_cast<u16>(p->plat_asset->MotionFlags) & kPlatMotionShakeOnLand) zPlatform_Shake(p, 0.0f, 0.2f, 37.6991f);
  return true;
}

void zPlatform_Save(zPlatform* p, xSerial* s) { zEntSave(p, s); }
void zPlatform_Load(zPlatform* p, xSerial* s) { zEntLoad(p, s); }

// --- Driving ------------------------------------------------------------------------------------------

xMat4x3* zPlatform::DriveGetCurMat(int bone) {
  World::xJQModel* model = jqModel.data;
  if (bone == -1 || !model) return GetMat();
  xModelGetBoneMatNoScale(&boneMat, model, bone);
  return &boneMat;
}

// Records the passenger together with the inverse of the matrix it will follow, taken at this
// moment, from which its place relative to the platform can be worked out. Setting isDriving makes
// zPlatform_Update call DriveMoved when the platform moves.
void zPlatform::DriveAttach(World::xJQEntity* passenger, unsigned driveFlags, int newBone, int childBone) {
  if (!passenger) return;
  // Riders of a bone follow that bone; any other rider follows the platform.
  xMat4x3 inv;
  int bone = -1;
  // A bone number the model does not have is treated like none: the passenger follows the
  // platform, and 0x40 is not added to the flags.
  if (newBone >= 0 && newBone < xModelGetBoneCount(jqModel.data)) {
    xMat4x3 boneNow;
    xModelGetBoneMatNoScale(&boneNow, jqModel.data, newBone);
    xMat4x3OrthoInv(&inv, &boneNow);
    driveFlags |= 0x40;
    bone = newBone;
  } else {
    xMat4x3OrthoInv(&inv, GetMat());
  }
  xMat3x3 n;
  xMat3x3Normalize(&n, GetMat());
  xVec3 euler;
  xMat3x3GetEuler(&n, &euler);
  zVazUruvinLink::AddChild(this, passenger, &inv, driveFlags, euler.x, bone, childBone);
  isDriving = true;
}

// --- Motion -------------------------------------------------------------------------------------------

void zPlatform_Move(xEnt* ent, xScene* scene, float dt, xEntFrame* frame, xMat4x3* mat) {
  auto* p = static_cast<zPlatform*>(ent);
  xEntMotionMove(&p->motion, scene, dt, frame, mat);
}

void zPlatformTranslate(xEnt* ent, xVec3* dpos, xMat4x3* dmat) {
  auto* p = static_cast<zPlatform*>(ent);
  xEntDefaultTranslate(ent, dpos, dmat);
  xEntMotionTranslate(&p->motion, dpos, dmat);
  // Now and then the rows are split into rotation and scale and put together again, so that
  // rounding errors from many small turns do not build up into a skewed matrix. The position is
  // kept through the copy in o.
  if (p->num_updates % 128 == 0)
    if (World::xJQModel* model = p->jqModel.data) {
      xVec3 scale;
      xMat3x3 rot;
      xMat3x3NormPlusScale(&rot, &scale, &model->Mat);
      xMat4x3 o;
      o = model->Mat;
      xMat3x3MulScaleC(&o, &rot, scale.x, scale.y, scale.z);
      model->Mat = o;
    }
  ++p->num_updates;
}

// Runs the common entity update, then the part for the motion type, and then compares the matrix
// with the copy made at the start. From this follow the start and stop events and the call that
// carries riders along, so whatever moves the platform has to happen before that comparison.
void zPlatform_Update(xEnt* ent, xScene* scene, float dt) {
  auto* p = dynamic_cast<zPlatform*>(ent);
  if (!p) return;
  const xMat4x3 before = *p->GetMat();
  xEntUpdate(p, scene, dt);
  const u8 type = p->plat_asset->type;
  const PlatEvents& ev = Ev();
  switch (type) {
    case kPlatMech:
      UpdateMech(p);
      break;
    case kPlatConveyor:
      UpdateConveyor(p, dt);
      break;
    case kPlatTeeter:
      UpdateTeeter(p, dt);
      break;
    case kPlatFM:
      UpdateFreeMotion(p, dt);
      break;
    case kPlatMovePoint:
      // A changed source means that a leg has ended at that point. The event goes to the move
      // point, while the other types report arrivals to the platform itself.
      if (p->motion.mp.speed_data.src != p->src) {
        p->src = p->motion.mp.speed_data.src;
        if (p->src) zEntEvent(p, p->src, ev.arrive);
      }
      break;
    case kPlatSpline:
      // arrived stays set while the platform rests at the end, so arrivedSent limits the report to
      // one; both are cleared when the direction turns.
      if (p->motion.spl.arrived && !p->motion.spl.arrivedSent) {
        p->motion.spl.arrivedSent = true;
        SendSelf(p, ev.arrive);
      }
      break;
    default:
      break;
  }
  // A free-motion platform counts as moving while any channel is active, even one whose change is
  // 0. A teeter is judged by its angles, with a tolerance of 0.00001 radians, and the others by an
  // exact comparison of matrices.
  int nowMoving;
  if (type == kPlatFM) {
    nowMoving = p->fmrt && p->fmrt->animChannelFlags ? 1 : 0;
  } else if (type == kPlatTeeter) {
    nowMoving = 0;
    if (const xEntFrame* f = p->frame)
      for (int a = 0; a < 3; ++a)
        if (std::fabs((&f->rot.axis.x)[a] - (&f->oldrot.axis.x)[a]) > 0.00001f) nowMoving = 1;
  } else {
    nowMoving = SameMatrix(before, *p->GetMat()) ? 0 : 1;
  }
  if (nowMoving != p->moving) {
    // Stored before the event is sent, so code running in answer to it sees the new value.
    p->moving = nowMoving;
    SendSelf(p, nowMoving ? ev.startMoving : ev.stopMoving);
  }
  // Riders follow whenever the platform moved, also in the update in which
  // its last free-motion channel ended (no channel is active by then).
  if ((p->moving || !SameMatrix(before, *p->GetMat())) && p->isDriving) p->DriveMoved();
  if (p->jawFlapper) p->jawFlapper->Update(dt);
  if (World::xJQModel* model = p->jqModel.data; model && model->Anim && model->Anim->NumSingle > 0)
    if (xAnimState* st = model->Anim->Single[0].State) st->BeforeEndCB = zPlatform_BeforeAnimEndCB;
  p->TransparentHelper.Update(dt, p);
}

// --- Free-motion commands ----------------------------------------------------------------------------

void zPlatFM_EventSetup(zPlatform* p, const float* params, int c, unsigned bit) {
  zPlatFMRunTime* f = p->fmrt;
  if (!f) return;
  float change, duration, accel, decel;
  if (c == kChanOrient) {
    // An orientation has no amount of its own: its change runs as a share from 0 to 1 of the way
    // from startQuat to destQuat.
    change = 1.0f;
    duration = params[0];
    accel = params[1];
    decel = params[2];
  } else {
    change = params[0];
    duration = params[1];
    accel = params[2];
    decel = params[3];
  }
  // A duration of 0 does not mean at once: the channel stays active and practically stands still.
  // Applying a change at once takes a negative duration.
  if (std::fabs(duration) <= 0.00001f) duration = kNeverEnds;
  accel = std::min(std::max(accel, 0.0f), duration);
  // Acceleration has the first claim on the time and deceleration gets what is left. With a
  // duration of 2, an acceleration of 1.5 and a deceleration of 1, the latter is cut to 0.5.
  decel = std::min(std::max(decel, 0.0f), duration - accel);
  // A negative duration leaves both clamps empty: accel and decel 0.
  if (duration < 0.0f) accel = decel = 0.0f;
  const float denom = 2.0f * duration - accel - decel;
  f->timer[c] = f->totalTime[c] = duration;
  // Both are kept as timer values, and the timer counts down: acceleration ends when it has fallen
  // to duration - accel, deceleration begins when it reaches decel.
  f->accelTime[c] = duration - accel;
  f->decelTime[c] = decel;
  // The ramps cover half the distance of full speed, hence the halves in the formula. A change of
  // 3 over 2 seconds with ramps of 0.5 each gives 6 / 3, a peak speed of 2.
  f->maxSpeed[c] = denom != 0.0f ? 2.0f * change / denom : 0.0f;
  f->distRemaining[c] = f->total_change[c] = change;
  f->animChannelFlags |= bit;
  if (c == kChanOrient && p->jqModel.data) {
    // The turn starts from the rotation at the time of the command, with the scale taken out,
    // since a quaternion can hold no scale.
    xMat3x3 rot;
    xMat3x3Normalize(&rot, &p->jqModel.data->Mat);
    xQuatFromMat(&f->startQuat, &rot);
    xQuatNormalize(&f->startQuat, &f->startQuat);
  }
}

namespace {

// Byte offsets of the fields of the parameter records read here, named as
// the records name them.
namespace EventActionSetSpeed {
constexpr u32 speed = 0, time = 4;
}
namespace EventActionChangeSpeed {
constexpr u32 delta = 0, time = 4;
}
namespace EventActionAccelerate {
constexpr u32 target = 0, time = 4;
}
namespace EventActionSwitchCurve {
constexpr u32 Curve = 0, Percentage = 8, OrientationType = 12;
}
namespace EventActionMovePoint {
constexpr u32 paramWidgetAssetID = 0;
}
namespace EventActionOrientToTarget {
constexpr u32 targetUID = 0;
}
namespace EventActionAnimPlay {
constexpr u32 param0 = 0, param4 = 16;
}
namespace EventActionJawboneAnimateOnPlatform {
constexpr u32 paramFirstBone = 0, paramSpeechType = 4, paramMinAngle = 8, paramMaxAngle = 12, paramSpeechPeriod = 16,
              paramVFXAssetID = 24, paramVFXBone = 32;
}
// SetSpeed, ChangeSpeed and Accelerate share one layout: a value, then a time.
static_assert(EventActionChangeSpeed::delta == EventActionSetSpeed::speed &&
              EventActionAccelerate::target == EventActionSetSpeed::speed &&
              EventActionChangeSpeed::time == EventActionSetSpeed::time &&
              EventActionAccelerate::time == EventActionSetSpeed::time);

// The four floats of a command record.
void ReadFloats(const Vuva::EventAny* params, float* out, int n) {
  // Without a record the values read as 0.
  for (int i = 0; i < n; ++i) out[i] = params ? params->F32(4 * static_cast<u32>(i)) : 0.0f;
}

// Brings an angle into the range above -pi up to pi, which makes a turn take the shorter way: from
// 10 to 350 degrees the difference of 340 becomes -20.
float WrapPi(float a) {
  while (a > xPI) a -= 2.0f * xPI;
  while (a <= -xPI) a += 2.0f * xPI;
  return a;
}

// The current world angle about axis a.
float CurrentAngle(const xMat4x3& m, int a) {
  // Both arguments come from the same row, so a positive scale of that row cancels out. The angle
  // is exact for a platform turned about this one axis alone.
  if (a == 0) return std::atan2(m.up.z, m.up.y);
  if (a == 1) return std::atan2(m.at.x, m.at.z);
  return std::atan2(m.left.y, m.left.x);
}

// A spline's new speed; the arrival flags cleared when its sign changes.
void SetSplineSpeed(zPlatform* p, float speed) {
  MovePointData& d = p->motion.spl.speed_data;
  // A new sign sends the platform towards the other end, where it must be able to arrive and
  // report again. A speed of 0 counts as positive.
  if ((speed < 0.0f) != (d.speed < 0.0f)) p->motion.spl.arrived = p->motion.spl.arrivedSent = false;
  d.speed = speed;
}

// SetSpeed (speed, time), ChangeSpeed (delta, time), Accelerate (target,
// time) for move-point and spline platforms; false for any other event.
bool SpeedEvent(zPlatform* p, u32 event, const Vuva::EventAny* params) {
  const PlatEvents& ev = Ev();
  if (event != ev.setSpeed && event != ev.changeSpeed && event != ev.accelerate) return false;
  // The event is one of these three even without its record, so it counts as handled and is not
  // offered to the later handlers.
  if (!params) return true;
  const float value = params->F32(EventActionSetSpeed::speed), time = params->F32(EventActionSetSpeed::time);
  const u8 type = p->plat_asset->type;
  if (type == kPlatMovePoint) {
    if (event == ev.changeSpeed)
      xEntMPChangeSpeed(&p->motion, value, time);
    else
      xEntMPSetSpeed(&p->motion, value, time);
  } else if (type == kPlatSpline) {
    MovePointData& d = p->motion.spl.speed_data;
    if (event == ev.setSpeed) {
      SetSplineSpeed(p, value);
    } else if (event == ev.changeSpeed) {
      SetSplineSpeed(p, d.speed + value);
    } else if (time > 0.0f) {
      d.dest_speed = std::max(value, 0.0f);
      // The rate that covers the difference in the given time: from 2 to 5 in 1.5 seconds is 2 per
      // second.
      d.acceleration = (value - d.speed) / time;
    } else {
      // No time to accelerate in: the destination speed at once.
      d.dest_speed = std::max(value, 0.0f);
      d.acceleration = 0.0f;
      SetSplineSpeed(p, d.dest_speed);
    }
  }
  return true;
}

// Handles the channel commands and the moves and turns to absolute values, converting each to the
// change that zPlatFM_EventSetup expects. A platform of another type takes the event without
// acting on it.
bool FreeMotionEvent(zPlatform* p, u32 event, Vuva::EventAny* params) {
  const PlatEvents& ev = Ev();
  const bool fm = p->plat_asset->type == kPlatFM && p->fmrt;
  for (int c = 0; c < kPlatFMChannels; ++c) {
    // The orientation command has its own record layout and is handled in PathEvent.
    if (event != ev.start[c] || c == kChanOrient) continue;
    if (!fm) return true;
    float v[4];
    ReadFloats(params, v, 4);
    if (c >= 6 && c <= 11) v[0] *= kDegToRad;
    // Turns a factor into a change: scaling to 3 times the size is a change of 2, and a factor of
    // 1 is none.
    if (c >= kChanScale) v[0] -= 1.0f;
    zPlatFM_EventSetup(p, v, c, 1u << c);
    return true;
  }
  for (int a = 0; a < 3; ++a) {
    if (event == ev.transToAbs[a]) {
      if (!fm) return true;
      float v[4];
      ReadFloats(params, v, 4);
      // An absolute position becomes a distance on the world channel of that axis: from x = 4 to x
      // = 10 it is 6.
      v[0] -= (&p->GetMat()->pos.x)[a];
      zPlatFM_EventSetup(p, v, 3 + a, 1u << (3 + a));
      return true;
    }
    if (event == ev.rotToAbs[a]) {
      if (!fm) return true;
      float v[4];
      ReadFloats(params, v, 4);
      // The turn is the difference to the current angle, wrapped so that it goes the shorter way
      // round, and it runs on the world rotation channel of that axis.
      v[0] = WrapPi(v[0] * kDegToRad - CurrentAngle(*p->GetMat(), a));
      zPlatFM_EventSetup(p, v, 9 + a, 1u << (9 + a));
      return true;
    }
  }
  return false;
}

// The scene object of a uid, or null.
xBase* PlatformNamed(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

// Called by the animation player while the bones are still quaternions, so the jaw's turn goes in
// before the matrices are built. The platform is found through the player's Object.
void JawBeforeAnimMatrices(xAnimPlay* play, xQuat* quats, xVec3*, xVec3*, int boneCount) {
  auto* p = dynamic_cast<zPlatform*>(play->Object);
  if (p && p->jawFlapper) p->jawFlapper->ApplyBoneModificationBeforeAnimatrices(p->jqModel.data, quats, boneCount);
}

// The jaw animator, made when missing for a model that animates.
zJawFlapper* Jaw(zPlatform* p) {
  World::xJQModel* model = p->jqModel.data;
  // A model without an animation player has nowhere to hook in the callback, so the result can be
  // null and callers must test it.
  if (!p->jawFlapper && model && model->Anim) {
    p->jawFlapper = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zJawFlapper();
    model->Anim->BeforeAnimMatrices = JawBeforeAnimMatrices;
  }
  return p->jawFlapper;
}

// "AnimPlay" and "AnimPlayLoop": the index to report at the end; the
// player's scale from the list entry when the record names a list.
void AnimPlayEvent(zPlatform* p, u32 event, Vuva::EventAny* params) {
  p->notifyOnAnimEnd = params && params->Bool(EventActionAnimPlay::param4);
  p->playingAnimIndex = params ? params->U32(EventActionAnimPlay::param0) : 0;
  p->isLinkComeBackToMe = true;
  const u64 listUid = p->asset ? static_cast<u64>(p->asset->animListHolderID) : 0;
  auto* list = dynamic_cast<zAnimList*>(listUid ? zSceneFindEntity(listUid) : nullptr);
  // Without a list the event ends here: the index and the notify flag are kept, but zEntAnimEvent
  // is not called.
  if (!list || !list->GetAsset()) return;
  World::xJQModel* model = p->jqModel.data;
  const u32 count = list->GetAsset()->EntryList.count;
  const zAnimListAssetEntry* entries = list->GetAsset()->EntryList.data.Get();
  const u32 n = p->playingAnimIndex;
  // The index in the record counts from 1, so 1 reads entries[0]. With 0 or a number past the end
  // the scale stays as it was.
  if (model && model->Anim && entries && n >= 1 && n <= count)
    model->Anim->retargetingTranslationScale = entries[n - 1].AnimationRetargetingScale;
  zEntAnimEvent(p, event, params);
}

// The model and look events; false for any other event.
bool LookEvent(zPlatform* p, u32 event, Vuva::EventAny* params) {
  const PlatEvents& ev = Ev();
  World::xJQModel* model = p->jqModel.data;
  if (event == ev.colorMultiplier) {
    if (model && params) model->SetColorMultiplier(params->F32(0), params->F32(4), params->F32(8), -1.0f);
  } else if (event == ev.makeTransparent) {
    if (!params) return true;
    const float alpha = params->F32(0), time = params->F32(4);
    // With a time the alpha is faded by TransparentHelper over the coming updates; without one it
    // is set at once.
    if (time > 0.0f)
      p->TransparentHelper.HandleEvent(alpha, time, 0.0f, false);
    else if (model)
      model->SetColorMulAlpha(alpha);
  } else if (event == ev.textureBlend) {
    if (!model || !params) return true;
    model->UpdaterSwitch(&World::g_modelUpdateDefault);
    model->mModelArt.textureBlend.StartTextureBlend(params->F32(0), params->F32(4), params->F32(8), params->U64(16),
                                                    params->U64(24));
  } else if (event == ev.skyDome) {
    if (params) zPlatformSetCameraRelative(model, zPlatformCameraRelativeMode(params->Bool(0), params->Bool(1)));
  } else if (event == ev.surface) {
    World::EntityManager* mgr = World::GetEntityManager();
    const u64 uid = params ? params->U64(0) : 0;
    if (mgr && uid) p->pSurface = static_cast<const Vuva::SurfaceGamePlay*>(mgr->FindAsset(uid));
  } else if (event == ev.lightKit) {
    const World::EntityManager* mgr = World::GetEntityManager();
    const u64 uid = params ? params->U64(0) : 0;
    const World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
    auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr;
    if (kit && model) xModelSetLightKit(model, &kit->lightKit);
  } else if (event == ev.updateDistance) {
    if (params) SetCullDistance(p, params->F32(0));
  } else if (event == ev.showHidePart) {
    if (!model || !params) return true;
    const s32 part = params->S32(4);
    // The part number comes from event data, so it is checked against the model before it is used.
    if (part < 0 || part >= model->GetPartCount()) return true;
    if (params->U32(0) == 0)
      model->ShowPart(part);
    else
      model->HidePart(part);
  } else if (event == ev.showHideAll) {
    if (!model || !params) return true;
    if (params->U32(0) == 0)
      model->ShowAllParts();
    else
      model->HideAllParts();
  } else if (event == ev.rememberParts) {
    if (model && params) model->rememberPartsVisibilities = params->Bool(0);
  } else if (event == ev.swapModel) {
    if (!model || !params) return true;
    // A copy of the record's model data with just the prototype exchanged. The record itself stays
    // as it was, which is what lets Reset swap back to it.
    World::ModelInstanceAsset swapped = p->PlatAsset()->ent.modelInstance;
    swapped.modelPrototypeID = params->U64(0);
    p->jqModel.SwapRenderModel(swapped);
    p->modelSwapped = true;
  } else if (event == ev.swapModelToPlayer) {
    // Player numbers in events count from 1, so 0 or a missing record names no player.
    const zNetPlayer* player = params && params->S32(0) >= 1 ? zPlayerAt(params->S32(0) - 1) : nullptr;
    if (!model || !player || !player->m_charAssets) return true;
    p->jqModel.SwapRenderModel(player->m_charAssets->ModelInstance);
    p->modelSwapped = true;
  } else if (event == ev.shadowCastDepth) {
    const float depth = params ? params->F32(0) : 0.0f;
    if (!model || depth <= 0.0f) return true;
    World::ModelInstanceArticle& art = model->mModelArt;
    for (int i = 0; i < art.projectShadowCount && art.projectShadowList; ++i)
      art.projectShadowList[i].shadowCastDepth = depth;
  } else if (event == ev.syncToPlayerAnim) {
    const s32 player = params ? params->S32(0) : 0;
    if (p->atbl && player >= 1 && zPlayerAt(player - 1)) p->animSyncPlayer = player - 1;
  } else if (event == ev.uvAnimStart || event == ev.uvAnimStop || event == ev.textureAnimStart ||
             event == ev.textureAnimStop) {
    if (!model) return true;
    // The UV events switch bits 1 to 4, the texture events bit 0 as well.
    const u32 bits = event == ev.uvAnimStart || event == ev.uvAnimStop ? 0x1Eu : 0x1Fu;
    if (event == ev.uvAnimStart || event == ev.textureAnimStart)
      model->renderCustomizerMask |= bits;
    else
      model->renderCustomizerMask &= ~bits;
  } else {
    return false;
  }
  return true;
}

// The animation and jaw events; false for any other event.
bool AnimEvent(zPlatform* p, u32 event, Vuva::EventAny* params) {
  const PlatEvents& ev = Ev();
  switch (event) {
    case zEntEvents::AnimPlay:
    case zEntEvents::AnimPlayLoop:
      AnimPlayEvent(p, event, params);
      return true;
    case zEntEvents::AnimStop:
    case zEntEvents::AnimPause:
    case zEntEvents::AnimResume:
    case zEntEvents::AnimTogglePause:
    case zEntEvents::AnimPlayMaybe:
    case zEntEvents::AnimPlayRandom:
      zEntAnimEvent(p, event, params);
      return true;
    default:
      break;
  }
  // (`AnimEnd` is for the platform's links; the animation player itself
  // tells the platform an animation ended, through EndOfAnimNotification.)
  if (event == ev.jawConfigure) {
    zJawFlapper* jaw = Jaw(p);
    // The record is copied as a whole below, so one shorter than JawFlapParams is turned away
    // before the copy could read past its end.
    if (!jaw || !params || params->Size() < sizeof(Vuva::JawFlapParams)) return true;
    Vuva::JawFlapParams jp;
    std::memcpy(&jp, params->Bytes(), sizeof jp);
    jaw->Reset();
    jaw->Init(p->jqModel.data, jp);
  } else if (event == ev.jawOnPlatform) {
    zJawFlapper* jaw = Jaw(p);
    if (!jaw || !params) return true;
    namespace J = EventActionJawboneAnimateOnPlatform;
    jaw->Init(p->jqModel.data, params->S32(J::paramFirstBone),
              static_cast<zJawFlapperNS::JawBoneMovementType>(params->U32(J::paramSpeechType)), 0);
    // The angles in the record are in degrees, while the animator takes radians.
    jaw->SetJawLimits(params->F32(J::paramMinAngle) * kDegToRad, params->F32(J::paramMaxAngle) * kDegToRad, -1.0f,
                      -1.0f);
    jaw->SetJawCyclePeriod(params->F32(J::paramSpeechPeriod), -1.0f, -1.0f, -1.0f);
    if (xBase* fx = PlatformNamed(params->U64(J::paramVFXAssetID))) jaw->SetupFXAtBone(fx, params->S32(J::paramVFXBone));
    jaw->Start();
  } else if (event == ev.jawOff) {
    // Uses the pointer directly and not Jaw(), which would create an animator just to stop it.
    if (p->jawFlapper) p->jawFlapper->Stop();
  } else {
    return false;
  }
  return true;
}

// The position a target object gives: a direction marker's own, a move
// point's, any other entity's matrix position.
bool TargetPosition(xBase* o, xVec3& out) {
  if (!o) return false;
  if (zDirection* d = zDirection::Of(o)) {
    d->GetLocation(&out);
    return true;
  }
  if (auto* mp = dynamic_cast<xMovePoint*>(o)) {
    out = mp->GetPos();
    return true;
  }
  if (auto* e = dynamic_cast<xEnt*>(o)) {
    out = e->GetPosition();
    return true;
  }
  return false;
}

// The move-point leg starts again from where the platform stands, towards
// dest (or its current destination).
void RestartLegFromHere(zPlatform* p, xMovePoint* dest) {
  MovePointData& d = p->motion.mp.speed_data;
  if (dest) d.dest = dest;
  // The distance is measured from the platform's present place and the progress put back to 0.
  // Clearing spl drops the curve of the old leg, as that one began at another point.
  d.srcPos = p->GetPosition();
  d.dist = d.dest ? (d.dest->GetPos() - d.srcPos).length() : 0.0f;
  d.curdist = 0.0f;
  d.startedDecelerate = false;
  p->motion.mp.spl = nullptr;
  p->motion.tmr = 0.0f;
}

// The path, target and orientation events; false for any other event.
bool PathEvent(zPlatform* p, u32 event, Vuva::EventAny* params) {
  const PlatEvents& ev = Ev();
  const u8 type = p->plat_asset->type;
  const bool fm = type == kPlatFM && p->fmrt;
  if (event == ev.switchCurve) {
    namespace S = EventActionSwitchCurve;
    const u64 curve = params ? params->U64(S::Curve) : 0;
    if (type != kPlatSpline || !curve) return true;
    // The two lowest bits hold the orientation type, so they are cleared before the new ones go in
    // and the other motion flags stay as they are.
    p->motion.ent_motion_flags =
        static_cast<u16>((p->motion.ent_motion_flags & ~0x3u) | (params->U32(S::OrientationType) & 0x3u));
    xEntSplineSwitch(&p->motion, globals.sceneCur, curve, params->F32(S::Percentage));
  } else if (event == ev.setNewMovePoint) {
    if (type != kPlatMovePoint || !params) return true;
    if (auto* dest = dynamic_cast<xMovePoint*>(PlatformNamed(params->U64(EventActionMovePoint::paramWidgetAssetID))))
      RestartLegFromHere(p, dest);
  } else if (event == ev.orientToTarget) {
    // A uid of 0, an unknown one or one that names no entity clears the target.
    p->motion.target =
        dynamic_cast<xEnt*>(PlatformNamed(params ? params->U64(EventActionOrientToTarget::targetUID) : 0));
  } else if (event == ev.transToAbsDirection) {
    xVec3 to;
    if (!params || !TargetPosition(PlatformNamed(params->U64(0)), to)) return true;
    if (fm) {
      const xVec3 at = p->GetPosition();
      // The way to the target is split over the three world channels. They get the same duration
      // and ramps, so the platform goes there in a straight line: from (0, 0, 0) to (6, 0, 3), x
      // runs at twice the speed of z throughout.
      const float change[3] = {to.x - at.x, to.y - at.y, to.z - at.z};
      for (int a = 0; a < 3; ++a) {
        const float v[4] = {change[a], params->F32(8), params->F32(12), params->F32(16)};
        zPlatFM_EventSetup(p, v, 3 + a, 1u << (3 + a));
      }
    } else if (type == kPlatMovePoint) {
      RestartLegFromHere(p, nullptr);
    }
  } else if (event == ev.rotSetOrientation || event == ev.start[kChanOrient]) {
    if (!fm || !params) return true;
    // The timed command carries duration, acceleration and deceleration in its first 12 bytes,
    // with the angles behind them; the other record begins with the angles.
    const u32 at = event == ev.rotSetOrientation ? 0 : 12;  // yaw, pitch, roll in degrees
    xMat3x3 rot;
    xMat3x3Euler(&rot, params->F32(at) * kDegToRad, params->F32(at + 4) * kDegToRad,
                 params->F32(at + 8) * kDegToRad);
    xQuatFromMat(&p->fmrt->destQuat, &rot);
    xQuatNormalize(&p->fmrt->destQuat, &p->fmrt->destQuat);
    if (event == ev.start[kChanOrient]) {
      const float v[3] = {params->F32(0), params->F32(4), params->F32(8)};
      // Comes after destQuat has been set, since zPlatFM_EventSetup fills in only the start of the
      // turn.
      zPlatFM_EventSetup(p, v, kChanOrient, 1u << kChanOrient);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

s32 zPlatformCameraRelativeMode(bool first, bool second) {
  // Both flags together have a value of their own, not the sum of the two single ones, so this
  // case is tested first.
  if (first && second) return 0x800;
  if (first) return 0x200;
  if (second) return 0x400;
  return 0;
}

void zPlatformSetCameraRelative(World::xJQModel* model, s32 mode) {
  if (!model || !model->mModelArt.Valid()) return;
  Graphics::Model& m = model->mModelArt.model;
  for (int i = 0; i < m.GetRenderableCount(); ++i)
    if (Graphics::Renderable* r = m.GetRenderable(i)) r->SetCameraRelative(mode);
  // Switches the levels of detail off for any mode, 0 included, and nothing here switches them on
  // again.
  m.DisableLOD();
}

// Reports the end with the index kept from the last play event, in a four-byte record. It stays
// silent unless that event asked for the report.
void zPlatform::EndOfAnimNotification() {
  if (!notifyOnAnimEnd) return;
  Vuva::EventAny index(4);
  index.SetU32(0, playingAnimIndex);
  zEntEvent(this, this, Ev().animEndWithIndex, &index);
}

// zPlatform_Update installs this on the state being played. The platform comes in as the last
// argument, and a null one is ignored.
void zPlatform_BeforeAnimEndCB(xAnimPlay*, xAnimState*, xBase* platform) {
  if (platform) zEntEvent(platform, platform, Ev().animEnd);
}

// --- Events -------------------------------------------------------------------------------------------

void zPlatformEventCB(xBase* from, xBase* to, unsigned event, Vuva::EventAny* params) {
  auto* p = dynamic_cast<zPlatform*>(to);
  if (!p) return;
  if (zDestructible* d = p->destructible) {
    // Events the destructible sent itself are not given back to it, which would let it answer its
    // own messages.
    if (!zDestructible_SentByDestructible(event, params)) zDestructible_EventCB(p, from, d, event, params);
    if (d->swapModel) {
      if (d->modelInstanceSwap && p->jqModel.data) p->jqModel.SwapRenderModel(*d->modelInstanceSwap);
      // The request is taken back once served, so later events do not repeat the swap;
      // didSwapModel stays set for Reset to find.
      d->swapModel = false;
      d->didSwapModel = true;
    }
  }
  const PlatEvents& ev = Ev();
  const u8 type = p->plat_asset->type;
  if (event == ev.on) {
    p->plat_flags |= kPlatRideable;
  } else if (event == ev.off) {
    p->plat_flags &= static_cast<u16>(~kPlatRideable);
  } else if (event == ev.toggle) {
    p->plat_flags ^= kPlatRideable;
  } else if (event == ev.run) {
    if (type == kPlatFM) {
      p->plat_flags &= static_cast<u16>(~kPlatPaused);
    } else {
      // A mechanism that has come to rest at either end is reset first, so that running it begins
      // a new cycle.
      if (type == kPlatMech &&
          (p->motion.mech.state == kMechStoppedFar || p->motion.mech.state == kMechStoppedStart))
        xEntMotionReset(&p->motion, globals.sceneCur);
      xEntMotionRun(&p->motion);
    }
  } else if (event == ev.stop) {
    if (type == kPlatFM)
      p->plat_flags |= kPlatPaused;
    else
      xEntMotionStop(&p->motion);
  } else if (event == ev.reset) {
    p->Reset();
  } else if (event == ev.resetInPlace) {
    // Reset would take the platform back to its starting place, so the position is saved before
    // and put back afterwards, also in the old matrix, or the difference would look like movement.
    // Rotation and scale do go back.
    const xVec3 pos = p->GetMat()->pos;
    p->Reset();
    if (p->jqModel.data) p->jqModel.data->Mat.pos = pos;
    if (p->frame) p->frame->oldmat.pos = pos;
  } else if (event == ev.forward) {
    if (type == kPlatMech) xEntMechForward(&p->motion);
  } else if (event == ev.reverse) {
    if (type == kPlatMech) xEntMechReverse(&p->motion);
    if (type == kPlatMovePoint) xEntMPReverseDirection(&p->motion);
    if (type == kPlatSpline) {
      // Going back along the curve is a negative speed. The arrival flags are cleared so that the
      // other end can be reported.
      p->motion.spl.speed_data.speed = -p->motion.spl.speed_data.speed;
      p->motion.spl.arrived = p->motion.spl.arrivedSent = false;
    }
  } else if (event == ev.visible || event == ev.fastVisible) {
    xEntShow(p);
  } else if (event == ev.invisible || event == ev.fastInvisible) {
    xEntHide(p);
  } else if (event == 0x34716a29u) {
    xEntShow(p);
    p->CollisionOn();
  } else if (event == 0xd6094f29u) {
    xEntHide(p);
    p->CollisionOff();
  } else if (event == ev.collisionOn) {
    p->CollisionOn();
  } else if (event == ev.collisionOff) {
    p->CollisionOff();
  } else if (event == ev.collisionReset) {
    if (static_cast<u16>(p->plat_asset->MotionFlags) & kPlatMotionCollisionOn)
      p->CollisionFlagOn();
    else
      p->CollisionOff();
  } else if (event == ev.biplaneOn) {
    p->biplanable = true;
  } else if (event == ev.biplaneOff) {
    p->biplanable = false;
  } else if (SpeedEvent(p, event, params)) {
    // Move-point and spline speeds.
  } else if (event == eDriveEvent_DrivenBy && params && params->Bool(kDrivenByCam)) {
    // A camera ride is the passenger's own business: the event goes on to
    // it unchanged, or back to the sender without a passenger named.
    const u64 passenger = params->U64(8);
    if (xBase* to = passenger ? zSceneFindObject(passenger) : from) zEntEvent(p, to, event, params);
  } else if (zDriveEvent(p, from, event, params, -1)) {
    // DrivenBy, DrivenbyOn, DrivenbyOff, DrivenbyDestroy.
  } else if (event == ev.conveyorReverse) {
    if (type == kPlatConveyor) {
      p->motion.conv.reverse = !p->motion.conv.reverse;
      OSReport("Conveyor %016llx: reversed, running %s\n", static_cast<unsigned long long>(p->id),
               p->motion.conv.reverse ? "backwards" : "forwards");
    }
  } else if (event == ev.sceneBegin) {
    if (p->destructible) zDestructible_RegisterFX(p->destructible);
  } else if (AnimEvent(p, event, params) || LookEvent(p, event, params) || PathEvent(p, event, params)) {
    // Handled.
  } else {
    // The last handler in the chain; its result is not needed, and an event that is unknown here
    // too has no further effect.
    FreeMotionEvent(p, event, params);
  }
}
