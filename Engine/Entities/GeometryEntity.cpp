/*
 * Builds static and skinned geometry entities and vertex declarations from their asset records.
 * Both geometry Create functions take the material first, lay the entity and its tables out in one
 * zeroed heap block, fill it through CreateBuilderData and hand the arrays to a builder. They then
 * refuse a record whose draws would read past its data, and only after that attach the builder and
 * file the entity in the GeometryDepot. Deactivate undoes this: it detaches the builder, gives
 * back what the entity holds, takes it out of the depot and frees the block.
 */
#include "Engine/Entities/GeometryEntity.h"

#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Entities/Shaders/EffectEntity.h"
#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gStaticGeometry(Util::RTTID_StaticGeometry, nullptr, &StaticGeometryEntity::Create);
const Util::RTTID_Registrar gSkinGeometry(Util::RTTID_SkinGeometry, nullptr, &SkinGeometryEntity::Create);
const Util::RTTID_Registrar gVertexDecl(Util::RTTID_VertexDecl, nullptr, &VertexDeclEntity::Create);

// Gives -1, 0 or 1. The difference of two u64 values would not fit the int that the tree
// comparators return.
int Compare(u64 a, u64 b) { return a < b ? -1 : a > b; }

// A geometry whose draws would read what its records do not hold is a
// record of the disc refused at load: said, and the run ends at once naming
// it (the model it belongs to would be drawn wrong or not at all). True
// when refused.
bool RefusedDraws(const Graphics::DrawReads& reads, const char* kind, EntityHandleBase* handle) {
  char why[200];
  const char* wrong = Graphics::CheckDrawReads(reads, why, sizeof why);
  if (!wrong) return false;
  const u64 uid = handle ? handle->blobUID : 0;
  OSReport("%s %016llx: not made: %s\n", kind, static_cast<unsigned long long>(uid), wrong);
  Domains::EndForRefusedRecord(uid, handle, kind, wrong);
  return true;
}

}  // namespace

// A kind above 5 gives 0, which both geometry Create functions test for and refuse.
Graphics::PrimitiveType GeometryPrimitive(u8 prim) {
  static const Graphics::PrimitiveType kTable[6] = {Graphics::PRIM_POINTLIST, Graphics::PRIM_LINELIST,
                                                    Graphics::PRIM_LINESTRIP, Graphics::PRIM_TRILIST,
                                                    Graphics::PRIM_TRISTRIP,  Graphics::PRIM_TRIFAN};
  return prim < 6 ? kTable[prim] : static_cast<Graphics::PrimitiveType>(0);
}

// --- Builder data ----------------------------------------------------------------

bool GeometryEntity::ReserveBuilderData(const GeometryAsset& a, u64 uid, BuilderInfo& info) {
  // The material comes first because its effect determines the size of the parameter memory. No
  // block exists yet, so a failure here has at most the material to give back.
  if (!info.materialEnt.Take(a.materialID, "Geometry", uid)) return false;
  const Graphics::Effect& fx = info.materialEnt->effectEnt->effect;
  char why[160];
  if (!ShaderEntity::ParamCargo::KindsFit(a.geomParams.Get(), a.geomParamCount, fx.params[Graphics::EXPOSURE_GEOMETRY],
                                          why, sizeof why) ||
      !ShaderEntity::ParamCargo::KindsFit(a.rendParams.Get(), a.rendParamCount,
                                          fx.params[Graphics::EXPOSURE_RENDERABLE], why, sizeof why)) {
    OSReport("Geometry %016llx: %s\n", static_cast<unsigned long long>(uid), why);
    info.materialEnt.Release();
    return false;
  }
  // Two kinds of size are gathered: the cargo's buffer follows the record's own parameter list,
  // while the parameter data is as large as the effect's layout demands.
  info.geomParamCreateInfo = ShaderEntity::ParamCargo::GetCreateInfo(a.geomParams.Get(), a.geomParamCount);
  info.rendParamCreateInfo = ShaderEntity::ParamCargo::GetCreateInfo(a.rendParams.Get(), a.rendParamCount);
  info.geomParamSize = fx.GetParamDataSize(Graphics::EXPOSURE_GEOMETRY);
  info.rendParamSize = fx.GetParamDataSize(Graphics::EXPOSURE_RENDERABLE);
  return true;
}

