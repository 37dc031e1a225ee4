/*
 * Sizes, builds, updates and tears down one instance of a model prototype, laid out in a single
 * memory block. GetCreateInfo activates the prototype, light kit and customisers and adds up the
 * block; Create carves the same pieces out of it and takes those activations over, so the two must
 * change together. Create also gives each renderable its own parameter copy, into which the
 * asset's instance parameters are written. Later calls move the model, run customisers and blend
 * textures. On teardown the model is destroyed first, then the handles are given back.
 */
#include "Engine/Entities/ModelInstanceArticle.h"

#include "Core/x/xString.h"
#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>
#include <new>

namespace World {

namespace {

constexpr float kDefaultCastDepth = 10.0f;

// The per-renderable parameter table of renderable r's effect.
const Graphics::Effect* RenderableEffect(const Graphics::ModelPrototype& p, int r) {
  // Goes from the renderable to its geometry's builder and on to that builder's material. A
  // missing builder or material gives null, which the sizing loop counts as zero bytes.
  const Graphics::Builder* b = p.GetBuilder(p.renderableGeomMap[r]);
  const Graphics::Material* m = b ? const_cast<Graphics::Builder*>(b)->GetMaterial() : nullptr;
  return m ? m->effect : nullptr;
}

// Rounds v up to a multiple of a, which must be a power of two: Align(20, 16) is 35 with the low
// four bits cleared, 32.
u32 Align(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }

// The render customisers' rows, UV movement to viewport renders.
bool IsCustomizerKind(u32 typeID) {
  // A range test, so it depends on the customiser type ids staying contiguous between these two.
  return typeID >= Util::RTTID_UVMovementSettings && typeID <= Util::RTTID_DTRViewportSettings;
}

// The customiser pairs of an asset whose key matches, with their matches.
template <class Visit>
void ForEachCustomizer(const ModelInstanceAsset& a, const Graphics::ModelPrototype& p, Visit visit) {
  // Both sizing and building walk the customisers through here, so they meet the same pairs in the
  // same order.
  const PackCustomizerInfo* pairs = a.renderCustomizers.Get();
  for (u32 i = 0; pairs && i < a.renderCustomizerCount; ++i) {
    const ModelInstanceParamData* first = nullptr;
    const int m = p.InstanceParamLookup(pairs[i].instanceParamKey, first);
    // The matches lie one after another from first, so visitors may read first[0] to first[m - 1].
    // A key without a match is passed over.
    if (m > 0) visit(pairs[i], first, m);
  }
}

// The renderables of an instance share its projected-shadow list.
void InstanceShadows(const ModelInstanceArticle* a, Graphics::ProjectShadowData*& list, s16& count) {
  list = a->projectShadowList;
  count = a->projectShadowCount;
}

// A shadow-settings asset's entity does nothing: readers use the asset.
class ShadowSettingsStubEntity : public Entity {
 public:
  explicit ShadowSettingsStubEntity(EntityHandleBase* h) : Entity(h) { typeID = Util::RTTID_ShadowSettings; }
  static Entity* Create(EntityHandleBase* h, void*) {
    return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) ShadowSettingsStubEntity(h);
  }
  void Deactivate() override {
    ShadowSettingsStubEntity* self = this;
    Memory::Delete(Memory::GlobalHeap, self);
  }
};

const Util::RTTID_Registrar gShadowSettings(Util::RTTID_ShadowSettings, nullptr, &ShadowSettingsStubEntity::Create);

// The constructor of this static object installs the hook during static initialization, before any
// instance is made.
struct RegisterInstanceShadows {
  RegisterInstanceShadows() { Graphics::SetInstanceShadowsFunction(&InstanceShadows); }
} gRegisterInstanceShadows;

// Large casters' shadows reach the caster's model through its instance.
const Graphics::Model* InstanceModel(const ModelInstanceArticle* instance) { return &instance->model; }
struct RegisterInstanceModel {
  RegisterInstanceModel() { Graphics::SetInstanceModelFunction(&InstanceModel); }
} gRegisterInstanceModel;

// Reads the asset record itself and activates no handle. Uid 0, an unknown uid or a record shorter
// than the structure gives null, which callers take as no override.
const Vuva::ShadowSettings* FindShadowSettings(u64 uid) {
  EntityManager* mgr = GetEntityManager();
  u32 size = 0;
  const void* a = uid && mgr ? mgr->FindAsset(uid, &size) : nullptr;
  return a && size >= sizeof(Vuva::ShadowSettings) ? static_cast<const Vuva::ShadowSettings*>(a) : nullptr;
}

}  // namespace

// --- Sizing --------------------------------------------------------------------------------

