// A scene from packs written with the tools: a player trigger across the
// placed player's path whose "EnterAny" and "ExitAny" links count on two
// counters. The game's frames walk the player through it; each counter
// ends at one. A script the trigger runs aims an entry at "this player",
// and it reaches the player that crossed.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zTrigger.h"
#include "tests/Game/Scene/PlacedPlayerScene.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"

#include <gtest/gtest.h>

namespace TriggerDemoTest {

constexpr u64 kTrigger = 0x2200, kEntered = 0x2201, kLeft = 0x2202, kScript = 0x2203;

std::vector<u8> Counter(u64 uid) {
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("Counter"), 1);
  root.Set("Value", 0);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// A box 2 wide across the path from x = 1 to x = 9 at z = 2.
std::vector<u8> Gate() {
  TriggerTest::TriggerRecipe r;
  r.uid = kTrigger;
  r.Box({5, 1, 2}, {2, 4, 4});
  r.links = {TestSupport::LinkRecipe(eTriggerEvent_EnterAny, eEvent_Increment, kEntered),
             TestSupport::LinkRecipe(eTriggerEvent_ExitAny, eEvent_Increment, kLeft),
             TestSupport::LinkRecipe(eTriggerEvent_EnterAny, zScriptEvents::Run, kScript)};
  return TriggerTest::TriggerBlob(r);
}

class TriggerDemo : public PlacedPlayerTest::PlacedPlayer {
 protected:
  Tools::PackRecipe ScenePacks() const override {
    return PlacedPlayerTest::Packs(1, 0, {},
                                   {SceneTest::PackBlob(kTrigger, "TriggerJQ", Gate()),
                                    SceneTest::PackBlob(kEntered, "Counter", Counter(kEntered)),
                                    SceneTest::PackBlob(kLeft, "Counter", Counter(kLeft)),
                                    SceneTest::PackBlob(kScript, "Script", TriggerTest::ThisPlayerScriptBlob(kScript, zEntEvents::ControlOff))});
  }
  static int CountOf(u64 uid) {
    auto* c = dynamic_cast<xCounter*>(zSceneFindObject(uid));
    return c ? c->GetCount(0) : -1;
  }
};

TEST_F(TriggerDemo, APlayerWalkedThroughATriggerCountsOneEntryAndOneExit) {
  ASSERT_TRUE(Enter());
  auto* player = dynamic_cast<zNetPlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr);
  auto* gate = dynamic_cast<zTrigger*>(zSceneFindObject(kTrigger));
  ASSERT_NE(gate, nullptr) << "the pack's trigger is a scene object";
  ASSERT_NE(gate->listEntry, nullptr) << "listed at the scene's set-up";
  ASSERT_EQ(CountOf(kEntered), 0);
  ASSERT_EQ(CountOf(kLeft), 0);
  ASSERT_TRUE(player->IsControlOn());

  // The player starts at (1, 0, 2) and walks along +x, half a unit a frame.
  bool wasInside = false;
  for (float x = 1.0f; x <= 9.0f; x += 0.5f) {
    player->GetMat()->pos = xVec3{x, 0, 2};
    zGameLoopBody();
    wasInside |= (gate->listEntry->entered & 0x40) != 0;
  }
  EXPECT_TRUE(wasInside) << "the player's bit was set while it stood inside";
  EXPECT_EQ(CountOf(kEntered), 1);
  EXPECT_EQ(CountOf(kLeft), 1);
  EXPECT_FALSE(player->IsControlOn()) << "the script's entry for \"this player\" reached it";
  EXPECT_EQ(gThisPlayer, 0u);
}

}  // namespace TriggerDemoTest
