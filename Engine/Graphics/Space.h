// Spaces: where a view's renderables are gathered from. For each viewport of
// a view that renders a space, the space appends one render entry per pass
// of every renderable it takes, each with a 64-bit sort key.
//
//   Graphics::MaterialDepotSpace space;
//   space.spaceFilter = 1; space.scene = &scene; space.target = &screenTarget;
//   view.AddSpace(&space);
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Util/PoolArray.h"
#include "Engine/Util/PoolList.h"

#include <bit>

namespace Graphics {

class Renderable;
class RenderTarget;
class Scene;
class Viewport;
struct RenderableSceneRef;

// One pass of one renderable, with its sort key.
struct RenderEntry {
  // bits 63-48 bucket, 47-40 zero, 39-8 depth key, 7-0 pass index.
  u64 bucketKey;
  Renderable* rend;
  // bits 31-8 the shader reference, 7-0 the shader-reference index; values
  // with the top 6 bits set are special references.
  u32 renderRefKey;
  float alphaFade;
  u8 vertLOD;
};

constexpr u32 kSpecialRefMask = 0xFC000000;
inline bool IsSpecialRef(u32 ref) { return (ref & kSpecialRefMask) == kSpecialRefMask; }

// The depth key of a depth value: its bits, with those of a non-negative
// value XORed with 0x7FFFFFFF, so an ascending sort puts larger non-negative
// values first and negative values after them.
inline u32 DepthKeyFromFloat(float d) {
  const u32 bits = std::bit_cast<u32>(d);
  return d >= 0.0f ? bits ^ 0x7FFFFFFFu : bits;
}

inline u64 MakeBucketKey(u16 bucket, u32 depthKey, u8 passIndex) {
  return (static_cast<u64>(bucket) << 48) | (static_cast<u64>(depthKey) << 8) | passIndex;
}

class Space : public Node {
 public:
  explicit Space(NodeTypeEnum t) : Node(t) { listNode.owner = this; }
  // A renderable's space attribute: its low 3 bits select spaces.
  struct RenderAttrib {
    u8 spaceFilter;
  };

  // Appends the entries of the renderables this space takes for a viewport.
  virtual void GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                          Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask,
                          u32 flagClearMask) = 0;

  static Space* GetSpace(Util::NodeHeader* node);

  u32 spaceFilter = 0;
  Scene* scene = nullptr;
  RenderTarget* target = nullptr;
  // The space's link in its view's list, and the way back to it.
  struct ListNode : Util::NodeHeader {
    Space* owner = nullptr;
  } listNode;
};

// The space through which scenes are drawn normally: the scene's renderables
// with frustum culling and distance fading. The only space whose viewports
// get post-processing.
class MaterialDepotSpace : public Space {
 public:
  MaterialDepotSpace() : Space(T_MaterialDepotSpace) {}
  void GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                  Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask, u32 flagClearMask) override;
  // The scene's renderables that the space filter and the viewport take,
  // culled and faded against the viewport, but for `exclude`; then the
  // depot's special references.
  static void GatherRenderables(u32 spaceFilter, Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                                Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask,
                                u32 flagClearMask, const Renderable* exclude);
  // The entries of one scene reference.
  static void GetRenderableSceneRefKey(Viewport& viewport, RenderableSceneRef& ref, float alphaFade, int vertLOD,
                                       Util::PoolArray<RenderEntry>& renderEntries,
                                       Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 flagClearMask,
                                       bool refreshLights);
};

}  // namespace Graphics