void ModelInstanceArticle::GetCreateInfo(CreateInfo& info, const ModelInstanceAsset& a, EntityHandleBase* protoHandle,
                                         EntityHandleBase* lightKitHandle, int* memSize, eShadow* castShadow,
                                         const ModelInstanceArticle* cloneSrc) {
  // Cleared first, so each early return below leaves protoEnt null, on which Create does nothing.
  // Those returns also leave *memSize and *castShadow as they came in.
  info = CreateInfo();
  EntityManager* mgr = GetEntityManager();
  // A handle passed in wins over the asset's uid, which is looked up only without one.
  if (!protoHandle && a.modelPrototypeID && mgr) protoHandle = mgr->FindHandle(a.modelPrototypeID);
  if (!protoHandle) return;
  // A uid naming a record of another kind is refused before its handle is
  // activated: activating it would make (and, released, destroy) an object
  // of that kind, which may have made itself known meanwhile.
  if (!Util::IsType(protoHandle->typeID, Util::RTTID_Model)) {
    OSReport("ModelInstance: prototype %016llx is no model (type %u); the instance has none\n",
             static_cast<unsigned long long>(protoHandle->blobUID), protoHandle->typeID);
    return;
  }
  // This activation is kept on success: the handle travels through info to the article, whose
  // Deactivate gives it back. Only the failure path below undoes it here.
  protoHandle->Activate(Util::Referrer(&info));
  auto* proto = static_cast<ModelPrototypeEntity*>(protoHandle->GetEntity());
  if (!proto) {
    OSReport("ModelInstance: prototype %016llx could not be made\n",
             static_cast<unsigned long long>(a.modelPrototypeID.Get()));
    protoHandle->Deactivate(Util::Referrer(&info));
    return;
  }
  info.protoHandle = protoHandle;
  info.protoEnt = proto;
  info.cloneSrc = cloneSrc;
  const Graphics::ModelPrototype& p = proto->modelProto;
  info.modelCreateSize = p.createSize;
  info.modelCreateAlign = p.createAlign > 0 ? p.createAlign : 1;

  // Each block starts at a multiple of 16. Blocks of 20 and 40 bytes give 20, then 32 + 40 = 72.
  // Create walks its offsets by the same rule, so the two loops must stay alike.
  for (int r = 0; r < p.GetRenderableCount(); ++r) {
    const Graphics::Effect* fx = RenderableEffect(p, r);
    info.allParamDataBufferSize =
        static_cast<int>(Align(static_cast<u32>(info.allParamDataBufferSize), 16)) +
        (fx ? fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE) : 0);
  }
  // Counts the texture references the article will hold: sampler records with at least two words
  // (rec.d is the index of the last word) and a nonzero uid, whose high half is word 0.
  // ApplyInstanceParams hands out the slots by the same test.
  ForEachInstanceParamRecord(a, [&](const InstanceParamRecord& rec) {
    const ModelInstanceParamData* first = nullptr;
    if (p.InstanceParamLookup(rec.key, first) > 0 && first->paramType == Graphics::PARAM_SAMPLER && rec.d >= 1 &&
        ((u64{rec.words[0]} << 32) | rec.words[1]) != 0)
      ++info.paramCargoInfo.textureCount;
  });
  info.paramCargoInfo.bufferSize =
      static_cast<int>(sizeof(EntityRef<TextureResourceEntity>)) * info.paramCargoInfo.textureCount;

  if (cloneSrc) {
    info.multiShadowCount = cloneSrc->projectShadowCount;
  } else {
    // Looked up only without a clone source, because a clone copies the source's finished shadow
    // data in FillProjectShadow.
    for (int i = 0; i < 2; ++i) info.shadowOverride[i] = FindShadowSettings(a.shadowOverrideID[i]);
  }
  // One projected shadow however many directions the overrides list.
  info.multiShadowCount = 1;
  info.selfShadowCount = 0;

  // At least 16, because the parameter blocks, shadow data and customiser data inside the block
  // are placed at multiples of 16.
  info.memAlign = info.modelCreateAlign > 16 ? info.modelCreateAlign : 16;
  // Counts the pieces that Create pushes, with the same sizes and alignments. A piece added or
  // changed here needs the same change there, or the allocator runs out or leaves a gap.
  BlockLayout l;
  l.Take(static_cast<u32>(info.modelCreateSize), static_cast<u32>(info.modelCreateAlign));
  l.Take(static_cast<u32>(info.paramCargoInfo.bufferSize), alignof(EntityRef<TextureResourceEntity>));
  l.Take(static_cast<u32>(info.allParamDataBufferSize), 16);
  l.Take(sizeof(Graphics::ProjectShadowData) * static_cast<u32>(info.multiShadowCount), 16);

  // The light kit is optional. An unknown uid, a record of another kind or a kit that cannot be
  // made leaves the instance without one, and the sizing goes on.
  if (!lightKitHandle && a.lightKitID && mgr) lightKitHandle = mgr->FindHandle(a.lightKitID);
  if (lightKitHandle && Util::IsType(lightKitHandle->typeID, Util::RTTID_LightKit)) {
    lightKitHandle->Activate(Util::Referrer(&info));
    info.lightKitEnt = static_cast<LightKitEntity*>(lightKitHandle->GetEntity());
    if (info.lightKitEnt)
      info.lightKitHandle = lightKitHandle;
    else
      lightKitHandle->Deactivate(Util::Referrer(&info));
  }

  // Customisers: the pairs' instance data, one activation per match. A uid
  // naming a record of another kind is refused before its handle is
  // activated, as the prototype's is. The entity is read while the first
  // activation holds it (a handle not active before makes it then).
  ForEachCustomizer(a, p, [&](const PackCustomizerInfo& pair, const ModelInstanceParamData*, int m) {
    EntityHandleBase* h = mgr ? mgr->FindHandle(pair.customizerUID) : nullptr;
    if (!h || !IsCustomizerKind(h->typeID)) return;
    h->Activate(Util::Referrer(&info));
    auto* e = static_cast<RenderCustomizerBaseEntity*>(h->GetEntity());
    if (!e) {
      h->Deactivate(Util::Referrer(&info));
      return;
    }
    // Every match becomes its own CustomizerPair, and Deactivate gives the handle back once per
    // pair, so it is activated once per match. The call above already covers match 0.
    for (int j = 0; j < m; ++j) {
      if (j > 0) h->Activate(Util::Referrer(&info));
      l.Take(static_cast<u32>(e->GetInstanceDataSize()), 16);
    }
    info.validRenderCustomizerCount += m;
  });
  // Create puts this table before the instance data, while here it is counted after. Each piece
  // starts at a multiple of 16 and the total is rounded to 16, so both orders need the same room:
  // 40 bytes of data and a 24-byte table give 48 + 24 = 72 here and 32 + 40 = 72 there, both
  // rounded to 80.
  l.Take(sizeof(CustomizerPair) * static_cast<u32>(info.validRenderCustomizerCount), 16);
  info.memSize = static_cast<int>(Align(l.Size(), 16));
  // *memSize is a running total over what the caller places in one allocation. With 100 bytes so
  // far, an alignment of 16 and a block of 208, it becomes 112 + 208 = 320. A simple-shadow cache,
  // when wanted, is counted behind the article's block.
  if (memSize) {
    *memSize = static_cast<int>(Align(static_cast<u32>(*memSize), static_cast<u32>(info.memAlign))) + info.memSize;
    if (castShadow) {
      *castShadow = ShadowCacheKind(a, *castShadow);
      *memSize = ShadowCacheSize(*memSize, *castShadow);
    }
  }
}

