/*
 * Creates an xConsoleCommand over a handle's blob and checks that only the handle reaches it, then
 * enables and deactivates it with no event function set.
 */
#include "Core/x/xConsoleCommand.h"

#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace {

class ConsoleCommandTest : public TestSupport::ObjectWorld {};

// Its factory leaves the base as the constructor made it: nothing reaches it.
TEST_F(ConsoleCommandTest, IsInert) {
  // Every blob byte is 0xFF, so a field filled from it would not be zero.
  World::EntityHandleBase* h = Insert(0x42, 0x12345678, std::vector<u8>(16, 0xFF));
  auto* c = static_cast<xConsoleCommand*>(Vuva::xConsoleCommandAsset::Create(h, h->BlobData()));
  EXPECT_EQ(c->id, 0u);
  EXPECT_EQ(c->linkArray, nullptr);
  EXPECT_EQ(c->eventFunc, nullptr);
  EXPECT_EQ(c->GetHandle(), h);
  zEntEvent(nullptr, 0, c, eEvent_Enable, nullptr, FE_YES);
  EXPECT_TRUE(xBaseIsEnabled(c)) << "delivery still sets the bit; there is no function to run";
  c->Deactivate();
}

}  // namespace
