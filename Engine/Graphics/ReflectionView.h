// The reflection view: a mirrored camera drawing the scene into a 512 x 512
// texture target (copied at half size) before the screen view draws (render
// order 30). Its space gathers only while a reflecting renderable is set:
// then it takes the scene's renderables that the reflection viewport sees
// (visibility bit VISIBILITY_MASK_REFLECTION), but for that renderable
// itself. Without one, the view still starts and copies its empty target
// every frame. The surface's material shows the target's texture through its
// "reflectionMap" sampler once RenderReflectionTextureToRenderable has bound it.
//
//   Graphics::ReflectionView reflection;   // the game keeps one
//   reflection.Create(&scene);
//   reflection.Attach();
//   scene.AmendAddView(&reflection);
//   reflection.SetReflectionTextureRenderable(&water);      // the reflecting surface
//   reflection.SetReflectionCameraMatrix(mirroredCamera);
#pragma once

#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"

namespace Graphics {

class ReflectionView;

class ReflectionSpace : public Space {
 public:
  ReflectionSpace() : Space(T_ReflectionSpace) {}
  // Its scene and view; space filter 1, as the scene's own space.
  void Create(Scene* scene, ReflectionView* view);
  bool GetRendering() const { return reflectionRenderable != nullptr; }
  void GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                  Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask, u32 flagClearMask) override;

  ReflectionView* parent = nullptr;
  Renderable* reflectionRenderable = nullptr;
};

class ReflectionView : public View {
 public:
  ReflectionView();
  void Create(Scene* scene);
  void RenderAttach() override;
  void RenderDetach() override;
  void Start(Scene* scene, RenderTarget* target, Space* space) override;
  void Finish() override;

  // What the reflecting surface's owner supplies: the surface (null: none),
  // the mirrored camera's projection and its camera matrix.
  void SetReflectionTextureRenderable(Renderable* rend) { space.reflectionRenderable = rend; }
  void SetPerspProjection(float fovy, float aspect, float znear, float zfar) {
    viewport.SetPerspProjectionZ(fovy, aspect, znear, zfar);
  }
  void SetReflectionCameraMatrix(const Math::Matrix43& m) { reflectionMatrix = m; }
  // Points the surface's "reflectionMap" sampler (a parameter of its
  // effect's renderable exposure) at the reflection target's texture; false
  // (reported when the effect has no such sampler) without a surface.
  bool RenderReflectionTextureToRenderable();

  TextureRenderTargetWii renderTarget;
  ReflectionSpace space;
  Viewport viewport{Viewport::VIEWPORT_REFLECTION};
  Scene* parentScene = nullptr;
  Math::Matrix43 reflectionMatrix = Math::_matIdentity;
};

}  // namespace Graphics
