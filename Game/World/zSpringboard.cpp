/*
 * Takes a springboard from the moment a player stands on it to the launch and back to idle. Update
 * picks the rider and sets Compressing, Launching or Failed; the animation table's conditions read
 * that state, and its callbacks write Compressed and Idle back, so the state is shared in both
 * directions. A board without an animation moves on by stateTime alone. Tables are kept per
 * animation set in one list, and CreateAnimTable has to run for a set before its boards are
 * constructed, because the constructor just looks the table up.
 */
#include "Game/World/zSpringboard.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <utility>
#include <vector>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kSpringboardFields[] = {
    SCHEMA_EMBED(Springboard, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Springboard, Location),
    SCHEMA_VALUE(Springboard, Orientation),
    SCHEMA_VALUE(Springboard, characterAssetsID),
    SCHEMA_VALUE(Springboard, Adjustment),
    SCHEMA_VALUE(Springboard, Top),
    SCHEMA_VALUE(Springboard, Type),
    SCHEMA_VALUE(Springboard, Angle),
    SCHEMA_VALUE(Springboard, AngleYaw),
    SCHEMA_VALUE(Springboard, Size),
    SCHEMA_VALUE(Springboard, isWet),
    SCHEMA_EMBED(Springboard, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kSpringboardRecord = SCHEMA_RECORD(Springboard, "Springboard", kSpringboardFields, 8);
SCHEMA_REGISTER(kSpringboardRecord, kTypeTable | kWmlCase);

World::Entity* Springboard::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zSpringboard, Springboard>(handle, asset);
}

static const Util::RTTID_Registrar gSpringboardRegistrar(Util::RTTID_Springboard, nullptr, &Springboard::Create);

}  // namespace Vuva

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr u8 kBaseFlags = 9;  // enabled, and kept
constexpr u8 kSubtypeBoard = 0x40;
constexpr u8 kCollTypeNone = 2;

// Pairs of animation set uid and table, searched from the front. CreateAnimTable adds a pair when
// the uid is not found, so a set has at most one. The list does not own the tables: erasing a pair
// drops the pointer and frees nothing.
std::vector<std::pair<u64, xAnimTable*>> gSpringboardTables;

zSpringboard* Board(xBase* object) { return dynamic_cast<zSpringboard*>(object); }

// The condition functions just read the board and answer 1 or 0; an object that is not a
// springboard gives 0, so its transition is refused.
u32 anCompressCheck(xAnimTransition*, xAnimSingle*, xBase* o) {
  zSpringboard* b = Board(o);
  return b && b->state == zSpringboard::Compressing;
}
u32 anLaunchCheck(xAnimTransition*, xAnimSingle*, xBase* o) {
  zSpringboard* b = Board(o);
  return b && b->state == zSpringboard::Launching;
}
u32 anFailCheck(xAnimTransition*, xAnimSingle*, xBase* o) {
  zSpringboard* b = Board(o);
  return b && b->state == zSpringboard::Failed;
}
// Lets a type 1 board go on from the compress animation to the held, compressed one. Other types
// never get Compressed from the table.
u32 anChargeboardCheck(xAnimTransition*, xAnimSingle*, xBase* o) {
  zSpringboard* b = Board(o);
  return b && b->springboardAsset && static_cast<u32>(b->springboardAsset->Type) == 1;
}
// Writes the state directly, not through SetState, so stateTime runs on and rider and inUse keep
// their values. The next Update in Idle clears those two.
u32 anIdleCB(xAnimTransition*, xAnimSingle*, xBase* o) {
  if (zSpringboard* b = Board(o)) b->state = zSpringboard::Idle;
  return 0;
}
u32 anCompressedCB(xAnimTransition*, xAnimSingle*, xBase* o) {
  if (zSpringboard* b = Board(o)) b->state = zSpringboard::Compressed;
  return 0;
}

void NewState(xAnimTable* t, const char* name, u32 flags) {
  xAnimTableNewState(t, name, flags, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, xAnimDefaultBeforeEnter, nullptr,
                     nullptr, nullptr, nullptr, 0, 0);
}

