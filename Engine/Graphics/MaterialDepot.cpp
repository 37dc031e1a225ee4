#include "Engine/Graphics/MaterialDepot.h"

#include "Engine/Graphics/Space.h"
#include "Platform/OS/OS.h"

namespace Graphics {

MaterialDepot* MaterialDepot::instance = nullptr;

void MaterialDepot::AddSpecialRefs(Util::PoolArray<RenderEntry>& entries) const {
  static const struct {
    u32 ref;
    int checkpoint;
  } kRefs[] = {
      {0xFC000E00, 1},  // RENDERREF_SSAO: end of the depth-first passes
      {0xFC000600, 4},  // RENDERREF_ALPHA_BLEND: start of the decal layer
      {0xFC000A00, 5},  // RENDERREF_DEBUG_SHADOW_DRAW: end of the decal layer
      {0xFC000800, 6},  // RENDERREF_ALPHA_RESET: the end
  };
  for (const auto& r : kRefs) {
    const u16 bucket = bucketCheckpoints[r.checkpoint];
    if (bucket == 0) continue;
    if (!entries.PushBack(RenderEntry{MakeBucketKey(bucket, 0, 0), nullptr, r.ref, 1.0f, 0})) {
      OSReport("MaterialDepot: the frame's render entries are full; special reference 0x%08X dropped\n", r.ref);
      return;
    }
  }
}

}  // namespace Graphics
