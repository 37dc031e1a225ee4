// Test geometry for collision queries: a bumpy terrain grid of unit cells in
// x and z, and a soup of random triangles floating above it.
#pragma once

#include "Engine/Math/Vector.h"

#include <array>
#include <vector>

namespace Tools {

void MakeCollisionScene(int grid, int soup, unsigned seed, std::vector<Math::Vector3>& positions,
                        std::vector<std::array<u32, 3>>& triangles);

}  // namespace Tools