void NewTransition(xAnimTable* t, const char* from, const char* to, xAnimTransitionConditional condition,
                   xAnimTransitionCallback callback, u32 flags, u16 priority, float blend) {
  xAnimTableNewTransition(t, from, to, nullptr, condition, callback, flags, 0, 0.0f, 0.0f, priority, 0, blend,
                          nullptr);
}

// Builds the graph Idle, Compress, Compressed, Launch and back to Idle. The state names are the
// link between the steps: the transitions and Reset find states by these strings, so a name
// changed in one place must be changed in the others.
xAnimTable* MakeTable() {
  xAnimTable* t = xAnimTableNew("Springboard", 0, nullptr, nullptr);
  if (!t) return nullptr;
  NewState(t, "SpringboardIdle01", kAnimStateEndLoop);
  NewState(t, "SpringboardCompress01", kAnimStateEndDefault);
  NewState(t, "SpringboardCompressed01", kAnimStateEndLoop);
  NewState(t, "SpringboardLaunch01", kAnimStateEndDefault);
  NewTransition(t, "SpringboardLaunch01", "SpringboardCompress01", anCompressCheck, nullptr, 0, 0, 0.15f);
  NewTransition(t, "SpringboardIdle01", "SpringboardCompress01", anCompressCheck, nullptr, 0, 0, 0.0f);
  NewTransition(t, "SpringboardIdle01", "SpringboardLaunch01", anLaunchCheck, nullptr, 0, 0, 0.0f);
  NewTransition(t, "SpringboardCompressed01", "SpringboardLaunch01", anLaunchCheck, nullptr, 0, 0, 0.15f);
  // The star stands for the rest of the name, so this one transition brings both
  // SpringboardCompress01 and SpringboardCompressed01 back to idle after a failure.
  NewTransition(t, "SpringboardCompress*", "SpringboardIdle01", anFailCheck, anIdleCB, 0, 0, 0.15f);
  NewTransition(t, "SpringboardCompress01", "SpringboardCompressed01", anChargeboardCheck, anCompressedCB,
                kAnimTranDefault, 1, 0.0f);
  // Needs no condition: it follows the end of the launch animation. Update leaves an animated
  // board in Launching, so it is this callback that makes the board ready for another player.
  NewTransition(t, "SpringboardLaunch01", "SpringboardIdle01", nullptr, anIdleCB, kAnimTranDefault, 0, 0.0f);
  return t;
}

void SpringboardEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  zSpringboard::EventCB(from, to, event, params);
}

void SpringboardMove(xEnt* ent, xScene*, float dt, xEntFrame*, xMat4x3*) {
  if (auto* board = dynamic_cast<zSpringboard*>(ent)) board->Update(dt);
}

}  // namespace

zSpringboard::zSpringboard(World::EntityHandleBase* handle, const Vuva::Springboard* a)
    : xEnt(handle), springboardAsset(a) {
  // A board without a record stays inert: its move function is not installed, and Reset, Update
  // and Holds each return early on the null springboardAsset.
  if (!a) return;
  const zCharacterAsset* chr = zCharacterAssetOf(a->characterAssetsID);
  World::xJQModel* model = chr ? jqModel.Create(chr->ModelInstance, World::eCastShadow) : nullptr;

  // The springboard record holds no entity record, so one is filled in here for xEntInit. It is a
  // member and not a local, so its address stays valid for the life of the board.
  entAsset = {};
  entAsset.base.id = static_cast<u64>(a->base.id);
  entAsset.base.baseType = kRTTID;
  entAsset.base.baseFlags = kBaseFlags;
  entAsset.flags = eEntFlag_Visible;
  // The clearing above covered the scale too, so each axis is set back to 1 for a model of normal
  // size.
  for (auto& s : entAsset.Scale) s = 1.0f;
  if (chr) entAsset.modelInstance.modelPrototypeID = static_cast<u64>(chr->ModelInstance.modelPrototypeID);
  xEntInit(this, &entAsset);
  linkArray = &a->EventLinksNew;
  subType |= kSubtypeBoard;
  xEntSetup(this);

  xAnimTable* table = chr ? FindAnimTable(chr->GetAnimationSetID()) : nullptr;
  // The player's memory comes from the current scene's pool, hence the test for a scene. If the
  // table, model or scene is missing, no player is attached here and the board relies on its
  // timers.
  if (table && model && globals.sceneCur) model->Anim = xAnimPoolAlloc(&globals.sceneCur->mempool, this, table, model);
  collType = kCollTypeNone;
  xMat4x3 mat;
  xMat4x3Identity(&mat);
  xEntInitForType(this, mat);
  // The board's use runs as its move.
  move = SpringboardMove;
  pflags |= kEntPFlagMove;
  eventFunc = SpringboardEventCB;
  // Stored as the lean away from straight up: an Angle of 90 gives 0, and 60 gives -30 degrees,
  // about -0.52 radians. LaunchVelocity adds the 90 degrees back.
  anglePitch = (static_cast<float>(a->Angle) - 90.0f) * kDegrees;
  angleYaw = static_cast<float>(a->AngleYaw) * kDegrees;
  // Comes last because it needs the initialised entity and, to set the idle animation, the player
  // attached above.
  Reset();
}

