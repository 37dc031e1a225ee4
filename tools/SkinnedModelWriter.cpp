/*
 * Turns a list of boxes and flat squares, each tied to one joint, into the linked asset blobs of a
 * skinned model, and also offers textured recipes and a skeleton writer. Parts become quads, then
 * vertices and triangle corners, and their colours become columns of a small texture. Blob ids are
 * counted up from the model's uid, so records can name each other before they are written. The
 * model and mesh entries come first in the output but get their bytes late, from what other steps
 * have gathered. The shader recipe picks parameters by their position in the effect recipe's
 * tables, so both must change together.
 */
#include "tools/SkinnedModelWriter.h"

#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Platform/GX/GX.h"
#include "tools/KDTreeWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/StateOpWriter.h"
#include "tools/TextureWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace Tools {

namespace {

std::vector<u8> MatrixFloats(const std::vector<Math::Matrix43>& ms) {
  std::vector<float> f;
  for (const Math::Matrix43& m : ms)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) f.push_back(m.v[r][c]);
  return BigEndianFloats(f);
}

}  // namespace

// The data following the root (evaluators, groups, skins) must be written in this order and before
// the PointData calls, because pointer targets are appended at the end and FollowAt stops once
// something lies past its cursor.
std::vector<u8> WriteSkeleton(const SkeletonRecipe& recipe) {
  const int joints = static_cast<int>(recipe.worlds.size());
  SchemaWriter w(World::kSkeletonBlobAssetRecord);
  auto root = w.Root();
  root.Set("skinJointTotal", joints).Set("totalTransformCount", recipe.groupCount + joints);
  root.Set("morphWeightTotal", recipe.morphWeightTotal);
  root.FollowData("evaluators", {static_cast<u8>(recipe.groupCount + joints), 0, 1, 2});
  if (recipe.groupCount > 0) {
    std::vector<u8> groups;
    for (int g = 0; g < recipe.groupCount; ++g) groups.insert(groups.end(), {0, static_cast<u8>(g), 0xFF, 0xFF});
    root.FollowData("groups", groups);
  }
  auto cluster = root.Follow("skins", 1)[0];
  cluster.Set("jointStart", 0);
  cluster.PointData("parentIndices", recipe.parents);
  cluster.PointData("mirrorIndices", recipe.mirrors);
  std::vector<std::pair<u16, u8>> runs = recipe.sections;
  // Without given sections one run covers all joints, starting behind the groups. 2 groups and 5
  // joints make the run {2, 5}, written below as the bytes 00 02 05 00.
  if (runs.empty() && joints > 0) runs.push_back({static_cast<u16>(recipe.groupCount), static_cast<u8>(joints)});
  std::vector<u8> sections;
  for (const auto& [start, size] : runs)
    sections.insert(sections.end(), {static_cast<u8>(start >> 8), static_cast<u8>(start), size, 0});
  cluster.PointData("sections", sections);
  std::vector<Math::Matrix43> inv(joints);
  for (int j = 0; j < joints; ++j) Math::Invert(inv[j], recipe.worlds[j], Math::HintOrthogonal);
  cluster.PointData("invBindMat", MatrixFloats(inv));
  cluster.PointData("descaleInvBindMat", BigEndianFloats(std::vector<float>(9 * joints, 0.0f)));
  cluster.PointData("rendIndices", {0});
  std::vector<u8> vbones;
  for (const auto& v : recipe.vbones) vbones.insert(vbones.end(), v.begin(), v.end());
  if (!vbones.empty()) cluster.PointData("wiiVBoneList", vbones);
  return w.Finish();
}

std::vector<u8> WriteRgbaTextureFile(u32 w, u32 h, const std::vector<u8>& rgba) {
  TextureFile file;
  TextureImage image = TextureImage::FromRgba(GX_TF_RGBA8, w, h, rgba);
  image.minFilter = image.magFilter = GX_NEAR;
  image.wrapS = image.wrapT = GX_CLAMP;
  file.images.push_back(image);
  return WriteTextureFile(file);
}

