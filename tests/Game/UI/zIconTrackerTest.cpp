/*
 * Checks how icons get a slot in the tracker, where they are drawn, and how icon objects use both.
 * A world position goes through the camera to a place on the 960 x 720 stage, is hidden or held at
 * an edge there, and ends as values in the slot's clip records, which the tests read directly.
 * Slots are bits in one mask of the shared tracker, so the fixture clears it before and after its
 * tests. The last test runs an objective, its screen and a message box on movie entities and
 * compares the calls the movies got.
 */
#include "Game/UI/zIconTracker.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Util/RTTID.h"
#include "Game/UI/zIcon.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zUIFlashOnScreenText.h"
#include "Game/World/zObjective.h"
#include "Game/World/zObjectiveScreen.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Scaleform::DirectAccess::DisplayObject;
using Scaleform::DirectAccess::MovieClip;
using Tracker = zIconTracker;

// The tracker with every slot's clips and records as built, no movie.
void ClearTracker() {
  // The tracker is one shared object, so what one test wrote would be seen by the next. The clip
  // records are put back by hand, with outFlags at 0 so that a flag found set later comes from the
  // test itself.
  Tracker* t = Tracker::Get();
  t->ScaleformPlayer = nullptr;
  t->Reset();
  for (auto& d : t->MovieClips[0]) {
    // The clips have different types and a braced list needs a single one, so each is cast to the
    // base whose fields are cleared.
    for (DisplayObject* o : {static_cast<DisplayObject*>(&d.Icon), static_cast<DisplayObject*>(&d.IconInner),
                             static_cast<DisplayObject*>(&d.Arrow), static_cast<DisplayObject*>(&d.Distance),
                             static_cast<DisplayObject*>(&d.Textbox)}) {
      o->outFlags = 0;
      o->displayObjInStream = {};
    }
    d.CurrentArrowFrame = 0;
    d.PauseAlphaTween = false;
    d.distance = 0;
    std::memset(d.DistanceText, 0, sizeof d.DistanceText);
  }
}

bool GotoSet(const MovieClip& clip) { return (clip.outFlags & DisplayObject::eOut_Goto) != 0; }

// Player 0 at the origin on viewport 0, whose camera sits at the origin
// looking along +z; a 960 x 720 display of one full-screen viewport.
class IconTrackerTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zViewportResetForTests();
    using zViewportNS::viewports;
    // The camera's left is +x, so a point with a positive x appears left of the middle of the
    // stage.
    zCam& cam = viewports[0].zcam;
    cam.mat = xMat4x3{};
    cam.mat.left = {1, 0, 0};
    cam.mat.up = {0, 1, 0};
    cam.mat.at = {0, 0, 1};
    float w, h;
    Graphics::Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 4.0f, 4.0f / 3.0f);
    Graphics::Viewport::ComputeProjectionMatrix(viewports[0].viewport3D.viewMat[1], Graphics::Viewport::PROJ_PERSP,
                                                w, h, 0.01f, 300.0f);
    // Must follow the writes to the camera and the projection, or values derived from the old ones
    // could still be used.
    viewports[0].InvalidateCache();
    viewports[0].viewportUI.rect = {0, 0, 960, 720};
    zViewportNS::ViewportFullUI.SetProjection(960, 720);
    zViewportNS::splitscreenCount = 1;
    player = Player(0x100);
    player->viewportIndex = 0;
    player->GetMat()->pos = {0, 0, 0};
    ClearTracker();
  }
  void TearDown() override {
    ClearTracker();
    zViewportResetForTests();
    zViewportNS::splitscreenCount = 0;
    PlayerFixture::TearDown();
  }
  // The icon gets frame 3 + 1 + 1 = 5. Viewport -1 needs player 0 to exist; without one no slot is
  // given and s keeps kNoSlot.
  Tracker::IconSlot Acquire() {
    Tracker::IconSlot s;
    Tracker::Get()->AcquireFreeSlot(s, Tracker::GetIconFrame(3, 1), -1, nullptr);
    return s;
  }
  // Dereferences the record without a check, so the slot must be one from 0 to 31; for kNoSlot
  // GetMovieClipData answers null.
  Tracker::MovieClipData& Clips(Tracker::IconSlot s) { return *Tracker::Get()->GetMovieClipData(0, s.Data); }

  PlayerTest::TestPlayer* player = nullptr;
};

