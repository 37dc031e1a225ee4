/*
 * Carries an NPC from its asset record to a live actor and back: BaseInitialize finds the model
 * and builds the behaviour tree client, Spawn resets and activates, BaseUpdate runs each frame,
 * and BaseDeactivate destroys the components. The flags activated, spawned, alive, present and
 * quietKill hold the state between these calls, and BaseReset brings them back to a start state.
 * Events arrive through EventWrapper into SystemEvent, which handles the NPC's own cases and then
 * offers most of them to the components. Components are owned here and may be null at any time
 * outside activation, so each use checks first.
 */
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCType.h"
#include "Game/AI/zNPCNetworking.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xGroup.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Math/Vector.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zBlackboard.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zTrigger.h"
#include "Game/World/zTeam.h"
#include "Platform/OS/OS.h"

#include <cstdlib>

namespace {

constexpr u16 kNPCBaseFlags = 0x109;

// Bit 0 of EnemyFlags decides whether the NPC starts alive; without an asset it starts dead.
bool EnemyFlagsAlive(const Vuva::NPCAsset* asset) { return asset && (static_cast<u32>(asset->EnemyFlags) & 1u); }

// A scene object with that uid; only scene objects take part in teleports
// and passengers.
xBase* SceneObject(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

// Components in the orders the fan-outs use them.
template <class Fn>
void ForUpdatedComponents(zNPCBase* n, Fn&& fn) {
  // The pointers are copied into the list before the first call, so fn must not destroy a
  // component that comes later in it. npcLogic is left out because the callers run it at a place
  // of their own, before or after this group.
  for (zNPCComponent* c : {static_cast<zNPCComponent*>(n->npcSteeringOld), static_cast<zNPCComponent*>(n->npcSteering),
                           static_cast<zNPCComponent*>(n->npcPerception), static_cast<zNPCComponent*>(n->npcCombat),
                           static_cast<zNPCComponent*>(n->npcBrain), static_cast<zNPCComponent*>(n->npcFX),
                           static_cast<zNPCComponent*>(n->npcNetworking)})
    if (c) fn(c);
}

template <class Fn>
void ForExtraModels(zNPCBase* n, Fn&& fn) {
  for (zNPCExtraModel* m : n->npcExtraModels)
    if (m) fn(m);
}

}  // namespace


// Values other than 0 and 1 share the default, so 2 or -1 both give the plain death plane source.
u32 zNPCHitSourceForKillType(s32 killType) {
  switch (killType) {
    case 0:  // standing
      return Vuva::eHitSourceEVENT_KILL;
    case 1:  // drowning
      return Vuva::eHitSourceDEATHPLANE_DROWN;
    default:
      return Vuva::eHitSourceDEATHPLANE;
  }
}

// The base type is compared before the cast, so a null pointer or an object of another type gives
// null instead of a wrong view of its memory.
zNPCBase* zNPCBaseFrom(xBase* object) {
  if (!object || (object->baseType != zNPCEntity::kRTTID && object->baseType != zNPCBase::kRTTID)) return nullptr;
  return xClassOf<zNPCBase>(object);
}

// --- Asset helpers ------------------------------------------------------------------------

void zNPCAsset_Prepare(Vuva::NPCAsset* npcAsset) {
  if (!npcAsset) return;
  // XBaseInit hands this nested base to xBaseInit, so the outer record's identity has to be copied
  // in before that call.
  Vuva::xBaseAsset& ent = npcAsset->EntAsset.base;
  ent.id = npcAsset->base.id;
  ent.linkCount = npcAsset->base.linkCount;
  ent.baseFlags = npcAsset->base.baseFlags;
  ent.baseType = zNPCBase::kRTTID;
}

// The template's own character is the default. A random pick replaces it only when the template's
// group is found and yields an item, so an empty or missing group still gives a usable uid. Null
// comes back without a template.
const zCharacterAsset* zNPCAsset_GetCharacterAsset(const Vuva::NPCAsset* npcAsset, bool randomCharacterAsset) {
  const Vuva::NPCTemplate* tmpl = npcAsset ? zNPCTemplateAssetOf(npcAsset->NPCTemplate) : nullptr;
  if (!tmpl) return nullptr;
  u64 uid = tmpl->ChrAssetID;
  if (randomCharacterAsset) {
    if (auto* group = dynamic_cast<xGroup*>(SceneObject(tmpl->CharacterAssetsGroup)))
      if (xBase* pick = group->GetRandomItem()) uid = pick->id;
  }
  return zCharacterAssetOf(uid);
}

// --- Set-up and teardown ------------------------------------------------------------------

zNPCBase::zNPCBase(World::EntityHandleBase* handle) : zNPCEntity(handle) { classBits |= kClassBit; }

// Static callback stored in eventFunc; it finds the NPC again from the event's target, and an
// event whose target is not an NPC is dropped.
void zNPCBase::EventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* npc = dynamic_cast<zNPCBase*>(to)) npc->SystemEvent(from, to, event, params);
}

