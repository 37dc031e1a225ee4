// The depth of field of a record laying out the camera-parameter record's
// six fields (dofEnabled, dofBlur, then the near and far focus points with
// their falloffs): the game cameras' records, the scene environment's and a
// camera's run-time parameters all give theirs this way.
//
//   cam.SetDOFParams(xCamDoFOf(*mAsset));
#pragma once

#include "Engine/Graphics/PostProcess.h"

template <class Record>
Graphics::DoFEffectSettings xCamDoFOf(const Record& r) {
  return Graphics::DoFEffectSettings::FromFocus(r.dofEnabled != 0, r.dofBlur, r.dofNearFocusPoint,
                                                r.dofNearFocusFalloff, r.dofFarFocusPoint, r.dofFarFocusFalloff);
}