TEST_F(IconTrackerTest, SlotsAreTakenLowestFirstFreedOnReturnAndNoneWhenAllAreUsed) {
  Tracker* t = Tracker::Get();
  Tracker::IconSlot slots[Tracker::kNumSlots];
  // Bit n of FreeSlots[0] is set while slot n is free and the lowest set bit is taken, so 32 calls
  // give 0 to 31 in order and leave the mask at 0.
  for (int i = 0; i < Tracker::kNumSlots; ++i) {
    slots[i] = Acquire();
    ASSERT_EQ(slots[i].Data, i);
  }
  EXPECT_EQ(t->FreeSlots[0], 0u);
  EXPECT_EQ(Acquire().Data, Tracker::kNoSlot) << "a 33rd icon gets no slot";

  // The holder's slot itself is changed to kNoSlot, so returning it a second time frees nothing.
  // As bit 5 is now alone in the mask, it must be the next one taken.
  t->ReturnSlot(slots[5], -1);
  EXPECT_EQ(slots[5].Data, Tracker::kNoSlot);
  EXPECT_EQ(t->FreeSlots[0], 1u << 5);
  EXPECT_FALSE(Clips(Tracker::IconSlot{5}).Icon.displayObjOutStream.visible) << "returning hides the clips";
  EXPECT_EQ(Acquire().Data, 5) << "the freed slot is the lowest free one";

  Tracker::IconSlot none;
  t->ReturnSlot(none, -1);  // a slot of 255 stays 255 and frees nothing
  EXPECT_EQ(none.Data, Tracker::kNoSlot);
  EXPECT_EQ(t->FreeSlots[0], 0u);

  t->Reset();
  EXPECT_EQ(t->FreeSlots[0], 0xFFFFFFFFu);
  EXPECT_EQ(t->CategoryEnabledFlags, 0xFFFFFFFFu);
}

TEST_F(IconTrackerTest, WithoutPlayerZeroViewportMinusOneAcquiresAndPlacesNothing) {
  container.empty();
  Tracker::IconSlot s = Acquire();
  EXPECT_EQ(s.Data, Tracker::kNoSlot);
  EXPECT_EQ(Tracker::Get()->FreeSlots[0], 0xFFFFFFFFu);
  xVec2 out{};
  EXPECT_FALSE(Tracker::Get()->_GetIconPos({0, 0, 10}, 0, 0, Tracker::kKeepOnScreen, out));
}

TEST_F(IconTrackerTest, ClipAccessorsAnswerOnlyViewportZeroAndSlotsUpTo31) {
  Tracker* t = Tracker::Get();
  EXPECT_NE(t->GetIconMC(0, 0), nullptr);
  EXPECT_NE(t->GetTextBoxMC(0, 31), nullptr);
  // 32 is the first index past the last slot and 255 is kNoSlot, so an icon that holds no slot
  // gets null from each accessor and not another icon's clip.
  for (auto [vp, slot] : {std::pair{1, 0}, {-1, 0}, {0, 32}, {0, -1}, {0, 255}}) {
    SCOPED_TRACE(std::to_string(vp) + "/" + std::to_string(slot));
    EXPECT_EQ(t->GetMovieClipData(vp, slot), nullptr);
    EXPECT_EQ(t->GetIconMC(vp, slot), nullptr);
    EXPECT_EQ(t->GetInnerIconMC(vp, slot), nullptr);
    EXPECT_EQ(t->GetArrowMC(vp, slot), nullptr);
    EXPECT_EQ(t->GetDistanceMC(vp, slot), nullptr);
    EXPECT_EQ(t->GetTextBoxMC(vp, slot), nullptr);
  }
}

TEST_F(IconTrackerTest, NoSlotUpdatesNothing) {
  Tracker* t = Tracker::Get();
  // 255 is the empty slot; 32 and 200 are out of range. ClearTracker left outFlags at 0, so a
  // write to a wrong record's icon or text clip shows in the loop below.
  for (u8 data : {u8{255}, u8{32}, u8{200}}) {
    t->UpdateIcon(Tracker::IconSlot{data}, {0, 0, 10}, -1, Tracker::kKeepOnScreen | Tracker::kShowDistance, 1, 1);
    t->HideIcon(Tracker::IconSlot{data}, -1);
    t->SetSlotColor(Tracker::IconSlot{data}, 1, 2, 3, 4, -1);
  }
  for (auto& d : t->MovieClips[0]) {
    EXPECT_EQ(d.Icon.outFlags, 0u);
    EXPECT_EQ(d.Textbox.outFlags, 0u);
    EXPECT_FALSE(d.PauseAlphaTween);
  }
}

TEST_F(IconTrackerTest, APointStraightBehindTheCameraGoesToTheLeftOrRightEdgeWithThatArrow) {
  Tracker* t = Tracker::Get();
  // Without a label the icon's half width is 32, and the margin is another 32, so a held icon
  // stands at x = 64 or x = 896.
  const float leftEdge = 0 + 32 + 32, rightEdge = 960 - 32 - 32;
  float seen[2] = {};
  int i = 0;
  for (float side : {-3.0f, 3.0f}) {
    SCOPED_TRACE(side);
    const xVec3 p{side, 0, -10};
    xVec2 screen{};
    u32 state = 0;
    // The result is false for a point behind the camera, but screen is filled all the same: the
    // sign of its x picks the edge the icon goes to.
    EXPECT_FALSE(Tracker::GetScreenPos(p, 0, screen, state));
    EXPECT_EQ(state, Tracker::kStateOffScreen | Tracker::kStateBehind);

    Tracker::IconSlot s = Acquire();
    t->UpdateIcon(s, p, -1, Tracker::kKeepOnScreen, 1, 1);
    const Tracker::MovieClipData& d = Clips(s);
    ASSERT_TRUE(d.Icon.outFlags & DisplayObject::eOut_X) << "placed";
    const float x = d.Icon.displayObjOutStream.x;
    if (screen.x < 0) {
      EXPECT_FLOAT_EQ(x, leftEdge);
      EXPECT_EQ(d.CurrentArrowFrame, 5) << "left arrow";
    } else {
      EXPECT_FLOAT_EQ(x, rightEdge);
      EXPECT_EQ(d.CurrentArrowFrame, 3) << "right arrow";
    }
    EXPECT_EQ(d.Arrow.movieClipOutStream.frame, d.CurrentArrowFrame);
    EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.y, 360.0f) << "level with the camera: no vertical clamp";
    seen[i++] = x;
  }
  EXPECT_NE(seen[0], seen[1]) << "points on either side go to opposite edges";

  // Hidden instead with flag 2; flag 1 hides any point the projection misses.
  for (u32 flags : {Tracker::kHideBehind | Tracker::kKeepOnScreen, Tracker::kHideOffScreen | Tracker::kKeepOnScreen}) {
    Tracker::IconSlot s = Acquire();
    // Made visible first, so that the false below is the work of UpdateIcon and not a value left
    // from before. Either hiding flag wins over kKeepOnScreen.
    Clips(s).Icon.SetVisible(true);
    t->UpdateIcon(s, {0, 0, -10}, -1, flags, 1, 1);
    EXPECT_FALSE(Clips(s).Icon.displayObjOutStream.visible) << flags;
  }
}

