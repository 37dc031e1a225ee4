// Texture resources built from their assets through the entity world: the
// texture over the image blob, the depot by uid, and a texture whose image
// is not loaded.
#include "Engine/Entities/TextureResourceEntity.h"

#include "Engine/Entities/Blobs/RawBlobEntity.h"
#include "Engine/Memory/Memory.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::RenderAssets;
using World::TextureResourceDepot;
using World::TextureResourceEntity;

// Adds image blobs and texture assets to a test entity world and checks the entities built from
// them. A texture asset names its image by uid; activating it lays a Graphics::Texture over the
// blob's bytes and enters the entity in the depot, where it is found by the texture's uid.
// TextureResourceImage then gives out the texels by that same uid. The depot is one global
// instance shared by all tests, so several of them end by checking that it is empty again.
class TextureResourceEntityTest : public ::testing::Test {
 protected:
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

TEST_F(TextureResourceEntityTest, TheTextureTakesItsImageFromTheBlobAndTheAssetsUid) {
  // 4 x 4 texels of four bytes make the 64 bytes.
  World::EntityHandleBase* image = assets.AddImage(RenderAssets::kImage, 4, 4, std::vector<u8>(64, 0x80));
  Tools::TextureResourceRecipe recipe;
  recipe.imageBlobID = RenderAssets::kImage;
  recipe.tileX = 1, recipe.tileY = 2, recipe.tileZ = -1;
  // A quarter is exact in binary, so the value can be compared below without a tolerance.
  recipe.alphaScale = 0.25f;
  recipe.alphaMask = {7, 8, 9, 10};
  World::EntityHandleBase* h = assets.Add(RenderAssets::kTexture, Util::RTTID_Texture, Tools::WriteTextureResource(recipe));
  auto* e = assets.Activate<TextureResourceEntity>(h);
  ASSERT_NE(e, nullptr);
  Graphics::Texture* t = e->GetTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Attached());
  EXPECT_EQ(t->texID, RenderAssets::kTexture) << "the texture asset's uid, not the image's";
  EXPECT_EQ(t->width, 4);
  EXPECT_EQ(t->tileX, 1);
  EXPECT_EQ(t->tileY, 2);
  EXPECT_EQ(t->tileZ, -1);
  EXPECT_EQ(t->GetAlphaScale(), 0.25f);
  ASSERT_NE(e->GetAlphaMask(), nullptr);
  EXPECT_EQ(e->GetAlphaMask()[3], 10);
  EXPECT_EQ(TextureResourceDepot::g_inst.Find(RenderAssets::kTexture), e);
  // The image blob is held, marked for deferred destruction and owned.
  EXPECT_EQ(image->rc.count, 1);
  auto* raw = static_cast<World::RawBlobEntity*>(image->GetEntity());
  // The owner record is a member of the texture entity and its res leads back to the texture's
  // handle, so the blob's link to it is good only while the entity lives.
  EXPECT_EQ(raw->NewestOwner(), &e->imageBlob.owner);
  EXPECT_EQ(e->imageBlob.owner.res, h);

  assets.Deactivate(h);
  // From here on e must not be used; the depot and the image's handle tell that it let go.
  EXPECT_EQ(TextureResourceDepot::g_inst.Find(RenderAssets::kTexture), nullptr);
  EXPECT_EQ(image->rc.count, 0);
  EXPECT_EQ(TextureResourceDepot::g_inst.Count(), 0u);
}

TEST_F(TextureResourceEntityTest, AnUnloadedImageLeavesNoTextureButTheEntityIsInTheDepot) {
  TestSupport::ReportCapture reports;
  // No image is added under 0xDEAD, so the texture asset itself is sound and only its image is
  // missing.
  World::EntityHandleBase* h = assets.AddTexture(RenderAssets::kTexture, 0xDEAD);
  auto* e = assets.Activate<TextureResourceEntity>(h);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetTexture(), nullptr);
  EXPECT_EQ(e->GetAlphaMask(), nullptr);
  // An entity without an image is still found by uid, so a user of the depot must be ready for
  // GetTexture to return null.
  EXPECT_EQ(TextureResourceDepot::g_inst.Find(RenderAssets::kTexture), e);
  EXPECT_TRUE(reports.Has("not loaded")) << reports.text();
  assets.Deactivate(h);
  EXPECT_EQ(TextureResourceDepot::g_inst.Count(), 0u);
}