// The NPC keeps pointers into the asset record rather than a copy, so the record must be non-null
// and outlive the NPC. Later writes such as the template uid in RecyclableNpcInit change that same
// record.
void zNPCBase::XBaseInit(Vuva::NPCAsset* asset) {
  xBaseInit(this, &asset->EntAsset.base);
  // Assigned after xBaseInit, so this constant holds whatever that call left in the field.
  baseFlags = kNPCBaseFlags;
  eventFunc = EventWrapper;
  linkArray = &asset->EventLinksNew;
  this->asset = &asset->EntAsset;
  npcAsset = asset;
}

void zNPCBase::SetUpTemplate(u64 templateAssetID) {
  zNPCTemplate* t = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
  if (!t) return;
  // A uid naming a record of another kind is refused: its words were never
  // fixed as a template's.
  const Vuva::NPCTemplate* tmpl = zNPCTemplateAssetOf(templateAssetID);
  // Only a uid that names a loaded record of another kind is reported; a zero uid or one that is
  // not found passes silently. Setup below still runs with a null record then.
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!tmpl && templateAssetID && mgr && mgr->FindAsset(templateAssetID))
    OSReport("NPC %016llx: NPCTemplate %016llx refused: the record is not a template; the NPC has none\n",
             static_cast<unsigned long long>(id), static_cast<unsigned long long>(templateAssetID));
  t->Setup(tmpl, this);
  npcTemplate = t;
}

// The uid must be in the asset before BaseInitialize, which chooses the character, and through it
// the model, by reading npcAsset->NPCTemplate.
void zNPCBase::RecyclableNpcInit(u64 templateID) {
  if (npcAsset) npcAsset->NPCTemplate = templateID;
  BaseInitialize();
}

void zNPCBase::RecyclableNpcUninit() {
  if (npcTemplate) {
    if (npcAsset) npcAsset->NPCTemplate = 0;
    zNPCPool::Destroy(npcTemplate);
    npcTemplate = nullptr;
  }
  // The next spawn makes the model of its own template's character.
  DestroyModel();
  // Much of the code tests jqModel.data before touching the model, so it is cleared together with
  // the model it pointed to.
  jqModel.data = nullptr;
  npcUpdateLOD.Clear();
  alive = present = spawned = false;
}

void zNPCBase::BaseInitialize() {
  characterAsset = zNPCAsset_GetCharacterAsset(npcAsset, true);
  const World::EntityManager* mgr = World::GetEntityManager();
  // Without a model asset the function stops here: no client is built, no reset runs and the state
  // flags keep their earlier values.
  modelAsset = characterAsset && mgr ? mgr->FindAsset(characterAsset->ModelInstance.modelPrototypeID) : nullptr;
  if (!modelAsset) return;

  u8& entFlags = npcAsset->EntAsset.flags;
  // Only bit 1 of the base flags survives: 0x3 becomes 0x2, while 0x1 becomes 0.
  entFlags = static_cast<u8>((static_cast<u16>(npcAsset->base.baseFlags) & 0x3) & ~0x1);

  activated = spawned = paused = false;
  updateInCinematicAlways = updateInCinematicNever = false;
  flying = hovering = collectible = false;
  alive = present = EnemyFlagsAlive(npcAsset);

  Initialize(&npcStatus);
  Attached(&npcStatus);

  // The client and its two builders are made once and reused when a recycled NPC is initialized
  // again. SceneExitUninitialize clears the pointer, which makes the next initialization build new
  // ones.
  if (!btClient) {
    auto* client = new (xMemStatic, eMemMgrTag_AI, 0) zNPCBTClient;
    auto* actions = new (xMemStatic, eMemMgrTag_AI_BT, 0) zNPCBTActionBuilder(client, this);
    auto* conditions = new (xMemStatic, eMemMgrTag_AI_BT, 0) zNPCBTConditionBuilder(client, this);
    client->owner = this;
    client->actionBuilder = actions;
    client->conditionBuilder = conditions;
    btClient = client;
  }

  npcUpdateLOD.Reset(this, npcAsset);
  BaseReset();
}

void zNPCBase::SceneExitUninitialize() {
  btClient = nullptr;
  Uninitialize(&npcStatus);
  Detached(&npcStatus);
}

