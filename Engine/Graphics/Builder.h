// Builders make geometries and renderables in memory they provide and,
// for geometry rebuilt every frame, build it when the frame asks.
//
//   builder.AsyncBuild(rend, geom, dynamicList);   // while batches are gathered
//   Graphics::Builder::FlushBuild(dynamicList);    // once, before drawing
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Util/PoolArray.h"

namespace Graphics {

class Geometry;
class Renderable;

class Builder : public Node {
 public:
  explicit Builder(NodeTypeEnum t) : Node(t) {}

  // Builds the geometry's per-frame data.
  virtual void Build(Geometry*) {}
  // Queues the renderable for this frame's build; a full list leaves it
  // unbuilt (with a report).
  virtual void AsyncBuild(Renderable* rend, Geometry* geom, Util::PoolArray<Renderable*>& list);

  // Builds every queued renderable's geometry in list order and empties the list.
  static void FlushBuild(Util::PoolArray<Renderable*>& list);
};

}  // namespace Graphics
