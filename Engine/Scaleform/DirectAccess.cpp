/*
 * Lets the game drive clips and text fields of a movie through proxies that record changes and are
 * served in one batch. Setters store values and raise bits in outFlags, reads are asked for by
 * flags, and requests that change which clip a proxy stands for go to the owning view's frame
 * lists. UpdateDisplayObjects works those lists off, pushes and reads each valid proxy, and drops
 * destroyed ones at the end. Proxy and node point at each other; the view's list holds the nodes,
 * which are deleted here, while proxies are only unbound.
 */
#include "Engine/Scaleform/DirectAccess.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/OS/OS.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Scaleform {

namespace {

bool (*gHudShown)() = nullptr;

// Without a hook the HUD counts as shown.
bool HudShown() { return gHudShown ? gHudShown() : true; }

// Longer text is cut to N - 1 characters and null gives an empty string. memmove keeps the copy
// correct when the source is the destination itself, as when a text field is set to its own text.
template <size_t N>
void CopyName(char (&to)[N], const char* from) {
  const size_t n = from ? strnlen(from, N - 1) : 0;
  std::memmove(to, from ? from : "", n);
  to[n] = 0;
}

constexpr unsigned kDisplayReads = DirectAccess::DisplayObject::eInFlags_Visible | DirectAccess::DisplayObject::eInFlags_X |
                                   DirectAccess::DisplayObject::eInFlags_Y |
                                   DirectAccess::DisplayObject::eInFlags_Rotation;

// ReadBack takes visibility, position and rotation from a single display info, fetched only under
// eInFlags_Display, so asking for one of them has to raise that flag too.
unsigned CheckDisplayFlags(unsigned flags) {
  return (flags & kDisplayReads) ? flags | DirectAccess::DisplayObject::eInFlags_Display : flags;
}

}  // namespace

void SetHudShownHook(bool (*hudShown)()) { gHudShown = hudShown; }

// On a missing or non-numeric member *out is left untouched, so the caller keeps its earlier
// value.
bool DisplayObjectNode::GetProperty(const char* name, float* out) const {
  GFxValue v;
  if (!MC.GetMember(name, &v) || !v.IsNumber()) return false;
  *out = static_cast<float>(v.GetNumber());
  return true;
}

bool DisplayObjectNode::GetProperty(const char* name, int* out) const {
  GFxValue v;
  if (!MC.GetMember(name, &v) || !v.IsNumber()) return false;
  *out = static_cast<int>(v.GetNumber());
  return true;
}