// The order of the Add calls matters: a format's index in its table is what TexturedShader stores
// as a parameter role, and materials and geometries list their values in the same order.
// diffuseMap is 0 in the material table; colorMultiplier is 2 in the renderable table, at byte 20
// behind fields of 16 and 4 bytes.
EffectRecipe TexturedEffect(u64 shader) {
  EffectRecipe e = EffectRecipe::Simple({shader});
  e.tables[0].Add("diffuseMap", 12, 3).Add("matColor", 16);
  e.tables[1].Add("geomTex", 12, 3).Add("geomValue", 4);
  e.tables[2].Add("alphaMultiplier", 16).Add("rendValue", 4).Add("colorMultiplier", 16).Add("uvMatrix", 32);
  e.tables[2].Add("textureBlendFactor", 4).Add("diffuseMap1", 12, 3).Add("uvMatrix1", 32);
  e.ReadAll();
  return e;
}

GenericShaderRecipe TexturedShader(u64 flags, const Graphics::ChannelInfo& pos, const Graphics::ChannelInfo& uv,
                                   const Graphics::ChannelInfo& normals, bool fogged) {
  GenericShaderRecipe s;
  World::Wii_MaterialSettings roles = NoMaterialSettings();
  roles.diffuseMapParamIndex = 0;
  s.shaderOps = StateOpTableWriter().Shader(flags, 0, 2, 1, 1).Bytes();
  s.materialOps = StateOpTableWriter().Material(roles, fogged ? Graphics::kMaterialFog : 0).Bytes();
  const Graphics::ChannelInfo uvs[3] = {uv, NoChannel(), NoChannel()};
  s.geomOps = StateOpTableWriter().Geometry(NoMaterialSettings(), pos, normals, NoChannel(), uvs, 0, 0).Bytes();
  World::Wii_MaterialSettings rendRoles = NoMaterialSettings();
  rendRoles.colorMulParamIndex = 2;
  s.rendOps = StateOpTableWriter().Material(rendRoles, 0).Bytes();
  return s;
}

MaterialRecipe TexturedMaterial(u64 effect, u64 texture) {
  MaterialRecipe m;
  m.effectID = effect;
  m.originalID = 0xA1;
  m.params = {ParamRecipe::Sampler(texture), ParamRecipe::Floats({1, 1, 1, 1})};
  return m;
}

// Describes two triangles over four vertices through six indices. WriteSkinnedModel starts from
// this and replaces the streams, the index buffer and most counts, while the material, the
// parameters and the primitive kind carry over.
StaticGeometryRecipe TexturedSquare(u64 material, u64 texture, u64 vertices, u64 indices) {
  StaticGeometryRecipe g;
  g.materialID = material;
  g.parentID = 0x77;
  g.selectID = 1;
  g.vertexCount = 4;
  g.prim = 3;
  g.streams = {StreamRecipe{vertices, 20, 0}};
  g.indexBufferID = indices;
  g.indexCount = 6;
  g.primCount = 1;
  g.triCount = 2;
  g.vertCount = 6;
  g.geomParams = {ParamRecipe::Sampler(texture), ParamRecipe::Bytes({1, 2, 3, 4})};
  g.rendParams = {ParamRecipe::Floats({1, 1, 1, 1}), ParamRecipe::Floats({0.5f}), ParamRecipe::Floats({1, 1, 1, 1})};
  return g;
}

