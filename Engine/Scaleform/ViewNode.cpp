/*
 * Keeps what one playing movie needs between updates: its queued calls, its display objects and
 * the last seen input. A call is built with SFEventNode::Create, filled by its maker and handed to
 * AddPendingEvent, which owns it from then on, even when it refuses it. String calls that come too
 * early wait in the backup list, keyed by owner. Input skips the queue: each new state is compared
 * with the stored one, and the differences go to the kit view at once.
 */
#include "Engine/Scaleform/ViewNode.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/System/Globals.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace Scaleform {

namespace {

PlayerIndexForPort gPlayerIndexForPort = nullptr;

// Controller bits to the kit's key codes; 0: no key.
constexpr unsigned sfKeyCodeMap[20] = {
    GFxKey::Home, GFxKey::End, GFxKey::Left, GFxKey::Right, GFxKey::Up, GFxKey::Down, GFxKey::L,
    GFxKey::M,    GFxKey::R,   GFxKey::S,    GFxKey::N,     GFxKey::T,  GFxKey::A,    GFxKey::B,
    GFxKey::X,    GFxKey::Y,   0,            0,             GFxKey::Return, GFxKey::Escape,
};
// These bits send their own keys, A and B, and Space as well when held together.
constexpr int kChordFirst = 12, kChordSecond = 13;

// The copy belongs to the caller and goes back through FreeString. Null stays null, which keeps a
// missing argument distinct from an empty one.
char* CopyString(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(Memory::AllocGlobalHeap(Memory::CheckedSize(n), Memory::GlobalHeap, 4,
                                                          eMemMgrTag_Scaleform, false));
  std::memcpy(copy, s, n);
  return copy;
}

// Takes the pointer by reference and clears it, so freeing the same field twice does nothing.
void FreeString(char*& s) {
  if (s) Memory::FreeGlobalHeap(s, Memory::GlobalHeap);
  s = nullptr;
}

}  // namespace

void SetPlayerIndexForPort(PlayerIndexForPort hook) { gPlayerIndexForPort = hook; }

// --- Events ----------------------------------------------------------------------------------

SFEventNode* SFEventNode::Create(eSFEventType e, unsigned numArgs, const char* path) {
  // A path of 51 characters still fits str with its terminator, one of 52 is refused. The strcpy
  // below relies on this test.
  if (path && std::strlen(path) > kMaxPath) {
    OSReport("Scaleform: the call path \"%.60s...\" is longer than %d characters; the call is refused\n", path,
             kMaxPath);
    return nullptr;
  }
  auto* node = new (Memory::GlobalHeap, eMemMgrTag_ScaleformEvent) SFEventNode;
  node->e = e;
  node->numArgs = numArgs;
  if (numArgs) {
    // The values are constructed in raw memory, so Destroy has to run their destructors by hand.
    // It counts them with numArgs, which must therefore keep the value given here.
    void* mem = Memory::AllocGlobalHeap(Memory::CheckedSize(sizeof(GFxValue) * numArgs), Memory::GlobalHeap, 8,
                                        eMemMgrTag_ScaleformEvent, false);
    node->arg = static_cast<GFxValue*>(mem);
    for (unsigned i = 0; i < numArgs; ++i) new (&node->arg[i]) GFxValue;
  }
  if (path) std::strcpy(node->str, path);
  return node;
}

void SFEventNode::Destroy(SFEventNode* node) {
  if (!node) return;
  // The values go before ownedText, since one of them may still point into it.
  if (node->arg) {
    for (unsigned i = 0; i < node->numArgs; ++i) node->arg[i].~GFxValue();
    Memory::FreeGlobalHeap(node->arg, Memory::GlobalHeap);
  }
  FreeString(node->ownedText);
  Memory::Delete(Memory::GlobalHeap, node);
}

// An event has room for one owned text, and a second call frees the first, so use it for a single
// argument. The index must be below the numArgs given to Create.
void SFEventNode::SetOwnedString(unsigned i, const char* text) {
  FreeString(ownedText);
  ownedText = CopyString(text);
  arg[i].SetString(ownedText);
}

// --- The string backup ------------------------------------------------------------------------

SFEventStringBackupList::~SFEventStringBackupList() {
  for (SFEventStringBackupNode& n : nodes)
    if (n.scaleformAsset) Remove(&n);
}

bool SFEventStringBackupList::Add(World::ScaleformJQAsset* owner, const char* funcName, const char* const* args,
                                  unsigned numArgs) {
  if (numArgs > SFEventStringBackupNode::kMaxArgs) {
    OSReport("Scaleform: a waiting call of \"%s\" with %u string arguments is refused (at most %d)\n",
             funcName ? funcName : "", numArgs, SFEventStringBackupNode::kMaxArgs);
    return false;
  }
  // Takes the first free slot. The owner must not be null, because a null owner is what marks a
  // slot as free. Strings are copied, as the replay comes long after the caller's buffers may be
  // gone.
  for (SFEventStringBackupNode& n : nodes) {
    if (n.scaleformAsset) continue;
    n.scaleformAsset = owner;
    n.funcString = CopyString(funcName ? funcName : "");
    n.numStringArgs = static_cast<int>(numArgs);
    for (unsigned i = 0; i < numArgs; ++i) n.funcStringArgs[i] = CopyString(args[i]);
    return true;
  }
  OSReport("Scaleform: %d calls already wait for their movies; \"%s\" is dropped\n", kSlots, funcName ? funcName : "");
  return false;
}

