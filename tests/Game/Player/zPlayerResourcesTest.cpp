// Player resources: the scene-to-kind mapping from the settings file, the
// current scene, kind look-ups by tag, the player package loaded above a
// watermark level of its own with the player created there and freed with
// it; the menu player: its idle-only table, its action after resets, its hit
// points, falling and flying.
#include "Game/Player/zPlayerResources.h"

#include "Core/x/xstransvc.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zMenuPlayer.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zJORVPlayer.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Settings text fills a scene table, and the tests either query that table or walk a scene through
// the whole sequence: set the next scene, prepare, load, step until loaded, create the players,
// add them. The table, the chosen scene and the loaded level are global state, so the fixtures
// reset them before and after each test. Loading goes to a scripted pack source that records its
// calls. The menu player's tests take their player from the same sequence. Scene ids are four
// characters packed into a u32, the first in the highest byte: 0x53, 0x43, 0x30, 0x31 is "SC01".
constexpr u32 SC01 = 0x53433031;
constexpr u32 SC02 = 0x53433032;
constexpr u32 MNUS = 0x4D4E5553;

// Reads settings text with the player resources' mapping reader.
void ReadMapping(std::string text) {
  // The text is taken by value because the parser gets a writable buffer. The parsed settings are
  // destroyed before any look-up, so the mapping has to keep what it needs itself.
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zPlayerResourcesParseScenePlayerMapping(ini);
  xIniDestroy(ini);
}

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override { zPlayerResourcesReset(); }
  // Restores the two globals that steer GetCurrentSceneID along with the table, as later tests in
  // the same process would see them.
  void TearDown() override {
    zPlayerResourcesReset();
    globals.showMenuOnBoot = false;
    globals.sceneStartID = 0;
  }
};

TEST_F(MappingTest, TheFirstKnownTagOfALineCounts) {
  // Scene ids match without regard to case, and a tag may follow the id with no space, as in
  // SC02plyx. The third line names SC01 again but changes nothing: its count stays 1 and its kind
  // stays 0.
  ReadMapping(
      "ScenePlayerMapping = sc01 xxxx PLYD PLYX\n"
      "ScenePlayerMapping = SC02plyx\n"
      "ScenePlayerMapping = sc01 plyx\n"
      "ScenePlayerMappingDefault = PLYD\n");
  EXPECT_EQ(GetScenePlayerCount(SC01), 1);
  EXPECT_EQ(GetPlayerTagIdx(SC01, 0), 0) << "xxxx skipped, PLYD counts, PLYX after it does not";
  EXPECT_EQ(GetPlayerTagIdx(SC02, 0), 1);
  EXPECT_EQ(GetPlayerTagIdx(SC01, 1), -1);
  // The entry returned is the default's own, with its own sceneID, and not a copy carrying the id
  // asked for.
  EXPECT_EQ(GetSceneEntry(0x41424344).sceneID, 0x44464C54u) << "a scene without a line takes the default";
  EXPECT_EQ(GetPlayerTagIdx(0x41424344, 0), 0);
}

TEST_F(MappingTest, WithoutLinesAndAnEmptyDefaultNoSceneHasAPlayer) {
  ReadMapping("Other = 1\n");
  for (u32 scene : {SC01, MNUS, 0u}) EXPECT_EQ(GetScenePlayerCount(scene), 0);
  // Preparing and creating must also cope with a scene that has no player, leaving slot 0 null.
  zPlayerResourcesSetNextScene(SC01);
  zPlayerResourcesScenePrepare();
  zPlayerResourcesCreatePlayers();
  EXPECT_EQ(zPlayerResourcesCreatedPlayer(0), nullptr);
}