eShadow ModelInstanceArticle::ShadowCacheKind(const ModelInstanceAsset& a, eShadow requested) {
  eShadow kind = requested == eCastShadow || requested == eCastSimpleShadowIfNeeded ? eCastSimpleShadow : requested;
  if (kind != static_cast<eShadow>(a.shadowType)) kind = static_cast<eShadow>(a.shadowType);
  return kind;
}

int ModelInstanceArticle::ShadowCacheSize(int accumulator, eShadow kind) {
  // Only the two simple-shadow kinds need a cache; for the others the total comes back unchanged.
  if (kind != eCastSimpleShadow && kind != eCastSimpleShadowIfNeeded) return accumulator;
  return static_cast<int>(Align(static_cast<u32>(accumulator), 4) + sizeof(Graphics::ShadowSimpleCache));
}

void ModelInstanceArticle::ShadowCacheFill(eShadow kind, u64 shadowID, Memory::StackAllocator& allocator,
                                           bool circle) {
  if (!Valid()) return;
  if (kind == eCastSimpleShadow || kind == eCastSimpleShadowIfNeeded) {
    const ModelPrototypeAsset* pa = protoEnt->GetAsset();
    // The cache comes from the caller's allocator, not from the article's own block; its room is
    // what ShadowCacheSize added.
    allocator.PushAlign(alignof(Graphics::ShadowSimpleCache));
    void* mem = allocator.Push(sizeof(Graphics::ShadowSimpleCache));
    if (!mem || !pa) return;
    // The prototype's own shadow texture wins; the caller's shadowID serves only when the
    // prototype names none.
    const u64 texture = pa->shadowTextureID ? u64(pa->shadowTextureID) : shadowID;
    if (!texture) {
      // Without a texture the room just pushed is given back, and the return also skips the loop
      // at the end, so the renderables get no shadow flags.
      allocator.Pop(sizeof(Graphics::ShadowSimpleCache));
      return;
    }
    Graphics::ShadowSimpleParams params;
    params.textureLength = pa->shadowTextureLength;
    params.textureWidth = pa->shadowTextureWidth;
    // Only when both authored sizes are zero do the calculated ones step in, doubled. One nonzero
    // size is enough to keep the authored pair.
    if (params.textureLength == 0.0f && params.textureWidth == 0.0f) {
      params.textureLength = 2.0f * pa->shadowCalculatedLength;
      params.textureWidth = 2.0f * pa->shadowCalculatedWidth;
    }
    // A circle needs equal sides, so both take the larger one: 2 by 3 becomes 3 by 3.
    if (circle) params.textureLength = params.textureWidth = std::fmax(params.textureLength, params.textureWidth);
    params.textureOffsetX = pa->shadowTextureOffsetX;
    params.textureOffsetZ = pa->shadowTextureOffsetZ;
    params.rotate = pa->shadowRotate != 0;
    // Each colour channel blended toward white by the alpha byte.
    const u32 c = pa->shadowColor;
    // Signed, because ch - 255 is zero or negative. With alpha 128, a channel of 0 becomes 255 +
    // 128 * -255 / 255 = 127. Alpha 255 leaves the channel as it is and alpha 0 makes it 255. The
    // alpha byte itself stays in the low byte.
    const s32 alpha = static_cast<s32>(c & 0xFF);
    u32 colour = static_cast<u32>(alpha);
    for (int shift = 24; shift >= 8; shift -= 8) {
      const s32 ch = static_cast<s32>((c >> shift) & 0xFF);
      colour |= static_cast<u32>(255 + alpha * (ch - 255) / 255) << shift;
    }
    params.shadowColor = colour;
    auto* cache = new (mem) Graphics::ShadowSimpleCache();
    Graphics::SimpleShadow_CacheInit(*cache, &simpleShadowCastOn, texture, params);
    simpleShadowCachePtr = cache;
    // The article and all its renderables share this one cache, so its memory must last as long as
    // they may use it.
    for (int r = 0; r < model.GetRenderableCount(); ++r) model.GetRenderable(r)->simpleShadowCachePtr = cache;
  }
  // Reached for every kind except after the returns above. The visibility bits go to the two
  // casting kinds, while eCastSimpleShadowIfNeeded gets only its own flag, 0x1000.
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    if (kind == eCastShadow || kind == eCastSimpleShadow) rend->AmendViewportVisibleMask(5);
    if (kind == eCastSimpleShadow) rend->AmendProjectShadowFlag(rend->projectShadowFlags | 0x800);
    if (kind == eCastSimpleShadowIfNeeded) rend->AmendProjectShadowFlag(rend->projectShadowFlags | 0x1000);
  }
}