// Returns false before any component is attached when Activate refuses; Spawn then calls
// BaseDeactivate to undo what was begun.
bool zNPCBase::BaseActivate(bool) {
  if (!Activate(&npcStatus)) return false;
  for (zNPCComponent* c :
       {static_cast<zNPCComponent*>(npcSteering), static_cast<zNPCComponent*>(npcPerception),
        static_cast<zNPCComponent*>(npcCombat), static_cast<zNPCComponent*>(npcBrain),
        static_cast<zNPCComponent*>(npcLogic), static_cast<zNPCComponent*>(npcFX),
        static_cast<zNPCComponent*>(npcNetworking), static_cast<zNPCComponent*>(npcExtraModels[0]),
        static_cast<zNPCComponent*>(npcExtraModels[1])})
    if (c) c->Attach(this, &npcStatus);
  Enable();
  // Runs only after the whole list above has been attached, so a component can look for its
  // siblings in AllAttached but not yet in Attach.
  BaseAllAttached();
  activated = true;
  quietKill = false;
  // The first activation after a reset names the NPC as its own sender. SystemEvent tells the
  // spawner about a spawn only when the event has a sender.
  if (!spawned) {
    spawned = true;
    zEntEvent(this, this, eNPCEvent_Spawned);
  } else {
    zEntEvent(this, eNPCEvent_Spawned);
  }
  if (characterAsset && characterAsset->RandomDiffuseTexture) SetDiffuseTexture(0, static_cast<unsigned>(rand()));
  return true;
}

template <class T>
void zNPCBase::DropComponent(T*& c) {
  // Takes the member by reference: Detach runs while the component is still whole, then it goes
  // back to the pool and the member becomes null, so a second call does nothing.
  if (!c) return;
  c->Detach(&npcStatus);
  zNPCPool::Destroy(c);
  c = nullptr;
}

void zNPCBase::BaseDeactivate(bool, bool waitForProjectiles) {
  // With projectiles still in flight nothing is changed and the NPC stays activated, so the caller
  // has to ask again. BaseReset zeroes the count before it calls, so a reset is not held up here.
  if (waitForProjectiles && numProjectiles > 0) return;
  dotHitFXPlayer.Stop();
  StopAnimFX();

  DeactivateNPC(&npcStatus);
  activated = false;
  Disable();

  // The player's list of attackers must let go of this NPC while npcPerception still exists, since
  // only it knows the target; the component is dropped below.
  if (npcPerception) {
    xBase* target = npcPerception->GetAttackSlotTarget();
    if (target && target->baseType == kBaseTypePlayer)
      if (auto* player = dynamic_cast<zNetPlayer*>(target)) player->RemoveAttacker(this);
  }

  DropComponent(npcExtraModels[0]);
  DropComponent(npcExtraModels[1]);
  DropComponent(npcNetworking);
  DropComponent(npcFX);
  DropComponent(npcLogic);
  DropComponent(npcCombat);
  DropComponent(npcBrain);
  DropComponent(npcPerception);
  DropComponent(npcSteering);
  DetachAllInfoNodes();
}

void zNPCBase::BaseReset() {
  dotData.Reset();
  newDotData.Reset();
  // Without a template only the damage-over-time data is cleared; the flags, the status and the
  // components stay as they were.
  if (!npcTemplate) return;
  numProjectiles = 0;
  puppetMode = false;
  if (World::xJQModel* model = jqModel.data)
    if (model->Anim && model->Anim->Single && model->Anim->Single->State)
      xAnimPlaySetState(model->Anim->Single, model->Anim->Single->State, 0.0f);
  quietKill = false;
  autoTargetable = true;
  alive = present = EnemyFlagsAlive(npcAsset);
  spawned = false;
  npcStatus.ResetToNPCAsset(npcAsset);
  npcStatus.lastStatus = eNPCStatus_Unknown;
  // Must come before BaseDeactivate, which destroys the components this call resets.
  ResetAllComponents(&npcStatus);
  m_elementalManager.Init();
  // A reset leaves the NPC deactivated; Spawn relies on this to activate it again with fresh
  // components.
  if (activated) BaseDeactivate(false, true);
  NPCReset();
}

