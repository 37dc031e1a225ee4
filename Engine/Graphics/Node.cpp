#include "Engine/Graphics/Node.h"

#include "Engine/Graphics/SceneGraph.h"

namespace Graphics {

void Node::Attach() {
  flags |= kAttached | kUpdateThread;
  RenderAttach();
}

void Node::ApplyAttach() {
  flags |= kAttached;
  RenderAttach();
}

void Node::Detach() { ApplyDetach(); }

void Node::ApplyDetach() {
  flags &= static_cast<u8>(~(kAttached | kDetachPending));
  RenderDetach();
}

void Node::AttachTemporary(NodeCallback callback) {
  flags |= kAttached | kUpdateThread;
  ApplyAttachTemporary(callback);
}

// A node that the frame's temporary list cannot take is not attached: it
// would never be detached again.
void Node::ApplyAttachTemporary(NodeCallback callback) {
  if (!SceneGraph::AttachTemporaryNode(this, callback)) {
    flags &= static_cast<u8>(~(kAttached | kUpdateThread));
    return;
  }
  flags |= kAttached;
  RenderAttach();
}

// A node that the frame's tail-detach list cannot take is detached at once.
void Node::TailDetach() {
  flags = static_cast<u8>((flags & ~kAttached) | kDetachPending);
  if (!SceneGraph::TailDetachNode(this)) ApplyDetach();
}

}  // namespace Graphics
