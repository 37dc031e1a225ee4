/*
 * Turns plain recipe structs into the bytes of render assets: textures, render modes, shaders,
 * effects, materials, geometry, lights, models and display lists. Apart from the display list,
 * which is laid out byte by byte, a writer opens a SchemaWriter on the asset's record, fills
 * fields by name through the root node, attaches arrays and returns Finish(). Where a writer uses
 * both kinds of array, the Follow and FollowData calls come before the Point, PointData and
 * PointText calls, so the order of statements is part of the format. The anonymous helpers write
 * the pieces several assets share: parameter lists, format tables and the common geometry record.
 * No state outlives a call.
 */
#include "tools/RenderAssetWriter.h"

#include "Engine/Graphics/Shader.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Engine/World/Assets/LightAsset.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"
#include "tools/SchemaWriter.h"

namespace Tools {

using Node = SchemaWriter::Node;

namespace {

// The parameters' values, appended after everything that follows the record.
void WriteParams(std::vector<Node> nodes, const std::vector<ParamRecipe>& recipes) {
  // Nodes and recipes are matched by index, so the caller must have made at least as many nodes as
  // there are recipes. The nodes are handles taken by value; writing through them still fills the
  // caller's records.
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    const ParamRecipe& p = recipes[i];
    Node& n = nodes[i];
    n.Set("type", p.type).Set("debugIndex", p.debugIndex);
    // The type picks the form of the value: 3 is a sampler, written as one structured record; 0 to
    // 2 are raw bytes already in disc order; anything above 3 takes the last branch.
    if (p.type == 3) {
      n.Point("data")[0].SetU64("textureID", p.textureID).Set("wad", p.wad).Set("mipmaplodbias", p.mipmapLodBias);
    } else if (p.type < 3) {
      n.Set("hasDataMask", 1).PointData("data", p.data);
    } else {
      // Types above 3 get four zero bytes as their value, and any data in the recipe is ignored.
      // The parameter still has something to point at.
      n.PointData("data", std::vector<u8>(4, 0));
    }
  }
}

// First half of a format table: the count and the size of the parameter data block. It is kept
// apart from the entries so that a writer can attach its following arrays between the two halves.
void WriteFormats(Node table, const FormatTableRecipe& recipe) {
  table.Set("count", static_cast<double>(recipe.formats.size())).Set("dataSize", recipe.dataSize);
}

// Second half of a format table. It must get the same recipe as WriteFormats, since the count
// written there and the number of entries made here both come from recipe.formats.
void WriteFormatEntries(Node table, const FormatTableRecipe& recipe) {
  std::vector<Node> entries = table.Point("entries", static_cast<u32>(recipe.formats.size()));
  for (std::size_t i = 0; i < recipe.formats.size(); ++i) {
    const FormatRecipe& f = recipe.formats[i];
    entries[i]
        .Set("type", f.type)
        .Set("rows", f.rows)
        .Set("cols", f.cols)
        .Set("count", f.count)
        .Set("size", f.size)
        .Set("offset", f.offset);
    // The name is passed as a C string, so it ends at the first zero character.
    entries[i].PointText("id", f.name.c_str());
  }
}

}  // namespace

// --- Parameters -------------------------------------------------------------------

ParamRecipe ParamRecipe::Floats(const std::vector<float>& values) {
  ParamRecipe p;
  p.type = 1;
  // The floats are converted to big-endian bytes here, so WriteParams can copy the data of types 1
  // and 2 in the same way without knowing what it holds.
  p.data = BigEndianFloats(values);
  return p;
}

ParamRecipe ParamRecipe::Bytes(const std::vector<u8>& values) {
  ParamRecipe p;
  p.type = 2;
  p.data = values;
  return p;
}

// Fills the sampler fields and leaves data empty; WriteParams reads those fields for type 3 and
// never looks at data.
ParamRecipe ParamRecipe::Sampler(u64 textureID, u32 wad, float lodBias) {
  ParamRecipe p;
  p.type = 3;
  p.textureID = textureID;
  p.wad = wad;
  p.mipmapLodBias = lodBias;
  return p;
}

// Makes a parameter with nothing but a type. With a type above 3 WriteParams supplies the
// four-byte zero value itself.
ParamRecipe ParamRecipe::Other(u8 type) {
  ParamRecipe p;
  p.type = type;
  return p;
}

