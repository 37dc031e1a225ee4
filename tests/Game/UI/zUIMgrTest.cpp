// The UI manager: collection and order, the update and its idle skip, the
// draw pass, the list's limits and the pointer lock-outs.
#include "Core/x/xstransvc.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Game/UI/UITestSupport.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/LoadedPack.h"

#include <algorithm>
#include <memory>
#include <random>

namespace {

using namespace UITest;

// The manager's list and flags are global, so they are reset on both sides of each test. Most
// tests hand elements to the manager directly; scene stays null unless a test builds one for
// zUIMgrInit.
class UIMgrTest : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zUIMgrResetForTests();
  }
  void TearDown() override {
    if (scene) {
      // The scene is a member and outlives this call, so its lists are released and the global
      // pointer cleared while it still exists.
      for (BaseInfo& b : scene->baseInfo) b.entz.Release();
      globals.sceneCur = nullptr;
    }
    // The cinematic a test sets here is a local of its body and is already gone, so the pointer is
    // dropped before the manager's reset runs.
    globals.runningCinematic = nullptr;
    zUIMgrResetForTests();
    Fixture::TearDown();
  }
  std::vector<u64> List() const {
    std::vector<u64> out;
    for (int i = 0; i < UIMgr::uiElementCount; ++i) out.push_back(UIMgr::uiElements[i]->id);
    return out;
  }
  std::vector<std::string> Actions(const std::string& prefix) const {
    std::vector<std::string> out;
    // With start position 0, rfind can match only at the beginning, so this is a starts-with test
    // that keeps the log's order.
    for (const std::string& a : actions)
      if (a.rfind(prefix, 0) == 0) out.push_back(a);
    return out;
  }
  std::unique_ptr<zScene> scene;
};

TEST_F(UIMgrTest, AtOneDepthTheGreaterKeySitsEarlierAndIsDrawnLater) {
  Element* five = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset));
  Element* nine = Make(0x101, Recipe().Flags(eUIFlag_VisibleAtReset));
  Element* deep = Make(0x102, Recipe().Flags(eUIFlag_VisibleAtReset).At(0, 0, 10));
  five->sortKey = 5, nine->sortKey = 9;
  // The elements go in as the exact reverse of the expected list, so insertion order alone cannot
  // satisfy the check. Sorting puts depth 0 before depth 10, and key 9 before key 5 at equal
  // depth; drawing then walks the list from its end.
  zUIMgrAddElement(deep);
  zUIMgrAddElement(five);
  zUIMgrAddElement(nine);
  zUIMgrUpdateOrder();
  EXPECT_EQ(List(), (std::vector<u64>{0x101, 0x100, 0x102}));
  zUIMgrRender();
  EXPECT_EQ(actions, (std::vector<std::string>{"render 258", "render 256", "render 257"})) << "the deepest first";
}

TEST_F(UIMgrTest, TheSortAgreesWithAPlainOrderingOnLongListsWithNullEntries) {
  // The fixed seed gives the same list on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<zUI*> list;
  for (int i = 0; i < 60; ++i) {
    Element* e = Make(0x100 + i, Recipe().At(0, 0, static_cast<float>(rng() % 5)));
    // Five depths and seven keys make 35 combinations for 60 elements, so some elements are sure
    // to tie.
    e->sortKey = rng() % 7 + 1;
    list.push_back(e);
  }
  list.push_back(nullptr);
  list.insert(list.begin() + 17, nullptr);
  // Rebuilds the expected order as a tuple: nulls first, then depth ascending, then key descending
  // through the negation. Both arms of the conditional must yield the same tuple type, hence the
  // float and double zeros.
  auto key = [](zUI* u) { return u ? std::make_tuple(1, u->current.position.z, -static_cast<double>(u->GetSortKey())) : std::make_tuple(0, 0.0f, 0.0); };
  std::vector<zUI*> sorted = list;
  zUIMgrSortList(sorted.data(), static_cast<int>(sorted.size()));
  std::vector<zUI*> reference = list;
  std::stable_sort(reference.begin(), reference.end(), [&](zUI* a, zUI* b) { return key(a) < key(b); });
  ASSERT_EQ(sorted.size(), reference.size());
  // Keys are compared instead of pointers because tied elements may come out in either order.
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(key(sorted[i]), key(reference[i])) << "at " << i;
  // Equal keys would not reveal an element that was lost while a tied one was duplicated, so both
  // lists are also compared as sorted sets of pointers.
  std::vector<zUI*> a = list, b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b) << "the same elements";
}

