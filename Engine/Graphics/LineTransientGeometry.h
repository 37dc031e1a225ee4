// A line geometry that lives for as long as it is attached: attaching binds
// its own index buffer to the geometry; a geometry attached from the update
// side deletes itself when it is detached.
//
//   auto* g = new (Memory::GlobalHeap, eMemMgrTag_Graphics) Graphics::LineTransientGeometry;
//   g->indexBuffer = list;   // its display list
//   g->Attach();             // drawn from now on; Detach() deletes it
#pragma once

#include "Engine/Graphics/Geometry.h"

namespace Graphics {

class LineTransientGeometry : public Geometry {
 public:
  LineTransientGeometry() : Geometry(T_LineTransientGeometry) {}
  bool IsDynamic() const override { return false; }
  void RenderAttach() override { SetIndexBuffer(indexBuffer); }
  void RenderDetach() override {
    if (FromUpdateThread()) delete this;
  }

  IndexBuffer indexBuffer;
};

}  // namespace Graphics