namespace DirectAccess {

// --- Frame lists -------------------------------------------------------------------------

template <class T>
FrameList<T>::~FrameList() {
  Free();
}

// Capacity goes 2, 4, 8 and so on. Growing moves the entries with memcpy, so T must be trivially
// copyable, and pointers from earlier calls become stale. The new entry is not initialised: the
// caller fills it.
template <class T>
T* FrameList<T>::Add() {
  if (size == capacity) {
    const int grown = capacity ? capacity * 2 : 2;
    // Aligned for the commands' host pointers: a 4-byte block may come from
    // a pool at any multiple of 4.
    void* mem = Memory::AllocGlobalHeap(Memory::CheckedSize(sizeof(T) * static_cast<size_t>(grown)), Memory::GlobalHeap,
                                        static_cast<int>(alignof(T)), eMemMgrTag_ScaleformDirectAccess, false);
    if (buffer) std::memcpy(mem, buffer, sizeof(T) * static_cast<size_t>(size));
    if (buffer) Memory::FreeGlobalHeap(buffer, Memory::GlobalHeap);
    buffer = static_cast<T*>(mem);
    capacity = grown;
  }
  return &buffer[size++];
}

// Resets the capacity along with the buffer, so the list stays usable and the next Add allocates
// afresh.
template <class T>
void FrameList<T>::Free() {
  if (buffer) Memory::FreeGlobalHeap(buffer, Memory::GlobalHeap);
  buffer = nullptr;
  size = capacity = 0;
}

// The template bodies exist only in this source file, so each list type used elsewhere has to be
// instantiated here to link.
template struct FrameList<RelinkDisplayObjectNode>;
template struct FrameList<CreateChildNode>;
template struct FrameList<SwapDisplayObjectNode>;
template struct FrameList<DestroyClipNode>;

void FrameListContainer::Clear() {
  RelinkDisplayObjectList.Clear();
  CreateChildList.Clear();
  SwapDisplayObjectList.Clear();
  DestroyClipList.Clear();
}

void FrameListContainer::Free() {
  RelinkDisplayObjectList.Free();
  CreateChildList.Free();
  SwapDisplayObjectList.Free();
  DestroyClipList.Free();
}

// --- Recording ----------------------------------------------------------------------------

DisplayObject::~DisplayObject() {
  if (!IsBound()) return;
  // Entries naming this proxy are blanked, not removed, and the update skips null ones.
  // CreateChildList needs no pass because it holds nodes, not proxies.
  FrameListContainer& ops = owner->frameListOps;
  for (int i = 0; i < ops.RelinkDisplayObjectList.size; ++i)
    if (ops.RelinkDisplayObjectList.buffer[i].source == this) ops.RelinkDisplayObjectList.buffer[i].source = nullptr;
  for (int i = 0; i < ops.SwapDisplayObjectList.size; ++i)
    if (ops.SwapDisplayObjectList.buffer[i].source == this) ops.SwapDisplayObjectList.buffer[i].source = nullptr;
  for (int i = 0; i < ops.DestroyClipList.size; ++i)
    if (ops.DestroyClipList.buffer[i].target == this) ops.DestroyClipList.buffer[i].target = nullptr;
  // A node without a proxy is deleted at the end of the next full update.
  node->UserHandle = nullptr;
}

// Nothing reaches the movie yet: eOut_DisplayInfo makes PushCommon build a display info, and the
// bits per field choose what goes into it. Repeated calls before an update leave only the last
// values.
void DisplayObject::SetPosition(float x, float y) {
  displayObjOutStream.x = x;
  displayObjOutStream.y = y;
  outFlags |= eOut_DisplayInfo | eOut_X | eOut_Y;
}

void DisplayObject::SetScale(float scale) {
  displayObjOutStream.scale = scale;
  outFlags |= eOut_DisplayInfo | eOut_Scale;
}

void DisplayObject::SetAlpha(float alpha) {
  displayObjOutStream.alpha = alpha;
  outFlags |= eOut_DisplayInfo | eOut_Alpha;
}

void DisplayObject::SetVisible(bool visible) {
  displayObjOutStream.visible = visible;
  outFlags |= eOut_DisplayInfo | eOut_Visible;
}

void DisplayObject::SetColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  displayObjOutStream.r = r, displayObjOutStream.g = g, displayObjOutStream.b = b, displayObjOutStream.a = a;
  outFlags |= eOut_Color;
}

// There is a single slot, so a second property set before the next update replaces the first.
void DisplayObject::SetProperty(const char* name, const GFxValue& value) {
  displayObjOutStream.propertyName = name;
  displayObjOutStream.propertyValue = value;
  outFlags |= eOut_Property;
}

// Asks for one reading, since the update clears inFlags.
void DisplayObject::Read(unsigned flags) { inFlags |= CheckDisplayFlags(flags); }
// Asks for a reading at each update, since readStream is not cleared there.
void DisplayObject::EnableStream(unsigned flags) { readStream |= CheckDisplayFlags(flags); }
void DisplayObject::DisableStream(unsigned flags) { readStream &= ~CheckDisplayFlags(flags); }

// Points the proxy at another clip by name. The lookup waits for the update, and until it succeeds
// valid is false, so changes recorded meanwhile stay in outFlags instead of being lost. A null
// name only invalidates the proxy.
void DisplayObject::Relink(const char* newName) {
  if (newName && IsBound()) {
    RelinkDisplayObjectNode* r = owner->frameListOps.RelinkDisplayObjectList.Add();
    r->source = this;
    CopyName(r->name, newName);
  }
  clipDepth = 0;
  valid = false;
}

