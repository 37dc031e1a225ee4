/*
 * Runs pick-ups through set-up, idling, collection and then hiding, respawn or release. Init or
 * Instance binds a record; Setup then resolves the item, its effect spawners and its model, and
 * ends in Reset, which clears the run-time state. Each frame the shared spin step is computed
 * first, then Update turns the model, looks for a collector and matches model and idle effect to
 * IsVisible. Player range, auto-collect and the interaction's success event go through
 * DoStartCollecting into Collect, while the collect event calls Collect directly. The flags
 * collected, toBeCollected and toFree decide which parts of Update still run.
 */
#include "Game/World/zFloatingCollectible.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xserializer.h"
#include "Core/x/xJQModel.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/World/zDriveEvents.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kItemFields[] = {
    SCHEMA_EMBED(InventoryItemAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(InventoryItemAsset, PickupModel),
    SCHEMA_EMBED(InventoryItemAsset, PickupSound, kSoundBankSourceRecord),
    SCHEMA_VALUE(InventoryItemAsset, VFXSpawn),
    SCHEMA_VALUE(InventoryItemAsset, VFXCollectSpawn),
    SCHEMA_VALUE(InventoryItemAsset, VFXPlayerCollectSpawn),
    SCHEMA_VALUE(InventoryItemAsset, UseGeneric),
    SCHEMA_VALUE(InventoryItemAsset, InventoryItemCount),
};

constinit const Field kFloatingFields[] = {
    SCHEMA_EMBED(zFloatingCollectibleAsset, interaction, kInteractionRecord),
    SCHEMA_VALUE(zFloatingCollectibleAsset, InventoryItem),
    SCHEMA_VALUE(zFloatingCollectibleAsset, Position),
    SCHEMA_VALUE(zFloatingCollectibleAsset, Orientation),
    SCHEMA_VALUE(zFloatingCollectibleAsset, CollectDistance),
    SCHEMA_VALUE(zFloatingCollectibleAsset, CollectTime),
    SCHEMA_VALUE(zFloatingCollectibleAsset, CollectHeight),
    SCHEMA_VALUE(zFloatingCollectibleAsset, ProxyModel),
    SCHEMA_VALUE(zFloatingCollectibleAsset, InitiallyHidden),
    SCHEMA_VALUE(zFloatingCollectibleAsset, RandomInitialRotation),
    SCHEMA_VALUE(zFloatingCollectibleAsset, AutoRespawnInterval),
    SCHEMA_VALUE(zFloatingCollectibleAsset, MotionType),
    SCHEMA_VALUE(zFloatingCollectibleAsset, DriveType),
    SCHEMA_VALUE(zFloatingCollectibleAsset, DrivenByObject.DriverObject),
    SCHEMA_VALUE(zFloatingCollectibleAsset, UseAction),
    SCHEMA_VALUE(zFloatingCollectibleAsset, Treasure),
};

}  // namespace

constinit const Record kInventoryItemRecord = SCHEMA_RECORD(InventoryItemAsset, "InventoryItemAsset", kItemFields, 8);
constinit const Record kFloatingCollectibleRecord =
    SCHEMA_RECORD(zFloatingCollectibleAsset, "FloatingCollectible", kFloatingFields, 8);
SCHEMA_REGISTER(kInventoryItemRecord, kWmlCase);
SCHEMA_REGISTER(kFloatingCollectibleRecord, kTypeTable | kWmlCase);

World::Entity* zFloatingCollectibleAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zFloatingCollectible, zFloatingCollectibleAsset>(handle, asset);
}

// Ties the type id to Create during static initialisation, so an entity of this type is built as a
// zFloatingCollectible bound to its record.
static const Util::RTTID_Registrar gCollectibleRegistrar(Util::RTTID_FloatingCollectible, nullptr,
                                                         &zFloatingCollectibleAsset::Create);

}  // namespace Vuva

float gIdleRotCos = 1.0f;
float gIdleRotSin = 0.0f;

