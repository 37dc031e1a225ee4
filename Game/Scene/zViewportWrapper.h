// Viewport wrappers and viewport textures. A wrapper puts one of the twelve
// viewport records to use from scene data: a picture-in-picture rectangle
// on the screen or a render-to-texture view, looking through a scene camera
// or a direction object. "Visible" and "Invisible" show and hide it, the
// set-position event moves its rectangle, "SetModelGroupVisibility" picks
// which models it draws. A viewport texture only keeps its record.
//
//   w->Setup();                          // at scene set-up
//   zEntEvent(w, 0x27858BA2);            // "Visible": the record shows
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace World {
class DTRViewportEntity;
}
namespace Graphics {
class Renderable;
}
class xGroup;
class zDirection;
struct zViewport;

namespace Vuva {

enum eViewportRenderType : u32 {
  eViewportRenderType_PictureInPicture = 0,
  eViewportRenderType_RenderToTexture = 1,
};

struct xCamAsset;

struct ViewportWrapperAsset {
  xBaseAsset base;
  u8 RenderTypeHead[8];
  union {
    struct {
      BE<float> Left, Top, Right, Bottom;  // fractions of the screen
    } PictureInPicture;
    BE<u64> ViewportEntity;  // render to texture: the target entity's uid
  } RenderTypeUnion;
  u8 pad0[8];
  BE<u64> CameraID;
  BE<u32> ProjectionType;
  BE<float> NearPlane, FarPlane;
  BE<s32> ViewportIdx;  // record index plus 1
  BE<u32> RenderType;   // eViewportRenderType
  u8 TrackCamera;
  u8 EnableSorting;
  u8 Pad2, Pad3;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ViewportWrapperAsset) == 88 && offsetof(ViewportWrapperAsset, RenderTypeUnion) == 24 &&
              offsetof(ViewportWrapperAsset, CameraID) == 48 && offsetof(ViewportWrapperAsset, ViewportIdx) == 68 &&
              offsetof(ViewportWrapperAsset, RenderType) == 72 && offsetof(ViewportWrapperAsset, TrackCamera) == 76 &&
              offsetof(ViewportWrapperAsset, EventLinksNew) == 80);

struct ViewportTexture {
  xBaseAsset base;
  BE<float> Location[3];
  BE<float> Direction[3];
  BE<float> FOV, AspectRatio, NearPlane, FarPlane;
  BE<u64> Texture;
  BE<u64> ViewportTextureOnlyGroup;
  BE<u64> DefaultAndViewportTextureGroup;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ViewportTexture) == 88 && offsetof(ViewportTexture, Texture) == 56 &&
              offsetof(ViewportTexture, EventLinksNew) == 80);

extern const Schema::Record kViewportWrapperRecord;
extern const Schema::Record kViewportTextureRecord;

// The event records the wrapper reads.
struct SetModelGroupVisibility {
  u32 actionType = 0;
  u64 group = 0;
  bool shadowsFlag = false;
};

}  // namespace Vuva

class zViewportWrapper : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 163;

  enum RenderableFlagAction {
    RenderableFlagAction_Clear = 0,
    RenderableFlagAction_Overwrite = 1,
    RenderableFlagAction_Add = 2,
    RenderableFlagAction_Remove = 3,
  };

  zViewportWrapper(World::EntityHandleBase* handle, const Vuva::ViewportWrapperAsset* asset);
  // A record that this wrapper showed last forgets it.
  ~zViewportWrapper() override;

  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);

  void Init(const Vuva::ViewportWrapperAsset* asset);
  void Setup();
  void Reset();
  void DebugReset();
  void Show();
  void Hide();
  void SetViewportPosition(float left, float top, float right, float bottom);
  void SetModelGroupVisibility(const Vuva::SetModelGroupVisibility* params);
  void OverwriteModelGroup(RenderableFlagAction action, xGroup* group, bool shadowsFlag);
  // The group's item uids (count of them); null and 0 without a group.
  const BE<u64>* GetModelGroupUIDs(xGroup* group, unsigned int& count) const;
  void GetModelGroupFlags(unsigned int& vizFlags, unsigned int& extraFlags, bool shadowsFlag) const;
  static void UpdateRenderableFlag(RenderableFlagAction action, Graphics::Renderable* rend, unsigned int vizFlags,
                                   unsigned int extraFlags);

  const Vuva::ViewportWrapperAsset* asset = nullptr;
  const Vuva::xCamAsset* cameraAsset = nullptr;
  World::DTRViewportEntity* dtrViewport = nullptr;
  zViewport* viewport = nullptr;
  int currentViewportIndex = 0;
  int cameraType = 0;  // 0 none, 1 a direction object, 2 a camera switched on
  zDirection* direction = nullptr;

 private:
  bool IsRenderToTexture() const;
};

class zViewportTexture : public World::xJQEntity {
 public:
  zViewportTexture(World::EntityHandleBase* handle, const Vuva::ViewportTexture* asset);

  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Init(const Vuva::ViewportTexture* asset);
  void DebugReset();

  const Vuva::ViewportTexture* mAsset = nullptr;
  void* mTexture = nullptr;
  xGroup* mGroup = nullptr;
  int mCloudKey = 0;
};
