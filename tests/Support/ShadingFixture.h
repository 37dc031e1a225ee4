// Small shading set-ups for tests and benchmarks: a generic shader over
// state-op tables written by the tools, an effect of one technique, a
// material, a triangle mesh with its display list, and renderables of it.
//
//   TestSupport::ShaderKit shader;
//   shader.Create(1, Graphics::WIIFLAG_LIT);
//   TestSupport::EffectKit effect({&shader.shader});
//   TestSupport::MaterialKit material(effect.effect);
//   TestSupport::MeshKit mesh(effect.effect, material.material);
//   TestSupport::RenderableKit rend(mesh.geometry, effect.effect);
#pragma once

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Shader.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "tools/StateOpWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

// Bytes at a 32-byte aligned address (display lists, vertices).
struct Aligned32 {
  explicit Aligned32(size_t n) : storage(n + 32, 0) {
    data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t{31});
  }
  // A copy of the bytes.
  explicit Aligned32(const std::vector<u8>& bytes) : Aligned32(bytes.size()) {
    for (size_t i = 0; i < bytes.size(); ++i) data[i] = bytes[i];
  }
  std::vector<u8> storage;
  u8* data;
};

class TestGeometry : public Graphics::Geometry {
 public:
  TestGeometry() : Geometry(T_StaticGeometry) {}
  bool IsDynamic() const override { return false; }
};

// A generic shader drawing indexed positions (3 floats, 16-bit indices) from
// vertex buffer 0, with the given records.
struct ShaderKit {
  std::vector<u8> shaderOps, materialOps, geomOps, rendOps;
  Graphics::GenericShader shader;

  bool Create(u64 id, u64 flags, const World::Wii_MaterialSettings& materialRoles = Tools::NoMaterialSettings(),
              u8 materialFlags = 0, const World::Wii_MaterialSettings& rendRoles = Tools::NoMaterialSettings(),
              u8 matSource = 0, u8 uvMapping = 0,
              const World::Wii_MaterialSettings& geomRoles = Tools::NoMaterialSettings()) {
    shaderOps = Tools::StateOpTableWriter().Shader(flags, matSource, 1, 1, uvMapping).Bytes();
    materialOps = Tools::StateOpTableWriter().Material(materialRoles, materialFlags).Bytes();
    const Graphics::ChannelInfo uv[3] = {Tools::NoChannel(), Tools::NoChannel(), Tools::NoChannel()};
    geomOps = Tools::StateOpTableWriter()
                  .Geometry(geomRoles, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12),
                            Tools::NoChannel(), Tools::NoChannel(), uv, 0, 0)
                  .Bytes();
    rendOps = Tools::StateOpTableWriter().Material(rendRoles, 0).Bytes();
    return shader.Create(id, 0, shaderOps.data(), static_cast<int>(shaderOps.size()), materialOps.data(),
                         static_cast<int>(materialOps.size()), geomOps.data(), static_cast<int>(geomOps.size()),
                         rendOps.data(), static_cast<int>(rendOps.size()), nullptr, 0, nullptr, 0);
  }
};

// An effect whose technique "wii" draws, in the colour stage at level of
// detail 0 (and 1 when lodMax is 1), one feature with one pass per shader
// reference; every reference reads every parameter of every exposure.
struct EffectKit {
  struct Param {
    std::string name;
    u16 size, offset;
    u8 type;  // 3: a sampler
  };

  explicit EffectKit(std::vector<Graphics::Shader*> shaders, std::vector<Graphics::RenderMode*> modes = {},
                     int lodMax = 0, u16 effectFlags = 0)
      : shaders(std::move(shaders)), modes(std::move(modes)), lodMax(lodMax), flags(effectFlags) {}

  EffectKit& AddParam(int exposure, const char* name, u16 size, u8 type = 0) {
    const u16 offset = params[exposure].empty() ? 0 : params[exposure].back().offset + params[exposure].back().size;
    params[exposure].push_back(Param{name, size, static_cast<u16>((offset + 3) & ~3), type});
    return *this;
  }