TEST_F(MappingTest, LinesBeyondTheTableAndCutTextAreIgnored) {
  std::string text;
  // Writes S100 to S181. The table holds 80 lines, so i = 79, S179, is the last one kept, and S180
  // and S181 are dropped.
  for (int i = 0; i < 82; ++i) text += "ScenePlayerMapping = S" + std::to_string(100 + i) + " PLYX\n";
  // A scene id cut off after two characters.
  text += "ScenePlayerMapping = ab\n";
  TestSupport::ReportCapture reports;
  ReadMapping(text);
  EXPECT_EQ(GetPlayerTagIdx(0x53313739, 0), 1);  // "S179", the 80th line
  EXPECT_EQ(GetScenePlayerCount(0x53313830), 0) << "the 81st line is ignored";
  EXPECT_TRUE(reports.Has("ignored")) << reports.text();

  zPlayerResourcesSceneEntry e{};
  // Three of a tag's four letters, handed straight to the entry parser, which must stop at the end
  // of the string.
  zPlayerResourcesParseScenePlayerMappingEntry(" PLY", e);
  EXPECT_EQ(e.playerCount, 0) << "text ending inside a tag";
}

TEST_F(MappingTest, TheCurrentSceneAndKindsByTag) {
  // The three sources are set from weakest to strongest: the start scene, then the menu flag that
  // overrides it, then an explicit next scene that overrides both.
  globals.sceneStartID = SC02;
  EXPECT_EQ(GetCurrentSceneID(), SC02);
  globals.showMenuOnBoot = true;
  EXPECT_EQ(GetCurrentSceneID(), MNUS);
  zPlayerResourcesSetNextScene(SC01);
  EXPECT_EQ(GetCurrentSceneID(), SC01);

  struct Case {
    u32 tag;
    int kind;
  };
  // Kinds 0 and 1 are PLYD and PLYX; an unknown tag gives -1, while tag 0 is a kind of its own, 2.
  for (const Case c : {Case{0x504C5958, 1}, Case{0x504C5944, 0}, Case{0x41424344, -1}, Case{0, 2}})
    EXPECT_EQ(zPlayerResourcesGetPlayerTypeIndexFromPlayerTag(c.tag), c.kind) << c.tag;
}

// Packs that load after a number of steps, with every load and unload
// recorded: the game core's pack service takes them from here.
class PackLoads : public xSTPackSource {
 public:
  // Registers itself for its whole lifetime, so there should be one at a time: the destructor
  // clears the source whoever set it.
  PackLoads() { xSTSetPackSource(this); }
  ~PackLoads() override { xSTSetPackSource(nullptr); }
  bool Holds(const char*) override { return true; }
  bool Load(u32, int, const char* name) override {
    calls.push_back("load " + std::string(name));
    stepsLeft = steps;
    return true;
  }
  // With steps = 2 the first call leaves 1 and answers false, the second reaches 0 and answers
  // true.
  bool Loaded(u32, int) override { return --stepsLeft <= 0; }
  int Contents(u32, int, World::EntityHandleBase* const**) override { return 0; }
  void Unload(u32 id, int) override { calls.push_back("unload " + std::to_string(id)); }
  std::vector<std::string> calls;
  int steps = 2;
  int stepsLeft = 0;
};

class ResourcesTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerResourcesReset();
  }
  // The order matters: entities go first, then the level, and only if one is open, as a depth of
  // -1 means none. The base fixture tears down last.
  void TearDown() override {
    // The animation players read the states of the content the unload frees.
    ReleaseEntities();
    if (zPlayerResourcesGetPlayerMemDepth() >= 0) zPlayerResourcesUnloadQEB();
    zPlayerResourcesReset();
    PlayerFixture::TearDown();
  }
  // Loads the scene's player content, creates and adds the player.
  zNetPlayer* EnterScene(u32 scene) {
    zPlayerResourcesSetNextScene(scene);
    zPlayerResourcesScenePrepare();
    zPlayerResourcesLoadQEB(scene);
    // The count bounds the wait, so a pack that never finishes fails the test instead of hanging
    // it.
    int steps = 0;
    while (!zPlayerResourcesLoadQEBStep(scene) && steps < 10) ++steps;
    zPlayerResourcesCreatePlayers();
    zPlayerResourcesAddPlayers();
    // Null when the scene has no player or its kind could not create one.
    return container[0];
  }
  // As a member it outlives TearDown, so the unload there still reaches this source.
  PackLoads packs;
};

TEST_F(ResourcesTest, AKindWithoutACreationFunctionCreatesNoPlayer) {
  ReadMapping("ScenePlayerMapping = SC01 PLYX\n");
  EXPECT_EQ(EnterScene(SC01), nullptr) << "the exercise player is the fitness layer's to register";
}

