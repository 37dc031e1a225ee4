/*
 * Writes the description to bytes, fixes them up in place as a wall net, and only then builds the
 * net object on them.
 */
#include "tests/Support/WallNetFixtures.h"

#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"

#include <gtest/gtest.h>

namespace TestSupport {

LoadedWallNet::LoadedWallNet(const Tools::WallNetDescription& d) : blob(Tools::WriteWallNet(d)) {
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_WallNet, blob.data(), static_cast<u32>(blob.size())), Schema::FixResult::Fixed);
  net = std::make_unique<zWallNet>(nullptr, Asset());
}

}  // namespace TestSupport