TEST_F(IconTrackerTest, TheEdgeClampKeepsTheLabelInsideAndSetsTheArrowOnlyWhenTheDirectionChanges) {
  Tracker* t = Tracker::Get();
  Tracker::IconSlot s = Acquire();
  Tracker::MovieClipData& d = Clips(s);
  // The label's size is added to the bare half size of 32: 20 + 32 = 52 across and 10 + 32 = 42
  // down. With the margin of 32 the upper left corner holds the icon at 84, 74, and the arrow sits
  // at half of 52 and 42 from it.
  d.Textbox.displayObjInStream.width = 20;  // hw = 52, hh = 42
  d.Textbox.displayObjInStream.height = 10;
  const Tracker::Rect rect{0, 0, 960, 720};

  xVec2 upperLeft{-50, -50};
  t->_ClampIconToScreen(upperLeft, rect, s.Data, 0);
  EXPECT_FLOAT_EQ(upperLeft.x, 0 + 52 + 32);
  EXPECT_FLOAT_EQ(upperLeft.y, 0 + 42 + 32);
  EXPECT_EQ(d.CurrentArrowFrame, 6);
  EXPECT_EQ(d.Arrow.movieClipOutStream.frame, 6);
  EXPECT_FLOAT_EQ(d.Arrow.displayObjOutStream.x, -26.0f);
  EXPECT_FLOAT_EQ(d.Arrow.displayObjOutStream.y, -21.0f);
  EXPECT_EQ(d.IconInner.movieClipOutStream.frame, 1) << "off the edge: the inner clip plays from 1";

  // With the flags cleared a second jump would be seen. The new position lies beyond the same
  // corner, so the frame stays 6 and no jump may be asked for.
  d.Arrow.outFlags = 0;
  xVec2 again{-10, -80};
  t->_ClampIconToScreen(again, rect, s.Data, 0);
  EXPECT_FALSE(GotoSet(d.Arrow)) << "same direction: the arrow is left alone";

  struct Case {
    xVec2 pos;
    u8 frame;
  };
  // The frames add up from 1: top adds 1 or bottom 6, right adds 2 or left 4. So 990, 900 is 1 + 6
  // + 2 = 9. Neighbouring cases must differ in frame, or the jump check would fail; the last one
  // lies inside the rectangle.
  for (const Case& c : {Case{{480, 900}, 7}, Case{{990, 900}, 9}, Case{{-5, 900}, 11}, Case{{480, -5}, 2},
                        Case{{990, -5}, 4}, Case{{990, 360}, 3}, Case{{-5, 360}, 5}, Case{{480, 360}, 1}}) {
    xVec2 p = c.pos;
    d.Arrow.outFlags = 0;
    t->_ClampIconToScreen(p, rect, s.Data, 0);
    EXPECT_EQ(d.CurrentArrowFrame, c.frame) << c.pos.x << "," << c.pos.y;
    EXPECT_TRUE(GotoSet(d.Arrow)) << "direction changed";
  }
  EXPECT_EQ(d.IconInner.movieClipOutStream.frame, 10) << "back on screen: the inner clip plays from 10";
}

TEST_F(IconTrackerTest, TheDistanceTextShowsFromTenMetresAndIsBounded) {
  Tracker* t = Tracker::Get();
  Tracker::IconSlot s = Acquire();
  const Tracker::MovieClipData& d = Clips(s);
  struct Case {
    float z;
    bool shown;
    const char* text;
  };
  // The distance is cut to whole metres, not rounded: 250.7 becomes 250m. At 9.9 the text is still
  // written, but its clip is hidden.
  for (const Case& c : {Case{9.9f, false, "9m"}, Case{10.0f, true, "10m"}, Case{250.7f, true, "250m"}}) {
    t->UpdateIcon(s, {0, 0, c.z}, -1, Tracker::kKeepOnScreen | Tracker::kShowDistance, 1, 1);
    EXPECT_EQ(d.Distance.displayObjOutStream.visible, c.shown) << c.z;
    EXPECT_STREQ(d.DistanceText, c.text);
  }
  t->UpdateIcon(s, {0, 0, 10}, -1, Tracker::kKeepOnScreen, 1, 1);
  EXPECT_FALSE(d.Distance.displayObjOutStream.visible) << "without flag 0x20 the distance hides";

  // Far beyond the camera's range (off screen, kept on it): held to 999999 m.
  t->UpdateIcon(s, {0, 0, 5.0e7f}, -1, Tracker::kKeepOnScreen | Tracker::kShowDistance, 1, 1);
  EXPECT_STREQ(d.DistanceText, "999999m");
}

