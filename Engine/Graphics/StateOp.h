// State-op tables: packed runs of variable-size records, each saying how a
// piece of pipe state comes from a material's effect parameters, the
// geometry, the renderable or the viewport. A generic shader carries four:
// shader ops (lighting and texture-coordinate mode of a whole run), material
// ops (textures, texture matrices, colour parameters, fog), geometry ops
// (vertex streams) and renderable ops (per-object parameters and lights).
// On this console each apply reads the first record of its table, the
// console record of that table; the rest are carried and skipped.
//
//   shaderOps.ApplyShader(shaderParams, shaderParamOffsets, n);   // once per run
//   materialOps.ApplyMaterial(mat->paramData, offsets, count, viewport);
//   geomOps.ApplyGeometry(geom->paramData, offsets, count, geom);
//   rendOps.ApplyRenderable(rend->paramData, offsets, count, rend, viewport, shaderOps);
//   Graphics::StateOpTable::ApplyEndShader();
//
// StateOpTable::wiiPipeState remembers what was sent, so the pipe
// configuration is rebuilt only when the kind of texture bound to a role
// changes.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

struct GXColor;
struct GXTexObj;

namespace Graphics {

class Geometry;
class Renderable;
class Texture;
class Viewport;
struct LightKitData;
struct ParamData;
struct WiiPipeConfig;

enum StateOpTypeEnum : u8 {
  STATEOP_USER_ANY = 0, STATEOP_CAM_POS_WORLD, STATEOP_UNIT_DEPTH, STATEOP_PROJ_MAT, STATEOP_FOG_PARAMS,
  STATEOP_CAM_PROJ_MAT, STATEOP_REFLECTION_PROJ_MAT, STATEOP_BONE_PALETTE, STATEOP_PRJ_SHADOW_TEX,
  STATEOP_INVCAM_MAT, STATEOP_INVPROJ_MAT, STATEOP_SCREEN_DEPTH, STATEOP_SCREEN_SCALE, STATEOP_SCREEN_DEPTH_ADJUST,
  STATEOP_SMAP_DEPTH_MAT, STATEOP_SMAP_DEPTH_BIAS, STATEOP_BONE_OFFSET, STATEOP_SHADOW_MAP, STATEOP_WORLD_MAT,
  STATEOP_VIEW_MAT, STATEOP_COLOR_MUL, STATEOP_POST_COLOR_MUL, STATEOP_LIGHT_ARRAY, STATEOP_LIGHT_FAST,
  STATEOP_CAM_POS, STATEOP_EYE_DIR, STATEOP_PRJ_SHADOW_CAST_MAT, STATEOP_PRJ_SHADOW, STATEOP_PRJ_DECAL,
  STATEOP_RENDER, STATEOP_USER_FLOAT4, STATEOP_USER_SAMPLER, STATEOP_USER_INT4, STATEOP_USER_BOOL,
  STATEOP_USER_MATRIX_FLOAT, STATEOP_USER_MATRIX_INT, STATEOP_WII_SHADER, STATEOP_WII_GEOMETRY,
  STATEOP_WII_MATERIAL, MAX_STATEOP,
};

// The header of every record.
struct StateOp {
  u8 type;
  u8 pad;
  BE<u16> size;  // of the whole record, header included
};
static_assert(sizeof(StateOp) == 4);

// Shader-record flags (low word unless marked).
enum : u32 {
  WIIFLAG_LIT = 0x1,
  WIIFLAG_LIGHTMAP = 0x2,
  WIIFLAG_ENVMAP = 0x4,
  WIIFLAG_VERTEX_COLOR = 0x40,
  WIIFLAG_LIGHT_KIT = 0x100,
  WIIFLAG_DYNAMIC_LIGHTS = 0x200,
  WIIFLAG_SHADOW_RECEIVE = 0x400,
  WIIFLAG_FX_LIGHT = 0x1000,
  WIIFLAG_UNIT_LOOKUP = 0x8000,
  // The vertex colour is drawn as given: without it a vertex colour counts
  // as lighting, which the colour stages double (vertex colours at half).
  WIIFLAG_VERTEX_COLOR_AS_GIVEN = 0x10000,
  WIIFLAG_BUMP = 0x800000,
  WIIFLAG_MIRROR = 0x2000000,
  WIIFLAG_SPECULAR = 0x8000000,
  WIIFLAG_SWEAT = 0x10000000,
  WIIFLAG_HIGH_LINES = 0x80,
  WIIFLAG_HIGH_PROJECTED = 0x100,
  WIIFLAG_HIGH_REFLECTION_BLEND = 0x200,
};

// The shader record (24 bytes).
struct Wii_ShaderStateOp {
  StateOp header;
  u8 pad[4];
  BE<u32> flagsHigh;
  BE<u32> flagsLow;
  u8 matSource;  // 1 screen space, 2 projected-shadow casting, 3 identity matrices
  u8 channelCount;
  u8 streamCount;
  u8 uvMapping;
  u8 pad2[4];

