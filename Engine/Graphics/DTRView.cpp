/*
 * Decodes movie frames through the embedded frame buffer before the view's own small target is
 * started. Create sets up the camera and the space, RenderAttach creates the target and gives it
 * to the space, and then each frame runs Start and Finish in turn. Start does the decoding through
 * DecodeMovies, which works on the shared list of registered movies and changes GX state directly.
 * Finish closes the target and puts the pixel format back to RGB8.
 */
#include "Engine/Graphics/DTRView.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Texture.h"
#include "Platform/Bink/Bink.h"
#include "Platform/GX/GX.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OSCache.h"

namespace Graphics {

float movieWidthScale = 1.0f;
float movieHeightScale = 1.0f;

void DTRSpace::Create(Scene* s, DTRView* view) {
  scene = s;
  mParent = view;
  spaceFilter = 2;
}

void DTRSpace::GetBatches(Viewport&, Util::PoolArray<RenderEntry>& renderEntries, Util::PoolArray<Renderable*>&,
                          Scene&, u32, u32) {
  renderEntries.PushBack(RenderEntry{0, nullptr, DTRView::kEntryRef, 0.0f, 0});
}

DTRView::DTRView() : View(T_DTRView) {}

void DTRView::Create(Scene* scene) {
  hackRenderOrder = eDTRViewRenderOrder;
  mParentScene = scene;
  View::Create();
  mViewport.Create(nullptr);
  // 1.5707964 is a quarter turn in radians.
  mViewport.SetPerspProjectionZ(1.5707964f, 1.0f, 0.01f, 500.0f);
  Math::Vector dir(4.0f, 0.0f, 4.0f);  // from (-4, 0, -4) to the origin
  dir.Normalize();
  Math::Matrix43 camera;
  camera.MakeLookForward(dir);
  camera.SetPos(-4.0f, 0.0f, -4.0f);
  mViewport.SetCameraMatrix(camera);
  mViewport.SetVisibleMask(Viewport::VISIBILITY_MASK_DEFAULT);
  AddViewport(&mViewport);
  mSpace.Create(scene, this);
  AddSpace(&mSpace);
}

void DTRView::RenderAttach() {
  mViewport.ApplyAttach();
  mSpace.ApplyAttach();
  mRenderTarget.Create(16, 16, 6, 1);
  mRenderTarget.texture.alphaScale = 1.0f;
  mRenderTarget.ApplyAttach();
  // The space has no target from this view until now, so attaching has to come before the first
  // draw.
  mSpace.target = &mRenderTarget;
  ready = true;
}

void DTRView::RenderDetach() {
  // Cleared before anything is detached, just as RenderAttach sets it only when everything is in
  // place.
  ready = false;
  mViewport.ApplyDetach();
  mSpace.ApplyDetach();
}

// Each movie's frame is drawn at the top left of the embedded frame buffer
// and copied from there into its texture, which is then set up again over
// the new texels.
void DTRView::DecodeMovies() {
  RenderState::InvalidateCache(false);
  const GXRenderModeObj* rm = Display::GetRenderModeObj();
  Mtx44 ortho;
  // Top is 0 and bottom is the buffer height, so y grows downwards and one unit is one pixel: with
  // a 640 x 456 mode, (640, 456) is the bottom right corner.
  C_MTXOrtho(ortho, 0.0f, static_cast<f32>(rm->efbHeight), 0.0f, static_cast<f32>(rm->fbWidth), 0.0f, -100.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  // RGB8 gives the movie eight bits for each colour channel but stores no alpha.
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  GXSetAlphaUpdate(GX_FALSE);
  GXSetCullMode(GX_CULL_NONE);

  // The count is held to the array's capacity, so a larger nDTR_MOVIES never reads past its end.
  const int count = nDTR_MOVIES < kDTRMovieCapacity ? nDTR_MOVIES : kDTRMovieCapacity;
  for (int i = 0; i < count; ++i) {
    DTRMovie* m = DTR_MOVIES[i];
    if (!m || !m->hBink || !m->binkTexture_set) continue;
    // The command is processed first, so a pending one takes effect even when Bink then asks to
    // skip the frame. A skipped movie does not reach BinkNextFrame here.
    if (!m->ProcessMovieCommand() || BinkShouldSkip(m->hBink)) continue;
    Texture* dest = m->targetTexture;
    if (!dest || !dest->tex || !dest->tex->image) continue;
    // The graphics processor may still be reading these textures, so decoding waits before writing
    // over them.
    Wait_for_Bink_textures(m->binkTexture_set);
    BinkDoFrame(m->hBink);
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    const u32 w = static_cast<u32>(m->targetWidth), h = static_cast<u32>(m->targetHeight);
    GXSetViewport(0.0f, 0.0f, static_cast<f32>(w), static_cast<f32>(h), 0.0f, 1.0f);
    GXSetScissor(0, 0, w, h);
    Draw_Bink_textures(m->binkTexture_set, w, h, 0.0f, 0.0f, movieWidthScale, movieHeightScale, 1.0f);
    GXTexObj& obj = *dest->tex;
    void* texels = reinterpret_cast<void*>(static_cast<uintptr_t>(obj.image));
    // The source rectangle shrinks or grows with the drawn picture: a 256 x 128 movie at scale 0.5
    // is read from 128 x 64 pixels.
    GXSetTexCopySrc(0, 0, static_cast<u16>(static_cast<f32>(w) * movieWidthScale),
                    static_cast<u16>(static_cast<f32>(h) * movieHeightScale));
    GXSetTexCopyDst(static_cast<u16>(w), static_cast<u16>(h), GX_TF_RGBA8, GX_FALSE);
    // GX_TRUE clears the copied area afterwards, so this picture does not stay behind in the frame
    // buffer.
    GXCopyTex(texels, GX_TRUE);
    GXPixModeSync();
    GXInvalidateTexAll();
    // Each texture is flushed and set up again with its own size and format.
    DCFlushRange(texels, GXGetTexBufferSize(obj.width, obj.height, obj.format, GX_FALSE, 0));
    GXInitTexObj(&obj, texels, obj.width, obj.height, static_cast<GXTexFmt>(obj.format), GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    BinkNextFrame(m->hBink);
  }
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
}

void DTRView::Start(Scene*, RenderTarget* t, Space*) {
  // Decoding draws into the same embedded frame buffer as the target, so it has to finish before
  // the target starts.
  if (!globalsNoMovies && enableDTRMovies && nDTR_MOVIES > 0) DecodeMovies();
  target = t;
  target->Start();
}

void DTRView::Finish() {
  if (target) target->Finish();
  Display::activeViewport = nullptr;
  target = nullptr;
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
}

}  // namespace Graphics