FormatTableRecipe& FormatTableRecipe::Add(const std::string& name, u16 size, u8 type) {
  // Rounds the running size up to a multiple of 4 so that each value starts on a word. Adding
  // sizes 1, 16 and 2 to an empty table gives offsets 0, 4 and 20.
  const u16 offset = static_cast<u16>((dataSize + 3) & ~3);
  formats.push_back(FormatRecipe{name, type, 1, 1, 1, size, offset});
  // The total ends right after the last value without rounding: in the example above it is 22, and
  // the next Add would start at 24. Offsets and total are 16-bit, so a table has to stay below 64
  // KB.
  dataSize = static_cast<u16>(offset + size);
  return *this;
}

// --- Textures, render modes, shaders, effects, materials --------------------------

std::vector<u8> WriteTextureResource(const TextureResourceRecipe& recipe) {
  // The optional alpha mask is not a schema field: the record holds just a 0 or 1 flag, and the
  // mask bytes are added by hand once the record is finished.
  SchemaWriter w(World::kTextureResourceAssetRecord);
  w.Root()
      .SetU64("imageBlobID", recipe.imageBlobID)
      .Set("tileX", recipe.tileX)
      .Set("tileY", recipe.tileY)
      .Set("tileZ", recipe.tileZ)
      .Set("alphaMask", recipe.alphaMask.empty() ? 0 : 1)
      .Set("alphaScale", recipe.alphaScale);
  std::vector<u8> out = w.Finish();
  if (!recipe.alphaMask.empty()) {
    // Cuts or zero-extends the output to exactly the size of the struct, so the mask starts
    // directly behind it whatever length Finish() returned.
    out.resize(sizeof(World::TextureResourceAsset));
    out.insert(out.end(), recipe.alphaMask.begin(), recipe.alphaMask.end());
  }
  return out;
}

std::vector<u8> WriteRenderMode(const RenderModeRecipe& recipe) {
  SchemaWriter w(World::kRenderModeAssetRecord);
  Node root = w.Root();
  root.Set("spaceLayer", recipe.spaceLayer).Set("sortOrder", recipe.sortOrder);
  std::vector<u8> states;
  for (const RenderStateRecipe& s : recipe.states) {
    // A render state takes 8 bytes, big-endian: id at 0, priority at 2, value at 4. All eight are
    // stored, so the buffer needs no clearing.
    u8 rec[8];
    Platform::StoreBE<u16>(rec, s.id);
    Platform::StoreBE<u16>(rec + 2, s.priority);
    Platform::StoreBE<u32>(rec + 4, s.value);
    states.insert(states.end(), rec, rec + 8);
  }
  root.FollowData("renderStates", states);
  return w.Finish();
}

std::vector<u8> WriteGenericShader(const GenericShaderRecipe& recipe) {
  // Parameters and formats are parallel lists, parameter i being described by format i, so a
  // difference in length stops the tool before anything is written.
  if (recipe.params.size() != recipe.formats.formats.size()) OSHalt("WriteGenericShader: one parameter per format");
  SchemaWriter w(World::kGenericShaderAssetRecord);
  Node root = w.Root();
  root.SetU64("vertexCodeID", recipe.vertexCodeID)
      .SetU64("pixelCodeID", recipe.pixelCodeID)
      .SetU64("vertexDeclID", recipe.vertexDeclID)
      .Set("featureFlags", recipe.featureFlags)
      .Set("flags", recipe.flags);
  Node table = root.Embed("shaderParamFormats");
  WriteFormats(table, recipe.formats);
  // The parameter records are attached first as a following array; their values, the format
  // entries and the four operation tables are pointed-to data and come after it. Moving
  // WriteParams or WriteFormatEntries above this line would change the layout.
  std::vector<Node> params = root.Follow("shaderParams", static_cast<u32>(recipe.params.size()));
  WriteParams(params, recipe.params);
  WriteFormatEntries(table, recipe.formats);
  const char* names[4] = {"shaderOps", "materialOps", "geomOps", "rendOps"};
  const std::vector<u8>* tables[4] = {&recipe.shaderOps, &recipe.materialOps, &recipe.geomOps, &recipe.rendOps};
  // The two name and table arrays above run in step: index k names the embedded table that
  // receives the k-th list. An empty list still gets its PointData call.
  for (int i = 0; i < 4; ++i) root.Embed(names[i]).PointData("states", *tables[i]);
  return w.Finish();
}

