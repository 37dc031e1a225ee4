#include "tests/Support/ScriptedObjects.h"

#include "Core/x/xMemMgr.h"
#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Util/RTTID.h"

#include <cstring>

namespace TestSupport {

namespace {

Domains::MemCallbacks gBlobCallbacks;

}  // namespace

RecordBytes& RecordBytes::At(u32 offset) {
  if (bytes.size() < offset) bytes.resize(offset, 0);
  return *this;
}

void WriteLinks(Tools::SchemaWriter& w, Tools::SchemaWriter::Node linkAsset, const std::vector<LinkSpec>& links) {
  auto nodes = linkAsset.Point("EventLinksArray", static_cast<u32>(links.size()));
  for (std::size_t i = 0; i < links.size(); ++i) {
    const LinkSpec& l = links[i];
    nodes[i].SetU64("dstAssetID", l.dstAssetID).SetU64("chkAssetID", l.chkAssetID);
    nodes[i].Set("chkSourceParams", l.chkSourceParams ? 1 : 0).Set("disabled", l.disabled ? 1 : 0);
    nodes[i].Set("chkSourceMask", l.chkSourceMask);
    nodes[i].SlotAt("srcEvent", l.srcEvent, w.Append(l.srcParams, 4));
    nodes[i].SlotAt("dstEvent", l.dstEvent, w.Append(l.dstParams, 4));
  }
}

void ObjectWorld::SetUp() {
  Util::RTTID_TableInit();
  Domains::dynaMemModule.Startup(0);
  World::entityMgrModule.Startup(0);
  mgr = World::GetEntityManager();
  xMemInit();
  level_ = xMemPushBase();
}

void ObjectWorld::TearDown() {
  for (auto it = active_.rbegin(); it != active_.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
  active_.clear();
  xMemPopBase(level_);
  World::entityMgrModule.Shutdown(0);
  Domains::dynaMemModule.Shutdown(3);
}

World::EntityHandleBase* ObjectWorld::Insert(u64 uid, u32 typeHash, const std::vector<u8>& blob) {
  const int n = static_cast<int>(blob.size());
  Domains::MemHandle* m = Domains::DynaMem::Acquire(n, -1, &gBlobCallbacks, Domains::MEMVOL_IDX_MAIN);
  std::memcpy(m->Data(), blob.data(), blob.size());
  Domains::BlobAddArg arg{typeHash, n, m, 0, 1, 0, nullptr};
  World::EntityHandleBase* h = nullptr;
  EXPECT_TRUE(Domains::BlobGlob::InsertBlobloid(uid, &arg, 0x4, &h));
  return h;
}

World::Entity* ObjectWorld::ActivateHandle(World::EntityHandleBase* h) {
  h->Activate(Util::Referrer(this));
  active_.push_back(h);
  return h->GetEntity();
}

void ObjectWorld::Deactivate(World::EntityHandleBase* h) {
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (*it == h) {
      active_.erase(it);
      h->Deactivate(Util::Referrer(this));
      return;
    }
  }
}

}  // namespace TestSupport
