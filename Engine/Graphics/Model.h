// Models: a prototype describes a model once (the builder of each geometry,
// which geometry each renderable draws, the tree of child transforms,
// reference sub-models, parts, instance parameters, joint names and an
// optional skeleton); a model is one instance of it, built inside one block
// of memory the caller provides, with its own geometries, renderables, world
// transforms and joint buffers.
//
//   proto.Create(builders, rendGeomMap, childMats, childParents, rendXformMap, nullptr, 2, 3, 4, 0, ...);
//   void* mem = Allocate(proto.createSize, proto.createAlign);
//   proto.CreateModel(model, mem, proto.createSize, world, false, nullptr);
//   model.Show(&scene);
//   model.SetRootTransform(world);              // per frame: mark what moved
//   model.CommitWorldTransformAttached();       // world matrices down the tree
//   model.Hide(&scene);
//   model.Destroy();
#pragma once

#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/BigEndian.h"

namespace Math {
class CollKDTree;
struct Vector4;
}  // namespace Math

namespace World {
class CollisionMeshEntity;
class Entity;
}  // namespace World

namespace Graphics {

class Builder;
class Geometry;
class Scene;
class Skeleton;
class Texture;

// A per-frame buffer of a model: an array, the next buffer of its ring and
// the update frame it was taken for.
template <typename T>
struct ModelFrameBuffer {
  T* data;
  ModelFrameBuffer* next;
  u32 updateFrame;
};
using ModelXformBuffer = ModelFrameBuffer<RenderableTransform>;
using ModelJointBuffer = ModelFrameBuffer<Math::Matrix43>;
using ModelMorphWeightBuffer = ModelFrameBuffer<float>;

enum TextureSwapType : int { TEXTURE_SWAP_DIFFUSE = 0 };

class ModelPrototype;

class Model {
 public:
  void Create(ModelPrototype* proto, Geometry** geoms, Renderable** renderables, const Math::Matrix43& rootTransform,
              ModelXformBuffer* xformBuf, RenderableTransform* refChildXforms, ModelJointBuffer* jointBuf,
              ModelMorphWeightBuffer* morphBuf, u32* dirtyBits, Math::Matrix43* childTransforms);
  // Every renderable goes back to its builder, then every geometry; the
  // memory block stays the caller's.
  void Destroy();

  // Nothing when every stored row equals mat's within 1e-5; otherwise the
  // root transform becomes mat and is marked dirty.
  void SetRootTransform(const Math::Matrix43& mat);
  const Math::Matrix43& GetRootTransform() const { return rootTransform; }

  void XformSetDirty(int i);
  bool XformIsDirty(int i) const { return (xformDirtyBits[i >> 5] & (1u << (i & 31))) != 0; }
  void DirtyTransformBitsSet();
  void DirtyTransformBitsClean();
  // The world matrix of every changed transform and of everything below it,
  // handed to the renderables of the ranges that changed; the marks cleared.
  void CommitWorldTransformAttached();
  // out[0 .. childTransformCount]: the world matrix of every transform, the
  // changed ones computed afresh, without committing them.
  void CalcWorldChildTransforms(Math::Matrix43* out);
  // The local matrix of child transform i (1 to childTransformCount).
  Math::Matrix43 GetChildTransform(int i) const;
  // Writes the local matrix of child transform i into the model's own
  // matrices; false (nothing written) for a model that shares its
  // prototype's matrices or an index outside them.
  bool SetChildTransform(int i, const Math::Matrix43& local);
  bool HasOwnChildTransforms() const { return childTransforms != nullptr; }

  // Shown in a scene: every renderable not already in it is added.
  // Registers the prototype's whole-model collision for shadows.
  void Show(Scene* scene);
  // Every shown renderable leaves its scene; the prototype's collision
  // leaves the scene's shadow records.
  void Hide(Scene* scene);
  // The renderables of one part (the first definition of that part number);
  // nothing for a part number at or past the part count.
  void ShowPart(Scene* scene, int part);
  void HidePart(Scene* scene, int part);