void zNPCBase::BaseUpdate(float dt) {
  // Remembered before anything below can kill, so that the Killed event at the end goes out in the
  // one frame where alive turns from true to false.
  const bool wasAlive = alive;
  // While this is set KillAndRemove does not send the Killed event itself; the end of this
  // function sends it, so a death during the update is told once.
  updating = true;

  dotData.Update(this, dt);
  newDotData.Update(this, dt);
  m_elementalManager.Update(dt);
  dotHitFXPlayer.Update(this, npcFX ? npcFX->GetDamageFXTable() : nullptr, dotData, newDotData);

  if (wasAlive) {
    // The test covers the way from last frame's position to the present one, so a fast fall cannot
    // skip a thin trigger between two frames. Without a frame both ends are the same point.
    const xVec3 from = frame ? frame->oldmat.pos : GetPosition();
    zTrigger* trigger = nullptr;
    if (zTriggerTestForKillTriggerCollision(from, GetPosition(), &trigger)) {
      const s32 killType = static_cast<s32>(trigger->GetKillTriggerType());
      const Vuva::DamageStruct d = SetupDamageInfo(kKillTriggerDamage, zNPCHitSourceForKillType(killType), 0, 0x2001);
      zCombatDamageInfo hit(trigger, d, xVec3{0, 0, 0}, xVec3{0, 0, 0}, xVec3{0, 0, 0}, 0xFFFFFFFFu);
      // The trigger kills through the ordinary damage path, with a hit source taken from its kill
      // type, instead of clearing alive directly.
      zCombatDamage(this, hit);
    }
  }

  Update(dt);
  UpdateInfoNodes(dt);

  if (wasAlive && !alive && !quietKill) zEntEvent(this, eNPCEvent_Killed);
  updating = false;
}

void zNPCBase::BasePaused() {
  zNPCEntity::Paused();
  PauseAllComponents();
  paused = true;
}

void zNPCBase::BaseResumed() {
  zNPCEntity::Resumed();
  ResumeAllComponents();
  paused = false;
}

// The order matters: BaseReset clears spawned, derives alive from the asset and deactivates. The
// flags are therefore set after it, so the NPC is alive here even when its asset says it starts
// dead, and activation comes last.
void zNPCBase::Spawn(bool spawnedHack, bool, bool) {
  BaseReset();
  npcUpdateLOD.Reset(this, npcAsset);
  spawned = spawnedHack;
  alive = present = true;
  if (!activated && !BaseActivate(false)) BaseDeactivate(true, true);
  if (jqModel.data) jqModel.data->ResetPartsVis();
  // The NPC stays hidden until its logic has run once; PostUpdateAllComponents shows it again
  // after the first PostUpdate of npcLogic.
  if (npcLogic) {
    Hide();
    hiddenUntilBTUpdate = true;
  }
}

void zNPCBase::KillAndRemove(bool quiet, bool remove, bool) {
  // Quiet is sticky: once asked for, a later loud kill cannot bring the Killed event back.
  // BaseReset and BaseActivate clear it.
  quietKill = quietKill || quiet;
  if (alive && !updating && !quietKill) zEntEvent(this, eNPCEvent_Killed);
  alive = false;
  // Without remove, present keeps its value, so an NPC can be dead and still present.
  if (remove) present = false;
}

// --- Components ---------------------------------------------------------------------------

void zNPCBase::BaseAllAttached() {
  AllAttachedHook();
  ForUpdatedComponents(this, [](zNPCComponent* c) { c->AllAttached(); });
  ForExtraModels(this, [](zNPCComponent* c) { c->AllAttached(); });
  if (npcLogic) npcLogic->AllAttached();
  npcMovePoint = npcAsset ? BT_Utility::FindMovePoint(npcAsset->MovePoint) : nullptr;
  npcMovePointNetwork = npcAsset ? BT_Utility::FindMovePoint(npcAsset->MovePointNetwork) : nullptr;
}

void zNPCBase::PreUpdateAllComponents(float dt) {
  // Logic goes first, so what it decides is already there when the other components prepare for
  // the same frame.
  if (npcLogic) npcLogic->PreUpdate(dt);
  PreUpdate(dt);
  ForUpdatedComponents(this, [dt](zNPCComponent* c) { c->PreUpdate(dt); });
}

void zNPCBase::PostUpdateAllComponents(float dt) {
  // Steering finishes before the logic, and perception, combat, brain, effects and networking come
  // after lean and the NPC's own hook, so they see the frame's settled state.
  if (npcSteeringOld) npcSteeringOld->PostUpdate(dt);
  if (npcSteering) npcSteering->PostUpdate(dt);
  if (npcLogic) {
    npcLogic->PostUpdate(dt);
    if (hiddenUntilBTUpdate) {
      hiddenUntilBTUpdate = false;
      Show();
    }
  }
  UpdateLean(dt);
  PostUpdate(dt);
  for (zNPCComponent* c : {static_cast<zNPCComponent*>(npcPerception), static_cast<zNPCComponent*>(npcCombat),
                           static_cast<zNPCComponent*>(npcBrain), static_cast<zNPCComponent*>(npcFX),
                           static_cast<zNPCComponent*>(npcNetworking)})
    if (c) c->PostUpdate(dt);
}

