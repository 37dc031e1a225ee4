/*
 * Turns a model asset into an entity holding its own geometries, transforms and renderable maps
 * together with those of the models it references. Create works in two passes: the first activates
 * each run of references and adds up their sizes, the second fills one block laid out by Layout
 * from those totals. Both passes must agree on what a run is and on what a collision-only
 * reference adds, or the arrays would not fit. The renderer's prototype is then created over the
 * arrays and the collision tree tied to its vertex blob. Release undoes the activations and ends
 * by freeing the entity itself.
 */
#include "Engine/Entities/ModelPrototypeEntity.h"

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/Blobs/SkeletonBlobEntity.h"
#include "Engine/Entities/GeometryEntity.h"
#include "Engine/Math/Collide.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>
#include <vector>

namespace World {

namespace {

const Util::RTTID_Registrar gModel(Util::RTTID_Model, nullptr, &ModelPrototypeEntity::Create);

using RefEntry = Graphics::ModelPrototype::ReferenceModelEntry;

// The arrays that follow the asset's header, in their order.
struct AssetArrays {
  const Math::Matrix43POD* childTransforms;
  const BE<float>* pointBounds;  // 4 floats each
  const BE<float>* spotBounds;   // 8 floats each
  const BE<u64>* geometryIDs;
  const BE<u64>* referenceIDs;
  const BE<u64>* paramKeys;
  const ModelInstanceParamData* paramData;
  const BE<u16>* rendToGeom;
  const BE<u16>* childParents;
  const BE<u16>* rendToTransform;
  const BE<u16>* refAttach;
  const BE<u16>* refCollFilters;
  const ModelPartDefinition* parts;
  const ModelJointNameMap* jointNames;
  const ModelConnectTri* connectTris;
  const u8* refCollisionOnly;

  // Walks the asset from the end of its header, giving each array the current position and
  // stepping over it. No offset is read from the asset, so the order and element sizes here are
  // the format itself: changing one line shifts the arrays after it. An empty array still gets a
  // non-null pointer, so test the counts instead.
  explicit AssetArrays(const ModelPrototypeAsset& a) {
    const u8* base = reinterpret_cast<const u8*>(&a);
    u32 at = sizeof(ModelPrototypeAsset);
    // Rounds up to a multiple of n, which must be a power of two for the mask to work: 100 with n
    // = 16 gives 115 & ~15 = 112.
    auto align = [&at](u32 n) { at = (at + n - 1) & ~(n - 1); };
    auto take = [&](u32 bytes) {
      const u8* p = base + at;
      at += bytes;
      return p;
    };
    if (a.childTransformCount || a.sectorPointCount || a.sectorSpotCount) align(16);
    childTransforms = reinterpret_cast<const Math::Matrix43POD*>(take(48u * a.childTransformCount));
    pointBounds = reinterpret_cast<const BE<float>*>(take(16u * a.sectorPointCount));
    spotBounds = reinterpret_cast<const BE<float>*>(take(32u * a.sectorSpotCount));
    align(8);
    geometryIDs = reinterpret_cast<const BE<u64>*>(take(8u * a.geomCount));
    referenceIDs = reinterpret_cast<const BE<u64>*>(take(8u * a.refModelInstanceCount));
    paramKeys = reinterpret_cast<const BE<u64>*>(take(8u * a.instanceParamCount));
    paramData = reinterpret_cast<const ModelInstanceParamData*>(take(8u * a.instanceParamCount));
    rendToGeom = reinterpret_cast<const BE<u16>*>(take(2u * a.rendCount));
    childParents = reinterpret_cast<const BE<u16>*>(take(2u * a.childTransformCount));
    rendToTransform = reinterpret_cast<const BE<u16>*>(take(2u * a.rendCount));
    refAttach = reinterpret_cast<const BE<u16>*>(take(2u * a.refModelInstanceCount));
    refCollFilters = reinterpret_cast<const BE<u16>*>(take(2u * a.refModelInstanceCount));
    align(8);
    parts = reinterpret_cast<const ModelPartDefinition*>(take(8u * a.modelPartCount));
    jointNames = reinterpret_cast<const ModelJointNameMap*>(take(24u * a.jointNameMapCount));
    connectTris = reinterpret_cast<const ModelConnectTri*>(take(14u * a.connectTriCount));
    refCollisionOnly = take(a.refModelInstanceCount);
  }
};

}  // namespace

u64 ModelCollisionVerticesUID(u64 uid) {
  // Example without an upper word: 0x12345678 splits into upper 0x12 and lower 0x345678, and the
  // result is 0x0000301200345678. With an upper word, the lower word passes through whole.
  u32 upper = static_cast<u32>(uid >> 32), lower = static_cast<u32>(uid);
  if (upper == 0) {
    upper = lower >> 24;
    lower &= 0x00FFFFFFu;
  }
  return (static_cast<u64>(upper | 0x3000u) << 32) | lower;
}

// Where each array of the entity's block lies.
struct ModelPrototypeEntity::Layout {
  u32 entity, geomHandles, runHandles, builders, entries, instances;
  u32 transforms, rendToGeom, parents, rendToTransform, sceneIndex, bounds, paramKeys, paramData, parts;