  void AmendLODScale(float s);
  void DisableLOD();

  // This update frame's joint buffer: the ring moves on (changed = true)
  // the first time it is asked in a frame.
  Math::Matrix43* NextJointMatrices(bool& changed);
  // The current joint buffer, without moving the ring; null without a
  // skeleton.
  Math::Matrix43* GetJointMatrices() const { return joints ? joints->data : nullptr; }
  // The same for the morph weights.
  float* NextMorphWeights(bool& changed);
  float* GetMorphWeights() const { return morphWeights ? morphWeights->data : nullptr; }

  // The diffuse texture of every renderable whose material's original id is
  // materialId (0: every renderable), through its "diffuseMap" sampler.
  void SwapTexture(TextureSwapType type, Texture* texture, u64 materialId);
  // The same with the texture of a loaded texture entity.
  void SwapTexture(TextureSwapType type, u64 textureId, u64 materialId);

  int GetRenderableCount() const { return renderableCount; }
  Renderable* GetRenderable(int i) const { return renderables[i]; }
  Geometry* GetGeometry(int i) const { return geoms[i]; }
  int GetVisibleCount() const { return visibleCount; }
  int GetPartCount() const;
  int GetChildTransformCount() const { return childTransformCount; }
  ModelPrototype* GetPrototype() const { return modelProto; }
  // The committed world transform of transform index i.
  const RenderableTransform& GetWorldTransform(int i) const;

  Math::Matrix43 rootTransform;
  u16 visibleCount = 0;
  u16 childTransformCount = 0;
  u16 renderableCount = 0;
  u16 renderCustomizerCount = 0;
  Renderable** renderables = nullptr;
  Geometry** geoms = nullptr;
  ModelXformBuffer* xforms = nullptr;
  ModelJointBuffer* joints = nullptr;
  ModelMorphWeightBuffer* morphWeights = nullptr;
  ModelPrototype* modelProto = nullptr;
  // The model's own local matrices (a segmented model's copy or the
  // caller's), or null: the prototype's loaded matrices.
  Math::Matrix43* childTransforms = nullptr;
  const BE<u16>* childTransformParents = nullptr;
  const BE<u16>* renderableTransformMap = nullptr;
  RenderableTransform* refModelInstanceChildXforms = nullptr;
  u16 dirtyRefChildTransformCount = 0;
  u16 dirtyNonRefChildTransformCount = 0;
  u32* xformDirtyBits = nullptr;

 private:
  void ShowRenderable(Scene* scene, Renderable* r);
  void HideRenderable(Renderable* r);
  const World::ModelPartDefinition* FindPart(int part) const;
  // The parent of transform i (1 to childTransformCount) and the world
  // matrix committed for it.
  int ParentOf(int i) const { return childTransformParents[i - 1]; }
  RenderableTransform& Committed(int i) const;
};

class ModelPrototype {
 public:
  struct ReferenceModelEntry {
    struct Instance {
      s32 rootTransformIndex;
      s32 collFilter;
    };
    u64 id;
    World::CollisionMeshEntity* collMesh;
    Instance* instances;
    u16 numChildTransforms;
    u16 numInstances;
    u16 childTransformOffset;
    u16 numRenderables;
    u16 firstRenderableOffset;
  };

