/*
 * Turns light assets into vectors ready for shading and keeps track of the attached light kits and
 * baked sectors. Attaching a kit node links its data into the manager's list, and a refresh then
 * numbers that list. A placed light packs colour, position, direction and bounds into four
 * vectors, which the distance and attenuation methods read back. Sectors register in a fixed
 * array; clearing their indices before matching lights against the baked shapes keeps old matches
 * from surviving.
 */
#include "Engine/Graphics/Light.h"

#include "Engine/Graphics/LightKitTexture.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Graphics {

// --- Light kits ------------------------------------------------------------------------

namespace {

Math::Vector Forward(const BE<float> (&euler)[3]) {
  Math::Matrix33 m;
  m.MakeEuler(euler[0], euler[1], euler[2]);
  return m.GetForward();
}

Math::Vector4 Colour(const World::LightColorAsset& c, float w) { return Math::Vector4(c.r, c.g, c.b, w); }

}  // namespace

// Direction 0 gives the specular light and directions 1 to 3 the lookup vectors, but the colours
// split differently: 0 and 1 go to origColor, which tints gradients A and B of a kit texture, and
// 2 and 3 go to lookupColor. The list links and index are left alone.
void LightKitData::Create(const World::LightKitAsset& asset, u64 id, Texture* lookupTexture,
                          LightGradient* gradientA, LightGradient* gradientB) {
  for (int i = 0; i < 4; ++i) origVec[i] = Forward(asset.dir[i].orientation);
  specColor = Colour(asset.dir[0].color, 0.0f);
  specDir = Math::Vector4(origVec[0].x, origVec[0].y, origVec[0].z, 0.0f);
  for (int k = 0; k < 3; ++k) lookupVec[k] = Math::Vector4(origVec[k + 1].x, origVec[k + 1].y, origVec[k + 1].z, 0.0f);
  origColor[0] = Colour(asset.dir[0].color, 0.0f);
  origColor[1] = Colour(asset.dir[1].color, 0.0f);
  lookupColor[0] = Colour(asset.dir[2].color, 0.0f);
  lookupColor[1] = Colour(asset.dir[3].color, 0.0f);
  // g_defaultTex is null until LightKitData::Startup has run, so a kit that relies on it must be
  // created afterwards.
  lookup = lookupTexture ? lookupTexture : g_defaultTex;
  gradient[0] = gradientA;
  gradient[1] = gradientB;
  ambientColor = Colour(asset.ambientColor, 1.0f);
  lightKitID = id;
  camFollow = asset.cameraFollow;
  followNext = nullptr;
}

// The list keeps a pointer to data, so the node must stay at its address until it is detached.
void LightKit::RenderAttach() {
  if (LightKitManager::g_instance) LightKitManager::g_instance->AddLightKit(&data);
}

void LightKit::RenderDetach() {
  if (LightKitManager::g_instance) LightKitManager::g_instance->RemoveLightKit(&data);
}

LightGradient::LightGradient() : Node(T_LightGradient), data{} {}

// On a 64-texel side a dot product of -1 lands at texel 6, 0 at 34 and 1 at 62, which keeps
// samples off the edges.
void LightKitData::GetLookupMatrix(float mtx[3][4], const Math::Vector4& a, const Math::Vector4& b) {
  const float rows[2][4] = {{0.4375f * a.x, 0.4375f * a.y, 0.4375f * a.z, 0.53125f},
                            {0.4375f * b.x, 0.4375f * b.y, 0.4375f * b.z, 0.53125f}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) mtx[r][c] = rows[r][c];
  mtx[2][0] = mtx[2][1] = mtx[2][2] = 0.0f;
  mtx[2][3] = 1.0f;
}

void LightKitData::EnableLookupTexture(const Texture* texture, u32 map) {
  if (texture) LoadTexture(*texture, 0, map);
}

LightKitManager* LightKitManager::g_instance = nullptr;

