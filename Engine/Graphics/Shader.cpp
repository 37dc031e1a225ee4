#include "Engine/Graphics/Shader.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/PipeCache.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

namespace Graphics {

namespace {
SkinDrawFunction gSkinDraw = nullptr;
}  // namespace

void SetSkinDrawFunction(SkinDrawFunction f) { gSkinDraw = f; }

bool GenericShader::Create(u64 shaderId, int features, void* shaderStates, int shaderStateSize, void* materialStates,
                           int materialStateSize, void* geomStates, int geomStateSize, void* rendStates,
                           int rendStateSize, u16* paramOffsets, int paramCount, void* paramBlock, u32 shaderFlags) {
  static const char* const kNames[4] = {"shader", "material", "geometry", "renderable"};
  const struct {
    void* states;
    int size;
    StateOpTypeEnum type;
  } tables[4] = {{shaderStates, shaderStateSize, STATEOP_WII_SHADER},
                 {materialStates, materialStateSize, STATEOP_WII_MATERIAL},
                 {geomStates, geomStateSize, STATEOP_WII_GEOMETRY},
                 {rendStates, rendStateSize, STATEOP_WII_MATERIAL}};
  for (int i = 0; i < 4; ++i) {
    const char* problem = StateOpTable::Check(tables[i].states, tables[i].size, tables[i].type);
    if (!problem && i == 0 && tables[i].size == 0) problem = "no shader record";
    if (problem) {
      OSReport("GenericShader: shader %016llX refused: its %s ops have %s\n", static_cast<unsigned long long>(shaderId),
               kNames[i], problem);
      return false;
    }
  }
  if (paramCount < 0 || (paramCount > 0 && (!paramOffsets || !paramBlock))) {
    OSReport("GenericShader: shader %016llX refused: shader parameters without their block\n",
             static_cast<unsigned long long>(shaderId));
    return false;
  }
  id = shaderId;
  featureFlags = features;
  defaultRenderMode.Create(SPACE_LAYER_OCCLUDE, 0, nullptr, 0);
  shaderOps.Create(shaderStates, shaderStateSize);
  materialOps.Create(materialStates, materialStateSize);
  geomOps.Create(geomStates, geomStateSize);
  rendOps.Create(rendStates, rendStateSize);
  shaderParamOffsets = paramOffsets;
  shaderParamCount = paramCount;
  shaderParams = paramBlock;
  flags = shaderFlags;
  const auto* rec = reinterpret_cast<const Wii_ShaderStateOp*>(shaderOps.First(STATEOP_WII_SHADER));
  vertexStreamCount = rec->streamCount;
  vertexChannelCount = rec->channelCount;
  return true;
}

int GenericShader::GetGeometrySize(int& align) const {
  align = 4;
  return (vertexStreamCount + 3) & ~3;
}

void* GenericShader::CreateGeometryContext(const u8*, void* mem, int) const {
  *static_cast<u8*>(mem) = 0;
  return mem;
}

namespace {

// The renderables of a run lie anywhere in memory and are drawn in the
// order of their sort: the part of a renderable a draw reads (its leading
// fields, up to the end of its matrix cache) is fetched eight draws ahead;
// the world matrix, scene reference and geometry fields it points at four
// ahead, once that has arrived; the geometry's vertex-buffer table two
// ahead. Each hop is given about two draws: enough when the lines come from
// memory rather than the shared cache, on a busy machine. Written to be
// inlined: a call holding only prefetches and loads would be dropped.
inline __attribute__((always_inline)) void PrefetchAhead(Renderable* const* renderables, int i, int count) {
  constexpr int kAhead = 8, kChase = 4, kBuffers = 2;
  if (i + kAhead < count) {
    const Renderable* ahead = renderables[i + kAhead];
    const char* p = reinterpret_cast<const char*>(ahead);
    const char* end = reinterpret_cast<const char*>(&ahead->drawMatrices + 1);
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
  }
  if (i + kChase < count) {
    const Renderable* next = renderables[i + kChase];
    __builtin_prefetch(next->xform);
    __builtin_prefetch(reinterpret_cast<const char*>(next->xform) + 47);
    __builtin_prefetch(next->sceneRef);
    const Geometry* g = next->geom;
    __builtin_prefetch(&g->material);
    __builtin_prefetch(&g->indexInfo);
    __builtin_prefetch(&g->wiiGeomStateOp);
  }
  if (i + kBuffers < count) {
    const Geometry* g = renderables[i + kBuffers]->geom;
    __builtin_prefetch(g->vertexBuffers);
    __builtin_prefetch(g->indexInfo.indexBuffer.handle.displayList);
  }
}

}  // namespace

void GenericShader::Render(const Effect* effect, u8 index, Renderable** renderables, int count, Viewport* viewport) {
  shaderOps.ApplyShader(shaderParams, shaderParamOffsets, shaderParamCount);
  RenderState::Flush();
  const RenderMode* refMode = effect->GetRenderMode(index);
  if (refMode) {
    refMode->ApplyRenderStates();
    RenderState::Flush();
  }
  int counts[EXPOSURE_COUNT];
  const u16* offsets[EXPOSURE_COUNT];
  for (int x = 0; x < EXPOSURE_COUNT; ++x) {
    counts[x] = effect->GetParamCount(x, index);
    offsets[x] = effect->GetParamOffsets(x, index);
  }
  rendOps.MutableInit();
  const StateOpTable::RenderableRun run =
      rendOps.PrepareRenderables(offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE]);
  const bool plain = run.plain && viewport;
  const StateOpTable::GeometryRun geometries =
      geomOps.PrepareGeometries(offsets[EXPOSURE_GEOMETRY], counts[EXPOSURE_GEOMETRY]);