// --- Building --------------------------------------------------------------------------------

void ModelInstanceArticle::Create(void* mem, const CreateInfo& info, const ModelInstanceAsset& a, bool temporary) {
  // No prototype means the sizing stopped early and info holds no usable sizes.
  if (!info.protoEnt) return;
  memoryPtr = mem;
  Memory::StackAllocator alloc(mem, info.memSize);
  alloc.PushAlign(info.modelCreateAlign);
  void* modelMem = alloc.Push(info.modelCreateSize);
  alloc.PushAlign(alignof(EntityRef<TextureResourceEntity>));
  void* cargoMem = alloc.Push(info.paramCargoInfo.bufferSize);
  alloc.PushAlign(16);
  u8* paramMem = static_cast<u8*>(alloc.Push(info.allParamDataBufferSize));
  alloc.PushAlign(16);
  auto* shadows = static_cast<Graphics::ProjectShadowData*>(
      alloc.Push(static_cast<int>(sizeof(Graphics::ProjectShadowData)) * info.multiShadowCount));
  // The pushed bytes are raw memory, so each element is constructed in place before Init is called
  // on it.
  for (int i = 0; i < info.multiShadowCount; ++i) {
    new (&shadows[i]) Graphics::ProjectShadowData();
    shadows[i].Init();
  }

  projectShadowCount = static_cast<s16>(info.multiShadowCount);
  projectShadowList = shadows;
  // The entity and its handle are stored before the model is built, so after a failed build the
  // article still knows what to give back.
  protoEnt = info.protoEnt;
  protoHandle = info.protoHandle;
  paramCargo.Create(cargoMem, info.paramCargoInfo);
  lightKitEnt = info.lightKitEnt;
  lightKitHandle = info.lightKitHandle;
  sceneRefCount = 0;

  Graphics::ModelPrototype& p = protoEnt->modelProto;
  const Math::Matrix43 identity = Math::_matIdentity;
  if (!p.CreateModel(model, modelMem, info.modelCreateSize, identity, temporary, nullptr)) {
    OSReport("ModelInstance: the model of prototype %016llx could not be built\n",
             static_cast<unsigned long long>(a.modelPrototypeID.Get()));
    return;
  }
  // Each renderable's own parameters.
  u32 at = 0;
  // Copies each renderable's parameters into the article's block and points the renderable at the
  // copy, so later writes change this instance's values. The offset moves on even when nothing is
  // copied, which keeps it in step with the sizes counted in GetCreateInfo.
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    const Graphics::Effect* fx = rend->geom ? rend->geom->effect : nullptr;
    const u32 size = fx ? static_cast<u32>(fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE)) : 0;
    at = Align(at, 16);
    if (size && rend->paramData) {
      std::memcpy(paramMem + at, rend->paramData, size);
      rend->paramData = reinterpret_cast<Graphics::ParamData*>(paramMem + at);
    }
    at += size;
  }
  // Has to follow the loop above, since it writes through rend->paramData, which must lead to the
  // instance's own copy by then.
  ApplyInstanceParams(a, false);
  FillProjectShadow(a, info);
  rend3DFlags = info.cloneSrc ? info.cloneSrc->rend3DFlags : 0;

  const ModelPrototypeAsset* pa = protoEnt->GetAsset();
  const u16 lightMask = pa ? static_cast<u16>(pa->lightMask) : 0;
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    rend->parentInstance = this;
    // The prototype's mask value is a number, not a bit set: 0 adds the lowest four bits, and 1 to
    // 16 adds the single bit n - 1, so 5 adds 0x10. A larger value adds nothing. Bits the
    // renderable already has are kept.
    u16 mask = rend->lightState.lightMask;
    if (lightMask == 0)
      mask |= 0xF;
    else if (lightMask <= 16)
      mask |= static_cast<u16>(1u << (lightMask - 1));
    rend->SetLightMask(mask);
    rend->SetViewAttrib(rend->viewAttrib);
    rend->SetViewportVisibleMask(0x200F0000u);
    const Graphics::Material* m = rend->geom ? rend->geom->material : nullptr;
    const u16 mflags = m ? m->materialFlags : 0;
    // Only renderables whose material has flag bit 0 set take the light kit.
    if (lightKitEnt && (mflags & 1)) rend->SetLightKit(&lightKitEnt->lightKit.data);
    if (!temporary) {
      rend->projectShadowList = projectShadowList;
      rend->projectShadowCount = projectShadowCount;
    }
    const u16 sf = a.shadowFlags;
    u32 flags = rend->projectShadowFlags;
    // Entry k of the first table turns into entry k of the second. Shadow flags of 0x9 set 0x80
    // and 0x2000, so 0x2080 is added to what the renderable had. Bit 0x4 has no entry, because it
    // selects the space filter below.
    const u16 from[6] = {0x1, 0x2, 0x8, 0x10, 0x20, 0x40};
    const u32 to[6] = {0x80, 0x100, 0x2000, 0x4000, 0x8000, 0x4};
    for (int k = 0; k < 6; ++k)
      if (sf & from[k]) flags |= to[k];
    rend->SetProjectShadowFlag(flags);
    if ((sf & 0x4) || (mflags & (0x8 | 0x100))) rend->SetViewAttribSpaceFilter(6, 7);
    rend->InitLocalColorMultiplier();
    rend->AdjustAlphaMultiplier();
    rend->rend3DFlags = rend3DFlags;
  }

  // Customisers.
  alloc.PushAlign(16);
  // The table has one element per activation counted in GetCreateInfo; the instance data is pushed
  // after it, piece by piece.
  renderCustomizers = static_cast<CustomizerPair*>(
      alloc.Push(static_cast<int>(sizeof(CustomizerPair)) * info.validRenderCustomizerCount));
  int n = 0;
  EntityManager* mgr = GetEntityManager();
  ForEachCustomizer(a, p, [&](const PackCustomizerInfo& pair, const ModelInstanceParamData* first, int m) {
    EntityHandleBase* h = mgr ? mgr->FindHandle(pair.customizerUID) : nullptr;
    // Repeats the tests made while sizing, so a pair refused there gets no entry here. The bound
    // on n below keeps the table from being overrun.
    if (!h || !h->GetEntity() || !IsCustomizerKind(h->typeID)) return;
    auto* e = static_cast<RenderCustomizerBaseEntity*>(h->GetEntity());
    for (int j = 0; j < m && n < info.validRenderCustomizerCount; ++j) {
      alloc.PushAlign(16);
      // The handle is stored beside the entity because Deactivate needs it to give the activation
      // back.
      renderCustomizers[n++] = CustomizerPair{e->CreateInstanceData(alloc, this, pair, first[j]), e, h};
    }
  });
  // The number of entries really filled; ApplyRenderCustomizers and Deactivate go by it, so they
  // never read an unset one.
  model.renderCustomizerCount = static_cast<u16>(n);
  textureBlend.Create(this);

  // The world transforms are committed before the renderables are attached, so none is attached
  // with a transform that was not yet worked out.
  model.CommitWorldTransformAttached();
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    if (temporary)
      rend->AttachTemporary(&DetachCallback);
    else
      rend->Attach();
  }
}