void zSpringboard::Reset() {
  if (!springboardAsset) return;
  const Vuva::Springboard& a = *springboardAsset;
  xEntReset(this, {a.Location[0], a.Location[1], a.Location[2]},
            {a.Orientation[0], a.Orientation[1], a.Orientation[2]});
  chkby = kCollisionChecks;
  rider = nullptr;
  inUse = false;
  // Back to idle, its animation too: a board reset in the middle of its use
  // is no longer the board's own, and one left compressing or launching
  // (or whose compression ends and sets it compressed) would wait for a
  // rider it no longer has, never to launch anyone again.
  SetState(Idle);
  if (!Animated()) return;
  xAnimPlay* play = jqModel.data->Anim;
  xAnimState* idle = play->Table ? xAnimTableGetStateByName(play->Table, "SpringboardIdle01") : nullptr;
  // An animation already in the idle state is left running, so resetting an idle board does not
  // restart its loop.
  if (idle && play->Single[0].State != idle) xAnimPlaySetState(&play->Single[0], idle, 0.0f);
}

// Restarts the clock along with the state. The animation callbacks bypass this, so after them
// stateTime still counts from the last change made here.
void zSpringboard::SetState(State s) {
  state = s;
  stateTime = 0.0f;
}

bool zSpringboard::Animated() const { return jqModel.data && jqModel.data->Anim; }

bool zSpringboard::Holds(const xVec3& p) const {
  // A board without collisions holds nobody.
  if (!springboardAsset || chkby == 0) return false;
  // Tests a flat disc around the record's place, not the entity's current one. With Size 2 the
  // radius is 1, so a point 0.6 away on both x and z is inside (0.72 against 1). With a Location
  // height of 1 and a Top of 0.5 the feet may be between about 1.2 and 1.8.
  const Vuva::Springboard& a = *springboardAsset;
  const float dx = p.x - a.Location[0], dz = p.z - a.Location[2];
  const float half = 0.5f * static_cast<float>(a.Size);
  const float top = static_cast<float>(a.Location[1]) + static_cast<float>(a.Top);
  return dx * dx + dz * dz <= half * half && std::fabs(p.y - top) <= kStandHeight;
}

xVec3 zSpringboard::LaunchVelocity() const {
  // Splits a unit direction into height and ground parts, so the speed is 6 whatever the angles.
  // Angle 90 gives about (0, 6, 0); Angle 60 with yaw 0 gives a rise of 60 degrees and about (0,
  // 5.2, 3).
  const float rise = anglePitch + 90.0f * kDegrees;  // above the horizontal
  const float across = std::cos(rise);
  return xVec3{std::sin(angleYaw) * across, std::sin(rise), std::cos(angleYaw) * across} * kLaunchSpeed;
}

