// Shaders: what draws a run of renderables that share one shader reference.
// On this console every shader is a generic shader, which applies its four
// state-op tables around each geometry's display list.
//
//   Graphics::GenericShader shader;
//   if (shader.Create(id, featureFlags, ops..., offsets, count, params, flags))
//     shader.Render(effect, refIndex, renderables, n, viewport);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/StateOp.h"

namespace Graphics {

class Effect;
class Geometry;
class Renderable;
class Viewport;

// Draws skinned geometry (a geometry record with a position-matrix index)
// on the pipe; registered by the skinning code. Without one such geometry
// is drawn from its display list like any other.
using SkinDrawFunction = void (*)(Geometry* geometry, Renderable* renderable, Viewport* viewport,
                                  const StateOpTable& shaderOps);
void SetSkinDrawFunction(SkinDrawFunction f);

class Shader : public Node {
 public:
  enum RenderStage : int {
    RENDER_STAGE_DEPTH_FIRST = 0,
    RENDER_STAGE_SHADOW_MAP = 1,
    RENDER_STAGE_STENCIL_SHADOW = 2,
    RENDER_STAGE_COLOR = 3,
    RENDER_STAGE_COUNT = 4,
  };

  explicit Shader(NodeTypeEnum t) : Node(t) {}

  // Bytes and alignment of one geometry's context for this shader.
  virtual int GetGeometrySize(int& align) const = 0;
  virtual void* CreateGeometryContext(const u8* params, void* mem, int size) const = 0;
  virtual RenderMode* GetDefaultRenderMode() = 0;
  // Draws count renderables that share the effect's shader reference index.
  virtual void Render(const Effect* effect, u8 shaderRefIndex, Renderable** renderables, int count,
                      Viewport* viewport) = 0;

  s32 featureFlags = 0;
  s32 vertexStreamCount = 0;
  s32 vertexChannelCount = 0;
};

class GenericShader : public Shader {
 public:
  GenericShader() : Shader(T_GenericShader) {}

  // Stores the fields and the four tables; the vertex stream and channel
  // counts come from the shader record. Tables whose records do not walk
  // to their size, or whose first record is not the console record of the
  // table (the shader record is required), refuse the shader with a report.
  bool Create(u64 id, int featureFlags, void* shaderStates, int shaderStateSize, void* materialStates,
              int materialStateSize, void* geomStates, int geomStateSize, void* rendStates, int rendStateSize,
              u16* shaderParamOffsets, int shaderParamCount, void* shaderParams, u32 flags);

  int GetGeometrySize(int& align) const override;
  void* CreateGeometryContext(const u8* params, void* mem, int size) const override;
  RenderMode* GetDefaultRenderMode() override { return &defaultRenderMode; }
  void Render(const Effect* effect, u8 shaderRefIndex, Renderable** renderables, int count,
              Viewport* viewport) override;

  u64 id = 0;
  StateOpTable shaderOps, geomOps, materialOps, rendOps;
  u16* shaderParamOffsets = nullptr;
  s32 shaderParamCount = 0;
  void* shaderParams = nullptr;
  RenderMode defaultRenderMode;
  u32 flags = 0;
};

}  // namespace Graphics