// Builds the smallest complete effect around a list of shaders: pass i uses shader i, one feature
// spans all passes, and one technique named "wii" refers to it. Three IDs give passes 0, 1, 2 and
// a pass count of 3. That count is a byte, so the list may hold at most 255 IDs. The parameter
// tables stay empty for the caller to fill.
EffectRecipe EffectRecipe::Simple(const std::vector<u64>& shaderIDs) {
  EffectRecipe e;
  for (std::size_t i = 0; i < shaderIDs.size(); ++i) {
    Shader s;
    s.shaderID = shaderIDs[i];
    e.shaders.push_back(s);
    e.passes.push_back(static_cast<u16>(i));
  }
  e.features.push_back(Feature{0, static_cast<u8>(shaderIDs.size()), 0});
  // Each of the four stages takes one level of detail; only the colour
  // stage draws.
  for (int k = 0; k < Graphics::Shader::RENDER_STAGE_COUNT; ++k) e.lods.push_back(Lod{0, 1});
  e.techniques.push_back(Technique{"wii", 0, 1 << Graphics::Shader::RENDER_STAGE_COLOR});
  return e;
}

// Makes every shader read every parameter of the three tables, in table order; a table of three
// formats gives the indices 0, 1, 2. The lists are a snapshot, so call this after the shaders and
// tables are complete, and again if either grows. Old indices are dropped first. An index is one
// byte, which limits a table to 256 formats.
void EffectRecipe::ReadAll() {
  for (Shader& s : shaders)
    for (int x = 0; x < 3; ++x) {
      s.indices[x].clear();
      for (std::size_t i = 0; i < tables[x].formats.size(); ++i) s.indices[x].push_back(static_cast<u8>(i));
    }
}

std::vector<u8> WriteEffect(const EffectRecipe& recipe) {
  SchemaWriter w(World::kEffectAssetRecord);
  Node root = w.Root();
  // Just the counts and sizes are set now; the entries of these same three tables are written at
  // the end, after the following arrays and the data of the shaders and techniques.
  for (int x = 0; x < 3; ++x) WriteFormats(root.Embed("paramFormats", x), recipe.tables[x]);
  root.Set("effectFlags", recipe.effectFlags);
  // Shader and technique records are reserved here but filled further down, because their index
  // lists and names are pointed-to data that must wait until features, lods and passes have been
  // attached.
  std::vector<Node> shaders = root.Follow("shaders", static_cast<u32>(recipe.shaders.size()));
  std::vector<Node> techs = root.Follow("techniques", static_cast<u32>(recipe.techniques.size()));
  std::vector<u8> features, lods, passes;
  for (const EffectRecipe::Feature& f : recipe.features) {
    // The layout is passIndex at 0, passCount at 2 and featureFlags at 4. Byte 3 is never stored
    // to, so the buffer is cleared to make it zero.
    u8 rec[8] = {};
    Platform::StoreBE<u16>(rec, f.passIndex);
    rec[2] = f.passCount;
    Platform::StoreBE<u32>(rec + 4, f.featureFlags);
    features.insert(features.end(), rec, rec + 8);
  }
  for (const EffectRecipe::Lod& l : recipe.lods) {
    u8 rec[4];
    Platform::StoreBE<u16>(rec, l.featureIndex);
    Platform::StoreBE<u16>(rec + 2, l.featureCount);
    lods.insert(lods.end(), rec, rec + 4);
  }
  for (u16 p : recipe.passes) {
    u8 rec[2];
    Platform::StoreBE<u16>(rec, p);
    passes.insert(passes.end(), rec, rec + 2);
  }
  root.FollowData("features", features);
  root.FollowData("lods", lods);
  root.FollowData("passes", passes);
  for (std::size_t s = 0; s < recipe.shaders.size(); ++s) {
    const EffectRecipe::Shader& sh = recipe.shaders[s];
    shaders[s].SetU64("shaderID", sh.shaderID).SetU64("renderModeID", sh.renderModeID);
    for (int x = 0; x < 3; ++x) {
      // The index lists are addressed by a field name that includes the subscript, such as
      // "paramIndices[1]", while paramCount takes its subscript as the last argument. Both use the
      // same x, so count and list stay paired.
      const std::string field = "paramIndices[" + std::to_string(x) + "]";
      shaders[s].Set("paramCount", static_cast<double>(sh.indices[x].size()), x);
      shaders[s].PointData(field.c_str(), sh.indices[x]);
    }
  }
  for (std::size_t t = 0; t < recipe.techniques.size(); ++t) {
    const EffectRecipe::Technique& tech = recipe.techniques[t];
    techs[t].Set("lodMax", tech.lodMax).Set("renderStageFlags", tech.renderStageFlags);
    techs[t].PointText("name", tech.name.c_str());
  }
  for (int x = 0; x < 3; ++x) WriteFormatEntries(root.Embed("paramFormats", x), recipe.tables[x]);
  return w.Finish();
}

