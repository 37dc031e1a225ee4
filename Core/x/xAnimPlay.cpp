#include "Core/x/xAnimPlay.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xBase.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace {

// Owners whose links may take over the end of an animation.
constexpr u32 kBaseTypePlatform = 112;
constexpr u32 kBaseTypePlatformBreakaway = 113;
constexpr u32 kBaseTypeSimpleObject = 119;
// How near its end a platform's animation counts as ended.
constexpr float kEndSlack = 1e-5f;

xBase* Owner(const xAnimSingle* s) { return s->Play ? s->Play->Object : nullptr; }

float FileDuration(const xAnimState* state) { return state && state->Data ? state->Data->Duration : 0.0f; }

void StartEffects(xAnimSingle* s) {
  if (s->State) xAnimEffects().Start(Owner(s), &s->State->FXData, s->Time, s->State->Name);
}

void StopEffects(xAnimSingle* s) {
  if (s->State) xAnimEffects().Stop(Owner(s), &s->State->FXData);
}

// A temporary transition goes back to its pool once neither the single's
// queued nor its running transition is it.
void Release(xAnimSingle* s, xAnimTransition* t) {
  if (t && (t->Flags & kAnimTranTemporary) && s->Sync != t && s->Tran != t) xAnimTempTransitionFree(t);
}

// The one way a single's state changes: a temporary state it drops goes back
// to its pool, and a state that asks for a private copy is entered through
// one (the original itself when the pool is empty).
void SetState(xAnimSingle* s, xAnimState* state) {
  if (state && (state->Flags & kAnimStateTemporaryCopy) && !(state->Flags & kAnimStateIsTemporary))
    if (xAnimState* copy = xAnimTempStateAlloc(state)) state = copy;
  xAnimState* old = s->State;
  s->State = state;
  if (old && old != state) xAnimTempStateFree(old);
}

void DriveSoundObjects(xAnimSingle* s) {
  const xAnimState* st = s->State;
  for (int i = 0; st && i < 4; ++i)
    if (st->SoundFXMultipleUID[i] != 0)
      xAnimSendSoundEvent(Owner(s), st->SoundFXMultipleUID[i], st->SoundFXMultipleEvent[i]);
}

bool ExactlyOneReversed(const xAnimFile* a, const xAnimFile* b) {
  const bool ra = a && (a->FileFlags & kAnimFileReversed);
  const bool rb = b && (b->FileFlags & kAnimFileReversed);
  return ra != rb;
}

// The destination's start time, while the single still holds the old state.
void TransitionTimeInit(xAnimSingle* s, const xAnimTransition* tran) {
  const xAnimState* dst = tran->Dest;
  const float dstD = FileDuration(dst);
  if (!s->State) {
    s->Time = tran->DestTime;
  } else {
    const xAnimFile* srcFile = s->State->Data;
    const float srcD = FileDuration(s->State);
    const bool reverse = ExactlyOneReversed(srcFile, dst->Data);
    switch (tran->Flags & kAnimTranTimeMask) {
      case kAnimTranTimeKeep:
        if (reverse) s->Time = dstD - s->Time;
        break;
      case kAnimTranTimeScale:
        // A source without length has nothing to scale.
        s->Time = srcD > 0.0f ? s->Time * dstD / srcD : 0.0f;
        if (reverse) s->Time = dstD - s->Time;
        break;
      case kAnimTranTimeMirror:
        s->Time = (1.0f - (srcD > 0.0f ? s->Time / srcD : 0.0f)) * dstD;
        break;
      default:
        s->Time = tran->DestTime;
        if ((dst->Flags & kAnimStateRandomStart) && tran->DestTime == 0.0f) s->Time = xurand() * dstD;
        break;
    }
  }
  s->LastTime = s->Time;
}