namespace {

// This is the texture's width and height as well as the number of colours a model may use, and the
// u coordinates divide by it.
constexpr int kColumns = 8;

struct Vertex {
  float x, y, z;
  u8 joint;
  float u;  // the texture column of the part's colour
  float n[3];
};

// Pair records of 16-bit positions with 12 fraction bits, one influence;
// with normals, the normal's bytes (7 fraction bits) after the positions.
std::vector<u8> PairRecords(const std::vector<Vertex>& verts, bool normals) {
  std::vector<u8> out;
  // Takes two vertices at a time, so their number must be even; an odd one would read past the
  // end. Quads bring four each.
  for (std::size_t i = 0; i < verts.size(); i += 2) {
    Graphics::SkinRecPN rn{};
    Graphics::SkinRecP r{};
    for (int k = 0; k < 2; ++k) {
      const Vertex& v = verts[i + k];
      const float p[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; ++a) {
        // The x of both vertices lie together, then their y, then their z. 1.5 becomes 6144, and
        // the limit of 7.99 that WriteSkinnedModel sets gives 32727, within the 32767 of an s16.
        r.pos[a][k] = rn.pos[a][k] = static_cast<s16>(std::lround(p[a] * 4096.0f));
        // 1.0 becomes 127, as 128 does not fit in an s8.
        rn.norm[a][k] = static_cast<s8>(std::lround(v.n[a] * 127.0f));
      }
      r.index[k] = rn.index[k] = v.joint;
    }
    const u8* b = normals ? reinterpret_cast<const u8*>(&rn) : reinterpret_cast<const u8*>(&r);
    out.insert(out.end(), b, b + (normals ? sizeof rn : sizeof r));
  }
  return out;
}

bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// A part's faces as quads of four corners each, wound so that the pipe sees
// the face from the side its normal points to; two-sided quads are drawn
// with both windings.
struct Quad {
  std::array<std::array<float, 3>, 4> corners;
  std::array<float, 3> normal;
  bool twoSided;
};

// A part with depth gives six one-sided faces. A part without depth gives two opposed quads when
// lit, as each side needs its own normal, or else one quad marked two-sided, whose four vertices
// serve both windings.
std::vector<Quad> PartQuads(const SkinnedPart& p, bool lit) {
  // The part's own axes: along x, along y (z when flat) and through it.
  auto place = [&](const float l[3]) {
    return p.flat ? std::array<float, 3>{l[0], p.at + l[2], l[1]} : std::array<float, 3>{l[0], l[1], p.at + l[2]};
  };
  const float half = 0.5f * p.depth;
  const float lo[3] = {std::min(p.x0, p.x1), std::min(p.y0, p.y1), -half};
  const float hi[3] = {std::max(p.x0, p.x1), std::max(p.y0, p.y1), half};
  std::vector<Quad> quads;
  auto face = [&](int k, bool upper, bool twoSided) {
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    Quad q{};
    const float at[4][2] = {{lo[a], lo[b]}, {hi[a], lo[b]}, {hi[a], hi[b]}, {lo[a], hi[b]}};
    for (int c = 0; c < 4; ++c) {
      float l[3];
      l[k] = upper ? hi[k] : lo[k];
      l[a] = at[c][0];
      l[b] = at[c][1];
      q.corners[c] = place(l);
    }
    float ln[3] = {0, 0, 0};
    ln[k] = upper ? 1.0f : -1.0f;
    // Subtracting the placed origin removes the offset p.at and leaves the bare direction. For a
    // flat part the local (0, 0, 1) becomes (0, 1, 0).
    const std::array<float, 3> tip = place(ln), origin = place(std::array<float, 3>{0, 0, 0}.data());
    for (int i = 0; i < 3; ++i) q.normal[i] = tip[i] - origin[i];
    q.twoSided = twoSided;
    if (twoSided) {
      quads.push_back(q);
      return;
    }
    // The winding whose cross product points along the normal faces it.
    const auto& c0 = q.corners[0];
    const auto& c1 = q.corners[1];
    const auto& c2 = q.corners[2];
    const float e1[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
    const float e2[3] = {c2[0] - c0[0], c2[1] - c0[1], c2[2] - c0[2]};
    const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    // The corners run round the rim, so exchanging 1 and 3 reverses the winding and keeps 0-2 as
    // the diagonal both triangles share. The test is needed because place swaps two axes for flat
    // parts, which mirrors them: the upper face of an upright part passes as it is, while that of
    // a flat one is turned.
    if (cross[0] * q.normal[0] + cross[1] * q.normal[1] + cross[2] * q.normal[2] < 0) std::swap(q.corners[1], q.corners[3]);
    quads.push_back(q);
  };
  if (p.depth > 0) {
    for (int k = 0; k < 3; ++k) {
      face(k, false, false);
      face(k, true, false);
    }
  } else if (lit) {
    face(2, false, false);
    face(2, true, false);
  } else {
    face(2, true, true);
  }
  return quads;
}

}  // namespace

// Test the result before using out: a recipe refused by the first checks leaves it as it was,
// while a later failure leaves it partly filled.
bool WriteSkinnedModel(u64 uid, const SkinnedModelRecipe& recipe, std::vector<TypedBlob>& out, std::string* why) {
  // Positions of 12 fraction bits reach +-8; a part takes up to 24 vertices of 16-bit indices.
  if (recipe.parts.empty()) return Fail(why, "a skinned model needs a part");
  // A box has 24 vertices and 36 triangle corners, so 1000 parts give at most 24000 and 36000, and
  // both fit in the 16-bit counts set below.
  if (recipe.parts.size() > 1000) return Fail(why, "a skinned model has at most 1000 parts");
  if (recipe.lit && !recipe.gradient) return Fail(why, "a lit skinned model names its light gradient");
  // A model shaded by lights carries normals.
  const bool normals = recipe.lit || recipe.sceneLights;
  std::vector<u32> colours;
  int highest = 0;
  for (const SkinnedPart& p : recipe.parts) {
    // The negated comparison also rejects NaN, for which < is false. Taking the full depth on both
    // sides of at is stricter than the half depth PartQuads uses.
    for (float v : {p.x0, p.y0, p.x1, p.y1, p.at, p.at + p.depth, p.at - p.depth})
      if (!(std::fabs(v) < 7.99f)) return Fail(why, "a part's corners lie within 8 of the model's origin");
    if (!(p.depth >= 0.0f)) return Fail(why, "a part's depth is not negative");
    // Colours are kept in order of first use, and that position becomes the colour's texture
    // column.
    if (std::find(colours.begin(), colours.end(), p.rgba) == colours.end()) colours.push_back(p.rgba);
    highest = std::max<int>(highest, p.joint);
  }
  if (colours.size() > kColumns) return Fail(why, "a skinned model has at most eight colours");
  // A joint count of 0 is worked out from the parts: joints 0 and 3 make 4.
  const int jointCount = recipe.jointCount ? recipe.jointCount : highest + 1;
  if (highest >= jointCount) return Fail(why, "a part follows a joint the model does not have");

  // The ten ids after uid belong to this model, so other assets must not use them. The last is
  // written only for a shadow caster.
  const u64 mesh = uid + 1, positions = uid + 2, texCoords = uid + 3, list = uid + 4, image = uid + 5,
            texture = uid + 6, shader = uid + 7, effect = uid + 8, material = uid + 9, caster = uid + 10;
  out.clear();
  // These two entries are placeholders. Their bytes are set through out[0] and out[1] further
  // down, so nothing may be put before them.
  out.push_back({uid, Util::RTTID_Model, {}});
  out.push_back({mesh, Util::RTTID_SkinGeometry, {}});

  // Every face's four corners, its texture column's middle as u; each face
  // its two triangles (a two-sided one once for each side: the pipe culls
  // back faces).
  std::vector<Vertex> verts;
  std::vector<std::vector<u16>> corners;
  for (const SkinnedPart& p : recipe.parts) {
    const auto column = std::find(colours.begin(), colours.end(), p.rgba) - colours.begin();
    // This is the middle of the texel column: the third colour gives (2 + 0.5) / 8 = 0.3125.
    const float u = (static_cast<float>(column) + 0.5f) / kColumns;
    for (const Quad& q : PartQuads(p, normals)) {
      const u16 first = static_cast<u16>(verts.size());
      for (const auto& c : q.corners) verts.push_back({c[0], c[1], c[2], p.joint, u, {q.normal[0], q.normal[1], q.normal[2]}});
      std::vector<u16> order = {0, 1, 2, 0, 2, 3};
      if (q.twoSided) order.insert(order.end(), {0, 2, 1, 0, 3, 2});
      for (u16 i : order) {
        // The streams run in parallel, so position, normal (when there is one) and texture
        // coordinate take the same index.
        const u16 at = static_cast<u16>(first + i);
        corners.push_back(normals ? std::vector<u16>{at, at, at} : std::vector<u16>{at, at});
      }
    }
  }
  if (verts.size() > 0xFFF0) return Fail(why, "a skinned model has too many faces");
  out.push_back({positions, Util::RTTID_RawBlob, PairRecords(verts, normals)});
  std::vector<float> uvs;
  for (const Vertex& v : verts) uvs.insert(uvs.end(), {v.u, 0.5f});
  out.push_back({texCoords, Util::RTTID_RawBlob, BigEndianFloats(uvs)});
  out.push_back({list, Util::RTTID_RawBlob, WriteDisplayList(GX_TRIANGLES, corners)});

  // The texture: a column per colour (the last repeated), as many rows.
  std::vector<u8> rgba;
  for (int y = 0; y < kColumns; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const u32 c = colours[std::min<std::size_t>(static_cast<std::size_t>(x), colours.size() - 1)];
      // The highest byte goes first, as the texture takes red, green, blue, alpha: 0x11223344 is
      // pushed as 11 22 33 44.
      for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
    }
  out.push_back({image, Util::RTTID_RawBlob, WriteRgbaTextureFile(kColumns, kColumns, rgba)});
  TextureResourceRecipe tex;
  tex.imageBlobID = image;
  out.push_back({texture, Util::RTTID_Texture, WriteTextureResource(tex)});
  // A lit model's positions carry their normals (16 bytes a vertex as
  // skinned) and its shader takes the light kit; one lit by the scene's
  // lights carries them too and its shader takes those lights.
  const u8 posStride = normals ? 16 : 12;
  const Graphics::ChannelInfo normalChannel =
      normals ? IndexedChannel(GX_S8, 6, 0, GX_NRM_XYZ, GX_INDEX16, 12, posStride) : NoChannel();
  u64 shading = Graphics::WIIFLAG_LIT;
  if (recipe.lit) shading |= Graphics::WIIFLAG_LIGHT_KIT;
  if (recipe.sceneLights) shading |= Graphics::WIIFLAG_DYNAMIC_LIGHTS;
  const GenericShaderRecipe s =
      TexturedShader(shading, IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, posStride),
                     IndexedChannel(GX_F32, 0, 1, GX_TEX_ST, GX_INDEX16, 0, 8), normalChannel, recipe.fogged);
  out.push_back({shader, Util::RTTID_GenericShader, WriteGenericShader(s)});
  EffectRecipe fx = TexturedEffect(shader);
  if (recipe.castsShadow) {
    // The "shadow_cast" technique: the caster shader alone, at every level
    // of detail of its four stages.
    fx.shaders.push_back(EffectRecipe::Shader{caster, 0, {}});
    // TexturedEffect brings one shader, one pass and one feature, so the caster's are all number
    // 1: pass 1 uses shader 1, feature 1 has the one pass starting at 1, and each new level of
    // detail names feature 1. Techniques take their levels in order, so these go behind the
    // existing ones.
    fx.passes.push_back(1);
    fx.features.push_back(EffectRecipe::Feature{1, 1, 0});
    for (int k = 0; k < Graphics::Shader::RENDER_STAGE_COUNT; ++k) fx.lods.push_back(EffectRecipe::Lod{1, 1});
    fx.techniques.push_back(EffectRecipe::Technique{"shadow_cast", 0, 1 << Graphics::Shader::RENDER_STAGE_COLOR});
    // Called again because the caster shader was added after the ReadAll in TexturedEffect and
    // lists no formats yet.
    fx.ReadAll();
  }
  out.push_back({effect, Util::RTTID_Effect, WriteEffect(fx)});
  MaterialRecipe mat = TexturedMaterial(effect, texture);
  if (recipe.lit) mat.lightGradients[0] = mat.lightGradients[1] = recipe.gradient;
  // Its renderables take the lights that reach them in each viewport.
  if (recipe.sceneLights) mat.materialFlags |= Graphics::MATERIAL_DYNAMIC_LIGHTS;
  // A caster's renderables are drawn into the shadow view.
  if (recipe.castsShadow) mat.materialFlags |= Graphics::MATERIAL_SHADOW_VISIBLE;
  out.push_back({material, Util::RTTID_Material, WriteMaterial(mat)});