  // G, T and N are the totals of geometries, transforms and renderables, own and merged, and R is
  // the number of reference runs. A new array needs its Take here and its pointer in Create.
  Layout(const ModelPrototypeAsset& a, int G, int T, int N, int R) {
    const int I = a.refModelInstanceCount, P = a.sectorPointCount, S = a.sectorSpotCount;
    BlockLayout l;
    // The entity has to stay first: Destroy frees the block through the entity's own address.
    entity = l.Take(sizeof(ModelPrototypeEntity), alignof(ModelPrototypeEntity));
    geomHandles = l.Take(sizeof(EntityHandleBase*) * G, alignof(EntityHandleBase*));
    runHandles = l.Take(sizeof(EntityHandleBase*) * R, alignof(EntityHandleBase*));
    builders = l.Take(sizeof(Graphics::Builder*) * G, alignof(Graphics::Builder*));
    if (I) l.Align(16);
    entries = l.Take(sizeof(RefEntry) * R, alignof(RefEntry));
    instances = l.Take(sizeof(RefEntry::Instance) * I, alignof(RefEntry::Instance));
    if (a.childTransformCount) l.Align(16);
    transforms = l.Take(sizeof(Math::Matrix43POD) * T, 4);
    rendToGeom = l.Take(2u * N, 2);
    parents = l.Take(2u * T, 2);
    rendToTransform = l.Take(2u * N, 2);
    sceneIndex = l.Take(static_cast<u32>(P + S));
    // A point light takes one vector and a spot light two, so 2 points and 3 spots need 2 + 2 * 3
    // = 8 vectors.
    bounds = l.Take(sizeof(Math::Vector4) * (P + 2 * S), 16);
    if (a.instanceParamCount) l.Align(8);
    paramKeys = l.Take(8u * a.instanceParamCount, 8);
    paramData = l.Take(sizeof(ModelInstanceParamData) * a.instanceParamCount, 8);
    if (a.modelPartCount) l.Align(8);
    parts = l.Take(sizeof(ModelPartDefinition) * a.modelPartCount, 8);
    size = l.Size();
  }
  u32 size;
};

ModelPrototypeEntity::ModelPrototypeEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

const ModelPrototypeAsset* ModelPrototypeEntity::GetAsset() const {
  return handle ? static_cast<const ModelPrototypeAsset*>(handle->BlobData()) : nullptr;
}

Entity* ModelPrototypeEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const ModelPrototypeAsset*>(asset);
  const AssetArrays arr(a);
  const u64 uid = handle ? handle->blobUID : 0;
  EntityManager* mgr = GetEntityManager();
  const int I = a.refModelInstanceCount;
  auto report = [uid](const char* what, u64 other) {
    OSReport("Model %016llx: %s %016llx\n", static_cast<unsigned long long>(uid), what,
             static_cast<unsigned long long>(other));
  };

  // A run of instances of one prototype starts at the first instance and
  // wherever the uid changes (whatever uid the first one has).
  auto startsRun = [&arr](int i) { return i == 0 || arr.referenceIDs[i] != arr.referenceIDs[i - 1]; };