void zSpringboard::Update(float dt) {
  if (!springboardAsset || !xBaseIsEnabled(this)) return;
  stateTime += dt;
  // A state other than Idle with inUse false was set from outside, so no rider belongs to it and
  // the board must not act on it.
  if (state != Idle && !inUse) return;
  const unsigned long long uid = static_cast<unsigned long long>(id);
  switch (state) {
    case Idle: {
      // Cleared on each idle frame, because the table's return to idle changes the state alone.
      rider = nullptr;
      inUse = false;
      zPlayerContainer* c = globals.players;
      for (int i = 0; c && i < c->numPlayers && !rider; ++i) {
        auto* p = dynamic_cast<zNetCommonPlayer*>((*c)[i]);
        // The first fitting player in container order becomes the rider. One already in a launch
        // is passed over, since they may still be within reach of the top.
        if (p && !p->IsHidden() && !p->IsLaunched() && Holds(p->GetPosition())) rider = p;
      }
      if (!rider) return;
      inUse = true;
      SetState(Compressing);
      OSReport("Springboard %016llx: compressed by player %d\n", uid, rider->playerIndex + 1);
      return;
    }
    case Compressing:
    case Compressed:
      // Checked again on each frame of the compression. Holds is also false once collisions are
      // off, so a CollisionOff event during the compression cancels the launch too.
      if (!rider || !Holds(rider->GetPosition())) {
        OSReport("Springboard %016llx: player %d stepped off before the launch\n", uid,
                 rider ? rider->playerIndex + 1 : 0);
        rider = nullptr;
        // An animated board passes through Failed so that the table can blend back to idle and set
        // Idle itself; without an animation nothing would do that, so it goes there at once.
        SetState(Animated() ? Failed : Idle);
        return;
      }
      // The time limit is not tied to Animated(): a board still in Compressing launches when
      // stateTime reaches 0.2 seconds, while Compressed launches at once.
      if (state == Compressed || stateTime >= kCompressTime) {
        const xVec3 v = LaunchVelocity();
        rider->Launch(v);
        OSReport("Springboard %016llx: launches player %d at (%.2f, %.2f, %.2f) m/s\n", uid,
                 rider->playerIndex + 1, v.x, v.y, v.z);
        // The rider is let go only after the launch and the report, which both use it. From here
        // the board no longer follows the player.
        rider = nullptr;
        SetState(Launching);
      }
      return;
    case Launching:
      // With an animation, the end of the launch animation sets Idle through its callback; the 0.3
      // second timer serves boards that have none.
      if (!Animated() && stateTime >= kLaunchTime) SetState(Idle);
      return;
    case Failed:
      if (!Animated()) SetState(Idle);
      return;
  }
}

void zSpringboard::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* board = dynamic_cast<zSpringboard*>(to)) board->EventCB(to, event, params);
}

// Visibility and collision are separate: Invisible hides the board but leaves chkby set, so it can
// still launch players, while clearing chkby makes Holds refuse everyone.
void zSpringboard::EventCB(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eEvent_Visible:
      xEntShow(this);
      break;
    case eEvent_Invisible:
      xEntHide(this);
      break;
    case eEvent_Collision_Visible_On:
      xEntShow(this);
      chkby = kCollisionChecks;
      break;
    case eEvent_Collision_Visible_Off:
      xEntHide(this);
      chkby = 0;
      break;
    case eEvent_CollisionOn:
      chkby = kCollisionChecks;
      break;
    case eEvent_CollisionOff:
      chkby = 0;
      break;
    case eEvent_Reset:
    case eEvent_DebugReset:
      Reset();
      break;
    default:
      break;
  }
}

// A table that could not be made is not stored, so a later call for the same set tries again.
xAnimTable* zSpringboard::CreateAnimTable(u64 animSetID) {
  if (xAnimTable* t = FindAnimTable(animSetID)) return t;
  xAnimTable* t = MakeTable();
  if (t) gSpringboardTables.emplace_back(animSetID, t);
  return t;
}

void zSpringboard::RemoveAnimTable(u64 animSetID) {
  for (auto it = gSpringboardTables.begin(); it != gSpringboardTables.end(); ++it)
    if (it->first == animSetID) {
      gSpringboardTables.erase(it);
      // Leaves at once, because the erase has made the iterator invalid. Boards already playing
      // this table keep their own pointer to it.
      return;
    }
}

xAnimTable* zSpringboard::FindAnimTable(u64 animSetID) {
  for (const auto& [uid, table] : gSpringboardTables)
    if (uid == animSetID) return table;
  return nullptr;
}
