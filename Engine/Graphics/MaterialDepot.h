// The one material depot: every material and effect attached to the render
// side registers with it. Whenever that set changes, Refresh (at the start
// of each frame's drawing) rebuilds a run key for every shader reference
// (equal for references that can be drawn in one run), each effect
// technique's level-of-detail feature table, and each material's pass table
// (draw bucket, depth-sort method and run key of every pass). Buckets come
// from one ordering of all passes of all materials, so sorting render
// entries by bucket draws the frame in a state-friendly order.
//
//   material.Attach();                                   // AddMaterial: dirty
//   depot->Refresh(Graphics::SceneGraph::scenesRender);  // rebuilt once
//   depot->AddSpecialRefs(entries);                      // after a space's gathering
#pragma once

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Util/PoolArray.h"
#include "Platform/Types.h"

namespace Graphics {

class Scene;
struct RenderEntry;

// A shader reference of a registered effect while keys are assigned.
struct ShaderRefEntry {
  Effect* effect;
  u32 shaderRefKey;  // while sorting: the shader-reference index
  bool operator<(const ShaderRefEntry& o) const;
};

class MaterialDepot {
 public:
  static constexpr int kCheckpoints = 7;
  static constexpr int kBufferWords = 10240;

  // One pass of a registered material, or one of the seven checkpoints of
  // the global pass order.
  struct PreprocessEntry {
    Material* material;  // null for a checkpoint
    s8 checkPoint;       // -1 for a pass
    u8 techIndex, lodIndex, featureSet, stageID, passIndex, shaderHandle, layer;
    s16 sortorder;
    u16 pad;
    u16 passInfoIndex;
    u16 bucketIndex;

    Effect* GetEffect() const { return material ? material->effect : nullptr; }
    Shader* GetShader() const { return GetEffect()->GetShaderObject(shaderHandle); }
    RenderMode* GetRenderMode() const { return GetEffect()->GetRenderMode(shaderHandle); }
  };
  using SortFunction = void (*)(PreprocessEntry* entries, int count, int, int);

  MaterialDepot();

  static MaterialDepot* GetInstance() { return instance; }
  static void SetInstance(MaterialDepot* d) { instance = d; }

  void AddMaterial(Material* m);
  void RemoveMaterial(Material* m);
  void AddEffect(Effect* e);
  void RemoveEffect(Effect* e);

  // Rebuilds keys and tables when a material or effect came or went, and
  // points every scene reference of the scenes at its tables. A material
  // whose pass table no longer fits the buffer (or whose effect's tables do
  // not) is refused with a report: it keeps no pass table and draws nothing.
  void Refresh(Util::PoolArray<Scene*>& scenes);

  // The default pass order: quicksort, then bucket numbers from 1.
  static void DefaultSortFunction(PreprocessEntry* entries, int count);

  // The special references tied to checkpoints whose bucket is known, each
  // as an entry that sorts before the passes of that bucket.
  void AddSpecialRefs(Util::PoolArray<RenderEntry>& entries) const;

  int MaterialCount() const { return materialCount; }
  int EffectCount() const { return effectCount; }

  SortFunction customSortFunction = nullptr;
  bool dirty = true;
  u16 bucketCheckpoints[kCheckpoints] = {0, 0, 0, 0, 0, 0, 0};
  u32 bufferUsage = 0, threadStackUsage = 0;
  u32 maxBufferUsage = 0, maxThreadStackUsage = 0;
  alignas(16) u32 buffer[kBufferWords] = {};

 private:
  // Sentinels of the two intrusive lists.
  Effect::DepotLink effects;
  Material::DepotLink materials;
  int effectCount = 0, materialCount = 0;

  void AssignKeys();
  void BuildTables(Util::PoolArray<Scene*>& scenes);

  static MaterialDepot* instance;
};

// Entry order of the default sort (negative: a first).
struct DefaultOrderComparator {
  int operator()(const MaterialDepot::PreprocessEntry& a, const MaterialDepot::PreprocessEntry& b) const;
};

}  // namespace Graphics
