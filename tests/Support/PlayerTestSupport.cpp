/*
 * Builds entities, players and animation lists for tests by writing asset records, entering them
 * in the entity world and constructing objects on them. SetUp points the game's globals at the
 * fixture's own scene and container, which the objects then work against, and TearDown clears
 * those globals before the scene goes. Entities come from Make, which records them for
 * ReleaseEntities. Player leaves initialisation to the test, while CommonPlayer carries it through
 * to a reset player with hit points.
 */
#include "tests/Support/PlayerTestSupport.h"

#include "Core/x/xAnimTable.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputPadMgr.h"

namespace PlayerTest {

u32 RowHash(unsigned tid) { return Util::g_rttidDataTable[tid].wmlType; }

void PlayerFixture::SetUp() {
  AnimWorld::SetUp();
  scene = std::make_unique<zScene>();
  xAnimPoolInit(&scene->mempool, 8, 1, 0x1, 0);
  globals.sceneCur = scene.get();
  container.empty();
  globals.players = &container;
  // The players live in a running game (the game state starts as dead).
  gGameState = Vuva::eState_Game_Playing;
}

void PlayerFixture::ReleaseEntities() {
  for (xEnt* e : ents_) {
    // The animation player is reached through the entity's model, so it has to be given back
    // before the entity is deleted.
    if (e->jqModel.data && e->jqModel.data->Anim) xAnimPoolFree(e->jqModel.data->Anim);
    Memory::Delete(Memory::GlobalHeap, e);
  }
  // Emptied so that a test may release early and TearDown's own call then finds nothing to delete
  // twice.
  ents_.clear();
}

void PlayerFixture::TearDown() {
  // Runs while the scene still exists, since the animation players go back to a pool set up in its
  // mempool.
  ReleaseEntities();
  gGameState = Vuva::eState_Game_Dead;
  zPlayerInputNS::padManager.ResetForTests();
  globals.sceneCur = nullptr;
  globals.players = nullptr;
  globals.NoSoundFX = false;
  // Undoes the TakeDamage that CommonPlayer switches on, so it does not carry over into the next
  // test.
  globals.settings = {};
  scene.reset();
  AnimWorld::TearDown();
}

std::vector<u8> PlayerFixture::EntBlob(u64 uid, const EntRecipe& e) {
  Tools::SchemaWriter w(Vuva::kxEntAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, RowHash(Util::RTTID_TriggerEnt), 1);
  root.Set("flags", eEntFlag_Visible).SetU64("animListHolderID", e.animList);
  for (u32 i = 0; i < 3; ++i) root.Set("Scale", 1.0, i);
  root.Set("Pos", e.pos.x, 0).Set("Pos", e.pos.y, 1).Set("Pos", e.pos.z, 2).Set("Orientation", e.yaw, 0);
  root.Embed("modelInstance").SetU64("modelPrototypeID", e.model);
  return w.Finish();
}

TestEnt* PlayerFixture::Ent(u64 uid, const EntRecipe& recipe) {
  TestEnt* e = Make<TestEnt>(uid, recipe);
  xMat4x3 m;
  xMat4x3Identity(&m);
  // The matrix passed is plain identity; the recipe's position and yaw are found only in the
  // asset.
  zEntInit(e, e->asset, m, 4);
  return e;
}

TestPlayer* PlayerFixture::Player(u64 uid, const EntRecipe& recipe, bool inContainer) {
  TestPlayer* p = Make<TestPlayer>(uid, recipe);
  p->baseType = Util::RTTID_PlayerJQ;
  // Read before PushBack raises the count, so the index matches the slot: 0 for the first player,
  // 1 for the second. A player kept out of the container also gets 0.
  p->playerIndex = inContainer ? container.numPlayers : 0;
  if (inContainer) container.PushBack(p);
  return p;
}

void IdleAction::AddStates(xAnimTable* t) {
  // The name must stay equal to the target in IdleAction::AddTransitionsFrom, which refers to this
  // state by its string.
  NewState(t, "Idle01", kAnimStateEndLoop, 0, 1.0f, nullptr, 0.0f, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, 0);
}

void TestCommonPlayer::InitActions() {
  // A repeated call returns here, so the idle action is not added a second time.
  if (actionManager.actionList) return;
  actionManager.Init(10);
  actionManager.Add(this, &idle);
}

TestCommonPlayer* PlayerFixture::CommonPlayer(u64 uid, float hp, float max, const EntRecipe& recipe) {
  TestCommonPlayer* p = Make<TestCommonPlayer>(uid, recipe);
  p->baseType = Util::RTTID_PlayerJQ;
  p->playerIndex = container.numPlayers;
  container.PushBack(p);
  p->playerAnimTable = p->CreateAnimTable();
  p->Init(p->asset);
  combats.push_back(std::make_unique<zCombat>());
  // The fixture owns the combat state through a unique_ptr, so this pointer stays good when the
  // vector grows, and also while ReleaseEntities deletes the player.
  p->combat = combats.back().get();
  p->combat->currentHitPoints = hp;
  p->combat->maximumHitPoints = max;
  globals.settings.TakeDamage = 1;
  p->Reset();
  // Comes after Reset so that the hit points asked for are the last ones set. Nothing here checks
  // hp against max.
  p->SetCurHitPoints(hp);
  return p;
}

void PlayerFixture::AnimClip(u64 uid, float duration) {
  Insert(uid, RowHash(Util::RTTID_ComboAnimBlob),
         Tools::WriteComboAnim(TestSupport::RampClip(1, {0, 0, 0}, {1, 0, 0}, duration, 10)));
}

World::Entity* PlayerFixture::CreateList(World::EntityHandleBase* h, void* asset) {
  return Vuva::AnimList::Create(h, static_cast<Vuva::AnimList*>(asset));
}

zAnimList* PlayerFixture::List(u64 uid, const std::vector<ListEntry>& entries) {
  Tools::SchemaWriter w(Vuva::kAnimListRecord);
  auto nodes = w.Root().Point("EntryList", static_cast<u32>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& e = entries[i];
    nodes[i].SetU64("Anim", e.anim).Set("Randomize", e.randomize).Set("AutoToIdle", e.autoToIdle);
    nodes[i].Set("MatchedPlayerState", e.matched);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].sounds == 0) continue;
    auto sounds = nodes[i].Point("Sounds", static_cast<u32>(entries[i].sounds));
    // Sounds start 0.1 apart and last 0.05: three of them run 0 to 0.05, 0.1 to 0.15 and 0.2 to
    // 0.25.
    for (int k = 0; k < entries[i].sounds; ++k) sounds[k].Set("StartTime", 0.1 * k).Set("EndTime", 0.1 * k + 0.05);
  }
  return Activate<zAnimList>(Insert(uid, RowHash(Util::RTTID_Reserved66), w.Finish()));
}

std::string PlayerFixture::StateNames(const xAnimTable* t) {
  std::string s;
  // Names follow the order of the table's linked list; a null table or an empty list gives an
  // empty string.
  for (const xAnimState* st = t ? t->StateList : nullptr; st; st = st->Next) s += (s.empty() ? "" : " ") + std::string(st->Name);
  return s;
}

}  // namespace PlayerTest