  u64 Flags() const { return (static_cast<u64>(u32(flagsHigh)) << 32) | u32(flagsLow); }
};
static_assert(sizeof(Wii_ShaderStateOp) == 24);

// One vertex attribute of a geometry: component type and fraction bits,
// vertex buffer, component count, descriptor (direct, 8- or 16-bit index),
// byte offset in the buffer (255: absent) and stride.
struct ChannelInfo {
  u8 vtype, vfrac, vindex, vcmp, ifmt, voffset, vstride, pad;
  bool Present() const { return voffset != 255; }
};
static_assert(sizeof(ChannelInfo) == 8);

}  // namespace Graphics

namespace World {

// One byte per role: the index of an effect parameter, 255 for none.
struct Wii_MaterialSettings {
  u8 diffuseMapParamIndex, lightMapParamIndex, envMapParamIndex, colorMulParamIndex, glowMapParamIndex,
      envMapScaleParamIndex, uvSet1ParamIndex, uvSet2ParamIndex, alphaMulParamIndex, ambientScaleParamIndex,
      diffuseMap1ParamIndex, blendMapParamIndex, textureBlendFactorIndex, bumpMapParamIndex,
      envMapMaskMapParamIndex, rimLightColorParamIndex, sweatDiffuseFactorParamIndex, sweatParamsParamIndex;
  u8 compositeMapIndex[4];
  u8 compositeUVMatrixIndex[4];
  u8 reflectionMapParamIndex, reflectionBlendFactorParamIndex;
  u8 pad[4];

  static constexpr int kRoles = 28;
  const u8* Roles() const { return &diffuseMapParamIndex; }
};
static_assert(sizeof(Wii_MaterialSettings) == 32);

// The geometry record (88 bytes): the material settings, the vertex
// attributes, a position-matrix index attribute (skinned geometry) and the
// number of texture-matrix index attributes.
struct Wii_GeometryStateOp {
  Wii_GeometryStateOp() = default;
  // A record of attributes in one stream of stride bytes, each read by a
  // 16-bit index (input format 3): every byte 0xFF, the header, the position (three components), and the normal,
  // colour (four components) and two texture-coordinate channels (two
  // components) only where their offset is not -1. Each channel keeps its
  // type, fraction bits, index 0, the pipe's component-count code, the
  // input format, offset and stride; no position matrix, no texture matrices.
  Wii_GeometryStateOp(int stride, int posOffs, int posType, int posFrac, int nrmOffs, int nrmType, int colOffs,
                      int colType, int uv0Offs, int uv0Type, int uv0Frac, int uv1Offs, int uv1Type, int uv1Frac);

  Graphics::StateOp header;
  Wii_MaterialSettings mat;
  Graphics::ChannelInfo pos, norm, color, uv[3];
  u8 posMtx;
  u8 texMtxCount;
  u8 pad[2];
};
static_assert(sizeof(Wii_GeometryStateOp) == 88 && offsetof(Wii_GeometryStateOp, pos) == 36 &&
              offsetof(Wii_GeometryStateOp, uv) == 60 && offsetof(Wii_GeometryStateOp, posMtx) == 84);

}  // namespace World

namespace Graphics {

// The material record (38 bytes).
struct Wii_MaterialStateOp {
  StateOp header;
  World::Wii_MaterialSettings mat;
  u8 flags;  // kMaterialFog: fog
  u8 pad;
};
static_assert(sizeof(Wii_MaterialStateOp) == 38);
// The material record's flag that draws it under its viewport's fog.
constexpr u8 kMaterialFog = 0x8;

// What projected shadows add to a renderable's draw: the projected-shadow
// view registers them (they read its shadow records).
struct ProjectShadowHooks {
  // Receiving (flag 0x400): the four values (x, y, z, w) of the renderable's
  // receive record; false leaves the ambient colour alone.
  bool (*receiveValues)(const Renderable& rend, float out[4]) = nullptr;
  // Casting (record matSource 2): the caster's own pipe set-up, matrices
  // and colour for one draw of the renderable.
  void (*applyCaster)(Renderable& rend, const Viewport& viewport, WiiPipeConfig& config) = nullptr;
};
const ProjectShadowHooks& GetProjectShadowHooks();
void SetProjectShadowHooks(const ProjectShadowHooks& hooks);

class StateOpTable {
 public:
  void Create(void* states, int stateSize);
  // Resets the per-record caches of the light-array, fast-light and
  // projected-decal records.
  void MutableInit();
  // Checks a table of records: every record at least its header and inside
  // the table, the records ending exactly at the table's end, and a
  // non-empty table starting with a console record of the given type and
  // size. Null when sound, else what is wrong.
  static const char* Check(const void* states, int stateSize, StateOpTypeEnum consoleType);
  // The first record when it is of that type.
  const StateOp* First(StateOpTypeEnum consoleType) const;