SFEventStringBackupNode* SFEventStringBackupList::Get(World::ScaleformJQAsset* owner) {
  // Without the test for a null owner, free slots would match, and the loops that call Get and
  // Remove until nothing is found would not end.
  for (SFEventStringBackupNode& n : nodes)
    if (owner && n.scaleformAsset == owner) return &n;
  return nullptr;
}

void SFEventStringBackupList::Remove(SFEventStringBackupNode* node) {
  if (!node) return;
  FreeString(node->funcString);
  // Goes over all six pointers, not just numStringArgs; unused ones are null and are passed over.
  for (char*& a : node->funcStringArgs) FreeString(a);
  node->numStringArgs = 0;
  node->scaleformAsset = nullptr;
}

void SFEventStringBackupList::Remove(World::ScaleformJQAsset* owner) {
  while (SFEventStringBackupNode* n = Get(owner)) Remove(n);
}

// --- Views -------------------------------------------------------------------------------------

ViewNode::ViewNode() {
  // The event queue and the display-object list from one block.
  const int eventBytes = static_cast<int>(sizeof(Util::PoolList<SFEventNode*>::NodeType)) * kMaxPendingEvents;
  const int objectBytes = static_cast<int>(sizeof(Util::PoolList<DisplayObjectNode*>::NodeType)) * kMaxDisplayObjects;
  block = Memory::AllocGlobalHeap(static_cast<u32>(eventBytes + objectBytes), Memory::GlobalHeap, 16,
                                  eMemMgrTag_Scaleform, false);
  // The two pushes below use up exactly this size, so a change to either list's capacity must go
  // through both the sum and its push.
  memAllocator = Memory::StaticStackAllocator(block, eventBytes + objectBytes);
  pendingEvents.SetPool(static_cast<Util::PoolList<SFEventNode*>::NodeType*>(memAllocator.Push(eventBytes)),
                        kMaxPendingEvents);
  displayObjects.SetPool(static_cast<Util::PoolList<DisplayObjectNode*>::NodeType*>(memAllocator.Push(objectBytes)),
                         kMaxDisplayObjects);
}

// Events and display objects are let go while the kit view still exists, since they can hold its
// values. The block goes last because the nodes of both lists live in it.
ViewNode::~ViewNode() {
  CleanupPendingEvents();
  CleanupMovieClips();
  frameListOps.Free();
  ReleaseMovieView();
  Memory::FreeGlobalHeap(block, Memory::GlobalHeap);
}

void ViewNode::CleanupMovieClips() {
  // The direct-access lists are emptied before the display-object nodes they work on are deleted.
  frameListOps.Clear();
  for (DisplayObjectNode* n : displayObjects) {
    n->FreeRef();
    // Unbinds the proxy only if it still points at this node; one since bound to another node is
    // left alone.
    if (n->UserHandle && n->UserHandle->node == n) n->UserHandle->UnBind();
    Memory::Delete(Memory::GlobalHeap, n);
  }
  displayObjects.Clear();
}

void ViewNode::ReleaseMovieView() {
  if (pMovieUpd) pMovieUpd->Release();
  pMovieUpd = nullptr;
}

bool ViewNode::AddPendingEvent(SFEventNode* event) {
  if (SFEventNode** slot = pendingEvents.PushBack()) {
    *slot = event;
    return true;
  }
  // The report reads the event's path, so it has to come before the event is destroyed. After a
  // false return the caller must not touch the event.
  OSReport("Scaleform: %d calls already wait for the movie \"%s\"; \"%s\" is refused\n", kMaxPendingEvents,
           movie ? movie->GetName() : "", event->str);
  SFEventNode::Destroy(event);
  return false;
}

void ViewNode::CleanupPendingEvents() {
  for (SFEventNode* e : pendingEvents) SFEventNode::Destroy(e);
  pendingEvents.Clear();
}

void ViewNode::RefreshViewport() {
  if (!pMovieUpd) return;
  unsigned flags = 0;
  Graphics::Texture* tex = curJQAsset ? curJQAsset->GetDTRTexture() : nullptr;
  // A texture target sets the size from the texture, and alpha adds a second flag bit; without a
  // texture the view covers the screen.
  if (tex) {
    width = tex->width;
    height = tex->height;
    flags = curJQAsset->GetDTRTextureHasAlpha() ? 3u : 1u;
  } else {
    width = Graphics::Display::GetScreenWidth();
    height = Graphics::Display::GetScreenHeight();
  }
  GViewport vp(width, height, 0, 0, width, height, flags);
  const float stageHeight = movie ? static_cast<float>(movie->height) : 0.0f;
  // Stage height over target height: a 720-line stage on a 480-line target gives 1.5. A target of
  // height zero gives 1 instead of a division by zero.
  vp.Scale = height ? stageHeight / static_cast<float>(height) : 1.0f;
  // The picture's shape is divided by the target's, which gives the shape of one pixel: 640 by 480
  // yields 1.0 in 4:3 and about 1.33 in widescreen.
  const float shape = Coordinator::GetCoord()->IsWidescreen() ? 1.7777778f : 1.3333334f;
  vp.AspectRatio = width ? shape * static_cast<float>(height) / static_cast<float>(width) : 1.0f;
  pMovieUpd->SetViewport(vp);
}

