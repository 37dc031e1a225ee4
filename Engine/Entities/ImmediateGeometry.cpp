/*
 * Draws meshes whose vertices are written anew for a frame. An entity holds the material, default
 * parameters and shader contexts; CreateFrameGeometry builds a renderable and geometry from them
 * in frame or caller memory and fills a context with the addresses to write to. The caller writes
 * its vertices and indices there, then calls CommitFrameGeometry, which expands indices and
 * flushes caches, and then AddToScene. Prototypes hold such entities by position, and instance
 * articles hold parameter blocks that are copied over a renderable's own.
 */
#include "Engine/Entities/ImmediateGeometry.h"

#include "Engine/Entities/Shaders/EffectEntity.h"
#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <cstring>
#include <new>

namespace World {

namespace {

const Util::RTTID_Registrar gImmediateGeometry(Util::RTTID_ImmediateGeometry, nullptr,
                                               &ImmediateGeometryEntity::Create);
const Util::RTTID_Registrar gImmediatePrototype(Util::RTTID_ImmediateModel, nullptr,
                                                &ImmediatePrototypeEntity::Create);

// Rounds up to the next multiple of align, which must be a power of two: with 16, address 0x1004
// becomes 0x1010 and 0x1010 stays as it is.
u8* AlignPtr(u8* p, uintptr_t align) {
  return reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(p) + align - 1) & ~(align - 1));
}

}  // namespace

// --- The frame geometry ----------------------------------------------------------

int ImmediateGeometry::IndexCopies(const Graphics::Effect* e) {
  // Only the effect's first shader is asked. The result is at least 1, so a missing effect, shader
  // or channel count still gives a usable index stride.
  const Graphics::Shader* shader = e && e->GetShaderRefCount() > 0 ? e->GetShaderObject(0) : nullptr;
  return shader && shader->vertexChannelCount > 0 ? shader->vertexChannelCount : 1;
}

// Sets up the geometry and finds the memory its vertices and indices will be written to, from the
// caller's pools where given and from the render buffers otherwise. False means that one of these
// had no room.
bool ImmediateGeometry::Create(Graphics::Effect* e, Graphics::Material* m, Graphics::ParamData* params,
                               void** contexts, Graphics::PrimitiveType prim, int vertexCount, int primCount,
                               int indexCount, Graphics::VertexBuffer* buffers, int bufferCount, int vertexSize,
                               Graphics::PreallocImmediateGeomMem* prealloc, ImmediateGeometryContext& ctx) {
  Geometry::Create(nullptr, e, m, params, contexts, prim, vertexCount, primCount, primCount, indexCount, buffers,
                   bufferCount, 0, 0xFFFFFFFF);
  // The vertices are not written yet, so no real bounds exist: the box is empty, its lower corner
  // above its upper one, and the sphere is made as good as endless.
  Graphics::BroadBound empty;
  empty.lower = Math::Vector(1e38f, 1e38f, 1e38f);
  empty.upper = Math::Vector(-1e38f, -1e38f, -1e38f);
  const Math::Vector4 sphere(0, 0, 0, 1e38f);
  SetBroadBound(empty, sphere, sphere);
  offDist = 1e19f;
  wiiDirect = indexCount <= 0;
  this->vertexSize = vertexSize;
  Graphics::IndexBuffer ib;
  const bool pool = prealloc && prealloc->indexMem;
  if (indexCount > 0) {
    // An index is stored once for each vertex channel at two bytes a copy, so three channels give
    // a stride of 6. CommitFrameGeometry makes the copies from this stride.
    ctx.indexStride = static_cast<s16>(2 * IndexCopies(e));
    ctx.flushVertexData = true;
    const u32 bytes = static_cast<u32>(vertexCount) * static_cast<u32>(vertexSize);
    if (prealloc && prealloc->vertexMem) {
      // A negative result means the pool is full. The used count moves on only after success, so
      // the next geometry starts behind this one.
      const int used = Graphics::Alloc(prealloc->vertexMem, static_cast<u32>(prealloc->vertexMemUsed),
                                       static_cast<u32>(prealloc->vertexMemSize), bytes, buffers[0]);
      if (used < 0) return false;
      prealloc->vertexMemUsed += used;
      ctx.vertexData = buffers[0].handle;
    } else {
      ctx.vertexData = Graphics::AllocRenderVertexBuffer(buffers[0], bytes);
    }
    if (!ctx.vertexData) return false;
  } else {
    ctx.indexStride = 0;
    ctx.flushVertexData = false;
  }
  // The display list holds indices when there are some and whole vertices otherwise. Six indices
  // at stride 6 ask for 6 units of 6 bytes; four unindexed vertices of 20 bytes ask for 4 units of
  // 20.
  const u32 count = static_cast<u32>(indexCount > 0 ? indexCount : vertexCount);
  const u32 unit = static_cast<u32>(indexCount > 0 ? ctx.indexStride : vertexSize);
  void* first = nullptr;
  if (pool) {
    // The pool's Alloc reports the units used and not an address, so the place to write is worked
    // out from the display list itself; the other branch gets it as the return value.
    const int units = Graphics::Alloc(prealloc->indexMem, static_cast<u32>(prealloc->numIndicesUsed),
                                      static_cast<u32>(prealloc->indexMemSize), count, ib, unit, prim);
    if (units < 0) return false;
    prealloc->numIndicesUsed += units;
    first = ib.handle.displayList + 4;
  } else {
    first = Graphics::AllocRenderIndexBuffer(ib, count, unit, prim);
  }
  if (!first) return false;
  SetIndexBuffer(ib);
  ctx.indexData = first;
  // Without indices the vertices are written straight into the display list, so both context
  // pointers and the vertex buffer's handle name the same memory.
  if (indexCount <= 0) {
    ctx.vertexData = first;
    buffers[0].handle = static_cast<u32*>(first);
  }
  return true;
}