// Leaving out next, prev and index lets an attached kit be overwritten without breaking the list.
// The id is copied, so both kits find the same kit textures for equal gradients.
LightKitData& LightKitData::operator=(const LightKitData& o) {
  if (this == &o) return *this;
  specColor = o.specColor;
  specDir = o.specDir;
  for (int i = 0; i < 3; ++i) lookupVec[i] = o.lookupVec[i];
  for (int i = 0; i < 2; ++i) lookupColor[i] = o.lookupColor[i], origColor[i] = o.origColor[i], gradient[i] = o.gradient[i];
  ambientColor = o.ambientColor;
  lookup = o.lookup;
  for (int i = 0; i < 4; ++i) origVec[i] = o.origVec[i];
  lightKitID = o.lightKitID;
  camFollow = o.camFollow;
  followNext = nullptr;
  return *this;
}

// The kit must not be linked already, because its links are overwritten here.
void LightKitManager::AddLightKit(LightKitData* kit) {
  kit->next = nullptr;
  kit->prev = tail;
  if (tail)
    tail->next = kit;
  else
    head = kit;
  tail = kit;
  ++count;
}

void LightKitManager::RemoveLightKit(LightKitData* kit) {
  // A null prev means either the first kit or an unlinked one. Comparing with head tells them
  // apart, so a second removal leaves count unchanged.
  if (kit->prev)
    kit->prev->next = kit->next;
  else if (head == kit)
    head = kit->next;
  else
    return;  // not in the list
  if (kit->next)
    kit->next->prev = kit->prev;
  else
    tail = kit->prev;
  kit->next = kit->prev = nullptr;
  --count;
}

void LightKitManager::RefreshLightKitList() {
  u8 i = 0;
  for (LightKitData* k = head; k; k = k->next) k->index = i++;
}

// --- Point and spot lights -------------------------------------------------------------

float g_spotRingPeak = 1.03f;

void LightPointSpot::CalcTypeValues(float& A, float& B, Math::Vector& dir, const Vuva::LightPointSpotAsset& asset) {
  if (asset.lightType == 0) {
    A = B = 0.0f;
    dir = Math::Vector(0, 0, 1);
    return;
  }
  // The cap keeps the divisor d above zero for a very narrow cone.
  const float c = std::min(std::cos(asset.coneAngles[1] * 0.017453292f), 0.9999f);
  const float p = std::max(g_spotRingPeak, 1.0f);
  const float s = std::sqrt(p * p - p);
  const float d = (1.0f - c) * (1.0f - c);
  A = (2.0f * (1.0f + c) * (p + s) - 2.0f * c) / d;
  B = (1.0f - 2.0f * p - 2.0f * s) / d;
  dir = Forward(asset.orientation);
}

namespace {

float ProjectScaleOf(const Vuva::LightPointSpotAsset& asset) {
  // Only point lights with a radius of 4 or less keep their strength; the rest get 0 and so count
  // as ordinary lights.
  return asset.lightType == 0 && asset.radius <= 4.0f ? static_cast<float>(asset.projectScale) : 0.0f;
}

// The four vectors of an asset's light, with its radius at least minRadius.
void ContentsOf(LightPointSpot::Contents& c, const Vuva::LightPointSpotAsset& asset, float minRadius) {
  float A, B;
  Math::Vector dir;
  LightPointSpot::CalcTypeValues(A, B, dir, asset);
  const float radius = std::max(static_cast<float>(asset.radius), minRadius);
  if (asset.lightType == 0) {
    c.boundData = Math::Vector4(radius, 0.0f, 0.0f, 1.0f);
  } else {
    const float co = std::cos(asset.coneAngles[1] * 0.017453292f);
    // Rounding could push 1 - co * co just below zero, hence the max before the root. A 60 degree
    // cone stores about (radius, 0.5, 0.866, 0).
    c.boundData = Math::Vector4(radius, co, std::sqrt(std::max(1.0f - co * co, 0.0f)), 0.0f);
  }
  c.spotDirection = Math::Vector4(dir.x, dir.y, dir.z, B);
  const float k = asset.intensity;
  c.color = Math::Vector4(asset.color.r * k, asset.color.g * k, asset.color.b * k, A);
  c.posInvRadius = Math::Vector4(asset.pos[0], asset.pos[1], asset.pos[2], 1.0f / radius);
}

}  // namespace

