#include "tests/Support/SkinnedCharacter.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Platform/GX/GX.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/AnimFixtures.h"

#include <cmath>
#include <cstdlib>

namespace TestSupport {

namespace {

using C = SkinnedCharacter;
constexpr float kShoulderX = C::kShoulderX, kShoulderY = C::kShoulderY, kArmLength = C::kArmLength,
                kArmHalf = C::kArmHalf, kSwing = C::kSwing;
constexpr u32 kBody = C::kBody, kLeftArm = C::kLeftArm, kRightArm = C::kRightArm;
constexpr u64 kSkeleton = C::kSkeleton, kPositions = C::kPositions, kTexCoords = C::kTexCoords, kList = C::kList,
              kMesh = C::kMesh, kProto = C::kProto;

struct Vertex {
  float x, y;
  u8 joint;
  float u;  // texture column: the part's colour
};

// Body (joint 0) from (-0.2, -0.6) to (0.2, 0.4); each arm (joints 1 and 2)
// a bar reaching out from its shoulder.
std::vector<Vertex> Character() {
  const float uBody = 0.375f, uLeft = 0.125f, uRight = 0.625f;
  auto quad = [](std::vector<Vertex>& v, float x0, float y0, float x1, float y1, u8 joint, float u) {
    v.push_back({x0, y0, joint, u});
    v.push_back({x1, y0, joint, u});
    v.push_back({x1, y1, joint, u});
    v.push_back({x0, y1, joint, u});
  };
  std::vector<Vertex> v;
  quad(v, -0.2f, -0.6f, 0.2f, 0.4f, 0, uBody);
  quad(v, kShoulderX, kShoulderY - kArmHalf, kShoulderX + kArmLength, kShoulderY + kArmHalf, 1, uLeft);
  quad(v, -kShoulderX - kArmLength, kShoulderY - kArmHalf, -kShoulderX, kShoulderY + kArmHalf, 2, uRight);
  return v;
}

// Pair records of 16-bit positions with 12 fraction bits, one influence.
std::vector<u8> PairRecords(const std::vector<Vertex>& verts) {
  std::vector<u8> out;
  for (std::size_t i = 0; i < verts.size(); i += 2) {
    Graphics::SkinRecP r{};
    for (int k = 0; k < 2; ++k) {
      const Vertex& v = verts[i + k];
      const float p[3] = {v.x, v.y, 0.0f};
      for (int a = 0; a < 3; ++a) r.pos[a][k] = static_cast<s16>(std::lround(p[a] * 4096.0f));
      r.index[k] = v.joint;
    }
    const u8* b = reinterpret_cast<const u8*>(&r);
    out.insert(out.end(), b, b + sizeof r);
  }
  return out;
}

Tools::PackedQuat AboutZ(float angle) {
  return Tools::PackQuat(0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle));
}

// Transform 0 the skeleton's group, 1 the body, 2 and 3 the arms. Over one
// second the left arm swings from down (-45 degrees) up to +45 at 0.5 s and
// back; the right arm mirrors it. Rotations are about the model's z axis.
}  // namespace

void SkinnedCharacter::Add(RenderAssets& assets) {
  AddShading(assets);
  AddSkeleton(assets);
  AddMesh(assets);
}

void SkinnedCharacter::AddShading(RenderAssets& assets) {
  std::vector<u8> rgba;
  const u32 columns[4] = {kLeftArm, kBody, kRightArm, kRightArm};
  for (int y = 0; y < 4; ++y)
    for (u32 c : columns)
      for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
  assets.AddImage(RenderAssets::kImage, 4, 4, rgba);
  assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  const Tools::GenericShaderRecipe s =
      RenderAssets::Shader(Graphics::WIIFLAG_LIT, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 12),
                           Tools::IndexedChannel(GX_F32, 0, 1, GX_TEX_ST, GX_INDEX16, 0, 8));
  assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(s));
  assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(RenderAssets::Effect()));
  assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
             Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
}

// The skeleton: the group, the body at the origin and the two shoulders,
// every joint bound unturned.
void SkinnedCharacter::AddSkeleton(RenderAssets& assets) {
  TestSupport::SkeletonRecipe r;
  r.groupCount = 1;
  r.worlds = {TestSupport::Translation(0, 0, 0), TestSupport::Translation(kShoulderX, kShoulderY, 0),
              TestSupport::Translation(-kShoulderX, kShoulderY, 0)};
  r.parents = {0xFF, 0, 0};
  r.mirrors = {0xFF, 2, 1};
  r.sections = {{1, 2}, {3, 1}};
  assets.Add(kSkeleton, Util::RTTID_SkeletonBlob, TestSupport::SkeletonBlob(r));
}

