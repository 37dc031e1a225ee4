/*
 * Keeps the registered materials and effects and, when either set changes, rebuilds the tables the
 * renderer draws from. Refresh first lets AssignKeys number the shader references, then
 * BuildTables lists the passes of each effect, sorts the passes of all materials together and
 * writes the resulting bucket numbers and keys into per-material pass tables. The keys must come
 * first because the pass tables copy them. The tables lie one after another in a single fixed
 * buffer that each rebuild overwrites, so pointers into it are cleared or renewed at the same
 * time. AddSpecialRefs later uses the buckets of marker entries that were sorted along with the
 * passes.
 */
#include "Engine/Graphics/MaterialDepot.h"

#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Util/PoolArray.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>

namespace Graphics {

MaterialDepot* MaterialDepot::instance = nullptr;

// Without a depot the call does nothing, and the material is not picked up later unless it is
// attached again.
void Material::RenderAttach() {
  if (MaterialDepot* d = MaterialDepot::GetInstance()) d->AddMaterial(this);
}

void Material::RenderDetach() {
  if (MaterialDepot* d = MaterialDepot::GetInstance()) d->RemoveMaterial(this);
}

namespace {

// The list is a ring through its head, so adding at the back needs no test for an empty list. The
// same code serves effect and material links.
template <typename L>
void LinkBack(L& head, L& node) {
  node.next = &head;
  node.prev = head.prev;
  head.prev->next = &node;
  head.prev = &node;
}

// A null next marks a node as unlisted; the Add and Remove methods test exactly that to ignore
// repeated calls.
template <typename L>
void Unlink(L& node) {
  node.prev->next = node.next;
  node.next->prev = node.prev;
  node.prev = node.next = nullptr;
}

constexpr int kBufferBytes = MaterialDepot::kBufferWords * 4;

// Arguments are converted to unsigned 64-bit, so a negative signed value compares as a huge one
// and sorts last.
int Compare(u64 a, u64 b) { return a < b ? -1 : a > b ? 1 : 0; }
template <typename T>
int ComparePtr(const T* a, const T* b) {
  return Compare(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

// The stages a technique draws for an opacity variant.
int StagesOf(const Effect& e, int isAlpha, int out[2]) {
  // Only the opaque variant gets a depth-first stage. It is listed before colour, so its passes
  // also come first in the tables built from this order.
  if (e.RequiresDepthFirst() && isAlpha == 0) {
    out[0] = Shader::RENDER_STAGE_DEPTH_FIRST;
    out[1] = Shader::RENDER_STAGE_COLOR;
    return 2;
  }
  out[0] = Shader::RENDER_STAGE_COLOR;
  return 1;
}

// The feature a level of detail draws for a feature set, or its first.
const Effect::Feature* FeatureOf(const Effect::LOD& lod, int featureSet) {
  const Effect::Feature* f = Effect::FindFeature(&lod, featureSet);
  return f ? f : (lod.featureCount > 0 ? &lod.features[0] : nullptr);
}

// Passes the feature tables of an effect can name.
int CountPasses(const Effect& e) {
  // Sizes the scratch array for BuildTables, so both must walk techniques, opacities, levels,
  // feature sets and stages alike. One technique with lodMax 0, no depth-first stage and a
  // two-pass feature counts 2 opacities * 4 feature sets * 2 passes = 16.
  int n = 0;
  for (int j = 0; j < e.GetTechniqueCount(); ++j) {
    const Effect::Technique& t = *e.GetTechnique(j);
    for (int k = 0; k < 2; ++k) {
      int stages[2];
      const int ns = StagesOf(e, k, stages);
      for (int m = 0; m <= t.lodMax; ++m)
        for (int b = 0; b < 4; ++b)
          for (int si = 0; si < ns; ++si) {
            if (!e.IsStageSupported(j, stages[si])) continue;
            if (const Effect::Feature* f = FeatureOf(t.stages[stages[si]].lods[m], b)) n += f->passCount;
          }
    }
  }
  return n;
}

// The render-state list of a render mode, for ordering.
int CompareRenderModes(const RenderMode* a, const RenderMode* b) {
  // Modes are compared by content, so two separate objects with the same state list are equal, and
  // a null mode equals one with no states.
  if (a == b) return 0;
  const int na = a ? a->renderStateCount : 0, nb = b ? b->renderStateCount : 0;
  if (na != nb) return na < nb ? -1 : 1;
  for (int i = 0; i < na; ++i) {
    const RenderState::StateDelta& da = a->renderStates[i];
    const RenderState::StateDelta& db = b->renderStates[i];
    if (int c = Compare(da.id, db.id)) return c;
    if (int c = Compare(da.priority, db.priority)) return c;
    if (int c = Compare(da.value, db.value)) return c;
  }
  return 0;
}

// Orders shader references so that equal ones become neighbours and can share a key in AssignKeys.
// Here shaderRefKey is still the reference's index within its effect, not the finished key.
int CompareRefs(const ShaderRefEntry& a, const ShaderRefEntry& b) {
  const Effect::ShaderRef& ra = a.effect->GetShaderRef(static_cast<int>(a.shaderRefKey));
  const Effect::ShaderRef& rb = b.effect->GetShaderRef(static_cast<int>(b.shaderRefKey));
  const int ta = ra.shader ? ra.shader->GetType() : 0, tb = rb.shader ? rb.shader->GetType() : 0;
  if (ta != tb) return ta < tb ? -1 : 1;
  // Other shader types are told apart by address, effect and index, so two different references
  // never tie. Generic shaders are compared by id and contents instead, so references from
  // different effects can be equal.
  if (ta != Node::T_GenericShader) {
    if (int c = ComparePtr(ra.shader, rb.shader)) return c;
    if (int c = ComparePtr(a.effect, b.effect)) return c;
    return Compare(a.shaderRefKey, b.shaderRefKey);
  }
  const auto* ga = static_cast<const GenericShader*>(ra.shader);
  const auto* gb = static_cast<const GenericShader*>(rb.shader);
  if (int c = Compare(ga->id, gb->id)) return c;
  if (int c = Compare(a.shaderRefKey, b.shaderRefKey)) return c;
  for (int x = 0; x < EXPOSURE_COUNT; ++x) {
    const int n = ra.paramCount[x];
    // The counts are compared first, so both index and offset arrays hold n items when the loops
    // below read them.
    if (int c = Compare(n, rb.paramCount[x])) return c;
    for (int i = 0; i < n; ++i)
      if (int c = Compare(ra.paramIndices[x][i], rb.paramIndices[x][i])) return c;
    for (int i = 0; i < n; ++i)
      if (int c = Compare(ra.paramOffsets[x][i], rb.paramOffsets[x][i])) return c;
  }
  return CompareRenderModes(ra.renderMode, rb.renderMode);
}

// Occlude and opaque passes count as one layer in the sort, so stage, sort order and shader decide
// their order instead of the layer.
bool SharesOccludeOrOpaque(u8 a, u8 b) {
  auto oo = [](u8 l) { return l == SPACE_LAYER_OCCLUDE || l == SPACE_LAYER_OPAQUE; };
  return oo(a) && oo(b);
}

u8 SortMethodOf(u8 layer, u8 stage) {
  switch (layer) {
    case SPACE_LAYER_OCCLUDE:
      return stage == Shader::RENDER_STAGE_DEPTH_FIRST ? SORT_NEAREST_FIRST : SORT_NONE;
    case SPACE_LAYER_TRANSPARENT:
      return SORT_FARTHEST_FIRST;
    case SPACE_LAYER_UI:
      return SORT_Z_TRANSLATION;
    case SPACE_LAYER_DECAL:
      return SORT_SUBMISSION;
    default:
      return SORT_NONE;
  }
}

using Entry = MaterialDepot::PreprocessEntry;

// Sorts e[lo] to e[hi], both included. Moving only past strictly greater entries keeps tied ones
// in their order.
void InsertionSort(Entry* e, int lo, int hi, const DefaultOrderComparator& cmp) {
  for (int i = lo + 1; i <= hi; ++i) {
    const Entry v = e[i];
    int j = i - 1;
    while (j >= lo && cmp(v, e[j]) < 0) {
      e[j + 1] = e[j];
      --j;
    }
    e[j + 1] = v;
  }
}

}  // namespace

bool ShaderRefEntry::operator<(const ShaderRefEntry& o) const { return CompareRefs(*this, o) < 0; }

// Defines draw order and buckets at once: entries that compare as 0 end up in the same bucket.
// Depth-first passes precede all others, then layer, stage and sort order decide, and the
// remaining tests group passes that share state.
int DefaultOrderComparator::operator()(const Entry& a, const Entry& b) const {
  constexpr u8 kDepthFirst = Shader::RENDER_STAGE_DEPTH_FIRST;
  if (a.stageID != b.stageID && (a.stageID == kDepthFirst || b.stageID == kDepthFirst))
    return a.stageID == kDepthFirst ? -1 : 1;
  if (a.layer != b.layer && !SharesOccludeOrOpaque(a.layer, b.layer)) return a.layer < b.layer ? -1 : 1;
  if (a.stageID != b.stageID) return a.stageID < b.stageID ? -1 : 1;
  if (a.sortorder != b.sortorder) return a.sortorder < b.sortorder ? -1 : 1;
  // These passes are ordered by depth when drawn, so they must share a bucket; separating them by
  // shader or material would fix an order that ignores depth.
  if ((a.stageID == kDepthFirst && a.layer == SPACE_LAYER_OCCLUDE) || a.layer == SPACE_LAYER_TRANSPARENT ||
      a.layer == SPACE_LAYER_UI)
    return 0;
  // Checkpoints never tie with passes above; among themselves by number.
  if (!a.material || !b.material) return !a.material && !b.material ? Compare(a.checkPoint, b.checkPoint) : (a.material ? 1 : -1);
  // The pass index comes before the shader, so within a layer and sort order the first passes of
  // all materials are drawn before any second pass.
  if (a.passIndex != b.passIndex) return a.passIndex < b.passIndex ? -1 : 1;
  const bool ka = a.GetEffect()->IsKnockoutEffect(), kb = b.GetEffect()->IsKnockoutEffect();
  if (ka != kb) return ka ? -1 : 1;
  if (int c = ComparePtr(a.GetShader(), b.GetShader())) return c;
  if (int c = ComparePtr(a.GetEffect(), b.GetEffect())) return c;
  if (a.shaderHandle != b.shaderHandle) return a.shaderHandle < b.shaderHandle ? -1 : 1;
  if (int c = ComparePtr(a.GetRenderMode(), b.GetRenderMode())) return c;
  // The same material can still tie with itself, when several levels or feature sets use the same
  // shader handle and pass index; those passes share a bucket.
  return ComparePtr(a.material, b.material);
}

// An iterative quicksort that leaves ranges of up to 7 entries to InsertionSort, then numbers the
// buckets. Since the loop continues with the smaller side, each waiting range at least halves what
// is left, so 64 stack slots are enough for any int count.
void MaterialDepot::DefaultSortFunction(Entry* e, int count) {
  const DefaultOrderComparator cmp;
  struct Range {
    int lo, hi;
  } stack[64];
  int sp = 0;
  if (count > 1) stack[sp++] = {0, count - 1};
  while (sp > 0) {
    int lo = stack[sp - 1].lo, hi = stack[sp - 1].hi;
    --sp;
    while (hi - lo + 1 > 7) {
      const int mid = lo + (hi - lo) / 2;
      // Ordering the first, middle and last entries leaves one no greater than the pivot at lo and
      // one no smaller at hi, which stops both scans inside the range.
      if (cmp(e[mid], e[lo]) < 0) std::swap(e[mid], e[lo]);
      if (cmp(e[hi], e[lo]) < 0) std::swap(e[hi], e[lo]);
      if (cmp(e[hi], e[mid]) < 0) std::swap(e[hi], e[mid]);
      // The pivot is copied because the swaps below may move the entry it came from.
      const Entry pivot = e[mid];
      int i = lo, j = hi;
      while (i <= j) {
        while (cmp(e[i], pivot) < 0) ++i;
        while (cmp(pivot, e[j]) < 0) --j;
        if (i <= j) std::swap(e[i++], e[j--]);
      }
      // The larger side waits on the stack; the smaller is sorted next.
      if (j - lo < hi - i) {
        if (i < hi) stack[sp++] = {i, hi};
        hi = j;
      } else {
        if (lo < j) stack[sp++] = {lo, j};
        lo = i;
      }
    }
    InsertionSort(e, lo, hi, cmp);
  }
  // Numbering starts at 1, which leaves 0 free to mean that no bucket exists. Three sorted entries
  // of which the first two tie get 1, 1, 2.
  for (int i = 0; i < count; ++i)
    e[i].bucketIndex = static_cast<u16>(i == 0 ? 1 : e[i - 1].bucketIndex + (cmp(e[i - 1], e[i]) != 0 ? 1 : 0));
}

MaterialDepot::MaterialDepot() {
  effects.prev = effects.next = &effects;
  materials.prev = materials.next = &materials;
}

void MaterialDepot::AddMaterial(Material* m) {
  if (m->listNode.next) return;
  m->listNode.owner = m;
  LinkBack(materials, m->listNode);
  ++materialCount;
  dirty = true;
}

void MaterialDepot::RemoveMaterial(Material* m) {
  if (!m->listNode.next) return;
  Unlink(m->listNode);
  // The pass table lies in the depot's buffer, which the next rebuild overwrites, so a material
  // that has left must not keep pointing at it.
  m->matLookup = nullptr;
  --materialCount;
  dirty = true;
}

void MaterialDepot::AddEffect(Effect* e) {
  if (e->listNode.next) return;
  e->listNode.owner = e;
  LinkBack(effects, e->listNode);
  ++effectCount;
  dirty = true;
}

void MaterialDepot::RemoveEffect(Effect* e) {
  if (!e->listNode.next) return;
  Unlink(e->listNode);
  e->depotLodFeat = nullptr;
  e->depotPreprocess = nullptr;
  e->depotPreprocessCount = 0;
  --effectCount;
  dirty = true;
}

// Cheap to call when nothing has changed. If BuildTables gives up for lack of scratch memory, the
// dirty flag stays set and the next call tries again.
void MaterialDepot::Refresh(Util::PoolArray<Scene*>& scenes) {
  if (!dirty) return;
  if (effectCount == 0) return;  // stays dirty until an effect comes
  AssignKeys();
  BuildTables(scenes);
}

// Gives equal references the same key and different ones rising keys in sorted order. The low 8
// bits hold the index within the effect, bit 8 tells whether material parameters exist, and the
// ordinal counts up from bit 9.
void MaterialDepot::AssignKeys() {
  int refTotal = 0;
  for (Effect::DepotLink* l = effects.next; l != &effects; l = l->next) refTotal += l->owner->GetShaderRefCount();
  Util::StackPoolArray<ShaderRefEntry> refs(refTotal, eMemMgrTag_Graphics);
  if (refTotal > 0 && refs.Capacity() == 0) {
    OSReport("MaterialDepot: no scratch stack for %d shader references; keys kept\n", refTotal);
    return;
  }
  // The entry's key field carries the plain index, through which CompareRefs finds the reference
  // again.
  for (Effect::DepotLink* l = effects.next; l != &effects; l = l->next)
    for (int i = 0; i < l->owner->GetShaderRefCount(); ++i) refs.PushBack(ShaderRefEntry{l->owner, static_cast<u32>(i)});
  std::sort(refs.begin(), refs.end());
  u32 ordinal = 512, typePart = 0, base = 0;
  for (int i = 0; i < refs.Size(); ++i) {
    const ShaderRefEntry& e = refs[i];
    Effect::ShaderRef& ref = e.effect->GetShaderRef(static_cast<int>(e.shaderRefKey));
    const u32 params = ref.MaterialCounts() ? 256u : 0u;
    if (i == 0) {
      base = ordinal | params;
    } else if (refs[i - 1] < e) {
      // The list is sorted, so an entry not greater than its neighbour equals it and keeps the
      // same base. Two equal references at index 3 without material parameters both get 512 + 3 =
      // 515; a different one after them with parameters at index 0 gets 1024 + 256 = 1280.
      ordinal += 512;
      const Effect::ShaderRef& prev = refs[i - 1].effect->GetShaderRef(static_cast<int>(refs[i - 1].shaderRefKey));
      const int prevType = prev.shader ? prev.shader->GetType() : 0, type = ref.shader ? ref.shader->GetType() : 0;
      // Each new shader type adds 2^26, which keeps the types apart above the ordinal bits.
      if (prevType != type) typePart += 0x4000000;
      base = ordinal | params | typePart;
    }
    // Writing the key here does not upset later comparisons, because CompareRefs reads the index
    // from the entry and not this field.
    ref.shaderRefKey = base | (e.shaderRefKey & 0xFF);
  }
}

void MaterialDepot::BuildTables(Util::PoolArray<Scene*>& scenes) {
  // Feature tables and preprocess lookups.
  int lookupTotal = 0;
  for (Effect::DepotLink* l = effects.next; l != &effects; l = l->next) lookupTotal += CountPasses(*l->owner);
  Util::StackPoolArray<EffectPreprocessLookup> lookups(lookupTotal, eMemMgrTag_Graphics);
  if (lookupTotal > 0 && lookups.Capacity() == 0) {
    OSReport("MaterialDepot: no scratch stack for %d passes; tables kept\n", lookupTotal);
    return;
  }
  u8* const bytes = reinterpret_cast<u8*>(buffer);
  int used = 0;
  for (Effect::DepotLink* l = effects.next; l != &effects; l = l->next) {
    Effect& e = *l->owner;
    // The old pointers are cleared first, so an effect skipped below has no tables and its
    // materials get no passes.
    e.depotLodFeat = nullptr;
    e.depotPreprocess = nullptr;
    e.depotPreprocessCount = 0;
    const int tableBytes = static_cast<int>(sizeof(EffectLodFeatureLookup)) * e.GetTechniqueCount();
    if (used + tableBytes > kBufferBytes) {
      OSReport("MaterialDepot: the feature tables of an effect with %d techniques do not fit; its materials draw "
               "nothing\n",
               e.GetTechniqueCount());
      continue;
    }
    auto* tables = reinterpret_cast<EffectLodFeatureLookup*>(bytes + used);
    std::memset(tables, 0, static_cast<size_t>(tableBytes));
    // Offsets in the feature table count from here, so they also index the pass table of each
    // material that uses this effect.
    const int first = lookups.Size();
    bool fits = true;
    for (int j = 0; j < e.GetTechniqueCount() && fits; ++j) {
      const Effect::Technique& t = *e.GetTechnique(j);
      for (int k = 0; k < 2 && fits; ++k) {
        int stages[2];
        const int ns = StagesOf(e, k, stages);
        for (int m = 0; m < 2 && fits; ++m)
          for (int b = 0; b < 4 && fits; ++b) {
            EffectLodFeatureLookup::Entry& entry = tables[j].data[m][b][k];
            // A level the technique lacks reuses the entry of its highest level, which is already
            // filled because levels are visited in rising order. With lodMax 0, level 1 names the
            // same passes as level 0.
            if (m > t.lodMax) {
              entry = tables[j].data[t.lodMax][b][k];
              continue;
            }
            const int offset = lookups.Size() - first;
            entry.offset = static_cast<u8>(offset);
            entry.hasDepthFirst = 0;
            entry.requireDepthFirst = e.RequiresDepthFirst() ? 1 : 0;
            for (int si = 0; si < ns; ++si) {
              const int s = stages[si];
              if (!e.IsStageSupported(j, s)) continue;
              const Effect::Feature* f = FeatureOf(t.stages[s].lods[m], b);
              for (int g = 0; f && g < f->passCount; ++g) {
                lookups.PushBack(EffectPreprocessLookup{static_cast<u8>(j), static_cast<u8>(m), static_cast<u8>(b),
                                                        static_cast<u8>(k), static_cast<u8>(s), static_cast<u8>(g),
                                                        static_cast<u8>(e.GetShader(f, g)), 0});
                if (s == Shader::RENDER_STAGE_DEPTH_FIRST) entry.hasDepthFirst = 1;
              }
            }
            const int count = lookups.Size() - first - offset;
            // Both values are stored as bytes. An entry at offset 250 with 10 passes is accepted
            // here, but the total of 260 is refused for each material below.
            if (offset > 255 || count > 255) fits = false;
            entry.count = static_cast<u8>(count);
          }
      }
    }
    if (!fits) {
      OSReport("MaterialDepot: an effect has more than 255 passes; its materials draw nothing\n");
      // Drops this effect's lookups. used has not advanced either, so the next effect writes over
      // the unfinished tables.
      lookups.size = first;
      continue;
    }
    e.depotLodFeat = tables;
    e.depotPreprocess = lookups.pool + first;
    e.depotPreprocessCount = lookups.Size() - first;
    used += tableBytes;
  }

  // Pass tables and preprocess entries.
  int passTotal = 0;
  for (Material::DepotLink* l = materials.next; l != &materials; l = l->next)
    if (const Effect* e = l->owner->effect; e && e->depotLodFeat) passTotal += e->depotPreprocessCount;
  Util::StackPoolArray<PreprocessEntry> entries(passTotal + kCheckpoints, eMemMgrTag_Graphics);
  if (entries.Capacity() == 0) {
    OSReport("MaterialDepot: no scratch stack for %d passes; tables kept\n", passTotal);
    return;
  }
  threadStackUsage = static_cast<u32>(sizeof(EffectPreprocessLookup) * static_cast<size_t>(lookupTotal) +
                                      sizeof(PreprocessEntry) * static_cast<size_t>(passTotal + kCheckpoints));
  maxThreadStackUsage = std::max(maxThreadStackUsage, threadStackUsage);

  // The markers' positions in this table are the checkpoint numbers that AddSpecialRefs uses.
  // Material sort orders run from 0 to 255, so -1 places a marker before and 32767 after the
  // passes of its stage and layer.
  static const struct {
    u8 stage, layer;
    s16 sortorder;
  } kCheck[kCheckpoints] = {
      {Shader::RENDER_STAGE_DEPTH_FIRST, 0, -1},  {Shader::RENDER_STAGE_DEPTH_FIRST, 255, 32767},
      {Shader::RENDER_STAGE_COLOR, 0, -1},        {Shader::RENDER_STAGE_COLOR, 0, 32767},
      {Shader::RENDER_STAGE_COLOR, SPACE_LAYER_DECAL, -1}, {Shader::RENDER_STAGE_COLOR, SPACE_LAYER_DECAL, 32767},
      {Shader::RENDER_STAGE_COLOR, 255, 32767},
  };
  for (int c = 0; c < kCheckpoints; ++c) {
    PreprocessEntry p{};
    p.material = nullptr;
    p.checkPoint = static_cast<s8>(c);
    p.stageID = kCheck[c].stage;
    p.layer = kCheck[c].layer;
    p.sortorder = kCheck[c].sortorder;
    p.bucketIndex = 0xFFFF;
    entries.PushBack(p);
  }
  for (Material::DepotLink* l = materials.next; l != &materials; l = l->next) {
    Material& m = *l->owner;
    // The old pass table has been or may be overwritten, so the pointer stays null unless a new
    // table fits.
    m.matLookup = nullptr;
    m.skipDepthFirst = 1;
    const Effect* e = m.effect;
    if (!e || !e->depotLodFeat) continue;
    const int n = e->depotPreprocessCount;
    // MaterialLookup declares a single pass, so the size is counted from where the passes start: 3
    // passes take 4 + 3 * 8 = 28 bytes.
    const int tableBytes = static_cast<int>(offsetof(MaterialLookup, passes) + sizeof(PassInfo) * static_cast<size_t>(n));
    if (n > 255 || used + tableBytes > kBufferBytes) {
      OSReport("MaterialDepot: material %016llX refused: its pass table of %d passes does not fit the depot's %d "
               "bytes\n",
               static_cast<unsigned long long>(m.originalMatID), n, kBufferBytes);
      continue;
    }
    m.matLookup = reinterpret_cast<MaterialLookup*>(bytes + used);
    std::memset(m.matLookup, 0, static_cast<size_t>(tableBytes));
    m.matLookup->numPasses = static_cast<u8>(n);
    used += (tableBytes + 3) & ~3;
    const RenderMode* rm = m.renderMode;
    // Shifts the signed sort order into 0 to 255 without changing its order: -128 becomes 0, 0
    // becomes 128 and 127 becomes 255. A material without a render mode sorts like order 0.
    const s16 sortorder = rm ? static_cast<s16>((rm->sortOrder + 128) & 0xFF) : 128;
    for (int i = 0; i < n; ++i) {
      const EffectPreprocessLookup& lu = e->depotPreprocess[i];
      PreprocessEntry p{};
      p.material = &m;
      p.checkPoint = -1;
      p.techIndex = lu.techIndex;
      p.lodIndex = lu.lodIndex;
      p.featureSet = lu.featureSet;
      p.stageID = lu.stageID;
      p.passIndex = lu.passIndex;
      p.shaderHandle = lu.shaderHandle;
      const RenderMode* shaderMode = e->GetRenderMode(lu.shaderHandle);
      s32 layer = SPACE_LAYER_OPAQUE;
      // The material's own layer wins over the shader's, and opaque is used when neither names
      // one.
      if (rm && rm->spaceLayer != SPACE_LAYER_INVALID)
        layer = rm->spaceLayer;
      else if (shaderMode && shaderMode->spaceLayer != SPACE_LAYER_INVALID)
        layer = shaderMode->spaceLayer;
      // The alpha variant has to blend over what is behind it, so it leaves the solid layers; a
      // pass in another layer, such as decals or UI, stays there.
      if (lu.isAlpha && (layer == SPACE_LAYER_OCCLUDE || layer == SPACE_LAYER_OPAQUE)) layer = SPACE_LAYER_TRANSPARENT;
      p.layer = static_cast<u8>(layer);
      p.sortorder = sortorder;
      // Sorting moves the entries, so each remembers the slot of the pass table its result belongs
      // to.
      p.passInfoIndex = static_cast<u16>(i);
      p.bucketIndex = 0xFFFF;
      entries.PushBack(p);
    }
  }
  bufferUsage = static_cast<u32>(used);
  maxBufferUsage = std::max(maxBufferUsage, bufferUsage);

  for (u16& c : bucketCheckpoints) c = 0;
  // A custom function must both sort the entries and set their bucketIndex; nothing after it
  // replaces the 0xFFFF they start with.
  if (customSortFunction)
    customSortFunction(entries.pool, entries.Size(), 0, 255);
  else
    DefaultSortFunction(entries.pool, entries.Size());

  for (const PreprocessEntry& p : entries) {
    if (!p.material) {
      bucketCheckpoints[p.checkPoint] = p.bucketIndex;
      continue;
    }
    Material& m = *p.material;
    PassInfo& pass = m.matLookup->passes[p.passInfoIndex];
    pass.bucket = p.bucketIndex;
    pass.shaderRefKey = m.effect->GetShaderRef(p.shaderHandle).shaderRefKey;
    pass.passIndex = p.passIndex;
    pass.sortMethod = SortMethodOf(p.layer, p.stageID);
    // The depth-first skip stays on unless the material has a colour pass in the occlude layer.
    if (p.layer == SPACE_LAYER_OCCLUDE && p.stageID == Shader::RENDER_STAGE_COLOR) m.skipDepthFirst = 0;
  }

  // Renderables already in the scenes hold pointers into the old tables, so each reference is
  // pointed at the new ones.
  for (Scene* s : scenes)
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < s->rendCounts[k]; ++i) {
        RenderableSceneRef& ref = s->rendLists[k][i];
        const Geometry* g = ref.rend->geom;
        const Material* m = g ? g->material : nullptr;
        ref.passes = m ? m->GetPasses() : nullptr;
        ref.sceneRefFlags = (ref.sceneRefFlags & ~SCENEREF_SKIP_DEPTH_FIRST) |
                            (m ? static_cast<u32>(m->skipDepthFirst & 1) << 3 : 0u);
        ref.UpdateTechnique();  // after the pass table: it settles the one-pass choice
      }

  // The preprocess lookups lived on the scratch stack.
  for (Effect::DepotLink* l = effects.next; l != &effects; l = l->next) l->owner->depotPreprocess = nullptr;
  dirty = false;
}

// Inserts the special draws at the markers' buckets. No pass shares a bucket with a marker in the
// default order, so such a draw falls cleanly between the passes before and after it.
void MaterialDepot::AddSpecialRefs(Util::PoolArray<RenderEntry>& entries) const {
  static const struct {
    u32 ref;
    int checkpoint;
  } kRefs[] = {
      {0xFC000E00, 1},  // RENDERREF_SSAO: end of the depth-first passes
      {0xFC000600, 4},  // RENDERREF_ALPHA_BLEND: start of the decal layer
      {0xFC000A00, 5},  // RENDERREF_DEBUG_SHADOW_DRAW: end of the decal layer
      {0xFC000800, 6},  // RENDERREF_ALPHA_RESET: the end
  };
  for (const auto& r : kRefs) {
    const u16 bucket = bucketCheckpoints[r.checkpoint];
    // Zero means no tables have been built yet, so there is no place in the order for this
    // reference.
    if (bucket == 0) continue;
    if (!entries.PushBack(RenderEntry{MakeBucketKey(bucket, 0, 0), nullptr, r.ref, 1.0f, 0})) {
      OSReport("MaterialDepot: the frame's render entries are full; special reference 0x%08X dropped\n", r.ref);
      // The remaining references are dropped too, since a full list has no room for them either.
      return;
    }
  }
}

}  // namespace Graphics
