// Rendering assets written by the tools' writers and entered in an entity
// world, from the raw data up: texture images and textures, a generic shader
// drawing indexed positions and texture coordinates, a one-technique effect
// over it with parameters in every exposure, a material, and a textured
// square of static geometry.
//
//   TestSupport::EntityWorld world;
//   TestSupport::RenderAssets assets(world);
//   assets.AddShading();                                  // texture, shader, effect, material
//   World::EntityHandleBase* g = assets.AddSquare(RenderAssets::kGeometry);
//   auto* e = assets.Activate<World::StaticGeometryEntity>(g);
#pragma once

#include "Engine/Graphics/StateOp.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "tests/Support/EntityTestSupport.h"
#include "tools/RenderAssetWriter.h"

#include <vector>

namespace TestSupport {

class RenderAssets {
 public:
  static constexpr u64 kImage = 0x100, kTexture = 0x200, kShader = 0x300, kEffect = 0x400, kRenderMode = 0x500,
                       kMaterial = 0x600, kVertices = 0x700, kIndices = 0x800, kGeometry = 0x900,
                       kFallbackImage = 0x110;
  // The square's texture: 4 x 4 texels, left half red, right half blue.
  static constexpr u32 kLeftTexel = 0xFF0000FFu, kRightTexel = 0x0000FFFFu;

  explicit RenderAssets(EntityWorld& world) : world(world) {}

  World::EntityHandleBase* Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    return world.Add(uid, tid, bytes);
  }
  // A raw blob holding a texture file of w x h RGBA8 texels (rgba, top row
  // first), and a texture resource over it.
  World::EntityHandleBase* AddImage(u64 uid, u32 w, u32 h, const std::vector<u8>& rgba);
  World::EntityHandleBase* AddTexture(u64 uid, u64 image, float alphaScale = 1.0f);
  // The fallback texture (white) and its image.
  void AddFallbackTexture();

  // The effect's parameter formats: material "diffuseMap" (sampler) and
  // "matColor" (four floats); geometry "geomTex" (sampler) and "geomValue"
  // (four bytes); renderable "alphaMultiplier" (four floats), "rendValue"
  // (one float), "colorMultiplier" (four floats), "uvMatrix" (eight
  // floats), "textureBlendFactor" (one float), "diffuseMap1" (sampler) and
  // "uvMatrix1" (eight floats).
  static Tools::EffectRecipe Effect();
  // A shader with these pipe flags drawing positions and one set of
  // texture coordinates (both indexed from stream 0, stride 20), the
  // material's diffuse map in texture map 0 and the renderable's colour
  // multiplier as the lit channel's material colour.
  static Tools::GenericShaderRecipe Shader(u64 flags);
  // The same reading positions and texture coordinates through the given
  // attributes (a skinned mesh's positions come from another buffer).
  static Tools::GenericShaderRecipe Shader(u64 flags, const Graphics::ChannelInfo& pos,
                                           const Graphics::ChannelInfo& uv);
  // The material: diffuse map `texture`, colour (1, 1, 1, 1).
  static Tools::MaterialRecipe Material(u64 texture);

