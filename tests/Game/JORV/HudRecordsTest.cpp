// The exercise HUD's and the gesture prompt's records through their type
// rows: written by the schema writer from their declarations, fixed in place
// (the prompt's text), read at their stated offsets, the objects made from
// them; a record cut short is refused and makes nothing.
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/JORV/zHudJORV.h"
#include "Platform/BigEndian.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace HudRecordsTests {

class HudRecordsTest : public TestSupport::ObjectWorld {
 protected:
  // Eight different bytes in the first id mean that a swapped byte order or a half-read word
  // cannot pass for the right value.
  static std::vector<u8> HudBytes() {
    Tools::SchemaWriter w(Vuva::kHudKWOBRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x400, xStrHash("HudKWOB"), 1);
    root.SetU64("scaleformHud", 0x1122334455667788ull).SetU64("multiplayerHud", 0x99);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return w.Finish();
  }
  static std::vector<u8> PromptBytes() {
    Tools::SchemaWriter w(Vuva::kzKWOBGestureHUDAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x700, xStrHash("KWOBGestureHUD"), 1);
    root.Set("HUDModelType", 7).Set("FadeInTime", 0.5).Set("IsCameraFacing", 1);
    auto loc = root.Embed("HUDLocation");
    // The last argument is the element index, so 0.25 goes to v[2]. With the type word at 20 and v
    // starting at 24, that is 24 + 2 * 4 = 32, the offset read back below.
    loc.Set("type", Vuva::eHUDLoc_Custom).Set("v", 0.25, 2);
    root.Embed("SouthpawParams").Set("PitchOffset", 30.0);
    // Only element 1 is given a value here; it is the one read back at 200.
    root.Set("ScaleModifier", 2.0, 1);
    auto timer = root.Embed("HasHUDTimer");
    // Embed returns the nested TimerParams, so the two Sets after it write there and not into
    // HasHUDTimer itself.
    timer.Set("type", 1).Embed("TimerParams").Set("TimerScaleExercise", 1.5).Set("IsVertical", 1);
    root.PointText("TextPrompt", "=EXR_PUNCH");
    return w.Finish();
  }
};

TEST_F(HudRecordsTest, TheRowsCarryTheirRoutinesAndHashTheirNames) {
  for (unsigned tid : {Util::RTTID_HudKWOB, Util::RTTID_KWOBGestureHUD}) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[tid];
    EXPECT_NE(d.fixCB, nullptr) << d.tidName;
    EXPECT_NE(d.createCB, nullptr) << d.tidName;
    // The tests below insert their records under a hash of the type's name, which relies on this
    // match.
    EXPECT_EQ(xStrHash(d.tidName), d.wmlType) << d.tidName;
  }
  EXPECT_STREQ(Util::g_rttidDataTable[Util::RTTID_HudKWOB].uiName, "KWOB HUD Settings");
  // The disc's content writer finds them by name.
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("HudKWOB")), &Vuva::kHudKWOBRecord);
  // Addresses are compared, so the lookup has to return the very declaration that PromptBytes
  // writes from, not an equal copy.
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("KWOBGestureHUD")), &Vuva::kzKWOBGestureHUDAssetRecord);
}

TEST_F(HudRecordsTest, TheHudsRecordIsReadInPlaceAndMakesTheExerciseHud) {
  const std::vector<u8> bytes = HudBytes();
  // The record is exactly the struct, with nothing written after it. The cut-short test relies on
  // this size to tell the two records apart.
  ASSERT_EQ(bytes.size(), sizeof(Vuva::HudKWOB));
  EXPECT_EQ(Platform::LoadBE<u64>(&bytes[16]), 0x1122334455667788ull) << "scaleformHud at 16";
  EXPECT_EQ(Platform::LoadBE<u64>(&bytes[24]), 0x99u) << "multiplayerHud at 24";
  auto* hud = Activate<zHudJORV>(Insert(0x400, xStrHash("HudKWOB"), bytes));
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->id, 0x400u);
  EXPECT_EQ(hud->baseType, Util::RTTID_HudKWOB);
  // The links are used where they lie inside the asset, so the record's storage has to outlive the
  // object.
  EXPECT_EQ(hud->linkArray, &hud->mAsset->EventLinksNew);
  // Activation alone makes this the current HUD; no set-up step has run here.
  EXPECT_EQ(Hud::Get(), hud);
}

TEST_F(HudRecordsTest, ThePromptsRecordIsFixedInPlaceAndReadAtItsOffsets) {
  const std::vector<u8> bytes = PromptBytes();
  auto* p = Activate<zGestureHUD>(Insert(0x700, xStrHash("KWOBGestureHUD"), bytes));
  ASSERT_NE(p, nullptr);
  const Vuva::zKWOBGestureHUDAsset* a = p->asset;
  ASSERT_NE(a, nullptr);
  // The bytes come from the activated object's own asset, not from the local vector, so the checks
  // cover the record as the fix left it. Its numbers are still big-endian at that point, hence
  // LoadBE.
  const u8* raw = reinterpret_cast<const u8*>(a);
  EXPECT_EQ(Platform::LoadBE<u32>(raw + 16), 7u);
  EXPECT_EQ(Platform::LoadBE<u32>(raw + 20), Vuva::eHUDLoc_Custom);
  EXPECT_EQ(Platform::LoadBE<float>(raw + 32), 0.25f) << "HUDLocZ at 32";
  EXPECT_EQ(Platform::LoadBE<float>(raw + 48), 0.5f) << "FadeInTime at 48";
  EXPECT_EQ(raw[60], 1) << "IsCameraFacing at 60";
  EXPECT_EQ(Platform::LoadBE<float>(raw + 108), 30.0f) << "the southpaw pitch at 108";
  EXPECT_EQ(Platform::LoadBE<float>(raw + 200), 2.0f) << "ScaleModifier.y at 200";
  EXPECT_EQ(Platform::LoadBE<u32>(raw + 208), 1u) << "HasHUDTimer.type at 208";
  EXPECT_EQ(Platform::LoadBE<float>(raw + 248), 1.5f) << "TimerScaleExercise at 248";
  EXPECT_EQ(raw[252], 1) << "IsVertical at 252";
  EXPECT_STREQ(a->TextPrompt.Get(), "=EXR_PUNCH");
  // Follows from the type of 1 written into HasHUDTimer.
  EXPECT_TRUE(p->UsesHoldTimer());
  EXPECT_EQ(p->baseType, Util::RTTID_KWOBGestureHUD);
}

TEST_F(HudRecordsTest, ARecordCutShortIsRefusedAndMakesNothing) {
  for (std::vector<u8> bytes : {HudBytes(), PromptBytes()}) {
    // Taken before the resize, since the size is what identifies the record.
    const bool isHud = bytes.size() == sizeof(Vuva::HudKWOB);
    // Twenty bytes end halfway through scaleformHud, which spans 16 to 24. Two hundred end just
    // before ScaleModifier.y, so the prompt loses its whole timer block.
    bytes.resize(isHud ? 20 : 200);
    TestSupport::ReportCapture report;
    World::EntityHandleBase* h = Insert(isHud ? 0x401 : 0x701, xStrHash(isHud ? "HudKWOB" : "KWOBGestureHUD"), bytes);
    // Refusal still yields a handle, but one with type 0, and activating that gives null.
    EXPECT_EQ(h->typeID, 0u) << (isHud ? "hud" : "prompt");
    EXPECT_EQ(ActivateHandle(h), nullptr);
  }
}

}  // namespace HudRecordsTests
