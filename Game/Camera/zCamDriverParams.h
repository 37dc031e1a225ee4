// The driven cameras' parameter record: in a "CamDriverParamWrap" asset it
// follows the 32 bytes of camera base parameters (_CamBaseParams). Loaded
// data, big-endian; bools are single bytes. Rates are tuned for 60 frames
// per second (see zCamDriver's interpolators); FOV is stored in radians.
//
//   Vuva::CamDriverParamWrap::_CamDriverParams p;
//   zCamDriverNS::tweak::SetDefaultParams(p);   // FOV 85 degrees, ...
#pragma once

#include "Engine/Schema/Schema.h"

namespace Vuva {
struct CamDriverParamWrap {
  struct _CamDriverParams {
    struct _BlendValues {
      u8 blend_target_pos;
      u8 pad[3];
      BE<float> pos_scale;
      BE<float> teleport_dist;
    } target;
    struct {
      BE<float> pos_vmax;
      BE<float> pos_scale;
      BE<float> pos_y_vmax;
      BE<float> pos_y_scale;
      BE<float> blend_vmax;
      BE<float> blend_scale;
      BE<float> blend_y_vmax;
      BE<float> blend_y_scale;
      BE<float> pos_cheat_vmax;
      u8 constrain_visible;
      u8 use_separate_y_blend;
      u8 pad[2];
      BE<float> FOV_vmax;
    } goal;
    struct {
      BE<float> input_phi_max;
      BE<float> input_theta_max;
      BE<float> input_theta_scale;
      BE<float> input_theta_vmax;
      BE<float> theta_falloff_scale;
      BE<float> theta_falloff_min_dist;
      BE<float> theta_falloff_max_dist;
      BE<float> blend_scale;
      BE<float> blend_vmax;
    } input;
    struct {
      BE<float> blend_scale;
      BE<float> blend_vmax;
      BE<float> restore_time;
    } occlude;
    struct {
      BE<float> phi_scale;
    } rest;
    struct {
      BE<float> pitch_scale;
      BE<float> yaw_scale;
      u8 blend_look_location;
      u8 pad[3];
      BE<float> look_xz_vmax;
      BE<float> look_xz_scale;
      BE<float> look_y_vmax;
      BE<float> look_y_scale;
    } look;
    BE<float> FOV;
    struct {
      u8 ignore_collision;
      u8 pad[3];
    } collision;
  };
};
static_assert(sizeof(CamDriverParamWrap::_CamDriverParams) == 144);
static_assert(offsetof(CamDriverParamWrap::_CamDriverParams, goal) == 12 &&
              offsetof(CamDriverParamWrap::_CamDriverParams, input) == 56 &&
              offsetof(CamDriverParamWrap::_CamDriverParams, look) == 108 &&
              offsetof(CamDriverParamWrap::_CamDriverParams, FOV) == 136);
}  // namespace Vuva

namespace zCamDriverNS::tweak {
// The built-in parameters used without a parameter asset.
void SetDefaultParams(Vuva::CamDriverParamWrap::_CamDriverParams& p);
}  // namespace zCamDriverNS::tweak