namespace {

constexpr float kSpinRate = 4.71239f;  // radians a second
constexpr u16 kBaseFlagNoIdle = 0x40;
constexpr u16 kBaseFlagFrozen = 0x200;
constexpr u16 kBaseFlagKeepState = 0x2;

struct FloatingEvents {
  u32 disable = xStrHash("Disable");
  u32 reset = xStrHash("Reset");
  u32 sceneBegin = xStrHash("SceneBegin");
  u32 interactionSuccess = xStrHash("InteractionSuccess");
};

// The names are hashed once, on the first call, and HandleEvent then compares plain numbers.
const FloatingEvents& FloatingIds() {
  static const FloatingEvents ids;
  return ids;
}

// The downcast relies on this callback being installed only by Init and Instance, each on the
// collectible itself.
void CollectibleEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zFloatingCollectible*>(to)->HandleEvent(from, event, params);
}

// Null for uid 0, for an object not in the scene and for one that is no spawner; the users of the
// result treat null as "no effect".
FX::zFXSpawn* SpawnerOf(u64 uid) {
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  return o ? dynamic_cast<FX::zFXSpawn*>(o) : nullptr;
}

// Caps the count at the interaction's own player limit, since the index is also handed to
// zInteraction's per-player tests.
int Players() {
  const int n = zPlayerCount();
  return n < zInteraction::kMaxPlayers ? n : zInteraction::kMaxPlayers;
}

template <class Fn>
void ForEachPlaced(Fn&& fn) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[Util::RTTID_FloatingCollectible].entz.head; o;) {
    // The successor is read before fn runs, so the walk does not depend on o's link once fn has
    // changed the object.
    xBase* next = zSceneObjectList::Next(o);
    if (auto* c = dynamic_cast<zFloatingCollectible*>(o)) fn(c);
    o = next;
  }
}

}  // namespace

// A missing player counts as busy, so callers may pass the result of a failed lookup.
bool zFloatingCollectiblePlayerBusy(const zNetPlayer* p) { return !p || p->IsDead() || !p->IsControlOn(); }

bool zFloatingCollectiblePlayerMayCollect(const zNetPlayer* p) {
  return p && const_cast<zNetPlayer*>(p)->HasPlayerJoined();
}

zFloatingCollectible::zFloatingCollectible(World::EntityHandleBase* handle, const Vuva::zFloatingCollectibleAsset* a)
    : zInteraction(handle, nullptr) {
  // Without a record the object stays dynamic and waits for Instance; with one, Init turns dynamic
  // off again and it counts as placed.
  dynamic = true;
  bspVisible = true;
  if (a) Init(a);
}

zFloatingCollectible::~zFloatingCollectible() {
  ReturnIdleFX();
  if (jqModel.data) jqModel.Destroy();
}

void zFloatingCollectible::Init(const Vuva::zFloatingCollectibleAsset* a) {
  zInteraction::Init(&a->interaction);
  asset = a;
  baseType = Util::RTTID_FloatingCollectible;
  eventFunc = CollectibleEventCB;
  dynamic = false;
  bspVisible = true;
  linkArray = &a->interaction.EventLinksNew;
}

// Leaves dynamic as the constructor set it. The template must already have its record, and its
// spawner pointers are filled only once its own Setup has run.
void zFloatingCollectible::Instance(const zFloatingCollectible* templ) {
  zInteraction::Init(&templ->asset->interaction);
  asset = templ->asset;
  baseType = Util::RTTID_FloatingCollectible;
  eventFunc = CollectibleEventCB;
  fxSpawnPtIdle_Asset = templ->fxSpawnPtIdle_Asset;
  fxSpawnPtCollect_Asset = templ->fxSpawnPtCollect_Asset;
  fxSpawnPtPlayerCollect_Asset = templ->fxSpawnPtPlayerCollect_Asset;
  linkArray = templ->linkArray;
}

// The order matters: the item record names the spawners and the model, and Reset writes its
// position and rotation into the model that LoadModel has just made.
void zFloatingCollectible::Setup(const xVec3* pos) {
  zInteraction::Setup();
  const World::EntityManager* mgr = World::GetEntityManager();
  const u64 item = asset ? static_cast<u64>(asset->InventoryItem) : 0;
  inventoryItemHandle = mgr && item ? mgr->FindHandle(item) : nullptr;
  u32 size = 0;
  const void* blob = mgr && item ? mgr->FindAsset(item, &size) : nullptr;
  // A blob too short for the struct counts as no item. The spawners then keep what Instance
  // copied, and LoadModel falls back to the missing model.
  inventoryItemAsset = blob && size >= sizeof(Vuva::InventoryItemAsset)
                           ? static_cast<const Vuva::InventoryItemAsset*>(blob)
                           : nullptr;
  if (inventoryItemAsset) {
    fxSpawnPtIdle_Asset = SpawnerOf(inventoryItemAsset->VFXSpawn);
    fxSpawnPtCollect_Asset = SpawnerOf(inventoryItemAsset->VFXCollectSpawn);
    fxSpawnPtPlayerCollect_Asset = SpawnerOf(inventoryItemAsset->VFXPlayerCollectSpawn);
  }
  LoadModel();
  Reset(pos);
}

