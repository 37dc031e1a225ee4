/*
 * Appends a wavy height field and then loose random triangles to the caller's arrays. Triangles
 * already in the arrays stay valid, since new indices start at the size pos has on entry.
 */
#include "tools/CollisionScene.h"

#include <cmath>
#include <random>

namespace Tools {

void MakeCollisionScene(int grid, int soup, unsigned seed, std::vector<Math::Vector3>& pos,
                        std::vector<std::array<u32, 3>>& tris) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const u32 first = static_cast<u32>(pos.size());
  for (int j = 0; j <= grid; ++j)
    for (int i = 0; i <= grid; ++i)
      pos.push_back(Math::Vector3(static_cast<float>(i), 0.5f * std::sin(0.7f * i) * std::cos(0.5f * j),
                                  static_cast<float>(j)));
  const u32 row = static_cast<u32>(grid + 1);
  for (u32 j = 0; j < static_cast<u32>(grid); ++j)
    for (u32 i = 0; i < static_cast<u32>(grid); ++i) {
      // With empty arrays and grid 2 a row has 3 vertices, so cell i = 1, j = 0 has a = 1 and
      // gives (1, 2, 4) and (2, 5, 4), sharing the edge 2-4.
      const u32 a = first + j * row + i;
      tris.push_back({a, a + 1, a + row});
      tris.push_back({a + 1, a + row + 1, a + row});
    }
  for (int k = 0; k < soup; ++k) {
    const Math::Vector3 c(u(gen) * grid, 1.0f + 3.0f * u(gen), u(gen) * grid);
    const u32 base = static_cast<u32>(pos.size());
    for (int v = 0; v < 3; ++v)
      pos.push_back(Math::Vector3(c.x + 2 * u(gen) - 1, c.y + 2 * u(gen) - 1, c.z + 2 * u(gen) - 1));
    tris.push_back({base, base + 1, base + 2});
  }
}

}  // namespace Tools