void LightPointSpot::Create(const Vuva::LightPointSpotAsset& asset) {
  scene = nullptr;
  flags.viewportVisibleMask = 1;
  Reset(asset);
}

// Writes projectScale directly, without moving the light between the scene's groups; AmendAsset is
// the route for a light already in a scene.
void LightPointSpot::Reset(const Vuva::LightPointSpotAsset& asset) {
  flags.lightMask = asset.lightMask;
  projectScale = ProjectScaleOf(asset);
  Contents c;
  // The huge negative minimum leaves the asset's radius as it is, whereas AmendAsset raises it to
  // 0.001 and so limits the inverse to 1000.
  ContentsOf(c, asset, -1e38f);
  SetContents(c);
}

void LightPointSpot::AmendAsset(const Vuva::LightPointSpotAsset& asset, Contents& contents) {
  const float s = ProjectScaleOf(asset);
  if (s != projectScale) AmendProjectScale(s);
  ContentsOf(contents, asset, 0.001f);
  AmendLightMask(asset.lightMask);
  AmendContents(contents);
}

void LightPointSpot::SetProjectScale(float s) {
  Scene* in = scene;
  const bool moves = in && ((s == 0.0f) != (projectScale == 0.0f));
  // The light leaves the scene under its old strength and returns under the new one, since zero or
  // non-zero decides its group. A change from 0.5 to 0.8 needs no move.
  if (moves) in->RemoveLightPointSpot(this);
  projectScale = s;
  if (moves) in->AddLightPointSpot(this);
}

void LightPointSpot::SetContents(const Contents& c) {
  data.color = c.color;
  data.posInvRadius = c.posInvRadius;
  data.spotDirection = c.spotDirection;
  boundData = c.boundData;
}

void LightPointSpot::SetColor(const Math::Vector& c) {
  data.color.x = c.x;
  data.color.y = c.y;
  data.color.z = c.z;
}

void LightPointSpot::SetPosition(const Math::Vector& p) {
  data.posInvRadius.x = p.x;
  data.posInvRadius.y = p.y;
  data.posInvRadius.z = p.z;
}

void LightPointSpot::SetDirection(const Math::Vector& d) {
  data.spotDirection.x = d.x;
  data.spotDirection.y = d.y;
  data.spotDirection.z = d.z;
}

void LightPointSpot::SetRadius(float r) {
  data.posInvRadius.w = r < 0.0001f ? 0.0f : 1.0f / r;
  boundData.x = r;
}

// Treats a spot light as a cone with a rounded cap, which relies on a direction of unit length; a
// point light is a plain sphere.
float LightPointSpot::DistanceTo(const Math::Vector& p) const {
  const float vx = p.x - data.posInvRadius.x, vy = p.y - data.posInvRadius.y, vz = p.z - data.posInvRadius.z;
  const float d2 = vx * vx + vy * vy + vz * vz;
  if (d2 < 1e-12f) return 0.0f;
  const float d = std::sqrt(d2);
  const float radius = boundData.x;
  if (boundData.y == 0.0f) return std::max(d - radius, 0.0f);
  const float t = vx * data.spotDirection.x + vy * data.spotDirection.y + vz * data.spotDirection.z;
  const float co = boundData.y, so = boundData.z;
  if (t / d > co) return std::max(d - radius, 0.0f);
  // More than 90 degrees beyond the cone's edge, the apex is the nearest point.
  if (t / d < -so) return d;
  const float e = std::sqrt(std::max(d2 - t * t, 0.0f));
  // Beside the cone, a is the overshoot past the end of the edge line and b the distance from that
  // line. With co 0.6, so 0.8, radius 10, t 0 and e 5, a is 0 and b is 3, so the result is 3.
  const float a = std::max(t * co + e * so - radius, 0.0f);
  const float b = e * co - t * so;
  return std::sqrt(a * a + b * b);
}