void DisplayObject::RelinkChild(DisplayObject* parent, const char* newName) {
  if (newName && IsBound() && parent && parent->node) {
    CreateChildNode* c = owner->frameListOps.CreateChildList.Add();
    c->source = parent->node;
    c->target = node;
    CopyName(c->childName, newName);
  }
  // With null this records no lookup by name, which would compete with the child lookup; it only
  // resets depth and validity.
  Relink(nullptr);
}

// Moves the proxy from its present clip to a child of it. Unlike Relink this leaves valid alone,
// so when the child is not found the proxy goes on with the clip it has.
void DisplayObject::SwapChild(const char* childName) {
  if (!IsBound()) return;
  SwapDisplayObjectNode* s = owner->frameListOps.SwapDisplayObjectList.Add();
  s->swapType = eSwapType_Child;
  s->source = this;
  CopyName(s->childName, childName);
}

void DisplayObject::Destroy() {
  if (IsBound()) {
    owner->frameListOps.DestroyClipList.Add()->target = this;
    // The update pushes before it frees the references, so a valid proxy's clip is still hidden
    // before it is let go.
    SetVisible(false);
  }
  destroy = true;
}

// Drops whatever was recorded before, so values have to be set after binding. readStream is not
// reset.
void DisplayObject::Bind(DisplayObjectNode* n, ViewNode* view) {
  node = n;
  owner = view;
  valid = false;
  clipDepth = 0;
  outFlags = 0;
  inFlags = 0;
}

void DisplayObject::UnBind() {
  node = nullptr;
  owner = nullptr;
  valid = false;
  // Cleared so that the proxy can be bound again without being removed at the next update.
  destroy = false;
}

void MovieClip::GotoAndStop(int frame) {
  movieClipOutStream.frame = frame;
  // Push prefers a label to a number, so an old label must go for the frame to count.
  movieClipOutStream.label = nullptr;
  outFlags = (outFlags | eOut_Goto) & ~eOut_Play;
}

void MovieClip::GotoAndPlay(int frame) {
  movieClipOutStream.frame = frame;
  movieClipOutStream.label = nullptr;
  outFlags |= eOut_Goto | eOut_Play;
}

void MovieClip::GotoAndStop(const char* label) {
  // A null label changes nothing, so a goto recorded earlier still stands.
  if (!label) return;
  movieClipOutStream.label = label;
  outFlags = (outFlags | eOut_Goto) & ~eOut_Play;
}

void MovieClip::GotoAndPlay(const char* label) {
  if (!label) return;
  // Only the pointer is stored, so the string must live until the update has pushed it.
  movieClipOutStream.label = label;
  outFlags |= eOut_Goto | eOut_Play;
}

// Clearing the play bit also alters a pending goto: GotoAndPlay(5) followed by Stop is pushed as
// GotoAndStop(5).
void MovieClip::Stop() { outFlags = (outFlags | eOut_StopPlay) & ~eOut_Play; }
void MovieClip::Play() { outFlags |= eOut_StopPlay | eOut_Play; }

// Rewinds the callback so that one object can be used again; null removes the current one. The
// clip keeps only the pointer, so the object must live until its last step.
void MovieClip::SetFrameCallback(FrameCallback* cb) {
  movieClipOutStream.cb = cb;
  if (cb) {
    cb->CurStep = 0;
    cb->FrameReady = false;
  }
}

void MovieClip::StepFrameCallback() {
  FrameCallback* cb = movieClipOutStream.cb;
  if (!cb) return;
  cb->Call(this);
  // With NumSteps 3 the calls see CurStep 0, 1 and 2; after the third, FrameReady is set and the
  // clip forgets the callback.
  if (++cb->CurStep >= cb->NumSteps) {
    cb->FrameReady = true;
    movieClipOutStream.cb = nullptr;
  }
}

