/*
 * Builds a generic shader out of its four state-op tables and sizes the context each geometry
 * needs for it. Create checks everything before it writes a field, so a refused shader keeps the
 * values it had. The stream count it reads from the shader record is what GetGeometrySize later
 * works from, so a size asked for before a successful Create reflects no streams.
 */
#include "Engine/Graphics/Shader.h"

#include "Engine/Graphics/Effect.h"
#include "Platform/OS/OS.h"

namespace Graphics {

// The parameter offsets and block are kept as pointers, not copied, so they have to outlive the
// shader.
bool GenericShader::Create(u64 shaderId, int features, void* shaderStates, int shaderStateSize, void* materialStates,
                           int materialStateSize, void* geomStates, int geomStateSize, void* rendStates,
                           int rendStateSize, u16* paramOffsets, int paramCount, void* paramBlock, u32 shaderFlags) {
  static const char* const kNames[4] = {"shader", "material", "geometry", "renderable"};
  // The shader table must stay at index 0, where the loop looks for emptiness. Renderable ops are
  // checked against the material record type.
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
    // The shader record is dereferenced below without a test, so an empty shader table has to be
    // refused here.
    if (!problem && i == 0 && tables[i].size == 0) problem = "no shader record";
    if (problem) {
      OSReport("GenericShader: shader %016llX refused: its %s ops have %s\n", static_cast<unsigned long long>(shaderId),
               kNames[i], problem);
      return false;
    }
  }
  // With a count of zero both pointers may be null.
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
  // One byte per stream, rounded up to a multiple of four: 5 streams take 8 bytes, 4 take 4 and
  // none take 0.
  return (vertexStreamCount + 3) & ~3;
}

// A shader that reads no stream has a context of no bytes: nothing is
// written (the byte at mem is the next part of the geometry's block).
void* GenericShader::CreateGeometryContext(const u8*, void* mem, int size) const {
  if (size > 0) *static_cast<u8*>(mem) = 0;
  return mem;
}

}  // namespace Graphics
