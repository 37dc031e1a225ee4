/*
 * Test records are written as blobs, inserted into a small entity world as handles, and turned
 * into live objects when those handles are activated. ObjectRig::Start brings up the type table,
 * memory and entity manager that Insert and ActivateHandle rely on, and Stop takes them down
 * again. The rig remembers its activations so that Stop can undo them. Both probe kinds share one
 * event function, which appends to a static log that ProbeTrace turns into text for comparisons.
 */
#include "tests/Support/ScriptedObjects.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xSubtitles.h"
#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/TemplateAsset.h"

#include <cstring>

namespace TestSupport {

namespace {

// Its address is handed over with every blob's memory, so it has static lifetime and outlasts any
// rig.
Domains::MemCallbacks gBlobCallbacks;

// The blob builders find these fields by name, so a renamed field must also change in ProbeBlob
// and EntityProbe.
constinit const Schema::Field kProbeFields[] = {
    SCHEMA_EMBED(ProbeAsset, base, Vuva::kxBaseAssetRecord),
    SCHEMA_EMBED(ProbeAsset, EventLinksNew, Vuva::kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kProbeRecord = SCHEMA_RECORD(ProbeAsset, "Probe", kProbeFields, 8);

// linkArray points into the asset record instead of copying it, so the blob must stay in place as
// long as the probe lives.
ProbeObject::ProbeObject(World::EntityHandleBase* h, const ProbeAsset* a) : xJQEntity(h) {
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  eventFunc = EventCB;
}

World::Entity* ProbeObject::Create(World::EntityHandleBase* h, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) ProbeObject(h, static_cast<ProbeAsset*>(asset));
}

// The delivery is logged before onEvent runs, so a callback finds its own event at the end of the
// log, and the enabled state is the one on entry. Parameter bytes are copied because p belongs to
// the sender.
void ProbeObject::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  Delivery d{to->id, event, from ? from->id : 0, {}, p != nullptr, xBaseIsEnabled(to)};
  if (p) d.param.assign(p->Bytes(), p->Bytes() + p->Size());
  log.push_back(d);
  if (onEvent) onEvent(from, to, event, p);
}

// Only ever pads: an offset at or before the current end changes nothing. For example,
// U8(1).At(4).U32(7) yields eight bytes with the 7 at offset 4.
RecordBytes& RecordBytes::At(u32 offset) {
  if (bytes.size() < offset) bytes.resize(offset, 0);
  return *this;
}

std::vector<u8> SubtitlesBlob(u64 uid, u32 typeHash, const char* key, double start, double stop) {
  Tools::SchemaWriter w(Vuva::kSubtitlesRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, typeHash, 0);
  root.Point("SubtitlesList", 1)[0].Set("StartTime", start).Set("StopTime", stop).PointText("StringRef", key);
  return w.Finish();
}

void WriteBase(Tools::SchemaWriter::Node base, u64 uid, u32 typeHash, u16 baseFlags) {
  base.SetU64("id", uid).Set("baseType", typeHash).Set("baseFlags", baseFlags);
}

void WriteLinks(Tools::SchemaWriter& w, Tools::SchemaWriter::Node linkAsset, const std::vector<LinkRecipe>& links) {
  auto nodes = linkAsset.Point("EventLinksArray", static_cast<u32>(links.size()));
  for (std::size_t i = 0; i < links.size(); ++i) {
    const LinkRecipe& l = links[i];
    nodes[i].SetU64("dstAssetID", l.dstAssetID).SetU64("chkAssetID", l.chkAssetID);
    nodes[i].Set("chkSourceParams", l.chkSourceParams ? 1 : 0).Set("disabled", l.disabled ? 1 : 0);
    nodes[i].Set("chkSourceMask", l.chkSourceMask);
    // Append puts the parameter bytes into the blob, and its result ties them to the event in the
    // slot.
    nodes[i].SlotAt("srcEvent", l.srcEvent, w.Append(l.srcParams, 4));
    nodes[i].SlotAt("dstEvent", l.dstEvent, w.Append(l.dstParams, 4));
  }
}

// The entity flag is added to the base flags already there, whereas flags is assigned outright.
ProbeEntity::ProbeEntity(World::EntityHandleBase* h, const ProbeAsset* a) : xEnt(h) {
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  eventFunc = ProbeObject::EventCB;
  baseFlags |= eBaseFlag_IsEntity;
  flags = eEntFlag_Visible;
}

World::Entity* ProbeEntity::Create(World::EntityHandleBase* h, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) ProbeEntity(h, static_cast<ProbeAsset*>(asset));
}

std::vector<u8> ProbeBlob(u64 uid, u16 flags, const std::vector<LinkRecipe>& links) {
  Tools::SchemaWriter w(kProbeRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, ProbeObject::kTypeHash, flags);
  WriteLinks(w, root.Embed("EventLinksNew"), links);
  return w.Finish();
}

ProbeObject* ObjectRig::Probe(u64 uid, const std::vector<LinkRecipe>& links, u16 flags) {
  return Activate<ProbeObject>(Insert(uid, ProbeObject::kTypeHash, ProbeBlob(uid, flags, links)));
}

// Builds its own blob because ProbeBlob always writes the Dispatcher hash.
ProbeEntity* ObjectRig::EntityProbe(u64 uid, u16 flags) {
  Tools::SchemaWriter w(kProbeRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, ProbeEntity::kTypeHash, flags);
  WriteLinks(w, root.Embed("EventLinksNew"), {});
  return Activate<ProbeEntity>(Insert(uid, ProbeEntity::kTypeHash, w.Finish()));
}

std::vector<u8> GroupBlob(u64 uid, const GroupRecipe& g) {
  Tools::SchemaWriter w(Vuva::kGroupRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, kGroupTypeHash, g.baseFlags);
  root.Set("maxDynamicSize", g.maxDynamicSize).Set("maxItemsToSelect", g.maxItemsToSelect).Set("flags", g.flags);
  // RecordBytes stores the uids in the console's byte order, eight bytes each, so three items give
  // 24 bytes.
  RecordBytes uids;
  for (u64 id : g.items) uids.U64(id);
  root.FollowData("items", uids.bytes);
  WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

xGroup* ObjectRig::Group(u64 uid, const GroupRecipe& g) {
  return Activate<xGroup>(Insert(uid, kGroupTypeHash, GroupBlob(uid, g)));
}

World::TemplateEntity* ObjectRig::TemplateObject(u64 uid, u64 childStart, u32 widgets,
                                                   const std::vector<LinkRecipe>& links, u16 flags) {
  const u32 kTemplateHash = 0xFE17E3AC;  // xStrHash("TemplateInst")
  Tools::SchemaWriter w(World::kTemplateAssetRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, kTemplateHash, flags);
  root.Set("widgetCount", widgets).SetU64("childStartUID", childStart);
  WriteLinks(w, root.Embed("links"), links);
  return Activate<World::TemplateEntity>(Insert(uid, kTemplateHash, w.Finish()));
}

// Uids print in decimal, and so does an event without a name: event 7 at probe 0x200 would read
// "512:7" if unnamed. An empty log gives an empty string.
std::string ProbeTrace() {
  std::string s;
  for (const Delivery& d : ProbeObject::log) {
    if (!s.empty()) s += ' ';
    const char* name = xEventName(d.event);
    s += std::to_string(d.to) + ':' + (name ? name : std::to_string(d.event));
  }
  return s;
}

// The log and callback are static and outlive a rig, so they are cleared first. The memory level
// is pushed last, for Stop to pop.
void ObjectRig::Start() {
  ProbeObject::log.clear();
  ProbeObject::onEvent = nullptr;
  Util::RTTID_TableInit();
  Domains::dynaMemModule.Startup(0);
  World::entityMgrModule.Startup(0);
  mgr = World::GetEntityManager();
  xMemInit();
  level_ = xMemPushBase();
}

// The callback goes first, since it may hold references to a finished test's locals. Handles are
// then released newest first, while the entity manager and memory still run, and the modules shut
// down in the reverse of their start order.
void ObjectRig::Stop() {
  ProbeObject::onEvent = nullptr;
  for (auto it = active_.rbegin(); it != active_.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
  active_.clear();
  xMemPopBase(level_);
  World::entityMgrModule.Shutdown(0);
  Domains::dynaMemModule.Shutdown(3);
}

// The bytes are copied into acquired memory, so the caller's vector may be a temporary. A failed
// insert is recorded without ending the test.
World::EntityHandleBase* ObjectRig::Insert(u64 uid, u32 typeHash, const std::vector<u8>& blob) {
  const int n = static_cast<int>(blob.size());
  Domains::MemHandle* m = Domains::DynaMem::Acquire(n, -1, &gBlobCallbacks, Domains::MEMVOL_IDX_MAIN);
  std::memcpy(m->Data(), blob.data(), blob.size());
  Domains::BlobAddArg arg{typeHash, n, m, 0, 1, 0, nullptr};
  World::EntityHandleBase* h = nullptr;
  EXPECT_TRUE(Domains::BlobGlob::InsertBlobloid(uid, &arg, 0x4, &h));
  return h;
}

// Each call adds an entry, so a handle activated twice is also deactivated twice.
World::Entity* ObjectRig::ActivateHandle(World::EntityHandleBase* h) {
  h->Activate(Util::Referrer(this));
  active_.push_back(h);
  return h->GetEntity();
}

// Removes one matching entry, so Stop will not release it again; a handle this rig did not
// activate is ignored. The erase invalidates the iterator, hence the immediate return.
void ObjectRig::Deactivate(World::EntityHandleBase* h) {
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (*it == h) {
      active_.erase(it);
      h->Deactivate(Util::Referrer(this));
      return;
    }
  }
}

}  // namespace TestSupport