// Only works out offsets; nothing is written. The block must be allocated on a 16-byte boundary
// for the parameter offsets to give 16-byte aligned addresses. If the layout stands at 100 bytes
// when a parameter set is taken, the set lands at 112.
GeometryEntity::DataLayout GeometryEntity::LayOutBuilderData(BlockLayout& l, const GeometryAsset& a,
                                                             const BuilderInfo& info) {
  using TexRef = EntityRef<TextureResourceEntity>;
  DataLayout at;
  at.streamBlobs = l.Take(sizeof(BlobRef) * a.streamCount, alignof(BlobRef));
  at.geomCargo = l.Take(static_cast<u32>(info.geomParamCreateInfo.bufferSize), alignof(TexRef));
  at.rendCargo = l.Take(static_cast<u32>(info.rendParamCreateInfo.bufferSize), alignof(TexRef));
  at.geomParams = l.Take(static_cast<u32>(info.geomParamSize), 16);
  at.rendParams = l.Take(static_cast<u32>(info.rendParamSize), 16);
  return at;
}

// Fills the entity's share of the block and takes the blobs. On false the entity keeps what it has
// taken so far, and the caller must run ReleaseBuilderData and then Destroy.
bool GeometryEntity::CreateBuilderData(u8* block, const DataLayout& at, const GeometryAsset& a, BuilderInfo& info) {
  const u64 uid = GetAssetID();
  BuilderData& d = builderData;
  d.streamCount = a.streamCount;
  d.streamBlobs = reinterpret_cast<BlobRef*>(block + at.streamBlobs);
  // All references are constructed before the first Take, because a failure part way through makes
  // the caller release every one of them.
  for (int i = 0; i < d.streamCount; ++i) new (&d.streamBlobs[i]) BlobRef();
  // Copying the reference adds no activation, so info's copy is cleared and ownership passes to
  // the entity. Otherwise the caller's failure path would give the same activation back twice.
  d.materialEnt = info.materialEnt;
  info.materialEnt = EntityRef<MaterialEntity>();

  // The display list.
  const u64 indexID = a.indexInfo.indexBufferID;
  // An index buffer ID of zero is accepted and takes no blob.
  if (indexID) {
    if (!d.indexBlob.Take(indexID, handle, "Geometry", uid)) return false;
    info.indices = static_cast<u16*>(d.indexBlob.Data());
    info.indexBufferSize = static_cast<int>(d.indexBlob.Size());
  }
  // The vertex streams: each must hold vertexCount vertices from its offset.
  const VertexStream* streams = a.streams.Get();
  for (int i = 0; i < d.streamCount; ++i) {
    const VertexStream& s = streams[i];
    // A stream without a buffer keeps its empty reference, whose Data is null; the Create
    // functions pass that on as a null list pointer.
    if (!s.vertexBufferID) continue;
    if (!d.streamBlobs[i].Take(s.vertexBufferID, handle, "Geometry", uid)) return false;
    // Worked out in 64 bits so that a large count or stride from the record cannot wrap and pass
    // the test. An offset of 12 with 100 vertices of stride 24 needs 2412 bytes.
    const u64 need = static_cast<u64>(s.offset) + static_cast<u64>(a.vertexCount) * s.stride;
    if (need > d.streamBlobs[i].Size()) {
      OSReport("Geometry %016llx: stream %d needs %llu bytes of raw blob %016llx, which has %u\n",
               static_cast<unsigned long long>(uid), i, static_cast<unsigned long long>(need),
               static_cast<unsigned long long>(s.vertexBufferID.Get()), d.streamBlobs[i].Size());
      return false;
    }
  }
  info.primType = GeometryPrimitive(a.prim);

  // The two parameter sets.
  const Graphics::Effect& fx = d.materialEnt->effectEnt->effect;
  info.geomParamData = reinterpret_cast<Graphics::ParamData*>(block + at.geomParams);
  info.rendParamData = reinterpret_cast<Graphics::ParamData*>(block + at.rendParams);
  // The cargo gets its storage from the block before it is activated, and the parameter values are
  // loaded last. Create zeroed the block, so bytes the load does not write stay zero.
  d.geomParamCargo.Create(block + at.geomCargo, info.geomParamCreateInfo);
  d.geomParamCargo.Activate(a.geomParams.Get(), a.geomParamCount, "Geometry", uid);
  d.geomParamCargo.LoadParamData(info.geomParamData, info.geomParamSize, a.geomParams.Get(), a.geomParamCount,
                                 fx.params[Graphics::EXPOSURE_GEOMETRY], "Geometry", uid);
  d.rendParamCargo.Create(block + at.rendCargo, info.rendParamCreateInfo);
  d.rendParamCargo.Activate(a.rendParams.Get(), a.rendParamCount, "Geometry", uid);
  d.rendParamCargo.LoadParamData(info.rendParamData, info.rendParamSize, a.rendParams.Get(), a.rendParamCount,
                                 fx.params[Graphics::EXPOSURE_RENDERABLE], "Geometry", uid);
  info.viewAttrib.spaceFilter = a.viewAttrib;
  return true;
}

