// Fixture blobs of the movement-recognition records (quick gestures, gesture
// pieces and their groups, rate widgets of both modes with command lists,
// a combo with a sub-chain entry, a sub-chain, an orientation widget),
// written by the schema writer from the records' declarations: every array
// has elements and every kind of reference is used, a text command among
// them.
//
//   for (const auto& f : TestSupport::GestureAssetFixtures()) ...
#pragma once

#include "tests/Support/AssetFixtures.h"

namespace TestSupport {

std::vector<AssetFixture> GestureAssetFixtures();

}  // namespace TestSupport
