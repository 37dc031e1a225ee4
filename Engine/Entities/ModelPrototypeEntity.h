// The model prototype entity: a loaded model prototype asset gathers the
// geometry entities it names, merges the prototypes it references, copies
// the transform hierarchy and renderable maps out of the asset and hands
// everything to a Graphics::ModelPrototype, the shared description every
// model instance is built from. It also owns the prototype's light-sector
// data and hooks up its whole-model collision tree. The entity and all its
// arrays live in one block sized before anything is built.
//
//   World::EntityRef<World::ModelPrototypeEntity> proto;
//   if (proto.Take(uid, "Model", myUid)) proto->GetModelPrototype()->CreateModel(...);
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Util/RTTID.h"

namespace World {

class SkeletonBlobEntity;
struct ModelPrototypeAsset;

class ModelPrototypeEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Model;

  explicit ModelPrototypeEntity(EntityHandleBase* handle);
  // Null (everything taken given back, reported) when a geometry or
  // reference is not loaded, the skeleton is missing or the prototype's maps
  // do not hold together.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // Gives back every geometry, reference run, the skeleton and the
  // collision vertices, then DeferDestroy.
  void Deactivate() override;
  // Detaches the light sectors when there are any, then Destroy.
  void DeferDestroy();
  // Gives the collision tree its vertex offsets back, destroys and frees.
  void Destroy();

  Graphics::ModelPrototype* GetModelPrototype() { return &modelProto; }
  const ModelPrototypeAsset* GetAsset() const;
  // The geometry handles (own, then merged), geomCount of them.
  EntityHandleBase* const* GeometryHandles() const { return geomHandles; }

  u32 memSize = 0;
  int refModelActivated = 0;
  Graphics::ModelPrototype modelProto;
  SkeletonBlobEntity* skelBlob = nullptr;
  Entity* collmeshBlob = nullptr;  // never set here
  Graphics::LightSectorData lightSectorData;

 private:
  struct Layout;
  void Release();

  EntityHandleBase** geomHandles = nullptr;
  EntityHandleBase** runHandles = nullptr;
  EntityHandleBase* skelHandle = nullptr;
  int geomHandleCount = 0;
  BlobRef collVertices;  // the raw blob the whole-model tree's vertices lie in
  Math::CollKDTree* collTree = nullptr;
};

// The uid of the raw blob holding the vertices of a prototype's whole-model
// collision tree: 0x3000 ORed into the upper word (a uid without an upper
// word is widened first: its top byte becomes the upper word).
u64 ModelCollisionVerticesUID(u64 prototype);

}  // namespace World
