/*
 * Runs timed colour fades over the screen as a four-state machine: off, fade down, wait, fade up.
 * Scene events arrive in xScreenFadeEventCB, update advances the state by the frame time, works
 * out current_color and sends the two done events, and render draws that colour as one quad. The
 * count of fades in progress is shared: a fade adds one when it leaves Off and takes one away when
 * it returns, while reset zeroes the count for all fades at once.
 */
#include "Core/x/xScreenFade.h"

#include "Core/x/xGameHost.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Entity.h"

namespace Vuva {

namespace {
constinit const Schema::Field kScreenFadeFields[] = {
    SCHEMA_EMBED(ScreenFade, base, kxBaseAssetRecord),
    SCHEMA_VALUE(ScreenFade, color),
    SCHEMA_VALUE(ScreenFade, Fade_down_time),
    SCHEMA_VALUE(ScreenFade, Wait_time),
    SCHEMA_VALUE(ScreenFade, Fade_up_time),
    SCHEMA_EMBED(ScreenFade, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kScreenFadeRecord = SCHEMA_RECORD(ScreenFade, "ScreenFade", kScreenFadeFields, 8);
SCHEMA_REGISTER(kScreenFadeRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* ScreenFade::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xScreenFade, ScreenFade>(handle, asset);
}

static const Util::RTTID_Registrar gScreenFadeRegistrar(Util::RTTID_ScreenFade, nullptr, &ScreenFade::Create);

}  // namespace Vuva

namespace ScreenFade::GlobalData {
int cnt_fadesInProgress = 0;
}  // namespace ScreenFade::GlobalData

namespace {

using ScreenFade::GlobalData::cnt_fadesInProgress;

constexpr u32 kClear = 0;
constexpr float kReplacedTime = 2.0f;
constexpr float kQuadDepth = 2000.0f;

// Stops at zero because reset clears the shared count while other fades may still be running; when
// those end, there is nothing left to take away.
void CountDown() {
  if (cnt_fadesInProgress > 0) --cnt_fadesInProgress;
}

// Blends the four bytes separately so that no channel carries into its neighbour. From kClear to
// 0x000000FF at t = 0.25 the low byte comes to 63.75, cut to 63, and the others stay 0.
u32 Interp(float t, u32 from, u32 to) {
  u32 out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const int a = static_cast<int>((from >> shift) & 0xFF);
    const int b = static_cast<int>((to >> shift) & 0xFF);
    out |= static_cast<u32>(xScreenFade::InterpCol(t, a, b) & 0xFF) << shift;
  }
  return out;
}

}  // namespace

World::EntityHandleBase* xScreenFade::sFadeEntity = nullptr;

xScreenFade::xScreenFade(World::EntityHandleBase* handle, const Vuva::ScreenFade* a) : xJQEntity(handle) { load(a); }

void xScreenFade::load(const Vuva::ScreenFade* a) {
  asset = a;
  xBaseInit(this, &a->base);
  baseType = kBaseType;
  eventFunc = xScreenFadeEventCB;
  linkArray = &a->EventLinksNew;
  // Forces Off without touching the shared count, so a running fade has to be reset first, as
  // eEvent_DebugReset does.
  state = eScreenFadeObjOff;
  current_color = kClear;
  time_passed = 0;
  owner = nullptr;
  enableRenderingOnPause = false;
  fadeDown = a->Fade_down_time < 0.0f ? kReplacedTime : static_cast<float>(a->Fade_down_time);
  wait = a->Wait_time < 0.0f ? kReplacedTime : static_cast<float>(a->Wait_time);
  fadeUp = a->Fade_up_time;
}

void xScreenFade::SceneInit() {
  // Cleared first so that a scene without the uid ends up with null, which DrawBox tests, and not
  // with an earlier scene's handle.
  sFadeEntity = nullptr;
  if (const u64 uid = xUIDMgrFindUID(xStrHash("ScreenFade_Imm2sModelRef")))
    sFadeEntity = World::GetEntityManager()->FindHandle(uid);
}

int xScreenFade::InterpCol(float t, int a, int b) {
  return static_cast<int>(static_cast<float>(a) + static_cast<float>(b - a) * t);
}

// Enters the first phase whose time is above zero, so times of 0, 0 and 1.5 start straight in the
// fade up. If none is, the state stays Off and nothing is counted. The event handler calls this
// only for a fade that is Off, since a second start would count it twice.
void xScreenFade::StartFade() {
  if (xGameGetHost().ReturningToTitle()) return;
  time_passed = 0;
  if (fadeDown > 0.0f) {
    state = eScreenFadeObjFadeDown;
  } else if (wait > 0.0f) {
    state = eScreenFadeObjWait;
    current_color = asset->color;
  } else if (fadeUp > 0.0f) {
    state = eScreenFadeObjFadeUp;
  } else {
    return;
  }
  ++cnt_fadesInProgress;
}

void xScreenFade::CompleteFadeDownNow() {
  // A fade already running was counted when it started, so only one coming from Off adds to the
  // count.
  if (state == eScreenFadeObjOff) ++cnt_fadesInProgress;
  state = eScreenFadeObjWait;
  time_passed = 0;
  current_color = asset->color;
  render();
}

void xScreenFade::Off() {
  // Without this return, a stop sent to an idle fade would take away another fade's count.
  if (state == eScreenFadeObjOff) return;
  CountDown();
  state = eScreenFadeObjOff;
  time_passed = 0;
  current_color = kClear;
}

void xScreenFade::reset() {
  state = eScreenFadeObjOff;
  owner = nullptr;
  cnt_fadesInProgress = 0;
  xGameHost& host = xGameGetHost();
  if (host.UIDisabledWhenPadMissing()) {
    host.SetAllowUIInput(true);
    host.SetUIDisabledWhenPadMissing(false);
  }
}

void xScreenFade::update(float dt) {
  if (state == eScreenFadeObjOff) return;
  time_passed += dt;
  switch (state) {
    case eScreenFadeObjFadeDown:
      // Time past the end is dropped, not carried over: 0.49 s plus a 0.03 s frame against a fade
      // down of 0.5 s starts the wait at 0, not at 0.02. Each update ends one phase at most.
      if (time_passed >= fadeDown) {
        state = eScreenFadeObjWait;
        time_passed = 0;
        current_color = asset->color;
        zEntEvent(this, this, eEvent_FadeDownDone);
      } else {
        current_color = Interp(time_passed / fadeDown, kClear, asset->color);
      }
      break;
    case eScreenFadeObjWait:
      if (time_passed >= wait) {
        state = eScreenFadeObjFadeUp;
        time_passed = 0;
      }
      break;
    case eScreenFadeObjFadeUp:
      // The colour set on entering the wait stays up until Off or reset ends the fade.
      if (fadeUp < 0.0f) {
        time_passed = 0;
      } else if (time_passed >= fadeUp) {
        // Off is set before the event goes out, so an Off() called while it is handled returns
        // early and the count drops only once, in CountDown below.
        state = eScreenFadeObjOff;
        current_color = kClear;
        zEntEvent(this, this, eEvent_FadeUpDone);
        CountDown();
      } else {
        current_color = Interp(time_passed / fadeUp, asset->color, kClear);
      }
      break;
    default:
      break;
  }
}

void xScreenFade::render() {
  if (state == eScreenFadeObjOff) return;
  xGameHost& host = xGameGetHost();
  if (host.GameIsPaused() && !host.CinematicRunning() && !enableRenderingOnPause) return;
  if (host.GameMode() == 0) return;  // the title mode
  DrawBox(-1000.0f, -1000.0f, 1000.0f, 1000.0f, current_color, false);
}

void xScreenFade::DrawBox(float x1, float y1, float x2, float y2, u32 color, bool) {
  if (!sFadeEntity) return;
  World::Entity* e = sFadeEntity->GetEntity();
  // The entity was found by name alone, so its type is checked before the cast.
  if (!e || e->typeID != World::ImmediateGeometryEntity::kRTTID) return;
  auto* geomEnt = static_cast<World::ImmediateGeometryEntity*>(e);
  World::ImmediateGeometryContext ctx(false);
  Graphics::Geometry* geom = geomEnt->CreateFrameGeometry(4, 2, 6, sizeof(Vuva::ImmediateVertex), nullptr,
                                                          Graphics::PRIM_TRILIST, nullptr, ctx);
  if (!geom) return;
  auto* v = static_cast<Vuva::ImmediateVertex*>(ctx.vertexData);
  v[0].Assign(x1, y1, kQuadDepth, color, 0.0f, 0.0f);
  v[1].Assign(x2, y1, kQuadDepth, color, 1.0f, 0.0f);
  v[2].Assign(x1, y2, kQuadDepth, color, 0.0f, 1.0f);
  v[3].Assign(x2, y2, kQuadDepth, color, 1.0f, 1.0f);
  auto* idx = static_cast<BE<u16>*>(ctx.indexData);
  // Two triangles that share the edge 1-2 and wind the same way.
  constexpr u16 kIndices[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) idx[i] = kIndices[i];
  Graphics::Renderable* r = geomEnt->CommitFrameGeometry(geom, ctx);
  if (r && World::WorldPrivate::primaryScene) geomEnt->AddToScene(World::WorldPrivate::primaryScene, r, ctx);
}

bool xScreenFade_FadeInProgress() { return cnt_fadesInProgress > 0; }

void xScreenFadeEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny*) {
  auto* f = static_cast<xScreenFade*>(to);
  switch (event) {
    case eEvent_StartFade:
      if (f->state != eScreenFadeObjOff) break;
      f->owner = from;
      f->StartFade();
      break;
    case eEvent_StopFade:
      f->Off();
      break;
    case eEvent_WaitFade:
      f->CompleteFadeDownNow();
      break;
    case eEvent_Reset:
    case eEvent_FadeReset:
      f->reset();
      break;
    case eEvent_DebugReset: {
      // The asset again (a reload may have moved it), then its links.
      const void* a = World::GetEntityManager()->FindAsset(f->id);
      f->reset();
      if (a) f->load(static_cast<const Vuva::ScreenFade*>(a));
      break;
    }
    default:
      break;
  }
}
