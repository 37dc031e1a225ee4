// Simple objects: the level record written by the tools, fixed up through
// type row 119 and read back where the object's code reads it.
#include "Game/World/zEntSimpleObj.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace simple_object_test {
namespace {

constexpr u64 kObject = 0x7801, kDestructible = 0x7802, kTarget = 0x7803;

class SimpleObjectRecordTest : public TestSupport::ObjectWorld {};

TEST_F(SimpleObjectRecordTest, ARecordWrittenByTheToolsIsFixedUpThroughItsRowAndReadsBack) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  EXPECT_EQ(hash, xStrHash("SimpleObject")) << "row 119 carries the record's schema name";
  EXPECT_EQ(Schema::FindDeclaration(hash), &Vuva::kSimpleObjectRecord);
  EXPECT_EQ(Schema::FindWmlCase(hash), &Vuva::kSimpleObjectRecord);

  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kObject, hash, eBaseFlag_Enabled);
  ent.Set("Pos", 1.5, 0).Set("Pos", -2.0, 1).Set("Pos", 3.0, 2);
  ent.Embed("physicsData").Set("mass", 4.0).Set("settleTimer", 0.5);
  root.SetU64("Destructible", kDestructible).Set("AnimationSpeed", 1.25).Set("InitialState", 3);
  root.Set("Collision", 2).Set("GoTransparent", 1).Set("SimpleFlags", (7 << 1) | 0x40);
  root.Set("ForceUpdateDistance", 1).Set("ForceUpdateDistanceValue", 12.0).Set("orientRef", 2);
  TestSupport::WriteSoundSource(root.Embed("PlayerTrackingSoundSource"), {4, 1});
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {{xStrHash("Open"), xStrHash("Close"), kTarget}});
  World::EntityHandleBase* h = Insert(kObject, hash, w.Finish());
  ASSERT_NE(h, nullptr);

  u32 size = 0;
  const auto* a = static_cast<const Vuva::xSimpleObjAsset*>(mgr->FindAsset(kObject, &size));
  ASSERT_NE(a, nullptr) << "the fix-up took it";
  EXPECT_GE(size, sizeof(Vuva::xSimpleObjAsset));
  EXPECT_EQ(static_cast<u64>(a->ent.base.id), kObject);
  EXPECT_EQ(a->ent.GetPos().y, -2.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.mass), 4.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.settleTimer), 0.5f);
  EXPECT_EQ(static_cast<u64>(a->Destructible), kDestructible);
  EXPECT_EQ(static_cast<float>(a->AnimationSpeed), 1.25f);
  EXPECT_EQ(static_cast<u32>(a->InitialState), 3u);
  EXPECT_EQ(a->Collision, 2);
  EXPECT_EQ(a->GoTransparent, 1);
  EXPECT_EQ(a->SimpleFlags >> 1 & 7, 7) << "the orientation type";
  EXPECT_EQ(a->SimpleFlags & 0x40, 0x40);
  EXPECT_EQ(a->ForceUpdateDistance, 1);
  EXPECT_EQ(static_cast<float>(a->ForceUpdateDistanceValue), 12.0f);
  EXPECT_EQ(a->orientRef, 2);
  EXPECT_STREQ(a->PlayerTrackingSoundSource.sourceString.Get(), "SFXs.fdp") << "the pointers were fixed";
  EXPECT_EQ(a->PlayerTrackingSoundSource.Count(), 2);
  EXPECT_EQ(static_cast<s32>(a->PlayerTrackingSoundSource.Path()[0]), 4);
  ASSERT_EQ(static_cast<u32>(a->EventLinksNew.EventLinksArray.count), 1u);
  EXPECT_EQ(static_cast<u64>(a->EventLinksNew.EventLinksArray.data.Get()[0].dstAssetID), kTarget);
}

}  // namespace
}  // namespace simple_object_test
