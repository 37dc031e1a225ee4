// Basic 3-D entities: one placed model instance at a fixed transform, built
// from its asset when the handle is first activated and, when the asset asks
// for it, shown in the world's primary scene. Every live one is on
// World::g_basic3DList, in creation order.
//
//   handle->Activate(Util::Referrer(this));    // Vuva::Basic3D::Create builds the model
//   auto* b = static_cast<World::Basic3DEntity*>(handle->GetEntity());
//   if (b->modelValid) b->UpdateRender();      // the render customisers, once a frame
//   handle->Deactivate(Util::Referrer(this));  // hides, destroys and frees the model and the entity
//
// Main thread only.
#pragma once

#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Shared/Container/EmbeddedList.h"

namespace Vuva {
struct Basic3D;
}
namespace Graphics {
class Scene;
}

namespace World {

// The world's main 3-D scene, into which world entities are shown; set by
// the game's engine module. Null until then.
struct WorldPrivate {
  static Graphics::Scene* primaryScene;
};

// Placed objects add nothing to an entity.
class SpatialEntity : public Entity {
 public:
  using Entity::Entity;
};

class Basic3DEntity : public SpatialEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Basic3D;
  using ReincarnateCB = void (*)(u64 assetUID, void* context);

  // Made by Vuva::Basic3D::Create, from the global heap, with its model
  // built from the asset.
  explicit Basic3DEntity(EntityHandleBase* handle);
  ~Basic3DEntity() override;

  void Deactivate() override { DeferDestroy(); }
  bool Hook() override { return true; }
  // The render customisers of a built model, all kinds.
  void UpdateRender() override;

  // Sizes, allocates and builds the model instance; shows it when
  // hackVisible and places it at startMat.
  void CreateModel(const Vuva::Basic3D* asset);
  // Off the list, the model torn down, then the entity freed.
  void DeferDestroy();
  // Hidden, detached and destroyed; the instance's holds given back.
  void DeferDestroyModel();
  // The model's block freed, protoHandle cleared, reincarnateCB called.
  void DestroyModel();

  EmbeddedListNode basic3DListNode{};
  Graphics::Scene* scene = nullptr;
  Math::Matrix43 startMat;
  int spaceFilterBit = 0;
  int spaceFilterMask = 0;
  Graphics::Viewport::VisibilityMask visibleMask = Graphics::Viewport::VISIBILITY_MASK_DEFAULT;
  bool visibleMaskSet = false;
  bool hackVisible = false;
  bool modelValid = false;
  u64 lastPickID = 0;
  u8* modelMem = nullptr;
  int modelMemSize = 0;
  ModelInstanceArticle modelArt;
  EntityHandleBase* protoHandle = nullptr;
  ReincarnateCB reincarnateCB = nullptr;
  void* reincarnateCtxt = nullptr;
};

// The entity is not standard-layout; its list node's offset is still fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using Basic3DList = EmbeddedList<Basic3DEntity, offsetof(Basic3DEntity, basic3DListNode)>;
#pragma GCC diagnostic pop
extern Basic3DList g_basic3DList;

}  // namespace World