  // The skinned mesh: positions (and normals) skinned into buffer 0,
  // texture coordinates a static stream in buffer 1, triangles over both.
  SkinGeometryRecipe g;
  static_cast<StaticGeometryRecipe&>(g) = TexturedSquare(material, texture, 0, 0);
  g.vertexCount = static_cast<u16>(verts.size());
  // These strides belong to the source data: 8 or 10 for the packed pair records, not the 12 or 16
  // of posStride, which describes the skinned result.
  g.streams = {StreamRecipe{positions, static_cast<u8>(normals ? 10 : 8), 0}, StreamRecipe{texCoords, 8, 0}};
  g.indexBufferID = list;
  g.indexCount = static_cast<u32>(corners.size());
  g.triCount = static_cast<u16>(corners.size() / 3);
  g.vertCount = static_cast<u16>(corners.size());
  g.jointCount = static_cast<u8>(jointCount);
  g.dynConfig = normals ? 1 : 0;
  // One section takes in all vertices with one influence each. Its 12 fraction bits must match the
  // factor 4096 in PairRecords.
  g.sections = {{static_cast<u16>(verts.size()), 1, 12}};
  g.staticStreamMap = {1};
  // Four entries plus one for each static stream make five; the last sends the texture coordinates
  // to buffer 1.
  g.skinBufferMap = {0, 0, 0, 0, 1};
  // A sphere around each part, following its joint.
  for (const SkinnedPart& p : recipe.parts) {
    // The radius is half the diagonal plus a margin that keeps it above 0: a part of 2 by 2 by 1
    // gives 1.5 + 0.01.
    const float hx = 0.5f * std::fabs(p.x1 - p.x0), hy = 0.5f * std::fabs(p.y1 - p.y0), hd = 0.5f * p.depth;
    g.animBounds.push_back({{0.5f * (p.x0 + p.x1), 0.5f * (p.y0 + p.y1), 0.0f,
                             std::sqrt(hx * hx + hy * hy + hd * hd) + 0.01f},
                            p.joint});
  }
  out[1].bytes = WriteSkinGeometry(g);