// The renderable lies in frame or caller memory, so it is destroyed but not freed. It leaves the
// scene first, or the scene would keep a pointer to a dead object.
void ImmediateGeometry::DetachCallback(Graphics::Node* node) {
  auto* r = static_cast<Graphics::Renderable*>(node);
  if (r->scene) r->scene->RemoveRenderable(r);
  r->~Renderable();
}

// --- The entity ------------------------------------------------------------------

ImmediateGeometryEntity::ImmediateGeometryEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

// Both getters go through the held material without a check. They rely on Create, which makes no
// entity unless the material was taken.
Graphics::Effect* ImmediateGeometryEntity::GetEffect() const { return &builderData.materialEnt->effectEnt->effect; }
Graphics::Material* ImmediateGeometryEntity::GetMaterial() const { return &builderData.materialEnt->material; }

// Whatever can refuse the asset comes before the allocation, so a failure has at most the material
// to give back. After that the entity and its variable-sized parts are built in one block.
Entity* ImmediateGeometryEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const ImmediateGeometryAsset*>(asset);
  const u64 uid = handle ? handle->blobUID : 0;
  EntityRef<MaterialEntity> material;
  if (!material.Take(a.materialID, "ImmediateGeometry", uid)) {
    OSReport("ImmediateGeometry %016llx: not made\n", static_cast<unsigned long long>(uid));
    return nullptr;
  }
  Graphics::Effect& fx = material->effectEnt->effect;
  using Cargo = ShaderEntity::ParamCargo;
  char why[160];
  if (!Cargo::KindsFit(a.geomParams.Get(), a.geomParamCount, fx.params[Graphics::EXPOSURE_GEOMETRY], why, sizeof why) ||
      !Cargo::KindsFit(a.rendParams.Get(), a.rendParamCount, fx.params[Graphics::EXPOSURE_RENDERABLE], why,
                       sizeof why)) {
    OSReport("ImmediateGeometry %016llx: not made: %s\n", static_cast<unsigned long long>(uid), why);
    material.Release();
    return nullptr;
  }
  const Cargo::CreateInfo geomInfo = Cargo::GetCreateInfo(a.geomParams.Get(), a.geomParamCount);
  const Cargo::CreateInfo rendInfo = Cargo::GetCreateInfo(a.rendParams.Get(), a.rendParamCount);
  const int geomSize = fx.GetParamDataSize(Graphics::EXPOSURE_GEOMETRY);
  const int rendSize = fx.GetParamDataSize(Graphics::EXPOSURE_RENDERABLE);
  int listAlign = 4;
  const int listSize = fx.GetGeometryContextListSize(listAlign);

  using TexRef = EntityRef<TextureResourceEntity>;
  // The entity is placed first because Deactivate frees the block through this, which therefore
  // has to be the block's own address.
  BlockLayout l;
  const u32 entityAt = l.Take(sizeof(ImmediateGeometryEntity), alignof(ImmediateGeometryEntity));
  const u32 listAt = l.Take(static_cast<u32>(listSize), static_cast<u32>(listAlign));
  l.Align(16);
  const u32 geomCargoAt = l.Take(static_cast<u32>(geomInfo.bufferSize), alignof(TexRef));
  const u32 rendCargoAt = l.Take(static_cast<u32>(rendInfo.bufferSize), alignof(TexRef));
  const u32 geomParamsAt = l.Take(static_cast<u32>(geomSize), 16);
  const u32 rendParamsAt = l.Take(static_cast<u32>(rendSize), 16);
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_Immediate, false));
  // Cleared before anything is constructed, since the context list and the parameter blocks are
  // raw bytes without constructors.
  std::memset(block, 0, l.Size());
  auto* e = new (block + entityAt) ImmediateGeometryEntity(handle);
  e->memSize = l.Size();
  BuilderData& d = e->builderData;
  // The reference taken above passes to the entity here, so the local one is not released;
  // Deactivate gives it back.
  d.materialEnt = material;
  d.streamMapBuffer = a.streamMapBuffer.Get();
  d.geomParamData = reinterpret_cast<Graphics::ParamData*>(block + geomParamsAt);
  d.rendParamData = reinterpret_cast<Graphics::ParamData*>(block + rendParamsAt);
  d.geomParamSize = geomSize;
  d.rendParamSize = rendSize;
  // Each cargo is bound to its part of the block, then activated, and only then used to load its
  // parameter block. The renderable cargo below follows the same order.
  d.geomParamCargo.Create(block + geomCargoAt, geomInfo);
  d.geomParamCargo.Activate(a.geomParams.Get(), a.geomParamCount, "ImmediateGeometry", uid);
  d.geomParamCargo.LoadParamData(d.geomParamData, geomSize, a.geomParams.Get(), a.geomParamCount,
                                 fx.params[Graphics::EXPOSURE_GEOMETRY], "ImmediateGeometry", uid);
  d.rendParamCargo.Create(block + rendCargoAt, rendInfo);
  d.rendParamCargo.Activate(a.rendParams.Get(), a.rendParamCount, "ImmediateGeometry", uid);
  d.rendParamCargo.LoadParamData(d.rendParamData, rendSize, a.rendParams.Get(), a.rendParamCount,
                                 fx.params[Graphics::EXPOSURE_RENDERABLE], "ImmediateGeometry", uid);
  d.shaderContextList = fx.CreateGeometryContextList(block + listAt, listSize, d.streamMapBuffer);
  e->vertexDeclHash = a.vertexDeclHash;
  return e;
}