// Takes the transition on the single now: from xAnimPlayStartTransition
// (start) or at its point inside an update.
void Take(xAnimSingle* s, xAnimTransition* tran, bool start) {
  xAnimPlay* play = s->Play;
  xBase* object = Owner(s);
  xAnimSingle* partner = s->Blend;
  if (partner && partner->State) {
    StopEffects(partner);
    SetState(partner, nullptr);
    s->BlendFactor = 0.0f;
  }
  const bool blending = tran->BlendRecip != 0.0f && partner;
  xAnimState* old = s->State;
  bool moved = false;
  if (!blending) {
    if (start && old && old->BeforeEndCB) old->BeforeEndCB(play, old, object);
    StopEffects(s);
    xAnimSingleSetTran(s, nullptr);
  } else {
    if (old) {
      // The outgoing state plays on in the partner (which holds none now).
      partner->State = old;
      partner->Time = start ? s->Time : s->LastTime;
      partner->CurrentSpeed = s->CurrentSpeed;
      partner->BilinearLerp[0] = s->BilinearLerp[0];
      partner->BilinearLerp[1] = s->BilinearLerp[1];
      partner->SoundEffect = s->SoundEffect;
      partner->VFXEffect = s->VFXEffect;
      partner->LastTime = s->LastTime;
      partner->LoopCount = 0;
      moved = true;
    }
    xAnimSingleSetTran(s, tran);
    s->BlendFactor = kAnimBlendStart;
  }
  TransitionTimeInit(s, tran);
  s->LoopCount = 0;
  if (moved) {
    if (old->BeforeEndCB) old->BeforeEndCB(play, old, object);
    StopEffects(s);
    s->State = nullptr;  // the partner owns it now
  }
  SetState(s, tran->Dest);
  xAnimState* state = s->State;
  s->CurrentSpeed = state->Speed;
  s->BilinearLerp[0] = 0.0f;
  s->BilinearLerp[1] = 0.0f;
  // The queued transition is let go; tran itself only once its callback ran.
  xAnimTransition* queued = s->Sync;
  s->Sync = nullptr;
  if (queued != tran) Release(s, queued);
  if (!start) DriveSoundObjects(s);
  if (moved && (tran->Flags & kAnimTranHoldSpeedWhileBlend)) s->CurrentSpeed = 0.0f;
  if (state->BeforeEnterCB) state->BeforeEnterCB(play, state, object);
  StartEffects(s);
  if (start) DriveSoundObjects(s);
  if (tran->Callback) tran->Callback(tran, s, object);
  Release(s, tran);
}

// End of the state's file: loop, or stop and hold the last frame.
void LoopOrStop(xAnimSingle* s) {
  xAnimState* st = s->State;
  if (!st || !st->Data) return;
  const float d = st->Data->Duration;
  if (!(s->Time > d)) return;
  if ((st->Flags & kAnimStateEndMask) == kAnimStateEndLoop) {
    xAnimEffects().Loop(Owner(s), &st->FXData, s->LastTime, d, st->Name);
    if (d > 0.0f) {
      const float turns = s->Time / d;
      const float whole = std::floor(turns);
      s->LoopCount += static_cast<u32>(whole);
      s->Time = (turns - whole) * d;
    } else {
      s->Time = 0.0f;  // a file without length loops on the spot
    }
  } else {
    s->Time = d;
    s->CurrentSpeed = 0.0f;
    if (st->BeforeEndCB) st->BeforeEndCB(s->Play, st, Owner(s));
  }
}

bool IsPlatform(const xBase* b) {
  return b && (b->baseType == kBaseTypePlatform || b->baseType == kBaseTypePlatformBreakaway ||
               b->baseType == kBaseTypeSimpleObject);
}

// x seconds of the step: the blend or fade, the single's time with its end
// rule and effects, the partner's time with its end rule.
void Advance(xAnimSingle* s, float x, xAnimTransition*& pending) {
  if (s->BlendFactor != 0.0f) s->BlendFactor += x;
  s->Time += x * s->CurrentSpeed;
  if (!s->State) return;
  xBase* owner = Owner(s);
  if (s->Time > FileDuration(s->State) - kEndSlack && IsPlatform(owner) && xAnimEndOfAnim().Notify(owner))
    pending = nullptr;  // the owner's links took the end over
  LoopOrStop(s);
  if (xAnimState* st = s->State) {
    xAnimEffects().Run(owner, &st->FXData, s->LastTime, s->Time, st->Name);
    s->LastTime = s->Time;
  }
  if (xAnimSingle* p = s->Blend; p && p->State) {
    p->Time += x * p->CurrentSpeed;
    LoopOrStop(p);
  }
}

