/*
 * Lays bytes down with kGuardBytes poisoned bytes directly after the last one, either in a block
 * entered in the blob table or in a vector of its own. Both ways copy first and poison second, and
 * lift the poison before the memory goes back, since a later owner of it would otherwise be
 * reported for ordinary use.
 */
#include "fuzz/GuardedBlob.h"

#include "Engine/AssetManager/Blob.h"
#include "Engine/Util/RTTID.h"
#include "Platform/Sanitizer.h"

#include <cstdint>
#include <cstring>

namespace Fuzz {

GuardedBlob AddGuarded(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
  static Domains::MemCallbacks callbacks;
  const int n = static_cast<int>(bytes.size());
  Domains::MemHandle* m = Domains::DynaMem::Acquire(n + kGuardBytes, 32, &callbacks, Domains::MEMVOL_IDX_MAIN);
  if (!m) return {};
  auto* data = static_cast<u8*>(m->Data());
  if (n > 0) std::memcpy(data, bytes.data(), bytes.size());
  Platform::PoisonBytes(data + n, kGuardBytes);
  Domains::BlobAddArg arg{Util::g_rttidDataTable[tid].wmlType, n, m, 0, Domains::Blobloid::BLOBFLAG_CREATE, 0, nullptr};
  GuardedBlob b;
  b.guard = data + n;
  if (!Domains::BlobGlob::InsertBlobloid(uid, &arg, 0x4, &b.handle)) {
    // Not taken (never so for the fresh uids of a run): nothing kept.
    Platform::UnpoisonBytes(b.guard, kGuardBytes);
    Domains::DynaMem::Release(m);
    Domains::BlobGlob::RemoveBlobloid(b.handle, 0x4);
    return {};
  }
  return b;
}

void Remove(GuardedBlob& b) {
  if (!b.handle) return;
  Platform::UnpoisonBytes(b.guard, kGuardBytes);
  Domains::BlobGlob::RemoveBlobloid(b.handle, 0x4);
  b = {};
}

GuardedBytes::GuardedBytes(const std::vector<u8>& bytes) : size(bytes.size()), storage(bytes.size() + kGuardBytes + 32) {
  // Rounds up to a multiple of 32: 0x1010 becomes 0x1020. The shift is at most 31 bytes, which the
  // 32 extra bytes of storage cover.
  data = reinterpret_cast<u8*>((reinterpret_cast<std::uintptr_t>(storage.data()) + 31) & ~std::uintptr_t{31});
  if (size > 0) std::memcpy(data, bytes.data(), size);
  Platform::PoisonBytes(data + size, kGuardBytes);
}

GuardedBytes::~GuardedBytes() { Platform::UnpoisonBytes(data + size, kGuardBytes); }

}  // namespace Fuzz
