// Geometry entities: a geometry asset (one drawable mesh: its material,
// vertex streams and display list held in raw blobs, per-geometry and
// per-renderable parameters, bounds, level of detail and, for static
// meshes, a collision tree and silhouette tables) becomes an entity that
// owns the renderer's builder for it. Model prototypes collect the builders;
// model instances make their geometry and renderables through them. Every
// geometry entity is also entered in the one geometry depot, ordered by
// material and by model; geometries whose only texture is the fallback
// texture go to the depot's error trees.
//
//   World::EntityRef<World::StaticGeometryEntity> g;
//   if (g.Take(uid, "Model", myUid)) Graphics::Builder* b = g->GetBuilder();
//
// Also here: the vertex declaration entity.
#pragma once

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/EntityRef.h"
#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Primitive.h"
#include "Engine/Graphics/VertexDecl.h"
#include "Engine/Util/RTTID.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

namespace World {

struct GeometryAsset;
struct StaticGeometryAsset;
class MaterialEntity;

// The pipe's primitive for the asset's primitive kind (0 to 5), or 0 for a
// kind outside the table.
Graphics::PrimitiveType GeometryPrimitive(u8 prim);

class GeometryEntity : public Entity {
 public:
  // What the entity holds for its builder: the material, the raw blobs of
  // its streams and display list, and the two parameter cargos.
  struct BuilderData {
    int streamCount = 0;
    EntityRef<MaterialEntity> materialEnt;
    BlobRef* streamBlobs = nullptr;
    BlobRef indexBlob;
    ShaderEntity::ParamCargo geomParamCargo;
    ShaderEntity::ParamCargo rendParamCargo;
  };

  // Carried between reserving and creating the builder data.
  struct BuilderInfo {
    EntityRef<MaterialEntity> materialEnt;
    Graphics::Renderable::RenderAttrib viewAttrib;
    Graphics::ParamData* geomParamData = nullptr;
    Graphics::ParamData* rendParamData = nullptr;
    u16* indices = nullptr;
    int indexBufferSize = 0;
    Graphics::PrimitiveType primType = Graphics::PRIM_TRILIST;
    ShaderEntity::ParamCargo::CreateInfo geomParamCreateInfo;
    ShaderEntity::ParamCargo::CreateInfo rendParamCreateInfo;
    int geomParamSize = 0, rendParamSize = 0;
  };

  explicit GeometryEntity(EntityHandleBase* handle) : Entity(handle) {}

  virtual Graphics::Builder* GetBuilder() = 0;
  // Runs the destructor and frees the entity's block.
  virtual void Destroy() = 0;

  // Detaches the builder, gives back the material, blobs and textures, then
  // DeferDestroy.
  void Deactivate() override;
  // Out of the depot, then Destroy.
  void DeferDestroy();

  u64 originalMatID = 0;
  u64 modelProtoID = 0;
  u64 modelSelectID = 0;
  EmbeddedTreeNode mnode{};
  EmbeddedTreeNode gnode{};
  const void* matRTU = nullptr;
  BuilderData builderData;
  bool isErrorMaterial = false;
  bool inErrorTrees = false;  // which pair of depot trees holds the entity

 protected:
  // First step: the material (activated into info) and the sizes of the
  // two cargos and parameter blocks. False when the material is missing, or
  // when a geometry or renderable parameter is not of the kind its format's
  // slot holds (ShaderEntity::ParamCargo::KindsFit, reported).
  static bool ReserveBuilderData(const GeometryAsset& asset, u64 uid, BuilderInfo& info);
  // Lays the builder data's parts out after the entity's own: the stream
  // references, the two cargos and the two parameter blocks.
  struct DataLayout {
    u32 streamBlobs, geomCargo, rendCargo, geomParams, rendParams;
  };
  static DataLayout LayOutBuilderData(BlockLayout& l, const GeometryAsset& asset, const BuilderInfo& info);
  // Second step, in the entity's block: takes the stream and index blobs,
  // the material from info, fills and loads both parameter blocks. False
  // when a named blob is not loaded or does not hold its stream.
  bool CreateBuilderData(u8* block, const DataLayout& at, const GeometryAsset& asset, BuilderInfo& info);
  void ReleaseBuilderData();
};

class StaticGeometryEntity : public GeometryEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_StaticGeometry;

  explicit StaticGeometryEntity(EntityHandleBase* handle);
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // Gives the collision tree its vertex offsets back, destroys and frees.
  void Destroy() override;

  Graphics::Builder* GetBuilder() override { return &builder; }

  u32 memSize = 0;
  Graphics::StaticBuilder builder;
  Math::CollKDTree* collTree = nullptr;  // the asset's, while fixed against the vertices
  const void* collVertices = nullptr;
};

class SkinGeometryEntity : public GeometryEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_SkinGeometry;

  explicit SkinGeometryEntity(EntityHandleBase* handle);
  // Null (reported, everything given back) when a part is missing, a static
  // stream or the position stream is not there, or the skinned builder
  // refuses the mesh.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Destroy() override;

  Graphics::Builder* GetBuilder() override { return &builder; }

  u32 memSize = 0;
  Graphics::SkinBuilder builder;
};

class GeometryDepot {
 public:
  struct ByMaterial {
    int operator()(const GeometryEntity* a, const GeometryEntity* b) const;
  };
  struct ByModel {
    int operator()(const GeometryEntity* a, const GeometryEntity* b) const;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  using MatTree = EmbeddedTreeAVL<GeometryEntity, ByMaterial, offsetof(GeometryEntity, mnode)>;
  using GeoTree = EmbeddedTreeAVL<GeometryEntity, ByModel, offsetof(GeometryEntity, gnode)>;
#pragma GCC diagnostic pop

  // The keys from the material and the asset; the error trees when the
  // geometry's only texture is the fallback texture.
  void AddGeometry(GeometryEntity* e, const GeometryAsset& asset);
  // Out of the pair of trees it is in (only where it is the entity held).
  void RemoveGeometry(GeometryEntity* e);

  MatTree treeMat, treeMatError;
  GeoTree treeGeo, treeGeoError;
  static GeometryDepot g_inst;
};

class VertexDeclEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_VertexDecl;

  explicit VertexDeclEntity(EntityHandleBase* handle);
  // More than eight streams make no entity (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  Graphics::VertexDecl vertexDecl;
  u8 streamCount = 0;
};

}  // namespace World