  if (recipe.castsShadow) {
    // Drawn into the shadow target with the renderer's own casting states,
    // over the mesh's positions.
    GenericShaderRecipe c;
    c.shaderOps = StateOpTableWriter().Shader(0, 2, 1, 1, 0).Bytes();
    c.materialOps = StateOpTableWriter().Material(NoMaterialSettings(), 0).Bytes();
    const Graphics::ChannelInfo uvs[3] = {NoChannel(), NoChannel(), NoChannel()};
    // The caster reads the same skinned buffer, so it keeps posStride to step over normals it does
    // not use.
    c.geomOps = StateOpTableWriter()
                    .Geometry(NoMaterialSettings(), IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, posStride),
                              NoChannel(), NoChannel(), uvs, 0, 0)
                    .Bytes();
    c.rendOps = StateOpTableWriter().Material(NoMaterialSettings(), 0).Bytes();
    out.push_back({caster, Util::RTTID_GenericShader, WriteGenericShader(c)});
  }

  ModelPrototypeRecipe proto;
  proto.geometries = {mesh};
  proto.rendToGeom = {0};
  proto.rendToTransform = {0};
  proto.skeletonID = recipe.skeleton;
  if (recipe.castsShadow) {
    proto.shadowMaxDepth = 4.0f;
    // Along the scene's default shadow direction, or the light kit's
    // directional light.
    proto.shadowDirectionType = recipe.castsAlongScene ? 2 : 3;
    proto.shadowColor = 0x484848FFu;
    proto.shadowBlurDepth = 4.0f;
    proto.shadowMinBlur = 128;
    proto.shadowMaxBlur = 256;
  }
  if (recipe.receivesShadows) {
    // The collision tree of every face, in the model's own coordinates.
    std::vector<Math::Vector3> points;
    std::vector<std::array<u32, 3>> triangles;
    // Asks for the unlit form whatever the model is, so a flat part adds one quad instead of two
    // lying on each other. The two-sided mark is ignored: each quad gives two triangles.
    for (const SkinnedPart& p : recipe.parts)
      for (const Quad& q : PartQuads(p, false)) {
        const u32 first = static_cast<u32>(points.size());
        for (const auto& c : q.corners) points.push_back(Math::Vector3{c[0], c[1], c[2]});
        triangles.push_back({first, first + 1, first + 2});
        triangles.push_back({first, first + 2, first + 3});
      }
    KDTreeBlob tree;
    if (!BuildKDTree(points, triangles, tree)) return Fail(why, "a skinned model's collision tree cannot be built");
    proto.allCollKDTree = tree.tree;
    // The box starts inside out so that the first point sets both ends. There is at least one
    // part, so points do arrive.
    proto.allCollAABB = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const Math::Vector3& v : points) {
      const float c[3] = {v.x, v.y, v.z};
      for (int a = 0; a < 3; ++a) {
        proto.allCollAABB[a] = std::min(proto.allCollAABB[a], c[a]);
        proto.allCollAABB[3 + a] = std::max(proto.allCollAABB[3 + a], c[a]);
      }
    }
    // The tree goes into the model record, but its vertices into a blob of their own, under an id
    // derived from the model's uid.
    out.push_back({World::ModelCollisionVerticesUID(uid), Util::RTTID_RawBlob, tree.vertices});
  }
  out[0].bytes = WriteModelPrototype(proto);
  return true;
}

}  // namespace Tools