// Picks k2 so that 1 / (k0 + k2 x^2) equals the linear falloff 1 - frac at x = frac * radius.
// Radius 10, frac 0.5 and k0 1 give k2 = 0.04, hence 1 / 2 at distance 5. The inverse radius must
// not be 0, and frac must lie strictly between 0 and 1.
void LightPointSpot::WiiDistAtten(float k[3], float k0, float frac) const {
  const float r = 1.0f / data.posInvRadius.w;
  const float x = frac * r;
  k[0] = k0;
  k[1] = 0.0f;
  k[2] = 1.0f / (x * x - x * x * x / r) - k0 / (x * x);
}

// Solves m / (k0 + k2 d^2) = threshold for d, taking k1 as 0. With m 1, k0 1, k2 0.04 and
// threshold 0.1 the result is 15. It needs k2 above 0 and m of at least k0 * threshold, or the
// root has no real value.
float LightPointSpot::WiiCullRadius(const float k[3], float threshold) const {
  const float m = std::max(data.color.x, std::max(data.color.y, data.color.z));
  return std::sqrt(m / (k[2] * threshold) - k[0] / k[2]);
}

// --- Light sectors ---------------------------------------------------------------------

LightSectorManager g_lightSectorManager;

void LightSectorData::RenderAttach() { g_lightSectorManager.AddData(this); }
void LightSectorData::RenderDetach() { g_lightSectorManager.RemoveData(this); }

void LightSectorData::ClearIndices() {
  for (int i = 0; i < pointCount + spotCount; ++i) sceneIndex[i] = 255;
}

void LightSectorManager::AddData(LightSectorData* d) {
  if (dataCount < kMaxData) dataList[dataCount++] = d;
}

void LightSectorManager::RemoveData(LightSectorData* d) {
  for (int i = 0; i < dataCount; ++i)
    if (dataList[i] == d) {
      dataList[i] = dataList[--dataCount];
      dataList[dataCount] = nullptr;
      return;
    }
}

void LightSectorManager::ClearAllIndices() {
  for (int i = 0; i < dataCount; ++i) dataList[i]->ClearIndices();
}

namespace {
// The tolerance is absolute and per component, so a light moved or resized by more than that no
// longer matches its baked slot.
bool Near(const Math::Vector4& a, const Math::Vector4& b) {
  constexpr float kTol = 1e-5f;
  return std::fabs(a.x - b.x) <= kTol && std::fabs(a.y - b.y) <= kTol && std::fabs(a.z - b.z) <= kTol &&
         std::fabs(a.w - b.w) <= kTol;
}
}  // namespace

bool LightSectorManager::SectorLightPoint(const LightPointSpot& light, int i) {
  const Math::Vector4 shape(light.data.posInvRadius.x, light.data.posInvRadius.y, light.data.posInvRadius.z,
                            light.boundData.x);
  bool taken = false;
  for (int n = 0; n < dataCount; ++n) {
    LightSectorData* s = dataList[n];
    for (int slot = 0; slot < s->pointCount; ++slot)
      if (Near(s->pointBound[slot], shape)) {
        // The break ends only this sector's search, so one light can fill a slot in several
        // sectors. Since 255 marks an empty slot, i has to stay below it.
        s->sceneIndex[slot] = static_cast<u8>(i);
        taken = true;
        break;
      }
  }
  return taken;
}

bool LightSectorManager::SectorLightSpot(const LightPointSpot& light, int i) {
  const Math::Vector4 place(light.data.posInvRadius.x, light.data.posInvRadius.y, light.data.posInvRadius.z,
                            light.boundData.x);
  const Math::Vector4 aim(light.data.spotDirection.x, light.data.spotDirection.y, light.data.spotDirection.z,
                          light.boundData.y);
  bool taken = false;
  for (int n = 0; n < dataCount; ++n) {
    LightSectorData* s = dataList[n];
    for (int slot = 0; slot < s->spotCount; ++slot)
      if (Near(s->spotBound[2 * slot], place) && Near(s->spotBound[2 * slot + 1], aim)) {
        // Spot slots follow the point slots in sceneIndex: with 3 point slots, spot slot 1 is
        // entry 4.
        s->sceneIndex[s->pointCount + slot] = static_cast<u8>(i);
        taken = true;
        break;
      }
  }
  return taken;
}

}  // namespace Graphics