  // Stores the arrays (loaded data stays where it is), counts the reference
  // instances and their transforms, clears the whole-model collision, then
  // works out the instance size. The maps are checked first: a geometry
  // without a builder, a renderable naming a geometry or transform past the
  // counts, a transform whose parent does not come before it or a part past
  // the renderables refuses the prototype (false, with a report); a refused
  // prototype makes no instances.
  bool Create(Builder** builders, const BE<u16>* renderableGeomMap, const Math::Matrix43POD* childTransforms,
              const BE<u16>* childTransformParents, const BE<u16>* renderableTransformMap,
              ReferenceModelEntry* refModelEntries, int geomCount, int renderableCount, int nonRefChildTransformCount,
              int refModelCount, int instanceParamCount, const BE<u64>* instanceParamKey,
              const World::ModelInstanceParamData* instanceParamData,
              const World::ModelPartDefinition* modelPartDefinitions, int modelPartCount,
              const World::ModelJointNameMap* jointNameMap, int jointNameMapCount,
              const World::ModelConnectTri* connectTriList, int connectTriCount, Skeleton* skeleton,
              bool segmentedModel);
  // createSize and createAlign: the bytes and alignment one instance needs.
  void InitCreateModelSize();
  // One instance in the caller's block of createSize bytes aligned to
  // createAlign; false (nothing built, with a report) when the block is too
  // small or misaligned. A temporary model's geometries are attached for
  // this frame only. childTransforms (optional) are the instance's own local
  // matrices.
  bool CreateModel(Model& model, void* memory, int size, const Math::Matrix43& rootTransform, bool temporary,
                   Math::Matrix43* childTransforms);
  // How many consecutive entries carry the key id (0 when none); data is
  // the first of them.
  int InstanceParamLookup(u64 id, const World::ModelInstanceParamData*& data) const;
  // The whole-model collision tree with its box and sphere (loaded data).
  void SetAllCollTree(const Math::CollKDTree* tree, const BE<float>* aabb, const BE<float>* sphere);

 private:
  bool Check() const;

 public:

  int GetGeometryCount() const { return geomCount; }
  int GetRenderableCount() const { return renderableCount; }
  int GetNonRefTransformCount() const { return nonRefTransformCount; }
  int GetModelPartCount() const { return modelPartCount; }
  int GetChildTransformCount() const { return nonRefTransformCount + refTransformCount; }
  Builder* GetBuilder(int i) const { return builders[i]; }
  // The local matrix of child transform i (1 to GetChildTransformCount).
  Math::Matrix43 GetChildTransform(int i) const { return Math::Matrix43(childTransforms[i - 1]); }

  Builder** builders = nullptr;
  const BE<u16>* renderableGeomMap = nullptr;
  const Math::Matrix43POD* childTransforms = nullptr;
  const BE<u16>* childTransformParents = nullptr;
  const BE<u16>* renderableTransformMap = nullptr;
  u32 instanceParamCount = 0;
  const BE<u64>* instanceParamKey = nullptr;
  const World::ModelInstanceParamData* instanceParamData = nullptr;
  const World::ModelPartDefinition* modelPartDefinitions = nullptr;
  ReferenceModelEntry* refModelEntries = nullptr;
  u16 geomCount = 0, renderableCount = 0, nonRefTransformCount = 0, modelPartCount = 0, refInstanceCount = 0,
      refModelCount = 0, refTransformCount = 0, jointNameMapCount = 0;
  const World::ModelJointNameMap* jointNameMap = nullptr;
  u16 connectTriCount = 0;
  const World::ModelConnectTri* connectTriList = nullptr;
  Skeleton* skeleton = nullptr;
  bool valid = false;  // the maps were checked
  const Math::CollKDTree* allCollTree = nullptr;
  const BE<float>* allCollAABB = nullptr;    // lower x, y, z, upper x, y, z
  const BE<float>* allCollSphere = nullptr;  // centre, radius
  s32 createSize = 0;
  s32 createAlign = 0;
  bool segmentedModel = false;
};

// The texture of a texture entity, registered by the entity layer that owns
// texture entities; without one, swapping by id does nothing.
using EntityTextureFunction = Texture* (*)(World::Entity* entity);
void SetEntityTextureFunction(EntityTextureFunction f);
// The texture of a texture entity through the registered function; null
// without one.
Texture* EntityTexture(World::Entity* entity);

}  // namespace Graphics