// The caller must have checked pMovieUpd.
void ViewNode::SendKey(bool down, unsigned keyCode, unsigned char keyboardIndex) {
  GFxKeyEvent ev(down ? GFxEvent::KeyDown : GFxEvent::KeyUp, static_cast<GFxKey::Code>(keyCode), 0, 0, keyboardIndex);
  pMovieUpd->HandleEvent(ev);
}

void ViewNode::SetButtonState(unsigned char portNum, int newButtonState, bool initState) {
  if (portNum != 0) return;  // one stored state: port 0's
  // Records the buttons without sending keys, so those already held do not count as new presses.
  if (initState) {
    buttonState[portNum] = newButtonState;
    return;
  }
  // Returns without storing the state, so a button still held when the view starts to render is
  // then seen as a change.
  if (!renderMovie || !pMovieUpd) return;
  const int playerIndex = gPlayerIndexForPort ? gPlayerIndexForPort(portNum) : 0;
  const bool repeat = playerIndex == 0 && buttonRepeaterEnabled[0];
  // Bits that differ from the last call. Going from 0x1000 to 0x2000 gives 0x3000: key up for bit
  // 12, key down for bit 13.
  const int changed = newButtonState ^ buttonState[portNum];
  for (int i = 0; i < 20; ++i) {
    const bool isChanged = (changed >> i) & 1;
    const bool isSet = (newButtonState >> i) & 1;
    if (isChanged && sfKeyCodeMap[i]) SendKey(isSet, sfKeyCodeMap[i], portNum);
    // Only bits 2 to 5, the four directions, repeat; they use countdowns 0 to 3.
    if (!repeat || i < 2 || i > 5 || !isSet) continue;
    float& countdown = buttonRepeater[i - 2];
    if (isChanged) {
      countdown = kRepeatFirst;
      continue;
    }
    // Assumes one call per engine step, as it takes off that step's time. At 0.02 seconds a step,
    // a held direction repeats after about 25 calls and then about every 5. Each repeat is a key
    // up followed by a key down, so the movie sees a fresh press.
    countdown -= Globals::ReadDT();
    if (countdown <= 0.0f) {
      countdown = kRepeatNext;
      SendKey(false, sfKeyCodeMap[i], portNum);
      SendKey(true, sfKeyCodeMap[i], portNum);
    }
  }
  const bool first = (newButtonState >> kChordFirst) & 1, second = (newButtonState >> kChordSecond) & 1;
  // Runs when one of the two bits changes while the other is set: pressing the second sends Space
  // down, letting go of one while the other stays held sends Space up.
  if ((((changed >> kChordFirst) & 1) && second) || (((changed >> kChordSecond) & 1) && first))
    SendKey(first && second, GFxKey::Space, portNum);
  buttonState[portNum] = newButtonState;
}

void ViewNode::SendMouse(int type, unsigned int mouseIdx) {
  // Maps -1 to 1, with y pointing up, onto whole screen pixels with y pointing down. On a 640 by
  // 480 screen (0, 0) becomes (320, 240) and (-1, 1) becomes (0, 0).
  const float sx = static_cast<float>(static_cast<int>(0.5f * (1.0f + mouseX[mouseIdx]) *
                                                       static_cast<float>(Graphics::Display::GetScreenWidth())));
  const float sy = static_cast<float>(static_cast<int>(0.5f * (1.0f - mouseY[mouseIdx]) *
                                                       static_cast<float>(Graphics::Display::GetScreenHeight())));
  GFxMouseEvent ev(static_cast<GFxEvent::EventType>(type), 0, sx, sy, 0.0f, mouseIdx);
  pMovieUpd->HandleEvent(ev);
}

void ViewNode::SetMouseState(unsigned int mouseIdx, float x, float y, int newMouseButtonState) {
  if (!pMovieUpd || mouseIdx >= kMice) return;
  // The stored position starts at -10, outside the normal range, so the first real position counts
  // as a move. The move is sent before any button change so that a press lands at the new place.
  if (x != mouseX[mouseIdx] || y != mouseY[mouseIdx]) {
    mouseX[mouseIdx] = x;
    mouseY[mouseIdx] = y;
    SendMouse(GFxEvent::MouseMove, mouseIdx);
  }
  // Any change of the value sends an event, and bit 0 picks which: 0 to 1 is a press, 1 to 0 a
  // release.
  if (newMouseButtonState != mouseButton[mouseIdx]) {
    mouseButton[mouseIdx] = newMouseButtonState;
    SendMouse((newMouseButtonState & 1) ? GFxEvent::MouseDown : GFxEvent::MouseUp, mouseIdx);
  }
}

}  // namespace Scaleform
