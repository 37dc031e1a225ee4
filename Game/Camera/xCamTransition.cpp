/*
 * Turns transition records into scene objects and runs them on a viewport's camera group. A begin
 * event reaches Start, which looks up the destination camera and hands it to the group together
 * with parameters that name the transition. For a curve, Start first loads the path bias with the
 * curve, its beads and the direction; the bias then moves along the curve in Update and builds its
 * own camera matrix in Orient. That bias is owned by the transition but also pointed to by blends,
 * so each blend must let go of it before it is deleted.
 */
#include "Game/Camera/xCamTransition.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Memory/Memory.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCameraTweakEntities.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Vuva {

namespace {
// Time and Curve share storage in the record, so their fields are read only under the matching
// mType. Offset 56, for instance, holds Time.mTime in one case and the start of Curve.mCurveID in
// the other.
constexpr Schema::FieldRef kTypeRef = SCHEMA_COUNT(transition_time, mType);

constinit const Schema::Field kTransitionTimeFields[] = {
    SCHEMA_EMBED(transition_time, base, kxBaseAssetRecord),
    SCHEMA_EMBED(transition_time, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(transition_time, mVersion),
    SCHEMA_VALUE(transition_time, mType),
    SCHEMA_VALUE(transition_time, mFlags),
    SCHEMA_VALUE(transition_time, mDestCameraID),
    SCHEMA_VALUE(transition_time, destType),
    SCHEMA_VALUE(transition_time, Time.mTime).When(Schema::Equals(kTypeRef, TransType::Time)),
    SCHEMA_VALUE(transition_time, Time.mAccel).When(Schema::Equals(kTypeRef, TransType::Time)),
    SCHEMA_VALUE(transition_time, Time.mDecel).When(Schema::Equals(kTypeRef, TransType::Time)),
    SCHEMA_VALUE(transition_time, Curve.mCurveID).When(Schema::Equals(kTypeRef, TransType::Curve)),
    SCHEMA_VALUE(transition_time, Curve.mTime).When(Schema::Equals(kTypeRef, TransType::Curve)),
    SCHEMA_VALUE(transition_time, Curve.mAccel).When(Schema::Equals(kTypeRef, TransType::Curve)),
    SCHEMA_VALUE(transition_time, Curve.mDecel).When(Schema::Equals(kTypeRef, TransType::Curve)),
    SCHEMA_ARRAY(transition_time, Curve.BeadValues, Schema::Data(sizeof(TransitionBead), {}, 8))
        .When(Schema::Equals(kTypeRef, TransType::Curve)),
};
}  // namespace

constinit const Schema::Record kTransitionTimeRecord =
    SCHEMA_RECORD(transition_time, "transition_time", kTransitionTimeFields, 8);
SCHEMA_REGISTER(kTransitionTimeRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* transition_time::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xCamTransition, transition_time>(handle, asset);
}

namespace {
const Util::RTTID_Registrar gTransitionRegistrar(xCamTransition::kRTTID, nullptr, &transition_time::Create);

}  // namespace

}  // namespace Vuva

void zCameraRegisterHooks() {
  auto setup = [](xBase* obj, World::EntityHandleBase*) {
    if (auto* t = dynamic_cast<xCamTransition*>(obj)) t->Setup();
  };
  // Both set-up phases use the same function. Setup tolerates a second call, because it makes a
  // bias only where none exists yet.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, xCamTransition::kRTTID, setup);
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, xCamTransition::kRTTID, setup);
  zSceneSetTypeHook(eSceneTypePhase_SceneExit, xCamTransition::kRTTID, [](xBase* obj, World::EntityHandleBase*) {
    if (auto* t = dynamic_cast<xCamTransition*>(obj)) t->SceneExit();
  });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zCamTweakCurve::kRTTID, [](xBase* obj, World::EntityHandleBase*) {
    if (auto* t = dynamic_cast<zCamTweakCurve*>(obj)) t->Setup();
  });
}