// Drops the old model first, so it can be called again. With no usable reference at all the
// collectible has no model, which is why the other methods test jqModel.data.
void zFloatingCollectible::LoadModel() {
  if (jqModel.data) jqModel.Destroy();
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!mgr) return;
  u64 uid = inventoryItemAsset ? static_cast<u64>(inventoryItemAsset->PickupModel) : 0;
  u32 size = 0;
  // The model is a model reference record: a uid naming another kind's
  // record draws the missing model instead.
  const void* blob = uid ? mgr->FindAssetOfType(uid, Util::RTTID_UIDModelReference, &size) : nullptr;
  if (!blob || size < sizeof(Vuva::UIDModelReference)) {
    // An item that names no model at all takes the fallback without a log line.
    if (uid)
      OSReport("zFloatingCollectible %016llx: pickup model %016llx is not a model reference record\n",
               static_cast<unsigned long long>(id), static_cast<unsigned long long>(uid));
    uid = xUIDMgrFindUID(xStrHash("MissingModel_ModelReference"));
    blob = uid ? mgr->FindAssetOfType(uid, Util::RTTID_UIDModelReference, &size) : nullptr;
    if (!blob || size < sizeof(Vuva::UIDModelReference)) return;
  }
  const auto* ref = static_cast<const Vuva::UIDModelReference*>(blob);
  World::xJQModel* m = jqModel.Create(ref->mia, World::eCastSimpleShadow);
  if (!m) return;
  m->UpdaterSwitch(&World::g_modelUpdateNone);
  // Model and flag start out hidden together, so the first UpdateVisibility that finds the
  // collectible visible shows the model and starts the idle effect.
  m->Hide();
  isModelVisible = false;
}

// The model's matrix comes first because a driver or a Reset position may have moved it away from
// the record's place. Without model and record this is the origin.
xVec3 zFloatingCollectible::Position() const {
  return jqModel.data ? jqModel.data->Mat.pos : (asset ? zRecordVec3(asset->Position) : xVec3{});
}

void zFloatingCollectible::ReturnIdleFX() {
  if (!fxSpawnPtIdle) return;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(fxSpawnPtIdle);
  fxSpawnPtIdle = nullptr;
}

// Rebuilds the run-time state from the record, but does not reload the item or the model. A null
// pos means the record's Position.
void zFloatingCollectible::Reset(const xVec3* pos) {
  zInteraction::Reset();
  // The interaction's reset put the base back unless it keeps its state.
  if (!(baseFlags & kBaseFlagKeepState)) collected = false;
  const float respawn = asset ? static_cast<float>(asset->AutoRespawnInterval) : 0.0f;
  // An interval of 0 turns respawning off; the timer itself is loaded by Collect.
  isAutoRespawn = respawn > 0.0f;
  autoRespawnTimer = 0.0f;
  collector = nullptr;
  toBeCollected = false;
  // InitiallyHidden holds back placed collectibles only, until a visible event sets designVisible;
  // dynamic ones are shown from the start.
  designVisible = dynamic || !(asset && asset->InitiallyHidden);
  collectVel = 50.0f;
  const float d = asset ? static_cast<float>(asset->CollectDistance) : 0.0f;
  // Kept squared so the range test needs no square root: a CollectDistance of 3 gives 9, and a
  // player 2 away on X and 2 on Z (8) is in range.
  collectDist2 = d * d;
  if (fxSpawnPtIdle) {
    zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(fxSpawnPtIdle);
    fxSpawnPtIdle = nullptr;
  }
  if (World::xJQModel* m = jqModel.data) {
    // A random start sets the first Euler angle alone and ignores the record's Orientation.
    if (asset && asset->RandomInitialRotation) {
      xMat3x3Euler(&m->Mat, x2PI * xrand_GenRandFloat(), 0.0f, 0.0f);
    } else if (asset) {
      xMat3x3Euler(&m->Mat, asset->Orientation[0], asset->Orientation[1], asset->Orientation[2]);
    } else {
      xMat3x3Identity(&m->Mat);
    }
    m->Mat.pos = pos ? *pos : (asset ? zRecordVec3(asset->Position) : xVec3{});
    // Undoes the alpha left by a fade-out that this reset cuts short.
    m->SetColorMultiplier(1, 1, 1, 1);
    m->Scale = xVec3{1, 1, 1};
  }
  toFree = false;
  timeoutTimer = fadeoutTimer = 0.0f;
  toFade = autocollect = requested = false;
  serverAuthorized = true;
  falling = dynamic;
  fallingDeactivationCounter = 0;
  elasticityY = dynamic ? 0.5f : 0.0f;
  velocity = xVec3{};
}

