// Writes cinematic blobs (World::CinematicAsset, Engine/World/Assets/
// CinematicAsset.h) of one chunk that moves the camera and shows no models:
// the camera path is sampled at `fps` frames a second from keys that each
// place the eye and the point it looks at, the eye and the point moving on
// straight lines between keys; the cinematic lasts `seconds` and is one clip
// of that many frames (at 30 a second, the frames of a cinematic's
// animations).
//
//   Tools::CinematicRecipe r;
//   r.seconds = 3.0f;
//   r.clipID = 0xC1;
//   r.keys = {{0.0f, {0, 4, -7}, {0, 0, 3}}, {3.0f, {4, 3, 2}, {0, 0, 6}}};
//   std::vector<u8> blob;
//   std::string why;
//   if (!Tools::WriteCinematic(r, blob, why)) ...   // why says what is wrong
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

#include <string>
#include <vector>

namespace Tools {

struct CinematicRecipe {
  float seconds = 0.0f;
  float fps = 30.0f;        // camera frames a second
  float fovDegrees = 60.0f;  // vertical field of view
  u64 clipID = 0;
  struct Key {
    float time = 0.0f;  // seconds from the start
    xVec3 eye{0, 0, 0};
    xVec3 target{0, 0, 0};
  };
  std::vector<Key> keys;  // the first at 0, the last at `seconds`, times rising
};

// The camera frames a cinematic of this length has at this rate: one at
// its start and one more per frame time up to its end.
u32 CinematicCameraFrames(float seconds, float fps);

// False, with the reason and out left empty, for a cinematic of no length,
// a rate or field of view out of range, keys that do not run from 0 to its
// end with rising times, or a key whose eye is its target or that looks
// straight up or down.
bool WriteCinematic(const CinematicRecipe& recipe, std::vector<u8>& out, std::string& why);

}  // namespace Tools