namespace {

constexpr float kEndDistance2 = 0.01f;  // within 0.1 of a curve end

// Base types of the scene cameras that take a viewport.
bool TakesViewport(u32 baseType) {
  switch (baseType) {
    case 95:   // fixed
    case 96:   // drivable
    case 97:   // two-player widget
    case 98:   // curve
    case 244:  // fly-through
    case 290:  // point of interest
      return true;
    default:
      return false;
  }
}

xVec3 ToX(const Math::Vector3& v) { return {v.x, v.y, v.z}; }

xQuat RotationOf(const xMat3x3& m) {
  xQuat q;
  xQuatFromMat(&q, &m);
  return q;
}

// Beads store degrees and have no roll, hence the conversion and the zero third angle.
xQuat BeadRotation(const Vuva::TransitionBead& b) {
  xMat3x3 m;
  xMat3x3Euler(&m, b.yaw * xDEG2RAD, b.pitch * xDEG2RAD, 0.0f);
  return RotationOf(m);
}

}  // namespace

// --- xCamPathBias -------------------------------------------------------------------------------------------

xCamPathBias::~xCamPathBias() { CleanupTransition(); }

// Builds one target per bead. The first stays null, since the flight leaves from the source
// camera, the inner ones are looked up by the bead's id, and the last is the destination. Four
// beads give null, object, object, destination; a single bead gives just the destination. With no
// beads, or no memory, targetList stays null and Orient falls back on rotations it already has.
void xCamPathBias::SetupTransition(const Vuva::transition_time::CurvePart* curve, xCam* srcCam, xBase* destination,
                                   World::CurveEntity* curveEntity, bool reverse) {
  // Frees the list of an earlier flight, which would leak once targetList is overwritten.
  CleanupTransition();
  curveAsset = curve;
  mCurve = curveEntity;
  srcCamera = srcCam;
  // A sign rather than a flag: Update multiplies the speed by it, and the other methods test
  // whether it is below zero.
  isReverse = reverse ? -1.0f : 1.0f;
  const u32 n = curve->BeadValues.count;
  if (n == 0) return;
  targetList = static_cast<xBase**>(Memory::AllocGlobalHeap(n * sizeof(xBase*), Memory::GlobalHeap, 4,
                                                            eMemMgrTag_AI, false));
  if (!targetList) return;
  const Vuva::TransitionBead* beads = curve->BeadValues.data.Get();
  for (u32 i = 0; i < n; ++i) targetList[i] = (i > 0 && i + 1 < n) ? zSceneFindObject(beads[i].id) : nullptr;
  targetList[n - 1] = destination;
}

// Clearing the pointers allows repeated calls. It also makes Update return at once and GetBias
// answer 1.
void xCamPathBias::CleanupTransition() {
  if (targetList) Memory::FreeGlobalHeap(targetList, Memory::GlobalHeap);
  targetList = nullptr;
  curveAsset = nullptr;
  mCurve = nullptr;
}

// A reverse flight starts at the curve's far end, u = 1, and runs down to 0.
void xCamPathBias::Start(int vp) {
  viewportIndex = vp;
  time = 0.0f;
  mIsActive = true;
  mLastU = isReverse < 0.0f ? 1.0f : 0.0f;
}

// Speed follows a ramp up over a seconds, a level stretch and a ramp down over d seconds. If the
// ramps are absent or longer than the flight, the speed is constant. With L = 10, a flight of 4
// and ramps of 1 each, span is 5.7 and vmax about 3.51; at time 0.5 the speed is about 1.75.
float xCamPathBias::Speed() const {
  const float L = mCurve->spline->ApproximateLength();
  const float transition_time = curveAsset->mTime, a = curveAsset->mAccel, d = curveAsset->mDecel;
  const float constant = L / transition_time;
  if (a + d < 0.00001f || a + d > transition_time) return constant;
  // The area under the ramps and level stretch is vmax * (2T - a - d) / 2, which solved for vmax
  // gives 2L / span. Taking a further 0.3 off the span raises vmax a little.
  const float span = 2.0f * transition_time - a - d - 0.3f;
  if (span <= 0.0f) return constant;
  const float vmax = 2.0f * L / span;
  if (time < a) return vmax * time / a;
  // The floor of 0.2 keeps the camera moving near the end. Without it the speed would reach zero
  // at mTime and turn negative after it, and the flight ends only when u reaches an end.
  if (time > transition_time - d) return d > 0.0f ? std::max(vmax * (transition_time - time) / d, 0.2f) : 0.2f;
  return vmax;
}

