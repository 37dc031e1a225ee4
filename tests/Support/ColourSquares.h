// Flat squares of one colour as loaded render assets, for demo scenes drawn
// by the software pipe: a 4 x 4 texture, its material over a given effect,
// two triangles and a model prototype, entered into an object rig's world.
//
//   TestSupport::AddColourSquare(rig, 0xE100, kEffect, 0xFF0000FFu, 0.5f, ColourSquareFacing::Up);
//   // the prototype to place: 0xE100 + kColourSquarePrototype
#pragma once

#include "Platform/Types.h"

namespace TestSupport {

class ObjectRig;

// The blobs of a square take uids uid + 0 to 6; the prototype is the last.
constexpr u64 kColourSquarePrototype = 6;

enum class ColourSquareFacing {
  Up,       // in the x-z plane, seen from above
  Forward,  // in the x-y plane, seen from +z
};

// The lit shader (uid shader) and the textured effect over it (uid effect)
// that the colour squares are drawn with: the texture's plain colours, no
// light kit needed.
void AddColourShading(ObjectRig& rig, u64 shader, u64 effect);
// A square of half side h around its model's origin.
void AddColourSquare(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float h, ColourSquareFacing facing);
// An upright board in the x-y plane, seen from +z: w either side of the
// model's origin along x and h along y.
void AddColourBoard(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float w, float h);
// A flat bar in the x-z plane, seen from above, reaching w either side of
// the model's z axis and running along +z from z = from to z = to: turned
// with its model, it shows which way the model faces. Its blobs take the
// uids of a square.
void AddColourBar(ObjectRig& rig, u64 uid, u64 effect, u32 rgba, float w, float from, float to);

}  // namespace TestSupport
