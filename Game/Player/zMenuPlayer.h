// The menu player: the character of the front-end scenes. It stands in the
// scene, plays its idle animation and does not walk: its control only lets
// it fall (or fly in the development fly mode), its capsule and behaviour
// set come from its template, and its only real action is an idle with one
// looping state "Idle01" (eight placeholder actions keep the ids of the
// locomotion, hit and death actions without states).
//
//   zNetPlayer* p = zPlayerResourcesCreate(kind 0);   // a zMenuPlayer
//   p->Init(asset); zPlayerReset(p);                    // idle current, "Idle01" playing
//
// Main thread only.
#pragma once

#include "Game/Player/zNetCommonPlayer.h"

class zMenuPlayer : public zNetCommonPlayer {
 public:
  using zNetCommonPlayer::zNetCommonPlayer;

  void Init(const Vuva::xEntAsset* asset) override;
  void InitActions() override;
  float GetCharacterProxyYOffset() const override;
  ePlayerName GetPlayerName() override { return PLAYER_MENU; }
  u64 GetBehaviorSetID() const override;
  xVec3 GetGoodPos(int) override { return GetSafePos(); }
  float GetCapsuleHeight() const override;
  void AbsControl(float x, float z, float dt) override;

  virtual float GetCapsuleRadius() const;
  virtual void CheatControl(float magnitude, const xVec3& dir, float dt);

  // With a combat state: its maximum and current hit points from the
  // template's (1.0 without a template or combat asset).
  void TakeTemplateHitPoints();
  // On the floor the frame's velocity is zero; in the air gravity pulls it
  // down.
  void NoMoveControl(float dt);
};

// The menu player's actions.
class zMenuPlayerAction : public zPlayerAction {};

class zMenuPlayerIdle : public zMenuPlayerAction {
 public:
  void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                          xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                          SpecialActions special) override;
  u32 GetActionID() override { return 0; }
  void AddStates(xAnimTable* table) override;
  void AddActionTransitions(xAnimTable*) override {}
  void Reset() override;
};

class zMenuPlayerDummyAction : public zMenuPlayerAction {
 public:
  void AddTransitionsFrom(xAnimTable*, const char*, zPlayerActionCheck, xAnimTransitionCallback, u16, float, u32, u32,
                          SpecialActions) override {}
  void AddStates(xAnimTable*) override {}
  void AddActionTransitions(xAnimTable*) override {}
  void Reset() override {}
};

template <u32 Id>
class zMenuPlayerPlaceholder : public zMenuPlayerDummyAction {
 public:
  u32 GetActionID() override { return Id; }
};
using zMenuPlayerWalk = zMenuPlayerPlaceholder<1>;
using zMenuPlayerRun = zMenuPlayerPlaceholder<2>;
using zMenuPlayerJump = zMenuPlayerPlaceholder<3>;
using zMenuPlayerFall = zMenuPlayerPlaceholder<4>;
using zMenuPlayerLand = zMenuPlayerPlaceholder<5>;
using zMenuPlayerHit = zMenuPlayerPlaceholder<6>;
using zMenuPlayerDefeated = zMenuPlayerPlaceholder<7>;
using zMenuPlayerFallToDeath = zMenuPlayerPlaceholder<8>;