// Writes the asset's instance parameters into the renderables' own blocks, matching records to
// parameters by key. With checkDataMask a value is written only where the record's mask has its
// bit; Create passes false and so writes them all.
void ModelInstanceArticle::ApplyInstanceParams(const ModelInstanceAsset& a, bool checkDataMask) {
  const Graphics::ModelPrototype& p = protoEnt->modelProto;
  // Counts the texture slots handed out so far. Records come in a fixed order, so a record gets
  // the same slot on each call with the same asset.
  int t = 0;
  ForEachInstanceParamRecord(a, [&](const InstanceParamRecord& rec) {
    const ModelInstanceParamData* first = nullptr;
    const int m = p.InstanceParamLookup(rec.key, first);
    if (m <= 0) return;
    TextureResourceEntity* texture = nullptr;
    // The first match decides whether the record carries a texture, and all its matches share the
    // one reference taken here.
    if (first->paramType == Graphics::PARAM_SAMPLER && rec.d >= 1) {
      const u64 uid = (u64{rec.words[0]} << 32) | rec.words[1];
      if (uid && t < paramCargo.textureCount) {
        paramCargo.textureEnts[t].Take(uid, "ModelInstance", a.modelPrototypeID);
        texture = paramCargo.textureEnts[t++].Get();
      }
    }
    bool misfitReported = false;
    for (int j = 0; j < m; ++j) {
      const ModelInstanceParamData& d = first[j];
      if (d.rendIndex >= model.GetRenderableCount()) continue;
      Graphics::Renderable* rend = model.GetRenderable(d.rendIndex);
      const Graphics::Effect* fx = rend->geom ? rend->geom->effect : nullptr;
      if (!fx || !rend->paramData || d.paramIndex >= fx->params[Graphics::EXPOSURE_RENDERABLE].count) {
        OSReport("ModelInstance %016llx: instance parameter %u of renderable %u is not in its effect\n",
                 static_cast<unsigned long long>(a.modelPrototypeID.Get()), static_cast<unsigned>(d.paramIndex),
                 static_cast<unsigned>(d.rendIndex));
        continue;
      }
      // A value in a sampler's slot would be drawn with as a texture's
      // address, a sampler elsewhere as values, and values past their slot
      // run into the next one: such a match is left as it was.
      const Graphics::ParamFormat& slot = fx->params[Graphics::EXPOSURE_RENDERABLE].formats[d.paramIndex];
      char why[160];
      const bool sampler = d.paramType == Graphics::PARAM_SAMPLER;
      // The record holds rec.d + 1 words of four bytes, so rec.d of 3 asks the slot for 16 bytes.
      if (!ShaderEntity::ParamCargo::SlotFits(sampler, 4 * (rec.d + 1), slot, d.paramIndex, why, sizeof why)) {
        // One record can match many renderables; only its first misfit is reported, while each
        // misfit is skipped.
        if (!misfitReported)
          OSReport("ModelInstance %016llx: instance parameter %016llx of renderable %u not applied: %s\n",
                   static_cast<unsigned long long>(a.modelPrototypeID.Get()), static_cast<unsigned long long>(rec.key),
                   static_cast<unsigned>(d.rendIndex), why);
        misfitReported = true;
        continue;
      }
      const u16 offset = slot.offset;
      const u32 blockSize = static_cast<u32>(fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE));
      if (sampler) {
        // A sampler record needs four words: two for the texture uid, then the context word and
        // the mipmap bias. A shorter one, or a slot reaching past the block, is skipped.
        if (offset + sizeof(Graphics::SamplerParam) > blockSize || rec.d < 3) continue;
        Graphics::Sampler s = rend->paramData->Get<Graphics::Sampler>(offset);
        // The mask's bit 0 guards only the texture; the two context values are written either way.
        // A uid of zero, or a texture that could not be had, sets the sampler's texture to null.
        if (!checkDataMask || (rec.mask & 1)) s.texture = texture ? texture->GetTexture() : nullptr;
        s.context.wad = rec.words[2];
        s.context.mipmaplodbias = Platform::LoadBE<float>(&rec.words[3]);
        rend->paramData->Set<Graphics::Sampler>(offset, s);
        continue;
      }
      for (u32 k = 0; k <= rec.d; ++k) {
        if (offset + 4 * (k + 1) > blockSize) break;
        // Bit k of the mask guards word k. With rec.d of 2 and a mask of 5, words 0 and 2 are
        // written, at offset and offset + 8, and word 1 keeps its value.
        if (checkDataMask && !(rec.mask & (u64{1} << k))) continue;
        // Stored in big-endian order whatever the host's own byte order is.
        Platform::StoreBE<u32>(rend->paramData->At(static_cast<u16>(offset + 4 * k)), rec.words[k]);
      }
    }
  });
}

