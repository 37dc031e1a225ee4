/*
 * Turns a described mesh of triangles into a wall-net asset, and also writes the group, marker and
 * link records that go with it. Derive works out from the triangles alone which edges are walls
 * and which join two triangles, and the counts, the layout and the writer all build on its result.
 * It trusts vertex numbers and aborts on an edge with three triangles, so CheckWallNet should pass
 * first on descriptions that may be wrong. GridWallNet makes a regular description to feed in.
 */
#include "tools/WallNetWriter.h"

#include "Game/AI/zNavLink.h"
#include "Game/AI/zWallNet.h"
#include "tools/SchemaWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace Tools {

namespace {

// What follows from the triangles alone. The last three vectors have one entry per triangle, with
// slot k standing for the edge from its corner k to the next corner.
struct Derived {
  struct Edge {
    int src, dst;
    bool link;
  };
  // Walls first, then links, so the first `walls` entries are exactly the wall edges.
  std::vector<Edge> edges;
  int walls = 0;
  std::vector<std::array<int, 3>> triEdges;
  // Bit k is set when the triangle lies on the non-negative side of its edge k, as Side measures
  // it.
  std::vector<u16> triSides;
  // The triangle across each edge, or 255 where there is none.
  std::vector<std::array<int, 3>> conx;
};

// Cross product on the XZ plane, height ignored; the sign tells on which side of the line s-d the
// point p lies. For s (0, 0), d (1, 0) and p (0, 1), given as x and z, it is 1.
float Side(const xVec3& s, const xVec3& d, const xVec3& p) { return (s.z - d.z) * (p.x - s.x) + (d.x - s.x) * (p.z - s.z); }

// Collects the users of each edge, numbers the edges, then describes each triangle by those
// numbers. A 1 x 1 grid has triangles 0-1-2 and 0-2-3: walls 0-1, 1-2, 2-3 and 3-0 become edges 0
// to 3, and the diagonal becomes link 4.
Derived Derive(const WallNetDescription& d) {
  using Key = std::pair<int, int>;
  std::map<Key, std::vector<std::pair<int, int>>> uses;  // edge -> (triangle, slot)
  // The map iterates by vertex number, so this list is what keeps edge numbers in order of first
  // appearance.
  std::vector<Key> order;                                // first appearance
  std::map<Key, std::pair<int, int>> direction;          // as the first triangle walks it
  for (int t = 0; t < static_cast<int>(d.triangles.size()); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = d.triangles[t][k], b = d.triangles[t][(k + 1) % 3];
      // The smaller vertex goes first, so both triangles find the same entry whichever way they
      // walk the edge.
      const Key key{std::min(a, b), std::max(a, b)};
      if (uses[key].empty()) {
        order.push_back(key);
        direction[key] = {a, b};
      }
      uses[key].push_back({t, k});
      if (uses[key].size() > 2) {
        std::fprintf(stderr, "WallNetWriter: edge %d-%d shared by more than two triangles\n", a, b);
        std::abort();
      }
    }
  Derived out;
  std::map<Key, int> id;
  // Pass 0 numbers the edges with one triangle, pass 1 those with two.
  for (int pass = 0; pass < 2; ++pass)
    for (const Key& key : order)
      if ((uses[key].size() == 1) == (pass == 0)) {
        id[key] = static_cast<int>(out.edges.size());
        out.edges.push_back({direction[key].first, direction[key].second, uses[key].size() == 2});
        out.walls += pass == 0;
      }
  for (int t = 0; t < static_cast<int>(d.triangles.size()); ++t) {
    std::array<int, 3> edges{}, conx{};
    u16 sides = 0;
    for (int k = 0; k < 3; ++k) {
      const int a = d.triangles[t][k], b = d.triangles[t][(k + 1) % 3], other = d.triangles[t][(k + 2) % 3];
      const Key key{std::min(a, b), std::max(a, b)};
      const Derived::Edge& e = out.edges[id[key]];
      edges[k] = id[key];
      // Measured along the stored direction, not this triangle's own. In the 1 x 1 grid the
      // diagonal is stored as 2 to 0, so triangle 0 gets sides 7 and triangle 1 gets 6, its slot 0
      // being clear.
      if (Side(d.vertices[e.src], d.vertices[e.dst], d.vertices[other]) >= 0) sides |= static_cast<u16>(1u << k);
      conx[k] = 255;
      for (const auto& [tri, slot] : uses[key])
        if (tri != t) conx[k] = tri;
    }
    out.triEdges.push_back(edges);
    out.triSides.push_back(sides);
    out.conx.push_back(conx);
  }
  return out;
}

}  // namespace