std::vector<u8> WriteMaterial(const MaterialRecipe& recipe) {
  SchemaWriter w(World::kMaterialAssetRecord);
  Node root = w.Root();
  root.SetU64("effectID", recipe.effectID)
      .SetU64("renderModeID", recipe.renderModeID)
      .SetU64("lightGradients", recipe.lightGradients[0], 0)
      .SetU64("lightGradients", recipe.lightGradients[1], 1)
      .SetU64("materialOriginalID", recipe.originalID)
      .Set("depthBias", recipe.depthBias)
      .Set("materialFlags", recipe.materialFlags);
  std::vector<Node> params = root.Follow("materialParams", static_cast<u32>(recipe.params.size()));
  // The six renderMode2 bytes are attached between the parameter records and the parameter values,
  // so WriteParams has to stay below this line.
  root.FollowData("renderMode2", std::vector<u8>(recipe.renderMode2, recipe.renderMode2 + 6));
  WriteParams(params, recipe.params);
  return w.Finish();
}

// --- Geometry ----------------------------------------------------------------------

namespace {

// The geometry record both static and skinned meshes start with.
void WriteGeometryPart(Node g, const StaticGeometryRecipe& recipe) {
  // Everything here goes through the node passed in, which is the embedded "geom" record of the
  // static or the skinned asset. Field names are therefore relative to that record and not to the
  // root.
  for (u32 i = 0; i < 4; ++i) g.Set("boundSphere", recipe.boundSphere[i], i).Set("lodBoundSphere", recipe.lodBoundSphere[i], i);
  for (u32 i = 0; i < 6; ++i) g.Set("boundAABB", recipe.boundAABB[i], i);
  g.SetU64("materialID", recipe.materialID).SetU64("parentID", recipe.parentID).SetU64("selectID", recipe.selectID);
  g.Set("viewAttrib", recipe.viewAttrib).Set("flags", recipe.flags).Set("wiiIndexStride", recipe.wiiIndexStride);
  g.Set("vertexCount", recipe.vertexCount).Set("prim", recipe.prim);
  Node index = g.Embed("indexInfo");
  index.SetU64("indexBufferID", recipe.indexBufferID).Set("indexCount", recipe.indexCount);
  index.Set("primCount", recipe.primCount).Set("triCount", recipe.triCount).Set("vertCount", recipe.vertCount);
  g.Embed("lodInfo")
      .Set("offDist", recipe.offDist)
      .Set("vertLodDist", recipe.vertLodDist)
      .Set("lodMax", recipe.lodMax)
      .Set("lodIndex", recipe.lodIndex);
  // Each Point call is followed at once by the data of its own records, so the geometry parameters
  // and their values come before the render parameters and theirs, then the streams.
  WriteParams(g.Point("geomParams", static_cast<u32>(recipe.geomParams.size())), recipe.geomParams);
  WriteParams(g.Point("rendParams", static_cast<u32>(recipe.rendParams.size())), recipe.rendParams);
  std::vector<Node> streams = g.Point("streams", static_cast<u32>(recipe.streams.size()));
  for (std::size_t i = 0; i < recipe.streams.size(); ++i)
    streams[i]
        .SetU64("vertexBufferID", recipe.streams[i].vertexBufferID)
        .Set("stride", recipe.streams[i].stride)
        .Set("offset", recipe.streams[i].offset);
  g.PointData("streamMapBuffer", recipe.streamMap);
  // Without a collision tree the field is left untouched instead of being pointed at an empty
  // block.
  if (!recipe.collKDTree.empty()) g.PointData("collKDTree", recipe.collKDTree);
}

}  // namespace

std::vector<u8> WriteStaticGeometry(const StaticGeometryRecipe& recipe) {
  SchemaWriter w(World::kStaticGeometryAssetRecord);
  Node root = w.Root();
  WriteGeometryPart(root.Embed("geom"), recipe);
  const char* counts[4] = {"silTriCount", "silEdgeCount", "silToonCount", "silLoneCount"};
  const char* lists[4] = {"silTriList", "silEdgeList", "silToonList", "silLoneList"};
  for (int k = 0; k < 4; ++k) {
    // Each silhouette list has a pair of counts, and its data is attached when either is nonzero.
    // The counts are taken from the recipe as given and not compared with the list's length, so
    // the caller has to keep the two in agreement.
    root.Set(counts[k], recipe.silCounts[k][0], 0).Set(counts[k], recipe.silCounts[k][1], 1);
    if (recipe.silCounts[k][0] || recipe.silCounts[k][1]) root.PointData(lists[k], recipe.silLists[k]);
  }
  return w.Finish();
}