const xMat4x3* xCamPathBias::GetCameraMatrix(xBase* target) const {
  if (!target) return nullptr;
  zCam* group = zViewportGetCamera(viewportIndex);
  if (!group || !group->primary) return nullptr;
  xCam* cam = group->primary->find_camera(target->id);
  return cam ? &cam->mat : nullptr;
}

// Finds the bead pair around the current progress and slerps between their rotations. With beads
// at u 0, 0.4 and 1 and w = 0.55, the pair is the second and third bead and f = 0.15 / 0.6 = 0.25.
// The first bead's own heading gives way to the source camera's, and the last one's to the
// destination's where that camera can be found.
void xCamPathBias::Orient(const xVec3& position) {
  const u32 n = curveAsset->BeadValues.count;
  const Vuva::TransitionBead* beads = curveAsset->BeadValues.data.Get();
  // Progress in bead order, whichever way the curve is flown: in reverse, mLastU = 0.75 means a
  // quarter of the way.
  const float w = isReverse < 0.0f ? 1.0f - mLastU : mLastU;
  const xQuat source = srcCamera ? RotationOf(srcCamera->mat) : RotationOf(currentCameraMatrix);
  auto destinationRotation = [&](const xQuat& fallback) {
    // With no beads n - 1 would wrap round, but SetupTransition leaves targetList null then, so it
    // is not indexed.
    const xMat4x3* m = targetList ? GetCameraMatrix(targetList[n - 1]) : nullptr;
    return m ? RotationOf(*m) : fallback;
  };
  xQuat from, to;
  float f;
  if (n < 2) {
    // No bead pair: from the source camera to the destination over the
    // whole flight.
    from = source;
    to = destinationRotation(source);
    f = w;
  } else {
    u32 i = 1;
    while (i + 1 < n && beads[i].u < w) ++i;
    const float u0 = beads[i - 1].u, u1 = beads[i].u;
    // Two beads at the same u would divide by zero; the later one is taken outright.
    f = u1 - u0 > 0.0f ? (w - u0) / (u1 - u0) : 1.0f;
    // Needed when the first bead lies past the current progress, or the last one before it: f
    // would otherwise leave 0 to 1 and the slerp would overshoot.
    f = std::clamp(f, 0.0f, 1.0f);
    from = i - 1 == 0 ? source : BeadRotation(beads[i - 1]);
    to = i == n - 1 ? destinationRotation(BeadRotation(beads[i])) : BeadRotation(beads[i]);
  }
  xQuat q;
  xQuatSlerp(&q, &from, &to, f);
  xQuatToMat(&q, &currentCameraMatrix);
  currentCameraMatrix.pos = position;
}

void xCamPathBias::Update(float dt) {
  if (!mIsActive || !curveAsset || !mCurve || !mCurve->spline) return;
  // Time advances before Speed reads it, so that an acceleration ramp does not give zero speed on
  // the first step.
  time += dt;
  if (curveAsset->mTime <= 0.0f) {
    // A flight of no length is at its end at once.
    mLastU = isReverse < 0.0f ? 0.0f : 1.0f;
  } else {
    float u = mLastU;
    mCurve->AdvanceU(mLastU, dt, Speed() * isReverse, true, u, -1.0f, -1.0f);
    mLastU = u;
  }
  // Runs on the last step too, so the matrix already stands at the curve's end when the flight
  // goes inactive.
  Orient(ToX(mCurve->GetPoint(mLastU)));
  // Testing both ends serves both directions.
  mIsActive = mLastU > 0.0f && mLastU < 1.0f;
}