  // Count: each run of instances of one prototype is activated once here.
  int added[3] = {0, 0, 0};  // geometries, transforms, renderables
  int runs = 0;
  u64 last = 0;
  bool runCounted = false;
  bool ok = true;
  std::vector<EntityHandleBase*> counted;  // the count's activations, given back after the merge
  for (int i = 0; i < I && ok; ++i) {
    const u64 ref = arr.referenceIDs[i];
    if (startsRun(i)) {
      EntityHandleBase* h = mgr ? mgr->FindHandle(ref) : nullptr;
      // Activated before the entity is asked for, and held until the merge is done, so that the
      // sizes counted here still hold when the arrays are filled.
      if (h) h->Activate(Util::Referrer(handle));
      auto* e = h && Util::IsType(h->typeID, kRTTID) ? static_cast<ModelPrototypeEntity*>(h->GetEntity()) : nullptr;
      // Recorded even when the entity turns out to be missing or of another type, since the
      // activation above has to be given back either way.
      if (h) counted.push_back(h);
      if (!e) {
        report("refers to a prototype that is not loaded:", ref);
        ok = false;
        break;
      }
      ++runs;
      runCounted = false;
      last = ref;
    }
    // A collision-only instance adds nothing to the totals, but its run is still counted because
    // it gets an entry in the second pass.
    if (arr.refCollisionOnly[i]) continue;
    const Graphics::ModelPrototype& p = static_cast<ModelPrototypeEntity*>(counted.back()->GetEntity())->modelProto;
    if (!runCounted) added[0] += p.GetGeometryCount(), runCounted = true;
    added[1] += p.GetChildTransformCount();
    added[2] += p.GetRenderableCount();
  }
  auto releaseCounted = [&counted, handle] {
    for (EntityHandleBase* h : counted) h->Deactivate(Util::Referrer(handle));
  };
  if (!ok) {
    releaseCounted();
    return nullptr;
  }
  const int G = a.geomCount + added[0], T = a.childTransformCount + added[1], N = a.rendCount + added[2], R = runs;
  const int P = a.sectorPointCount, S = a.sectorSpotCount;

