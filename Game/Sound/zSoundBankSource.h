// The sound source record every sound-making asset embeds: the bank file
// (the project name and ".fdp") and the event path inside it, whose first
// word is the number of path entries that follow.
//
//   const s32 n = source.Count();          // path entries
//   const BE<s32>* path = source.Path();   // n entries
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

namespace Vuva {

struct SoundBankSource {
  u8 streamed;
  u8 pad[3];
  Pointer32<const char> sourceString;
  Pointer32<BE<s32>> indices;  // count, then the path

  // The path's entry count; 0 without a path.
  s32 Count() const { return indices.Get() ? static_cast<s32>(indices.Get()[0]) : 0; }
  const BE<s32>* Path() const { return indices.Get() ? indices.Get() + 1 : nullptr; }
  const char* Source() const { return sourceString.Get(); }
};
static_assert(sizeof(SoundBankSource) == 12);

}  // namespace Vuva