// The bias follows elapsed time, while the end of the flight is decided by mLastU. With no curve
// record or no duration it is 1, the full blend.
float xCamPathBias::GetBias() {
  if (!curveAsset || curveAsset->mTime <= 0.0f) return 1.0f;
  return xSCurve(time / curveAsset->mTime);
}

// --- xCamTransition -----------------------------------------------------------------------------------------

xCamTransition::xCamTransition(World::EntityHandleBase* handle, const Vuva::transition_time* asset)
    : xJQEntity(handle) {
  Init(asset);
}

// A transition that goes (its pack unloaded) releases its blends and its
// flight first, as at scene exit: no blend keeps reading a freed bias.
xCamTransition::~xCamTransition() { SceneExit(); }

void xCamTransition::Init(const Vuva::transition_time* asset) {
  xBaseInit(this, &asset->base);
  mAsset = asset;
  mType = asset->mType;
  eventFunc = &EventCB;
  linkArray = &asset->EventLinksNew;
  mActive = false;
  mCamBlendBias = nullptr;
  mCamBlend = nullptr;
}

void xCamTransition::Setup() {
  if (mType == Vuva::TransType::Curve && !mCamBlendBias)
    mCamBlendBias = new (Memory::GlobalHeap, eMemMgrTag_Camera) xCamPathBias;
}

// A blend that runs on some other bias only forgets the transition and keeps that bias.
void xCamTransition::ReleaseBlend(xCamBlend* blend) {
  blend->clear_transition(this);
  if (mCamBlendBias && blend->bias == mCamBlendBias) {
    // The flight's bias goes with the transition: the blend finishes on
    // its destination through its own, completed, time bias.
    blend->timeBias.Init(0.0f);
    blend->timeBias.Start(blend->viewportIndex);
    blend->timeBias.Update(0.0f);
    blend->bias = &blend->timeBias;
  }
}

void xCamTransition::SceneExit() {
  // Done before the test for a bias, because a timed transition has none and would return without
  // releasing its blend.
  if (mCamBlend) ReleaseBlend(mCamBlend);
  mCamBlend = nullptr;
  if (!mCamBlendBias) return;
  // A flight begun on one viewport and then on another left its bias with
  // both blends: every blend of every viewport lets go of it.
  for (int i = 0; i < zViewportNS::kViewportCount; ++i)
    if (zCam* group = zViewportGetCamera(i))
      for (xCamBlend* blend : group->blend_cam)
        if (blend) ReleaseBlend(blend);
  Memory::Delete(Memory::GlobalHeap, mCamBlendBias);
  // The destructor calls this again after a scene exit; with both pointers null, that second call
  // does nothing.
  mCamBlendBias = nullptr;
}

// A curve transition answers 0 without touching Time.mTime, whose bytes belong to the curve's id
// there.
float xCamTransition::BlendTime() const { return mType == Vuva::TransType::Time ? static_cast<float>(mAsset->Time.mTime) : 0.0f; }

// The type must be tested as well, since a curve transition also has a blend time of 0 yet is a
// flight.
bool xCamTransition::IsCut() const { return mType != Vuva::TransType::Curve && BlendTime() <= 0.0f; }

void xCamTransition::GetParams(xCamTransitionParams& params) {
  params = {};
  params.cfg.priority = 129;
  params.cfg.blend_time = BlendTime();
  params.mTransitionObject = this;
}