// Looks the record up again so that a placed collectible picks up a replaced one; if none is found
// the old pointer stays. Dynamic ones keep their template's record.
void zFloatingCollectible::DebugReset() {
  zInteraction::DebugReset();
  if (const World::EntityManager* mgr = World::GetEntityManager(); mgr && !dynamic) {
    u32 size = 0;
    const void* blob = mgr->FindAssetOfType(id, Util::RTTID_FloatingCollectible, &size);
    if (blob && size >= sizeof(Vuva::zFloatingCollectibleAsset))
      asset = static_cast<const Vuva::zFloatingCollectibleAsset*>(blob);
  }
  Reset(nullptr);
}

void zFloatingCollectible::Render() {
  if (jqModel.data) jqModel.data->UpdateRender();
}

void zFloatingCollectible::SceneExit() { Free(); }

// Gives up the effect, the driver link and the model, but not the object itself. Callers that want
// the object gone set toFree afterwards.
void zFloatingCollectible::Free() {
  ReturnIdleFX();
  DriveDetach();
  if (jqModel.data) jqModel.Destroy();
  isModelVisible = false;
}

// With a trigger the interaction decides and CollectDistance plays no part; otherwise it is a
// sphere around Position, its edge included.
bool zFloatingCollectible::IsPlayerInRange(int player) {
  if (collected) return false;
  if (trigger) return zInteraction::IsPlayerInRange(player);
  zNetPlayer* p = zPlayerAt(player);
  return p && p->GetPosition().Distance2(Position()) <= collectDist2;
}

// Difference of the two headings about Y, in radians: a along +X (pi/2) and b along +Z (0) give
// pi/2. The result is not wrapped, so it can lie anywhere from -2 pi to 2 pi.
float zFloatingCollectible::GetAngleDiff(const xVec3& a, const xVec3& b) {
  return std::atan2(a.x, a.z) - std::atan2(b.x, b.z);
}

// When the pool gives no spawn point the slot stays null. UpdateVisibility tries again only at the
// next change from hidden to visible.
void zFloatingCollectible::StartFX(FX::zFXSpawn* fx, FX::zFXSpawn** slot) {
  if (!fx || *slot) return;
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("zFloatingCollectible");
  if (!spawn) return;
  const xVec3 at = Position();
  spawn->Init(fx, nullptr, jqModel.data ? &jqModel : nullptr, -1, nullptr, nullptr, &at, nullptr, false, nullptr, 0);
  spawn->SetForcedAgeRate(3.0f);
  *slot = spawn;
}

// Acts on a change only, with isModelVisible remembering the last state applied; otherwise the
// model and the effect would be switched every frame.
void zFloatingCollectible::UpdateVisibility() {
  const bool visible = IsVisible();
  if (visible == isModelVisible) return;
  if (visible) {
    if (jqModel.data) jqModel.data->Show();
    StartFX(fxSpawnPtIdle_Asset, &fxSpawnPtIdle);
  } else {
    ReturnIdleFX();
    if (jqModel.data) jqModel.data->Hide();
  }
  isModelVisible = visible;
}

