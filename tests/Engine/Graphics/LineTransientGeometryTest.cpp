// A transient line geometry binds its own index buffer when attached, and
// deletes itself when detached only if the update side attached it.
#include "Engine/Graphics/LineTransientGeometry.h"

#include "Engine/Memory/Memory.h"

#include <gtest/gtest.h>

namespace {

// Runs one heap-allocated geometry per attach route through attach and detach, counting destructor
// runs to tell whether the detach freed it.
int gDestroyed = 0;

class CountedLines : public Graphics::LineTransientGeometry {
 public:
  ~CountedLines() override { ++gDestroyed; }
};

TEST(LineTransientGeometryTest, BindsItsIndexBufferAndGoesWithAnUpdateSideDetach) {
  alignas(32) static u8 list[64];
  struct Case {
    const char* name;
    bool updateSide;
    int destroyed;
  };
  const Case cases[] = {{"attached from the update side", true, 1}, {"attached on the render side", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDestroyed = 0;
    auto* g = new (Memory::GlobalHeap, eMemMgrTag_Graphics) CountedLines;
    g->indexBuffer.handle.displayList = list;
    g->indexBuffer.firstIndex = 3;
    // Still null although indexBuffer is filled, so the match after attaching proves that
    // attaching did the binding.
    EXPECT_EQ(g->indexInfo.indexBuffer.handle.displayList, nullptr);
    if (c.updateSide)
      g->Attach();
    else
      g->ApplyAttach();
    EXPECT_EQ(g->indexInfo.indexBuffer.handle.displayList, list);
    EXPECT_EQ(g->indexInfo.indexBuffer.firstIndex, 3);
    g->ApplyDetach();
    // After an update-side attach g is already gone here, so only the counter may be read.
    EXPECT_EQ(gDestroyed, c.destroyed);
    // The test still owns g in this case; deleting it also raises gDestroyed, hence after the
    // check.
    if (!c.updateSide) Memory::Delete(Memory::GlobalHeap, g);
  }
}

}  // namespace
