// The one material depot: every material and effect attached to the render
// side registers with it, and it keeps the shader-reference keys, feature
// tables and pass tables that gathering and drawing read, and the bucket of
// each checkpoint of the global pass order.
//
//   Graphics::MaterialDepot::GetInstance()->AddSpecialRefs(entries);
#pragma once

#include "Engine/Util/PoolArray.h"
#include "Platform/Types.h"

namespace Graphics {

struct RenderEntry;

class MaterialDepot {
 public:
  static constexpr int kCheckpoints = 7;

  static MaterialDepot* GetInstance() { return instance; }
  static void SetInstance(MaterialDepot* d) { instance = d; }

  // The special references tied to checkpoints whose bucket is known, each
  // as an entry that sorts before the passes of that bucket.
  void AddSpecialRefs(Util::PoolArray<RenderEntry>& entries) const;

  u16 bucketCheckpoints[kCheckpoints] = {0, 0, 0, 0, 0, 0, 0};
  bool dirty = true;

 private:
  static MaterialDepot* instance;
};

}  // namespace Graphics
