// What the game's frame, scenes, rumble and two-player cameras still ask of
// the players through a hook; everything else calls the player container
// (zPlayerCount, zPlayerAt) and the players themselves. The frame's bodies
// drive the game's own players (zNetPlayer); the others are what the game
// sees while no owner has registered one.
//
//   zServices::Register(static_cast<zPlayerServices*>(&myPlayers));
//   zServices::PlayerFrame().PlayerUpdate(player, scene, dt);
#pragma once

#include "Platform/Types.h"

struct xIniFile;
struct xVec3;
struct zScene;
struct zPlayerContainer;
class zNetPlayer;
class zPlayerInput;

// Players, their controller ports and combat.
class zPlayerServices {
 public:
  virtual ~zPlayerServices() = default;
  virtual void ParseScenePlayerMapping(const xIniFile* /*ini*/) {}  // "ScenePlayerMapping"
  // A player's viewport index (-1 for none) and the input it reads.
  virtual int ViewportIndex(const zNetPlayer* /*player*/) { return -1; }
  virtual zPlayerInput* PlayerInput(const zNetPlayer* /*player*/) { return nullptr; }
  // The scene's players (the player container): how many there are and
  // player i (null when none).
  virtual int PlayerCount() { return 0; }
  virtual zNetPlayer* Player(int /*index*/) { return nullptr; }
  // The player resources' part of a scene: the watermark level they own (-1
  // for none), loading the scene's player package and the step that answers
  // true once it is in, unloading it, and the scene the next load is for.
  virtual int PlayerMemDepth() { return -1; }
  virtual void LoadSceneContent(u32 /*sceneID*/) {}
  virtual bool SceneContentLoadStep(u32 /*sceneID*/) { return true; }
  virtual void UnloadSceneContent() {}
  virtual void SetNextScene(u32 /*sceneID*/) {}
  // Making the player container hold count players.
  virtual void ResizeContainer(int /*count*/) {}
  // Each player's top-down camera operation receives the camera parameters.
  virtual void SetTopDownCamParams(u64 /*uid*/) {}
};

// The frame's calls to the players.
class zPlayerFrameServices {
 public:
  virtual ~zPlayerFrameServices() = default;

  // Players: the bodies drive the game's players (zNetPlayer).
  virtual bool PlayerIsActive(zNetPlayer* player);
  virtual void PlayerUpdate(zNetPlayer* player, zScene* scene, float dt);  // zPlayerUpdate
  virtual bool PlayerPosition(zNetPlayer* player, xVec3& pos);
  // Puts the player at pos turned to yaw (about +Y) in its model's matrix.
  virtual void PlacePlayer(zNetPlayer* player, const xVec3& pos, float yaw);
  virtual bool PlayerIsDead(zNetPlayer* player);  // zNetPlayer::IsDead
};

namespace zServices {
zPlayerServices& Players();
void Register(zPlayerServices* services);
void Unregister(zPlayerServices* holder);
zPlayerFrameServices& PlayerFrame();
void Register(zPlayerFrameServices* services);
void Unregister(zPlayerFrameServices* holder);
}  // namespace zServices
