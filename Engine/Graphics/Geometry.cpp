#include "Engine/Graphics/Geometry.h"

#include "Engine/Graphics/Effect.h"

namespace Graphics {

void Geometry::Create(Builder* b, Effect* e, Material* m, ParamData* params, void** contexts,
                      PrimitiveType prim, int vertices, int prims, int tris, int indices, VertexBuffer* buffers,
                      int bufferCount, u8 flagsIn, u32 sector) {
  builder = b;
  effect = e;
  material = m;
  paramData = params;
  shaderContextList = contexts;
  primType = prim;
  vertexCount = vertices;
  indexInfo.primCount = prims;
  indexInfo.triCount = tris;
  indexInfo.indexCount = indices;
  indexInfo.vertCount = vertices;
  vertexBuffers = buffers;
  vertexBufferCount = bufferCount;
  geomFlags = flagsIn;
  sectorLight = sector;
  degenerateBound = true;
  offDist = 0.0f;
  vertLodDist = 1e19f;
  lodIndex = lodMax = 0;
  wiiDirect = false;
  wiiIndexStride = wiiLineAAWidth = wiiIndexSkin = 0;
  wiiGeomStateOp = e ? e->GetWiiGeomStateOp() : nullptr;
}

void Geometry::SetBroadBound(const BroadBound& box, const Math::Vector4& sphere, const Math::Vector4& lodSphere) {
  bbound = box;
  boundSphere = sphere;
  lodBoundSphere = lodSphere;
  degenerateBound = false;
}

}  // namespace Graphics
