// Writes cinematic locator records (schema type "Locator", Game/Scene/zLocator.h):
// the name, the clip and model it belongs to, its place and turn, then the
// visibility channel (its switch times) and the animation data, big-endian
// and without alignment but for the channel, which starts on a multiple of
// four.
//
//   Tools::LocatorDescription d;
//   d.name = "spark";
//   d.clipUID = 0xC1;
//   d.switches = {1.0f, 2.0f};              // on at 1 s, off at 2 s
//   std::vector<u8> blob = Tools::WriteLocator(d);
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

#include <string>
#include <vector>

namespace Tools {

// The record's type hash (the case-folding hash of "Locator").
constexpr u32 kLocatorTypeHash = 0xE3BC202A;

struct LocatorDescription {
  std::string name = "locator";
  u64 clipUID = 0;
  s32 model = -1;  // the cinematic's model, -1 for none
  s32 bone = 0;
  s32 useBoneRot = 0;
  xVec3 pos{0, 0, 0};
  xVec3 offset{0, 0, 0};
  xVec3 orientation{0, 0, 0};  // yaw, pitch, roll
  float timeMin = 0.0f;
  float timeMax = 0.0f;
  s32 initialValue = 0;
  std::vector<float> switches;  // the visibility's switch times
  std::vector<u8> animData;     // an animation blob, or none
};

std::vector<u8> WriteLocator(const LocatorDescription& d);

}  // namespace Tools
