// Fixture blobs of the behaviour-tree records: a tree with a node of every
// kind (a probability selector with weights, leaves with typed records, one
// of them a data-driven blackboard write) and its links, written by the tree
// writer; and a data-driven write record.
//
//   for (const auto& f : TestSupport::BehaviorTreeAssetFixtures()) ...
#pragma once

#include "tests/Support/AssetFixtures.h"

namespace TestSupport {

std::vector<AssetFixture> BehaviorTreeAssetFixtures();

}  // namespace TestSupport