  bool Create() {
    const int n = static_cast<int>(shaders.size());
    refs.assign(n, Graphics::Effect::ShaderRef{});
    passes.assign(n, Graphics::Effect::Pass{});
    for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
      formats[x].clear();
      indices[x].clear();
      offsets[x].clear();
      int size = 0;
      for (size_t i = 0; i < params[x].size(); ++i) {
        const Param& p = params[x][i];
        formats[x].push_back(Graphics::ParamFormat{p.name.c_str(), p.size, 1, p.type, p.offset, 0});
        indices[x].push_back(static_cast<u8>(i));
        offsets[x].push_back(p.offset);
        size = p.offset + p.size;
      }
      tables[x] = Graphics::ParamFormatTable{formats[x].data(), static_cast<s32>(formats[x].size()), size};
    }
    for (int i = 0; i < n; ++i) {
      Graphics::Effect::ShaderRef& r = refs[i];
      r.shader = shaders[i];
      r.renderMode = i < static_cast<int>(modes.size()) && modes[i] ? modes[i] : shaders[i]->GetDefaultRenderMode();
      for (int x = 0; x < Graphics::EXPOSURE_COUNT; ++x) {
        r.paramIndices[x] = indices[x].data();
        r.paramOffsets[x] = offsets[x].data();
        r.paramCount[x] = static_cast<u8>(indices[x].size());
      }
      passes[i].shaderRef = &refs[i];
    }
    feature = Graphics::Effect::Feature{passes.data(), n, 0};
    lods[0] = lods[1] = Graphics::Effect::LOD{&feature, 1};
    tech = Graphics::Effect::Technique{};
    tech.name = "wii";
    tech.lodMax = lodMax;
    tech.renderStageFlags = 1 << Graphics::Shader::RENDER_STAGE_COLOR;
    tech.stages[Graphics::Shader::RENDER_STAGE_COLOR].lods = lods;
    return effect.Create(refs.data(), n, tables, &tech, 1, flags);
  }

  std::vector<Graphics::Shader*> shaders;
  std::vector<Graphics::RenderMode*> modes;
  int lodMax;
  u16 flags;
  std::vector<Param> params[Graphics::EXPOSURE_COUNT];
  std::vector<Graphics::ParamFormat> formats[Graphics::EXPOSURE_COUNT];
  std::vector<u8> indices[Graphics::EXPOSURE_COUNT];
  std::vector<u16> offsets[Graphics::EXPOSURE_COUNT];
  Graphics::ParamFormatTable tables[Graphics::EXPOSURE_COUNT];
  std::vector<Graphics::Effect::ShaderRef> refs;
  std::vector<Graphics::Effect::Pass> passes;
  Graphics::Effect::Feature feature;
  Graphics::Effect::LOD lods[2];
  Graphics::Effect::Technique tech;
  Graphics::Effect effect;
};

// A parameter block of an exposure of an effect (zeroed).
struct ParamBlock {
  ParamBlock(const Graphics::Effect& e, int exposure) : bytes(static_cast<size_t>(e.GetParamDataSize(exposure)) + 16) {}
  Graphics::ParamData* Get() { return reinterpret_cast<Graphics::ParamData*>(bytes.data()); }
  std::vector<u8> bytes;
};

struct MaterialKit {
  MaterialKit(Graphics::Effect& e, Graphics::RenderMode* mode = nullptr, u64 id = 1) : block(e, 0) {
    material.effect = &e;
    material.renderMode = mode;
    material.paramData = block.Get();
    material.originalMatID = id;
  }
  ParamBlock block;
  Graphics::Material material;
};

// One triangle: three positions (big-endian floats) in vertex buffer 0 and
// a display list drawing them by 16-bit index, as the build memory lays
// display lists out.
struct MeshKit {
  MeshKit(Graphics::Effect& e, Graphics::Material& m, float z = 0.0f) : vertices(3 * 12), list(32), block(e, 1) {
    const float pos[9] = {0, 0, z, 1, 0, z, 0, 1, z};
    for (int i = 0; i < 9; ++i) Platform::StoreBE<float>(vertices.data + 4 * i, pos[i]);
    Platform::StoreBE<u32>(list.data, 3u | (static_cast<u32>(Graphics::PRIM_TRILIST) << 16));
    for (int i = 0; i < 3; ++i) Platform::StoreBE<u16>(list.data + 4 + 2 * i, static_cast<u16>(i));
    buffer.handle = reinterpret_cast<u32*>(vertices.data);
    geometry.Create(nullptr, &e, &m, block.Get(), nullptr, Graphics::PRIM_TRILIST, 3, 1, 1, 3, &buffer, 1, 0,
                    0xFFFFFFFF);
    geometry.wiiGeomStateOp = e.GetWiiGeomStateOp();
    geometry.indexInfo.indexBuffer.handle.displayList = list.data;
    geometry.indexInfo.indexBuffer.handle.headerAndSize = (32u << 12) | 4u;
    // Never culled.
    geometry.boundSphere = Math::Vector4(0, 0, 0, 1e30f);
  }
  Aligned32 vertices, list;
  ParamBlock block;
  Graphics::VertexBuffer buffer;
  TestGeometry geometry;
};

struct RenderableKit {
  RenderableKit(Graphics::Geometry& g, const Graphics::Effect& e, u32 visibleMask = 2) : block(e, 2) {
    rend.geom = &g;
    rend.paramData = block.Get();
    rend.viewAttrib.spaceFilter = 1;
    rend.viewportVisibleMask = visibleMask;
  }
  ParamBlock block;
  Graphics::Renderable rend;
};

}  // namespace TestSupport
