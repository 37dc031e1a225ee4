/*
 * Builds quads of one colour as render asset records and inserts them into a rig, ready to be
 * placed as models. The square, board and bar makers differ only in corners, bounding box and
 * sphere radius, which they hand to one helper. That helper writes the chain from texels to model
 * prototype, linked by uid, over an effect the quads can share.
 */
#include "tests/Support/ColourSquares.h"

#include "Engine/Util/RTTID.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TestSupport {

void AddColourShading(ObjectRig& rig, u64 shader, u64 effect) {
  const auto add = [&rig](u64 id, unsigned tid, const std::vector<u8>& bytes) {
    rig.Insert(id, Util::g_rttidDataTable[tid].wmlType, bytes);
  };
  add(shader, Util::RTTID_GenericShader, Tools::WriteGenericShader(RenderAssets::Shader(Graphics::WIIFLAG_LIT)));
  add(effect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(shader)));
}

namespace {

// A quad of one colour: its four corners (x, y, z, u, v) in drawing order,
// its bounding box (min then max) and the radius of its sphere about the
// model's origin.
void AddColourQuad(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, const float (&v)[4][5], const float (&bound)[6],
                   float radius) {
  const auto add = [&rig](u64 id, unsigned tid, const std::vector<u8>& bytes) {
    return rig.Insert(id, Util::g_rttidDataTable[tid].wmlType, bytes);
  };
  // Seven uids in a row are taken, so two quads need uids at least 7 apart: one at 0xE100 fills
  // 0xE100 to 0xE106.
  const u64 image = uid, texture = uid + 1, material = uid + 2, vertices = uid + 3, indices = uid + 4,
            geometry = uid + 5, proto = uid + kColourSquarePrototype;
  // Sixteen texels, the top byte of rgba first: 0xFF8000C0 gives FF, 80, 00, C0 on any host.
  std::vector<u8> texels;
  for (int i = 0; i < 16; ++i)
    for (int k = 3; k >= 0; --k) texels.push_back(static_cast<u8>(rgba >> (8 * k)));
  add(image, Util::RTTID_RawBlob, Tools::WriteRgbaTextureFile(4, 4, texels));
  Tools::TextureResourceRecipe t;
  t.imageBlobID = image;
  rig.ActivateHandle(add(texture, Util::RTTID_Texture, Tools::WriteTextureResource(t)));
  add(material, Util::RTTID_Material, Tools::WriteMaterial(Tools::TexturedMaterial(effect, texture)));
  std::vector<float> floats;
  for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
  add(vertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
  std::vector<std::vector<u16>> corners;
  // Triangles 0-2-1 and 0-3-2 run counter-clockwise for a viewer on the facing side. Each index
  // stands twice because a row of v holds both position and texture coordinates.
  for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
  add(indices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));
  Tools::StaticGeometryRecipe g = Tools::TexturedSquare(material, texture, vertices, indices);
  std::copy(bound, bound + 6, g.boundAABB);
  // The sphere is centred on the model's origin, not on the quad's middle, so radius must reach
  // the farthest corner from there.
  g.boundSphere[0] = g.boundSphere[1] = g.boundSphere[2] = 0;
  g.boundSphere[3] = radius;
  std::copy(g.boundSphere, g.boundSphere + 4, g.lodBoundSphere);
  add(geometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
  Tools::ModelPrototypeRecipe p;
  p.geometries = {geometry};
  p.rendToGeom = {0};
  p.rendToTransform = {0};
  add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
}

}  // namespace

void AddColourSquare(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float h, ColourSquareFacing facing) {
  if (facing == ColourSquareFacing::Forward) return AddColourBoard(rig, uid, effect, rgba, h, h);
  // The corners of the square seen from above.
  const float up[4][5] = {{-h, 0, -h, 0, 1}, {h, 0, -h, 1, 1}, {h, 0, h, 1, 0}, {-h, 0, h, 0, 0}};
  const float flat[6] = {-h, -1, -h, h, 1, h};
  // The corners lie about 1.41h from the origin, within the radius of 2h.
  AddColourQuad(rig, uid, effect, rgba, up, flat, 2 * h);
}

void AddColourBoard(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float w, float h) {
  // Facing +z, x mirrored so that it keeps its winding towards the viewer.
  const float forward[4][5] = {{w, -h, 0, 0, 1}, {-w, -h, 0, 1, 1}, {-w, h, 0, 1, 0}, {w, h, 0, 0, 0}};
  const float upright[6] = {-w, -h, -1, w, h, 1};
  // w + h is never less than the corner distance: w = 3 and h = 4 give 7 against 5.
  AddColourQuad(rig, uid, effect, rgba, forward, upright, w + h);
}

void AddColourBar(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float w, float from, float to) {
  const float v[4][5] = {{-w, 0, from, 0, 1}, {w, 0, from, 1, 1}, {w, 0, to, 1, 0}, {-w, 0, to, 0, 0}};
  // from is used as the box's minimum z, so it must not exceed to.
  const float bound[6] = {-w, -1, from, w, 1, to};
  // The end farther from the origin decides: from = -1, to = 3 and w = 0.5 give 3.5, beyond the
  // corners at about 3.04.
  AddColourQuad(rig, uid, effect, rgba, v, bound, std::max(std::fabs(from), std::fabs(to)) + w);
}

}  // namespace TestSupport
