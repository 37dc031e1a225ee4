/*
 * Builds a render target over a texture on first use, has the registered display hook draw a movie
 * into it, and forwards movie operations to the coordinator or to hooks. Hooks that are not
 * registered are skipped, so the calls do nothing until the Flash host has set them. texCreated
 * guards the target, which makes setup and teardown harmless to repeat.
 */
#include "Engine/Graphics/ScaleformToTexture.h"

#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Platform/GX/GX.h"

#include <new>

namespace Graphics {

namespace {
FlashHostHooks gFlashHost;
}

const FlashHostHooks& GetFlashHostHooks() { return gFlashHost; }
void SetFlashHostHooks(const FlashHostHooks& hooks) { gFlashHost = hooks; }

ScaleformToTexture* ScaleformToTexture::Create(Texture* texture, u64 texID) {
  void* mem = Memory::AllocGlobalHeap(sizeof(ScaleformToTexture), Memory::GlobalHeap, 16, eMemMgrTag_Graphics, false);
  // Built with placement new on global-heap memory, which is why DeferDestroy calls the destructor
  // by hand and frees separately.
  ScaleformToTexture* s = new (mem) ScaleformToTexture(texture, texID);
  s->Attach();
  return s;
}

// An RGB565 texture takes the copy without alpha in its own format; any
// other takes RGBA8.
void ScaleformToTexture::CreateTexture() {
  if (texCreated) return;
  const bool rgb565 = tex->tex && tex->tex->format == GX_TF_RGB565;
  target.Create(tex->width, tex->height, rgb565 ? 0x1104u : 0x1102u, 1);
  target.ApplyAttach();
  target.SetTexture(tex);
  texCreated = true;
}

void ScaleformToTexture::DestroyTexture() {
  if (!texCreated) return;
  target.ApplyDetach();
  target.Destroy();
  texCreated = false;
}

void ScaleformToTexture::DoRender() {
  CreateTexture();
  target.Start();
  // The embedded buffer holds alpha in the RGBA6 format but not in RGB8, so the format is switched
  // around the movie's drawing.
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  if (GetFrameHooks().flashDisplay) GetFrameHooks().flashDisplay(texID);
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  target.Finish();
}

void ScaleformToTexture::DeferDestroy() {
  // The scene keeps a plain pointer in its list, so the source has to leave it before the memory
  // goes. That removal already destroys the target; a second DestroyTexture on detaching finds
  // texCreated false and returns.
  if (scene) scene->AmendRemoveScaleformToTexture(this);
  Detach();
  this->~ScaleformToTexture();
  Memory::FreeGlobalHeap(this, Memory::GlobalHeap);
}

void ScaleformInternalEntity::LoadMovie(const char* name) { Scaleform::Coordinator::GetCoord()->InstantiateMovie(name); }

void ScaleformInternalEntity::UnloadMovie(const char* name) { Scaleform::Coordinator::GetCoord()->UnloadMovie(name); }

void ScaleformInternalEntity::GraphicsPlayMovie(Scaleform::ViewNode* view) {
  if (gFlashHost.graphicsPlayMovie) gFlashHost.graphicsPlayMovie(view);
}

void ScaleformInternalEntity::GraphicsStopMovie(Scaleform::ViewNode* view) {
  if (gFlashHost.graphicsStopMovie) gFlashHost.graphicsStopMovie(view);
}

void ScaleformInternalEntity::StopMoviesReleases() {
  if (gFlashHost.stopMoviesReleases) gFlashHost.stopMoviesReleases();
}

}  // namespace Graphics
