#include "Core/x/xFFX.h"

#include "Core/x/xEnt.h"
#include "Core/x/xMemMgr.h"

#include <cmath>

void xFFXApply(xEnt* ent, xScene* scene, float dt) {
  // The list is newest first: walked to its end, run on the way back. An
  // entity counts its effects in a byte, so 255 is the most.
  xFFX* list[256];
  int n = 0;
  for (xFFX* f = ent->ffx; f && n < 256; f = f->next) list[n++] = f;
  while (n > 0) {
    xFFX* f = list[--n];
    if ((f->flags & kFFXEnabled) && f->doEffect) f->doEffect(ent, scene, dt, f->fdata);
  }
}

// --- Pools ------------------------------------------------------------------------------------

namespace {

xFFX* gFreeFFX = nullptr;
xFFXShakeState* gFreeShake = nullptr;

// n records from the watermark heap; record k links to record k - 1, so the
// free list starts at the last.
template <class T>
T* ChainPool(u32 n) {
  if (n == 0) return nullptr;
  auto* pool = static_cast<T*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(n * sizeof(T)), 0, eMemMgrTag_Physics));
  for (u32 k = 0; k < n; ++k) {
    pool[k] = T{};
    pool[k].next = k == 0 ? nullptr : &pool[k - 1];
  }
  return &pool[n - 1];
}

template <class T>
T* Pop(T*& head) {
  T* r = head;
  if (r) {
    head = r->next;
    r->next = nullptr;
  }
  return r;
}

template <class T>
void Push(T*& head, T* r) {
  if (!r) return;
  r->next = head;
  head = r;
}

}  // namespace

void xFFXPoolInit(u32 n) { gFreeFFX = ChainPool<xFFX>(n); }
void xFFXShakePoolInit(u32 n) { gFreeShake = ChainPool<xFFXShakeState>(n); }
xFFX* xFFXAlloc() { return Pop(gFreeFFX); }
void xFFXFree(xFFX* f) { Push(gFreeFFX, f); }
xFFXShakeState* xFFXShakeAlloc() { return Pop(gFreeShake); }
void xFFXShakeFree(xFFXShakeState* s) { Push(gFreeShake, s); }

// --- Entity lists -----------------------------------------------------------------------------

void xFFXAddEffect(xEnt* ent, xFFX* f) {
  f->flags |= kFFXEnabled;
  f->next = ent->ffx;
  ent->ffx = f;
  ++ent->num_ffx;
}

bool xFFXRemoveEffectByFData(xEnt* ent, void* fdata) {
  for (xFFX** link = &ent->ffx; *link; link = &(*link)->next) {
    xFFX* f = *link;
    if (f->fdata != fdata) continue;
    *link = f->next;
    --ent->num_ffx;
    xFFXFree(f);
    return true;
  }
  return false;
}

// --- Shake ------------------------------------------------------------------------------------

void xFFXShakeUpdateEnt(xEnt* ent, xScene*, float dt, void* fdata) {
  auto* s = static_cast<xFFXShakeState*>(fdata);
  const float t = s->tmr + dt;
  const float m = std::exp(s->alpha * t) * std::sin(s->freq * t);
  if (s->tmr == 0.0f) {
    s->lval = 0.0f;
  } else if (s->tmr >= s->dur && s->lval * m < 0.0f) {
    // The oscillation has just crossed zero after its time: done.
    xFFXRemoveEffectByFData(ent, s);
    xFFXShakeFree(s);
    return;
  }
  if (ent->jqModel.data) ent->GetMat()->pos += s->disp * (m - s->lval);  // a model-less entity has nothing to move
  s->lval = m;
  s->tmr = t;
}
