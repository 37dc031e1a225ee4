// Test support of game entities and players: a scene with an animation pool
// and the player container, entity and player fixtures built from entity
// assets (with a model each), animation lists written with the schema
// writer over clips entered in the entity world, and the services around
// players recorded.
//
//   class MyTest : public PlayerTest::PlayerFixture {};
//   TEST_F(MyTest, X) {
//     TestPlayer* p = Player(0x100);
//     p->Init(p->asset); p->Reset();
//     EXPECT_TRUE(p->IsControlOn());
//   }
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEnt.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/AnimTestSupport.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace PlayerTest {

u32 RowHash(unsigned tid);

// A placement: turned by yaw about +Y, standing at pos.
inline xMat4x3 PlacedAt(const xVec3& pos, float yaw) {
  xMat4x3 m;
  xMat4x3Identity(&m);
  xMat3x3Euler(&m, yaw, 0, 0);
  m.pos = pos;
  return m;
}

struct EntRecipe {
  xVec3 pos{0, 0, 0};
  float yaw = 0.0f;
  u64 animList = 0;
  u64 model = 0;
};

// An entry of an animation list.
struct ListEntry {
  u64 anim = 0;
  bool randomize = false;
  bool autoToIdle = false;
  u32 matched = 0;
  int sounds = 0;
};

// A player of the test: no actions of its own.
// A player of the test: no actions of its own; keeps the hits it takes
// and, as the common player would, takes their damage off its hit points
// before the player's own bookkeeping.
class TestPlayer : public zNetPlayer {
 public:
  using zNetPlayer::zNetPlayer;
  void InitActions() override {}
  bool Damage(const zCombatDamageInfo& info) override {
    hits.push_back(info);
    if (combat) combat->currentHitPoints -= info.damageInfo.Damage;
    return zNetPlayer::Damage(info);
  }
  std::vector<zCombatDamageInfo> hits;
};

// An idle action with one looping state "Idle01"; current after every reset.
class IdleAction : public zPlayerAction {
 public:
  void AddTransitionsFrom(xAnimTable* t, const char* source, zPlayerActionCheck check, xAnimTransitionCallback cb,
                          u16 priority, float blend, u32 flags, u32 userFlags, SpecialActions) override {
    AddActionTransition(t, source, "Idle01", nullptr, check, cb, priority, blend, flags, userFlags);
  }
  u32 GetActionID() override { return 0; }
  void AddStates(xAnimTable* t) override;
  void AddActionTransitions(xAnimTable*) override {}
  void Reset() override { manager->SetCurrentAction(this); }
};

// A common player of the test: the idle action, its safe position as the
// good position, a capsule 2 high, and the player kind the test names; it
// is driven by the AI when its input says so or the test sets ai.
class TestCommonPlayer : public zNetCommonPlayer {
 public:
  using zNetCommonPlayer::zNetCommonPlayer;
  void InitActions() override;
  xVec3 GetGoodPos(int) override { return GetSafePos(); }
  float GetCapsuleHeight() const override { return 2.0f; }
  ePlayerName GetPlayerName() override { return name; }
  bool IsAI() const override { return ai || zNetCommonPlayer::IsAI(); }
  IdleAction idle;
  ePlayerName name = PLAYER_UNKNOWN;
  bool ai = false;
};

// A game entity built from its asset.
class TestEnt : public zEnt {
 public:
  using zEnt::zEnt;
};

class PlayerFixture : public TestSupport::AnimWorld {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Gives back the entities made here and their animation players; done
  // first by TearDown, and before any unload of the content they play.
  void ReleaseEntities();

  // The entity asset blob of uid.
  std::vector<u8> EntBlob(u64 uid, const EntRecipe& recipe);
  // A game entity on its asset with a model, zEntInit with collision type 4.
  TestEnt* Ent(u64 uid, const EntRecipe& recipe = {});
  // A player on its asset with a model (not initialised), entry index of
  // the container.
  TestPlayer* Player(u64 uid, const EntRecipe& recipe = {}, bool inContainer = true);
  // A common player on its asset with a model, in the container, with its
  // table, initialised (collision type 16: a frame and velocity) and reset,
  // with a combat state of hp of max.
  TestCommonPlayer* CommonPlayer(u64 uid, float hp = 100.0f, float max = 100.0f, const EntRecipe& recipe = {});
  // A clip entered in the entity world under uid.
  void AnimClip(u64 uid, float duration = 1.0f);
  // An animation list entered and activated under uid.
  zAnimList* List(u64 uid, const std::vector<ListEntry>& entries);
  // The names of the table's state list, joined by spaces.
  static std::string StateNames(const xAnimTable* t);

  std::unique_ptr<zScene> scene;
  std::vector<std::unique_ptr<zCombat>> combats;
  zPlayerContainer container;
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  TestSupport::ScopedFix listFix{Util::RTTID_Reserved66, &Schema::FixRoutine<Vuva::kAnimListRecord>};
  TestSupport::ScopedCreate listCreate{Util::RTTID_Reserved66, &CreateList};

  // An entity of class T on its asset with a model, deleted at tear-down.
  template <class T>
  T* Make(u64 uid, const EntRecipe& recipe);

 private:
  static World::Entity* CreateList(World::EntityHandleBase* h, void* asset);
  std::vector<xEnt*> ents_;
};

template <class T>
T* PlayerFixture::Make(u64 uid, const EntRecipe& recipe) {
  World::EntityHandleBase* h = Insert(uid, RowHash(Util::RTTID_TriggerEnt), EntBlob(uid, recipe));
  auto* e = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) T(h);
  e->asset = static_cast<const Vuva::xEntAsset*>(mgr->FindAsset(uid));
  e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  ents_.push_back(e);
  return e;
}

}  // namespace PlayerTest
