// A vertex declaration: how many vertex streams a vertex format has and the
// byte stride of each (at most eight).
#pragma once

#include "Engine/Graphics/Node.h"

namespace Graphics {

class VertexDecl : public Node {
 public:
  static constexpr int kMaxStreams = 8;

  VertexDecl() : Node(T_VertexDecl) {}

  u32 streams = 0;
  u8 strides[kMaxStreams] = {};
  u8 streamCount = 0;
};

}  // namespace Graphics