void ModelInstanceArticle::FillProjectShadow(const ModelInstanceAsset& a, const CreateInfo& info) {
  if (info.cloneSrc) {
    for (int i = 0; i < projectShadowCount && i < info.cloneSrc->projectShadowCount; ++i) {
      projectShadowList[i] = info.cloneSrc->projectShadowList[i];
      // The settings are copied but the cache mark is not: the clone starts with none, so it does
      // not use the source's.
      projectShadowList[i].projectShadowCache = Graphics::ProjectShadowData::kNoCache;
    }
    return;
  }
  const ModelPrototypeAsset* pa = protoEnt->GetAsset();
  Graphics::ProjectShadowData& s = projectShadowList[0];
  s.Init();
  u32 colour = 0;
  if (pa) {
    // The asset's override comes first, then the prototype's depth, then the default of 10. Only
    // values above zero count: an override of 0 and a prototype depth of 4 give 4.
    const float depth = a.shadowMaxDepthOverride > 0.0f ? float(a.shadowMaxDepthOverride)
                        : pa->shadowMaxDepth > 0.0f       ? float(pa->shadowMaxDepth)
                                                          : kDefaultCastDepth;
    s.shadowCastDepth = depth;
    s.shadowPriority = pa->shadowPriority;
    s.shadowCastStartDepth = pa->shadowStartDepth;
    s.shadowCastBlurDepth = pa->shadowBlurDepth;
    s.shadowBlurRadius = pa->shadowBlurRadius;
    s.shadowMinBlur = pa->shadowMinBlur;
    s.shadowMaxBlur = pa->shadowMaxBlur;
    s.shadowDirectionType = pa->shadowDirectionType;
    s.shadowDynamicLit = pa->shadowDynamicLit != 0;
    s.shadowMaxPitchSin = pa->shadowMaxPitchSin;
    s.shadowHeightRange = pa->shadowHeightRange;
    s.shadowHeightScale = pa->shadowHeightScale;
    colour = pa->shadowColor;
  } else {
    s.shadowCastDepth = a.shadowMaxDepthOverride > 0.0f ? float(a.shadowMaxDepthOverride) : kDefaultCastDepth;
  }
  const Vuva::MultiShadowInfo* directions = nullptr;
  u32 directionCount = 0;
  // Applied in order, so where both overrides set a field the second wins. Each field has its own
  // value for "not set": a zero low byte for the colour, a negative number for priority and start
  // depth, 0.1 or less for the blur radius, and zero for the rest.
  for (const Vuva::ShadowSettings* o : info.shadowOverride) {
    if (!o) continue;
    if (o->shadowColor & 0xFF) colour = o->shadowColor;
    if (o->shadowPriority >= 0) s.shadowPriority = static_cast<u8>(o->shadowPriority);
    if (o->shadowStartDepth >= 0.0f) s.shadowCastStartDepth = o->shadowStartDepth;
    if (o->shadowBlurRadius > 0.1f) s.shadowBlurRadius = o->shadowBlurRadius;
    if (o->shadowMinBlur) s.shadowMinBlur = static_cast<u16>(o->shadowMinBlur);
    if (o->shadowMaxBlur) s.shadowMaxBlur = static_cast<u16>(o->shadowMaxBlur);
    if (o->shadowHeightRange != 0.0f) s.shadowHeightRange = o->shadowHeightRange;
    if (o->shadowHeightScale != 0.0f) s.shadowHeightScale = o->shadowHeightScale;
    if (o->multiShadow.count) directions = o->multiShadow.data.Get(), directionCount = o->multiShadow.count;
  }
  // The top three bytes become red, green and blue from 0 to 1, so 0xFF at the top gives 1.0. The
  // low byte only told whether an override's colour counts; the opacity is fixed at 0.88.
  s.shadowColor = Math::Vector4(static_cast<float>(colour >> 24) / 255.0f,
                                static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xFF) / 255.0f, 0.88f);
  for (int i = 0; i < projectShadowCount; ++i) {
    Graphics::ProjectShadowData& r = projectShadowList[i];
    if (i > 0) r = s;
    const Vuva::MultiShadowInfo none{};
    // An entry beyond the listed directions uses a zeroed one, which keeps the direction type
    // already set and gives a zero vector.
    const Vuva::MultiShadowInfo& dir = directions && static_cast<u32>(i) < directionCount ? directions[i] : none;
    if (dir.shadowDirectionType) r.shadowDirectionType = dir.shadowDirectionType;
    r.shadowVec = Math::Vector(dir.shadowVector[0], dir.shadowVector[1], dir.shadowVector[2]);
  }
}

