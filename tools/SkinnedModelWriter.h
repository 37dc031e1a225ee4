// Writes small skinned characters from plain descriptions: a skeleton of
// joints placed by their bind matrices, and a skinned model whose parts are
// flat rectangles in the model's x-y plane, each following one joint and
// coloured by one texel colour of the model's own texture. The model is
// drawn by a lit, textured shader over its skinned positions; the same
// textured shading (texture file, shader, effect, material, a square of
// static geometry) serves the rendering tests.
//
//   Tools::SkinnedModelRecipe m;
//   m.skeleton = 0x90;
//   m.parts = {{0, -0.2f, -0.6f, 0.2f, 0.4f, 0x00FF00FFu}, {1, 0.25f, 0.25f, 0.75f, 0.35f, 0xFF0000FFu}};
//   std::vector<Tools::TypedBlob> blobs;
//   if (!Tools::WriteSkinnedModel(0xA0, m, blobs, &why)) fail;   // prototype 0xA0, then 0xA1 to 0xA9
#pragma once

#include "Engine/Graphics/StateOp.h"
#include "Engine/Math/Matrix.h"
#include "tools/RenderAssetWriter.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

// A written blob: its uid, its run-time type id and its bytes.
struct TypedBlob {
  u64 uid = 0;
  unsigned tid = 0;
  std::vector<u8> bytes;
};

// A skeleton blob: groupCount groups (transforms 0 to groupCount - 1, no
// parents) and one skin cluster of joints placed in the world by their bind
// matrices, with parents and left-right partners (255 none), evaluator
// sections {first transform, size} (none given: one section of every joint)
// and virtual bones (two source matrices, two weights in units of 1/256).
// A joint's parent comes before it.
struct SkeletonRecipe {
  int groupCount = 0;
  std::vector<Math::Matrix43> worlds;
  std::vector<u8> parents;
  std::vector<u8> mirrors;
  std::vector<std::pair<u16, u8>> sections;
  u32 morphWeightTotal = 0;
  std::vector<std::array<u8, 4>> vbones;  // srcBone[2], srcWeight[2]
};
std::vector<u8> WriteSkeleton(const SkeletonRecipe& recipe);

// A texture file of one RGBA8 image, w x h texels (rgba, top row first),
// sampled nearest and clamped.
std::vector<u8> WriteRgbaTextureFile(u32 w, u32 h, const std::vector<u8>& rgba);
// The textured effect over one shader: material "diffuseMap" (sampler) and
// "matColor" (four floats); geometry "geomTex" (sampler) and "geomValue"
// (four bytes); renderable "alphaMultiplier" (four floats), "rendValue" (one
// float), "colorMultiplier" (four floats), "uvMatrix" (eight floats),
// "textureBlendFactor" (one float), "diffuseMap1" (sampler) and "uvMatrix1"
// (eight floats).
EffectRecipe TexturedEffect(u64 shader);
// A shader with these pipe flags reading positions, one set of texture
// coordinates and (when given) normals through the given attributes, the
// material's diffuse map in texture map 0 and the renderable's colour
// multiplier as the lit channel's material colour; a fogged one takes its
// viewport's fog.
GenericShaderRecipe TexturedShader(u64 flags, const Graphics::ChannelInfo& pos, const Graphics::ChannelInfo& uv,
                                   const Graphics::ChannelInfo& normals, bool fogged = false);
// The material of that effect: diffuse map `texture`, colour (1, 1, 1, 1).
MaterialRecipe TexturedMaterial(u64 effect, u64 texture);
// A textured square of two triangles (4 vertices of 20 bytes in `vertices`,
// the display list `indices`) with parameters for every format of the
// effect.
StaticGeometryRecipe TexturedSquare(u64 material, u64 texture, u64 vertices, u64 indices);

// A skinned model's part: a rectangle (x0, y0)-(x1, y1) of the model's x-y
// plane at z `at` or, flat, of its x-z plane at height `at` (y0 and y1 then
// run along z), that follows skin joint `joint`, in colour rgba, seen from
// both sides; with a depth, a box of that depth around the rectangle, its
// six faces seen from outside.
struct SkinnedPart {
  u8 joint = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  u32 rgba = 0;
  float at = 0;
  bool flat = false;
  float depth = 0;
};
// A lit model carries normals and is shaded by the light kit its instance
// names: its material takes the light gradient `gradient` for both of the
// kit's lookup directions, so the kit's ambient colour and first light
// shade it. An unlit model is drawn in its plain colours.
// A model that casts a shadow has a shadow-casting shader beside its own,
// and its shadow falls along its light kit's directional light, or along
// the scene's default shadow direction when castsAlongScene is set; a model
// that receives shadows carries a collision tree of its faces, on which the
// renderer lays the shadows that reach it.
struct SkinnedModelRecipe {
  u64 skeleton = 0;
  u8 jointCount = 0;  // 0: the highest joint a part follows + 1
  std::vector<SkinnedPart> parts;
  bool lit = false;
  u64 gradient = 0;
  bool sceneLights = false;  // lit by the scene's point and spot lights (with or without its kit)
  bool castsShadow = false;
  bool castsAlongScene = false;
  bool receivesShadows = false;
  bool fogged = false;  // drawn under its viewport's fog
};
// The blobs of a skinned model, in this order: the model prototype at uid,
// its skinned mesh at uid + 1, the skinned positions (uid + 2), texture
// coordinates (uid + 3), the display list (uid + 4), the texture's image
// (uid + 5), the texture (uid + 6), the shader (uid + 7), the effect (uid + 8)
// and the material (uid + 9); a model that casts a shadow then its
// shadow-casting shader (uid + 10), and one that receives shadows then its
// collision tree's vertices (at the uid the prototype's loader looks for
// them). The texture holds one column per colour (at most eight colours).
// False, with why, for a model that cannot be written.
constexpr int kSkinnedModelBlobs = 10;
bool WriteSkinnedModel(u64 uid, const SkinnedModelRecipe& recipe, std::vector<TypedBlob>& out, std::string* why);

}  // namespace Tools