TEST_F(ResourcesTest, ThePlayerLivesAboveItsOwnMarkAndGoesWithIt) {
  ReadMapping("ScenePlayerMapping = SC01 PLYX\n");
  // Has to come before EnterScene, which creates the player on the way.
  zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
  zNetPlayer* p = EnterScene(SC01);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(packs.calls, (std::vector<std::string>{"load /jorv/global_scenes/players/plyx"}));
  EXPECT_GE(zPlayerResourcesGetPlayerMemDepth(), 0);
  EXPECT_TRUE(globals.playerLoaded);
  EXPECT_EQ(globals.playerTag[0], kPlayerTagExercise);
  EXPECT_EQ(p->GetPlayerName(), PLAYER_KWOB_EXERCISE);
  EXPECT_EQ(p->viewportIndex, 0);
  zPlayerResourcesAddPlayers();
  EXPECT_EQ(container.numPlayers, 1) << "added once";
  // The player's block belongs to the player level.
  const int level = zPlayerResourcesGetPlayerMemDepth();
  const xMemWatermark::Block* block = memWatermark->FindBlock(p);
  bool inLevel = false;
  // Walks the blocks of the player's level to show that the one holding p is in that list, and not
  // merely allocated somewhere.
  for (const xMemWatermark::Block* b = memWatermark->watermarks[level].blockPtr; b; b = b->next) inLevel |= b == block;
  EXPECT_TRUE(inLevel);

  zPlayerResourcesUnloadQEB();
  EXPECT_EQ(packs.calls.back(), "unload " + std::to_string(kPlayerTagExercise));
  EXPECT_EQ(zPlayerResourcesGetPlayerMemDepth(), -1);
  EXPECT_EQ(container.numPlayers, 0);
  EXPECT_FALSE(globals.playerLoaded);
  // p dangles by now; the check uses its address only and must not read through it.
  EXPECT_FALSE(memWatermark->IsOwned(p)) << "the player's memory went with its level";
}

TEST_F(ResourcesTest, ASceneWithoutAPlayerLoadsNothing) {
  ReadMapping("ScenePlayerMapping = SC01 PLYX\n");
  EXPECT_EQ(EnterScene(SC02), nullptr);
  EXPECT_TRUE(packs.calls.empty());
  // Unloading with nothing loaded must not send the pack source an unload either.
  zPlayerResourcesUnloadQEB();
  EXPECT_TRUE(packs.calls.empty()) << "no kind counts as loaded";
}

// --- The menu player -----------------------------------------------------------------------------

// A human input whose fly buttons and stick the test sets.
class FlyInput : public zPlayerInputHuman {
 public:
  bool FlyCheatBoost() override { return boost; }
  bool FlyCheatUp() override { return up; }
  bool FlyCheatDown() override { return false; }
  // Gives the same magnitude for whichever stick is asked.
  float GetStickMag(int, PadType) override { return magnitude; }
  bool boost = false;
  bool up = false;
  float magnitude = 0.0f;
};

class MenuPlayerTest : public ResourcesTest {
 protected:
  zMenuPlayer* Menu() {
    scene->sceneID = MNUS;
    ReadMapping("ScenePlayerMapping = MNUS PLYD\n");
    // The cast yields null if the scene created no player or one of another class; callers assert
    // on that.
    auto* p = dynamic_cast<zMenuPlayer*>(EnterScene(MNUS));
    if (!p) return nullptr;
    // The placed player's asset and model.
    PlayerTest::TestPlayer* placed = Player(0x100, {.pos = {0, 5, 0}}, false);
    // The player borrows the placed player's model. Model, base type and animation table are in
    // place before Init, and the reset comes last.
    p->jqModel.data = placed->jqModel.data;
    p->baseType = Util::RTTID_PlayerJQ;
    p->playerAnimTable = p->CreateAnimTable();
    p->Init(placed->asset);
    zPlayerReset(p);
    return p;
  }
};