void UpdateSingle(xAnimSingle* s, float dt, bool checkTransitions) {
  float pre = dt;
  float post = 0.0f;
  float overshoot = 0.0f;
  bool blendEnd = false;
  xAnimTransition* pending = nullptr;
  s->PhysDisp = xVec3{0.0f, 0.0f, 0.0f};
  s->YawDisp = 0.0f;
  xAnimState* state = s->State;
  if (!state) return;
  xBase* object = Owner(s);
  if (s->LastTime == -1.0f) StartEffects(s);
  s->LastTime = s->Time;
  s->Time += dt * s->CurrentSpeed;
  if (!state->Data) {
    if (state->StateCallback) state->StateCallback(state, s, object);
    return;
  }
  xAnimSingle* partner = s->Blend && s->Blend->State ? s->Blend : nullptr;
  if (partner) {
    if (partner->LastTime == -1.0f) StartEffects(partner);
    partner->LastTime = partner->Time;
  }
  const float d = state->Data->Duration;
  if (s->Time >= d && state->FinishingCallback) state->FinishingCallback(state, s, object);

  // The transition to take in this step, and how much of the step lies
  // after its point (post) and before it (pre). A point the single had
  // already reached takes the whole step after it.
  auto split = [&](float point) {
    if (s->LastTime >= point || s->CurrentSpeed == 0.0f) {
      post = dt;
      pre = 0.0f;
    } else {
      post = (s->Time - point) / s->CurrentSpeed;
      pre = dt - post > 0.0f ? dt - post : 0.0f;
    }
  };
  if (xAnimTransition* sync = s->Sync) {
    if (sync->SrcTime == 0.0f) {
      if (!partner) {
        pending = sync;
        post = dt;
        pre = 0.0f;
      }
    } else {
      float point = sync->SrcTime < d ? sync->SrcTime : d;
      bool take = s->LastTime <= point && point <= s->Time;
      if (!take && s->LastTime <= point + d && point + d <= s->Time) {
        point += d;
        take = true;
      }
      if (take) {
        pending = sync;
        split(point);
      }
    }
  } else {
    const u32 end = state->Flags & kAnimStateEndMask;
    if ((end == kAnimStateEndDefault || end == kAnimStateEndDefaultSelf) && checkTransitions && state->Default) {
      const xAnimTransition* first = state->Default->T;
      const float point = first->SrcTime == 0.0f || first->SrcTime > d ? d : first->SrcTime;
      if (s->Time >= point && !((first->Flags & kAnimTranWaitForBlend) && partner)) {
        pending = xAnimChooseDefaultTransition(s, state);
        split(point);
      }
    }
  }

  // A blend or fade that ends inside the step.
  if (s->BlendFactor != 0.0f) {
    const float r = s->Tran ? s->Tran->BlendRecip : state->FadeRecip;
    if (r * (s->BlendFactor + pre) > 1.0f) {
      blendEnd = true;
      overshoot = s->BlendFactor + pre - 1.0f / r;
      pre = pre - overshoot > 0.0f ? pre - overshoot : 0.0f;
    }
  }

  // The step again from its start, piece by piece: up to the blend's end or
  // the transition's point, the rest of the blend, the transition, after it.
  s->Time = s->LastTime;
  Advance(s, pre, pending);
  while (blendEnd || pending) {
    if (blendEnd) {
      blendEnd = false;
      s->BlendFactor = 0.0f;
      if (s->Tran && (s->Tran->Flags & kAnimTranHoldSpeedWhileBlend) && s->State)
        s->CurrentSpeed = s->State->Speed;
      if (xAnimSingle* p = s->Blend; p && p->State) {
        StopEffects(p);
        SetState(p, nullptr);
        xAnimSingleSetTran(s, nullptr);
      } else if (s->Tran) {
        xAnimSingleSetTran(s, nullptr);
      } else {
        // A fade-out to nothing has ended.
        StopEffects(s);
        SetState(s, nullptr);
        return;
      }
      Advance(s, overshoot, pending);
    } else {
      xAnimTransition* t = pending;
      pending = nullptr;
      Take(s, t, false);
      Advance(s, post, pending);
    }
  }

  // A state that fades out to nothing starts its fade near its end.
  state = s->State;
  if (state && !s->Tran && s->BlendFactor == 0.0f && (state->Flags & kAnimStateEndMask) == kAnimStateEndFadeOut) {
    const float end = FileDuration(state);
    const bool fade = (state->Flags & kAnimStateFadeAtEnd) ? s->Time >= end : state->FadeRecip * (end - s->Time) < 1.0f;
    if (fade) s->BlendFactor = kAnimBlendStart;
  }
  if (state && state->StateCallback) state->StateCallback(state, s, object);
}