// Stops at the first problem and describes it in `why`, which may be null and is left untouched on
// success. Vertex numbers are checked before edges are counted.
bool CheckWallNet(const WallNetDescription& d, std::string* why) {
  const auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  const int nv = static_cast<int>(d.vertices.size());
  if (d.triangles.empty()) return fail("has no triangle");
  if (d.bounds.empty()) return fail("has no outline");
  std::map<std::pair<int, int>, int> uses;
  for (std::size_t t = 0; t < d.triangles.size(); ++t) {
    const std::array<int, 3>& tri = d.triangles[t];
    for (int k = 0; k < 3; ++k)
      if (tri[k] < 0 || tri[k] >= nv)
        return fail("triangle " + std::to_string(t) + " names vertex " + std::to_string(tri[k]) + " of " +
                    std::to_string(nv));
    if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
      return fail("triangle " + std::to_string(t) + " names a vertex twice");
    for (int k = 0; k < 3; ++k) {
      const int a = tri[k], b = tri[(k + 1) % 3];
      // The same limit at which Derive aborts, reported here as an ordinary failure.
      if (++uses[{std::min(a, b), std::max(a, b)}] > 2)
        return fail("edge " + std::to_string(a) + "-" + std::to_string(b) + " is shared by more than two triangles");
    }
  }
  // Each outline is a run of at least three vertices. With 4 vertices, {0, 4} passes and {1, 4}
  // fails because it would end at 5.
  for (const auto& [first, count] : d.bounds)
    if (first < 0 || count < 3 || first + count > nv)
      return fail("outline of " + std::to_string(count) + " vertices from " + std::to_string(first) +
                  " is not inside its " + std::to_string(nv) + " vertices");
  return true;
}

// Returns all edges first, then the walls among them. It runs the full derivation, so the
// conditions of Derive apply.
std::pair<int, int> WallNetEdgeCounts(const WallNetDescription& d) {
  const Derived x = Derive(d);
  return {static_cast<int>(x.edges.size()), x.walls};
}

// Adds up the array sizes in file order: 4 bytes a bound, 12 a vertex, 8 each for an edge, a
// triangle and a connection. For the 1 x 1 grid the vertices start 4 bytes after the bounds, the
// edges 52, the triangles 92 and the connections 108.
WallNetLayout WallNetLayoutOf(const WallNetDescription& d) {
  const u32 nb = static_cast<u32>(d.bounds.size()), nv = static_cast<u32>(d.vertices.size());
  const u32 ne = static_cast<u32>(WallNetEdgeCounts(d).first), nt = static_cast<u32>(d.triangles.size());
  WallNetLayout l{};
  l.bounds = sizeof(zWallNetAsset);
  l.vertices = l.bounds + nb * 4;
  l.edges = l.vertices + nv * 12;
  l.triangles = l.edges + ne * 8;
  l.connections = l.triangles + nt * 8;
  return l;
}

