// Writes the rendering assets the engine's entities are built from, from
// plain descriptions, through the schema writer (so each blob follows the
// record's own declaration and passes the engine's check): texture
// resources, render modes, generic shaders, effects, materials, static
// geometry, vertex declarations, light gradients, light kits, light-kit
// scenes, global effects, immediate geometry, prototypes and instances. The
// raw data they name (vertex buffers, display lists, texture files) are
// written with WriteDisplayList, Tools::BigEndianFloats and
// tools/TextureWriter.
//
//   Tools::EffectRecipe fx = Tools::EffectRecipe::Simple({kShaderUid});
//   fx.tables[Graphics::EXPOSURE_MATERIAL].Add("diffuseMap", 12);
//   std::vector<u8> effect = Tools::WriteEffect(fx);
//   Tools::MaterialRecipe m;
//   m.effectID = kEffectUid;
//   m.params.push_back(Tools::ParamRecipe::Sampler(kTextureUid));
//   std::vector<u8> material = Tools::WriteMaterial(m);
#pragma once

#include "Platform/Types.h"

#include <array>
#include <string>
#include <vector>

namespace Tools {

// A material parameter's value.
struct ParamRecipe {
  u8 type = 1;            // 0 words, 1 floats, 2 bytes, 3 sampler, 4 and above nothing
  std::vector<u8> data;   // types 0 to 2: the value as it lies (words big-endian)
  u64 textureID = 0;      // type 3
  u32 wad = 0;            // type 3: sampler context
  float mipmapLodBias = 0.0f;
  u8 debugIndex = 0;

  static ParamRecipe Floats(const std::vector<float>& values);
  static ParamRecipe Bytes(const std::vector<u8>& values);
  static ParamRecipe Sampler(u64 textureID, u32 wad = 0, float lodBias = 0.0f);
  // A parameter of a type that loads nothing.
  static ParamRecipe Other(u8 type);
};

struct FormatRecipe {
  std::string name;
  u8 type = 0, rows = 1, cols = 1, count = 1;
  u16 size = 0;
  u16 offset = 0;
};

struct FormatTableRecipe {
  std::vector<FormatRecipe> formats;
  u16 dataSize = 0;

  // A format after the last one (on a 4-byte boundary), growing dataSize.
  FormatTableRecipe& Add(const std::string& name, u16 size, u8 type = 0);
};

struct TextureResourceRecipe {
  u64 imageBlobID = 0;
  s8 tileX = 0, tileY = 0, tileZ = 0;
  float alphaScale = 1.0f;
  std::vector<u8> alphaMask;  // written after the record when not empty
};
std::vector<u8> WriteTextureResource(const TextureResourceRecipe& recipe);

struct RenderStateRecipe {
  u16 id = 0, priority = 0;
  u32 value = 0;
};
struct RenderModeRecipe {
  s8 spaceLayer = 0;
  s8 sortOrder = 0;
  std::vector<RenderStateRecipe> states;
};
std::vector<u8> WriteRenderMode(const RenderModeRecipe& recipe);

struct GenericShaderRecipe {
  u64 vertexCodeID = 0, pixelCodeID = 0, vertexDeclID = 0;
  // State-op tables (tools/StateOpWriter).
  std::vector<u8> shaderOps, materialOps, geomOps, rendOps;
  FormatTableRecipe formats;
  std::vector<ParamRecipe> params;  // one per format
  s32 featureFlags = 0;
  u32 flags = 0;
};
std::vector<u8> WriteGenericShader(const GenericShaderRecipe& recipe);

struct EffectRecipe {
  struct Shader {
    u64 shaderID = 0;
    u64 renderModeID = 0;
    std::vector<u8> indices[3];  // per exposure: the formats the shader reads
  };
  struct Technique {
    std::string name;
    u8 lodMax = 0;
    u8 renderStageFlags = 0;
  };
  struct Feature {
    u16 passIndex = 0;
    u8 passCount = 0;
    u32 featureFlags = 0;
  };
  struct Lod {
    u16 featureIndex = 0, featureCount = 0;
  };

  FormatTableRecipe tables[3];  // material, geometry, renderable
  std::vector<Shader> shaders;
  // Each technique's four stages take the next lodMax + 1 levels of detail.
  std::vector<Technique> techniques;
  std::vector<Feature> features;
  std::vector<Lod> lods;
  std::vector<u16> passes;  // shader record of each pass
  u16 effectFlags = 0;

