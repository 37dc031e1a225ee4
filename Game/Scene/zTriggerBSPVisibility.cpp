/*
 * Turns the enter and exit events of a trigger volume into increment and decrement events on one
 * BSP object, each carrying a viewport index. Init binds the loaded record and routes events to
 * EventHandler; Setup resolves the record's BSP id into the pointer that the handler sends to.
 * Init has to run before Setup or an event, because both depend on the record it stores.
 */
#include "Game/Scene/zTriggerBSPVisibility.h"

#include "Engine/Util/RTTID.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/xBSP.h"

namespace Vuva {

namespace {
constinit const Schema::Field kTriggerBSPVisibilityFields[] = {
    SCHEMA_EMBED(TriggerBSPVisibilityAsset, head, kTriggerJQBaseRecord),
    SCHEMA_VALUE(TriggerBSPVisibilityAsset, BSP),
};
}  // namespace

constinit const Schema::Record kTriggerBSPVisibilityRecord =
    SCHEMA_RECORD(TriggerBSPVisibilityAsset, "TriggerBSPVisibility", kTriggerBSPVisibilityFields, 8);
SCHEMA_REGISTER(kTriggerBSPVisibilityRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* TriggerBSPVisibilityAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zTriggerBSPVisibility, TriggerBSPVisibilityAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTriggerBSPVisibilityRegistrar(Util::RTTID_TriggerBSPVisibility, nullptr,
                                                                  &TriggerBSPVisibilityAsset::Create);

}  // namespace Vuva

namespace {

constexpr u32 kBSPTriggerReset = 0xA8B93047, kBSPTriggerDebugReset = 0x389E01C0;

void SendVisibility(xBase* from, xBase* bsp, u32 event, s32 viewport) {
  Vuva::EventAny p(4);
  p.SetS32(0, viewport);
  zEntEvent(from, bsp, event, &p);
}

// The player behind a player event, when it has a viewport.
zNetPlayer* PlayerWithViewport(xBase* from) {
  // The type tag is compared first, so a null sender or one of another type is turned away without
  // a dynamic_cast.
  auto* player = from && from->baseType == Util::RTTID_PlayerJQ ? dynamic_cast<zNetPlayer*>(from) : nullptr;
  return player && player->HasViewport() ? player : nullptr;
}

}  // namespace

zTriggerBSPVisibility::zTriggerBSPVisibility(World::EntityHandleBase* handle,
                                             const Vuva::TriggerBSPVisibilityAsset* a)
    : zTrigger(handle, nullptr) {
  if (a) Init(a);
}

void zTriggerBSPVisibility::Init(const Vuva::TriggerBSPVisibilityAsset* a) {
  zTriggerInit(this, &a->head);
  eventFunc = EventHandler;
  linkArray = &a->head.EventLinksNew;
  triggerBSPVisibilityAsset = a;
  // Written into the loaded record itself, after zTriggerInit has been given the original subtype;
  // whoever reads the record later sees a box.
  const_cast<Vuva::TriggerBSPVisibilityAsset*>(a)->head.subtype = eTriggerShape_Box;
  Setup();
}

void zTriggerBSPVisibility::Setup() { bsp = zSceneFindObject(triggerBSPVisibilityAsset->BSP); }

void zTriggerBSPVisibility::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  // Without a manager or a matching record the current record stays in use, and Setup still looks
  // the BSP up again.
  if (const auto* a = mgr ? static_cast<const Vuva::TriggerBSPVisibilityAsset*>(mgr->FindAsset(id)) : nullptr)
    triggerBSPVisibilityAsset = a;
  Setup();
}

void zTriggerBSPVisibility::EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* t = static_cast<zTriggerBSPVisibility*>(to);
  if (event == eTriggerEvent_EnterCamera || event == eTriggerEvent_ExitCamera) {
    // Camera events bring their viewport in word 0 of the parameters; viewport 0 stands in when
    // there are none.
    SendVisibility(from, t->bsp, event == eTriggerEvent_EnterCamera ? kBSPEvent_Increment : kBSPEvent_Decrement,
                   params ? params->S32(0) : 0);
  } else if (event >= zTriggerEnterEventOfPlayer(0) && event <= zTriggerEnterEventOfPlayer(3)) {
    // The range test relies on the four player events having consecutive ids. A player without a
    // viewport sends nothing, on entry or on exit.
    if (zNetPlayer* p = PlayerWithViewport(from)) SendVisibility(from, t->bsp, kBSPEvent_Increment, p->viewportIndex);
  } else if (event >= zTriggerExitEventOfPlayer(0) && event <= zTriggerExitEventOfPlayer(3)) {
    if (zNetPlayer* p = PlayerWithViewport(from)) SendVisibility(from, t->bsp, kBSPEvent_Decrement, p->viewportIndex);
  } else if (event == kBSPTriggerDebugReset) {
    t->DebugReset();
  } else if (event == kBSPTriggerReset) {
    t->Setup();
  }
  zTriggerEventCB(from, to, event, params);
}
