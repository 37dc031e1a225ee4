// Anti-aliased line batches. What exists so far is what the global effects
// entity hands over: the immediate model the line geometry is made from, and
// the places of its two lookup-texture parameters.
//
//   Graphics::LineAA::EntityInit(prototype);   // kept only when its effect has both parameters
#pragma once

#include "Platform/Types.h"

namespace World {
class ImmediatePrototypeEntity;
}

namespace Graphics {

class LineAA {
 public:
  // Looks up "diffuseMap" and "lightMap" among the per-renderable
  // parameters of the effect of the prototype's geometry 0 and, when both
  // exist, keeps the prototype; the line geometry's lookup parameter is
  // "diffuseMap" of geometry 3's effect. Null, or a prototype without those
  // geometries, keeps none.
  static void EntityInit(World::ImmediatePrototypeEntity* prototype);
  // Forgets the prototype when it is the one kept.
  static void EntityRelease(World::ImmediatePrototypeEntity* prototype);

  static World::ImmediatePrototypeEntity* s_protEnt;
  static s16 s_paramLookupA, s_paramLookupB;
  static s16 s_wiihwParamLookup;
};

}  // namespace Graphics
