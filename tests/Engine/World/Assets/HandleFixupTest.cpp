// The fix-up through the entity world: a blob entered as a handle is checked
// and fixed once, when the handle is initialised, by its type's declaration;
// a refused blob keeps type 0 and never gets an entity; activating a handle
// (any number of times) reads addresses and relocates nothing again.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DynaMem.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"

namespace {

using World::EntityHandleBase;

// A cinematic's create routine that reads, as a cinematic entity does, its
// chunks' cameras and animations and its model instance records.
struct CinematicReader {
  static inline std::vector<u32> seen;
  static World::Entity* Create(World::EntityHandleBase* h, void* asset) {
    const auto* c = static_cast<const World::CinematicAsset*>(asset);
    for (u32 k = 0; k < c->numChunks.Get(); ++k) {
      const World::CinematicChunkHeader* chunk = c->Chunk(k);
      seen.push_back(chunk->cameraAnim.Raw());
      seen.push_back(chunk->cameraAnim.Get()->breakKeys.Raw());
      for (u32 n = 0; n < chunk->numAnims.Get(); ++n) seen.push_back(chunk->Anims()[n].anim.Raw());
    }
    for (u32 m = 0; m < c->numModels.Get(); ++m) seen.push_back(c->ModelTable()[m].model->instanceParams.Raw());
    return TestSupport::CountedEntity::Create(h, asset);
  }
};

class HandleFixupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::CountedEntity::ResetCounts();
    CinematicReader::seen.clear();
  }
  EntityHandleBase* Add(u64 uid, u32 typeHash, const std::vector<u8>& bytes) {
    return world.AddHashed(uid, typeHash, bytes);
  }
  const u8* Bytes(EntityHandleBase* h) const { return static_cast<const u8*>(h->BlobData()); }

  TestSupport::EntityWorld world;
};

TEST_F(HandleFixupTest, CinematicIsRelocatedOnceAcrossTwoActivations) {
  TestSupport::ScopedCreate create(Util::RTTID_CinematicBlob, &CinematicReader::Create);
  const TestSupport::AssetFixture f = TestSupport::EngineAssetFixture("Cinematic");
  EntityHandleBase* h = Add(0x49, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType, f.bytes);
  ASSERT_EQ(h->typeID, static_cast<u32>(Util::RTTID_CinematicBlob));
  const u32 base = Platform::AddressToWord(h->BlobData());
  const std::vector<u8> fixed(Bytes(h), Bytes(h) + f.bytes.size());

  h->Activate(Util::Referrer(this));
  h->Deactivate(Util::Referrer(this));
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(TestSupport::CountedEntity::created, 2);
  // Both activations read the same addresses, those the fix-up made...
  ASSERT_EQ(CinematicReader::seen.size(), 2 * 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(CinematicReader::seen[i], CinematicReader::seen[10 + i]) << i;
  EXPECT_EQ(CinematicReader::seen[0], base + f.at.at("chunk0.cameraAnim"));
  EXPECT_EQ(CinematicReader::seen[2], base + f.at.at("chunk0.anims[0]"));
  EXPECT_EQ(CinematicReader::seen[9], base + f.at.at("model1.instanceParams"));
  // ...and nothing in the blob changed after it.
  EXPECT_EQ(std::memcmp(Bytes(h), fixed.data(), fixed.size()), 0);
  h->Deactivate(Util::Referrer(this));
}

TEST_F(HandleFixupTest, RefusedBlobKeepsTypeZeroAndItsBytes) {
  TestSupport::ScopedCreate create(Util::RTTID_Material, &TestSupport::CountedEntity::Create);
  TestSupport::AssetFixture f = TestSupport::EngineAssetFixture("Material");
  Platform::StoreBE<u16>(&f.bytes[offsetof(World::MaterialParam, elementCount) + 56], 0xFFFF);
  TestSupport::ReportCapture reports;
  EntityHandleBase* h = Add(0x29, Util::g_rttidDataTable[Util::RTTID_Material].wmlType, f.bytes);
  EXPECT_EQ(h->typeID, 0u);
  EXPECT_EQ(std::memcmp(Bytes(h), f.bytes.data(), f.bytes.size()), 0);
  EXPECT_TRUE(reports.Has("Material refused: MaterialParam.data")) << reports.text();
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(h->GetEntity(), nullptr);
  h->Deactivate(Util::Referrer(this));

  // The same blob whole is fixed and typed.
  EntityHandleBase* good = Add(0x30, Util::g_rttidDataTable[Util::RTTID_Material].wmlType,
                               TestSupport::EngineAssetFixture("Material").bytes);
  EXPECT_EQ(good->typeID, static_cast<u32>(Util::RTTID_Material));
  EXPECT_EQ(reinterpret_cast<const World::MaterialParam*>(Bytes(good) + 56)->data.Raw(),
            Platform::AddressToWord(good->BlobData()) +
                TestSupport::EngineAssetFixture("Material").at.at("materialParams[0]"));
}

}  // namespace
