/*
 * Appends a locator's fields to a growing byte vector, where the call order in WriteLocator is the
 * record's layout and Put grows the vector and stores each number big-endian.
 */
#include "tools/LocatorWriter.h"

#include "Platform/BigEndian.h"

namespace Tools {

namespace {

template <typename T>
void Put(std::vector<u8>& out, T v) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  Platform::StoreBE<T>(out.data() + at, v);
}

void PutVec(std::vector<u8>& out, const xVec3& v) {
  Put(out, v.x);
  Put(out, v.y);
  Put(out, v.z);
}

}  // namespace

std::vector<u8> WriteLocator(const LocatorDescription& d) {
  std::vector<u8> out(d.name.begin(), d.name.end());
  out.push_back(0);
  const std::size_t p = out.size();
  Put(out, d.clipUID);
  Put(out, d.model);
  Put(out, d.bone);
  Put(out, d.useBoneRot);
  PutVec(out, d.pos);
  PutVec(out, d.offset);
  PutVec(out, d.orientation);
  // The fields from p on take 56 bytes; for "spark" p is 6, so zeros pad 62 up to 64.
  out.resize((p + 56 + 3) & ~std::size_t{3}, 0);
  Put(out, d.timeMin);
  Put(out, d.timeMax);
  Put(out, d.initialValue);
  Put(out, static_cast<s32>(d.switches.size()));
  for (float t : d.switches) Put(out, t);
  Put(out, static_cast<s32>(d.animData.size()));
  out.insert(out.end(), d.animData.begin(), d.animData.end());
  return out;
}

}  // namespace Tools
