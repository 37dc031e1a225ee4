// Flash movies drawn into textures of the world. A ScaleformToTexture ties
// one texture to the uid of the movie that fills it; while it is in a scene,
// every frame has the Flash host draw that movie into the embedded frame
// buffer and copies the picture into the texture at full size with alpha.
// ScaleformInternalEntity is the render side's front for the Flash host's
// movie operations: it makes and drops movie definitions through the Flash
// coordinator; drawing, playing and stopping reach the Flash host through
// hooks its movie views register (FrameHooks::flashDisplay, FlashHostHooks).
//
//   Graphics::ScaleformToTexture* s = Graphics::ScaleformToTexture::Create(&texture, movieUid);
//   scene.AmendAddScaleformToTexture(s);      // drawn by every frame from now on
//   ...
//   scene.AmendRemoveScaleformToTexture(s);
//   s->DeferDestroy();                        // gone
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/RenderTarget.h"

namespace Scaleform {
class ViewNode;
}

namespace Graphics {

class Scene;
class Texture;

class ScaleformToTexture : public Node {
 public:
  // From the global heap, constructed and attached.
  static ScaleformToTexture* Create(Texture* texture, u64 texID);

  void RenderAttach() override {}
  void RenderDetach() override { DestroyTexture(); }

  // The target over the texture, when it is not set up yet.
  void CreateTexture();
  void DestroyTexture();
  // Draws the movie into the texture.
  void DoRender();
  // Detached (releasing the target) and deleted at once; a source still in
  // a scene leaves the scene first.
  void DeferDestroy();

  Scene* scene = nullptr;
  Texture* tex = nullptr;
  u64 texID = 0;
  TextureRenderTargetWii target;
  bool texCreated = false;

 private:
  ScaleformToTexture(Texture* texture, u64 id) : Node(T_ScaleformToTexture), tex(texture), texID(id) {}
  ~ScaleformToTexture() override = default;
};

// The movie views' operations that the render side forwards, registered by
// the Flash host's movie views when they come (Scaleform::ViewNode).
struct FlashHostHooks {
  void (*graphicsPlayMovie)(Scaleform::ViewNode* view) = nullptr;
  void (*graphicsStopMovie)(Scaleform::ViewNode* view) = nullptr;
  void (*stopMoviesReleases)() = nullptr;
};

const FlashHostHooks& GetFlashHostHooks();
void SetFlashHostHooks(const FlashHostHooks& hooks);

class ScaleformInternalEntity : public Node {
 public:
  ScaleformInternalEntity() : Node(T_Scaleform) {}
  // The coordinator's InstantiateMovie and UnloadMovie.
  void LoadMovie(const char* name);
  void UnloadMovie(const char* name);
  void GraphicsPlayMovie(Scaleform::ViewNode* view);
  void GraphicsStopMovie(Scaleform::ViewNode* view);
  void StopMoviesReleases();
};

}  // namespace Graphics