std::vector<u8> WriteSkinGeometry(const SkinGeometryRecipe& recipe) {
  SchemaWriter w(World::kSkinGeometryAssetRecord);
  Node root = w.Root();
  WriteGeometryPart(root.Embed("geom"), recipe);
  root.Set("jointCount", recipe.jointCount).Set("dynConfig", recipe.dynConfig);
  for (u32 k = 0; k < 4; ++k) root.Set("dynStreamMap", recipe.dynStreamMap[k], k);
  std::vector<u8> sections;
  for (const auto& sec : recipe.sections) {
    // A section becomes 4 bytes: its first value as a big-endian 16-bit number, then the other two
    // as single bytes. The values 0x0123, 4 and 5 give 01 23 04 05.
    sections.push_back(static_cast<u8>(sec[0] >> 8));
    sections.push_back(static_cast<u8>(sec[0]));
    sections.push_back(static_cast<u8>(sec[1]));
    sections.push_back(static_cast<u8>(sec[2]));
  }
  // The section count is in sections, not bytes: two sections give a count of 2 and 8 bytes of
  // data.
  root.Set("influenceSectionCount", static_cast<double>(recipe.sections.size()));
  root.Set("staticStreamCount", static_cast<double>(recipe.staticStreamMap.size()));
  root.PointData("influenceSections", sections);
  root.PointData("staticStreamMap", recipe.staticStreamMap);
  root.PointData("skinBufferMap", recipe.skinBufferMap);
  // The bounds are split into two parallel arrays: joint i sits at index i of one, and its sphere
  // takes floats 4i to 4i+3 of the other. Both are filled in one loop so that they cannot drift
  // apart.
  std::vector<u8> joints;
  std::vector<float> spheres;
  for (const auto& b : recipe.animBounds) {
    joints.push_back(b.joint);
    spheres.insert(spheres.end(), b.sphere, b.sphere + 4);
  }
  root.PointData("animBoundBoneIndexData", joints);  // animBoundDataCount from both
  root.PointData("animBoundSphereData", BigEndianFloats(spheres));
  std::vector<Node> morphs;
  // With no morphs the list is never pointed at, and the loop below does not run, so the empty
  // node vector is never indexed.
  if (!recipe.morphs.empty()) morphs = root.Point("morphList", static_cast<u32>(recipe.morphs.size()));
  for (std::size_t m = 0; m < recipe.morphs.size(); ++m) {
    const SkinGeometryRecipe::Morph& morph = recipe.morphs[m];
    // A run takes 8 bytes, big-endian: offset at 0, count at 4, format at 6. Run 2 of a morph
    // therefore starts at byte 16.
    std::vector<u8> runs(8 * morph.runs.size());
    for (std::size_t r = 0; r < morph.runs.size(); ++r) {
      Platform::StoreBE<u32>(&runs[8 * r], morph.runs[r].offset);
      Platform::StoreBE<u16>(&runs[8 * r + 4], morph.runs[r].count);
      Platform::StoreBE<u16>(&runs[8 * r + 6], morph.runs[r].format);
    }
    morphs[m].PointData("runList", runs);
    morphs[m].PointData("data", morph.deltas);
    morphs[m].Set("posScale", morph.posScale);
  }
  return w.Finish();
}

std::vector<u8> WriteVertexDecl(const std::vector<u8>& channels, const std::vector<u8>& strides) {
  SchemaWriter w(World::kVertexDeclAssetRecord);
  Node root = w.Root();
  root.FollowData("channels", channels);
  root.FollowData("strides", strides);
  return w.Finish();
}

// --- Lights and global effects -------------------------------------------------------