void GeometryEntity::Deactivate() {
  // The builder is detached before the blobs, cargo and material it was built over are given back.
  GetBuilder()->Detach();
  ReleaseBuilderData();
  DeferDestroy();
}

void GeometryEntity::DeferDestroy() {
  // The depot's trees hold pointers to the entity and compare its fields, so it must leave them
  // before Destroy frees it. Their sort keys are copies kept in the entity, which is why this
  // still works after the material has been released.
  GeometryDepot::g_inst.RemoveGeometry(this);
  Destroy();
}

// Also serves the failure paths of Create. Releasing a blob or material reference that was never
// filled does nothing, and each release clears its reference, so a second pass over them is
// harmless.
void GeometryEntity::ReleaseBuilderData() {
  BuilderData& d = builderData;
  d.geomParamCargo.Deactivate();
  d.rendParamCargo.Deactivate();
  for (int i = 0; i < d.streamCount; ++i) d.streamBlobs[i].Release();
  d.indexBlob.Release();
  d.materialEnt.Release();
}

// --- Static geometry -------------------------------------------------------------

StaticGeometryEntity::StaticGeometryEntity(EntityHandleBase* handle) : GeometryEntity(handle) { typeID = kRTTID; }

Entity* StaticGeometryEntity::Create(EntityHandleBase* handle, void* asset) {
  auto& sa = *static_cast<StaticGeometryAsset*>(asset);
  const GeometryAsset& a = sa.geom;
  const u64 uid = handle ? handle->blobUID : 0;
  // Tested before anything is taken, so this exit has nothing to give back.
  if (!GeometryPrimitive(a.prim)) {
    OSReport("StaticGeometry %016llx: unknown primitive kind %u\n", static_cast<unsigned long long>(uid), a.prim);
    return nullptr;
  }
  BuilderInfo info;
  if (!ReserveBuilderData(a, uid, info)) {
    OSReport("StaticGeometry %016llx: not made\n", static_cast<unsigned long long>(uid));
    return nullptr;
  }
  Graphics::Effect& fx = info.materialEnt->effectEnt->effect;
  int contextAlign = 4;
  const int contextSize = fx.GetGeometryContextListSize(contextAlign);
  const int n = a.streamCount;

  BlockLayout l;
  // The entity has to stay the first part. At offset 0 its address is also the block's address,
  // which Destroy relies on when it frees this.
  const u32 entityAt = l.Take(sizeof(StaticGeometryEntity), alignof(StaticGeometryEntity));
  const u32 fixedAt = l.Take(sizeof(Graphics::FixedVertexBuffer) * n, alignof(Graphics::FixedVertexBuffer));
  const u32 listsAt = l.Take(sizeof(void*) * n, alignof(void*));
  const u32 buffersAt = l.Take(sizeof(Graphics::VertexBuffer) * n, alignof(Graphics::VertexBuffer));
  const u32 contextsAt = l.Take(static_cast<u32>(contextSize), static_cast<u32>(contextAlign));
  l.Align(16);
  // The builder data goes into the same layout, so one allocation covers everything and l.Size()
  // is final only after this call.
  const DataLayout dataAt = LayOutBuilderData(l, a, info);
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_StaticGeoEnt, false));
  // The block is cleared before the first placement new; clearing it later would wipe objects
  // already constructed.
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) StaticGeometryEntity(handle);
  e->memSize = l.Size();
  auto* fixed = reinterpret_cast<Graphics::FixedVertexBuffer*>(block + fixedAt);
  auto** lists = reinterpret_cast<void**>(block + listsAt);
  auto* buffers = reinterpret_cast<Graphics::VertexBuffer*>(block + buffersAt);
  for (int i = 0; i < n; ++i) {
    new (&fixed[i]) Graphics::FixedVertexBuffer();
    new (&buffers[i]) Graphics::VertexBuffer();
  }
  // CreateBuilderData moves the material into the entity before it can fail, so info's reference
  // is empty by then and ReleaseBuilderData gives the material back. The release has to precede
  // Destroy, because the stream references lie in the block that Destroy frees. The entity is
  // neither attached nor in the depot yet, so Deactivate is not the way out here.
  if (!e->CreateBuilderData(block, dataAt, a, info)) {
    OSReport("StaticGeometry %016llx: not made\n", static_cast<unsigned long long>(uid));
    info.materialEnt.Release();
    e->ReleaseBuilderData();
    e->Destroy();
    return nullptr;
  }
  const VertexStream* streams = a.streams.Get();
  s32 sizes[256];
  for (int i = 0; i < n; ++i) {
    void* data = e->builderData.streamBlobs[i].Data();
    // The pointer starts at the stream's offset inside its blob, while the size below counts only
    // the vertices: 100 vertices of stride 24 give 2400 bytes, whatever the offset.
    lists[i] = data ? static_cast<u8*>(data) + streams[i].offset : nullptr;
    sizes[i] = static_cast<s32>(a.vertexCount) * streams[i].stride;
  }

  MaterialEntity* mat = e->builderData.materialEnt.Get();
  void** contexts = fx.CreateGeometryContextList(block + contextsAt, contextSize, a.streamMapBuffer.Get());
  Graphics::BroadBound box;
  // The record keeps the box as six floats, the lower corner first and the upper corner after it.
  box.lower = Math::Vector(a.boundAABB[0], a.boundAABB[1], a.boundAABB[2]);
  box.upper = Math::Vector(a.boundAABB[3], a.boundAABB[4], a.boundAABB[5]);
  const Math::Vector4 sphere(a.boundSphere[0], a.boundSphere[1], a.boundSphere[2], a.boundSphere[3]);
  const Math::Vector4 lodSphere(a.lodBoundSphere[0], a.lodBoundSphere[1], a.lodBoundSphere[2], a.lodBoundSphere[3]);
  Graphics::StaticBuilder& b = e->builder;
  // The buffers, contexts, parameter data and fixed buffers passed here lie in the entity's own
  // block, so they live exactly as long as the builder inside it.
  b.Create(&fx, &mat->material, info.geomParamData, contexts, info.primType, buffers, n, box, sphere, lodSphere,
           info.viewAttrib, a.lodInfo.offDist, a.lodInfo.vertLodDist, a.lodInfo.lodIndex, a.lodInfo.lodMax, a.flags,
           a.sectorLight, a.wiiIndexStride, info.rendParamData, fixed);
  Graphics::Geometry& g = b.geom;
  g.vertexCount = a.vertexCount;
  g.indexInfo.indexCount = static_cast<s32>(a.indexInfo.indexCount.Get());
  g.indexInfo.primCount = a.indexInfo.primCount;
  g.indexInfo.triCount = a.indexInfo.triCount;
  g.indexInfo.vertCount = a.indexInfo.vertCount;
  b.SetBuffers(Graphics::StaticBuilder::BufferInfo{info.indices, lists, sizes, info.indexBufferSize});

  // No draw may read past the streams and list: the record the effect's
  // shader lays the vertices out by, against this geometry's list and
  // streams.
  Graphics::StreamExtent extents[256];
  // Whether a stream has data is passed separately, since its size comes from the vertex count and
  // stride and is filled in even when no blob is behind it.
  for (int i = 0; i < n; ++i) extents[i] = Graphics::StreamExtent{lists[i] != nullptr, static_cast<u32>(sizes[i])};
  Graphics::DrawReads reads;
  reads.geomStateOp = g.wiiGeomStateOp;
  reads.direct = g.wiiDirect;
  reads.vertexCount = g.vertexCount;
  reads.streams = extents;
  reads.streamCount = n;
  // The list and its size are read back from the geometry after SetBuffers, so the check sees what
  // the builder really holds.
  reads.list = g.indexInfo.indexBuffer.handle.displayList;
  reads.listBytes = g.indexInfo.indexBuffer.handle.GetSize();
  if (RefusedDraws(reads, "StaticGeometry", handle)) {
    // Buffers were bound by SetBuffers and are unbound before the blobs behind them are given
    // back. Attach and AddGeometry have not run, so there is nothing else to undo.
    b.UnbindBuffers();
    e->ReleaseBuilderData();
    e->Destroy();
    return nullptr;
  }

  // The collision tree and silhouettes of a triangle mesh, over its first
  // stream's vertices.
  const bool triangles = info.primType == Graphics::PRIM_TRILIST || info.primType == Graphics::PRIM_TRISTRIP;
  if (n > 0 && a.indexInfo.indexCount && triangles && lists[0]) {
    auto* tree = static_cast<Math::CollKDTree*>(a.collKDTree.Get());
    // The tree is checked against the size of the first stream before it is tied to that stream's
    // memory. A tree that fails costs the geometry its collision only; the entity is still made.
    if (tree && tree->ValidateVerts(static_cast<u32>(sizes[0]))) {
      tree->FixVerts(lists[0]);
      e->collTree = tree;
      // Kept because Destroy must pass UnfixVerts the same address that FixVerts was given.
      e->collVertices = lists[0];
      // Copied after FixVerts, so the builder's copy carries the fixed state.
      b.colltree = *tree;
    } else if (tree) {
      OSReport("StaticGeometry %016llx: its collision tree names vertices past its first stream; left out\n",
               static_cast<unsigned long long>(uid));
    }
    Graphics::StaticBuilder::Silhouettes& s = b.silhouettes;
    auto list = [](const BE<u16>* counts, const Pointer32<void>& p) -> const void* {
      // Each silhouette list serves two counts. When both are zero the record's pointer is not
      // followed and the list is null.
      return counts[0] || counts[1] ? p.Get() : nullptr;
    };
    for (int k = 0; k < 2; ++k) {
      s.triCount[k] = sa.silTriCount[k];
      s.edgeCount[k] = sa.silEdgeCount[k];
      s.toonCount[k] = sa.silToonCount[k];
      s.loneCount[k] = sa.silLoneCount[k];
    }
    s.triList = list(sa.silTriCount, sa.silTriList);
    s.edgeList = list(sa.silEdgeCount, sa.silEdgeList);
    s.toonList = list(sa.silToonCount, sa.silToonList);
    s.loneList = list(sa.silLoneCount, sa.silLoneList);
    s.vertices = lists[0];
  }

  // Filing and attaching come after the last possible refusal, so none of the failure paths above
  // has to undo them.
  GeometryDepot::g_inst.AddGeometry(e, a);
  b.Attach();
  return e;
}