void zFloatingCollectible::UpdateIdle(float) {
  if (World::xJQModel* m = jqModel.data) {
    if (asset && asset->MotionType == Vuva::eCollectibleMotion_FaceCamera) {
      if (zCam* cam = zViewportGetCamera(0)) {
        // Copied out because the position is part of the matrix being rebuilt, then put back so
        // that only the axes change.
        const xVec3 pos = m->Mat.pos;
        xMat3x3LookAt(&m->Mat, &pos, &cam->mat.pos);
        m->Mat.pos = pos;
      }
    } else {
      // About Y by the frame's step.
      for (xVec3* v : {&m->Mat.left, &m->Mat.up, &m->Mat.at}) {
        // Both new components need the old x and z, hence the copy. With a quarter turn (cosine 0,
        // sine 1) an axis of (0, 0, 1) becomes (1, 0, 0); y never changes.
        const xVec3 o = *v;
        *v = xVec3{o.x * gIdleRotCos + o.z * gIdleRotSin, o.y, o.z * gIdleRotCos - o.x * gIdleRotSin};
      }
    }
  }
  // Hidden collectibles, and those whose delay is still running, keep turning but cannot be
  // collected.
  if (!designVisible || collectDist2 < 0.0f || timeUntilCollectible > 0.0f) return;
  // Auto-collect goes to player 0 at any distance. While that player is busy nothing happens and
  // the next frame tries again.
  if (autocollect) {
    zNetPlayer* p0 = zPlayerAt(0);
    if (p0 && !zFloatingCollectiblePlayerBusy(p0)) DoStartCollecting(p0);
    return;
  }
  // These are collected through the InteractionSuccess event, so walking into range must not take
  // them.
  if (asset && asset->UseAction) return;
  zNetPlayer* nearest = nullptr;
  float best = 0.0f;
  const xVec3 here = Position();
  for (int i = 0; i < Players(); ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p || p->IsHidden() || zFloatingCollectiblePlayerBusy(p) || !IsPlayerOnInteractionTeam(i) || p->IsCheating())
      continue;
    // One bit per viewport from bit 16 up: viewport 1 gives 1 << 17. A negative index gives 0,
    // which skips the fade calls.
    const u32 viewportBit = p->viewportIndex >= 0 ? 1u << (16 + p->viewportIndex) : 0u;
    if (zFloatingCollectiblePlayerMayCollect(p)) {
      // Set before the range test, so a player who has joined sees full alpha again at any
      // distance.
      if (jqModel.data && viewportBit) jqModel.data->SetViewportAlphaFade(viewportBit, 1.0f);
      if (!IsPlayerInRange(i)) continue;
      const float d2 = p->GetPosition().Distance2(here);
      // The strict comparison lets the lower player index win a tie. The collection waits until
      // after the loop, so each player has been weighed and each viewport's alpha set.
      if (!nearest || d2 < best) {
        nearest = p;
        best = d2;
      }
    } else if (jqModel.data && viewportBit) {
      jqModel.data->SetViewportAlphaFade(viewportBit, 0.5f);
    }
  }
  if (nearest) DoStartCollecting(nearest);
}

// Accepts a null who: the collectible is then taken without collector events. toBeCollected and
// collector are set before any event goes out, because the InteractionSuccess handler tests the
// first and Collect reads the second.
void zFloatingCollectible::DoStartCollecting(xEnt* who) {
  ReturnIdleFX();
  // Taken by value now, since Collect destroys a dynamic collectible's model and with it the
  // matrix position.
  const xVec3 here = Position();
  if (fxSpawnPtCollect_Asset) FX::StartPooled(fxSpawnPtCollect_Asset, fxSpawnPtCollect_Asset, nullptr, &here, nullptr);
  toBeCollected = true;
  collector = who;
  if (who) {
    prevTargetDirection = here - who->GetPosition();
    prevTargetDirection.NormalizeSafe();
  }
  DriveDetach();
  if (who) zEntEvent(who, this, kEventStartCollecting);
  Collect();
}