// The Follow calls must keep the order in which WallNetLayoutOf adds up its offsets, since the
// pointer fields are filled from that layout and not from the calls.
std::vector<u8> WriteWallNet(const WallNetDescription& d) {
  const Derived x = Derive(d);
  const WallNetLayout layout = WallNetLayoutOf(d);
  SchemaWriter w(kWallNetRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", d.uid).Set("baseType", kWallNetTypeHash);
  root.Set("numEdges", static_cast<double>(x.edges.size()))
      .Set("numBoundEdges", x.walls)
      .Set("upperYTol", d.upperYTol)
      .Set("lowerYTol", d.lowerYTol)
      .Set("flags", d.flags);
  auto bounds = root.Follow("bounds", static_cast<u32>(d.bounds.size()));
  for (std::size_t i = 0; i < d.bounds.size(); ++i)
    bounds[i].Set("firstVertex", d.bounds[i].first).Set("verticesNum", d.bounds[i].second);
  auto verts = root.Follow("vertices", static_cast<u32>(d.vertices.size()));
  for (std::size_t i = 0; i < d.vertices.size(); ++i)
    verts[i].Set("x", d.vertices[i].x).Set("y", d.vertices[i].y).Set("z", d.vertices[i].z);
  auto edges = root.Follow("edges", static_cast<u32>(x.edges.size()));
  for (std::size_t i = 0; i < x.edges.size(); ++i) {
    const Derived::Edge& e = x.edges[i];
    const xVec3 &s = d.vertices[e.src], &t = d.vertices[e.dst];
    // The length is taken on the XZ plane, so a slope does not lengthen an edge.
    edges[i]
        .Set("srcVertex", e.src)
        .Set("dstVertex", e.dst)
        .Set("flags", e.link ? zWallNetEdge::kLinkEdge : 0)
        .Set("lengthXZ", std::hypot(t.x - s.x, t.z - s.z));
  }
  auto tris = root.Follow("triangles", static_cast<u32>(d.triangles.size()));
  for (std::size_t i = 0; i < d.triangles.size(); ++i) {
    for (u32 k = 0; k < 3; ++k) tris[i].Set("edges", x.triEdges[i][k], k);
    tris[i].Set("flags", x.triSides[i]);
  }
  auto conx = root.Follow("connections", static_cast<u32>(d.triangles.size()));
  for (std::size_t i = 0; i < d.triangles.size(); ++i)
    for (u32 k = 0; k < 3; ++k) conx[i].Set("conx", x.conx[i][k], k);
  // On disc the pointers hold the arrays' offsets (the fix-up places them
  // from the counts all the same).
  const auto offset = [](std::size_t count, u32 at) { return count > 0 ? at : 0u; };
  // The size is read once all arrays are in place, so spt marks the end of the connections and
  // assetSize covers everything. Data added after this would make both wrong.
  root.Set("bounds", offset(d.bounds.size(), layout.bounds))
      .Set("vertices", offset(d.vertices.size(), layout.vertices))
      .Set("edges", offset(x.edges.size(), layout.edges))
      .Set("triangles", offset(d.triangles.size(), layout.triangles))
      .Set("connections", offset(d.triangles.size(), layout.connections))
      .Set("spt", offset(d.triangles.size(), w.Size()))
      .Set("assetSize", w.Size());
  return w.Finish();
}

// Makes w x h unit cells of two triangles each over (w + 1) * (h + 1) vertices; w and h must be at
// least 1 to give any triangle.
WallNetDescription GridWallNet(int w, int h, u32 flags, float tilt) {
  WallNetDescription d;
  d.flags = flags;
  // The outline first, counter-clockwise, so that it is bound 0; then the
  // inner vertices.
  std::vector<int> id((w + 1) * (h + 1), -1);
  // Numbers a grid point on the first call and ignores later ones, so the full sweep below adds
  // only the points the outline left out.
  const auto add = [&](int x, int z) {
    int& slot = id[z * (w + 1) + x];
    if (slot >= 0) return;
    slot = static_cast<int>(d.vertices.size());
    d.vertices.push_back(xVec3{static_cast<float>(x), tilt * static_cast<float>(x + z), static_cast<float>(z)});
  };
  // Each side stops short of its last corner, where the next side begins. A 2 x 2 grid gets
  // outline vertices 0 to 7 and its centre becomes 8.
  for (int x = 0; x < w; ++x) add(x, 0);
  for (int z = 0; z < h; ++z) add(w, z);
  for (int x = w; x > 0; --x) add(x, h);
  for (int z = h; z > 0; --z) add(0, z);
  // Taken before the inner vertices are added, so the count covers the outline alone.
  d.bounds = {{0, static_cast<int>(d.vertices.size())}};
  for (int z = 0; z <= h; ++z)
    for (int x = 0; x <= w; ++x) add(x, z);
  for (int z = 0; z < h; ++z)
    for (int x = 0; x < w; ++x) {
      const int a = id[z * (w + 1) + x], b = id[z * (w + 1) + x + 1];
      const int c = id[(z + 1) * (w + 1) + x], e = id[(z + 1) * (w + 1) + x + 1];
      // Both halves share the diagonal a-e and wind the same way, which puts them on opposite
      // sides of it.
      d.triangles.push_back({a, b, e});
      d.triangles.push_back({a, e, c});
    }
  return d;
}

std::vector<u8> WriteWallNetGroup(u64 uid, const std::vector<u64>& members) {
  SchemaWriter w(Vuva::kWallNetGroupRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", uid).Set("baseType", kWallNetGroupTypeHash);
  std::vector<u8> uids(members.size() * 8);
  // Most significant byte first: the shift runs from 56 down to 0.
  for (std::size_t i = 0; i < members.size(); ++i)
    for (int b = 0; b < 8; ++b) uids[i * 8 + b] = static_cast<u8>(members[i] >> (56 - 8 * b));
  root.PointData("WallNets", uids);
  return w.Finish();
}

std::vector<u8> WriteNavMarker(u64 uid, const xVec3& pos, float radius) {
  SchemaWriter w(Vuva::kNavMarkerRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", uid).Set("baseType", kNavMarkerTypeHash).Set("baseFlags", 1u);
  root.Set("Pos", pos.x, 0).Set("Pos", pos.y, 1).Set("Pos", pos.z, 2).Set("Radius", radius);
  return w.Finish();
}

// Start and End are stored as given; nothing here checks that the uids belong to existing assets.
std::vector<u8> WriteNavLink(u64 uid, u64 start, u64 end, u32 flags) {
  SchemaWriter w(Vuva::kNavLinkRecord);
  auto root = w.Root();
  root.Embed("base").SetU64("id", uid).Set("baseType", kNavLinkTypeHash).Set("baseFlags", 1u);
  root.SetU64("Start", start).SetU64("End", end).Set("Flags", flags);
  return w.Finish();
}

}  // namespace Tools
