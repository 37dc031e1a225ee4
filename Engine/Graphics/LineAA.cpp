#include "Engine/Graphics/LineAA.h"

#include "Engine/Entities/ImmediateGeometry.h"

namespace Graphics {

World::ImmediatePrototypeEntity* LineAA::s_protEnt = nullptr;
s16 LineAA::s_paramLookupA = -1;
s16 LineAA::s_paramLookupB = -1;
s16 LineAA::s_wiihwParamLookup = -1;

namespace {

s16 Lookup(const World::ImmediatePrototypeEntity* p, int geometry, const char* name) {
  const World::ImmediateGeometryEntity* g = p ? p->GetImmediateGeometry(geometry) : nullptr;
  const u16 h = g ? g->GetEffect()->FindParam(EXPOSURE_RENDERABLE, name) : kNoParam;
  return h == kNoParam ? s16{-1} : static_cast<s16>(h);
}

}  // namespace

void LineAA::EntityInit(World::ImmediatePrototypeEntity* prototype) {
  s_paramLookupA = Lookup(prototype, 0, "diffuseMap");
  s_paramLookupB = Lookup(prototype, 0, "lightMap");
  if (s_paramLookupA >= 0 && s_paramLookupB >= 0) s_protEnt = prototype;
  s_wiihwParamLookup = Lookup(prototype, 3, "diffuseMap");
}

void LineAA::EntityRelease(World::ImmediatePrototypeEntity* prototype) {
  if (s_protEnt == prototype) s_protEnt = nullptr;
}

}  // namespace Graphics
