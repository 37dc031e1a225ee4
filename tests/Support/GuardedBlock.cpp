/*
 * Reserves one region with no access, opens the whole pages between its first and last page, and
 * copies blobs to either edge of them; both placements share that memory, so a later copy can
 * overwrite an earlier one.
 */
#include "tests/Support/GuardedBlock.h"

#include "Platform/OS/OS.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace TestSupport {

GuardedBlock::GuardedBlock(u32 capacity) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Protection works on whole pages, so this rounds up: with 4096-byte pages, 5000 becomes 8192.
  const std::size_t usable = (capacity + page - 1) / page * page;
  mapSize_ = usable + 2 * page;
  // Low memory: blobs are fixed up in it, and addresses are 32-bit words.
  void* p = ::mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) OSHalt("GuardedBlock: no low memory");
  map_ = static_cast<u8*>(p);
  first_ = map_ + page;
  end_ = first_ + usable;
  if (::mprotect(first_, usable, PROT_READ | PROT_WRITE) != 0) OSHalt("GuardedBlock: mprotect");
}

GuardedBlock::~GuardedBlock() { ::munmap(map_, mapSize_); }

u8* GuardedBlock::AgainstEnd(const std::vector<u8>& bytes) {
  if (first_ + bytes.size() > end_) OSHalt("GuardedBlock: blob too large");
  // The address is only as aligned as the size: 10 bytes start 10 below a page boundary.
  u8* at = end_ - bytes.size();
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  return at;
}

u8* GuardedBlock::AgainstStart(const std::vector<u8>& bytes) {
  if (first_ + bytes.size() > end_) OSHalt("GuardedBlock: blob too large");
  // An empty vector's data() may be null, which memcpy must not receive even for zero bytes.
  if (!bytes.empty()) std::memcpy(first_, bytes.data(), bytes.size());
  return first_;
}

}  // namespace TestSupport