// The cargos and the material are given back while the entity is still alive. The destructor is
// called by hand because the entity was constructed in place, and the free also takes the context
// list and both parameter blocks.
void ImmediateGeometryEntity::Deactivate() {
  builderData.geomParamCargo.Deactivate();
  builderData.rendParamCargo.Deactivate();
  builderData.materialEnt.Release();
  this->~ImmediateGeometryEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

// Makes a geometry and its renderable for one frame and fills ctx with the write addresses. Null
// means nothing to draw: bad counts, a vertex layout the shader does not read, or no memory.
Graphics::Geometry* ImmediateGeometryEntity::CreateFrameGeometry(int vertexCount, int primCount, int indexCount,
                                                                 int vertexSize, Graphics::RenderableTransform** xform,
                                                                 Graphics::PrimitiveType primType,
                                                                 Graphics::PreallocImmediateGeomMem* prealloc,
                                                                 ImmediateGeometryContext& ctx) {
  if (vertexCount < 0 || indexCount < 0 || vertexSize <= 0) return nullptr;
  // The effect's shader, from the disc, lays out what the pipe reads: it
  // must be what is written here, or the pipe would read past the vertices
  // or draw other ones.
  const Graphics::Effect* fx = GetEffect();
  // Describes what the caller is about to write, so that it can be compared with the shader's
  // layout before any memory is taken.
  Graphics::FrameWrites writes;
  writes.geomStateOp = fx->GetWiiGeomStateOp();
  writes.indexed = indexCount > 0;
  writes.indexCopies = ImmediateGeometry::IndexCopies(fx);
  writes.vertexSize = static_cast<u32>(vertexSize);
  char why[200];
  if (const char* wrong = Graphics::CheckFrameWrites(writes, why, sizeof why)) {
    // One bit for indexed drawing and one for direct drawing: each is reported once per entity,
    // while the refusal itself happens on every call.
    const u8 use = writes.indexed ? 1 : 2;
    if (!(layoutRefusalsSaid & use))
      OSReport("ImmediateGeometry %016llx: not drawn (%d-byte vertices %s): %s\n",
               static_cast<unsigned long long>(GetAssetID()), vertexSize,
               writes.indexed ? "by index" : "in the display list", wrong);
    layoutRefusalsSaid |= use;
    return nullptr;
  }
  const BuilderData& d = builderData;
  // The offsets are aligned relative to the block's start, so the memory chosen below must itself
  // start on 16 bytes. Without xform no room is taken for a transform, and the 0 is not used.
  BlockLayout l;
  const u32 rendAt = l.Take(sizeof(Graphics::Renderable), 16);
  const u32 paramsAt = l.Take(static_cast<u32>(d.rendParamSize), 16);
  const u32 xformAt = xform ? l.Take(sizeof(Graphics::RenderableTransform), 16) : 0;
  const u32 geomAt = l.Take(sizeof(ImmediateGeometry), alignof(ImmediateGeometry));
  const u32 bufferAt = l.Take(sizeof(Graphics::VertexBuffer), 4);
  const u32 need = l.Size();

  u8* mem = nullptr;
  if (prealloc && prealloc->geomMem) {
    // The padding counts as used. With an aligned pool, 100 bytes used and 200 needed, the block
    // starts at 112 and the used count becomes 312. A block that does not fit leaves the count
    // unchanged.
    u8* start = AlignPtr(prealloc->geomMem + prealloc->geomMemUsed, 16);
    const u32 end = static_cast<u32>(start - prealloc->geomMem) + need;
    if (end > static_cast<u32>(prealloc->geomMemSize)) return nullptr;
    prealloc->geomMemUsed = static_cast<s32>(end);
    mem = start;
  } else {
    mem = static_cast<u8*>(Memory::updateFrameAllocator.AllocAligned(static_cast<int>(need), 16));
  }
  if (!mem) return nullptr;

  auto* r = new (mem + rendAt) Graphics::Renderable();
  auto* params = reinterpret_cast<Graphics::ParamData*>(mem + paramsAt);
  // The renderable gets its own copy, so parameters changed for this frame do not reach the
  // entity's defaults.
  std::memcpy(params, d.rendParamData, static_cast<u32>(d.rendParamSize));
  Graphics::RenderableTransform* xf = xform ? new (mem + xformAt) Graphics::RenderableTransform() : nullptr;
  auto* g = new (mem + geomAt) ImmediateGeometry();
  auto* vb = new (mem + bufferAt) Graphics::VertexBuffer();
  // On failure the two objects are destroyed but no memory is handed back here, as it belongs to
  // the frame or to the caller's pool.
  if (!g->Create(GetEffect(), GetMaterial(), d.geomParamData, d.shaderContextList, primType, vertexCount, primCount,
                 indexCount, vb, 1, vertexSize, prealloc, ctx)) {
    g->~ImmediateGeometry();
    r->~Renderable();
    return nullptr;
  }
  r->Create(g, params, nullptr);
  // The caller's pointer is set on this path only; every null return leaves it as it was.
  if (xf) {
    r->SetTransform(xf, false);
    *xform = xf;
  }
  // This link lets CommitFrameGeometry find the renderable from the geometry alone. The entity's
  // own pointer names just the latest one made.
  g->frameRenderable = r;
  renderable = r;
  return g;
}

// To be called once the vertices and indices are written, and once only, since expanding the
// indices a second time would scramble them. The geometry must come from CreateFrameGeometry,
// because the cast is unchecked.
Graphics::Renderable* ImmediateGeometryEntity::CommitFrameGeometry(Graphics::Geometry* geometry,
                                                                   ImmediateGeometryContext& ctx) {
  auto* g = static_cast<ImmediateGeometry*>(geometry);
  Graphics::Renderable* r = g ? g->frameRenderable : nullptr;
  if (!r) return nullptr;
  Graphics::IndexBuffer& ib = g->indexInfo.indexBuffer;
  // Each written index becomes indexStride / 2 equal copies, from the last
  // back, so nothing is overwritten before it is read.
  if (ctx.indexStride > 2 && ctx.indexData) {
    // The caller writes its indices packed, two bytes each. With 3 copies, indices 5 and 7 become
    // 5 5 5 7 7 7: the 7 goes to slots 3 to 5 first, then the 5 to slots 0 to 2.
    const int copies = ctx.indexStride / 2;
    auto* idx = static_cast<u16*>(ctx.indexData);
    for (int i = g->indexInfo.indexCount - 1; i >= 0; --i) {
      const u16 v = idx[i];
      for (int c = copies - 1; c >= 0; --c) idx[i * copies + c] = v;
    }
  }
  // The pipe reads main memory and not the processor's cache, so the flush has to follow the
  // expansion above. Unindexed vertices lie in the display list and are covered by this flush;
  // indexed ones need the next.
  if (ib.handle.displayList) DCFlushRange(ib.handle.displayList, ib.handle.GetSize());
  if (ctx.flushVertexData && ctx.vertexData)
    DCFlushRange(ctx.vertexData, static_cast<u32>(g->vertexCount) * static_cast<u32>(g->vertexSize));
  // On the render thread both objects are attached at once. On another thread only the geometry is
  // attached here, and AddToScene attaches the renderable.
  if (ctx.isRenderThread) {
    g->ApplyAttachTemporary(nullptr);
    r->ApplyAttachTemporary(&ImmediateGeometry::DetachCallback);
  } else {
    g->AttachTemporary(nullptr);
  }
  Graphics::Renderable::RenderAttrib attrib;
  attrib.spaceFilter = 1;
  r->SetViewAttrib(attrib);
  return r;
}

// Last step, after CommitFrameGeometry; a null scene or renderable is ignored. On the render
// thread the renderable was attached in the commit, so only the outcome is checked here.
void ImmediateGeometryEntity::AddToScene(Graphics::Scene* scene, Graphics::Renderable* r,
                                         const ImmediateGeometryContext& ctx) {
  if (!scene || !r) return;
  r->AdjustAlphaMultiplier();
  if (ctx.isRenderThread) {
    if (r->Attached()) scene->AddRenderable(r);
    return;
  }
  // A renderable the frame could not take for this frame stays out of the
  // scene: its memory goes with the frame.
  r->AttachTemporary(&ImmediateGeometry::DetachCallback);
  if (r->Attached()) scene->AmendAddRenderable(r);
}

u16 ImmediateGeometryEntity::FindParam(const char* name, Graphics::ParamData** block) const {
  const Graphics::Effect* fx = GetEffect();
  // The two arrays run in parallel and must keep the same order. The first match wins, so a name
  // found in both the renderable and the material block gives the renderable's.
  Graphics::ParamData* blocks[3] = {builderData.rendParamData, GetMaterial()->paramData, builderData.geomParamData};
  const Graphics::ExposureEnum order[3] = {Graphics::EXPOSURE_RENDERABLE, Graphics::EXPOSURE_MATERIAL,
                                           Graphics::EXPOSURE_GEOMETRY};
  // The offset returned means something only together with the block it was found in, which is why
  // both are handed out.
  for (int i = 0; i < 3; ++i) {
    const u16 h = fx->FindParam(order[i], name);
    if (h != Graphics::kNoParam) {
      if (block) *block = blocks[i];
      return h;
    }
  }
  if (block) *block = nullptr;
  return Graphics::kNoParam;
}

// Gives 0 when the name is unknown, its block is null or the sampler has no texture. The name must
// belong to a sampler, since the value is read as one whatever its kind.
u64 ImmediateGeometryEntity::FindTexID(const char* name) const {
  Graphics::ParamData* block = nullptr;
  const u16 h = FindParam(name, &block);
  if (h == Graphics::kNoParam || !block) return 0;
  const Graphics::Texture* t = block->Get<Graphics::Sampler>(h).texture;
  return t ? t->texID : 0;
}

// --- Prototypes ------------------------------------------------------------------

ImmediatePrototypeEntity::ImmediatePrototypeEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }

Entity* ImmediatePrototypeEntity::Create(EntityHandleBase* handle, void* asset) {
  const auto& a = *static_cast<const ImmediatePrototypeAsset*>(asset);
  const int n = a.geomCount;
  // The geometry ids follow the asset's header directly, geomCount of them, in big-endian order.
  const auto* uids = reinterpret_cast<const BE<u64>*>(&a + 1);
  using GeomRef = EntityRef<ImmediateGeometryEntity>;
  BlockLayout l;
  const u32 entityAt = l.Take(sizeof(ImmediatePrototypeEntity), alignof(ImmediatePrototypeEntity));
  const u32 geomsAt = l.Take(sizeof(GeomRef) * n, alignof(GeomRef));
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(l.Size(), Memory::GlobalHeap, 16, eMemMgrTag_Immediate, false));
  auto* e = new (block + entityAt) ImmediatePrototypeEntity(handle);
  e->memSize = l.Size();
  e->geomCount = n;
  e->geoms = reinterpret_cast<GeomRef*>(block + geomsAt);
  for (int i = 0; i < n; ++i) {
    // The block was not cleared, so each reference is constructed before Take uses it. A geometry
    // that cannot be taken does not stop the others, and positions keep matching the asset's list.
    new (&e->geoms[i]) GeomRef();
    e->geoms[i].Take(uids[i], "ImmediateModel", e->GetAssetID());
  }
  return e;
}

