// The image element: one textured quad drawn through an immediate prototype
// in the element's rectangle. Its corners' texture coordinates scroll with
// the motions' UV commands, its texture can be replaced, a brightened image
// draws with a per-frame render mode whose blend factor carries the
// brightness, it can follow a 3-D object on screen, and it can play a
// full-motion video into its rectangle.
//
//   zUIImage* image = ...;                         // made by the scene from its asset (type 254)
//   image->SetTexture(textureUID);                 // the quad's "diffuseMap" from now on
//   image->AttachTo3D(npc, 0, nullptr);            // the image's centre follows the model
//   image->PlayMovie(movieRecord);                 // "FMV\NTSC\<code>\<name>" into its rectangle
//
// The helpers at the end serve every drawn kind (images and box parts).
// Main thread only.
#pragma once

#include "Engine/Graphics/Renderable.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Game/UI/zUI.h"
#include "Shared/ImmediateRender/ImmediateRenderUIImage.h"

namespace Graphics {
struct D3DRECT;
class Material;
class RenderMode;
}  // namespace Graphics
namespace World {
class ImmediateInstanceArticle;
}

namespace Vuva {

struct UIVertex {
  BE<float> uCoordinate;
  BE<float> vCoordinate;
  BE<u32> color;  // RGBA, red in the top byte
};
static_assert(sizeof(UIVertex) == 12);

struct UICorners {
  UIVertex upperLeft;
  UIVertex lowerLeft;
  UIVertex lowerRight;
  UIVertex upperRight;
};
static_assert(sizeof(UICorners) == 48);

// The image's asset (248 bytes).
struct UI_Image {
  zUI ui;
  u8 pad0[8];
  World::ImmediateInstanceAsset ImmediateData;
  UICorners corners;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UI_Image) == 248 && offsetof(UI_Image, ImmediateData) == 176 &&
              offsetof(UI_Image, corners) == 192 && offsetof(UI_Image, EventLinksNew) == 240);

extern const Schema::Record kUICornersRecord;
extern const Schema::Record kUIImageRecord;

}  // namespace Vuva

namespace zUIImageEvents {
constexpr u32 UIChangeTexture = 0xC04C8953;
constexpr u32 PlayMovie = 0xEC3F0680;
constexpr u32 DetachUIImage = 0x66F7D170;
constexpr u32 AttachUIImage = 0xF2CB19D2;
}  // namespace zUIImageEvents

// The four corners as the quad builder takes them, with their colour and
// texture coordinates.
struct zUIImageCorners {
  ImmediateRenderUIImage::Corner upperLeft, lowerLeft, lowerRight, upperRight;
};

// May change the corners' texture coordinates before the quad is built.
using zUIImageUVCallback = void (*)(void* user, zUIImageCorners& corners);

class zUIImage : public zUI {
 public:
  struct ImageState {
    float offsetU = 0.0f;
    float offsetV = 0.0f;
  };

  explicit zUIImage(World::EntityHandleBase* handle) : zUI(handle) {}
  ~zUIImage() override;

  u64 GetSortKey() override;
  bool IsNonImage() override { return false; }
  void DoInit() override;
  void DoSetup() override { LoadingScreenSetup(); }
  void DoReset() override;
  void DoResetMotion() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoRender() override;
  void DoUpdate(float dt) override;
  void DoExit() override;
  void DoInitMotion() override;
  void DoApplyMotionFrame(const zUIMotionFrame& frame) override;

  // The set-up of DoSetup, also called by the loading screen.
  void LoadingScreenSetup();
  // The quad's "diffuseMap" becomes the texture (by texture uid, or its
  // handle); a texture that is not loaded changes nothing.
  void SetTexture(u64 textureUID);
  void SetTexture(World::EntityHandleBase* texture);
  void AttachTo3D(World::xJQEntity* entity, int bone, const xVec3* offset);
  void DetachFrom3D();
  // Queues the movie whose base name its record (size bytes) holds at byte
  // 64 on the background movie queue, into the image's screen rectangle.
  // Nothing without a record, for a name that does not end inside the
  // record or holds a path separator, or in a video mode other than NTSC
  // and PAL.
  void PlayMovie(const void* movieRecord, u32 size);
  // What PlayMovie queues on a screen of screenW x screenH pixels: the file
  // path and the pixel rectangle; false when nothing plays.
  bool MovieRequest(const void* movieRecord, u32 size, int screenW, int screenH, char* path, int pathSize,
                    Graphics::D3DRECT& dst) const;
  void SetUVCallback(zUIImageUVCallback callback, void* user) {
    customUVCallback = callback;
    customUVCallbackData = user;
  }

  const Vuva::UI_Image* Asset() const { return reinterpret_cast<const Vuva::UI_Image*>(asset); }

  ImageState currentImage;
  ImageState startMovementImage;
  u64 currentID = 0;
  zUIImageUVCallback customUVCallback = nullptr;
  void* customUVCallbackData = nullptr;
  World::EntityHandleBase* cachedImmediateProtoHandle = nullptr;
  World::ImmediateInstanceArticle* cachedImmediateArticle = nullptr;
  bool overrideTexture = false;
  u16 textureParamHandle = 0;
  Graphics::Sampler overrideSamplerData;
  Graphics::Material* material = nullptr;
  Graphics::RenderMode* brightRenderMode = nullptr;
  World::xJQEntity* attachedTo3D = nullptr;
  xVec3 attachedTo3DWorldOffset{0, 0, 0};
  int attachedToBone3D = 0;

 private:
  void FollowAttachment();
};

// The per-frame render mode of a brightened element: the material's render
// mode with its blend-factor change set to brightness - 256, in the update
// frame's memory and attached for this frame only. Null when the material
// has no render mode or its render mode no blend-factor change (the element
// then draws without brightening), or when the frame has no memory left.
Graphics::RenderMode* zUIBrightRenderMode(const Graphics::Material* material, u8 brightness);

// The texture override of an immediate prototype's first geometry: the
// handle of its "diffuseMap" parameter and that parameter's sampler with the
// texture set. False when the texture is not loaded or the parameter absent.
bool zUITextureOverride(World::EntityHandleBase* prototype, World::EntityHandleBase* texture, u16& paramHandle,
                        Graphics::Sampler& sampler);

// What the immediate quads of an element (an image, a box part) are drawn
// from: its prototype handle, geometry buffer, texture override and
// brightening.
struct zUIQuadSource {
  World::EntityHandleBase* protoHandle;
  World::ImmediateInstanceArticle* article;
  bool overrideTexture;
  u16 textureParamHandle;
  const Graphics::Sampler* overrideSampler;
  Graphics::RenderMode* brightRenderMode;
};

// One quad for this frame added to the primary scene: nothing without a
// prototype handle (activated when inactive) or a geometry buffer.
void zUIDrawQuad(const zUIQuadSource& source, const zUIImageCorners& corners, const Math::Matrix43& matrix,
                 u32 viewportMask);

// A geometry buffer for the prototype from the instance record, and the
// material of the prototype's first geometry; both null without a handle.
World::ImmediateInstanceArticle* zUICreateArticle(World::EntityHandleBase* handle,
                                                  const World::ImmediateInstanceAsset& data,
                                                  Graphics::Material*& material);