// Builds a fresh player element from the pool's template: singles after the
// player, partners after the singles.
void InitElement(xMemPool* pool, void* element) {
  const auto* tmpl = static_cast<const xAnimPlay*>(pool->Buffer);
  auto* play = static_cast<xAnimPlay*>(element);
  xAnimPlay* next = play->Next;  // the free list is linked already
  *play = xAnimPlay{};
  play->Next = next;
  play->NumSingle = tmpl->NumSingle;
  play->Pool = pool;
  play->retargetingTranslationScale = 1.0f;
  play->Single = reinterpret_cast<xAnimSingle*>(play + 1);
  int partner = play->NumSingle;
  for (int i = 0; i < play->NumSingle; ++i) {
    xAnimSingle& s = play->Single[i];
    s = xAnimSingle{};
    s.Play = play;
    if (tmpl->Single[i].Blend) {
      xAnimSingle& p = play->Single[partner++];
      p = xAnimSingle{};
      p.Play = play;
      s.Blend = &p;
    }
  }
}

}  // namespace

void xAnimSingleSetSync(xAnimSingle* s, xAnimTransition* t) {
  xAnimTransition* old = s->Sync;
  s->Sync = t;
  if (old != t) Release(s, old);
}

void xAnimSingleSetTran(xAnimSingle* s, xAnimTransition* t) {
  xAnimTransition* old = s->Tran;
  s->Tran = t;
  if (old != t) Release(s, old);
}

// --- The pool -----------------------------------------------------------------------------

void xAnimPoolInit(xMemPool* pool, u32 count, u32 singles, u32 blendFlags, u32) {
  u32 partners = 0;
  for (u32 i = 0; i < singles && i < 16; ++i)
    if (blendFlags & (1u << i)) ++partners;
  const u32 size = static_cast<u32>(sizeof(xAnimPlay) + (singles + partners) * sizeof(xAnimSingle));
  // The template: a player record whose singles mark the partners.
  auto* tmpl = static_cast<xAnimPlay*>(xMemAlloc(Memory::GlobalHeap, size, 0, eMemMgrTag_Anim));
  tmpl->NumSingle = static_cast<u16>(singles);
  tmpl->Single = reinterpret_cast<xAnimSingle*>(tmpl + 1);
  for (u32 i = 0; i < singles; ++i)
    if (i < 16 && (blendFlags & (1u << i))) tmpl->Single[i].Blend = &tmpl->Single[i];
  xMemPoolSetup(pool, tmpl, offsetof(xAnimPlay, Next), 0, InitElement, size, 0, count / 2);
  xMemPoolAddElements(pool, xMemAlloc(Memory::GlobalHeap, count * size, 0, eMemMgrTag_Anim), count);
}

xAnimPlay* xAnimPoolAlloc(xMemPool* pool, xBase* object, xAnimTable* table, World::xJQModel* modelInst) {
  auto* play = static_cast<xAnimPlay*>(xMemPoolAlloc(pool, eMemMgrTag_Anim));
  if (!play) {
    OSReport("xAnimPlay: no animation player left for object %#llx\n",
             static_cast<unsigned long long>(object ? object->id : 0));
    return nullptr;
  }
  xAnimPlaySetup(play, object, table, modelInst);
  return play;
}