void ImmediatePrototypeEntity::Deactivate() {
  for (int i = 0; i < geomCount; ++i) geoms[i].Release();
  this->~ImmediatePrototypeEntity();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

ImmediateGeometryEntity* ImmediatePrototypeEntity::GetImmediateGeometry(int i) const {
  // Null stands both for a position out of range and for a geometry that was not loaded, so
  // callers have to check it.
  return i >= 0 && i < geomCount ? geoms[i].Get() : nullptr;
}

// --- Instances -------------------------------------------------------------------

namespace {

// Lays out (base null) or builds (base set) what follows an instance
// article: the cargo records, parameter pointers and sizes, each
// renderable's cargo textures, then each renderable's parameter block.
void WalkInstance(const ImmediateInstanceAsset& a, const ImmediatePrototypeEntity* proto, BlockLayout& l, u8* base,
                  ImmediateInstanceArticle* article) {
  using Cargo = ShaderEntity::ParamCargo;
  // Runs once to measure and once to build, and both passes must make the same Take calls in the
  // same order, or the parts would overrun the measured size. That is why each Take stands before
  // the test of base.
  const int n = a.rendCount;
  const ImmediateRenderableSettings* settings = a.rendSettings.Get();
  const u32 cargosAt = l.Take(sizeof(Cargo) * n, alignof(Cargo));
  const u32 datasAt = l.Take(sizeof(Graphics::ParamData*) * n, alignof(Graphics::ParamData*));
  const u32 sizesAt = l.Take(sizeof(s32) * n, alignof(s32));
  if (base) {
    article->paramCargos = reinterpret_cast<Cargo*>(base + cargosAt);
    article->paramDatas = reinterpret_cast<Graphics::ParamData**>(base + datasAt);
    article->paramSizes = reinterpret_cast<s32*>(base + sizesAt);
  }
  const u64 protoUid = proto ? proto->GetAssetID() : 0;
  for (int j = 0; j < n; ++j) {
    const Cargo::CreateInfo info = Cargo::GetCreateInfo(settings[j].rendParams.Get(), settings[j].rendParamCount);
    const u32 at = l.Take(static_cast<u32>(info.bufferSize), alignof(EntityRef<TextureResourceEntity>));
    if (!base) continue;
    // Constructed for every renderable, even one whose parameters are refused below, because
    // BufferDestroy deactivates them all.
    new (&article->paramCargos[j]) Cargo();
    article->paramCargos[j].Create(base + at, info);
  }
  l.Align(16);
  for (int j = 0; j < n; ++j) {
    const ImmediateGeometryEntity* g = proto ? proto->GetImmediateGeometry(j) : nullptr;
    // A position without geometry has no effect to ask, so its block has size 0 in both passes.
    const int size = g ? g->GetEffect()->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE) : 0;
    const u32 at = l.Take(static_cast<u32>(size), 16);
    if (!base) continue;
    const MaterialParam* params = settings[j].rendParams.Get();
    const int count = settings[j].rendParamCount;
    // Parameters of another kind than their slots (or longer) are refused
    // as the geometry's own are: the renderable keeps its defaults.
    char why[160];
    // The article's memory was cleared, so skipping leaves paramDatas[j] null, and
    // ApplyToRenderable then copies nothing.
    if (g && !Cargo::KindsFit(params, count, g->GetEffect()->params[Graphics::EXPOSURE_RENDERABLE], why, sizeof why)) {
      OSReport("ImmediateInstance: the parameters of renderable %d of immediate model %016llx are refused: %s\n", j,
               static_cast<unsigned long long>(protoUid), why);
      continue;
    }
    article->paramCargos[j].Activate(params, count, "ImmediateInstance", protoUid);
    auto* block = reinterpret_cast<Graphics::ParamData*>(base + at);
    article->paramDatas[j] = block;
    article->paramSizes[j] = size;
    if (!g) {
      OSReport("ImmediateInstance: renderable %d of immediate model %016llx has no geometry; no parameters\n", j,
               static_cast<unsigned long long>(protoUid));
      continue;
    }
    article->paramCargos[j].LoadParamData(block, size, params, count,
                                          g->GetEffect()->params[Graphics::EXPOSURE_RENDERABLE], "ImmediateInstance",
                                          protoUid);
  }
}

// Rounded up to 16 so that the parts behind the article start aligned: 40 bytes would become 48.
u32 ArticleSize() { return (static_cast<u32>(sizeof(ImmediateInstanceArticle)) + 15u) & ~15u; }

}  // namespace