void StaticGeometryEntity::Destroy() {
  // The tree lies in the asset record and not in the block, so its tie to the vertices is undone
  // here. On the failure paths of Create collTree has not been set yet, and this step is skipped.
  if (collTree) collTree->UnfixVerts(collVertices);
  collTree = nullptr;
  // The entity was placed into a raw block, so the destructor is called by hand before the memory
  // goes back.
  this->~StaticGeometryEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

// --- Skinned geometry ------------------------------------------------------------

SkinGeometryEntity::SkinGeometryEntity(EntityHandleBase* handle) : GeometryEntity(handle) { typeID = kRTTID; }

// Follows the static form but splits the vertex streams. The static ones reach the builder as they
// are, while the position stream is handed over separately as input for skinning. Sections and
// buffer map are copied into the entity's block.
Entity* SkinGeometryEntity::Create(EntityHandleBase* handle, void* asset) {
  auto& sa = *static_cast<SkinGeometryAsset*>(asset);
  const GeometryAsset& a = sa.geom;
  const u64 uid = handle ? handle->blobUID : 0;
  auto refuse = [uid](const char* why) {
    OSReport("SkinGeometry %016llx: not made: %s\n", static_cast<unsigned long long>(uid), why);
    return nullptr;
  };
  const int n = sa.staticStreamCount;
  if (!GeometryPrimitive(a.prim)) return refuse("unknown primitive kind");
  if (n > 4) return refuse("more than four static streams");
  // A negative entry passes this test: it means there is no position stream, and posInput is then
  // not set below.
  if (sa.dynStreamMap[0] >= a.streamCount) return refuse("the position stream is not one of its streams");
  BuilderInfo info;
  if (!ReserveBuilderData(a, uid, info)) return refuse("its material is missing or its parameters do not fit it");
  Graphics::Effect& fx = info.materialEnt->effectEnt->effect;
  int contextAlign = 4;
  const int contextSize = fx.GetGeometryContextListSize(contextAlign);
  const u32 align = static_cast<u32>(contextAlign);

  BlockLayout l;
  // First part of the block for the same reason as in the static form: Destroy frees the block
  // through the entity's address.
  const u32 entityAt = l.Take(sizeof(SkinGeometryEntity), alignof(SkinGeometryEntity));
  const u32 listsAt = l.Take(sizeof(void*) * n, alignof(void*));
  const u32 sizesAt = l.Take(sizeof(s32) * n, alignof(s32));
  const u32 sectionsAt = l.Take(sizeof(Graphics::SkinSection) * sa.influenceSectionCount, 2);
  const u32 contextsAt = l.Take(static_cast<u32>(contextSize), align);
  // The map has four leading entries and then one for each static stream. With three static
  // streams it is 7 bytes long, and the last stream uses entry 6.
  const u32 bufferMapAt = l.Take(static_cast<u32>(n) + 4u);
  l.Align(16);
  const DataLayout dataAt = LayOutBuilderData(l, a, info);
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_SkinGeoEnt, false));
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) SkinGeometryEntity(handle);
  e->memSize = l.Size();
  if (!e->CreateBuilderData(block, dataAt, a, info)) {
    // The material already belongs to the entity at this point, as in the static form, so info's
    // Release finds nothing to give back.
    info.materialEnt.Release();
    e->ReleaseBuilderData();
    e->Destroy();
    return refuse("a raw blob is missing or too small");
  }
  auto** lists = reinterpret_cast<void**>(block + listsAt);
  auto* sizes = reinterpret_cast<s32*>(block + sizesAt);
  const VertexStream* streams = a.streams.Get();
  const u8* staticMap = sa.staticStreamMap.Get();
  for (int i = 0; i < n; ++i) {
    // The static streams are a selection from the record's streams: with a map of 0, 2 the second
    // list comes from stream 2. Blob, offset and stride must all be looked up by this mapped
    // number and not by i.
    const int s = staticMap[i];
    void* data = e->builderData.streamBlobs[s].Data();
    lists[i] = data ? static_cast<u8*>(data) + streams[s].offset : nullptr;
    sizes[i] = static_cast<s32>(a.vertexCount) * streams[s].stride;
  }
  auto* sections = reinterpret_cast<Graphics::SkinSection*>(block + sectionsAt);
  std::memcpy(sections, sa.influenceSections.Get(), sizeof(Graphics::SkinSection) * sa.influenceSectionCount);
  u8* bufferMap = block + bufferMapAt;
  std::memcpy(bufferMap, sa.skinBufferMap.Get(), static_cast<u32>(n) + 4u);

  Graphics::SkinBuilder::CreateInfo c;
  c.effect = &fx;
  c.material = &e->builderData.materialEnt->material;
  c.paramData = info.geomParamData;
  // The context list is built inside the block at the size and alignment reserved for it above.
  c.shaderContextList = fx.CreateGeometryContextList(block + contextsAt, contextSize, a.streamMapBuffer.Get());
  c.primType = info.primType;
  c.vertexCount = a.vertexCount;
  c.vertexBufferCount = a.streamCount;
  c.bbound.lower = Math::Vector(a.boundAABB[0], a.boundAABB[1], a.boundAABB[2]);
  c.bbound.upper = Math::Vector(a.boundAABB[3], a.boundAABB[4], a.boundAABB[5]);
  c.boundSphere = Math::Vector4(a.boundSphere[0], a.boundSphere[1], a.boundSphere[2], a.boundSphere[3]);
  c.lodBoundSphere = Math::Vector4(a.lodBoundSphere[0], a.lodBoundSphere[1], a.lodBoundSphere[2], a.lodBoundSphere[3]);
  c.viewAttrib = info.viewAttrib;
  c.offDist = a.lodInfo.offDist;
  c.vertLodDist = a.lodInfo.vertLodDist;
  c.lodIndex = a.lodInfo.lodIndex;
  c.lodMax = a.lodInfo.lodMax;
  c.rendParamData = info.rendParamData;
  c.staticVertexBufferSizes = sizes;
  c.staticVertexBufferCount = n;
  c.primCount = a.indexInfo.primCount;
  c.triCount = a.indexInfo.triCount;
  c.indexCount = static_cast<s32>(a.indexInfo.indexCount.Get());
  c.vertCount = a.indexInfo.vertCount;
  c.indexBufferSize = info.indexBufferSize;
  c.jointCount = sa.jointCount;
  if (sa.dynStreamMap[0] >= 0) {
    const int p = sa.dynStreamMap[0];
    void* data = e->builderData.streamBlobs[p].Data();
    // As with the static lists, a stream without a blob gives null and the offset is applied only
    // to real data.
    c.posInput = data ? static_cast<u8*>(data) + streams[p].offset : nullptr;
    c.posInputSize = static_cast<s32>(a.vertexCount) * streams[p].stride;
  }
  c.dynConfig = sa.dynConfig;
  c.bufferMap = bufferMap;
  c.sections = sections;
  c.sectionCount = sa.influenceSectionCount;
  c.morphData = sa.morphList.Get();
  c.morphCount = sa.morphCount;
  // The deltas' count is the sum of the runs': the builder checks them
  // against the blob's end.
  c.blobEnd = handle && handle->blobSize > 0 ? static_cast<const u8*>(asset) + handle->blobSize : nullptr;
  c.animBoundSphereData = static_cast<const BE<float>*>(sa.animBoundSphereData.Get());
  c.animBoundBoneIndexData = static_cast<const u8*>(sa.animBoundBoneIndexData.Get());
  c.animBoundDataCount = sa.animBoundDataCount;
  c.geomFlags = a.flags;
  c.wiiPaletteCount = sa.splitPaletteCount;
  c.wiiPaletteList = sa.splitPaletteList.Get();
  c.wiiIndexStride = a.wiiIndexStride;
  c.wiiIndexSkin = a.wiiIndexSkin;
  // When the builder refuses, no static buffers have been set and nothing is attached, so giving
  // back the builder data and freeing the block is enough.
  if (!e->builder.Create(c)) {
    e->ReleaseBuilderData();
    e->Destroy();
    return refuse("the skinned builder refused the mesh");
  }
  Graphics::SkinBuilder& b = e->builder;
  b.SetStaticBuffers(info.indices, lists);

  // No draw may read past the streams and list: the skinned stream as each
  // frame builds it (the CPU forms; the GPU form's vertices stay in the
  // static streams), the static streams in their slots, and the list whole
  // and palette by palette.
  Graphics::StreamExtent extents[256];
  // Extents are stored by the slot the buffer map assigns and not by i: if entry 4 of the map is
  // 1, static stream 0 fills extents[1].
  for (int i = 0; i < n; ++i)
    extents[bufferMap[4 + i]] = Graphics::StreamExtent{lists[i] != nullptr, static_cast<u32>(sizes[i])};
  if (!b.IsGpuSkin()) {
    // Rounds the vertex count up to a multiple of four: 101 becomes 104, and 100 stays 100. With
    // an output stride of 24, 101 vertices count as 2496 bytes.
    const u32 vertices = (static_cast<u32>(b.vertexCount) + 3u) & ~3u;
    const u32 built = vertices * Graphics::SkinOutputStride(b.dynConfig, b.geomFlags);
    extents[bufferMap[0]] = Graphics::StreamExtent{true, built};
  }
  const Graphics::FixedIndexBuffer& list = b.indexInfo.indexBuffer;
  Graphics::DrawReads reads;
  reads.geomStateOp = fx.GetWiiGeomStateOp();
  reads.vertexCount = b.vertexCount;
  reads.streams = extents;
  reads.streamCount = a.streamCount;
  reads.list = list.bufferObj.handle.displayList;
  reads.listBytes = list.bufferObj.handle.GetSize();
  reads.parts = b.wiiPaletteList;
  // Without a palette list the count is forced to zero, so the check never walks a null list.
  reads.partCount = b.wiiPaletteList ? b.wiiPaletteCount : 0;
  if (RefusedDraws(reads, "SkinGeometry", handle)) {
    // Same way out as in the static form: unbind first, then give back the blobs, then free the
    // block they were bound from.
    b.UnbindBuffers();
    e->ReleaseBuilderData();
    e->Destroy();
    return nullptr;
  }
  b.Attach();
  GeometryDepot::g_inst.AddGeometry(e, a);
  return e;
}

