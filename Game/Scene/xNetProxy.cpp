/*
 * Turns a pack's "NetProxy" record into an entity that collides but is not moved by its own
 * update. The registrar ties the type to Create, which allocates the proxy and runs Init; Setup is
 * a separate, later call that resets it and places its model. The mesh list at the end is
 * independent of the proxies: a fixed array of borrowed pointers and a count.
 */
#include "Game/Scene/xNetProxy.h"

#include "Core/x/xModel.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kNetProxyFields[] = {
    SCHEMA_EMBED(xNetProxyAsset, ent, kxEntAssetRecord),
    SCHEMA_VALUE(xNetProxyAsset, ServerWidget),
};
}  // namespace

constinit const Schema::Record kNetProxyRecord = SCHEMA_RECORD(xNetProxyAsset, "NetProxy", kNetProxyFields, 8);
SCHEMA_REGISTER(kNetProxyRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xNetProxyAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* proxy = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) xNetProxy(handle);
  proxy->Init(static_cast<const xNetProxyAsset*>(asset));
  return proxy;
}

static const Util::RTTID_Registrar gNetProxyRegistrar(Util::RTTID_NetProxy, nullptr, &xNetProxyAsset::Create);

}  // namespace Vuva

namespace {

void NoMove(xEnt*, xScene*, float, xEntFrame*, xMat4x3*) {}

constexpr u32 kMaxTriMeshes = 64;
const void* gTriMeshes[kMaxTriMeshes];
u32 gTriMeshCount = 0;

}  // namespace

void xNetProxy::Init(const Vuva::xNetProxyAsset* a) {
  proxyAsset = a;
  if (!a) return;
  xMat4x3 mat;
  xMat4x3Identity(&mat);
  // The matrix stays identity when the asset names no prototype or no model comes back, so the
  // set-up calls below still get a usable one.
  if (static_cast<u64>(a->ent.modelInstance.modelPrototypeID) != 0)
    if (World::xJQModel* model = jqModel.Create(a->ent.modelInstance, World::eDontCastShadow)) mat = model->Mat;
  zEntInit(this, &a->ent, mat, 4);
  CollisionOn(this);
  xEntInitForType(this, mat);
  // After the type's set-up, which clears the move function.
  move = NoMove;
  serverEntID = a->ServerWidget;
}

void xNetProxy::CollisionOn(xNetProxy* proxy) {
  proxy->collisionOn = 1;
  proxy->collType = 4;
  proxy->chkby |= 0x18;
}

void xNetProxy::Setup() {
  Reset();
  if (proxyAsset) SetupModel(proxyAsset->ent.GetPos(), proxyAsset->ent.GetOrientation());
  xEntSetup(this);
}

void xNetProxy::SetupModel(const xVec3& pos, const xVec3& rot) {
  World::xJQModel* model = jqModel.data;
  if (!model) return;
  xMat3x3Euler(&model->Mat, rot.x, rot.y, rot.z);
  model->Mat.pos = pos;
  xModelRender().Show(*model);
}

void xNetProxy::Reset() { xEntReset(this); }

void xNetProxy::DebugReset() {
  u32 size = 0;
  const World::EntityManager* mgr = World::GetEntityManager();
  const void* found = mgr ? mgr->FindAsset(id, &size) : nullptr;
  // The size test keeps a shorter record from being read as this struct. On failure the old asset
  // pointer stays, and Reset still runs.
  if (found && size >= sizeof(Vuva::xNetProxyAsset)) {
    proxyAsset = static_cast<const Vuva::xNetProxyAsset*>(found);
    SetupModel(proxyAsset->ent.GetPos(), proxyAsset->ent.GetOrientation());
  } else {
    OSReport("xNetProxy %016llx: no proxy asset to reset from\n", static_cast<unsigned long long>(id));
  }
  Reset();
}

void xNetProxy::Update(float dt) { xEntUpdate(this, globals.sceneCur, dt); }

// Pointers are stored as given, without a check for duplicates. The 65th mesh is reported and
// dropped.
void EnvAddTriMesh(const void* mesh) {
  if (gTriMeshCount >= kMaxTriMeshes) {
    OSReport("Env: all %u collision mesh slots in use; mesh left out\n", kMaxTriMeshes);
    return;
  }
  gTriMeshes[gTriMeshCount++] = mesh;
}

u32 EnvTriMeshCount() { return gTriMeshCount; }

// Only the count goes back to 0; old pointers stay in the array until later adds overwrite them.
void EnvClearTriMeshList() { gTriMeshCount = 0; }
