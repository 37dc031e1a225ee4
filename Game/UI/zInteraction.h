// The interaction widget: a player inside its trigger volume presses, holds
// or mashes a button; a prompt shows while the player is in range, progress
// builds while holding or mashing, and on success the widget tells itself,
// the player ("InteractionSuccess") and fires its "InteractionSuccessReply"
// links towards the player. A cool-down follows each success. Updated once a
// game frame in the entity pass; main thread.
//
//   made from its record by the type row's create routine
//   w->Setup();              // scene set-up: the trigger found, reset
//   w->Update(dt);           // each frame while enabled
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/World/zTeamTypes.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class zTrigger;

namespace Vuva {

enum eActionType : u32 { eActionType_Press = 0, eActionType_Hold = 1, eActionType_Mash = 2 };

struct zInteractionAsset {
  xBaseAsset base;
  // The kind again, then its parameters; ActionType below selects which
  // member is read.
  struct {
    BE<u32> kind;
    union {
      struct {
        BE<float> HoldTime;
        u8 HasProgressEvent;
        u8 pad[3];
        BE<float> ProgressEventInterval;
        u8 pad2[4];
      } Hold;
      struct {
        BE<float> MashIncrement;  // added per press; success at 100
        BE<float> MashDecayRate;  // points a second while not pressing
        u8 HasProgressEvent;
        u8 pad[7];
      } Mash;
    };
  } uActionType;
  BE<u32> ActionType;  // eActionType
  BE<u32> Button;      // 0-7
  u8 pad0[4];
  BE<u64> Trigger;
  BE<float> CoolDownTime;
  Pointer32<const char> StringID;
  Pointer32<const char> ProgressingStringID;
  BE<s32> TextboxID;
  u8 IsRepairInteraction;
  u8 IsAllowMultiPlayer;
  u8 IsInterruptOnDamage;
  u8 IsGlobal;
  Pointer32<const char> SuccessAnimName;
  BE<u32> InteractionTeam;  // Teams_MIRB; 0: any
  LinkAsset EventLinksNew;
  u8 pad1[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zInteractionAsset) == 96 && offsetof(zInteractionAsset, uActionType) == 16 &&
              offsetof(zInteractionAsset, ActionType) == 36 && offsetof(zInteractionAsset, Button) == 40 &&
              offsetof(zInteractionAsset, Trigger) == 48 && offsetof(zInteractionAsset, CoolDownTime) == 56 &&
              offsetof(zInteractionAsset, StringID) == 60 && offsetof(zInteractionAsset, TextboxID) == 68 &&
              offsetof(zInteractionAsset, IsRepairInteraction) == 72 &&
              offsetof(zInteractionAsset, SuccessAnimName) == 76 && offsetof(zInteractionAsset, InteractionTeam) == 80 &&
              offsetof(zInteractionAsset, EventLinksNew) == 84);

extern const Schema::Record kInteractionRecord;

}  // namespace Vuva

class zInteraction : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 140;
  // Every player slot of the container.
  static constexpr int kMaxPlayers = 8;

  zInteraction(World::EntityHandleBase* handle, const Vuva::zInteractionAsset* asset);

  void Init(const Vuva::zInteractionAsset* a);
  // The trigger found by uid, the flags cleared, then Reset and DebugReset.
  void Setup();
  void Reset();
  // The listen action and button from the record's Button; another value
  // keeps the mapping.
  void DebugReset();
  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);
  // The player's position in the trigger; never without one.
  virtual bool IsPlayerInRange(int player);
  bool IsPlayerOnInteractionTeam(int player) const;
  void Update(float dt);

  void toggleMessage(int player, bool on, bool progressing);
  void onSuccessReplyEvent(int player);

  const Vuva::zInteractionAsset* asset = nullptr;
  zTrigger* trigger = nullptr;
  int activePlayerIndex = -1;
  bool isPlayerInRange[kMaxPlayers] = {};
  bool isMessageShowing[kMaxPlayers] = {};
  bool isMessageSwitchedToProgressing[kMaxPlayers] = {};
  float lastFramePlayerHitPoint[kMaxPlayers] = {};
  bool interruptedByDamage[kMaxPlayers] = {};
  u32 listenButton = 0;  // zPlayerInputNS::PadButton; none after construction
  u32 listenAction = 0;  // zPlayerInputNS::Action
  float coolDownTimer = 0.0f;
  bool startEventSent = false;
  float progressingTimer = 0.0f;
  float buttonData = 0.0f;  // hold seconds or mash score

 private:
  void Succeed(int player);
  u32 Kind() const;
};