void SkinGeometryEntity::Destroy() {
  this->~SkinGeometryEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

// --- The depot -------------------------------------------------------------------

GeometryDepot GeometryDepot::g_inst;

// Orders by material, so geometries sharing one stand side by side. The asset ID breaks ties and
// keeps them apart as separate keys.
int GeometryDepot::ByMaterial::operator()(const GeometryEntity* a, const GeometryEntity* b) const {
  if (int c = Compare(a->originalMatID, b->originalMatID)) return c;
  return Compare(a->GetAssetID(), b->GetAssetID());
}

// Orders by model prototype, then by selection within it, then by asset ID to tell the remaining
// ones apart.
int GeometryDepot::ByModel::operator()(const GeometryEntity* a, const GeometryEntity* b) const {
  if (int c = Compare(a->modelProtoID, b->modelProtoID)) return c;
  if (int c = Compare(a->modelSelectID, b->modelSelectID)) return c;
  return Compare(a->GetAssetID(), b->GetAssetID());
}

void GeometryDepot::AddGeometry(GeometryEntity* e, const GeometryAsset& a) {
  const MaterialEntity* m = e->builderData.materialEnt.Get();
  // The keys are stored before the inserts because the trees sort by them, and they must not
  // change while the entity is filed.
  e->originalMatID = m ? m->GetOriginalMatID() : 0;
  e->modelProtoID = a.parentID;
  e->modelSelectID = a.selectID;
  e->matRTU = a.matRTU.Get();
  const ShaderEntity::ParamCargo& cargo = e->builderData.geomParamCargo;
  // Counts as an error material only when the geometry's parameters hold exactly one texture and
  // that is the fallback texture; with two textures it does not, even if both are the fallback.
  const TextureResourceEntity* only = cargo.textureCount == 1 ? cargo.GetTextureEntity(0) : nullptr;
  e->isErrorMaterial = only && only->GetAssetID() == kFallbackTextureUID;
  // Remembers which pair of trees was used, so that RemoveGeometry looks in the same pair.
  e->inErrorTrees = e->isErrorMaterial;
  if (e->inErrorTrees) {
    treeMatError.Insert(e);
    treeGeoError.Insert(e);
  } else {
    treeMat.Insert(e);
    treeGeo.Insert(e);
  }
}

void GeometryDepot::RemoveGeometry(GeometryEntity* e) {
  MatTree& mat = e->inErrorTrees ? treeMatError : treeMat;
  GeoTree& geo = e->inErrorTrees ? treeGeoError : treeGeo;
  // Find goes by key and may answer a different entity with equal keys, or none. Comparing the
  // pointer makes sure that only this entity is taken out.
  if (mat.Find(e) == e) mat.Delete(e);
  if (geo.Find(e) == e) geo.Delete(e);
}

// --- Vertex declarations ---------------------------------------------------------

VertexDeclEntity::VertexDeclEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* VertexDeclEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto* a = static_cast<const VertexDeclAsset*>(asset);
  // This limit has to be tested before the copy below, which writes streamCount bytes into the
  // declaration's strides.
  if (a->streamCount > Graphics::VertexDecl::kMaxStreams) {
    OSReport("VertexDecl %016llx: %u streams, at most %d\n",
             static_cast<unsigned long long>(handle ? handle->blobUID : 0), a->streamCount,
             Graphics::VertexDecl::kMaxStreams);
    return nullptr;
  }
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_VertexDeclEnt) VertexDeclEntity(handle);
  e->streamCount = a->streamCount;
  e->vertexDecl.streams = a->streamCount;
  e->vertexDecl.streamCount = a->streamCount;
  // The strides follow the record and its channels, at six bytes a channel and one byte a stride.
  // With 5 channels they start 30 bytes after the record.
  const u8* strides = reinterpret_cast<const u8*>(a + 1) + 6 * a->channelCount;
  std::memcpy(e->vertexDecl.strides, strides, a->streamCount);
  e->vertexDecl.Attach();
  return e;
}

void VertexDeclEntity::Deactivate() {
  // The declaration is a member of the entity, so it has to be detached before the entity's memory
  // is freed.
  vertexDecl.Detach();
  VertexDeclEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
