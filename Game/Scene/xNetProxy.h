// Network proxies: placed entities standing in the local scene for objects a
// network server owns. A proxy collides (type 4) and does not move by
// itself. A pack places one through its type-table row.
//
//   World::Entity* e = Vuva::xNetProxyAsset::Create(handle, asset);
//   static_cast<xNetProxy*>(e)->Setup();    // model placed from the asset, shown
//
// Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Game/Scene/zEnt.h"

namespace Vuva {

struct xNetProxyAsset {
  xEntAsset ent;
  BE<u64> ServerWidget;  // the server object it stands for

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xNetProxyAsset) == 272 && offsetof(xNetProxyAsset, ServerWidget) == 264);

extern const Schema::Record kNetProxyRecord;

}  // namespace Vuva

class xNetProxy : public zEnt {
 public:
  explicit xNetProxy(World::EntityHandleBase* handle) : zEnt(handle) {}

  // The asset kept, its model made without shadow, entity init with
  // collision type 4, a move that does nothing, collision on, the server's
  // uid.
  void Init(const Vuva::xNetProxyAsset* asset);
  // Reset, the model placed from the asset, entity set-up.
  void Setup();
  void Update(float dt);
  void Reset();
  // The asset found again by its id, the model placed from it, then Reset.
  void DebugReset();
  // The model's matrix from the Euler angles and position; the model shown.
  void SetupModel(const xVec3& pos, const xVec3& rot);

  static void CollisionOn(xNetProxy* proxy);

  const Vuva::xNetProxyAsset* proxyAsset = nullptr;
  u64 serverEntID = 0;
};

// The environment's list of collision meshes.
void EnvAddTriMesh(const void* mesh);
u32 EnvTriMeshCount();
void EnvClearTriMeshList();
