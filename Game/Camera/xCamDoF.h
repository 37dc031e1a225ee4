// The depth of field of a record laying out the camera-parameter record's
// six fields (dofEnabled, dofBlur, then the near and far focus points with
// their falloffs): the game cameras' records, the scene environment's and a
// camera's run-time parameters all give theirs this way.
//
//   cam.SetDOFParams(xCamDoFFieldsOf(*mAsset));  // the camera keeps them
//   const Graphics::DoFEffectSettings s = xCamDoFOf(cam.camParams);
//   viewport->AmendDoF(&s);                        // the planes it shows
#pragma once

#include "Engine/Graphics/PostProcess.h"

// The planes the viewport is given: sharp between the focus points,
// blurring over each falloff.
template <class Record>
Graphics::DoFEffectSettings xCamDoFOf(const Record& r) {
  return Graphics::DoFEffectSettings::FromFocus(r.dofEnabled != 0, r.dofBlur, r.dofNearFocusPoint,
                                                r.dofNearFocusFalloff, r.dofFarFocusPoint, r.dofFarFocusFalloff);
}

// The six values as xCam::SetDOFParams takes them, field for field: each
// focus point in its plane's start place, its falloff in the end place. The
// camera turns them into planes once, when it hands the viewport its depth
// of field.
template <class Record>
Graphics::DoFEffectSettings xCamDoFFieldsOf(const Record& r) {
  return Graphics::DoFEffectSettings{r.dofEnabled != 0,   r.dofBlur,         r.dofNearFocusPoint,
                                     r.dofNearFocusFalloff, r.dofFarFocusPoint, r.dofFarFocusFalloff};
}
