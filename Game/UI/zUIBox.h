// The box element: a frame of nine immediate quads (four corners that keep
// their authored border size as the box is scaled, four sides that stretch
// along one axis and a centre that stretches along both), each part with its
// own prototype, texture coordinates and in-plane rotation. Sides and centre
// may repeat their texture in proportion to their length.
//
//   zUIBox* box = ...;                       // made by the scene from its asset (type 256)
//   box->SetTexture(zUIBox::Center, uid);    // one part's "diffuseMap"
//   box->SetWidth(400);                      // corners keep their size, the sides stretch
//
// Main thread only.
#pragma once

#include "Game/UI/zUIImage.h"

namespace Vuva {

// One of the nine parts (64 bytes).
struct BoxPart {
  enum Rotation : u32 { None = 0, Ninety = 1, OneEighty = 2, TwoSeventy = 3 };

  World::ImmediateInstanceAsset ImmediateData;
  BE<u32> color;  // not read
  BE<float> u1, v1, u2, v2, u3, v3, u4, v4;
  BE<u32> rotation;
  u8 enabled;
  u8 pad[7];
};
static_assert(sizeof(BoxPart) == 64 && offsetof(BoxPart, u1) == 20 && offsetof(BoxPart, v4) == 48 &&
              offsetof(BoxPart, rotation) == 52 && offsetof(BoxPart, enabled) == 56);

// The box's asset (792 bytes).
struct UI_Box {
  zUI ui;
  u8 pad0[8];
  BoxPart cornerUL, cornerUR, cornerLL, cornerLR, sideL, sideR, sideT, sideB, center;
  BE<float> borderWidth;
  BE<float> borderHeight;
  BE<float> widthPerUV;
  BE<float> heightPerUV;
  BE<float> centerWidthPerUV;
  BE<float> centerHeightPerUV;
  u8 scaleHSideUV;
  u8 scaleVSideUV;
  u8 scaleCenterUV;
  u8 stretchUVsOnMotionScale;
  u8 forceAlphaWrite;  // not read
  u8 pad1[3];
  LinkAsset EventLinksNew;

  const BoxPart& Part(int i) const { return (&cornerUL)[i]; }
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UI_Box) == 792 && offsetof(UI_Box, cornerUL) == 176 && offsetof(UI_Box, center) == 688 &&
              offsetof(UI_Box, borderWidth) == 752 && offsetof(UI_Box, centerHeightPerUV) == 772 &&
              offsetof(UI_Box, scaleHSideUV) == 776 && offsetof(UI_Box, forceAlphaWrite) == 780 &&
              offsetof(UI_Box, EventLinksNew) == 784);

extern const Schema::Record kBoxPartRecord;
extern const Schema::Record kUIBoxRecord;

}  // namespace Vuva

class zUIBox : public zUI {
 public:
  enum Part { UL = 0, UR, LL, LR, L, R, T, B, Center, kParts };

  explicit zUIBox(World::EntityHandleBase* handle) : zUI(handle) {}
  ~zUIBox() override;

  u64 GetSortKey() override { return asset ? static_cast<u64>(asset->base.id) : 0; }
  void DoInit() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoRender() override;
  void DoUpdate(float dt) override;
  void DoExit() override;

  // One part's "diffuseMap" (a part out of range or a texture not loaded
  // changes nothing).
  void SetTexture(int part, u64 textureUID);

  const Vuva::UI_Box* Asset() const { return reinterpret_cast<const Vuva::UI_Box*>(asset); }

  World::EntityHandleBase* cachedImmediateProtoHandle[kParts] = {};
  World::ImmediateInstanceArticle* cachedImmediateArticle[kParts] = {};
  Graphics::Material* material[kParts] = {};
  bool overrideTexture[kParts] = {};
  u16 textureParamHandle[kParts] = {};
  Graphics::Sampler overrideSamplerData[kParts];
  Graphics::RenderMode* brightRenderMode[kParts] = {};

 private:
  void RenderPart(int part, float left, float top, float right, float bottom, float fu, float fv);
  void FreeArticles();
};