void zFloatingCollectible::Collect() {
  if (collector) {
    zEntEvent(this, collector, kEventCollected);
    zEntEvent(collector, this, kEventCollected);
  }
  if (inventoryItemAsset) {
    zSoundEvent pickup;
    const xVec3 here = Position();
    pickup.Play(id, inventoryItemAsset->PickupSound, &here);
  }
  // Set before the count below, so this one is included: taking the third of five logs "collected
  // 3 of 5".
  collected = true;
  if (!dynamic) {
    // A placed one counts among the scene's placed collectibles.
    int placed = 0, taken = 0;
    ForEachPlaced([&](zFloatingCollectible* c) {
      ++placed;
      if (c->collected) ++taken;
    });
    OSReport("Collectible %016llx: collected %d of %d\n", static_cast<unsigned long long>(id), taken, placed);
  }
  // Update counts this down while collected is set and then calls Reset.
  if (isAutoRespawn && asset) autoRespawnTimer = asset->AutoRespawnInterval;
  ReturnIdleFX();
  if (collector && collector->baseType == Util::RTTID_PlayerJQ && fxSpawnPtPlayerCollect_Asset)
    if (auto* p = dynamic_cast<zNetPlayer*>(collector)) p->PlayPlayerAutoFX(fxSpawnPtPlayerCollect_Asset, nullptr, nullptr);
  if (asset && asset->UseAction) zEntEvent(this, this, FloatingIds().disable);
  // A dynamic collectible is not kept hidden for later: its resources go at once and toFree marks
  // the object as finished.
  if (dynamic) {
    Free();
    toFree = true;
  }
}

void zFloatingCollectible::Update(float dt) {
  if (zGameIsPaused()) return;
  // The interaction's own update is needed only where it does the collecting; the others look for
  // players in UpdateIdle.
  if (asset && asset->UseAction) zInteraction::Update(dt);
  if (!collected) {
    // Either flag stops turning and collecting. Frozen also returns before the timers further
    // down, while the other flag lets them run on.
    if (!(baseFlags & (kBaseFlagNoIdle | kBaseFlagFrozen))) UpdateIdle(dt);
    // Tested after UpdateIdle, which may have collected a dynamic collectible and destroyed its
    // model. A placed one collected there is hidden by this same pass.
    if (!toFree) {
      UpdateVisibility();
      if (isModelVisible) Render();
    }
    if (baseFlags & kBaseFlagFrozen) return;
    timeUntilCollectible -= dt;
    if (!toBeCollected) {
      timeoutTimer += dt;
      // A timeout of 0.001 or less means no time limit. With timeout 10 and fadeout 2 the fade
      // starts just after 10 seconds, is at alpha 0.5 one second later and ends in Free at about
      // 12; with fadeout 0 it is freed straight away.
      if (!toFree && !toFade && timeout > 0.001f && timeoutTimer > timeout) {
        fadeoutTimer = fadeout;
        if (fadeoutTimer > 0.0f) {
          toFade = true;
        } else {
          Free();
          toFree = true;
        }
      } else if (toFade && !toFree) {
        fadeoutTimer -= dt;
        if (fadeoutTimer < 0.00001f) {
          Free();
          toFree = true;
        } else if (jqModel.data) {
          // toFade is set only for a fadeout above 0, so the ratio falls from 1 towards 0.
          jqModel.data->SetColorMulAlpha(fadeoutTimer / fadeout);
        }
      }
    }
  } else if (isAutoRespawn) {
    autoRespawnTimer -= dt;
    if (autoRespawnTimer < 0.0f) {
      // Reset would work visibility out from InitiallyHidden again and, given null, move the
      // collectible back to the record's place. Keeping both lets it return where it was, shown or
      // hidden as events last left it.
      const bool keep = designVisible;
      const xVec3 at = jqModel.data ? jqModel.data->Mat.pos : Position();
      Reset(&at);
      designVisible = keep;
    }
  }
}

