// Linear quantisation of a value range into a range of integer codes.
//
//   unsigned c = Quantize::Encode<float, unsigned>(a, 0.0f, 6.2831855f, 0, 255);
//   float back = Quantize::Decode<float, unsigned>(c, 0, 255, 0.0f, 6.2831855f);
#pragma once

namespace IO::Network::Utility::Quantize {

// value is clamped below to min; a value at or above max counts as
// max - 0.00001; code = lo + truncate((value - min) * (hi - lo + 1) / (max - min)).
template <typename V, typename C>
C Encode(V value, V min, V max, C lo, C hi) {
  if (value < min) value = min;
  if (value >= max) value = max - static_cast<V>(0.00001);
  V buckets = static_cast<V>(hi - lo + 1);
  return lo + static_cast<C>((value - min) * buckets / (max - min));
}

// code is clamped to [lo, hi]; the result is the centre of its bucket.
template <typename V, typename C>
V Decode(C code, C lo, C hi, V min, V max) {
  if (code < lo) code = lo;
  if (code > hi) code = hi;
  V buckets = static_cast<V>(hi - lo + 1);
  return (static_cast<V>(code - lo) + static_cast<V>(0.5)) * (max - min) / buckets + min;
}

}  // namespace IO::Network::Utility::Quantize
