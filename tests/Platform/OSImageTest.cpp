// The program's writable pages are mapped as it starts, before anything
// writes them: each one taken by a fault of its own would cost the start-up
// an exit to the host's kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Zero-filled, and written by nothing in this program.
char gNeverWritten[256 * 1024];

TEST(OSImage, ZeroFilledPagesAreMappedBeforeTheirFirstUse) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(gNeverWritten) + page - 1) & ~(page - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(gNeverWritten) + sizeof gNeverWritten) & ~(page - 1);
  ASSERT_LT(lo, hi);
  std::vector<unsigned char> resident((hi - lo) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()), 0);
  size_t mapped = 0;
  for (unsigned char r : resident) mapped += r & 1;
  EXPECT_EQ(mapped, resident.size());
}

}  // namespace