// Handles the collectible's own events, offers unknown ids to the drive code, and in either case
// passes the event on to the interaction at the end.
void zFloatingCollectible::HandleEvent(xBase* from, u32 id, Vuva::EventAny* params) {
  const FloatingEvents& ev = FloatingIds();
  if (id == kEventCollect) {
    if (IsVisible()) Collect();
  } else if (id == eEvent_Visible || id == eEvent_Collision_Visible_On) {
    designVisible = true;
  } else if (id == eEvent_Invisible || id == eEvent_Collision_Visible_Off) {
    designVisible = false;
  } else if (id == ev.reset) {
    Reset(nullptr);
  } else if (id == eEvent_DebugReset) {
    DebugReset();
  } else if (id == ev.sceneBegin) {
    // Done at SceneBegin because the driver is another scene object, found by uid. An id that
    // names no such entity, or the collectible itself, attaches nothing.
    if (asset && asset->DriveType == Vuva::eCollectibleDrive_ByObject) {
      auto* driver = dynamic_cast<World::xJQEntity*>(zSceneFindObject(asset->DrivenByObject.DriverObject));
      if (driver && driver != this) DriveAttach(driver, 0, -1, -1);
    }
  } else if (id == ev.interactionSuccess) {
    // toBeCollected keeps a second success event from collecting twice. The visibility pass that
    // follows is needed because Update makes none once collected is set; a freed collectible has
    // no model left to hide.
    if (asset && asset->UseAction && !toBeCollected && from) {
      DoStartCollecting(dynamic_cast<xEnt*>(from));
      if (!toFree) UpdateVisibility();
    }
  } else {
    zDriveEvent(this, from, id, params);
  }
  zInteraction::HandleEvent(from, id, params);
}

// Load must read in the same order: the base's state, then one bit. Timers and position are not
// written here.
void zFloatingCollectible::Save(xSerial* s) {
  xBaseSave(this, s);
  s->Write_b1(collected ? 1 : 0);
}

void zFloatingCollectible::Load(xSerial* s) {
  xBaseLoad(this, s);
  int bit = 0;
  s->Read_b1(&bit);
  collected = bit != 0;
  // A collected one is hidden at once (collected ones see no visibility
  // pass in their update).
  UpdateVisibility();
}

xMat4x3* zFloatingCollectible::DriveGetCurMat(int) { return jqModel.data ? &jqModel.data->Mat : nullptr; }

// Attaches only if the driver has a matrix and this collectible a model. The inverse taken here
// turns world positions into the driver's space as it stood at this moment.
void zFloatingCollectible::DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone) {
  const xMat4x3* parent = driver ? driver->DriveGetCurMat(-1) : nullptr;
  if (!parent || !jqModel.data) return;
  xMat4x3 inverse;
  xMat4x3OrthoInv(&inverse, parent);
  xMat3x3 axes;
  // Normalised first, so that a scaled driver does not distort the angle read from its axes.
  xMat3x3Normalize(&axes, parent);
  xVec3 angles;
  xMat3x3GetEuler(&axes, &angles);
  xDriveLinks().AddChild(driver, this, &inverse, flags, angles.x, newBone, childBone);
}

// Moves the position only; the axes stay with UpdateIdle. If relativeMat is the inverse from
// DriveAttach, an unrotated driver going from x 10 to x 15 takes a passenger that began at x 12 to
// 17.
void zFloatingCollectible::DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3*,
                                          xMat4x3* passengerOriginalMat, bool, bool, float, int, float) {
  if (!driverMat || !relativeMat || !passengerOriginalMat || !jqModel.data) return;
  xMat4x3 carried;
  xMat4x3Mul(&carried, relativeMat, driverMat);
  xMat4x3ToWorld(&jqModel.data->Mat.pos, &carried, &passengerOriginalMat->pos);
}

// The sine and cosine are worked out once and shared by all collectibles. At 1/60 second the step
// is about 0.0785 radians, or 4.5 degrees.
void zFloatingCollectibleSpinStep(float dt) {
  const float step = dt * kSpinRate;
  gIdleRotCos = std::cos(step);
  gIdleRotSin = std::sin(step);
}

// The spin step must come first, as each Update turns its model by it. Disabled collectibles get
// no Update, so their timers stand still too.
void zFloatingCollectibleUpdate(float dt) {
  zFloatingCollectibleSpinStep(dt);
  ForEachPlaced([dt](zFloatingCollectible* c) {
    if (xBaseIsEnabled(c)) c->Update(dt);
  });
}

void zFloatingCollectibleSetup() {
  ForEachPlaced([](zFloatingCollectible* c) { c->Setup(nullptr); });
}

void zFloatingCollectibleReset() {
  ForEachPlaced([](zFloatingCollectible* c) { c->Reset(nullptr); });
}

void zFloatingCollectibleSceneExit() {
  ForEachPlaced([](zFloatingCollectible* c) { c->SceneExit(); });
}