// The skinned mesh: positions skinned into buffer 0, texture coordinates
// a static stream in buffer 1, triangles over both.
void SkinnedCharacter::AddMesh(RenderAssets& assets) {
  const std::vector<Vertex> verts = Character();
  assets.Add(kPositions, Util::RTTID_RawBlob, PairRecords(verts));
  std::vector<float> uvs;
  for (const Vertex& v : verts) uvs.insert(uvs.end(), {v.u, 0.5f});
  assets.Add(kTexCoords, Util::RTTID_RawBlob, Tools::BigEndianFloats(uvs));
  std::vector<std::vector<u16>> corners;
  for (u16 q = 0; q < 3; ++q)
    for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({static_cast<u16>(4 * q + i), static_cast<u16>(4 * q + i)});
  assets.Add(kList, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));

  Tools::SkinGeometryRecipe g;
  static_cast<Tools::StaticGeometryRecipe&>(g) = RenderAssets::Square(RenderAssets::kMaterial);
  g.vertexCount = static_cast<u16>(verts.size());
  g.streams = {Tools::StreamRecipe{kPositions, 8, 0}, Tools::StreamRecipe{kTexCoords, 8, 0}};
  g.indexBufferID = kList;
  g.indexCount = static_cast<u32>(corners.size());
  g.triCount = static_cast<u16>(corners.size() / 3);
  g.vertCount = static_cast<u16>(corners.size());
  g.jointCount = 3;
  g.dynConfig = 0;
  g.sections = {{static_cast<u16>(verts.size()), 1, 12}};
  g.staticStreamMap = {1};
  g.skinBufferMap = {0, 0, 0, 0, 1};
  // A sphere around each part, following its joint.
  g.animBounds = {{{0.0f, -0.1f, 0.0f, 0.55f}, 0},
                  {{kShoulderX + 0.5f * kArmLength, kShoulderY, 0.0f, 0.26f}, 1},
                  {{-kShoulderX - 0.5f * kArmLength, kShoulderY, 0.0f, 0.26f}, 2}};
  assets.Add(kMesh, Util::RTTID_SkinGeometry, Tools::WriteSkinGeometry(g));

  Tools::ModelPrototypeRecipe p;
  p.geometries = {kMesh};
  p.rendToGeom = {0};
  p.rendToTransform = {0};
  p.skeletonID = kSkeleton;
  assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
}

Tools::ComboClip SkinnedCharacter::SwingClip() {
  Tools::ComboClip clip;
  clip.duration = 1.0f;
  clip.frameDuration = 8;
  clip.timeToFrames = 8.0f;
  clip.jointCount = 4;
  Tools::ComboSegment& seg = clip.joints.emplace_back();
  seg.frames = {0, 4, 8};
  seg.rotIdent = {0, 1};
  seg.rotSingle = {{2, {{0, AboutZ(-kSwing)}, {4, AboutZ(kSwing)}, {8, AboutZ(-kSwing)}}},
                   {3, {{0, AboutZ(kSwing)}, {4, AboutZ(-kSwing)}, {8, AboutZ(kSwing)}}}};
  seg.tran.ident = {0, 1};
  seg.tran.cons = {{2, {kShoulderX, kShoulderY, 0}}, {3, {-kShoulderX, kShoulderY, 0}}};
  return clip;
}

// The left arm's angle at time t of the clip (linear between the keys).
float SkinnedCharacter::LeftArmAngle(float t) {
  t = std::fmod(t, 1.0f);
  return t <= 0.5f ? -kSwing + 4.0f * kSwing * t : kSwing - 4.0f * kSwing * (t - 0.5f);
}


void CharacterPictureFixture::StartPictures() {
  StartRender(Graphics::Viewport::VIEWPORT_3D);
  Graphics::g_renderBuildBuffer.Startup(0x4000, 0x100, 1);
  rig->viewport.SetOrthoProjection(2.0f, 2.0f, -10.0f, 10.0f);
  rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
  rig->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1);
  World::xJQModelSetWorldScene(&rig->scene);
  xModelSetRenderSide(&World::xJQModelRenderSide());
  anim.Start(&players, 2);
  Platform::GX::SetRasterising(true);
}

void CharacterPictureFixture::StopPictures() {
  Platform::GX::SetRasterising(false);
  xModelSetRenderSide(nullptr);
  World::xJQModelSetWorldScene(nullptr);
  anim.Stop();
  StopRender();
  Graphics::g_renderBuildBuffer.Shutdown();
}

PicturePoint ToScreen(float x, float y) { return {320.0f - 320.0f * x, 228.0f - 228.0f * y}; }

bool NearColour(const u8* p, u32 rgba) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(p[c] - static_cast<int>((rgba >> (24 - 8 * c)) & 0xFF)) > 8) return false;
  return true;
}

ColourBlob FindColour(const std::vector<u8>& rgb, u32 rgba) {
  ColourBlob b;
  double sx = 0, sy = 0;
  for (int y = 0; y < 456; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!NearColour(&rgb[(y * 640 + x) * 3], rgba)) continue;
      ++b.count;
      sx += x;
      sy += y;
    }
  if (b.count) b.x = static_cast<float>(sx / b.count), b.y = static_cast<float>(sy / b.count);
  return b;
}

}  // namespace TestSupport
