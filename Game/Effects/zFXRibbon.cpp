/*
 * Turns ribbon records into placed generators, each holding one trail configuration, and lends
 * trails from a fixed pool to whoever draws them. An effect gets a SystemInstance from
 * CreateInstance; its first emit takes a pool trail through the generator and points it at the
 * generator's configuration, and later emits add joints to that same trail. The pool, its default
 * configurations and the in-use flags are shared state of this file, so zFXRibbonPoolInit has to
 * run before a trail can be lent. Giving a trail back clears its flag and leaves the object
 * allocated.
 */
#include "Game/Effects/zFXRibbon.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kRibbonNodeFields[] = {
    SCHEMA_VALUE(Ribbon::CurveNode, time).Finite(),
    SCHEMA_VALUE(Ribbon::CurveNode, color),
    SCHEMA_VALUE(Ribbon::CurveNode, scale).Finite(),
};
// A trail keeps its life time in whole milliseconds of a 32-bit clock.
constexpr float kMaxLifeSeconds = 4294967.0f;
// A flip-book has at most a cell per texel of the largest texture the pipe
// draws, and changes cell at most a million times a second.
constexpr u32 kMaxFlipbookCells = 1024;
constexpr float kMaxFlipbookRate = 1.0e6f;
}  // namespace

constinit const Record kRibbonCurveNodeRecord = SCHEMA_RECORD(Ribbon::CurveNode, "Ribbon::CurveNode", kRibbonNodeFields, 4);

namespace {
constinit const Field kRibbonFields[] = {
    SCHEMA_EMBED(Ribbon, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Ribbon, life).Within(0.0f, kMaxLifeSeconds),
    SCHEMA_VALUE(Ribbon, emitType),
    SCHEMA_VALUE(Ribbon, Emit_Data).Finite(),
    SCHEMA_VALUE(Ribbon, entity),
    SCHEMA_VALUE(Ribbon, size).Finite(),
    SCHEMA_VALUE(Ribbon, autoCalcNorm),
    SCHEMA_VALUE(Ribbon, textureMode),
    SCHEMA_VALUE(Ribbon, uvAnim).Finite(),
    SCHEMA_VALUE(Ribbon, uvFlipbook.rate).Within(-kMaxFlipbookRate, kMaxFlipbookRate),
    SCHEMA_VALUE(Ribbon, uvFlipbook.columns).Below(Constant(kMaxFlipbookCells + 1)),
    SCHEMA_VALUE(Ribbon, uvFlipbook.rows).Below(Constant(kMaxFlipbookCells + 1)),
    SCHEMA_ARRAY(Ribbon, curveNodes, Items(kRibbonCurveNodeRecord)),
};
}  // namespace

constinit const Record kRibbonRecord = SCHEMA_RECORD(Ribbon, "Ribbon", kRibbonFields, 8);
SCHEMA_REGISTER(kRibbonRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Ribbon::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<FX::Ribbon::zRibbon, Ribbon>(handle, asset);
}

static const Util::RTTID_Registrar gRibbonRegistrar(Util::RTTID_Ribbon, nullptr, &Ribbon::Create);

}  // namespace Vuva

using FX::Ribbon::xFXRibbon;

namespace {

xFXRibbon* ribbonPool = nullptr;
xFXRibbon::config_type* ribbonConfigs = nullptr;
bool ribbonInUse[kRibbonPoolSize];

constexpr u32 kRibbonDebugReset = 0x389E01C0u;

}  // namespace

void zFXRibbonPoolInit() {
  // The pool pointer doubles as the "already built" mark, so a second call leaves lent trails
  // alone.
  if (ribbonPool) return;
  ribbonPool = new xFXRibbon[kRibbonPoolSize];
  ribbonConfigs = new xFXRibbon::config_type[kRibbonPoolSize];
  for (int i = 0; i < kRibbonPoolSize; ++i) {
    ribbonPool[i].create();
    xFXRibbon::load_default_config(ribbonConfigs[i]);
    ribbonPool[i].set_config(&ribbonConfigs[i]);
    ribbonInUse[i] = false;
  }
}

xFXRibbon* zFXRibbonPoolNew() {
  if (!ribbonPool) return nullptr;
  int chosen = -1;
  for (int i = 0; i < kRibbonPoolSize && chosen < 0; ++i)
    if (!ribbonInUse[i] && ribbonPool[i].empty()) chosen = i;
  // No free trail is empty, so those still fading compete by time left: with 0.8 s, 0.3 s and 0.5
  // s the second is taken. Trails in use are passed over, and chosen stays -1 when there is
  // nothing else.
  if (chosen < 0) {
    float least = 0.0f;
    for (int i = 0; i < kRibbonPoolSize; ++i) {
      if (ribbonInUse[i]) continue;
      const float left = ribbonPool[i].time_remaining();
      if (chosen < 0 || left < least) {
        chosen = i;
        least = left;
      }
    }
  }
  if (chosen < 0) return nullptr;
  // Drops the joints of the previous borrower. The configuration is not reset here, which is why
  // createRibbon sets its own straight afterwards.
  ribbonPool[chosen].clear();
  ribbonInUse[chosen] = true;
  return &ribbonPool[chosen];
}

// The range test keeps a pointer from outside the pool from being turned into a flag index. The
// caller's pointer is nulled in either case.
void zFXRibbonPoolDelete(xFXRibbon*& ribbon) {
  if (ribbon && ribbonPool && ribbon >= ribbonPool && ribbon < ribbonPool + kRibbonPoolSize)
    ribbonInUse[ribbon - ribbonPool] = false;
  ribbon = nullptr;
}