  void ApplyShader(const void* params, const u16* paramOffsets, int count) const;
  static void ApplyEndShader();
  void ApplyMaterial(const ParamData* params, const u16* paramOffsets, int paramCount, const Viewport* viewport) const;
  void ApplyGeometry(const ParamData* params, const u16* paramOffsets, int count, const Geometry* geometry) const;
  // What ApplyGeometry reads of these ops alike for every geometry of a
  // shader run, taken once the run's shader record is applied.
  struct GeometryRun {
    const World::Wii_GeometryStateOp* rec = nullptr;  // the console record, if any
    bool roles = false;  // a role of the record names an entry of the parameter list
    bool lines = false;  // the run draws lines: each geometry sets its width
  };
  GeometryRun PrepareGeometries(const u16* paramOffsets, int count) const;
  void ApplyGeometry(const GeometryRun& run, const ParamData* params, const u16* paramOffsets, int count,
                     const Geometry* geometry) const;
  void ApplyRenderable(const ParamData* params, const u16* paramOffsets, int count, Renderable* renderable,
                       const Viewport* viewport, const StateOpTable& shaderOps) const;
  // What every renderable of a shader run reads of these ops alike, taken
  // once the run's shader record is applied (its flags decide `plain`).
  struct RenderableRun {
    const Wii_MaterialStateOp* rec = nullptr;  // the console record, if any
    bool roles = false;     // a role of the record names an entry of the parameter list
    bool colorMul = false;  // the record binds the colour multiplier
    // The run's shader has none of the per-draw extras: no projected-shadow
    // or effect-light pass, no caster, no light kit, dynamic lights, sweat,
    // specular or projected reflection, matrices from the object.
    bool plain = false;
  };
  RenderableRun PrepareRenderables(const u16* paramOffsets, int count) const;
  // ApplyRenderable for a renderable of a plain run, with a viewport: the
  // same calls, without testing for what the run cannot have.
  void ApplyPlainRenderable(const RenderableRun& run, const ParamData* params, const u16* paramOffsets, int count,
                            Renderable* renderable, const Viewport& viewport) const;
  static void ApplyMaterialOverrides(const World::Wii_MaterialSettings& mat, const ParamData* params,
                                     const u16* paramOffsets, int count);

  u8* states = nullptr;
  s32 stateSize = 0;

  struct WiiPipeState {
    // The unit and step lookup textures (render start-up).
    void Init();
    void Shutdown();
    void ApplyShader(u64 flags, u32 uvMapping, u8 matSource);
    void UpdateDiffuse(const Texture* t);
    void UpdateDiffuse1(const Texture* t);
    void UpdateLightMap(const Texture* t);
    void UpdateEnvMask(const Texture* t);
    void UpdateEnv(const Texture* t);
    // Sends the configuration when it changed and the geometry's layout
    // when it is another than the last; nothing otherwise, without a call.
    void Configure(const Viewport* viewport, const Geometry* geometry) {
      if (configDirty) ConfigureNow(viewport, geometry);
      else if (geometry && geometry != curGeom) UpdateGeom(geometry);
    }
    void UpdateGeom(const Geometry* geometry);
    void LayOut(const Geometry* geometry, const World::Wii_GeometryStateOp* rec);
    void ConfigureNow(const Viewport* viewport, const Geometry* geometry);
    u32 Low() const { return static_cast<u32>(wiiPipeStateFlags); }
    u32 High() const { return static_cast<u32>(wiiPipeStateFlags >> 32); }

