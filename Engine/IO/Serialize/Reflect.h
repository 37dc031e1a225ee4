// Compact forms of common game values in the bit stream.
//
// Each value kind has one function name with three overloads (writer, reader,
// size finder), so a message describes its fields once:
//
//   template <class S> void Describe(S* s, Msg* m) {
//     IO::Reflect::Bool_as_Bit(s, &m->active);
//     IO::Reflect::FloatRadians_as_U8(s, &m->heading);
//     IO::Reflect::Vec_as_3Floats(s, &m->position);
//   }
//
// Every overload answers whether all of its bits were written or read; the
// size finder's always answer true.
#pragma once

#include "Engine/IO/Serialize/Serialize.h"

#include <concepts>

namespace IO::Reflect {

// Any vector of three float members x, y, z (the engine's and the game core's).
template <typename V>
concept FloatTriple = requires(V v) {
  { v.x } -> std::convertible_to<float>;
  { v.y } -> std::convertible_to<float>;
  { v.z } -> std::convertible_to<float>;
} && std::is_same_v<decltype(V::x), float> && std::is_same_v<decltype(V::y), float> &&
                      std::is_same_v<decltype(V::z), float>;

// x, y, z as three whole floats (byte aligned, 96 bits).
template <FloatTriple V>
bool Vec_as_3Floats(Serialize::Writer* s, const V* v) {
  unsigned bits = s->WriteData(&v->x);
  bits += s->WriteData(&v->y);
  bits += s->WriteData(&v->z);
  return bits == 96;
}
template <FloatTriple V>
bool Vec_as_3Floats(Serialize::SizeFinder* s, const V* v) {
  s->WriteData(&v->x);
  s->WriteData(&v->y);
  s->WriteData(&v->z);
  return true;
}
// Components read before a failure keep their new values.
template <FloatTriple V>
bool Vec_as_3Floats(Serialize::Reader* s, V* v) {
  return s->ReadData(&v->x) && s->ReadData(&v->y) && s->ReadData(&v->z);
}

// The game core's matrices have their forms in Core/x/xReflect.h.

// An angle wrapped into [0, 2 pi) and quantised to 0..255 in 8 bits; read
// back as the centre of its bucket (unchanged when the bits are missing).
bool FloatRadians_as_U8(Serialize::Writer* s, const float* radians);
bool FloatRadians_as_U8(Serialize::SizeFinder* s, const float* radians);
bool FloatRadians_as_U8(Serialize::Reader* s, float* radians);

// One bit, 1 for true.
bool Bool_as_Bit(Serialize::Writer* s, const bool* value);
bool Bool_as_Bit(Serialize::SizeFinder* s, const bool* value);
bool Bool_as_Bit(Serialize::Reader* s, bool* value);

// The low n bits (1 to 32).
bool U32_as_Bits(Serialize::Writer* s, const unsigned int* value, int n);
bool U32_as_Bits(Serialize::SizeFinder* s, const unsigned int* value, int n);
bool U32_as_Bits(Serialize::Reader* s, unsigned int* value, int n);

// A whole value, byte aligned, least significant byte first: 64-bit asset
// and object ids, unsigned ints.
template <typename T>
  requires Serialize::Detail::WholeValue<T>::kValid
bool GenericData(Serialize::Writer* s, const T* value) {
  return s->WriteData(value) == sizeof(typename Serialize::Detail::WholeValue<T>::Stored) * 8;
}
template <typename T>
  requires Serialize::Detail::WholeValue<T>::kValid
bool GenericData(Serialize::SizeFinder* s, const T* value) {
  s->WriteData(value);
  return true;
}
template <typename T>
  requires Serialize::Detail::WholeValue<T>::kValid
bool GenericData(Serialize::Reader* s, T* value) {
  return s->ReadData(value);
}

}  // namespace IO::Reflect
