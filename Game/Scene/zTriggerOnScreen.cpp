/*
 * Reports when a trigger's box comes fully into the view of one viewport's camera, within a
 * maximum range, and when it stops being so. The scene update calls Update on each such trigger;
 * Update compares InView with the remembered state and sends an event to the trigger itself on a
 * change. The trigger's matrix gives the box its place, direction and size.
 */
#include "Game/Scene/zTriggerOnScreen.h"

#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"

namespace Vuva {

namespace {
constinit const Schema::Field kTriggerOnScreenFields[] = {
    SCHEMA_EMBED(TriggerOnScreenAsset, head, kTriggerJQBaseRecord),
    SCHEMA_VALUE(TriggerOnScreenAsset, Viewport),
    SCHEMA_VALUE(TriggerOnScreenAsset, MaximumRange),
};
}  // namespace

constinit const Schema::Record kTriggerOnScreenRecord =
    SCHEMA_RECORD(TriggerOnScreenAsset, "TriggerOnScreen", kTriggerOnScreenFields, 8);
SCHEMA_REGISTER(kTriggerOnScreenRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* TriggerOnScreenAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zTriggerOnScreen, TriggerOnScreenAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTriggerOnScreenRegistrar(Util::RTTID_TriggerOnScreen, nullptr,
                                                             &TriggerOnScreenAsset::Create);

}  // namespace Vuva

namespace {
constexpr u32 kOnScreenReset = 0xA8B93047, kOnScreenDebugReset = 0x389E01C0;
}  // namespace

zTriggerOnScreen::zTriggerOnScreen(World::EntityHandleBase* handle, const Vuva::TriggerOnScreenAsset* a)
    : zTrigger(handle, nullptr) {
  if (a) Init(a);
}

void zTriggerOnScreen::Init(const Vuva::TriggerOnScreenAsset* a) {
  // The base gets the record while it still has its loaded subtype; the box is written into it at
  // the end.
  zTriggerInit(this, &a->head);
  eventFunc = EventHandler;
  linkArray = &a->head.EventLinksNew;
  triggerOnScreenAsset = a;
  // A later debug reset of the base reads a box; this trigger keeps the
  // subtype it was loaded with.
  const_cast<Vuva::TriggerOnScreenAsset*>(a)->head.subtype = eTriggerShape_Box;
}

bool zTriggerOnScreen::InView() const {
  const zViewport* v = zViewportGet3DViewport(static_cast<int>(static_cast<u32>(triggerOnScreenAsset->Viewport)));
  // A missing viewport counts as out of view, so a trigger that was on screen then sends
  // OffScreen.
  if (!v) return false;
  const Math::Vector c = v->viewport3D.GetCameraMatrix().GetRow(3);
  const float dx = mat.pos.x - c.x, dy = mat.pos.y - c.y, dz = mat.pos.z - c.z;
  const u32 range = triggerOnScreenAsset->MaximumRange;
  // Measures from the camera to the box's centre, with both sides squared: a range of 100 compares
  // against 10000. The square is taken in u32, which holds ranges up to 65535.
  if (dx * dx + dy * dy + dz * dz > static_cast<float>(range * range)) return false;
  const Graphics::FrustumPlanes& f = v->viewport3D.frust;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner choose the side along left, up and at. Corner 5 is binary 101: plus
    // half of left, minus half of up, plus half of at. The axes' lengths are thus the full edges
    // of the box.
    const float sr = (corner & 1) ? 0.5f : -0.5f, su = (corner & 2) ? 0.5f : -0.5f, sa = (corner & 4) ? 0.5f : -0.5f;
    const float qx = mat.pos.x + sr * mat.left.x + su * mat.up.x + sa * mat.at.x;
    const float qy = mat.pos.y + sr * mat.left.y + su * mat.up.y + sa * mat.at.y;
    const float qz = mat.pos.z + sr * mat.left.z + su * mat.up.z + sa * mat.at.z;
    // One corner beyond one plane is enough to fail, so a box that is partly visible, or too large
    // for the view, is not on screen.
    for (int k = 0; k < 6; ++k)
      if (f.wiiPlaneX[k] * qx + f.wiiPlaneY[k] * qy + f.wiiPlaneZ[k] * qz + kPlaneSlack - f.wiiPlaneW[k] < 0.0f)
        return false;
  }
  return true;
}

void zTriggerOnScreen::Update() {
  // A disabled trigger keeps its last state; a change in the meantime is reported at the first
  // Update after it is enabled.
  if (!xBaseIsEnabled(this)) return;
  const bool on = InView();
  if (on && !isInCameraView) {
    // Set before the event goes out, so whatever the event sets off already sees the new state.
    isInCameraView = 1;
    zEntEvent(this, this, eTriggerEvent_OnScreen);
  } else if (!on && isInCameraView) {
    isInCameraView = 0;
    zEntEvent(this, this, eTriggerEvent_OffScreen);
  }
}

void zTriggerOnScreen::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::TriggerOnScreenAsset*>(mgr->FindAsset(id)) : nullptr)
    triggerOnScreenAsset = a;
  // Runs after the record has been replaced, or with the old one when none was found.
  Setup();
}

void zTriggerOnScreen::EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* t = static_cast<zTriggerOnScreen*>(to);
  if (event == kOnScreenDebugReset) t->DebugReset();
  if (event == kOnScreenReset) t->Setup();
  // The base handler gets each event too, including the two resets handled above.
  zTriggerEventCB(from, to, event, params);
}

void zTriggerOnScreen_SceneUpdate() {
  zScene* s = globals.sceneCur;
  if (!s) return;
  for (xBase* o = s->baseInfo[Util::RTTID_TriggerOnScreen].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* t = dynamic_cast<zTriggerOnScreen*>(o)) t->Update();
}