TEST_F(MenuPlayerTest, OnlyIdleExistsAndIsCurrentAfterEveryReset) {
  zMenuPlayer* p = Menu();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(StateNames(p->playerAnimTable), "Idle01");
  const xAnimState* idle = p->playerAnimTable->StateList;
  EXPECT_EQ(idle->Flags, kAnimStateEndLoop);
  EXPECT_EQ(idle->UserFlags, 0x2000000u);
  EXPECT_EQ(p->GetPlayerName(), PLAYER_MENU);
  // Each pass checks the state a reset left behind: the first the one made in Menu, the later ones
  // a reset that follows a frame of updating.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p->actionManager.GetCurrentActionID(), 0u);
    EXPECT_STREQ(p->jqModel.data->Anim->Single[0].State->Name, "Idle01");
    zPlayerUpdate(p, scene.get(), 1.0f / 60.0f);
    zPlayerReset(p);
  }
  for (u32 id = 1; id <= 8; ++id) EXPECT_NE(p->actionManager.Get(id), nullptr) << "placeholder " << id;
  EXPECT_FALSE(p->IsControlOn()) << "the menu scene holds control";
}

TEST_F(MenuPlayerTest, WithoutACombatAssetOneHitPointOfOne) {
  zMenuPlayer* p = Menu();
  ASSERT_NE(p, nullptr);
  // A template built without assets falls back to one hit point.
  zPlayerTemplate t(nullptr, nullptr);
  EXPECT_FLOAT_EQ(t.combatParams.hitPoints, 1.0f);
  p->m_playerTemplate = &t;
  zCombat combat;
  p->combat = &combat;  // as the combat system attaches one
  p->TakeTemplateHitPoints();
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 1.0f);
  EXPECT_FLOAT_EQ(p->GetMaxHitPoints(), 1.0f);
  // The combat object and the template live on this test's stack while the player outlives it, so
  // both are detached before they go out of scope.
  p->combat = nullptr;
  p->m_playerTemplate = nullptr;
}

TEST_F(MenuPlayerTest, StandsOnTheFloorFallsInTheAirAndFlies) {
  zMenuPlayer* p = Menu();
  ASSERT_NE(p, nullptr);
  scene->gravity = 30.0f;
  ASSERT_NE(p->frame, nullptr);
  // Every component starts non-zero, so the zeros below show that AbsControl stops a player on the
  // floor.
  p->frame->vel = {1, 2, 3};
  p->SetFloorCollision();
  p->AbsControl(0, 0, 0.1f);
  EXPECT_FLOAT_EQ(p->frame->vel.x, 0.0f);
  EXPECT_FLOAT_EQ(p->frame->vel.y, 0.0f);
  EXPECT_FLOAT_EQ(p->frame->vel.z, 0.0f);

  p->zPlayerFlags &= ~kPlayerFloorCollision;
  // Two steps of 0.1 s from rest under gravity 30: -3 after the first, -6 after the second.
  p->AbsControl(0, 0, 0.1f);
  p->AbsControl(0, 0, 0.1f);
  EXPECT_FLOAT_EQ(p->frame->vel.y, -6.0f) << "falls under the scene's gravity";

  FlyInput input;
  input.magnitude = 1.0f;
  input.boost = true;
  input.up = true;
  p->playerInput = &input;
  p->cheatMode = true;
  // Half a second at 40 units a second gives 20, both along x from the first argument and upwards
  // from the up button.
  p->AbsControl(1, 0, 0.5f);
  EXPECT_FLOAT_EQ(p->frame->dpos.x, 20.0f) << "40 units a second with boost";
  EXPECT_FLOAT_EQ(p->frame->dpos.y, 20.0f);
  EXPECT_FLOAT_EQ(p->GetMat()->at.x, 1.0f) << "turned to face the way it flies";
  input.boost = false;
  p->AbsControl(0, 1, 0.5f);
  // Without boost the speed is 10 units a second, so half a second gives 5, now along z from the
  // second argument.
  EXPECT_FLOAT_EQ(p->frame->dpos.z, 5.0f);
  // The input is a local object, so the player must let go of it before the test returns.
  p->playerInput = nullptr;
  p->cheatMode = false;
}

}  // namespace