void zNPCBase::PauseAllComponents() {
  if (npcLogic) npcLogic->Paused();
  zNPCEntity::Paused();
  ForUpdatedComponents(this, [](zNPCComponent* c) { c->Paused(); });
  ForExtraModels(this, [](zNPCComponent* c) { c->Paused(); });
}

void zNPCBase::ResumeAllComponents() {
  if (npcLogic) npcLogic->Resumed();
  zNPCEntity::Resumed();
  ForUpdatedComponents(this, [](zNPCComponent* c) { c->Resumed(); });
  ForExtraModels(this, [](zNPCComponent* c) { c->Resumed(); });
}

void zNPCBase::ResetAllComponents(const zNPCStatus* status) {
  if (npcLogic) npcLogic->Reset(status);
  zNPCEntity::Reset(status);
  ForUpdatedComponents(this, [status](zNPCComponent* c) { c->Reset(status); });
  ForExtraModels(this, [status](zNPCComponent* c) { c->Reset(status); });
}

bool zNPCBase::ForwardEventToComponents(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) {
  // Logic is asked first, then the NPC itself, then the components in order. The first to answer
  // true ends the search, and the extra models are not asked.
  if (npcLogic && npcLogic->SystemEvent(from, to, event, params)) return true;
  if (NPCEntProcessEvent(from, to, event, params)) return true;
  bool consumed = false;
  ForUpdatedComponents(this, [&](zNPCComponent* c) {
    if (!consumed) consumed = c->SystemEvent(from, to, event, params);
  });
  return consumed;
}

void zNPCBase::UpdateInfoNodes(float dt) {
  infoNodesUpdating = true;
  // The next link is read after Update returns, so a node must not be destroyed inside its own
  // Update. The flag marks the time during which the list is being walked.
  for (zNPCInfoNode* n = npcInfoNodesFront; n; n = n->next) n->Update(dt);
  infoNodesUpdating = false;
}

void zNPCBase::DetachAllInfoNodes() {
  for (zNPCInfoNode* n = npcInfoNodesFront; n;) {
    // Saved before Destroy, because the node's link can't be read once it has gone back to the
    // pool.
    zNPCInfoNode* next = n->next;
    n->Detach();
    zNPCPool::Destroy(n);
    n = next;
  }
  npcInfoNodesFront = nullptr;
}

void zNPCBase::SetNPCMovePoint(xMovePoint* mp) {
  npcMovePoint = mp;
  // The target in the blackboard belonged to the former move point, so it is cleared to keep the
  // tree from heading on towards it.
  if (btClient) btClient->blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, nullptr);
}

// Reads the leaving mark of each point, so it has to run while the points still exist; afterwards
// neither the NPC nor its blackboard refers to one that goes.
void zNPCBase::MovePointsLeave() {
  if (npcMovePoint && npcMovePoint->leaving) npcMovePoint = nullptr;
  if (npcMovePointNetwork && npcMovePointNetwork->leaving) npcMovePointNetwork = nullptr;
  if (btClient) btClient->blackboard.LetGoOfLeavingMovePoints();
}

// Packs the write as event parameters at fixed byte offsets, which the receiver must read the same
// way. A call with "ALERT_SECONDS" and 90 puts the name's hash at offset 0 and 90 at offset 20.
void zNPCBase::SendWriteToBlackboardEvent(xBase* from, xBase* to, const char* name, int bbInt) {
  // EventActionNPCWriteToBlackboard: the write record, then LODPersistent.
  Vuva::EventAny p(36);
  p.SetU32(0, xStrHash(name));  // WriteTo
  p.SetU32(4, 1);               // SourceType: Value
  p.SetU32(8, 0);               // value type: Integer
  p.SetU32(16, 0);              // WriteType: SetTo
  p.SetS32(20, bbInt);          // Value
  p.SetU8(32, 0);               // LODPersistent
  zEntEvent(from, to, eNPCEvent_NPCWriteToBlackboard, &p);
}

// --- Positions and driving ----------------------------------------------------------------

int zNPCBase::GetNPCLODPositions(xVec3* lodPos) {
  lodPos[0] = GetPosition();
  return 1;
}

bool zNPCBase::GetCenterPos(Math::Vector& pos) {
  if (!jqModel.data) return false;
  xVec3 c;
  GetBoundCenter(c);
  pos = Math::Vector(c.x, c.y, c.z);
  return true;
}