std::vector<u8> WriteLightGradient(const std::vector<float>& data) {
  // The loop below indexes the data without checks, so a wrong length has to stop here. The data
  // must hold four floats for every entry.
  if (data.size() != 4 * World::LightGradientBufferWii::kEntries) OSHalt("WriteLightGradient: 64 x 4 floats");
  SchemaWriter w(World::kLightGradientAssetRecord);
  Node root = w.Root();
  const char* channels[4] = {"r", "g", "b", "a"};
  for (u32 i = 0; i < World::LightGradientBufferWii::kEntries; ++i) {
    // The input is interleaved by entry in the order r, g, b, a: the blue of entry 2 is data[4 * 2
    // + 2], element 10.
    Node e = root.Embed("data", i);
    for (int c = 0; c < 4; ++c) e.Set(channels[c], data[4 * i + c]);
  }
  return w.Finish();
}

std::vector<u8> WriteLightKit(const LightKitRecipe& recipe) {
  SchemaWriter w(World::kLightKitAssetRecord);
  Node root = w.Root();
  const char* channels[3] = {"r", "g", "b"};
  Node ambient = root.Embed("ambientColor");
  for (int c = 0; c < 3; ++c) ambient.Set(channels[c], recipe.ambientColor[c]);
  for (u32 d = 0; d < World::LightKitAsset::kDirLights; ++d) {
    Node dir = root.Embed("dir", d);
    Node color = dir.Embed("color");
    // One loop serves both vectors as each has three components: the colour goes to named fields
    // of an embedded record, the orientation to elements of an array field.
    for (u32 c = 0; c < 3; ++c) {
      color.Set(channels[c], recipe.dir[d].color[c]);
      dir.Set("orientation", recipe.dir[d].orientation[c], c);
    }
  }
  root.Set("cameraFollow", recipe.cameraFollow).SetU64("lookupTex", recipe.lookupTex);
  root.SetU64("gradients", recipe.gradients[0], 0).SetU64("gradients", recipe.gradients[1], 1);
  return w.Finish();
}

std::vector<u8> WriteLightKitScene(u64 npc, u64 player, u64 object, u64 environment) {
  SchemaWriter w(Vuva::kLightKitSceneAssetRecord);
  w.Root().SetU64("NPC", npc).SetU64("Player", player).SetU64("Object", object).SetU64("Environment", environment);
  return w.Finish();
}

std::vector<u8> WriteGlobalFX(const std::vector<u64>& models) {
  SchemaWriter w(Vuva::kGlobalFXRecord);
  Node root = w.Root();
  const Schema::Record& r = Vuva::kGlobalFXRecord;
  // The models go into the record's fields by position, the names being looked up in the schema,
  // so the order of the fields there decides which slot model i fills. A shorter list leaves the
  // remaining fields unset; a longer one would read past the field table and stops here.
  if (models.size() > r.fieldCount) OSHalt("WriteGlobalFX: twelve models at most");
  for (std::size_t i = 0; i < models.size(); ++i) root.SetU64(r.fields[i].name, models[i]);
  return w.Finish();
}

// --- Immediate geometry ----------------------------------------------------------------

std::vector<u8> WriteImmediateGeometry(const ImmediateGeometryRecipe& recipe) {
  SchemaWriter w(World::kImmediateGeometryAssetRecord);
  Node root = w.Root();
  root.SetU64("materialID", recipe.materialID).Set("vertexDeclHash", recipe.vertexDeclHash);
  // As in WriteGeometryPart, each parameter array is followed by its own values before the next
  // array is begun.
  WriteParams(root.Point("geomParams", static_cast<u32>(recipe.geomParams.size())), recipe.geomParams);
  WriteParams(root.Point("rendParams", static_cast<u32>(recipe.rendParams.size())), recipe.rendParams);
  root.PointData("streamMapBuffer", recipe.streamMap);
  return w.Finish();
}

std::vector<u8> WriteImmediatePrototype(const std::vector<u64>& geometries) {
  SchemaWriter w(World::kImmediatePrototypeAssetRecord);
  // The IDs are stored as 8 big-endian bytes each, so geometry i starts at byte 8i.
  std::vector<u8> ids(8 * geometries.size());
  for (std::size_t i = 0; i < geometries.size(); ++i) Platform::StoreBE<u64>(&ids[8 * i], geometries[i]);
  w.Root().FollowData("geometryIDs", ids);
  return w.Finish();
}

std::vector<u8> WriteImmediateInstance(u64 prototypeID, const std::vector<std::vector<ParamRecipe>>& renderables) {
  SchemaWriter w(World::kImmediateInstanceAssetRecord);
  Node root = w.Root();
  root.SetU64("immediatePrototypeID", prototypeID);
  // All settings records are made in one array first; then each gets its own parameter list. A
  // renderable without parameters keeps its record, so index j still means renderable j.
  std::vector<Node> settings = root.Point("rendSettings", static_cast<u32>(renderables.size()));
  for (std::size_t j = 0; j < renderables.size(); ++j)
    WriteParams(settings[j].Point("rendParams", static_cast<u32>(renderables[j].size())), renderables[j]);
  return w.Finish();
}

