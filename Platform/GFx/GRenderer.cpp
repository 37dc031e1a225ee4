// The recording console renderer, its textures and images.
#include "Platform/GFx/GRenderer.h"

#include "Platform/GFx/GFxInternal.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXRenderMode.h"

#include <new>

using namespace Platform::GFx;
using namespace Platform::GFx::Detail;

namespace {
constexpr UPInt kCommandBufferSize = 0x10000;  // what the renderer keeps for display lists
constexpr UPInt kRendererHeapId = 3;
}  // namespace

GRendererWii* GRendererWii::CreateRenderer() {
  GMemoryHeap* root = GMemory::GetGlobalHeap();
  if (!root) return nullptr;
  GMemoryHeap* heap =
      root->CreateHeap("Renderer", GMemoryHeap::HeapDesc(0, 32, 0x10000, 0x10000, ~UPInt(0), 0, kRendererHeapId));
  auto* r = new GRendererWii;
  r->pHeap = heap;
  r->pCommandBuffer = heap->Alloc(kCommandBufferSize, 32);
  KitCall k;
  k.id = KitCallId::CreateRenderer;
  LogKit(k);
  return r;
}

GRendererWii::~GRendererWii() {
  pHeap->Free(pCommandBuffer);
  pHeap->Release();
}

bool GRendererWii::SetDependentVideoMode(const GXRenderModeObj* mode, GRenderSyncWii*, unsigned, unsigned) {
  pMode = mode;
  KitCall k;
  k.id = KitCallId::SetDependentVideoMode;
  k.ok = mode != nullptr;
  if (mode) k.a = mode->fbWidth, k.b = mode->efbHeight;
  LogKit(k);
  return mode != nullptr;
}

GTextureWii* GRendererWii::CreateTexture() {
  auto* t = new GTextureWii;
  KitCall k;
  k.id = KitCallId::CreateTexture;
  LogKit(k);
  return t;
}

void GRendererWii::BeginDisplay(GColor, const GViewport& viewport) {
  InDisplay = true;
  ++DisplayCount;
  KitCall k;
  k.id = KitCallId::BeginDisplay;
  k.name = gDisplaySource;
  k.a = viewport.Width;
  k.b = viewport.Height;
  LogKit(k);
}

void GRendererWii::EndDisplay() {
  InDisplay = false;
  KitCall k;
  k.id = KitCallId::EndDisplay;
  LogKit(k);
}

bool GTextureWii::InitTextureFromTexObj(GXTexObj* texObj, bool, GXTexObj* alphaObj) {
  pTexObj = texObj;
  pAlphaObj = alphaObj;
  Width = texObj ? texObj->width : 0;
  Height = texObj ? texObj->height : 0;
  KitCall k;
  k.id = KitCallId::InitTextureFromTexObj;
  k.ok = texObj != nullptr;
  k.flag = alphaObj != nullptr;
  k.a = Width;
  k.b = Height;
  LogKit(k);
  return texObj != nullptr;
}

GImageInfo::GImageInfo(GTexture* texture, int width, int height) : pTexture(texture), Width(width), Height(height) {
  if (pTexture) pTexture->AddRef();
}

GImageInfo::GImageInfo(GImage* image, bool) : pImage(image) {
  if (pImage) {
    pImage->AddRef();
    Width = pImage->Width;
    Height = pImage->Height;
  }
}

GImageInfo::~GImageInfo() {
  if (pTexture) pTexture->Release();
  if (pImage) pImage->Release();
}

GTexture* GImageInfo::GetTexture(GRenderer* renderer) {
  if (!pTexture && pImage && renderer) pTexture = renderer->CreateTexture();
  return pTexture;
}