xMat4x3* zNPCBase::DriveGetCurMat(int bone) {
  // Bone -1 means the NPC itself. For a real bone the result points to the single member boneMat,
  // which the next call overwrites, so a caller that needs two bones must copy the first.
  if (bone == -1) return GetMat();
  xModelGetBoneMatNoScale(&boneMat, jqModel.data, bone);
  return &boneMat;
}

void zNPCBase::DriveAttach(World::xJQEntity* passenger, unsigned int flags, int newBone, int childBone) {
  xMat4x3 parent = *GetMat();
  // A model with 20 bones accepts 0 to 19 here; -1 or 20 keeps the NPC's own matrix as parent and
  // leaves bit 0x40 unset.
  if (newBone >= 0 && newBone < xModelGetBoneCount(jqModel.data)) {
    xModelGetBoneMatNoScale(&parent, jqModel.data, newBone);
    flags |= 0x40;
  }
  xEntDriveAttachTo(this, &parent, passenger, flags, newBone, childBone);
}

void zNPCBase::DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate,
                              bool yaw, float givenYaw, int bone, float dt) {
  xEnt::DriveCauseMove(parent, relative, last, local, rotate, yaw, givenYaw, bone, dt);
  // A rider keeps its place on its driver: its pose at attachment, carried by
  // the driver's (or the driver bone's) move since then; it turns with the
  // driver only when the link asks for rotation.
  if (parent && relative && local && jqModel.data) {
    xMat4x3 moved;
    xMat4x3Mul(&moved, relative, parent);
    xMat4x3& m = jqModel.data->Mat;
    // The full pose is carried only for rotation that is not limited to yaw. Otherwise this step
    // changes just the position: with a driver moved by (5, 0, 0) and not turned, a rider attached
    // at (1, 0, 0) lands at (6, 0, 0).
    if (rotate && !yaw) {
      xMat4x3Mul(&m, local, &moved);
    } else {
      xVec3 p;
      xMat3x3RMulVec(&p, &moved, &local->pos);
      m.pos = p + moved.pos;
    }
  }
  UpdateWithVelocity(dt);
}

// --- System events ------------------------------------------------------------------------

void zNPCBase::SetLightKit(u64 uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  auto* kit = h ? dynamic_cast<World::LightKitEntity*>(h->GetEntity()) : nullptr;
  if (kit && jqModel.data) xModelSetLightKit(jqModel.data, &kit->lightKit);
}

void zNPCBase::NotifySpawner(u32 event, int countDelta, bool sendCount) {
  // Only recyclable NPCs report to a spawner, which the pool looks up by the NPC's id; if its
  // object isn't in the scene nothing is sent.
  if (!recyclable) return;
  const u64 spawnerId = zNPCGenericPool::GetSpawnedBy(id);
  xBase* spawner = SceneObject(spawnerId);
  if (!spawner) return;
  zEntEvent(this, spawner, event);
  if (!sendCount) return;
  Vuva::EventAny count(2);
  // The delta corrects the pool's count for the event being told: a defeat passes -1, so with 4
  // NPCs in use the spawner receives 3.
  count.SetS16(0, static_cast<s16>(static_cast<int>(zNPCGenericPool::GetUsedNpcCount(spawnerId)) + countDelta));
  zEntEvent(this, spawner, eNPCEvent_NPCSpawnerActiveCount, &count);
}

void zNPCBase::ApplyDamageEvent(xBase* from, const Vuva::EventAny* params) {
  if (!npcCombat) return;
  // EventActionApplyDamage: DamageInfo (16 bytes), allowBuff, hitLocation,
  // knockback.
  Vuva::DamageStruct d = SetupDamageInfo(1.0f, Vuva::eHitSourceGENERAL, 0, 0);
  bool allowBuff = false;
  xVec3 knockback{0, 1, 0};
  if (params) {
    d = SetupDamageInfo(params->F32(0), params->U32(4), params->U32(8), params->U32(12));
    allowBuff = params->Bool(16);
    knockback = xVec3{params->F32(32), params->F32(36), params->F32(40)};
  }
  // The limit never lies below the current hit points, so that a heal never
  // turns into damage, with or without the buff.
  const float cur = npcCombat->GetCurHitPoints();
  float limit = npcCombat->GetMaxHitPoints();
  if (allowBuff) limit *= npcCombat->GetBuffedMaxHPScale();
  if (cur > limit) limit = cur;
  float damage = d.Damage;
  // Negative damage heals, and is cut so that hit points stop at the limit. With 80 of 100 points
  // and damage -50 the sum would be 130, so damage becomes 80 - 100 = -20. At 120 of 100 the limit
  // is 120, and any heal shrinks to 0 and ends below.
  if (cur - damage > limit) damage = cur - limit;
  if (damage == 0.0f) return;
  d.Damage = damage;
  Math::Vector c;
  GetCenterPos(c);
  zCombatDamageInfo hit(from, d, knockback, xVec3{c.x, c.y, c.z}, xVec3{0, 0, 0}, 0xFFFFFFFFu);
  zCombatDamage(this, hit);
}