// --- Model prototypes ------------------------------------------------------------------

std::vector<u8> WriteModelPrototype(const ModelPrototypeRecipe& recipe) {
  SchemaWriter w(World::kModelPrototypeAssetRecord);
  Node root = w.Root();
  root.Set("lightMask", recipe.lightMask).Set("shadowMaxDepth", recipe.shadowMaxDepth).SetU64("skeletonID", recipe.skeletonID);
  root.Set("shadowDirectionType", recipe.shadowDirectionType).Set("shadowColor", recipe.shadowColor);
  root.Set("shadowBlurDepth", recipe.shadowBlurDepth).Set("shadowMinBlur", recipe.shadowMinBlur);
  root.Set("shadowMaxBlur", recipe.shadowMaxBlur);
  for (u32 i = 0; i < 6; ++i) root.Set("allCollAABB", recipe.allCollAABB[i], i);
  // Turns a list of integers into big-endian bytes, with the width taken from the element type:
  // the u16 value 0x0102 gives 01 02, a u64 gives eight bytes. Changing an element type in a
  // recipe or in the vectors below therefore changes the layout on disc.
  auto words = [](const auto& values) {
    std::vector<u8> out;
    for (auto v : values) {
      const std::size_t n = sizeof v;
      for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<u8>(static_cast<u64>(v) >> (8 * (n - 1 - k))));
    }
    return out;
  };
  std::vector<float> matrices;
  for (const auto& m : recipe.childTransforms) matrices.insert(matrices.end(), m.begin(), m.end());
  std::vector<float> points;
  for (const auto& p : recipe.sectorPoints) points.insert(points.end(), p.begin(), p.end());
  // Each reference is spread over four parallel arrays, one element in each per reference, so
  // refModelInstanceCount describes all four.
  std::vector<u64> refs;
  std::vector<u16> attach, filters;
  std::vector<u8> collisionOnly;
  for (const auto& r : recipe.references) {
    refs.push_back(r.prototype);
    attach.push_back(r.attach);
    filters.push_back(r.collFilter);
    collisionOnly.push_back(r.collisionOnly ? 1 : 0);
  }
  std::vector<u16> paramData;
  for (const auto& d : recipe.paramData) paramData.insert(paramData.end(), d.begin(), d.end());
  std::vector<u8> parts;
  for (const auto& p : recipe.parts) {
    // A part takes 8 bytes, big-endian: partIndex at 0, rendStart at 4, rendCount at 6.
    u8 rec[8];
    Platform::StoreBE<u32>(rec, p.partIndex);
    Platform::StoreBE<u16>(rec + 4, p.rendStart);
    Platform::StoreBE<u16>(rec + 6, p.rendCount);
    parts.insert(parts.end(), rec, rec + 8);
  }
  // Counts that decide alignments or size several arrays are set first.
  root.Set("geomCount", static_cast<double>(recipe.geometries.size()))
      .Set("rendCount", static_cast<double>(recipe.rendToGeom.size()))
      .Set("childTransformCount", static_cast<double>(recipe.childTransforms.size()))
      .Set("refModelInstanceCount", static_cast<double>(recipe.references.size()))
      .Set("modelPartCount", static_cast<double>(recipe.parts.size()))
      .Set("sectorPointCount", static_cast<double>(recipe.sectorPoints.size()))
      .Set("instanceParamCount", static_cast<double>(recipe.paramKeys.size()));
  // These calls are in layout order. Several arrays share one count: rendCount comes from
  // rendToGeom alone and instanceParamCount from paramKeys alone, and nothing here compares them
  // with the lengths of related lists, so the caller must keep those in step.
  root.FollowData("childTransforms", BigEndianFloats(matrices));
  root.FollowData("sectorPointBounds", BigEndianFloats(points));
  // An array with no data still has its call at its own place in the sequence, as do jointNameMap
  // and connectTris below.
  root.FollowData("sectorSpotBounds", {});
  root.FollowData("geometryIDs", words(recipe.geometries));
  root.FollowData("referenceIDs", words(refs));
  root.FollowData("instanceParamKeys", words(recipe.paramKeys));
  root.FollowData("instanceParamData", words(paramData));
  root.FollowData("rendToGeom", words(recipe.rendToGeom));
  root.FollowData("childParents", words(recipe.childParents));
  root.FollowData("rendToTransform", words(recipe.rendToTransform));
  root.FollowData("referenceAttach", words(attach));
  root.FollowData("referenceCollFilters", words(filters));
  root.FollowData("modelParts", parts);
  root.FollowData("jointNameMap", {});
  root.FollowData("connectTris", {});
  root.FollowData("referenceCollisionOnly", collisionOnly);
  // The tree is pointed-to data, so it is attached after the last following array, and not at all
  // when the recipe has none.
  if (!recipe.allCollKDTree.empty()) root.PointData("allCollKDTree", recipe.allCollKDTree);
  return w.Finish();
}