  const Layout at(a, G, T, N, R);
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(at.size, Memory::GlobalHeap, 16, eMemMgrTag_Model, false));
  // Cleared before the constructor runs, since clearing later would wipe the entity's members.
  std::memset(block, 0, at.size);
  auto* e = new (block + at.entity) ModelPrototypeEntity(handle);
  e->memSize = at.size;
  e->refModelActivated = 0;
  e->geomHandles = reinterpret_cast<EntityHandleBase**>(block + at.geomHandles);
  e->runHandles = reinterpret_cast<EntityHandleBase**>(block + at.runHandles);
  auto** builders = reinterpret_cast<Graphics::Builder**>(block + at.builders);
  auto* entries = reinterpret_cast<RefEntry*>(block + at.entries);
  auto* instances = reinterpret_cast<RefEntry::Instance*>(block + at.instances);
  auto* transforms = reinterpret_cast<Math::Matrix43POD*>(block + at.transforms);
  auto* rendToGeom = reinterpret_cast<BE<u16>*>(block + at.rendToGeom);
  auto* parents = reinterpret_cast<BE<u16>*>(block + at.parents);
  auto* rendToTransform = reinterpret_cast<BE<u16>*>(block + at.rendToTransform);

  // The skeleton.
  if (a.skeletonID) {
    EntityRef<SkeletonBlobEntity> skel;
    if (!skel.Take(a.skeletonID, "Model", uid)) ok = false;
    e->skelHandle = skel.Handle();
    e->skelBlob = skel.Get();
  }
  // Own geometries.
  for (int g = 0; g < a.geomCount && ok; ++g) {
    EntityHandleBase* h = nullptr;
    Entity* ge = TakeEntity(arr.geometryIDs[g], Util::RTTID_Geometry, "Model", uid, &h);
    if (!ge) {
      ok = false;
      break;
    }
    // Counted only once the geometry is in hand, so a failure part-way leaves Release exactly the
    // handles stored so far.
    e->geomHandles[e->geomHandleCount++] = h;
    builders[g] = static_cast<GeometryEntity*>(ge)->GetBuilder();
  }
  // No run is activated in the entity's name yet, so the first pass's activations go back
  // separately. Release frees e, and nothing may use it afterwards.
  if (!ok) {
    e->Release();
    releaseCounted();
    report("not made; missing a geometry or its skeleton, first reference", last);
    return nullptr;
  }

  // Own transforms and maps at the front of the merged ones.
  std::memcpy(transforms, arr.childTransforms, sizeof(Math::Matrix43POD) * a.childTransformCount);
  std::memcpy(rendToGeom, arr.rendToGeom, 2u * a.rendCount);
  std::memcpy(parents, arr.childParents, 2u * a.childTransformCount);
  std::memcpy(rendToTransform, arr.rendToTransform, 2u * a.rendCount);

  // Light sectors, found by the static builders through their scene indices.
  if (P || S) {
    u8* sceneIndex = block + at.sceneIndex;
    auto* bounds = reinterpret_cast<Math::Vector4*>(block + at.bounds);
    for (int i = 0; i < P; ++i)
      bounds[i] = Math::Vector4(arr.pointBounds[4 * i], arr.pointBounds[4 * i + 1], arr.pointBounds[4 * i + 2],
                                arr.pointBounds[4 * i + 3]);
    // Spots lie behind the points, two vectors each: with P = 2, spot 0 has bounds[2] and
    // bounds[3].
    for (int i = 0; i < 2 * S; ++i)
      bounds[P + i] = Math::Vector4(arr.spotBounds[4 * i], arr.spotBounds[4 * i + 1], arr.spotBounds[4 * i + 2],
                                    arr.spotBounds[4 * i + 3]);
    for (int g = 0; g < a.geomCount; ++g)
      if (builders[g]->GetType() == Graphics::Node::T_StaticBuilder)
        static_cast<Graphics::StaticBuilder*>(builders[g])->lightSectorIndices = sceneIndex;
    Graphics::LightSectorData& d = e->lightSectorData;
    d.pointCount = static_cast<u16>(P);
    d.spotCount = static_cast<u16>(S);
    d.sceneIndex = sceneIndex;
    d.pointBound = bounds;
    d.spotBound = bounds + P;
    d.ClearIndices();
    // From here on the entity must leave through DeferDestroy, which detaches the sectors before
    // the block holding their arrays is freed. Release does so on the failure path below.
    d.Attach();
  }
  auto* paramKeys = reinterpret_cast<BE<u64>*>(block + at.paramKeys);
  auto* paramData = reinterpret_cast<ModelInstanceParamData*>(block + at.paramData);
  std::memcpy(paramKeys, arr.paramKeys, 8u * a.instanceParamCount);
  std::memcpy(paramData, arr.paramData, sizeof(ModelInstanceParamData) * a.instanceParamCount);
  auto* parts = reinterpret_cast<ModelPartDefinition*>(block + at.parts);
  std::memcpy(parts, arr.parts, sizeof(ModelPartDefinition) * a.modelPartCount);

  // Merge the references.
  int transformCurr = a.childTransformCount, rendCurr = a.rendCount, geomCurr = a.geomCount, nextGeom = 0;
  RefEntry* open = nullptr;
  bool runMerged = false;
  last = 0;
  for (int i = 0; i < I; ++i) {
    const u64 ref = arr.referenceIDs[i];
    const bool collisionOnly = arr.refCollisionOnly[i] != 0;
    const u16 attach = arr.refAttach[i];
    if (startsRun(i)) {
      EntityHandleBase* h = mgr->FindHandle(ref);
      // This activation is in the entity's name and lasts until Release. The first pass's one is
      // dropped only after the merge, so the prototype is held without a gap.
      h->Activate(Util::Referrer(e));
      e->runHandles[e->refModelActivated++] = h;
      const auto* re = static_cast<ModelPrototypeEntity*>(h->GetEntity());
      open = &entries[e->refModelActivated - 1];
      open->id = ref;
      open->collMesh = reinterpret_cast<CollisionMeshEntity*>(re->collmeshBlob);
      open->instances = &instances[i];
      open->numChildTransforms = static_cast<u16>(collisionOnly ? 0 : re->modelProto.GetChildTransformCount());
      open->numRenderables = static_cast<u16>(collisionOnly ? 0 : re->modelProto.GetRenderableCount());
      open->numInstances = 1;
      open->childTransformOffset = static_cast<u16>(transformCurr);
      open->firstRenderableOffset = static_cast<u16>(rendCurr);
      runMerged = false;
      last = ref;
    } else {
      ++open->numInstances;
    }
    // Attach indices are 1-based, with 0 for no transform: 3 becomes index 2 and 0 becomes -1.
    instances[i].rootTransformIndex = static_cast<s32>(attach) - 1;
    instances[i].collFilter = arr.refCollFilters[i];
    if (collisionOnly) continue;
    auto* re = static_cast<ModelPrototypeEntity*>(e->runHandles[e->refModelActivated - 1]->GetEntity());
    const Graphics::ModelPrototype& p = re->modelProto;
    if (!runMerged) {
      // geomCurr moves on when the next drawn run starts, not when one ends, because later
      // instances of the same run map to the same geometries.
      if (nextGeom) geomCurr = nextGeom;
      nextGeom = geomCurr + p.GetGeometryCount();
      for (int k = 0; k < p.GetGeometryCount(); ++k) {
        EntityHandleBase* gh = re->geomHandles[k];
        gh->Activate(Util::Referrer(e));
        e->geomHandles[geomCurr + k] = gh;
        builders[geomCurr + k] = p.GetBuilder(k);
      }
      e->geomHandleCount = nextGeom;
      runMerged = true;
    }
    const int rt = p.GetChildTransformCount();
    for (int k = 0; k < rt; ++k) {
      transforms[transformCurr + k] = p.childTransforms[k];
      const u16 parent = p.childTransformParents[k];
      // Parents are 1-based too. With transformCurr = 10 and attach = 3, parent 2 becomes 12,
      // while parent 0, a root of the referenced model, becomes 3 and hangs from this model's
      // transform.
      parents[transformCurr + k] = static_cast<u16>(parent ? transformCurr + parent : attach);
    }
    for (int k = 0; k < p.GetRenderableCount(); ++k) {
      rendToGeom[rendCurr + k] = static_cast<u16>(geomCurr + k);
      const u16 t = p.renderableTransformMap[k];
      rendToTransform[rendCurr + k] = static_cast<u16>(t ? transformCurr + t : attach);
    }
    transformCurr += rt;
    rendCurr += p.GetRenderableCount();
  }
  releaseCounted();

  Graphics::Skeleton* skeleton = e->skelBlob ? &e->skelBlob->skel : nullptr;
  // G and N are merged totals, but the transform count passed is the model's own. Joint names and
  // connect triangles are pointers into the asset, not copies in the block.
  if (!e->modelProto.Create(builders, rendToGeom, transforms, parents, rendToTransform, R ? entries : nullptr, G, N,
                            a.childTransformCount, R, static_cast<int>(a.instanceParamCount), paramKeys, paramData,
                            parts, a.modelPartCount, arr.jointNames, static_cast<u16>(a.jointNameMapCount),
                            arr.connectTris, static_cast<u16>(a.connectTriCount), skeleton, a.segmentedModel != 0)) {
    report("refused by the renderer; first reference", last);
    e->Release();
    return nullptr;
  }

  // The whole-model collision tree over its vertex blob.
  auto* tree = static_cast<Math::CollKDTree*>(a.allCollKDTree.Get());
  if (tree && e->collVertices.Take(ModelCollisionVerticesUID(uid), handle, "Model", uid)) {
    // Checked against the blob's size before FixVerts ties the tree to that memory. collTree is
    // set only for a tree that has been fixed, and Destroy relies on this to decide whether to
    // unfix.
    if (tree->ValidateVerts(e->collVertices.Size())) {
      tree->FixVerts(e->collVertices.Data());
      e->collTree = tree;
      e->modelProto.SetAllCollTree(tree, a.allCollAABB, a.allCollSphere);
    } else {
      report("collision tree names vertices past its vertex blob", ModelCollisionVerticesUID(uid));
      e->collVertices.Release();
    }
  }
  if (!e->collTree) e->modelProto.SetAllCollTree(nullptr, nullptr, nullptr);
  return e;
}

void ModelPrototypeEntity::Release() {
  for (int g = 0; g < geomHandleCount; ++g)
    if (geomHandles[g]) geomHandles[g]->Deactivate(Util::Referrer(this));
  for (int r = 0; r < refModelActivated; ++r) runHandles[r]->Deactivate(Util::Referrer(this));
  if (skelHandle) skelHandle->Deactivate(Util::Referrer(this));
  skelHandle = nullptr;
  skelBlob = nullptr;
  // Frees the block this entity lies in, so no member may be touched after it.
  DeferDestroy();
}

void ModelPrototypeEntity::Deactivate() { Release(); }

void ModelPrototypeEntity::DeferDestroy() {
  if (!lightSectorData.Empty()) lightSectorData.Detach();
  Destroy();
}

void ModelPrototypeEntity::Destroy() {
  // The tree belongs to the asset, not to this block, so it is unfixed while the vertices are
  // still held; the blob goes after it.
  if (collTree) collTree->UnfixVerts(collVertices.Data());
  collTree = nullptr;
  collVertices.Release();
  this->~ModelPrototypeEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
