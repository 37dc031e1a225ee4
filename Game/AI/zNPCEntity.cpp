#include "Game/AI/zNPCEntity.h"

#include "Core/x/xMath3.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {

constinit const Schema::Field kNPCTemplateFields[] = {
    SCHEMA_EMBED(NPCTemplate, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NPCTemplate, ChrAssetID),
    SCHEMA_VALUE(NPCTemplate, CharacterAssetsGroup),
    SCHEMA_VALUE(NPCTemplate, CoverActions),
    SCHEMA_VALUE(NPCTemplate, MinCoverDistance),
    SCHEMA_VALUE(NPCTemplate, MaxCoverDistance),
    SCHEMA_VALUE(NPCTemplate, MaxDistanceFromNpcToCoverSpot),
    SCHEMA_VALUE(NPCTemplate, ScaleHealth),
    SCHEMA_VALUE(NPCTemplate, IsBoss),
    SCHEMA_VALUE(NPCTemplate, ModelScaleMult),
};

constinit const Schema::Field kNPCAssetFields[] = {
    SCHEMA_EMBED(NPCAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(NPCAsset, EntAsset, kxEntAssetRecord),
    SCHEMA_VALUE(NPCAsset, NPCTemplate),
    SCHEMA_VALUE(NPCAsset, MovePoint),
    SCHEMA_VALUE(NPCAsset, MovePointNetwork),
    SCHEMA_VALUE(NPCAsset, EnemyFlags),
    SCHEMA_VALUE(NPCAsset, LODType),
    SCHEMA_EMBED(NPCAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kNPCTemplateRecord = SCHEMA_RECORD(NPCTemplate, "NPCTemplate", kNPCTemplateFields, 8);
SCHEMA_REGISTER(kNPCTemplateRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kNPCAssetRecord = SCHEMA_RECORD(NPCAsset, "NPCGeneric", kNPCAssetFields, 8);
SCHEMA_REGISTER(kNPCAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

namespace {

Memory::Factory gPool;
void* gPoolMemory = nullptr;
bool gPoolMade = false;
bool gExhaustedReported = false;

bool MakePool() {
  if (gPoolMade) return true;
  void* mem = Memory::AllocGlobalHeap(zNPCPool::kPoolBytes, Memory::GlobalHeap, eMemMgrTag_AI, false);
  if (!mem) return false;
  gPool.Initialize(mem, zNPCPool::kPoolBytes, zNPCPool::kPageSize, nullptr);
  gPoolMemory = mem;
  gPoolMade = true;
  return true;
}

}  // namespace

// --- The pool -----------------------------------------------------------------------------

void* zNPCPool::Allocate(u32 size, Memory::eFactoryMemType kind) {
  void* block = MakePool() ? gPool.AllocMem(size, kind) : nullptr;
  if (!block && !gExhaustedReported) {
    OSReport("zNPCPool: no block of %u bytes left for the NPCs\n", size);
    gExhaustedReported = true;
  }
  return block;
}

void zNPCPool::Free(void* block) {
  if (!block || !gPoolMade || gPool.GetPageIndexFromAddress(block) < 0) return;
  gPool.DeallocMem(block);
}

void zNPCPool::Exit() {
  if (!gPoolMade) return;
  gPool.Deinitialize();
  Memory::FreeGlobalHeap(gPoolMemory, Memory::GlobalHeap);
  gPoolMemory = nullptr;
  gPoolMade = false;
  gExhaustedReported = false;
}

int zNPCPool::BlocksInUse() {
  int n = 0;
  for (u32 i = 0; gPoolMade && i < gPool.pagesNum; ++i) n += gPool.GetPageInfo(static_cast<int>(i))->usedBlocks;
  return n;
}

// --- Status, template, level of detail ----------------------------------------------------

void zNPCStatus::ResetToNPCAsset(const Vuva::NPCAsset* asset) {
  if (!asset) return;
  lastPos = asset->EntAsset.GetPos();
  lastOrientation = asset->EntAsset.GetOrientation();
}

void zNPCTemplate::Setup(const Vuva::NPCTemplate* a, zNPCBase*) { asset = a; }

void zNPCUpdateLOD::Reset(zNPCBase* npc, const Vuva::NPCAsset* asset) {
  Clear();
  owner = npc;
  if (asset) lodType = asset->LODType;
}

// --- Components ---------------------------------------------------------------------------

void zNPCComponent::Attach(zNPCBase* npc, const zNPCStatus* status) {
  owner = npc;
  Attached(status);
}

void zNPCComponent::Detach(zNPCStatus* status) {
  if (!owner) return;
  Detached(status);
  owner = nullptr;
}

// --- The entity ---------------------------------------------------------------------------

const Vuva::NPCTemplate* zNPCEntity::GetNPCTemplateAsset() const { return npcTemplate ? npcTemplate->asset : nullptr; }

void zNPCEntity::Attached(const zNPCStatus* status) {
  if (frame) zNPCPool::Free(frame);
  frame = nullptr;
  if (npcAsset) {
    xBaseEventCB wrapper = eventFunc;
    xEntInit(this, &npcAsset->EntAsset);
    eventFunc = wrapper;
    linkArray = &npcAsset->EventLinksNew;
  }
  frame = static_cast<xEntFrame*>(zNPCPool::Allocate(sizeof(xEntFrame), Memory::eFactoryMemType_NPCEntity));
  baseType = kRTTID;
  collType = 28;
  baseFlags |= 0x100;
  pflags |= kEntPFlagMove | kEntPFlagPhysics;
  move = nullptr;
  baseFlags |= eBaseFlag_IsEntity;
  Reset(status);
}

void zNPCEntity::Detached(zNPCStatus* status) {
  if (status) {
    if (baseFlags && jqModel.data) {
      status->lastPos = GetPosition();
      xMat3x3 r;
      xMat3x3Normalize(&r, GetMat());
      xMat3x3GetEuler(&r, &status->lastOrientation);
    } else {
      status->ResetToNPCAsset(npcAsset);
    }
  }
  chkby = penby = 0;
  Disable();
  zNPCPool::Free(frame);
  frame = nullptr;
}

void zNPCEntity::Reset(const zNPCStatus* status) {
  if (asset) {
    const xVec3 zero{0, 0, 0};
    xEntReset(this, status ? status->lastPos : zero, status ? status->lastOrientation : zero);
  }
  baseFlags |= 0x109;
}

void zNPCEntity::PreUpdate(float) {
  if (!jqModel.data || !frame) return;
  frame->oldvel = frame->vel;
  frame->oldmat = *GetMat();
  frame->oldrot = frame->rot;
  frame->dpos = xVec3{0, 0, 0};
  frame->mode = 0;
}

void zNPCEntity::PostUpdate(float) {}

void zNPCEntity::Enable() {
  if (enabled) return;
  Show();
  xBaseEnable(this);
  enabled = true;
}

void zNPCEntity::Disable() {
  if (!enabled) return;
  Hide();
  xBaseDisable(this);
  enabled = false;
}

void zNPCEntity::Show() {
  if (visible) return;
  if (!xEntIsVisible(this)) xEntShow(this);
  visible = true;
}

void zNPCEntity::Hide() {
  if (!visible) return;
  if (xEntIsVisible(this)) xEntHide(this);
  visible = false;
}

void zNPCEntity::SetFrameFromMat4x3(const xMat4x3& m) {
  if (jqModel.data) jqModel.data->Mat = m;
}

void zNPCEntity::KillVelocity() {
  if (!frame) return;
  frame->oldvel = frame->dvel = frame->vel = xVec3{0, 0, 0};
}

void zNPCEntity::UpdateWithVelocity(float dt) {
  if (!frame || !jqModel.data) return;
  jqModel.data->Mat.pos.AddScale(frame->vel, dt);
}
