// Real players in the game's player container for tests of what the game
// asks of its players (how many, the player at an index, its index,
// viewport, input and position): the fixture's container is the game
// globals' while it lives, and the one before comes back after.
//
//   TestSupport::ScenePlayers scenePlayers;
//   TestSupport::StandingPlayer body({1, 0, 2});
//   scenePlayers.Add(body, /*viewport*/ 0, &pad);   // player 0, reading pad
//   body.viewportIndex = -1;                         // later: no viewport
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <vector>

namespace TestSupport {

// A player standing at a place with a model of its own: no actions, no
// asset, in no scene's resources.
class StandingPlayer : public zNetPlayer {
 public:
  explicit StandingPlayer(const xVec3& at = {0, 0, 0}) : zNetPlayer(nullptr) {
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = at;
    jqModel.data = &model;
  }
  ~StandingPlayer() override { jqModel.data = nullptr; }
  StandingPlayer(const StandingPlayer&) = delete;
  StandingPlayer& operator=(const StandingPlayer&) = delete;
  void InitActions() override {}

  World::xJQModel model;
};

class ScenePlayers {
 public:
  ScenePlayers() : previous_(globals.players) { globals.players = &container; }
  ~ScenePlayers() { globals.players = previous_; }
  ScenePlayers(const ScenePlayers&) = delete;
  ScenePlayers& operator=(const ScenePlayers&) = delete;

  // The player becomes the container's next one: its index is its slot, it
  // looks through viewport (-1: none) and reads input.
  template <class Player>
  Player& Add(Player& player, int viewport = 0, zPlayerInput* input = nullptr) {
    player.playerIndex = container.numPlayers;
    player.viewportIndex = viewport;
    player.playerInput = input;
    container.PushBack(&player);
    return player;
  }

  zPlayerContainer container;

 private:
  zPlayerContainer* previous_;
};

// More players than the game's container holds, for code written for
// several (two-player cameras, rumble over viewports, portal markers): the
// list is lent to the container's queries (zPlayerCount, zPlayerAt) while the
// object lives; the test fills and empties it as it likes.
//
//   TestSupport::LentPlayers players;
//   players.list = {&a, &b};   // zPlayerCount() == 2, zPlayerAt(1) == &b
class LentPlayers {
 public:
  LentPlayers() { zPlayerLendList(&list); }
  ~LentPlayers() { zPlayerLendList(nullptr); }
  LentPlayers(const LentPlayers&) = delete;
  LentPlayers& operator=(const LentPlayers&) = delete;

  std::vector<zNetPlayer*> list;
};

}  // namespace TestSupport
