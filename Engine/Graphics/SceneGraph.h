// The registered scenes, the per-frame attachment lists and the frame:
// SceneGraph::RenderFrame gathers render entries from every view, space and
// viewport of every render scene, flips the previous frame and draws the
// batches view by view and viewport by viewport in three passes, with the
// Flash movies over the UI viewport.
//
//   Graphics::SceneGraph::AddRenderScene(&scene);   // through the scene's attach
//   Graphics::SceneGraph::RenderFrame();            // once per render half
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Util/PoolArray.h"

namespace Graphics {

class RenderTarget;
class Viewport;

// A special reference's effect in a pass; true when it ends the pass.
bool ApplySpecialRef(Scene* scene, Viewport* viewport, RenderTarget* target, u32 key, int pass);
// The name of a special reference, " " for any other value.
const char* GetRenderRefString(u32 key);

class SceneGraph {
 public:
  static constexpr int kSceneCapacity = 32;
  static constexpr int kTempNodeCapacity = 4096;
  static constexpr int kTailDetachCapacity = 256;
  // Thread-stack bytes the frame keeps free for the drawing.
  static constexpr int kDrawReserve = 0x28000;

  struct TempNode {
    Node* node;
    NodeCallback callback;
  };

  // Lists of at most kSceneCapacity scenes; false (with a report) when full.
  static bool AddUpdateScene(Scene* scene);
  static bool AddRenderScene(Scene* scene);
  static void RemoveRenderScene(Scene* scene);
  // This frame's temporary nodes and tail-detached nodes; false (with a
  // report) when the list is full.
  static bool AttachTemporaryNode(Node* node, NodeCallback callback);
  static bool TailDetachNode(Node* node);

  static void ToggleRendering(bool on) { renderGameComponents = on; }
  static void ToggleScaleformRendering(bool on) { renderScaleformComponents = on; }

  static void RenderFrame();

  // One pass over a batch: runs of entries with one shader reference drawn
  // through their shader, special references applied; a reference that
  // ends the pass leaves the batch at itself for the next pass. After pass
  // 2 the Flash movies are drawn over a UI viewport.
  static void DrawPass(ViewBatch& batch, RenderTarget* target, int pass);

  // The module's work, callable directly by tests.
  static void CreateLists();
  static void DestroyLists();
  static void DetachFrameNodes();

  static Util::PoolArray<Scene*> scenesUpdate;
  static Util::PoolArray<Scene*> scenesRender;
  static Util::PoolArray<TempNode> tempNodes;
  static Util::PoolArray<Node*> tailDetachNodes;
  static bool renderGameComponents;
  static bool renderScaleformComponents;
};

}  // namespace Graphics