TEST_F(IconTrackerTest, PlacingSetsScaleAndAlphaUnlessTheLabelColourPausesTheAlpha) {
  Tracker* t = Tracker::Get();
  Tracker::IconSlot s = Acquire();
  const Tracker::MovieClipData& d = Clips(s);
  // The last two arguments are alpha, then scale, and both reach the clip as percent: 0.5 becomes
  // an alpha of 50 and 0.25 a scale of 25.
  t->UpdateIcon(s, {100, 200, 0}, -1, Tracker::kMoviePosition, 0.5f, 0.25f);
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.x, 100.0f) << "a movie position is taken as it is";
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.y, 200.0f);
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.scale, 25.0f);
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.alpha, 50.0f);

  // A label alpha of 128 pauses the icon's alpha. The 0.9 of the next update is then ignored and
  // 50 stays, until a colour with 255 ends the pause.
  t->SetSlotColor(s, 10, 20, 30, 128, -1);
  EXPECT_TRUE(d.PauseAlphaTween);
  t->UpdateIcon(s, {0, 0, 0}, -1, Tracker::kMoviePosition, 0.9f, 1.0f);
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.alpha, 50.0f) << "paused";
  t->SetSlotColor(s, 10, 20, 30, 255, -1);
  t->UpdateIcon(s, {0, 0, 0}, -1, Tracker::kMoviePosition, 0.9f, 1.0f);
  EXPECT_FLOAT_EQ(d.Icon.displayObjOutStream.alpha, 90.0f) << "an opaque colour gives the alpha back";
}

TEST_F(IconTrackerTest, APlayersNametagHoldsATrackerSlotUntilDestroyed) {
  Tracker* t = Tracker::Get();
  Tracker::IconSlot first = Acquire();  // slot 0 taken by another icon
  // An empty name makes CreateNametag fill in the guest text expected below.
  player->NameTag[0] = '\0';
  player->CreateNametag();
  EXPECT_EQ(player->NameTagIconSlot, 1);
  EXPECT_STREQ(player->NameTag, "=MNU_GUEST");
  // Bits 0 and 1 stand for the two slots in use. Once the nametag is destroyed the pair reads 0x2:
  // slot 1 is free and slot 0 still held.
  EXPECT_EQ(t->FreeSlots[0] & 0x3u, 0u);
  player->DestroyNametag();
  EXPECT_EQ(player->NameTagIconSlot, Tracker::kNoSlot);
  EXPECT_EQ(t->FreeSlots[0] & 0x3u, 0x2u) << "only the nametag's slot is back";
  player->DestroyNametag();  // no slot: nothing more
  EXPECT_EQ(t->FreeSlots[0] & 0x3u, 0x2u);
  t->ReturnSlot(first, -1);
}