  // One technique "wii" drawing in the colour stage at level of detail 0:
  // one feature with one pass per shader. Every shader reads every
  // parameter: call ReadAll after adding the formats.
  static EffectRecipe Simple(const std::vector<u64>& shaderIDs);
  void ReadAll();
};
std::vector<u8> WriteEffect(const EffectRecipe& recipe);

struct MaterialRecipe {
  u64 effectID = 0, renderModeID = 0;
  u64 lightGradients[2] = {0, 0};
  u64 originalID = 0;
  float depthBias = 0.0f;
  u16 materialFlags = 0;
  std::vector<ParamRecipe> params;  // one per material format of the effect
  u8 renderMode2[6] = {0, 0, 0, 0, 0, 0};
};
std::vector<u8> WriteMaterial(const MaterialRecipe& recipe);

struct StreamRecipe {
  u64 vertexBufferID = 0;
  u8 stride = 0;
  u32 offset = 0;
};
struct StaticGeometryRecipe {
  float boundSphere[4] = {0, 0, 0, 1};
  float lodBoundSphere[4] = {0, 0, 0, 1};
  float boundAABB[6] = {-1, -1, -1, 1, 1, 1};
  u64 materialID = 0, parentID = 0, selectID = 0;
  u8 viewAttrib = 1, flags = 0, wiiIndexStride = 0;
  u16 vertexCount = 0;
  u8 prim = 3;  // 0 points, 1 lines, 2 line strip, 3 triangles, 4 strip, 5 fan
  std::vector<ParamRecipe> geomParams, rendParams;
  std::vector<StreamRecipe> streams;
  std::vector<u8> streamMap;
  u64 indexBufferID = 0;
  u32 indexCount = 0;
  u16 primCount = 0, triCount = 0, vertCount = 0;
  float offDist = 0.0f, vertLodDist = 1e19f;
  u8 lodMax = 0, lodIndex = 0;
  std::vector<u8> collKDTree;  // a tree blob (tools/KDTreeWriter), or none
  // Silhouette counts (two each) and lists (written when a count is not 0).
  u16 silCounts[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  std::vector<u8> silLists[4];
};
std::vector<u8> WriteStaticGeometry(const StaticGeometryRecipe& recipe);

// A skinned mesh: the geometry part, influence sections (vertices,
// influences, position fraction bits), the static streams (indices into the
// geometry's streams), the skin buffer map (static streams + 4 bytes), the
// dynamic stream map (entry 0 the position input, -1 none), bound spheres
// and morph targets.
struct SkinGeometryRecipe : StaticGeometryRecipe {
  u8 jointCount = 1;
  s8 dynConfig = 0;
  s8 dynStreamMap[4] = {0, -1, -1, -1};
  std::vector<std::array<u16, 3>> sections;
  std::vector<u8> staticStreamMap;
  std::vector<u8> skinBufferMap;
  // Bound spheres in joint space (centre, radius) and the joint each
  // follows; none: the mesh's bound is a point at the model's origin.
  struct AnimBound {
    float sphere[4];
    u8 joint;
  };
  std::vector<AnimBound> animBounds;
  // Morph targets (the positions-and-normals form uses them): runs over the
  // input's pair records (byte offset of the first, pairs, format 0 for
  // one-influence records, 1 for the others), then one 18-byte delta record
  // per pair of the runs in order (position deltas dx, dy, dz of the two
  // vertices, 7 fraction bits, then the target normals' bytes).
  struct MorphRun {
    u32 offset = 0;
    u16 count = 0;
    u16 format = 0;
  };
  struct Morph {
    std::vector<MorphRun> runs;
    std::vector<u8> deltas;
    float posScale = 1.0f;
  };
  std::vector<Morph> morphs;
};
std::vector<u8> WriteSkinGeometry(const SkinGeometryRecipe& recipe);

// channelCount 6-byte channel records, then one stride per stream.
std::vector<u8> WriteVertexDecl(const std::vector<u8>& channels, const std::vector<u8>& strides);

// 64 entries of four floats.
std::vector<u8> WriteLightGradient(const std::vector<float>& data);

struct LightKitRecipe {
  float ambientColor[3] = {0, 0, 0};
  struct Dir {
    float color[3] = {0, 0, 0};
    float orientation[3] = {0, 0, 0};
  } dir[5];
  u8 cameraFollow = 0;
  u64 lookupTex = 0;
  u64 gradients[2] = {0, 0};
};
std::vector<u8> WriteLightKit(const LightKitRecipe& recipe);
// The kits of the four object classes: NPC, player, object, environment.
std::vector<u8> WriteLightKitScene(u64 npc, u64 player, u64 object, u64 environment);
// The twelve immediate models in record order (screen quad 8, lines 11).
std::vector<u8> WriteGlobalFX(const std::vector<u64>& models);

struct ImmediateGeometryRecipe {
  u64 materialID = 0;
  u32 vertexDeclHash = 0;
  std::vector<ParamRecipe> geomParams, rendParams;
  std::vector<u8> streamMap;
};
std::vector<u8> WriteImmediateGeometry(const ImmediateGeometryRecipe& recipe);
std::vector<u8> WriteImmediatePrototype(const std::vector<u64>& geometries);
// An instance record: the prototype and each renderable's parameters.
std::vector<u8> WriteImmediateInstance(u64 prototypeID, const std::vector<std::vector<ParamRecipe>>& renderables);

// A model prototype: own geometries, renderables and child transforms (each
// transform a 4 x 3 matrix by rows, its parent a 1-based transform index, 0
// the root), references to other prototypes, parts and instance-parameter
// keys.
struct ModelPrototypeRecipe {
  struct Reference {
    u64 prototype = 0;
    u16 attach = 0;  // 1-based transform, 0 the root
    u16 collFilter = 0;
    bool collisionOnly = false;
  };
  struct Part {
    u32 partIndex = 0;
    u16 rendStart = 0, rendCount = 0;
  };
  std::vector<u64> geometries;
  std::vector<u16> rendToGeom, rendToTransform;
  std::vector<std::array<float, 12>> childTransforms;
  std::vector<u16> childParents;
  std::vector<Reference> references;
  std::vector<Part> parts;
  std::vector<u64> paramKeys;                 // sorted
  std::vector<std::array<u16, 4>> paramData;  // rendIndex, geomIndex, paramIndex, paramType
  std::vector<std::array<float, 4>> sectorPoints;
  u64 skeletonID = 0;
  u16 lightMask = 0;
  float shadowMaxDepth = 0.0f;
  u8 shadowDirectionType = 0;
  u32 shadowColor = 0;  // rgba; the shadow's darkness colour
  float shadowBlurDepth = 0.0f;
  u16 shadowMinBlur = 0, shadowMaxBlur = 0;  // the silhouette's pixel sizes far from and near its caster
  std::vector<u8> allCollKDTree;  // a tree blob (tools/KDTreeWriter), or none
  std::array<float, 6> allCollAABB = {0, 0, 0, 0, 0, 0};  // the tree's box: lower x y z, upper x y z
};
std::vector<u8> WriteModelPrototype(const ModelPrototypeRecipe& recipe);

// A model instance record: the prototype and light kit, instance parameter
// records (key, then data words; the key's low byte is set from the word
// count), customiser pairs and the shadow settings.
struct ModelInstanceRecipe {
  struct Param {
    u64 key = 0;  // the low byte is replaced by the word count minus one
    std::vector<u32> words;
    u64 mask = ~0ull;
  };
  u64 modelPrototypeID = 0, lightKitID = 0;
  u64 shadowOverrideID[2] = {0, 0};
  std::vector<Param> params;
  std::vector<std::array<u64, 2>> customizers;  // instance parameter key, customiser uid
  u8 shadowType = 0;
  u16 shadowFlags = 0;
  float shadowMaxDepthOverride = 0.0f;
};
std::vector<u8> WriteModelInstance(const ModelInstanceRecipe& recipe);

// A display list drawing one primitive (a pipe primitive byte, e.g. 0x90 for
// triangles) over the given vertices, each given as its big-endian 16-bit
// index per indexed attribute, padded with no-operation bytes to 32.
std::vector<u8> WriteDisplayList(u8 primitive, const std::vector<std::vector<u16>>& vertexIndices);

}  // namespace Tools