void zNPCBase::TeleportEvent(const Vuva::EventAny* params) {
  if (!params) return;
  // The target is a placed scene object: its model's matrix says where.
  auto* target = dynamic_cast<World::xJQEntity*>(SceneObject(params->U64(0)));
  const xMat4x3* place = target && target->jqModel.data ? &target->jqModel.data->Mat : nullptr;
  if (!place) return;
  xMat4x3 m = *GetMat();
  // Takes over only the target's heading, with pitch and roll zero, so the NPC stands upright even
  // if the target is tilted. A target facing (1, 0, 0) gives atan2(1, 0), which is 90 degrees.
  if (params->Bool(8)) xMat3x3Euler(&m, xatan2(place->at.x, place->at.z), 0.0f, 0.0f);
  m.pos = place->pos;
  SetFrameFromMat4x3(m);
  if (npcSteering) npcSteering->SnapTurnSpring();
  // Cleared before the zero-length update, so that motion from the old place does not carry the
  // NPC away from the new one.
  KillVelocity();
  UpdateWithVelocity(0.0f);
  zEntEvent(this, eNPCEvent_NPCTeleported);
  zEntEvent(this, target, eNPCEvent_NPCTeleported);
}

void zNPCBase::AttachPassenger(xBase* from, const Vuva::EventAny* params) {
  if (!params) return;
  const u64 uid = params->U64(8);
  // A uid of zero means the sender itself wants to ride; a uid that finds nothing attaches nobody.
  xBase* passenger = uid ? SceneObject(uid) : from;
  auto* rider = dynamic_cast<World::xJQEntity*>(passenger);
  if (!rider) return;
  unsigned flags = 0;
  // Bytes 0 to 3 of the parameters are switches, each for the bit at the same index: bytes 0 and 3
  // set give 0x81.
  constexpr unsigned kBits[4] = {0x01, 0x02, 0x04, 0x80};
  for (u32 i = 0; i < 4; ++i)
    if (params->Bool(i)) flags |= kBits[i];
  DriveAttach(rider, flags, params->S32(16), params->S32(20));
}