void zFXRibbonPool_SceneReset() {
  for (bool& used : ribbonInUse) used = false;
}

xFXRibbon* zFXRibbonPoolAt(int i) { return ribbonPool && i >= 0 && i < kRibbonPoolSize ? &ribbonPool[i] : nullptr; }
bool zFXRibbonPoolInUse(int i) { return i >= 0 && i < kRibbonPoolSize && ribbonInUse[i]; }

namespace FX::Ribbon {

namespace {
void RibbonEvent(xBase*, xBase* to, u32 id, Vuva::EventAny*) {
  if (id == kRibbonDebugReset) static_cast<zRibbon*>(to)->DebugReset();
}
}  // namespace

zRibbon::zRibbon(World::EntityHandleBase* handle, const Vuva::Ribbon* a) : xJQEntity(handle), asset(a) { init(a); }

zRibbon::~zRibbon() { delete[] curveNodes; }

// Runs from the constructor and again from DebugReset. The configuration is a member rewritten in
// place, so the address createRibbon hands to trails stays the same across a reload.
void zRibbon::init(const Vuva::Ribbon* a) {
  asset = a;
  xBaseInit(this, &a->base);
  baseType = Util::RTTID_Ribbon;
  eventFunc = RibbonEvent;

  delete[] curveNodes;
  const u32 n = a->curveNodes.count;
  if (n > 0) {
    curveNodes = new (std::nothrow) curve_node[n];
    for (u32 i = 0; curveNodes && i < n; ++i) {
      const Vuva::Ribbon::CurveNode& src = a->curveNodes.data.Get()[i];
      curveNodes[i] = {src.time, xColor{src.color}, src.scale};
    }
  } else {
    // A record without nodes gets a single opaque white node at time 0 with scale 1, so the
    // configuration still has a curve.
    curveNodes = new (std::nothrow) curve_node[1]{{0.0f, xColor{0xFFFFFFFF}, 1.0f}};
  }
  config = {};
  config.width = a->size;
  config.life_time = a->life;
  config.curve = curveNodes;
  // The size follows the allocation: it is 0 when the nodes could not be allocated, so it never
  // promises nodes that are not there.
  config.curve_size = curveNodes ? (n > 0 ? n : 1) : 0;
  config.entity = a->entity;
  config.flags = a->textureMode != 0 ? 8 : 1;
  const float u = a->uvAnim[0], v = a->uvAnim[1];
  if (u != 0.0f || v != 0.0f) {
    config.flags |= 0x10;
    config.mUVanim[0] = u;
    config.mUVanim[1] = v;
  }
  const float rate = a->uvFlipbook.rate;
  const u32 cols = a->uvFlipbook.columns, rows = a->uvFlipbook.rows;
  // The flip-book needs a positive rate and at least two cells: 4 columns by 2 rows give 8 and
  // switch it on, while 1 by 1, a zero dimension or a negative rate leaves it off. Both counts are
  // widened to u32 before they are multiplied.
  if (rate > 0.0f && cols * rows > 1) {
    config.flags |= 0x20;
    config.mTexAnim = {rate, static_cast<float>(rows), static_cast<float>(cols)};
  }
}

void zRibbon::DebugReset() {
  World::EntityManager* mgr = World::GetEntityManager();
  u32 size = 0;
  const void* fresh = mgr ? mgr->FindAssetOfType(id, Util::RTTID_Ribbon, &size) : nullptr;
  // A reloaded record too small for the structure is ignored, and the current one is applied
  // again.
  init(fresh && size >= sizeof(Vuva::Ribbon) ? static_cast<const Vuva::Ribbon*>(fresh) : asset);
}

xFXRibbon* zRibbon::createRibbon() {
  xFXRibbon* r = zFXRibbonPoolNew();
  if (r) r->set_config(&config);
  return r;
}

void zRibbon::destroyRibbon(xFXRibbon*& ribbon) {
  if (!ribbon) return;
  // Clearing first lets zFXRibbonPoolNew find this trail among the empty ones instead of having to
  // cut a fading one short.
  ribbon->clear();
  zFXRibbonPoolDelete(ribbon);
}

void zRibbon::emit(xFXRibbon* ribbon, const xMat4x3& m) const {
  if (!ribbon) return;
  if (asset->autoCalcNorm)
    ribbon->insert(m.pos);
  else
    ribbon->insert(m.pos, m.up, 0.0f);
}

void SystemInstance::emit() {
  // The trail is taken on the first joint, so an instance that never emits holds none. When the
  // pool has none to give, the next call tries again.
  if (!mRibbon) mRibbon = mSystem->createRibbon();
  if (mRibbon) mSystem->emit(mRibbon, mBaseTransform.transform);
}

void SystemInstance::SetRunning(bool run) {
  if (!mRibbon) return;
  if (run)
    mRibbon->Reset();
  else
    mRibbon->StartFade();
}

bool SystemInstance::IsRunning() const { return mRibbon && !mRibbon->empty(); }

void SystemInstance::UnregisterSelf() {
  if (mRibbon) mSystem->destroyRibbon(mRibbon);
}

SystemInstance* CreateInstance(u64 uid) {
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  // The type check is what makes the static_cast below valid; a handle whose entity is not built
  // yet gives null too.
  if (!h || h->typeID != Util::RTTID_Ribbon || !h->GetEntity()) return nullptr;
  return new SystemInstance(static_cast<zRibbon*>(h->GetEntity()));
}

void DestroyInstance(SystemInstance* inst) { delete inst; }

}  // namespace FX::Ribbon