TEST_F(UIMgrTest, TheDrawPassLeavesOutTransparentHiddenAndForcedHDRElementsAndInACinematicThoseWithoutFlag8) {
  Element* plain = Make(0x100, Recipe().Flags(eUIFlag_VisibleAtReset));
  Element* clear = Make(0x101, Recipe().Flags(eUIFlag_VisibleAtReset).Color(0xFFFFFF00));
  Element* hidden = Make(0x102);
  Element* hdr = Make(0x103, Recipe().Flags(eUIFlag_VisibleAtReset));
  Element* cine = Make(0x104, Recipe().Flags(eUIFlag_VisibleAtReset));
  hdr->forcehdr = true;
  cine->baseFlags |= 0x8;
  for (Element* e : {plain, clear, hidden, hdr, cine}) zUIMgrAddElement(e);
  zUIMgrUpdate(0.1f);
  // Five elements were added and only the hidden one misses its update. Zero alpha, the low byte
  // of the colour, and forcehdr matter to drawing alone.
  EXPECT_EQ(Actions("update").size(), 4u) << "the transparent one is updated";
  zUIMgrRender();
  EXPECT_EQ(Actions("render"), (std::vector<std::string>{"render 260", "render 256"}));
  actions.clear();
  TestSupport::CinematicStandIn cinematic;
  globals.runningCinematic = cinematic.get();
  zUIMgrRender();
  EXPECT_EQ(Actions("render"), (std::vector<std::string>{"render 260"}));
}

TEST_F(UIMgrTest, AfterAnIdleFrameNoElementUpdatesUntilOneIsMadeVisible) {
  Element* e = Make(0x100);
  zUIMgrAddElement(e);
  // The first update finds nothing visible and leaves uiAnyActive false, which is the state the
  // next update skips on.
  zUIMgrUpdate(0.1f);
  EXPECT_TRUE(Actions("update").empty());
  EXPECT_FALSE(UIMgr::uiAnyActive);
  e->focus = true;  // focus alone does not wake the manager
  zUIMgrUpdate(0.1f);
  EXPECT_TRUE(Actions("update").empty());
  zEntEvent(e, zUIEvents::Visible);
  zUIMgrUpdate(0.1f);
  EXPECT_EQ(Actions("update").size(), 1u);
}

// Removal fills the gap with the last entry instead of shifting the rest: 0x100, 0x101, 0x102
// becomes 0x102, 0x101. Depth order can therefore be lost by a removal.
TEST_F(UIMgrTest, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace) {
  Element* first = Make(0x100);
  Element* second = Make(0x101);
  Element* third = Make(0x102);
  for (Element* e : {first, second, third}) zUIMgrAddElement(e);
  zUIMgrRemoveElement(first);
  EXPECT_EQ(List(), (std::vector<u64>{0x102, 0x101}));
  zUIMgrRemoveElement(first);
  EXPECT_EQ(List(), (std::vector<u64>{0x102, 0x101})) << "an element not in the list changes nothing";
}

TEST_F(UIMgrTest, TheListRefusesElementsPastItsLimit) {
  Element* e = Make(0x100);
  // Adding one element over and over fills the list, which also shows that duplicates are not
  // filtered out.
  for (int i = 0; i < zUIMgrMaxElements; ++i) zUIMgrAddElement(e);
  Element* extra = Make(0x101);
  zUIMgrAddElement(extra);
  EXPECT_EQ(UIMgr::uiElementCount, zUIMgrMaxElements);
  EXPECT_EQ(UIMgr::uiElements[zUIMgrMaxElements - 1], e);
}