void TextField::SetText(const char* text) {
  CopyName(m_text, text);
  UpdateText();
}

void TextField::SetText(int value) {
  std::snprintf(m_text, sizeof m_text, "%d", value);
  UpdateText();
}

void TextField::UpdateText() {
  // The stream points at the proxy's own copy, so the caller's string may go right after the call.
  textFieldOutStream.text = m_text;
  outFlags |= eOut_Text;
  // The shadow takes the text as it is; its own shadow is not followed, so
  // a ring of shadows cannot recurse.
  if (m_shadow && m_shadow != this) {
    std::memcpy(m_shadow->m_text, m_text, sizeof m_text);
    // It must be the shadow's own buffer, as this proxy may be destroyed before the shadow is
    // pushed.
    m_shadow->textFieldOutStream.text = m_shadow->m_text;
    m_shadow->outFlags |= eOut_Text;
  }
}

// --- Pushing and reading -------------------------------------------------------------------

void DisplayObject::PushCommon() {
  GFxValue& mc = node->MC;
  const OutStream& o = displayObjOutStream;
  if (outFlags & eOut_DisplayInfo) {
    GFxValue::DisplayInfo info;
    if (outFlags & eOut_X) info.SetX(o.x);
    if (outFlags & eOut_Y) info.SetY(o.y);
    if (outFlags & eOut_Rotation) info.SetRotation(o.rotation);
    if (outFlags & eOut_Scale) info.SetScale(o.scale, o.scale);
    if (outFlags & eOut_Alpha) info.SetAlpha(o.alpha);
    if (outFlags & eOut_Visible) {
      // While the HUD is hidden, a proxy not marked as a child leaves its clip's visibility alone
      // and stores the wanted state in the clip's WasVisible member. Children are set directly.
      if (HudShown() || child) info.SetVisible(o.visible);
      else mc.SetMember("WasVisible", GFxValue(o.visible));
    }
    mc.SetDisplayInfo(info);
  }
  if (outFlags & eOut_Color) {
    const float add[4] = {static_cast<float>(o.r), static_cast<float>(o.g), static_cast<float>(o.b),
                          static_cast<float>(o.a)};
    float cxform[4][2];
    // Each row is a multiplier and an addend. A multiplier of 0 drops the clip's own colour, so
    // 255, 0, 0, 255 turns all of it flat red.
    for (int i = 0; i < 4; ++i) cxform[i][0] = 0.0f, cxform[i][1] = add[i];
    mc.SetColorTransform(cxform);
  }
  if ((outFlags & eOut_Property) && o.propertyName) mc.SetMember(o.propertyName, o.propertyValue);
}

void DisplayObject::Push(GFxMovieView*) { PushCommon(); }

void MovieClip::Push(GFxMovieView*) {
  GFxValue& mc = node->MC;
  const bool play = outFlags & eOut_Play;
  // A pending goto wins over a plain play or stop, whose outcome it already carries in the play
  // bit.
  if (outFlags & eOut_Goto) {
    if (movieClipOutStream.label) play ? mc.GotoAndPlay(movieClipOutStream.label) : mc.GotoAndStop(movieClipOutStream.label);
    else play ? mc.GotoAndPlay(movieClipOutStream.frame) : mc.GotoAndStop(movieClipOutStream.frame);
  } else if (outFlags & eOut_StopPlay) {
    // Play and Stop are carried out as a goto to the frame the clip is on, or to frame 1 when that
    // cannot be read.
    int frame = 1;
    if (!node->GetProperty("_currentFrame", &frame)) frame = 1;
    play ? mc.GotoAndPlay(frame) : mc.GotoAndStop(frame);
  }
  PushCommon();
}

void TextField::Push(GFxMovieView*) {
  if ((outFlags & eOut_Text) && textFieldOutStream.text) node->MC.SetTextHTML(textFieldOutStream.text);
  PushCommon();
}