    u64 wiiPipeStateFlags = 0;
    // Colour multiplier, environment-map scale, ambient scale, texture and
    // reflection blend factors as last bound (copies of the parameters).
    Math::Vector4 CLR{1, 1, 1, 1};
    float EMS = 1.0f;
    Math::Vector4 AMB{1, 1, 1, 0};
    float TBF = 0.0f;
    float RBF = 0.0f;
    float litMul = 0.5f;
    // Parameter values the renderable's colours read (null: not bound).
    const u8* rimLightColor = nullptr;
    const u8* sweatDiffuseFactor = nullptr;
    const u8* sweatParams = nullptr;
    s8 oldDiffuseType = -1, oldDiffuseType1 = -1, oldEnvMaskType = -1;
    s8 oldLightMapCount = -1, oldEnvCount = -1;
    s8 configDirty = 1;
    u8 matSource = 0;
    u32 uvMapping = 0;
    const Geometry* curGeom = nullptr;
    // The viewport whose camera this run has numbered, and its number
    // (the object-matrix caches compare it).
    const Viewport* cameraViewport = nullptr;
    u64 cameraNumber = 0;
    // The geometry record whose vertex layout (descriptors and formats) was
    // last sent in full, whether its geometry was direct, and
    // PipeCache::LayoutEpoch after it: a geometry of the same record and
    // kind, nothing of the layout sent since, moves only its arrays.
    const void* layoutRec = nullptr;
    bool layoutDirect = false;
    u32 layoutEpoch = 0;
    // The record's indexed channels (none for a direct geometry), their
    // attributes in the order they were sent.
    const ChannelInfo* layoutArrays[6] = {};
    u8 layoutArrayAttrs[6] = {};
    int layoutArrayCount = 0;
    int layoutBuffers = 0;  // the vertex buffers they read: one past the highest index
    GXTexObj* unitLookup = nullptr;
    GXTexObj* stepLookup = nullptr;
    const LightKitData* kit_last = nullptr;
    const Texture* kittex_last = nullptr;
    u16 kit_cur_light = 1;
    u16 kit_light_mask = 0;
    bool kitKnown = false;     // kit_last holds a kit (or none) this run
    bool kitTexKnown = false;  // kittex_last likewise

    // A renderable's colours come from the values above and its own alpha
    // inputs; its channel controls from the shader flags (the same for the
    // whole run), its material alpha and its lights. What the last
    // renderable's were made from is kept with the channel epoch after them
    // (PipeCache::ChannelEpoch): a renderable with the same inputs, nothing
    // of the kind sent since, would send nothing, and skips the arithmetic.
    // The inputs every renderable of a run shares (shader flags, ambient and
    // environment scales, blend factors, the environment's texture count)
    // are stood for by sharedVersion, which moves on whenever one of them
    // changes.
    struct ColorInputs {
      Math::Vector4 clr, alphaMul;
      float fade;
      u32 alphaRef, shared;
    };
    u32 sharedVersion = 0;
    struct ChannelInputs {
      u32 materialAlpha, dynMask, kitMask;
    };
    bool memoKnown = false;
    u32 memoEpoch = 0;
    ColorInputs memoColor{};
    ChannelInputs memoChannels{};
    u8 memoMaterialAlpha = 0;
  };
  static WiiPipeState wiiPipeState;
};

// Vertex attributes from a channel record: indexed (an array into the
// geometry's vertex buffer, of as many entries as the geometry has vertices;
// answers whether the array was sent) or direct. Only what differs from what
// the pipe was last sent is sent (PipeCache).
bool ApplyChannel(u32 attr, const ChannelInfo& ch, const Geometry& geometry);
// Only the channel's array (an indexed channel whose layout is sent).
bool ApplyArray(u32 attr, const ChannelInfo& ch, const Geometry& geometry);
void ApplyChannelDirect(u32 attr, const ChannelInfo& ch);

// The vertex of an indexed geometry's display list as the pipe lays it out,
// attribute by attribute in the order the list holds them: the position-matrix
// index (posMtx), the texture-matrix indices the draw's configuration places,
// the position, then the normal, colour and uv channels present. A channel
// naming a vertex stream past the geometry's streamCount is left out. The pipe's
// layout and the check when a geometry is made both take it from here.
struct ListVertexLayout {
  struct Attr {
    u32 attr;               // GX_VA_*
    const ChannelInfo* ch;  // null for a matrix index (one byte, sent directly)
  };
  Attr attrs[1 + 8 + 6];
  int count = 0;
  const ChannelInfo* leftOut[6];  // the channels left out
  int leftOutCount = 0;
};
void LayOutListVertex(int streamCount, const World::Wii_GeometryStateOp& rec, const u32* texMtxAttrs,
                      int texMtxCount, ListVertexLayout& out);
// The texture-matrix index attributes (GX_VA_TEX0MTXIDX + generator) the
// configuration places for a geometry of rec: one for each of its generators
// through texture matrix 0 (the bump and environment roles), at most
// rec.texMtxCount. Answers their number.
int PlacedTexMtxIndices(const WiiPipeConfig& config, const World::Wii_GeometryStateOp& rec, u32* attrs);
// The most texture-matrix indices any configuration places.
int MostTexMtxIndices();
// Each component clamped to 0..255 and stored as a byte.
void WiiClampRGBA(GXColor& out, float r, float g, float b, float a);

}  // namespace Graphics
