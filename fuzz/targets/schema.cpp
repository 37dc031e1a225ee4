// The declaration walker: a blob of one of the engine's record kinds (the
// input's first part picks the kind, the second is the blob) is fixed up by
// its type's routine, as a blob is when it enters the entity world. The
// blob ends against a page that may not be touched.
#include "Engine/Schema/Schema.h"
#include "Platform/BigEndian.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/GuardedBlock.h"

#include <cstring>

namespace Fuzz {

namespace {
std::vector<TestSupport::AssetFixture>* gKinds = nullptr;
TestSupport::GuardedBlock* gBlock = nullptr;
constexpr u32 kMaxBlob = 0x10000;
}  // namespace

void Setup() {
  gKinds = new std::vector<TestSupport::AssetFixture>(TestSupport::EngineAssetFixtures());
  gBlock = new TestSupport::GuardedBlock(kMaxBlob);
}

void Run(const u8* data, std::size_t size) {
  const std::vector<std::vector<u8>> parts = Split(data, size, 2);
  if (parts[0].size() < 2 || parts[1].size() > kMaxBlob) return;
  const TestSupport::AssetFixture& kind = (*gKinds)[Platform::LoadBE<u16>(parts[0].data()) % gKinds->size()];
  // Loaded blobs start on a word boundary and, against the page, end on one.
  std::vector<u8> blob = parts[1];
  blob.resize(blob.size() & ~std::size_t{3});
  u8* at = gBlock->AgainstEnd(blob);
  const u32 n = static_cast<u32>(blob.size());
  if (kind.tid != 0) {
    Schema::FixBlob(kind.tid, at, n);
  } else {
    Schema::Fix(*kind.record, at, n, Platform::AddressToWord(at));
  }
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<std::vector<u8>> seeds;
  const std::vector<TestSupport::AssetFixture> kinds = TestSupport::EngineAssetFixtures();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    std::vector<u8> pick(2);
    Platform::StoreBE<u16>(pick.data(), static_cast<u16>(i));
    seeds.push_back(Join({pick, kinds[i].bytes}));
  }
  return seeds;
}

}  // namespace Fuzz