  const Geometry* lastGeometry = nullptr;
  const Material* lastMaterial = nullptr;
  const RenderMode* lastRenderMode = nullptr;
  bool skinned = false;  // the last geometry's draw is the skinned one
  for (int i = 0; i < count; ++i) {
    PrefetchAhead(renderables, i, count);
    Renderable* r = renderables[i];
    Geometry* g = r->geom;
    if (g != lastGeometry) {
      const auto* geoRec = reinterpret_cast<const World::Wii_GeometryStateOp*>(g->wiiGeomStateOp);
      skinned = geoRec && geoRec->posMtx && gSkinDraw;
      const Material* m = g->material;
      if (m != lastMaterial) {
        if (m->renderMode != lastRenderMode) {
          // The previous material's states are taken back before the next
          // draw, whether or not this material has states of its own.
          if (lastRenderMode) RenderState::EndRenderMode();
          if (m->renderMode) m->renderMode->ApplyRenderStates();
          if (lastRenderMode || m->renderMode) RenderState::Flush();
          lastRenderMode = m->renderMode;
        }
        materialOps.ApplyMaterial(m->paramData, offsets[EXPOSURE_MATERIAL], counts[EXPOSURE_MATERIAL], viewport);
        lastMaterial = m;
      }
      if (geometries.roles || geometries.lines)
        geomOps.ApplyGeometry(geometries, g->paramData, offsets[EXPOSURE_GEOMETRY], counts[EXPOSURE_GEOMETRY], g);
      lastGeometry = g;
    }
    if (plain)
      rendOps.ApplyPlainRenderable(run, r->paramData, offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE], r,
                                   *viewport);
    else
      rendOps.ApplyRenderable(r->paramData, offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE], r, viewport,
                              shaderOps);
    const RenderMode* inst = r->instRenderMode;
    if (inst) {
      inst->ApplyRenderStates();
      RenderState::Flush();
    }
    if (skinned) {
      gSkinDraw(g, r, viewport, shaderOps);
      // The skinned draw loads matrices of its own.
      PipeCache::Invalidate();
    } else if (const u8* list = g->indexInfo.indexBuffer.handle.displayList) {
      GXCallDisplayList(list, g->indexInfo.indexBuffer.handle.GetSize());
    }
    if (inst) {
      RenderState::EndRenderMode();
      RenderState::Flush();
    }
  }
  if (lastRenderMode) RenderState::EndRenderMode();
  if (refMode) RenderState::EndRenderMode();
  StateOpTable::ApplyEndShader();
}

}  // namespace Graphics