  // The texture (kTexture over kImage), the shader, the effect (Effect(),
  // or the one given) and the material, each with its uid above.
  void AddShading(u64 shaderFlags = 0, const Tools::EffectRecipe* effect = nullptr);
  // A square of two triangles over (x0, y0)-(x1, y1) at depth z, texture
  // coordinates 0 to 1, in raw blobs kVertices and kIndices, and its static
  // geometry asset with the given material. Nothing is activated.
  World::EntityHandleBase* AddSquare(u64 uid, float x0 = -1, float y0 = -1, float x1 = 1, float y1 = 1,
                                     float z = 0, u64 material = kMaterial);
  // The square's static geometry asset (kVertices, no list) under a
  // material (and its effect and shader, uids material - 1 and - 2, over
  // kTexture) that reads its positions with that input format and stride
  // from offset 0 of stream 0. Nothing is activated.
  World::EntityHandleBase* AddSquareReadAs(u64 uid, u64 material, u8 posInput, u8 posStride);
  // The vertex formats of geometry the engine writes each frame (immediate
  // geometry): positions (12 bytes, Vuva::VertexPos); positions, colour and
  // texture coordinates (24, Vuva::ImmediateVertex); those and a normal (48,
  // the lit decals' vertices, whose last 12 bytes no channel reads).
  enum class FrameVertices { Positions, Coloured, Lit };
  // The channels of a shader's records (tests change them).
  struct FrameLayout {
    Graphics::ChannelInfo pos, normal, colour, uv[3];
    u8 posMtx = 0, texMtxCount = 0, channelCount = 0;
  };
  // A format's channels as such geometry is written: each read by one
  // 16-bit index from stream 0, the vertex's bytes apart (its channel count
  // theirs), or sent directly one after the other.
  static FrameLayout FrameChannels(FrameVertices v);
  // A shader with these pipe flags drawing those channels; otherwise as
  // Shader(flags).
  static Tools::GenericShaderRecipe FrameShader(u64 flags, const FrameLayout& layout);
  static Tools::GenericShaderRecipe FrameShader(u64 flags, FrameVertices v) {
    return FrameShader(flags, FrameChannels(v));
  }
  // That shader (uid material - 2), an effect of Effect()'s parameters
  // drawing with it (material - 1) and a material over the texture
  // (material).
  static constexpr u64 kFrameMaterial = 0x6C0;
  void AddFrameShading(u64 material, const FrameLayout& layout);
  void AddFrameShading(u64 material = kFrameMaterial, FrameVertices v = FrameVertices::Coloured) {
    AddFrameShading(material, FrameChannels(v));
  }
  // An immediate prototype (uid prototype) over one immediate geometry
  // (uid geometry) of the coloured, textured vertex format, drawn with
  // kFrameMaterial (added with the coloured format unless there) and the
  // texture; activated, its handle returned.
  World::EntityHandleBase* AddImmediatePrototype(u64 geometry, u64 prototype);
  // The tools' effect prototype (tools/BitmapFontWriter.h: blobs uid to
  // uid + 5, the prototype at uid + 4) over a 4 x 4 texture of one opaque
  // colour (its image at image, the texture at texture); the prototype's
  // handle answered, not activated.
  World::EntityHandleBase* AddEffectPrototype(u64 uid, u64 image, u64 texture, u32 rgba);
  // The square's asset description (tests change it before writing).
  static Tools::StaticGeometryRecipe Square(u64 material);
  // A model prototype drawing the square (kGeometry) by n renderables, all
  // on the root transform, no parts.
  static Tools::ModelPrototypeRecipe SquarePrototype(int renderables);
  // The shading, the square (kGeometry) and a model prototype (uid proto)
  // drawing it with one renderable.
  void AddSquareModel(u64 proto);

  // Prototypes for others to refer to, over the shading and the square
  // (kGeometry), which it adds first: B (kProtoB) draws kGeometryB, a second
  // square, by one renderable on its one child transform (2 up); C (kProtoC)
  // the same over kGeometry.
  static constexpr u64 kGeometryB = 0x902, kProtoB = 0xB100, kProtoC = 0xC100;
  void AddReferencedPrototypes();
  // A prototype over kGeometry and one transform (1 along x) with two light
  // sectors, referring to B twice (attached to its transform, then to the
  // root), to C for collision only, then to B again: three runs.
  static Tools::ModelPrototypeRecipe ReferencingPrototype();

  template <class T>
  T* Activate(World::EntityHandleBase* h) {
    h->Activate(Util::Referrer(this));
    return static_cast<T*>(h->GetEntity());
  }
  void Deactivate(World::EntityHandleBase* h) { h->Deactivate(Util::Referrer(this)); }

  EntityWorld& world;
};

// A model instance record of the prototype (no parameters), written by the
// tools' writer and fixed up in place in store; null when the fix-up refuses it.
const World::ModelInstanceAsset* ModelInstanceRecord(u64 prototype, std::vector<u8>& store);
// The same for a recipe (instance parameters, customisers, shadows).
const World::ModelInstanceAsset* ModelInstanceRecord(const Tools::ModelInstanceRecipe& recipe, std::vector<u8>& store);

}  // namespace TestSupport