TEST_F(UIMgrTest, APointerLockOutLastsTwoSecondsOfUpdateTime) {
  zUIMgrResetDisabledPointerTimer(1);
  zUIMgrResetDisabledPointerTimer(7);  // no such port
  // Each port has one bit in the mask: port 1 gives 1 << 1 = 0x2, and port 7 adds nothing.
  EXPECT_EQ(zUIMgrGetPointerDisabled(), 0x2u);
  // Three steps reach 1.5 s and the lock-out holds; the fourth reaches 2.0 s exactly and ends it.
  // Steps of 0.5 add up without rounding.
  for (int i = 0; i < 3; ++i) zUIMgrUpdate(0.5f);
  EXPECT_TRUE(zUIMgrIsPointerDisabled(0x2));
  EXPECT_FALSE(zUIMgrIsPointerDisabled(0x1));
  zUIMgrUpdate(0.5f);
  EXPECT_EQ(zUIMgrGetPointerDisabled(), 0u);
}

TEST_F(UIMgrTest, InitCollectsTheSceneTypeByTypeSortsSetsUpAndResets) {
  scene = std::make_unique<zScene>();
  globals.sceneCur = scene.get();
  Element* image = Make(0x100, Recipe().At(0, 0, 1));
  Element* text = Make(0x101, Recipe().At(0, 0, 2));
  Element* other = Make(0x102, Recipe().At(0, 0, 0));
  // The types are filled with depths 1, 2 and 0, so the expected order can come only from sorting.
  // The setup log follows that same order, which means sorting has to precede setup.
  scene->baseInfo[Util::RTTID_UI_Image].entz.Append(image);
  scene->baseInfo[Util::RTTID_UI_Text].entz.Append(text);
  scene->baseInfo[Util::RTTID_UI_Box].entz.Append(other);
  image->visible = true;  // the reset puts the authored state back
  UIMgr::pauseEnabled = false;
  zUIMgrInit(scene.get());
  EXPECT_EQ(List(), (std::vector<u64>{0x102, 0x100, 0x101}));
  EXPECT_EQ(Actions("setup"), (std::vector<std::string>{"setup 258", "setup 256", "setup 257"}));
  EXPECT_FALSE(image->visible);
  EXPECT_TRUE(UIMgr::pauseEnabled);
}

}  // namespace

namespace {

TEST_F(UIMgrTest, InKoreanTheMotionsBlueTextColoursBecomeLightGrey) {
  auto colour = [](u8 r0, u8 g0, u8 b0, u8 r1, u8 g1, u8 b1) {
    // Starts from a Move for its timing, then replaces the type and the payload with two RGB
    // triples.
    Command c = Move(0, 1, 0, 0);
    c.type = Vuva::UIMotionCommandAsset::Colour;
    c.data = {r0, g0, b0, r1, g1, b1};
    return c;
  };
  struct Case {
    const char* language;  // the localisation code
    std::vector<u8> before, after;
  };
  // Each triple is judged by itself: red 95 or 97 with 197, 255 turns into 223, 223, 223, while
  // red 96 stays, even beside a triple that changes.
  const Case cases[] = {
      {"KO", {95, 197, 255, 97, 197, 255}, {223, 223, 223, 223, 223, 223}},
      {"KO_KR", {97, 197, 255, 96, 197, 255}, {223, 223, 223, 96, 197, 255}},  // a variant of the language
      {"EN_US", {95, 197, 255, 97, 197, 255}, {95, 197, 255, 97, 197, 255}},
  };
  u64 uid = 0x200;
  for (const Case& c : cases) {
    TestSupport::LoadedPack motions;
    xSTSetLocalizationCode(c.language);
    const std::vector<u8>& b = c.before;
    const Vuva::UI_Motion* m =
        Motion(uid, 1.0f, {Move(0, 1, 5, 5), colour(b[0], b[1], b[2], b[3], b[4], b[5])});
    motions.Add(World::GetEntityManager()->FindHandle(uid++));
    zUIMgrInit(nullptr);
    // The language is put back before the checks. The motion was fetched before the init call and
    // is read after it, so the recolouring has to happen in the record itself.
    xSTSetLocalizationCode("US");
    const Vuva::UIMotionCommandAsset* cmd = m->Command(1);
    EXPECT_EQ(std::vector<u8>(cmd->data, cmd->data + 6), c.after) << "language " << c.language;
    EXPECT_FLOAT_EQ(m->Command(0)->F32(0), 5.0f) << "other commands stay";
  }
}

}  // namespace