void xAnimPoolFree(xAnimPlay* play) {
  if (!play) return;
  for (int i = 0; i < play->NumSingle; ++i) {
    xAnimSingle* s = &play->Single[i];
    StopEffects(s);
    if (s->Blend) {
      StopEffects(s->Blend);
      SetState(s->Blend, nullptr);
    }
    // Every temporary record the player holds goes back to its pool.
    xAnimSingleSetSync(s, nullptr);
    xAnimSingleSetTran(s, nullptr);
    SetState(s, nullptr);
  }
  if (play->ModelInst && play->ModelInst->Anim == play) play->ModelInst->Anim = nullptr;
  xMemPoolFree(play->Pool, play);
}

// --- Playing --------------------------------------------------------------------------------

void xAnimPlaySetup(xAnimPlay* play, xBase* object, xAnimTable* table, World::xJQModel* modelInst) {
  const int bones = xModelGetBoneCount(modelInst);
  play->BoneCount = static_cast<u16>(bones < 255 ? bones : 255);
  play->MorphCount = static_cast<u16>(xModelGetMorphCount(modelInst));
  play->Object = object;
  play->Table = table;
  play->ModelInst = modelInst;
  if (modelInst) {
    modelInst->Anim = play;
    modelInst->Flags |= kModelUpdateAnim | kModelCheckTransitions;
  }
  for (int i = 0; i < play->NumSingle; ++i) {
    xAnimSingle* s = &play->Single[i];
    s->SingleFlags = 1;
    SetState(s, nullptr);
    xAnimSingleSetTran(s, nullptr);
    xAnimSingleSetSync(s, nullptr);
    if (s->Blend) SetState(s->Blend, nullptr);
  }
  play->BeforeAnimMatrices = nullptr;
  play->AfterAnimMatrices = nullptr;
  play->AnimMorphWeights = nullptr;
  play->retargetingTranslationScale = 1.0f;
  if (play->NumSingle > 0) xAnimPlaySetState(&play->Single[0], table ? table->StateList : nullptr, 0.0f);
}

void xAnimPlaySetState(xAnimSingle* s, xAnimState* state, float startTime) {
  StopEffects(s);
  if (xAnimSingle* p = s->Blend) {
    StopEffects(p);
    SetState(p, nullptr);
  }
  SetState(s, state);
  state = s->State;
  if (!state) return;
  s->Time = startTime;
  if ((state->Flags & kAnimStateRandomStart) && startTime == 0.0f) s->Time = xurand() * FileDuration(state);
  s->CurrentSpeed = state->Speed;
  s->BilinearLerp[0] = 0.0f;
  s->BilinearLerp[1] = 0.0f;
  s->SoundEffect = nullptr;
  s->LoopCount = 0;
  s->LastTime = -1.0f;
  xAnimSingleSetSync(s, nullptr);
  xAnimSingleSetTran(s, nullptr);
  s->BlendFactor = 0.0f;
  if (state->BeforeEnterCB) state->BeforeEnterCB(s->Play, state, Owner(s));
}

void xAnimPlayStartTransition(xAnimPlay* play, xAnimTransition* tran) {
  if (!play || !tran || !tran->Dest) return;
  const int index = static_cast<int>(tran->Dest->Flags & kAnimStateSingleMask);
  if (index >= play->NumSingle) {
    OSReport("xAnimPlay: state \"%s\" plays on single %d; the player has %d\n",
             tran->Dest->Name ? tran->Dest->Name : "", index, play->NumSingle);
    return;
  }
  xAnimSingle* s = &play->Single[index];
  const bool partnerPlays = s->Blend && s->Blend->State;
  if (tran->SrcTime != 0.0f || ((tran->Flags & kAnimTranWaitForBlend) && partnerPlays)) {
    xAnimSingleSetSync(s, tran);
    return;
  }
  Take(s, tran, true);
}

void xAnimPlayUpdate(xAnimPlay* play, float dt, bool checkTransitions) {
  for (int i = 0; i < play->NumSingle; ++i) UpdateSingle(&play->Single[i], dt, checkTransitions);
}
