// The render-to-texture view of movies on world surfaces. Drawn before the
// screen view (render order 10), it decodes the next frame of every
// registered movie texture (Engine/Graphics/DTRMovie.h) while the game lets
// movies play, and copies each frame into its texture, so the materials that
// use the texture show the movie. Its own 16 x 16 target is started and
// copied every frame; its space gives one entry, so the view always has a
// batch to start.
//
//   Graphics::DTRView dtr;      // the game keeps one
//   dtr.Create(&scene);         // at its start-up
//   dtr.Attach();               // at its first update
//   scene.AmendAddView(&dtr);
#pragma once

#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"

namespace Graphics {

class DTRView;

class DTRSpace : public Space {
 public:
  DTRSpace() : Space(T_DTRSpace) {}
  // Its scene and view; space filter 2.
  void Create(Scene* scene, DTRView* view);
  // One entry: a special reference without effect.
  void GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                  Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask, u32 flagClearMask) override;

  DTRView* mParent = nullptr;
};

class DTRView : public View {
 public:
  static constexpr u32 kEntryRef = 0xFC001000;

  DTRView();
  void Create(Scene* scene);
  void RenderAttach() override;
  void RenderDetach() override;
  void Destroy() {}
  void Start(Scene* scene, RenderTarget* target, Space* space) override;
  void Finish() override;

  TextureRenderTargetWii mRenderTarget;
  DTRSpace mSpace;
  Viewport mViewport{Viewport::VIEWPORT_DTR};
  Scene* mParentScene = nullptr;

 private:
  void DecodeMovies();
};

// The game's movie player's picture scale (1 and 1 until it sets them), with
// which the movies are drawn before their copy.
extern float movieWidthScale;
extern float movieHeightScale;

}  // namespace Graphics
