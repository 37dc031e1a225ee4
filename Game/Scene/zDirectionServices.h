// What the game asks of direction markers (zDirection), scene objects that
// give a heading and a place: the AI's look-at and move-to targets, the
// players' placing at a portal's markers, the default shadow direction. The
// markers are not built yet; until their area registers its answers, no
// marker gives a direction or a place. Tests register stand-ins.
//
//   xVec3 dir;
//   if (zServices::Directions().DirectionOf(marker, dir)) ... face dir ...
#pragma once

#include "Platform/Types.h"

struct xBase;
struct xVec3;

class zDirectionServices {
 public:
  virtual ~zDirectionServices() = default;
  // The marker's direction (zDirection::GetDirection); false when the object
  // is no marker.
  virtual bool DirectionOf(xBase* /*marker*/, xVec3& /*dir*/) { return false; }
  // Its position and the yaw (about +Y) it faces.
  virtual bool MarkerPlace(xBase* /*marker*/, xVec3& /*pos*/, float& /*yaw*/) { return false; }
};

namespace zServices {
zDirectionServices& Directions();
void Register(zDirectionServices* services);
void Unregister(zDirectionServices* holder);
}  // namespace zServices
