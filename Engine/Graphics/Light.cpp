#include "Engine/Graphics/Light.h"

#include "Engine/Graphics/Texture.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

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
  if (t / d < -so) return d;
  const float e = std::sqrt(std::max(d2 - t * t, 0.0f));
  const float a = std::max(t * co + e * so - radius, 0.0f);
  const float b = e * co - t * so;
  return std::sqrt(a * a + b * b);
}

void LightPointSpot::WiiDistAtten(float k[3], float k0, float frac) const {
  const float r = 1.0f / data.posInvRadius.w;
  const float x = frac * r;
  k[0] = k0;
  k[1] = 0.0f;
  k[2] = 1.0f / (x * x - x * x * x / r) - k0 / (x * x);
}

float LightPointSpot::WiiCullRadius(const float k[3], float threshold) const {
  const float m = std::max(data.color.x, std::max(data.color.y, data.color.z));
  return std::sqrt(m / (k[2] * threshold) - k[0] / k[2]);
}

}  // namespace Graphics

namespace Graphics {

LightSectorData* LightSectorManager::head = nullptr;

void LightSectorData::ClearIndices() {
  for (int i = 0; i < pointCount + spotCount; ++i) sceneIndex[i] = 255;
}

void LightSectorManager::Register(LightSectorData* sector) {
  for (LightSectorData* s = head; s; s = s->nextSector)
    if (s == sector) return;
  sector->nextSector = head;
  head = sector;
}

void LightSectorManager::Unregister(LightSectorData* sector) {
  for (LightSectorData** p = &head; *p; p = &(*p)->nextSector)
    if (*p == sector) {
      *p = sector->nextSector;
      sector->nextSector = nullptr;
      return;
    }
}

void LightSectorManager::ClearAllIndices() {
  for (LightSectorData* s = head; s; s = s->nextSector) s->ClearIndices();
}

namespace {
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
  for (LightSectorData* s = head; s; s = s->nextSector)
    for (int slot = 0; slot < s->pointCount; ++slot)
      if (Near(s->pointBound[slot], shape)) {
        s->sceneIndex[slot] = static_cast<u8>(i);
        taken = true;
        break;
      }
  return taken;
}

bool LightSectorManager::SectorLightSpot(const LightPointSpot& light, int i) {
  const Math::Vector4 place(light.data.posInvRadius.x, light.data.posInvRadius.y, light.data.posInvRadius.z,
                            light.boundData.x);
  const Math::Vector4 aim(light.data.spotDirection.x, light.data.spotDirection.y, light.data.spotDirection.z,
                          light.boundData.y);
  bool taken = false;
  for (LightSectorData* s = head; s; s = s->nextSector)
    for (int slot = 0; slot < s->spotCount; ++slot)
      if (Near(s->spotBound[2 * slot], place) && Near(s->spotBound[2 * slot + 1], aim)) {
        s->sceneIndex[s->pointCount + slot] = static_cast<u8>(i);
        taken = true;
        break;
      }
  return taken;
}

}  // namespace Graphics