// --- Per frame -------------------------------------------------------------------------------

void ModelInstanceArticle::SetTransform(const Math::Matrix43& m) {
  if (!Valid()) return;
  bool moved = false;
  for (int r = 0; r < 3 && !moved; ++r)
    for (int c = 0; c < 4 && !moved; ++c) moved = std::fabs(m.v[r][c] - model.rootTransform.v[r][c]) > 1e-5f;
  if (moved) {
    model.rootTransform = m;
    model.XformSetDirty(0);
  }
  // Runs even when the root did not move.
  model.CommitWorldTransformAttached();
}

void ModelInstanceArticle::ApplyRenderCustomizers(u32 mask) {
  for (int i = 0; i < model.renderCustomizerCount; ++i) {
    CustomizerPair& c = renderCustomizers[i];
    const unsigned tid = c.renderCustomizerEntity->typeID;
    // A customiser runs when its type id shares at least one bit with the mask. An entry without
    // instance data is skipped.
    if ((tid & mask) && c.instanceData) c.renderCustomizerEntity->Apply(c.instanceData);
  }
}

void ModelInstanceArticle::AmendViewportVisibleMask(u32 mask) {
  for (int r = 0; Valid() && r < model.GetRenderableCount(); ++r) model.GetRenderable(r)->AmendViewportVisibleMask(mask);
}

int ModelInstanceArticle::GetJointNameAliasIndex(const char* name) const {
  return GetJointNameAliasIndex(xStrHash(name));
}