void zNPCBase::SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) {
  // Cases that break go on to ForwardEventToComponents at the end; cases that return are settled
  // here and the components do not get them that way.
  switch (event) {
    case eNPCEvent_SetLightkit:
      if (params) SetLightKit(params->U64(0));
      break;
    case eNPCEvent_Spawned:
      if (from) NotifySpawner(eNPCEvent_NPCSpawnerNPCSpawned, 0, true);
      break;
    case eNPCEvent_NPCDefeated:
      NotifySpawner(eNPCEvent_NPCSpawnerNPCDefeated, -1, true);
      break;
    case eNPCEvent_Killed:
      NotifySpawner(eNPCEvent_NPCSpawnerNPCKilled, 0, false);
      break;
    case eNPCEvent_RenderCustomizerOn:
      if (jqModel.data) jqModel.data->renderCustomizerMask |= 0x1E;
      break;
    case eNPCEvent_RenderCustomizerOff:
      if (jqModel.data) jqModel.data->renderCustomizerMask &= ~0x1Eu;
      break;
    case eNPCEvent_Visible:
      xEntShow(this);
      break;
    case eNPCEvent_Invisible:
      xEntHide(this);
      break;
    case eNPCEvent_CollisionVisibleOn:
      xEntShow(this);
      chkby = 0x18;
      break;
    case eNPCEvent_CollisionOn:
      chkby = 0x18;
      break;
    case eNPCEvent_CollisionVisibleOff:
      xEntHide(this);
      chkby = 0;
      break;
    case eNPCEvent_CollisionOff:
      chkby = 0;
      break;
    case eNPCEvent_SetEnemy:
      if (params) SetCurrentEngagedEnemy(SceneObject(params->U64(0)));
      break;
    case eNPCEvent_NPCTurnOffAI:
      puppetMode = true;
      break;
    case eNPCEvent_NPCTurnOnAI:
      puppetMode = false;
      break;
    case eNPCEvent_NPCSetPerceptionTarget:
      if (npcPerception && params) {
        auto* target = dynamic_cast<xEnt*>(SceneObject(params->U64(0)));
        npcPerception->SetMainTarget(target);
        // Written only when a target was found, so clearing the target leaves the blackboard value
        // as it is.
        if (target) SendWriteToBlackboardEvent(this, this, "ALERT_SECONDS", 90);
      }
      break;
    case eNPCEvent_NPCSetTargetTeam:
      if (npcPerception && params) npcPerception->SetTargetTeam(static_cast<Teams_MIRB>(params->U32(0)));
      break;
    case eNPCEvent_NPCSetTeam:
      if (params) zTeamSetTeam(this, static_cast<Teams_MIRB>(params->U32(0)));
      break;
    case eNPCEvent_Spawn:
      Spawn(false, false, true);
      return;
    case eNPCEvent_NPCRespawn:
      // Unlike Spawn, this only resets and marks the NPC alive; it does not activate it.
      BaseReset();
      npcUpdateLOD.Reset(this, npcAsset);
      alive = present = true;
      return;
    case eNPCEvent_DebugReset: {
      const World::EntityManager* mgr = World::GetEntityManager();
      // Looks the record up again by id, so changed asset data takes effect; if it is not found
      // the NPC keeps its present asset and is still reset.
      if (auto* reloaded = mgr ? static_cast<const Vuva::NPCAsset*>(mgr->FindAsset(id)) : nullptr)
        SetNPCAsset(const_cast<Vuva::NPCAsset*>(reloaded));
      BaseReset();
      npcUpdateLOD.Reset(this, npcAsset);
      return;
    }
    case eNPCEvent_Reset:
      BaseReset();
      npcUpdateLOD.Reset(this, npcAsset);
      return;
    case eNPCEvent_Kill:
      // Logic may consume the kill, for example to handle the death itself; only otherwise is the
      // NPC killed and removed at once.
      if (!npcLogic || !npcLogic->SystemEvent(from, to, event, params)) KillAndRemove(false, true, false);
      return;
    case eNPCEvent_KillQuietly:
      KillAndRemove(true, true, false);
      return;
    case eNPCEvent_NPCUpdateInCinematicsAlways:
      updateInCinematicAlways = true;
      updateInCinematicNever = false;
      return;
    case eNPCEvent_NPCUpdateInCinematicsNever:
      updateInCinematicAlways = false;
      updateInCinematicNever = true;
      return;
    case eNPCEvent_NPCUpdateInCinematicsNormal:
      updateInCinematicAlways = updateInCinematicNever = false;
      return;
    case eNPCEvent_DriveAttachRequest:
      // Answers with this NPC as the sender, which makes it the default passenger when the
      // driver's AttachPassenger finds a uid of zero.
      if (from) zEntEvent(this, from, eNPCEvent_DrivenBy, params);
      break;
    case eNPCEvent_DrivenBy:
      AttachPassenger(from, params);
      break;
    case eNPCEvent_DrivenbyOn:
      DriveOn();
      break;
    case eNPCEvent_DrivenbyOff:
      DriveOff();
      break;
    case eNPCEvent_DrivenbyDestroy:
      DriveDetach();
      if (npcSteering) npcSteering->SnapTurnSpring();
      KillVelocity();
      UpdateWithVelocity(0.0333f);
      break;
    case eNPCEvent_ApplyDamage:
      ApplyDamageEvent(from, params);
      break;
    case eNPCEvent_AdjustHitpoint:
      if (npcCombat && params) {
        const float amount = params->F32(4);
        // The word at offset 0 picks the operation and the float at 4 is the amount: with 100
        // points, 1 and 25 give 75, while 2 and 25 give 25. Other operations change nothing.
        switch (params->U32(0)) {
          case 0:
            npcCombat->SetCurHitPoints(npcCombat->GetCurHitPoints() + amount);
            break;
          case 1:
            npcCombat->SetCurHitPoints(npcCombat->GetCurHitPoints() - amount);
            break;
          case 2:
            npcCombat->SetCurHitPoints(amount);
            break;
          case 3:
            npcCombat->SetMinHitPoints(amount);
            break;
          default:
            break;
        }
      }
      break;
    case eNPCEvent_ScaleHitpoints: {
      const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
      // Scaling needs all of these: the enemy team, a template that asks for it, and an NPC that
      // is not a boss.
      if (npcCombat && params && teamNumber == MIRB_BADDY_NPCS && t && t->ScaleHealth && !t->IsBoss)
        npcCombat->ScaleHitPoints(params->F32(0));
      break;
    }
    case eNPCEvent_ProjectileFired:
      // BaseDeactivate waits on this count, so each fired event needs its matching gone event.
      ++numProjectiles;
      break;
    case eNPCEvent_ProjectileGone:
      --numProjectiles;
      break;
    case eNPCEvent_NPCTeleport:
      TeleportEvent(params);
      break;
    default:
      break;
  }
  ForwardEventToComponents(from, to, event, params);
}