TEST(IconTrackerStage, ViewportsMapOntoThe960By720StageBySplitAndMargin) {
  struct Case {
    const char* name;
    Tracker::StageLayout layout;
    Tracker::Rect rect;  // left, top, right, bottom
  };
  // In the first row a width of 640 is centred on the 960 stage: (960 - 640) / 2 = 160, up to 800.
  // For the 1280 wide display the same sum gives -160, so the left half starts off the stage and
  // the right half's 640 becomes 480.
  const Case cases[] = {
      {"4:3, W 640", {640, 480, 0, 0, 640, 480, false, 1, 0, 0}, {160, 0, 800, 720}},
      {"wide 960", {960, 720, 0, 0, 960, 720, true, 1, 0, 0}, {0, 0, 960, 720}},
      {"2 vertical, left", {1280, 720, 0, 0, 640, 720, false, 2, 1, 0}, {-160, 0, 480, 720}},
      {"2 vertical, right", {1280, 720, 640, 0, 640, 720, false, 2, 1, 1}, {480, 0, 1120, 720}},
      {"2 horizontal, bottom", {960, 720, 0, 360, 960, 720, false, 2, 0, 1}, {0, 180, 960, 540}},
      {"3: as it is", {960, 720, 480, 360, 480, 360, false, 3, 0, 2}, {480, 360, 960, 720}},
      {"4: quarter", {960, 720, 480, 360, 960, 720, false, 4, 0, 3}, {240, 180, 720, 540}},
      {"zero size: as it is", {960, 720, 10, 20, 0, 0, false, 1, 0, 0}, {10, 20, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracker::Rect r;
    // MapToStage changes the point in place, and the rectangle may be null when it is not wanted.
    // The two opposite corners must land on its edges, which also shows that w and h hold the
    // right and bottom edge.
    xVec2 lo{-1, 1}, hi{1, -1};
    Tracker::MapToStage(lo, c.layout, &r);
    Tracker::MapToStage(hi, c.layout, nullptr);
    EXPECT_FLOAT_EQ(r.x, c.rect.x);
    EXPECT_FLOAT_EQ(r.y, c.rect.y);
    EXPECT_FLOAT_EQ(r.w, c.rect.w);
    EXPECT_FLOAT_EQ(r.h, c.rect.h);
    EXPECT_FLOAT_EQ(lo.x, c.rect.x) << "x = -1 is the left edge";
    EXPECT_FLOAT_EQ(lo.y, c.rect.y) << "y = 1 is the top";
    EXPECT_FLOAT_EQ(hi.x, c.rect.w);
    EXPECT_FLOAT_EQ(hi.y, c.rect.h);
  }
}

TEST(IconTrackerFrames, TheIconFrameIsTypePlusSymbolPlusOneModulo256) {
  EXPECT_EQ(Tracker::GetIconFrame(3, 7), 11);
  EXPECT_EQ(Tracker::GetIconFrame(3, 0), 4);
  // 3 + 252 + 1 = 256 wraps to 0, so with type 3 the symbols up to 251 get a frame above 0.
  EXPECT_EQ(Tracker::GetIconFrame(3, 252), 0);
  EXPECT_EQ(Tracker::GetIconFrame(0, 255), 0);
}

}  // namespace

// --- Icon objects ---------------------------------------------------------------------------------

namespace {

// The defaults describe an unattached icon 20 ahead of the test camera. Tests name the fields that
// differ in designated initializers, which must keep to the order declared here.
struct IconRecipe {
  u8 symbol = 2;
  s32 anim = Vuva::eDistanceAnimTypes_FadeScale;
  u64 attachTo = 0;
  xVec3 offset{0, 0, 20};
  bool distanceText = true;
};

class IconObjectTest : public IconTrackerTest {
 protected:
  void SetUp() override {
    IconTrackerTest::SetUp();
    player->playerActivationState = ePlayerActivationState_Local;
  }
  // Writes the record by its schema, inserts it under its uid and type hash, activates it and
  // calls Setup by hand. The base flags are 0, so the icon starts disabled and holds no slot until
  // it is enabled or attached.
  zIcon* Icon(u64 uid, const IconRecipe& r) {
    Tools::SchemaWriter w(Vuva::kIconRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[Util::RTTID_Icon].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, 0);
    root.Set("Symbol", r.symbol).Set("ShowDistanceText", r.distanceText).SetU64("AttachTo", r.attachTo);
    auto anim = root.Embed("DistAnim");
    anim.Set("type", r.anim);
    anim.Embed("anim").Set("MinDistance", 5).Set("MaxDistance", 25).Set("MinScale", 40);
    // Reads y and z as the floats after x, so xVec3 must keep the three next to each other in that
    // order.
    for (u32 i = 0; i < 3; ++i) root.Set("Offset", (&r.offset.x)[i], i);
    auto* icon = Activate<zIcon>(Insert(uid, hash, w.Finish()));
    EXPECT_NE(icon, nullptr);
    if (icon) icon->Setup();
    return icon;
  }
};

TEST_F(IconObjectTest, AnEnabledIconHoldsASlotAndIsPlacedFadedAndShrunkForThePlayer) {
  zIcon* icon = Icon(0x900, {});
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->iconSlot.Data, Tracker::kNoSlot);
  EXPECT_FLOAT_EQ(icon->iconOffset.z, 20.0f);
  icon->UpdateAndRender(0.1f);
  EXPECT_EQ(Tracker::Get()->FreeSlots[0], 0xFFFFFFFFu) << "disabled: nothing";

  zEntEvent(icon, eEvent_Enable);
  ASSERT_EQ(icon->iconSlot.Data, 0);
  EXPECT_TRUE(xBaseIsEnabled(icon));
  const Tracker::MovieClipData& d = Clips(icon->iconSlot);
  ASSERT_EQ(icon->asset->Symbol, 2);

  // 20 m ahead: the scale falls to MinScale (40 %) at 25 m, here 1 - 0.6 = 0.4.
  icon->UpdateAndRender(0.1f);
  EXPECT_FLOAT_EQ(icon->iconPos.z, 20.0f);
  // The share is taken on squares: (400 - 25) / (625 - 25) = 0.625. The 0.375 left of 1 is below
  // MinScale and is raised to 0.4, which the clip gets as 40 percent.
  EXPECT_NEAR(icon->iconScale, 0.4f, 1e-5f);
  EXPECT_NEAR(d.Icon.displayObjOutStream.scale, 40.0f, 1e-3f);
  EXPECT_NEAR(d.Icon.displayObjOutStream.x, 480.0f, 0.5f) << "straight ahead: the middle of the stage";
  EXPECT_STREQ(d.DistanceText, "20m");

  zEntEvent(icon, eEvent_Disable);
  EXPECT_EQ(icon->iconSlot.Data, Tracker::kNoSlot);
  EXPECT_EQ(Tracker::Get()->FreeSlots[0], 0xFFFFFFFFu);
  EXPECT_FALSE(xBaseIsEnabled(icon));
}

TEST_F(IconObjectTest, AnIconFollowsItsTargetAndASymbolOfZeroDrawsNothing) {
  PlayerTest::TestEnt* marker = Ent(0x950);
  ASSERT_NE(marker, nullptr);
  marker->GetMat()->pos = {3, 0, 10};
  // The record's offset of 1 differs from the lift of 2 given when attaching, so iconPos.y = 2
  // shows that the lift replaces the offset and is not added to it.
  zIcon* icon = Icon(0x901, {.offset = {0, 1, 0}});
  zIcon* blank = Icon(0x902, {.symbol = 0});
  ASSERT_TRUE(icon && blank);

  // A disabled icon hears no events but Enable: attached directly, it is enabled.
  const xVec3 lift{0, 2, 0};
  icon->AttachToObject(marker, &lift);
  EXPECT_EQ(icon->target, marker);
  EXPECT_TRUE(xBaseIsEnabled(icon)) << "attaching enables";
  icon->UpdateAndRender(0.1f);
  EXPECT_FLOAT_EQ(icon->iconPos.x, 3.0f);
  EXPECT_FLOAT_EQ(icon->iconPos.y, 2.0f);
  EXPECT_FLOAT_EQ(icon->iconPos.z, 10.0f);
  marker->GetMat()->pos = {-4, 0, 12};
  icon->UpdateAndRender(0.1f);
  EXPECT_FLOAT_EQ(icon->iconPos.x, -4.0f) << "the icon follows the marker";

  // Attached by event with no uid: the sender becomes the target, the offset kept when none is given.
  zIcon* other = Icon(0x903, {});
  ASSERT_NE(other, nullptr);
  zEntEvent(other, eEvent_Enable);
  Vuva::EventAny none(8);
  zEntEvent(marker, other, xStrHash("AttachToObject"), &none);
  EXPECT_EQ(other->target, marker);
  other->UpdateAndRender(0.1f);
  // The marker's z of 12 plus the record's offset of 20; a lost offset would give 12.
  EXPECT_FLOAT_EQ(other->iconPos.z, 32.0f);

  zEntEvent(icon, xStrHash("DetachFromObject"));
  EXPECT_EQ(icon->target, nullptr);
  EXPECT_FALSE(xBaseIsEnabled(icon));
  EXPECT_EQ(icon->iconSlot.Data, Tracker::kNoSlot);

  zEntEvent(blank, eEvent_Enable);
  blank->iconPos = {9, 9, 9};
  blank->UpdateAndRender(0.1f);
  EXPECT_FLOAT_EQ(blank->iconPos.x, 9.0f) << "Symbol 0: not updated";
}

TEST_F(IconObjectTest, AnIconReportsTheSlotItTakesAndGivesBack) {
  zIcon* first = Icon(0x910, {});
  zIcon* second = Icon(0x911, {.symbol = 4});
  zIcon* crowded = Icon(0x912, {});
  ASSERT_TRUE(first && second && crowded);
  struct Step {
    zIcon* icon;
    u32 event;
    const char* said;  // "" when nothing is said
  };
  // The rows run in order and build on each other. The frames are 3 + 2 + 1 = 6 and 3 + 4 + 1 = 8.
  // A second Enable keeps slot 0 but reports it again.
  const Step steps[] = {
      {first, eEvent_Enable, "Icon 0000000000000910: takes slot 0 with frame 6\n"},
      {second, eEvent_Enable, "Icon 0000000000000911: takes slot 1 with frame 8\n"},
      {first, eEvent_Enable, "Icon 0000000000000910: takes slot 0 with frame 6\n"},  // shown again, kept
      {first, eEvent_Disable, "Icon 0000000000000910: slot 0 given back\n"},
      {first, eEvent_Disable, ""},  // no slot held: nothing given back
      {second, xStrHash("DetachFromObject"), "Icon 0000000000000911: slot 1 given back\n"},
  };
  for (const Step& step : steps) {
    // A new capture for each step, so that the text holds the report of that step alone.
    TestSupport::ReportCapture reports;
    zEntEvent(step.icon, step.event);
    EXPECT_EQ(reports.text(), step.said) << "icon " << std::hex << step.icon->id;
  }

  // Every slot taken: the icon is enabled but holds none, and says so.
  Tracker::Get()->FreeSlots[0] = 0;
  TestSupport::ReportCapture reports;
  zEntEvent(crowded, eEvent_Enable);
  EXPECT_TRUE(xBaseIsEnabled(crowded));
  EXPECT_EQ(crowded->iconSlot.Data, Tracker::kNoSlot);
  EXPECT_EQ(reports.text(), "Icon 0000000000000912: enabled, but no icon slot is free\n");
}

// A demo on the recording Flash host: a tool-written scene whose objective
// follows a moving marker. Its icon is created in the icon movie, follows
// the marker across the stage, is pinned to the edge with its arrow once the
// marker is behind the camera; the objective screen makes its three calls;
// the message box shows a message and hides it after its time.
class ObjectiveDemo : public IconObjectTest {
 protected:
  // The recorder is emptied and the module started from its stopped state, so that the run numbers
  // in the view logs begin at 1 for each movie file.
  void SetUp() override {
    IconObjectTest::SetUp();
    Platform::GFx::Reset();
    Globals::dt = 1.0f / 60.0f;
    mod->curState = Scaleform::eState_Stopped;
    mod->firstFrame = true;
    mod->Startup(2);
    zObjectiveScreen::Get()->Clear();
  }
  // The entities go before the handles, and both before the coordinator. The module's pointer is
  // cleared because it would otherwise point to a destroyed object.
  void TearDown() override {
    zObjectiveScreen::Get()->Clear();
    ReleaseEntities();
    for (World::EntityHandleBase* h : handles) Deactivate(h);
    Scaleform::Coordinator::Destroy();
    mod->coordinator = nullptr;
    Platform::GFx::Reset();
    IconObjectTest::TearDown();
  }
  // A movie entity on its own blob, set up and playing with a view.
  zScaleform* Movie(u64 uid, u64 blob, const char* file) {
    // The blob is activated before the movie whose recipe names it. Then come setup, textures, one
    // update with its swap, Play, and an update that runs it. Both handles are kept so that
    // TearDown can deactivate them.
    handles.push_back(Insert(blob, Tools::TypeHash("ScaleformBlob"), MovieTest::MovieBlobBytes(file)));
    ActivateHandle(handles.back());
    handles.push_back(Insert(uid, MovieTest::kMovieHash, MovieTest::MovieAssetBytes(uid, MovieTest::Recipe(blob))));
    auto* m = dynamic_cast<zScaleform*>(ActivateHandle(handles.back()));
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    m->DoSetup();
    Scaleform::Coordinator::GetCoord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
    EXPECT_TRUE(m->Play());
    Step();
    return m;
  }
  void Step() { mod->Update(3); }
  static Strings Invokes(const char* file) {
    // The run number is put before each call, so a call that reached the wrong run of a movie
    // shows. A run without a log is skipped and does not end the search.
    Strings out;
    for (int play = 1; play <= 4; ++play) {
      const Platform::GFx::ViewLog* calls = Platform::GFx::FindViewLog(file, play);
      if (!calls) continue;
      for (const Platform::GFx::ViewCall& c : calls->calls) {
        if (c.id != Platform::GFx::ViewCallId::Invoke) continue;
        std::string line = std::to_string(play) + " " + c.path;
        for (const Platform::GFx::Value& v : c.values) line += " " + v.ToString();
        out.push_back(line);
      }
    }
    return out;
  }

  Scaleform::ScaleformModule* mod = Scaleform::scaleformModule;
  std::vector<World::EntityHandleBase*> handles;
};

TEST_F(ObjectiveDemo, AnObjectiveIconFollowsAMarkerToTheEdgeAndAMessageShowsAndHides) {
  zScaleform* icons = Movie(0x20, 0x10, "icons.gfx");
  zScaleform* messages = Movie(0x21, 0x11, "box.gfx");
  ASSERT_TRUE(icons && messages);
  // The tracker and the objective screen share one movie, so the calls of both come out in one log
  // and their order can be compared.
  Tracker::Get()->ScaleformPlayer = icons;
  zObjectiveScreen::Get()->scaleformPlayer = icons;

  PlayerTest::TestEnt* marker = Ent(0x950);
  ASSERT_NE(marker, nullptr);
  marker->GetMat()->pos = {0, 0, 15};
  // The test entity is made beside its handle: the handle is told of it, as
  // an activation would, so that the objective finds it by its uid.
  World::EntityHandleBase* markerHandle = marker->GetHandle();
  ASSERT_NE(markerHandle, nullptr);
  markerHandle->entity = marker;
  // Undoes the link when the test body ends, also when an ASSERT returns early, so the handle no
  // longer names the entity once TearDown starts.
  struct Forget {
    World::EntityHandleBase* h;
    ~Forget() { h->entity = nullptr; }
  } forget{markerHandle};

  const u32 objectiveHash = Util::g_rttidDataTable[Util::RTTID_Objective].wmlType;
  Tools::SchemaWriter ow(Vuva::kObjectiveRecord);
  auto objectiveRoot = ow.Root();
  // The objective's record embeds a whole icon record, whose base carries the objective's uid and
  // type hash. So the objective takes a slot and is placed like a plain icon.
  auto icon = objectiveRoot.Embed("icon");
  TestSupport::WriteBase(icon.Embed("base"), 0x960, objectiveHash, 0);
  icon.Set("Symbol", 2).Set("ShowDistanceText", 1).SetU64("AttachTo", 0x950);
  icon.Embed("DistAnim").Set("type", Vuva::eDistanceAnimTypes_NoAnim);
  objectiveRoot.Set("ObjectiveType", 0).Set("SuccessCountMax", 1).Set("Delay", 0);
  objectiveRoot.Set("AnnounceAdded", 1).Set("AnnounceCompleted", 1);
  objectiveRoot.PointText("ObjectiveText", "Reach the marker");
  objectiveRoot.PointText("HintText", "Turn around");
  auto* objective = Activate<zObjective>(Insert(0x960, objectiveHash, ow.Finish()));
  ASSERT_NE(objective, nullptr);
  objective->Setup();
  EXPECT_EQ(objective->target, marker) << "the record's AttachTo";

  const u32 boxHash = Util::g_rttidDataTable[Util::RTTID_UI_Flash_On_Screen_Text].wmlType;
  Tools::SchemaWriter bw(Vuva::kzUIFlashOnScreenTextAssetRecord);
  auto boxRoot = bw.Root();
  TestSupport::WriteBase(boxRoot.Embed("base"), 0x970, boxHash, eBaseFlag_Enabled);
  boxRoot.PointText("Text", "...");
  boxRoot.SetU64("scaleformPlayer", 0x21);
  auto* box = Activate<zUIFlashOnScreenText>(Insert(0x970, boxHash, bw.Finish()));
  ASSERT_NE(box, nullptr);
  box->Setup();
  ASSERT_EQ(box->textBoxPlayer, messages);

  Strings log;
  zEntEvent(objective, eEvent_Enable);
  ASSERT_EQ(objective->iconSlot.Data, 0);
  const Tracker::MovieClipData& clip = Clips(objective->iconSlot);
  // The marker walks from ahead of the camera to its right and behind it.
  const xVec3 path[] = {{0, 0, 15}, {4, 0, 15}, {8, 0, 12}, {12, 0, 4}, {6, 0, -10}};
  // Half the view is about 0.552 wide per unit of depth. For 4, 15 that gives 4 / 15 / 0.552 =
  // 0.483 of the 480 to the edge, or 232, so the clip stands at 480 - 232 = 248. For 8, 12 the
  // share is 1.21, past the edge, and the icon is held there.
  for (const xVec3& p : path) {
    marker->GetMat()->pos = p;
    objective->UpdateAndRender(1.0f / 60.0f);
    char line[96];
    // The distance counts sideways too: for 8, 12 it is the root of 208, about 14.4, written as
    // 14m.
    std::snprintf(line, sizeof line, "marker %g %g: clip %.0f %.0f arrow %d \"%s\"", p.x, p.z,
                  clip.Icon.displayObjOutStream.x, clip.Icon.displayObjOutStream.y, clip.CurrentArrowFrame,
                  clip.DistanceText);
    log.push_back(line);
  }
  zEntEvent(objective, zObjective::kEventSuccess);
  Step();

  Vuva::EventAny message(12);
  // The event carries the address of the text, not a copy, at 0 and the time in seconds at 4. A
  // static array keeps that address valid while the box may still read it.
  static const char kText[] = "Marker reached";
  message.SetU32(0, Platform::AddressToWord(kText));
  message.SetF32(4, 2.0f);
  zEntEvent(box, zUIFlashOnScreenText::kEventTextboxOn, &message);
  // The run that Movie started is ended first, so the box has to start the movie again and its
  // calls carry run number 2.
  messages->Stop(true);
  for (int i = 0; i < 8 && !messages->IsStopped(); ++i) {
    Step();
    messages->DoUpdate(1.0f / 60.0f);
  }
  // 180 frames are three seconds, longer than the message's two. Two seconds are 120 frames of
  // 1/60, and the box is expected to be gone at frame 121.
  for (int frame = 0; frame < 3 * 60; ++frame) {
    const bool was = box->boxVisible;
    box->Update(1.0f / 60.0f);
    Step();
    if (box->boxVisible != was) log.push_back(std::string(box->boxVisible ? "message shown" : "message hidden") +
                                              " at frame " + std::to_string(frame));
  }
  // The movies' calls are added after the run and grouped by movie, so their place in the list
  // says nothing about the frame they were made in.
  for (const std::string& c : Invokes("icons.gfx")) log.push_back("icons: " + c);
  for (const std::string& c : Invokes("box.gfx")) log.push_back("box: " + c);

  // The camera's left is +x: the marker moving to +x moves the clip left,
  // then pins it 64 from the left edge with the left arrow (frame 5), also
  // once the marker is behind. Frame 6 is Symbol 2 of the icons' set 3.
  const Strings expected = {
      "marker 0 15: clip 480 360 arrow 1 \"15m\"",
      "marker 4 15: clip 248 360 arrow 1 \"15m\"",
      "marker 8 12: clip 64 360 arrow 5 \"14m\"",
      "marker 12 4: clip 64 360 arrow 5 \"12m\"",
      "marker 6 -10: clip 64 360 arrow 5 \"11m\"",
      "message shown at frame 0",
      "message hidden at frame 121",
      "icons: 1 CreateIcon 0 6 0 \"\"",
      "icons: 1 CreateObjective 0 0 6 1 \"Reach the marker\" \"Turn around\"",
      "icons: 1 SetObjectiveState 0 0 1 0 1",
      "icons: 1 AnnounceObjective 0 0 1 0 0 1",
      "icons: 1 SetObjectiveState 0 0 2 1 1",
      "icons: 1 AnnounceObjective 0 0 0 0 1 0",
      "box: 2 ShowMessageBox \"Marker reached\"",
      "box: 2 HideMessageBox",
  };
  // Comparing the whole list checks the number and order of the entries as well as their text, so
  // an extra call fails too.
  EXPECT_EQ(log, expected);
}

}  // namespace