// The measuring pass. The prototype it takes stays held in the result, which is meant to go on to
// BufferCreate. Without a prototype id the result stays at its defaults.
ImmediateInstanceArticle::CreateInfo ImmediateInstanceArticle::GetCreateInfo(const ImmediateInstanceAsset& a) {
  CreateInfo info;
  if (!a.immediatePrototypeID) return info;
  info.proto.Take(a.immediatePrototypeID, "ImmediateInstance", 0);
  BlockLayout l;
  WalkInstance(a, info.proto.Get(), l, nullptr, nullptr);
  info.size = (l.Size() + 15u) & ~15u;
  info.align = 16;
  return info;
}

ImmediateInstanceArticle* ImmediateInstanceArticle::BufferCreate(EntityHandleBase*, const ImmediateInstanceAsset& a,
                                                                 CreateInfo& info) {
  const u32 total = ArticleSize() + info.size;
  u8* block = static_cast<u8*>(Memory::AllocGlobalHeap(total, Memory::GlobalHeap, 16, eMemMgrTag_Immediate, false));
  std::memset(block, 0, total);
  auto* article = new (block) ImmediateInstanceArticle();
  article->memSize = total;
  article->protoEnt = info.proto;
  // The reference has moved to the article; emptying the one in info keeps a single owner, which
  // releases it in BufferDestroy.
  info.proto = EntityRef<ImmediatePrototypeEntity>();
  if (a.immediatePrototypeID) {
    article->rendCount = a.rendCount;
    BlockLayout l;
    // Uses the same asset and prototype as the measuring pass, so the offsets stay within
    // info.size.
    WalkInstance(a, article->protoEnt.Get(), l, block + ArticleSize(), article);
  }
  return article;
}

// The copy covers the whole parameter block with the size of the geometry at this index, so the
// renderable must be made from that same geometry. The color multiplier is set up afterwards, from
// the new values.
void ImmediateInstanceArticle::ApplyToRenderable(Graphics::Renderable* rend, int index) const {
  if (!rend || index < 0 || index >= rendCount || !rend->paramData || !paramDatas[index]) return;
  std::memcpy(rend->paramData, paramDatas[index], static_cast<u32>(paramSizes[index]));
  rend->InitLocalColorMultiplier();
}

// The cargos are deactivated before the destructor runs, since their records lie in the article's
// own block. That block starts at this, so one free returns the article and everything behind it.
void ImmediateInstanceArticle::BufferDestroy() {
  for (int j = 0; j < rendCount; ++j) paramCargos[j].Deactivate();
  protoEnt.Release();
  this->~ImmediateInstanceArticle();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

}  // namespace World
