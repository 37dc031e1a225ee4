// Effects: the shader references, techniques and parameter formats one
// kind of surface is drawn with. The material depot gives every effect its
// level-of-detail feature tables.
#pragma once

#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Util/PoolList.h"

namespace Graphics {

class Effect : public Node {
 public:
  Effect() : Node(T_Effect) {}

  Util::NodeHeader listNode{nullptr, nullptr};
  // Set by the depot's refresh: the first feature table (one per technique)
  // and the effect's preprocess lookups.
  const EffectLodFeatureLookup* depotLodFeat = nullptr;
  const EffectPreprocessLookup* depotPreprocess = nullptr;
  s32 depotPreprocessCount = 0;
};

}  // namespace Graphics