// A value that cannot be read keeps its last reading in the stream, so callers see the older
// number rather than 0.
void DisplayObject::ReadBack(unsigned flags) {
  InStream& in = displayObjInStream;
  if (flags & eInFlags_Width) node->GetProperty("_width", &in.width);
  if (flags & eInFlags_Height) node->GetProperty("_height", &in.height);
  if (flags & eInFlags_Display) {
    GFxValue::DisplayInfo info;
    if (node->MC.GetDisplayInfo(&info)) {
      if (flags & eInFlags_Visible) in.visible = info.GetVisible();
      if (flags & eInFlags_X) in.x = static_cast<float>(info.GetX());
      if (flags & eInFlags_Y) in.y = static_cast<float>(info.GetY());
      if (flags & eInFlags_Rotation) in.rotation = static_cast<float>(info.GetRotation());
    }
  }
}

void MovieClip::ReadBack(unsigned flags) {
  DisplayObject::ReadBack(flags);
  if (flags & eInFlags_CurrentFrame) node->GetProperty("_currentFrame", &movieClipInStream.currentFrame);
  if (flags & eInFlags_TotalFrames) node->GetProperty("_totalFrames", &movieClipInStream.totalFrames);
}

void TextField::ReadBack(unsigned flags) {
  DisplayObject::ReadBack(flags);
  if (flags & eInFlags_TextWidth) node->GetProperty("textWidth", &textFieldInStream.textWidth);
  if (flags & eInFlags_TextHeight) node->GetProperty("textHeight", &textFieldInStream.textHeight);
}

// --- Creating and updating ------------------------------------------------------------------------

namespace {

// A node bound to the proxy and appended to the view; null (with a report)
// when the view holds its most.
DisplayObjectNode* NewNode(ViewNode* view, DisplayObject* proxy, unsigned initReadStream) {
  // The slot is taken before the node is allocated, so a full view refuses without a node to clean
  // up.
  DisplayObjectNode** slot = view->displayObjects.PushBack();
  if (!slot) {
    OSReport("Scaleform: %d display objects already held for the movie \"%s\"; one more is refused\n",
             ViewNode::kMaxDisplayObjects, view->movie ? view->movie->GetName() : "");
    return nullptr;
  }
  auto* node = new (Memory::GlobalHeap, eMemMgrTag_ScaleformDirectAccess) DisplayObjectNode;
  node->UserHandle = proxy;
  *slot = node;
  proxy->Bind(node, view);
  // Must follow Bind, which clears inFlags. These flags are read once, at the first update that
  // finds the proxy valid, and are not streamed.
  proxy->Read(initReadStream);
  return node;
}

}  // namespace

void CreateDisplayObject(World::ScaleformJQAsset* owner, const char* movieClipName, DisplayObject* outMovieClip,
                         unsigned initReadStream) {
  ViewNode* view = Coordinator::GetCoord()->GetMovieByAsset(owner);
  if (!view || !outMovieClip) return;
  if (NewNode(view, outMovieClip, initReadStream)) outMovieClip->Relink(movieClipName);
}

void CreateChildDisplayObject(DisplayObject* parentClip, const char* childName, DisplayObject* outMovieClip,
                              unsigned initReadStream) {
  if (!parentClip || !parentClip->owner || !outMovieClip) return;
  ViewNode* view = parentClip->owner;
  DisplayObjectNode* node = NewNode(view, outMovieClip, initReadStream);
  if (!node || !parentClip->IsBound()) return;
  // The child is looked up at the next update, after the relinks, so a parent created in the same
  // frame can already be used here.
  CreateChildNode* c = view->frameListOps.CreateChildList.Add();
  c->source = parentClip->node;
  c->target = node;
  CopyName(c->childName, childName);
}

