#include "Engine/Graphics/Builder.h"

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Platform/OS/OS.h"

namespace Graphics {

void Builder::AsyncBuild(Renderable* rend, Geometry*, Util::PoolArray<Renderable*>& list) {
  if (list.Full()) {
    OSReport("Builder: the frame's build list is full (%d); a renderable is not built\n", list.Capacity());
    return;
  }
  list.PushBack(rend);
}

void Builder::FlushBuild(Util::PoolArray<Renderable*>& list) {
  for (Renderable* r : list)
    if (r->geom && r->geom->builder) r->geom->builder->Build(r->geom);
  list.Clear();
}

}  // namespace Graphics
