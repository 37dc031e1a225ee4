// Every offset and every count of every engine fixture (and of the game's
// movement-recognition and behaviour-tree records), corrupted one at a time: the blob is refused and left as it was, and nothing is read outside
// it (the blob sits against pages that may not be touched, on either side).
#include "Engine/Schema/Schema.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/BTFixtures.h"
#include "tests/Support/GestureFixtures.h"
#include "tests/Support/GuardedBlock.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using TestSupport::AssetFixture;

class Fields : public Schema::Visitor {
 public:
  void Offset(u32 at) override { offsets.insert(at); }
  void Count(u32 at, Schema::Scalar s) override { counts[at] = s; }
  std::set<u32> offsets;
  std::map<u32, Schema::Scalar> counts;
};

bool Fixes(const AssetFixture& f, u8* blob, u32 size) {
  if (f.tid != 0) return Schema::FixBlob(f.tid, blob, size) == Schema::FixResult::Fixed;
  return Schema::Fix(*f.record, blob, size, Platform::AddressToWord(blob));
}

// The fixture with bytes spoiled, refused wherever it lies.
void ExpectRefused(const AssetFixture& f, const std::vector<u8>& spoiled, TestSupport::GuardedBlock& block) {
  const u32 size = static_cast<u32>(spoiled.size());
  for (bool atEnd : {true, false}) {
    u8* blob = atEnd ? block.AgainstEnd(spoiled) : block.AgainstStart(spoiled);
    EXPECT_FALSE(Fixes(f, blob, size)) << (atEnd ? "against the end" : "against the start");
    EXPECT_EQ(std::memcmp(blob, spoiled.data(), size), 0);
  }
}

TEST(SchemaFuzz, CorruptedOffsetsAndCountsAreRefusedWithoutReadsOutside) {
  Platform::SetReportSink([](const char*) {});  // thousands of refusals
  u32 offsets = 0, counts = 0;
  std::vector<AssetFixture> fixtures = TestSupport::EngineAssetFixtures();
  for (AssetFixture& f : TestSupport::GestureAssetFixtures()) fixtures.push_back(std::move(f));
  for (AssetFixture& f : TestSupport::BehaviorTreeAssetFixtures()) fixtures.push_back(std::move(f));
  for (const AssetFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const u32 size = static_cast<u32>(f.bytes.size());
    Fields fields;
    ASSERT_TRUE(Schema::Check(*f.record, f.bytes.data(), size, &fields));
    TestSupport::GuardedBlock block(size);
    // Offsets past the end, however far.
    for (u32 at : fields.offsets) {
      SCOPED_TRACE("offset at byte " + std::to_string(at));
      for (u32 bad : {size + 4, 0x7FFFFFF8u, 0xFFFFFFF8u}) {
        std::vector<u8> spoiled = f.bytes;
        Platform::StoreBE<u32>(&spoiled[at], bad);
        ExpectRefused(f, spoiled, block);
      }
      ++offsets;
    }
    // The largest count the field can hold.
    for (const auto& [at, scalar] : fields.counts) {
      SCOPED_TRACE("count at byte " + std::to_string(at));
      std::vector<u8> spoiled = f.bytes;
      std::memset(&spoiled[at], 0xFF, Schema::ScalarSize(scalar));
      if (scalar == Schema::Scalar::S8 || scalar == Schema::Scalar::S16 || scalar == Schema::Scalar::S32) {
        spoiled[at] = 0x7F;  // the largest positive value
      }
      ExpectRefused(f, spoiled, block);
      ++counts;
    }
  }
  Platform::SetReportSink(nullptr);
  // Every fixture has references to spoil.
  EXPECT_GT(offsets, 150u);
  EXPECT_GT(counts, 100u);
}

}  // namespace
