// Writes wall-net records (schema type "WallNet", Game/AI/zWallNet.h),
// wall-net group records ("WallNetGroup") and the navigation markers and
// links placed over the nets ("NavMarker", "NavLink", Game/AI/zNavLink.h)
// through the schema writer. A net
// is given by its vertices and triangles (three vertex ids each); the writer
// derives the edges (walls first, each shared edge once and flagged as a
// link), each triangle's side of its edges and the connections across them.
//
//   Tools::WallNetDescription d;
//   d.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
//   d.triangles = {{0, 1, 2}, {0, 2, 3}};
//   d.bounds = {{0, 4}};                        // the outline: vertices 0 to 3
//   std::vector<u8> blob = Tools::WriteWallNet(d);
//   std::vector<u8> group = Tools::WriteWallNetGroup(0x900, {0x901, 0x902});
//   std::vector<u8> a = Tools::WriteNavMarker(0x910, {0.5f, 0, 0.5f});
//   std::vector<u8> link = Tools::WriteNavLink(0x912, 0x910, 0x911, 0x1 | 0x4);   // enabled, jump
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

// The records' type hashes (xStrHash of "WallNet" and "WallNetGroup").
constexpr u32 kWallNetTypeHash = 0x859FD963;
constexpr u32 kWallNetGroupTypeHash = 0xECE9F02C;
// xStrHash of "NavMarker" and "NavLink".
constexpr u32 kNavMarkerTypeHash = 0xCEEFF3D1;
constexpr u32 kNavLinkTypeHash = 0xDAE03351;

struct WallNetDescription {
  u64 uid = 0;
  u32 flags = 1;  // starts on
  float upperYTol = 1.0f;
  float lowerYTol = 1.0f;
  std::vector<xVec3> vertices;
  std::vector<std::array<int, 3>> triangles;
  std::vector<std::pair<int, int>> bounds;  // first vertex, number of vertices
};

// Whether the writer can write d: at least one triangle and one outline,
// every vertex number inside the vertices, no triangle naming a vertex
// twice, no edge shared by more than two triangles, each outline of three
// vertices or more inside the vertices. When not, why says what is wrong.
bool CheckWallNet(const WallNetDescription& d, std::string* why);

std::vector<u8> WriteWallNet(const WallNetDescription& d);

// w x h unit squares from the origin, two triangles each (split from the
// lower x and z corner), at the height tilt x (x + z); the outline, counter-
// clockwise, is bound 0 and its vertices come first.
WallNetDescription GridWallNet(int w, int h, u32 flags = 1, float tilt = 0.0f);

// Byte offsets of a written net's arrays (for tests that spoil one).
struct WallNetLayout {
  u32 bounds, vertices, edges, triangles, connections;
};
WallNetLayout WallNetLayoutOf(const WallNetDescription& d);
// The number of edges the writer derives (walls first).
std::pair<int, int> WallNetEdgeCounts(const WallNetDescription& d);

std::vector<u8> WriteWallNetGroup(u64 uid, const std::vector<u64>& members);

// A marker at pos; a link from the marker start to the marker end with the
// flags (bit 0 enabled, 1 both ways, 2 jump, 3 swing, 4 action both ways,
// 5 a group path's jump or swing only) and no event links.
std::vector<u8> WriteNavMarker(u64 uid, const xVec3& pos, float radius = 0.5f);
std::vector<u8> WriteNavLink(u64 uid, u64 start, u64 end, u32 flags);

}  // namespace Tools