std::vector<u8> WriteModelInstance(const ModelInstanceRecipe& recipe) {
  SchemaWriter w(World::kModelInstanceAssetRecord);
  Node root = w.Root();
  root.SetU64("modelPrototypeID", recipe.modelPrototypeID)
      .SetU64("lightKitID", recipe.lightKitID)
      .SetU64("shadowOverrideID", recipe.shadowOverrideID[0], 0)
      .SetU64("shadowOverrideID", recipe.shadowOverrideID[1], 1)
      .Set("shadowType", recipe.shadowType)
      .Set("shadowFlags", recipe.shadowFlags)
      .Set("shadowMaxDepthOverride", recipe.shadowMaxDepthOverride);
  std::vector<u8> records;
  for (const ModelInstanceRecipe::Param& p : recipe.params) {
    // The length is stored as the number of words minus one in a single byte, which allows 1 to
    // 256 words. An empty list would also make the subtraction below wrap around.
    if (p.words.empty() || p.words.size() > 256) OSHalt("WriteModelInstance: 1 to 256 data words");
    const u32 d = static_cast<u32>(p.words.size() - 1);
    std::vector<u8> rec(World::InstanceParamRecordSize(d), 0);
    // The low byte of the key is replaced by the word count minus one; whatever the recipe had
    // there is lost. Key 0x1234 with three words is stored as 0x1202.
    Platform::StoreBE<u64>(&rec[0], (p.key & ~0xFFull) | d);
    Platform::StoreBE<u64>(&rec[8], p.mask);
    // The words start at byte 16, behind the key and the mask, and d is the last index, hence the
    // <=. Three words land at 16, 20 and 24; bytes of the record beyond them stay zero.
    for (u32 k = 0; k <= d; ++k) Platform::StoreBE<u32>(&rec[16 + 4 * k], p.words[k]);
    records.insert(records.end(), rec.begin(), rec.end());
  }
  // The records differ in length, so their number cannot be worked out from the byte size and is
  // passed along explicitly.
  if (!recipe.params.empty()) root.PointData("instanceParams", records, static_cast<u32>(recipe.params.size()));
  std::vector<u8> pairs;
  for (const auto& c : recipe.customizers) {
    // A customizer is a pair of 64-bit values, stored big-endian one after the other in 16 bytes.
    u8 rec[16];
    Platform::StoreBE<u64>(rec, c[0]);
    Platform::StoreBE<u64>(rec + 8, c[1]);
    pairs.insert(pairs.end(), rec, rec + 16);
  }
  if (!pairs.empty()) root.PointData("renderCustomizers", pairs);
  return w.Finish();
}

// --- Display lists -------------------------------------------------------------------

std::vector<u8> WriteDisplayList(u8 primitive, const std::vector<std::vector<u16>>& vertexIndices) {
  // Lays out one draw command: the primitive byte, the number of vertices as a big-endian 16-bit
  // value, then the indices of each vertex in turn. The count is of vertices, not indices, so
  // three vertices of two indices store 3 and take 3 + 12 = 15 bytes, which the padding brings to
  // 32.
  std::vector<u8> out;
  out.push_back(primitive);
  out.push_back(static_cast<u8>(vertexIndices.size() >> 8));
  out.push_back(static_cast<u8>(vertexIndices.size()));
  for (const std::vector<u16>& v : vertexIndices)
    for (u16 i : v) {
      // Every index is written as 16 bits, high byte first, even when it would fit in one byte.
      out.push_back(static_cast<u8>(i >> 8));
      out.push_back(static_cast<u8>(i));
    }
  while (out.size() % 32) out.push_back(0);  // no-operation bytes
  // The length is now a multiple of 32; a list that already was one gets no padding.
  return out;
}

}  // namespace Tools
