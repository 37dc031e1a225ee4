// Blobs entered in the entity world as a pack would enter them (as
// TestSupport::EntityWorld::Add enters them), each followed by a guard whose
// bytes are marked unreadable while the blob is in use. The entity world's
// memory tells the sanitizer nothing about where a blob ends, so a read past
// one is a finding only through its guard; the same holds for a record a
// target fixes up in place itself (GuardedBytes). Marking does nothing
// without the sanitizer (Platform::PoisonBytes).
//
//   Fuzz::GuardedBlob b = Fuzz::AddGuarded(uid, Util::RTTID_Effect, bytes);
//   ... b.handle->Activate(...) ...
//   Fuzz::Remove(b);
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <vector>

namespace World {
class EntityHandleBase;
}

namespace Fuzz {

// Bytes marked unreadable after each blob.
constexpr int kGuardBytes = 16 * 1024;

struct GuardedBlob {
  World::EntityHandleBase* handle = nullptr;
  u8* guard = nullptr;
};

// The blob entered under uid with the type of tid, or nothing (a null
// handle) when the world does not take it.
GuardedBlob AddGuarded(u64 uid, unsigned tid, const std::vector<u8>& bytes);
// The guard unmarked and the blob gone; nothing for an empty one.
void Remove(GuardedBlob& b);

// A copy of some bytes, 32-byte aligned, followed by a guard marked
// unreadable for as long as the copy lives.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<u8>& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  u8* data = nullptr;
  std::size_t size = 0;

 private:
  std::vector<u8> storage;
};

}  // namespace Fuzz