void UpdateDisplayObjects(ViewNode* view) {
  // Returning here leaves the frame lists as they are, so recorded requests wait for a later
  // update.
  if (!view || !view->pMovieUpd || view->displayObjects.Empty()) return;
  GFxMovieView* mv = view->pMovieUpd;
  FrameListContainer& ops = view->frameListOps;

  for (int i = 0; i < ops.RelinkDisplayObjectList.size; ++i) {
    const RelinkDisplayObjectNode& r = ops.RelinkDisplayObjectList.buffer[i];
    if (!r.source || !r.source->IsBound()) continue;
    DisplayObjectNode* n = r.source->node;
    // The old reference goes before the lookup; if the name is not found the proxy stays invalid
    // and is passed over below.
    n->FreeRef();
    r.source->valid = mv->GetVariable(&n->MC, r.name) && n->IsValid();
  }
  ops.RelinkDisplayObjectList.Clear();

  // Entries run in the order they were recorded, so a child found by one can be the parent of a
  // later one.
  for (int i = 0; i < ops.CreateChildList.size; ++i) {
    const CreateChildNode& c = ops.CreateChildList.buffer[i];
    c.target->FreeRef();
    bool ok = false;
    if (c.source->IsValid()) {
      GFxValue childRef;
      ok = c.source->MC.GetMember(c.childName, &childRef) && childRef.IsDisplayObject();
      if (ok) c.target->SetRef(childRef);
    }
    // The proxy may be gone by now, but its node lives until the last loop of the update, so
    // target still points at a live node.
    if (c.target->UserHandle) {
      c.target->UserHandle->valid = ok;
      c.target->UserHandle->child = true;
    }
  }
  ops.CreateChildList.Clear();

  for (int i = 0; i < ops.SwapDisplayObjectList.size; ++i) {
    const SwapDisplayObjectNode& s = ops.SwapDisplayObjectList.buffer[i];
    DisplayObject* p = s.source;
    if (!p || !p->IsBound()) continue;
    GFxValue next;
    if (s.swapType == eSwapType_Parent) {
      // clipDepth counts the child swaps made, so the way up ends where the way down began: after
      // two child swaps, two parent swaps work and a third is ignored.
      if (p->clipDepth != 0 && p->node->MC.GetMember("_parent", &next)) {
        p->node->SetRef(next);
        if (--p->clipDepth == 0) p->child = false;
      }
    } else if (p->node->MC.GetMember(s.childName, &next)) {
      p->node->SetRef(next);
      p->child = true;
      ++p->clipDepth;
    }
  }
  ops.SwapDisplayObjectList.Clear();

  // Pushing before reading lets the readings reflect this update's changes. Proxies not valid yet
  // are skipped with their flags intact, so their work is done once they resolve.
  for (DisplayObjectNode* n : view->displayObjects) {
    DisplayObject* p = n->UserHandle;
    if (!p || !p->valid) continue;
    if (p->outFlags) p->Push(mv);
    if (const unsigned reads = p->inFlags | p->readStream) p->ReadBack(reads);
    p->outFlags = 0;
    p->inFlags = 0;
    // The type tag decides the cast, so it must be eDisplayObjectType_MovieClip only on real
    // MovieClip objects.
    if (p->displyObjType == eDisplayObjectType_MovieClip) static_cast<MovieClip*>(p)->StepFrameCallback();
  }

  for (int i = 0; i < ops.DestroyClipList.size; ++i) {
    DisplayObject* p = ops.DestroyClipList.buffer[i].target;
    if (p && p->IsBound()) p->node->FreeRef();
  }
  ops.DestroyClipList.Clear();

  // Removes nodes whose proxy is gone or marked destroyed. It runs last because the lists worked
  // off above point at these nodes.
  for (auto it = view->displayObjects.Begin(); it != view->displayObjects.End();) {
    DisplayObjectNode* n = *it;
    DisplayObject* p = n->UserHandle;
    if (p && !p->destroy) {
      ++it;
      continue;
    }
    // Unbinding before the delete keeps the proxy from holding a pointer to a freed node.
    if (p) p->UnBind();
    n->FreeRef();
    Memory::Delete(Memory::GlobalHeap, n);
    // Erase gives the position of the following node, so the iterator is advanced by hand only for
    // nodes that stay.
    it = view->displayObjects.Erase(it);
  }
}

}  // namespace DirectAccess
}  // namespace Scaleform
