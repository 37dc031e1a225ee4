/*
 * Lets players standing in a trigger complete an action by pressing, holding or mashing a button,
 * and reports its course through events. Setup finds the trigger, clears the run state and picks
 * the button. Each Update first decides who is in range, then runs those players' input against
 * the shared buttonData, and last records hit points for the next frame's damage test. Succeed
 * announces the success and starts the cooldown, during which input is ignored. HandleEvent lets
 * other objects reset the interaction, clear its prompts or interrupt it.
 */
#include "Game/UI/zInteraction.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zTrigger.h"

namespace Vuva {

namespace {

using namespace Schema;

// The text pointers are read only when their counts are not zero, so a record may leave those
// texts out.
constinit const Field kInteractionFields[] = {
    SCHEMA_EMBED(zInteractionAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zInteractionAsset, uActionType.kind),
    // The parameters are read through the member ActionType names; the
    // record is declared with the hold form's words (the mash form shares
    // their places).
    SCHEMA_VALUE(zInteractionAsset, uActionType.Hold.HoldTime),
    SCHEMA_VALUE(zInteractionAsset, uActionType.Hold.HasProgressEvent),
    SCHEMA_VALUE(zInteractionAsset, uActionType.Hold.ProgressEventInterval),
    SCHEMA_VALUE(zInteractionAsset, ActionType),
    SCHEMA_VALUE(zInteractionAsset, Button),
    SCHEMA_VALUE(zInteractionAsset, Trigger),
    SCHEMA_VALUE(zInteractionAsset, CoolDownTime),
    SCHEMA_POINTER(zInteractionAsset, StringID, Text()).When(NonZero(SCHEMA_COUNT(zInteractionAsset, StringID))),
    SCHEMA_POINTER(zInteractionAsset, ProgressingStringID, Text()).When(NonZero(SCHEMA_COUNT(zInteractionAsset, ProgressingStringID))),
    SCHEMA_VALUE(zInteractionAsset, TextboxID),
    SCHEMA_VALUE(zInteractionAsset, IsRepairInteraction),
    SCHEMA_VALUE(zInteractionAsset, IsAllowMultiPlayer),
    SCHEMA_VALUE(zInteractionAsset, IsInterruptOnDamage),
    SCHEMA_VALUE(zInteractionAsset, IsGlobal),
    SCHEMA_POINTER(zInteractionAsset, SuccessAnimName, Text()).When(NonZero(SCHEMA_COUNT(zInteractionAsset, SuccessAnimName))),
    SCHEMA_VALUE(zInteractionAsset, InteractionTeam),
    SCHEMA_EMBED(zInteractionAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kInteractionRecord = SCHEMA_RECORD(zInteractionAsset, "Interaction", kInteractionFields, 8);
SCHEMA_REGISTER(kInteractionRecord, kTypeTable | kWmlCase);

World::Entity* zInteractionAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zInteraction, zInteractionAsset>(handle, asset);
}

// Ties Create to the interaction's type id during static initialisation.
static const Util::RTTID_Registrar gInteractionRegistrar(Util::RTTID_Interaction, nullptr, &zInteractionAsset::Create);

}  // namespace Vuva

namespace {

using namespace zPlayerInputNS;

struct InteractionEvents {
  u32 start = xStrHash("InteractionStart");
  u32 progressing = xStrHash("InteractionProgressing");
  u32 aborted = xStrHash("InteractionAborted");
  u32 success = xStrHash("InteractionSuccess");
  u32 successReply = xStrHash("InteractionSuccessReply");
  u32 reset = xStrHash("Reset");
  u32 debugReset = xStrHash("DebugReset");
  u32 disable = xStrHash("Disable");
  u32 interrupt = xStrHash("InterruptInteraction");
};

// The names are hashed once, on the first call; after that events are compared as plain numbers.
const InteractionEvents& InteractionIds() {
  static const InteractionEvents ids;
  return ids;
}

// The cast is unchecked: this function may only be set as the eventFunc of a zInteraction, as Init
// does.
void InteractionEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zInteraction*>(to)->HandleEvent(from, event, params);
}

// Capped because the per-player arrays hold kMaxPlayers entries, whatever the number of players.
int Players() {
  const int n = zPlayerCount();
  return n < zInteraction::kMaxPlayers ? n : zInteraction::kMaxPlayers;
}

zPlayerInput* InputOf(int i) {
  zNetPlayer* p = zPlayerAt(i);
  return p ? p->GetPlayerInput() : nullptr;
}

// The asset's Button value is the index into this table, so the order of the rows matters: 0 is A
// and 7 is R2.
constexpr struct {
  u32 action, button;
} kButtons[] = {
    {MISCACTION_A, PADBUTTON_A},   {MISCACTION_B, PADBUTTON_B},   {MISCACTION_C, PADBUTTON_C},
    {MISCACTION_D, PADBUTTON_D},   {MISCACTION_L1, PADBUTTON_L1}, {MISCACTION_L2, PADBUTTON_L2},
    {MISCACTION_R1, PADBUTTON_R1}, {MISCACTION_R2, PADBUTTON_R2},
};

}  // namespace

zInteraction::zInteraction(World::EntityHandleBase* handle, const Vuva::zInteractionAsset* a) : xJQEntity(handle) {
  if (a) Init(a);
}

// Keeps pointers into the record, which must therefore outlive the interaction.
void zInteraction::Init(const Vuva::zInteractionAsset* a) {
  asset = a;
  xBaseInit(this, &a->base);
  eventFunc = InteractionEventWrapper;
  linkArray = &a->EventLinksNew;
}

void zInteraction::Setup() {
  xBase* t = asset ? zSceneFindObject(static_cast<u64>(asset->Trigger)) : nullptr;
  // Null if the object is missing or is not a trigger; IsPlayerInRange then reports nobody in
  // range.
  trigger = dynamic_cast<zTrigger*>(t);
  for (int i = 0; i < kMaxPlayers; ++i) isPlayerInRange[i] = isMessageShowing[i] = isMessageSwitchedToProgressing[i] = false;
  // Reset runs first so that the in-use mark comes off the button listened to so far, before
  // DebugReset may choose another.
  Reset();
  DebugReset();
}

void zInteraction::Reset() {
  if (asset && !(baseFlags & 0x2)) xBaseReset(this, &asset->base);
  for (int i = 0; i < kMaxPlayers; ++i) {
    toggleMessage(i, false, false);
    interruptedByDamage[i] = false;
    lastFramePlayerHitPoint[i] = 0.0f;
  }
  for (int i = 0; i < Players(); ++i) {
    if (zPlayerInput* in = InputOf(i)) in->SetButtonInUseByInteraction(listenButton, false);
    // Starts the damage comparison from the current hit points, so harm taken before the reset
    // does not interrupt.
    if (zNetPlayer* p = zPlayerAt(i)) lastFramePlayerHitPoint[i] = p->GetCurHitPoints();
  }
  activePlayerIndex = -1;
  buttonData = 0.0f;
  // Input needs a timer below zero. The next enabled Update subtracts dt, so 0 becomes, say,
  // -0.016 and the interaction is ready at once.
  coolDownTimer = 0.0f;
  startEventSent = false;
  progressingTimer = 0.0f;
}

void zInteraction::DebugReset() {
  // Without an asset the index is out of range, and the action and button stay as they were.
  const u32 b = asset ? static_cast<u32>(asset->Button) : ~0u;
  if (b >= sizeof(kButtons) / sizeof(kButtons[0])) return;
  listenAction = kButtons[b].action;
  listenButton = kButtons[b].button;
}

// Without an asset the result matches no action type.
u32 zInteraction::Kind() const { return asset ? static_cast<u32>(asset->ActionType) : ~0u; }

void zInteraction::HandleEvent(xBase*, u32 id, Vuva::EventAny*) {
  const InteractionEvents& e = InteractionIds();
  if (id == e.debugReset) {
    DebugReset();
  } else if (id == e.reset) {
    Reset();
  } else if (id == e.disable) {
    // Clears the prompts and gives the button back to the players; the enabled state is not
    // touched here.
    for (int i = 0; i < kMaxPlayers; ++i) toggleMessage(i, false, false);
    for (int i = 0; i < Players(); ++i)
      if (zPlayerInput* in = InputOf(i)) in->SetButtonInUseByInteraction(listenButton, false);
  } else if (id == e.interrupt) {
    // A hold is interrupted just for players who have the button down. They share the damage flag,
    // so they must release the button or leave the range before holding counts again. A mash loses
    // its shared progress instead.
    if (Kind() == Vuva::eActionType_Hold) {
      for (int i = 0; i < Players(); ++i) {
        zPlayerInput* in = InputOf(i);
        if (!in || !in->On(listenAction, false, true)) continue;
        toggleMessage(i, false, false);
        interruptedByDamage[i] = true;
      }
    } else if (Kind() == Vuva::eActionType_Mash) {
      buttonData = 0.0f;
      for (int i = 0; i < kMaxPlayers; ++i) toggleMessage(i, false, false);
    }
  }
}

bool zInteraction::IsPlayerInRange(int player) {
  zNetPlayer* p = zPlayerAt(player);
  // The player's position is tested as a single point, not the body's extent.
  return trigger && p && trigger->PointIntersects(p->GetPosition());
}

bool zInteraction::IsPlayerOnInteractionTeam(int player) const {
  const u32 team = asset ? static_cast<u32>(asset->InteractionTeam) : 0;
  if (team == MIRB_TEAM_NONE) return true;
  const zNetPlayer* p = zPlayerAt(player);
  return p && p->GetTeam() == team;
}

// Records which prompt a player should see: none, the plain one or the progressing one. Switching
// off clears both flags, so the next prompt starts plain.
void zInteraction::toggleMessage(int player, bool on, bool progressing) {
  if (player < 0 || player >= kMaxPlayers) return;
  if (on) {
    if (!isMessageShowing[player] || isMessageSwitchedToProgressing[player] != progressing) {
      isMessageShowing[player] = true;
      isMessageSwitchedToProgressing[player] = progressing;
    }
  } else if (isMessageShowing[player]) {
    isMessageShowing[player] = false;
    isMessageSwitchedToProgressing[player] = false;
  }
}

// Plays the links whose source is InteractionSuccessReply, but sends their target events to the
// player who succeeded.
void zInteraction::onSuccessReplyEvent(int player) {
  xBase* to = zPlayerAt(player);
  if (!to || !linkArray) return;
  const u32 reply = InteractionIds().successReply;
  for (u32 i = 0; i < linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& link = linkArray->EventLinksArray.data.Get()[i];
    if (static_cast<u32>(link.srcEvent.type.Get()) != reply) continue;
    Vuva::EventAny param;
    // param lives on the stack for this pass of the loop; null is sent when the link yields no
    // parameter.
    const bool has = xLinkRecord(link.dstEvent.v.Get(), this, &param);
    zEntEvent(this, reply, to, static_cast<u32>(link.dstEvent.type.Get()), has ? &param : nullptr, FE_NO);
  }
}

// Called from Update, which has already checked asset, with an index below kMaxPlayers.
void zInteraction::Succeed(int player) {
  zEntEvent(this, zPlayerAt(player), InteractionIds().success);
  onSuccessReplyEvent(player);
  // Emptied so that the next hold or mash starts from nothing.
  if (Kind() == Vuva::eActionType_Hold || Kind() == Vuva::eActionType_Mash) buttonData = 0.0f;
  coolDownTimer = asset->CoolDownTime;
  activePlayerIndex = -1;
  // Lets Update show the plain prompt again once the cooldown has run out.
  isMessageShowing[player] = false;
}

void zInteraction::Update(float dt) {
  if (!asset || !xBaseIsEnabled(this)) return;
  const InteractionEvents& e = InteractionIds();
  const int players = Players();
  // Stops falling once below zero. With a cooldown of 2 and dt of 0.5, the fourth update reaches 0
  // and the fifth -0.5, which lets input through.
  if (coolDownTimer >= 0.0f) coolDownTimer -= dt;

  // Who is in range.
  bool anyInRange = false;
  for (int i = 0; i < players; ++i) {
    isPlayerInRange[i] = false;
    zNetPlayer* p = zPlayerAt(i);
    if (!p || !p->IsControlOn() || p->IsHidden() || p->IsAI() || p->IsDead() || !IsPlayerOnInteractionTeam(i))
      continue;
    if (!IsPlayerInRange(i)) continue;
    // With one player allowed, the first one found keeps the interaction. If player 0 leaves while
    // player 1 stands in range, this update skips player 1 and sends the abort; the next one
    // accepts player 1.
    if (!asset->IsAllowMultiPlayer && activePlayerIndex != -1 && activePlayerIndex != i) continue;
    activePlayerIndex = i;
    isPlayerInRange[i] = true;
    anyInRange = true;
  }
  if (!anyInRange) {
    // Sent once per departure, as the index is cleared right after.
    if (activePlayerIndex != -1) zEntEvent(this, this, e.aborted);
    activePlayerIndex = -1;
    buttonData = 0.0f;
    startEventSent = false;
  }

  // What each does.
  bool heldThisFrame = false;
  for (int i = 0; i < players; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    if (!p) continue;
    if (p->IsDead()) {
      toggleMessage(i, false, false);
      continue;
    }
    zPlayerInput* in = p->GetPlayerInput();
    // Refreshed each frame, so the mark also comes off when the player steps out of range.
    if (in) in->SetButtonInUseByInteraction(listenButton, isPlayerInRange[i]);
    if (isPlayerInRange[i] && !isMessageShowing[i] && coolDownTimer < 0.0f) {
      toggleMessage(i, true, false);
    } else if (!isPlayerInRange[i] && isMessageShowing[i]) {
      toggleMessage(i, false, false);
    }
    if (!isPlayerInRange[i]) {
      interruptedByDamage[i] = false;
      continue;
    }
    if (!asset->IsAllowMultiPlayer && activePlayerIndex != i) continue;
    // Succeed restarts the timer, so with a cooldown of 0 or more one player's success also shuts
    // out the players later in this loop.
    if (coolDownTimer >= 0.0f || !in) continue;

    switch (Kind()) {
      case Vuva::eActionType_Press:
        if (in->Pressed(listenAction, false, true)) {
          // A press has no duration, so start and success go out in the same frame.
          zEntEvent(this, this, e.start);
          Succeed(i);
          in->ClearPressed(listenButton);
        }
        break;
      case Vuva::eActionType_Hold: {
        const auto& hold = asset->uActionType.Hold;
        // Tested ahead of the hold because release is what lifts an interruption: after damage,
        // keeping the button down does nothing.
        if (in->Released(listenAction, false, true)) {
          toggleMessage(i, true, false);
          buttonData = 0.0f;
          interruptedByDamage[i] = false;
          progressingTimer = 0.0f;
          zEntEvent(this, this, e.aborted);
        } else if (!interruptedByDamage[i] && in->On(listenAction, false, true)) {
          // Compares with the hit points stored at the end of the last update: a fall from 80 to
          // 75 interrupts. The gathered time is left alone here and zeroed on release.
          if (asset->IsInterruptOnDamage && p->GetCurHitPoints() < lastFramePlayerHitPoint[i]) {
            toggleMessage(i, true, false);
            interruptedByDamage[i] = true;
            startEventSent = false;
          } else {
            toggleMessage(i, true, true);
            if (!startEventSent) {
              startEventSent = true;
              progressingTimer = 0.0f;
              zEntEvent(this, this, e.start);
            }
            // Several players holding build the time once a frame.
            if (!heldThisFrame) {
              heldThisFrame = true;
              buttonData += dt;
              if (hold.HasProgressEvent) {
                progressingTimer += dt;
                if (progressingTimer > hold.ProgressEventInterval) {
                  // Subtracting keeps the remainder, so the events do not drift: with an interval
                  // of 0.5, a timer at 0.51 goes on from 0.01. At most one event is sent per
                  // frame.
                  progressingTimer -= hold.ProgressEventInterval;
                  zEntEvent(this, this, e.progressing);
                }
              }
            }
            // Of several players holding, the first in the loop to find the time complete gets the
            // success; it empties buttonData for those after.
            if (buttonData >= hold.HoldTime) {
              Succeed(i);
              startEventSent = false;
            }
          }
        }
        break;
      }
      // Here buttonData is a gauge filled to 100. With an increment of 25, four presses complete
      // it if nothing has drained in between.
      case Vuva::eActionType_Mash: {
        const auto& mash = asset->uActionType.Mash;
        // Damage empties the gauge but, unlike in a hold, does not block the presses that follow.
        if (asset->IsInterruptOnDamage && p->GetCurHitPoints() < lastFramePlayerHitPoint[i]) buttonData = 0.0f;
        if (in->Pressed(listenAction, false, true)) {
          toggleMessage(i, true, true);
          if (!startEventSent) {
            startEventSent = true;
            zEntEvent(this, this, e.start);
          }
          buttonData += mash.MashIncrement;
          if (buttonData >= 100.0f) {
            Succeed(i);
            startEventSent = false;
            in->ClearPressed(listenButton);
          } else if (mash.HasProgressEvent) {
            zEntEvent(this, this, e.progressing);
          }
        } else {
          // The gauge drains on frames without a press: a rate of 20 and dt of 0.05 take off 1.
          // Falling below zero brings back the plain prompt.
          buttonData -= dt * mash.MashDecayRate;
          if (buttonData < 0.0f) {
            toggleMessage(i, true, false);
            buttonData = 0.0f;
          }
        }
        break;
      }
      default:
        break;
    }
  }

  // Has to come after the damage tests above, which would otherwise compare the hit points with
  // themselves. Players out of range are recorded too, so damage taken outside does not count on
  // entry.
  for (int i = 0; i < players; ++i)
    if (zNetPlayer* p = zPlayerAt(i)) lastFramePlayerHitPoint[i] = p->GetCurHitPoints();
}