int ModelInstanceArticle::GetJointNameAliasIndex(u32 hash) const {
  if (!Valid()) return -1;
  const Graphics::ModelPrototype& p = protoEnt->modelProto;
  // A binary search, so the prototype's jointNameMap must be sorted by ascending hash. An empty
  // map starts with hi at -1, skips the loop and answers -1, as an unknown hash does.
  int lo = 0, hi = p.jointNameMapCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const u32 h = p.jointNameMap[mid].jointNameHash;
    if (h == hash) return static_cast<int>(p.jointNameMap[mid].jointIndex);
    if (h < hash)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// --- Texture blend ------------------------------------------------------------------------------

void ModelInstanceArticleTextureBlend::Create(ModelInstanceArticle* article) {
  *this = ModelInstanceArticleTextureBlend();
  modelInstArt = article;
}

void ModelInstanceArticleTextureBlend::ResetTextureBlend() {
  // Only the blend factor goes back to 0; the textures bound by the blend stay in their samplers.
  SetTextureBlendFactor(0.0f);
  blendTime = 0.0f;
  // A negative time marks the blend as idle, and UpdateTextureBlend then returns at once.
  blendTimeCurrent = -1.0f;
  targetTextureUID = 0;
}

void ModelInstanceArticleTextureBlend::StartTextureBlend(float time, float start, float end, u64 diffuseUID,
                                                          u64 specularUID) {
  // In this form blendTimeCurrent counts down from time to below zero. The factor first changes at
  // the next UpdateTextureBlend.
  blendTime = blendTimeCurrent = time;
  blendStart = start;
  blendEnd = end;
  // Zero selects the straight blend in UpdateTextureBlend; without this a curve from an earlier
  // blend would still drive it.
  curveUID = 0;
  SetTextureParamFromUID(diffuseUID, specularUID, true);
}

void ModelInstanceArticleTextureBlend::StartTextureBlend(u64 curve, u64 diffuseUID, u64 specularUID) {
  // In the curve form blendTimeCurrent counts up from 0 and is the position on the curve.
  blendTime = blendTimeCurrent = 0.0f;
  blendStart = blendEnd = 0.0f;
  curveUID = curve;
  SetTextureParamFromUID(diffuseUID, specularUID, true);
}

void ModelInstanceArticleTextureBlend::UpdateTextureBlend() {
  if (blendTimeCurrent < 0.0f) return;
  const float dt = Globals::ReadDT();
  if (curveUID) {
    const GradientCurveHooks& c = GetGradientCurveHooks();
    const void* curve = c.find ? c.find(curveUID) : nullptr;
    // A curve that cannot be found leaves time and factor alone, so the blend goes on once the
    // curve is there.
    if (!curve) return;
    SetTextureBlendFactor(c.evaluate(curve, blendTimeCurrent));
    // The value at the current position is set before the end is tested. Once the curve's last x
    // is reached, the reset brings the factor back to 0 within the same call.
    if (blendTimeCurrent >= c.maxX(curve) - 1e-5f)
      ResetTextureBlend();
    else
      blendTimeCurrent += dt;
    return;
  }
  // With time 2, start 0 and end 1, a first step of 0.5 leaves 1.5 and gives (2 - 1.5) / 2 = 0.25.
  // A step past zero lands on blendEnd exactly, and the negative time then stops further updates.
  // The test of blendTime keeps a blend of no length from dividing by zero.
  blendTimeCurrent -= dt;
  float f = blendEnd;
  if (blendTimeCurrent >= 0.0f && blendTime != 0.0f)
    f = blendStart + (blendEnd - blendStart) * (blendTime - blendTimeCurrent) / blendTime;
  SetTextureBlendFactor(f);
}

void ModelInstanceArticleTextureBlend::SetTextureBlendFactor(float f) {
  // Curve values and the caller's start and end may lie outside 0 to 1; what reaches the
  // renderables does not.
  f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  if (!modelInstArt || !modelInstArt->Valid()) return;
  Graphics::Model& m = modelInstArt->model;
  for (int r = 0; r < m.GetRenderableCount(); ++r) m.GetRenderable(r)->SetTextureBlendFactor(f);
}

void ModelInstanceArticleTextureBlend::SetTextureParamFromUID(u64 diffuseUID, u64 specularUID, bool blend) {
  EntityManager* mgr = GetEntityManager();
  // Looks textures up without activating their handles or keeping a reference. A texture that is
  // not loaded counts as missing, and whoever starts a blend must see that it stays loaded while
  // bound.
  auto textureOf = [mgr](u64 uid) -> Graphics::Texture* {
    EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
    Entity* e = h ? h->GetEntity() : nullptr;
    return e && Util::IsType(h->typeID, Util::RTTID_Texture) ? static_cast<TextureResourceEntity*>(e)->GetTexture()
                                                              : nullptr;
  };
  Graphics::Texture* diffuse = textureOf(diffuseUID);
  // Without a diffuse texture nothing is bound, not even a specular one that was found.
  if (!diffuse || !modelInstArt || !modelInstArt->Valid()) return;
  Graphics::Texture* specular = textureOf(specularUID);
  Graphics::Model& m = modelInstArt->model;
  auto assign = [](Graphics::Renderable* r, const char* name, Graphics::Texture* t) {
    const Graphics::Effect* fx = r->geom ? r->geom->effect : nullptr;
    const u16 h = fx ? fx->FindParam(Graphics::EXPOSURE_RENDERABLE, name) : Graphics::kNoParam;
    if (h == Graphics::kNoParam || !r->paramData) return;
    // The sampler is read, given the new texture and written back whole, so its context settings
    // stay as they were. An effect without the named parameter is passed over.
    Graphics::Sampler s = r->paramData->Get<Graphics::Sampler>(h);
    s.texture = t;
    r->AmendEffectParam<Graphics::Sampler>(h, s);
  };
  for (int r = 0; r < m.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = m.GetRenderable(r);
    // A blend binds to the second pair of maps and leaves the first in place, so the factor can
    // move between them; otherwise the first pair is replaced. The specular map is changed only
    // when one was found.
    if (specular) assign(rend, blend ? "specularMap1" : "specularMap", specular);
    assign(rend, blend ? "diffuseMap1" : "diffuseMap", diffuse);
  }
  targetTextureUID = diffuseUID;
}

// --- Teardown --------------------------------------------------------------------------------

void ModelInstanceArticle::Detach() {
  if (!Valid()) return;
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    Graphics::Renderable* rend = model.GetRenderable(r);
    // Renderables that are not attached are passed over, so a second call does no harm.
    if (rend->Attached()) rend->Detach();
  }
}

void ModelInstanceArticle::Destroy() {
  if (Valid() && model.modelProto) model.Destroy();
}

void ModelInstanceArticle::Deactivate() {
  if (!Valid()) return;
  paramCargo.Deactivate();
  // One Deactivate per pair balances the one activation per match made in GetCreateInfo. The count
  // is then cleared so that no handle is given back twice.
  for (int i = 0; i < model.renderCustomizerCount; ++i) renderCustomizers[i].handle->Deactivate(Util::Referrer(this));
  model.renderCustomizerCount = 0;
  // The cache's texture was activated in the cache's own name, so it is given back with the cache
  // as referrer, not the article. The cache's memory is not freed here.
  if (simpleShadowCachePtr && simpleShadowCachePtr->textureHandle)
    simpleShadowCachePtr->textureHandle->Deactivate(Util::Referrer(simpleShadowCachePtr));
  if (simpleShadowCachePtr) simpleShadowCachePtr->textureHandle = nullptr;
  if (lightKitHandle) lightKitHandle->Deactivate(Util::Referrer(this));
  lightKitHandle = nullptr;
  lightKitEnt = nullptr;
  // The prototype is given back last, after all that was set up from it.
  protoHandle->Deactivate(Util::Referrer(this));
  protoHandle = nullptr;
  protoEnt = nullptr;
}

void ModelInstanceArticle::DeferDestroy() {
  // The model must go first: Destroy works through model.modelProto, and Deactivate gives up the
  // hold on the prototype it belongs to.
  Destroy();
  Deactivate();
}

void ModelInstanceArticle::DetachCallback(Graphics::Node* node) {
  auto* r = static_cast<Graphics::Renderable*>(node);
  if (r->scene) r->scene->RemoveRenderable(r);
  // Runs the destructor alone and frees nothing, because the renderable was built in memory handed
  // to Create. It leaves its scene first, so the scene keeps no pointer to a destroyed object.
  r->~Renderable();
}

}  // namespace World
