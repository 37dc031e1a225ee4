// A static holder attaches and tail-detaches its builder (and the builder's
// geometry with it) and gives its memory block back to the allocator it names.
#include "Engine/Graphics/Builders/StaticHolder.h"

#include "Engine/Graphics/SceneGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Freed {
  void* block;
  int size;
};
std::vector<Freed> gFreed;

void* NoAlloc(Memory::AbstractAllocator*, int, eMemMgrTag) { return nullptr; }
void RecordFree(Memory::AbstractAllocator*, void* block, int size) { gFreed.push_back(Freed{block, size}); }

TEST(StaticHolderTest, AttachesItsBuilderAndGivesItsMemoryBackOnce) {
  if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
  gFreed.clear();
  alignas(16) static u8 block[64];
  Graphics::StaticHolder h;
  h.builderMem = block;
  h.builderMemSize = sizeof(block);

  h.Attach();
  EXPECT_TRUE(h.builder.Attached());
  EXPECT_TRUE(h.builder.geom.Attached());
  h.TailDetach();
  EXPECT_TRUE(h.builder.DetachPending());
  Graphics::SceneGraph::DetachFrameNodes();  // the frame's end
  EXPECT_FALSE(h.builder.DetachPending());
  EXPECT_FALSE(h.builder.geom.Attached());

  Memory::AbstractAllocator recorder{&NoAlloc, &RecordFree};
  h.Destroy(&recorder);
  h.Destroy(&recorder);
  ASSERT_EQ(gFreed.size(), 1u);
  EXPECT_EQ(gFreed[0].block, block);
  EXPECT_EQ(gFreed[0].size, 64);
}

}  // namespace
