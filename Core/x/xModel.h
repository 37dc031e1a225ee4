// The game core's model instance, as far as the objects built so far reach
// it: the world matrix at the head of the model, and the handle an object
// owns its model through. The model bridge (the engine's model instance
// article, animation, part visibility, updaters) fills in the rest.
//
//   if (const World::xJQModel* m = obj->jqModel.data) Use(m->Mat);
#pragma once

#include "Core/x/xMath3.h"

struct xModelInstance {
  xMat4x3 Mat;  // the world matrix: left, up, at, then pos
};

namespace World {

class xJQModel : public xModelInstance {};

// Observes a model; autoptr is the shared weak record, made on first use.
struct xJQModelRef {
  xJQModel* data = nullptr;
  void* autoptr = nullptr;
};

// Owns a model.
struct xJQModelHandle : xJQModelRef {};

}  // namespace World