// The container as a blob's custom allocator: the texture over the image
// where it lies.
TEST_F(TextureResourceEntityTest, TheContainerBuildsATextureOverABlobsImage) {
  World::EntityHandleBase* image = assets.AddImage(RenderAssets::kImage, 8, 4, std::vector<u8>(128, 0x80));
  auto* c = new (Memory::GlobalHeap, eMemMgrTag_TextureEnt) TextureResourceEntity::TextureContainer;
  ASSERT_TRUE(c->Allocate(image->BlobData(), static_cast<int>(image->blobSize)));
  // The same address, not a copy: the blob's bytes have to stay in place while the container's
  // texture is used.
  EXPECT_EQ(c->Data(), image->BlobData());
  EXPECT_TRUE(c->texture.Attached());
  EXPECT_EQ(c->texture.width, 8);
  EXPECT_EQ(c->texture.height, 4);
  // Release ends the container, which came from the global heap; c is not touched afterwards.
  c->Release();
}

TEST_F(TextureResourceEntityTest, TheDepotKeepsTheLaterOfTwoEntitiesWithOneUid) {
  assets.AddImage(RenderAssets::kImage, 4, 4, std::vector<u8>(64, 0x80));
  World::EntityHandleBase* h = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  auto* first = assets.Activate<TextureResourceEntity>(h);
  // A second entity of the same asset (as a reload makes it).
  auto* second = static_cast<TextureResourceEntity*>(TextureResourceEntity::Create(h, h->BlobData()));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TextureResourceDepot::g_inst.Find(RenderAssets::kTexture), second);
  // Still 1: the later entity replaced the entry under the uid and did not add another.
  EXPECT_EQ(TextureResourceDepot::g_inst.Count(), 1u);
  // Releasing the displaced one leaves the later one in place.
  first->Deactivate();
  // Removing by uid alone would have taken out second's entry, so an entity may remove only an
  // entry that is its own.
  EXPECT_EQ(TextureResourceDepot::g_inst.Find(RenderAssets::kTexture), second);
  second->Deactivate();
  EXPECT_EQ(TextureResourceDepot::g_inst.Count(), 0u);
}

TEST_F(TextureResourceEntityTest, TheImageOfAUidIsGivenOnlyWhenItHoldsTheBytesAskedFor) {
  // 96 x 64 texels of four bytes: the 24576 bytes of a save banner's image.
  std::vector<u8> rgba(96 * 64 * 4);
  // The conversion to u8 wraps: byte 37 is 259 - 256 = 3.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<u8>(i * 7);
  assets.AddImage(RenderAssets::kImage, 96, 64, rgba);
  World::EntityHandleBase* banner = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  auto* e = assets.Activate<TextureResourceEntity>(banner);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->GetTexture(), nullptr);
  const void* texels = World::TextureResourceImage(RenderAssets::kTexture, 24576);
  ASSERT_NE(texels, nullptr);
  // The texture stores its image address as a 32-bit word, so the pointer is converted before the
  // comparison.
  EXPECT_EQ(Platform::AddressToWord(texels), e->GetTexture()->tex[0].image) << "the first image's texels";

  TestSupport::ReportCapture reports;
  // One byte more than 96 x 64 x 4 is refused, so a caller never reads past the image.
  EXPECT_EQ(World::TextureResourceImage(RenderAssets::kTexture, 24577), nullptr);
  EXPECT_TRUE(reports.Has("not used")) << reports.text();
  EXPECT_EQ(World::TextureResourceImage(0x999, 4), nullptr) << "no texture of that uid";
  assets.Deactivate(banner);
  // The lookup fails once the entity is gone. The texels pointer from above must not be used any
  // more either.
  EXPECT_EQ(World::TextureResourceImage(RenderAssets::kTexture, 4), nullptr) << "gone with its entity";
}

}  // namespace