void xCamTransition::Start(int viewportIndex) {
  zCam* group = zViewportGetCamera(viewportIndex);
  if (!group) return;
  mCamGroup = group;
  xBase* destination = nullptr;
  if (mType == Vuva::TransType::Time || mType == Vuva::TransType::Curve) {
    // Stays null for the follow type and for an id that finds nothing; both cases go on to the
    // group's default camera below.
    if (mAsset->destType == Vuva::eDestCamTypeDestination) destination = zSceneFindObject(mAsset->mDestCameraID);
  } else {
    return;
  }
  if (mType == Vuva::TransType::Curve) {
    if (!mCamBlendBias) return;  // not set up
    World::EntityManager* mgr = World::GetEntityManager();
    World::EntityHandleBase* h = mgr ? mgr->FindHandle(mAsset->Curve.mCurveID) : nullptr;
    auto* curve = h ? dynamic_cast<World::CurveEntity*>(h->GetEntity()) : nullptr;
    if (!curve || !curve->spline) return;
    // The end the camera stands at decides the direction. At 0.05 from the far end the squared
    // distance is 0.0025, below 0.01, so the flight runs in reverse. The near end is tested first,
    // so a closed curve is flown forward. Away from both ends nothing starts.
    const xVec3 start = ToX(curve->GetPoint(0.0f)), end = ToX(curve->GetPoint(1.0f));
    const xVec3& at = group->mat.pos;
    if (at.Distance2(start) < kEndDistance2)
      mCamBlendBias->SetupTransition(&mAsset->Curve, group->primary, destination, curve, false);
    else if (at.Distance2(end) < kEndDistance2)
      mCamBlendBias->SetupTransition(&mAsset->Curve, group->primary, destination, curve, true);
    else
      return;
  }
  xCamTransitionParams params;
  GetParams(params);
  if (destination) {
    if (TakesViewport(destination->baseType))
      mActive = zCameraActivate(*destination, viewportIndex, &params, false);
    // A destination of a kind that takes no viewport ends here too, without falling back on the
    // default camera.
    return;
  }
  xCam* camera = group->zCamGetDefault();
  if (!camera) return;
  // Only a cut sets the heading; a timed blend leaves it alone. It is the player's yaw plus half a
  // turn: facing +z gives pi, facing +x gives 3 pi / 2.
  if ((camera->flags & (kCamFlagFollowsPlayers | kCamFlagFollowsPlayers2)) && mType == Vuva::TransType::Time &&
      BlendTime() == 0.0f) {
    const int slot = zViewportGetNextPlayer(viewportIndex, -1);
    const zNetPlayer* player = slot >= 0 ? zPlayerAt(slot) : nullptr;
    if (player) {
      const xMat4x3& m = *player->GetMat();
      zCameraSetStartHeading(*camera, xrmod(xPI + std::atan2(m.at.x, m.at.z)));
    }
  }
  if (group->transition_to(*camera, &params, false, false))
    OSReport("Camera transition %016llx: viewport %d to its follow camera\n", static_cast<unsigned long long>(id),
             viewportIndex);
}

// Only a successful end is reported to the links. The flight's list is freed, but the bias object
// itself stays for the next Start.
void xCamTransition::Completed(bool success) {
  mActive = false;
  if (success) zEntEvent(this, this, kEventCameraTransitionDone);
  if (mType == Vuva::TransType::Curve && mCamBlendBias) mCamBlendBias->CleanupTransition();
  mCamBlend = nullptr;
}

void xCamTransition::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* param) {
  if (event != kEventCameraTransitionBegin) return;
  // The cast relies on Init being what installs this callback, on the transition itself.
  auto* t = static_cast<xCamTransition*>(to);
  int viewport = 0;
  u64 counterID = 0;
  if (param) {
    const s32 number = param->S32(0);
    // Numbers count from 1, so 2 means viewport 1; anything out of range falls back to viewport 0.
    if (number >= 1 && number <= zViewportNS::kViewportCount) viewport = number - 1;
    counterID = param->U64(8);
  }
  auto* counter = counterID ? dynamic_cast<xCounter*>(zSceneFindObject(counterID)) : nullptr;
  if (!counter) {
    t->Start(viewport);
    return;
  }
  // The counter works as a gate: at zero the event is ignored, otherwise the transition starts and
  // the count is cleared, so the counter must be raised again before the next one. This path uses
  // viewport 0 whatever number was sent.
  if (counter->GetCount(0) != 0) {
    t->Start(0);
    counter->SetCount(0, 0);
  }
}
