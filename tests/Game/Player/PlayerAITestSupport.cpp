/*
 * Builds the world that tests of AI-driven players run in and takes it apart again in dependency
 * order. SetUp starts the services first and then makes `ai`, whose condition and action builders
 * serve the node helpers, so those helpers work only between SetUp and TearDown. The fixture keeps
 * each built node together with its record bytes, and TearDown gives the nodes back before the
 * player that owns the builders exits.
 */
#include "tests/Game/Player/PlayerAITestSupport.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTFactory.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerAI.h"

#include <cstring>

namespace PlayerAITest {

void AIWorld::SetUp() {
  PlayerFixture::SetUp();
  zBTFactory::SceneInit();
  // The base fixture's stand-ins give way (a held slot refuses a second holder).
  zServices::Register(static_cast<zPathFinderServices*>(nullptr));
  zServices::Register(static_cast<zPathFinderServices*>(&finders));
  // A static that outlives the test, so it is set here and again in TearDown; a test that changes
  // it cannot affect the next one.
  zPlayerAI::follow = true;
  ai = AIPlayer(0x900, {0, 0, 0}, pad);
}

void AIWorld::TearDown() {
  for (zBTAction* a : actions_) ai->playerAI.actions.Destroy(a);
  for (zBTCondition* c : conditions_) ai->playerAI.conditions.Destroy(c);
  ai->playerAI.Exit();
  // `ai` stands outside the container and has exited above; this loop reaches the players inside
  // it, and the cast passes over other entries.
  for (int i = 0; i < container.numPlayers; ++i)
    if (auto* p = dynamic_cast<zNetCommonPlayer*>(container[i])) p->playerAI.Exit();
  zServices::Register(static_cast<zPathFinderServices*>(nullptr));
  zPlayerAI::follow = true;
  zBTFactory::SceneExit();
  PlayerFixture::TearDown();
}

PlayerTest::TestCommonPlayer* AIWorld::AIPlayer(u64 uid, xVec3 pos, zPlayerInputAI& input) {
  PlayerTest::EntRecipe recipe;
  recipe.pos = pos;
  auto* p = Make<PlayerTest::TestCommonPlayer>(uid, recipe);
  DriveByAI(p, pos, input);
  return p;
}

void AIWorld::DriveByAI(zNetCommonPlayer* p, xVec3 pos, zPlayerInputAI& input) {
  p->baseType = Util::RTTID_PlayerJQ;
  p->playerAnimTable = p->CreateAnimTable();
  p->Init(p->asset);
  combats.push_back(std::make_unique<zCombat>());
  p->combat = combats.back().get();
  p->combat->currentHitPoints = p->combat->maximumHitPoints = 100.0f;
  p->Reset();
  p->SetPlayerInput(&input);
  // Written after Init and Reset, so neither can leave the player anywhere but at pos.
  p->GetMat()->pos = pos;
}

PlayerTest::TestCommonPlayer* AIWorld::Human(u64 uid, xVec3 pos) {
  PlayerTest::EntRecipe recipe;
  recipe.pos = pos;
  PlayerTest::TestCommonPlayer* p = CommonPlayer(uid, 100.0f, 100.0f, recipe);
  p->GetMat()->pos = pos;
  p->lastSupportedPos = pos;
  return p;
}

zBTCondition* AIWorld::Condition(const char* type, std::vector<u8> record) {
  records_.push_back(std::make_unique<std::vector<u8>>(std::move(record)));
  // An empty record becomes a null pointer. Otherwise rec points into a heap-held vector, so it
  // stays valid when records_ grows.
  auto* rec = records_.back()->empty() ? nullptr : reinterpret_cast<Vuva::ConditionBase*>(records_.back()->data());
  zBTCondition* c = ai->playerAI.conditions.Build(static_cast<int>(xStrHash(type)), rec);
  c->Setup(rec);
  conditions_.push_back(c);
  return c;
}

zBTAction* AIWorld::Action(const char* type, std::vector<u8> record) {
  records_.push_back(std::make_unique<std::vector<u8>>(std::move(record)));
  auto* rec = records_.back()->empty() ? nullptr : reinterpret_cast<Vuva::ActionBase*>(records_.back()->data());
  // Unlike a condition, the action is handed back without a Setup call.
  zBTAction* a = ai->playerAI.actions.Build(static_cast<int>(xStrHash(type)), rec);
  actions_.push_back(a);
  return a;
}

std::vector<u8> AIWorld::Word(s32 v) {
  BE<s32> be = v;
  std::vector<u8> out(sizeof be);
  std::memcpy(out.data(), &be, sizeof be);
  return out;
}

std::vector<u8> AIWorld::Float(float v) {
  BE<float> be = v;
  std::vector<u8> out(sizeof be);
  std::memcpy(out.data(), &be, sizeof be);
  return out;
}

}  // namespace PlayerAITest
