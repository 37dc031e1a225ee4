/*
 * Lends out HUD icon slots and places their clips over points of the world. A slot is a bit in
 * FreeSlots plus the clips at the same index in MovieClips; the owner's IconSlot holds that index.
 * AcquireFreeSlot claims the bit and binds or reuses the clips, UpdateIcon then places them each
 * frame, and ReturnSlot hides them and frees the bit. World positions pass through GetScreenPos,
 * GetFlashPos and MapToStage, then _ClampIconToScreen if the icon must stay visible. SceneSetup
 * has to find the movie before a slot is acquired, as clips are bound during the acquisition.
 */
#include "Game/UI/zIconTracker.h"

#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"

#include <algorithm>
#include <cstdio>

using Scaleform::DirectAccess::DisplayObject;
using Scaleform::DirectAccess::MovieClip;
using Scaleform::DirectAccess::TextField;

namespace {

constexpr u32 kAllSlotsFree = 0xFFFFFFFFu;
constexpr int kMaxDistanceMetres = 999999;  // keeps "%dm" inside its 8 characters
constexpr size_t kIconClipPathSize = 64;

zNetPlayer* Player0() { return globals.players ? (*globals.players)[0] : nullptr; }

// The tracker's viewport for an argument: -1 is player 0's index; -1 back
// when there is no player 0.
int ResolveViewport(int viewport) {
  // Failure comes back as -1, which callers either test for or pass to GetMovieClipData, where it
  // yields null.
  if (viewport != -1) return viewport;
  const zNetPlayer* p = Player0();
  return p ? p->GetPlayerIndex() : -1;
}

}  // namespace

zIconTracker::zIconTracker() {
  for (auto& slot : MovieClips[0]) slot.CB_Icon_Update.NumSteps = 2;
  Reset();
}

zIconTracker* zIconTracker::Get() {
  static zIconTracker instance;
  return &instance;
}

// Frees the slots in the bookkeeping alone: clips keep their state and owners' IconSlots keep
// their index.
void zIconTracker::Reset() {
  for (u32& free : FreeSlots) free = kAllSlotsFree;
  CategoryEnabledFlags = 0xFFFFFFFFu;
}

// The cast gives null when the name is not found or belongs to another kind of object, so users of
// ScaleformPlayer test it first.
void zIconTracker::SceneSetup() { ScaleformPlayer = dynamic_cast<zScaleform*>(zSceneFindObject(kMovieName)); }

void zIconTracker::SceneExit() { ScaleformPlayer = nullptr; }

// The one bounds check behind the clip accessors. An unheld slot (255) and an unresolved viewport
// (-1) both give null here, so callers may pass them straight in.
zIconTracker::MovieClipData* zIconTracker::GetMovieClipData(int viewport, int slot) {
  if (viewport != 0 || slot < 0 || slot >= kNumSlots) return nullptr;
  return &MovieClips[viewport][slot];
}
MovieClip* zIconTracker::GetIconMC(int viewport, int slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  return d ? &d->Icon : nullptr;
}
MovieClip* zIconTracker::GetInnerIconMC(int viewport, int slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  return d ? &d->IconInner : nullptr;
}
MovieClip* zIconTracker::GetArrowMC(int viewport, int slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  return d ? &d->Arrow : nullptr;
}
TextField* zIconTracker::GetDistanceMC(int viewport, int slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  return d ? &d->Distance : nullptr;
}
TextField* zIconTracker::GetTextBoxMC(int viewport, int slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  return d ? &d->Textbox : nullptr;
}

// A handle that already holds a slot is just made visible again; its frame and label stay as they
// were. Otherwise the lowest free slot is taken.
void zIconTracker::AcquireFreeSlot(IconSlot& slot, u8 frame, int viewport, const char* label) {
  if (slot.Held()) {
    int vp = viewport;
    if (vp == -1) {
      const zNetPlayer* p = Player0();
      if (!p || p->IsAI()) return;
      vp = 0;
    }
    if (MovieClip* icon = GetIconMC(vp, slot.Data)) icon->SetVisible(true);
    return;
  }
  const int vp = ResolveViewport(viewport);
  if (vp < 0 || vp >= kNumViewports) return;
  // Stays unheld if the loop finds no free bit, so the owner can test Held() afterwards.
  slot.Data = kNoSlot;
  for (int n = 0; n < kNumSlots; ++n) {
    // A set bit means free. With FreeSlots at 0xFFFFFFF8 slots 0 to 2 are taken, n = 3 is chosen
    // and the mask becomes 0xFFFFFFF0.
    if (FreeSlots[vp] & (1u << n)) {
      _AcquireFreeSlot(static_cast<u8>(n), frame, vp, label);
      slot.Data = static_cast<u8>(n);
      return;
    }
  }
}

void zIconTracker::_AcquireFreeSlot(u8 n, u8 frame, int viewport, const char* label) {
  // Claimed before the movie is looked at, so the slot is booked even in a scene that has no icon
  // movie.
  FreeSlots[viewport] &= ~(1u << n);
  zScaleform* movie = ScaleformPlayer;
  if (!movie) return;
  // The first icon starts the movie. The viewport count is sent after Play because
  // UpdateNumViewports drops it while the movie is not playing.
  if (!movie->IsPlaying()) {
    movie->Play();
    UpdateNumViewports(zViewportGetActiveCount());
  }
  MovieClipData& d = MovieClips[viewport][n];
  char path[kIconClipPathSize] = {};
  // Without a HUD (a scene whose icon movie is its own) the path is the one
  // the HUD base would give.
  if (zHudBase* hud = Hud::Get())
    hud->GetMovieClipPath(Hud::eMovieClipType_Icon, viewport, path, n);
  else
    Hud::BaseMovieClipPath(Hud::eMovieClipType_Icon, path, n);
  // Bound clips outlive ReturnSlot, so a reused slot skips the binding. The text box asks for its
  // width because _ClampIconToScreen reads it.
  if (!d.Icon.IsBound()) {
    Scaleform::DirectAccess::CreateDisplayObject(
        movie, path, &d.Icon,
        DisplayObject::eInFlags_Width | DisplayObject::eInFlags_Height | DisplayObject::eInFlags_CurrentFrame);
    Scaleform::DirectAccess::CreateChildDisplayObject(&d.Icon, "Arrow", &d.Arrow, 0);
    Scaleform::DirectAccess::CreateChildDisplayObject(&d.Icon, "Distance", &d.Distance, 0);
    Scaleform::DirectAccess::CreateChildDisplayObject(&d.Icon, "TextBox", &d.Textbox, DisplayObject::eInFlags_Width);
    d.Textbox.SetProperty("autoSize", GFxValue("center"));
  } else {
    // ReturnSlot hid the arrow along with the icon.
    d.Arrow.SetVisible(true);
  }
  d.Icon.SetVisible(true);
  d.Icon.GotoAndStop(frame);
  GFxValue args[4] = {GFxValue(static_cast<double>(n)), GFxValue(static_cast<double>(frame)),
                      GFxValue(static_cast<double>(viewport)), GFxValue(label ? label : "")};
  Scaleform::SFWrap_InvokeASFunc(movie, "CreateIcon", 4, args);
  // GetIconFrame(3, 0) is 3 + 0 + 1 = 4, the lowest frame that gets its inner animation rebuilt.
  if (frame > 3) RelinkAnims(viewport, n);
}

// Hides the clips but leaves them bound for the slot's next owner. Clearing the handle at the end
// means a second return changes nothing in FreeSlots.
void zIconTracker::ReturnSlot(IconSlot& slot, int viewport) {
  const int vp = ResolveViewport(viewport);
  if (MovieClipData* d = slot.Held() ? GetMovieClipData(vp, slot.Data) : nullptr) {
    FreeSlots[vp] |= 1u << slot.Data;
    d->Icon.SetVisible(false);
    d->IconInner.SetVisible(false);
    d->Arrow.SetVisible(false);
    d->Distance.SetVisible(false);
    d->Textbox.SetVisible(false);
  }
  slot.Data = kNoSlot;
}

// The slot stays reserved. UpdateIcon does not show the clip again; AcquireFreeSlot with the held
// handle does.
void zIconTracker::HideIcon(IconSlot slot, int viewport) {
  if (MovieClip* icon = GetIconMC(ResolveViewport(viewport), slot.Data)) icon->SetVisible(false);
}

void zIconTracker::SetSlotColor(IconSlot slot, u8 r, u8 g, u8 b, u8 a, int viewport) {
  MovieClipData* d = GetMovieClipData(ResolveViewport(viewport), slot.Data);
  if (!d) return;
  d->Textbox.SetColor(r, g, b, a);
  // While the colour's alpha is below 255, _UpdateIcon leaves the icon clip's alpha alone, so the
  // distance fade stops until a colour with alpha 255 is set.
  d->PauseAlphaTween = a != 255;
}

void zIconTracker::RelinkAnims(int viewport, u8 slot) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  if (!d) return;
  d->CB_Icon_Update.PlayerIndex = viewport;
  d->CB_Icon_Update.Slot = slot;
  d->CB_Icon_Update.NumSteps = 2;
  // The step must be back at 0 before the callback is attached, or Call would skip dropping the
  // old inner clip.
  d->CB_Icon_Update.CurStep = 0;
  d->CB_Icon_Update.FrameReady = false;
  d->Icon.SetFrameCallback(&d->CB_Icon_Update);
}

// Call reads CurStep but does not advance it. Step 0 unbinds the old inner clip; a later step
// binds the new one and starts it.
void zIconTracker::IconFrameUpdateCallback::Call(MovieClip* /*clip*/) {
  MovieClipData* d = Get()->GetMovieClipData(PlayerIndex, Slot);
  if (!d) return;
  if (CurStep == 0) {
    if (d->IconInner.IsBound()) d->IconInner.Destroy();
    return;
  }
  if (!d->IconInner.IsBound())
    Scaleform::DirectAccess::CreateChildDisplayObject(&d->Icon, "inner", &d->IconInner, 0);
  d->IconInner.GotoAndPlay(10);
  d->IconInner.SetVisible(true);
}

void zIconTracker::StoreMovieClip(int slot, int viewport, const char* path) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  if (!d || !path) return;
  // The icon is relinked first because its children are looked up beneath it.
  d->Icon.Relink(path);
  d->Icon.SetVisible(true);
  d->Arrow.RelinkChild(&d->Icon, "Arrow");
  d->Arrow.SetVisible(true);
  d->Distance.RelinkChild(&d->Icon, "Distance");
  d->Distance.SetVisible(true);
  d->Textbox.RelinkChild(&d->Icon, "TextBox");
  d->Textbox.SetVisible(true);
  RelinkAnims(viewport, static_cast<u8>(slot));
}

void zIconTracker::UpdateNumViewports(int count) {
  if (ScaleformPlayer && ScaleformPlayer->IsPlaying()) {
    float n = static_cast<float>(count);
    Scaleform::SFWrap_InvokeASFunc(ScaleformPlayer, "InitIcon", 1, &n);
  }
}

void zIconTracker::Hide() {
  if (ScaleformPlayer) ScaleformPlayer->Clear();
}

void zIconTracker::Show() {
  if (ScaleformPlayer) ScaleformPlayer->Unclear();
}

void zIconTracker::UpdateIcon(IconSlot slot, const xVec3& pos, int viewport, u32 flags, float alpha, float scale) {
  if (!slot.Held()) return;
  const int vp = ResolveViewport(viewport);
  if (vp < 0) return;
  _UpdateIcon(slot.Data, pos, vp, flags, alpha, scale);
}

void zIconTracker::_UpdateIcon(u8 slot, const xVec3& pos, int viewport, u32 flags, float alpha, float scale) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  if (!d) return;
  xVec2 at{0, 0};
  // Also refreshes distance and DistanceText, which the code below displays.
  if (!_GetIconPos(pos, slot, viewport, flags, at)) {
    d->Icon.SetVisible(false);
    return;
  }
  d->Icon.SetPosition(at.x, at.y);
  // The clips take percentages: a scale of 0.5 is passed as 50.
  d->Icon.SetScale(100.0f * scale);
  if (!d->PauseAlphaTween) d->Icon.SetAlpha(100.0f * alpha);
  if (flags & kShowDistance) {
    // Distances are whole metres, so 9.9 m is stored as 9 and its text is hidden, while 10 m
    // shows.
    d->Distance.SetVisible(d->distance >= 10.0f);
    d->Distance.SetText(d->DistanceText);
  } else {
    d->Distance.SetVisible(false);
  }
}

// Returns false when the icon is to be hidden. Until GetFlashPos runs, out is in screen units from
// -1 to 1; after it, in stage coordinates.
bool zIconTracker::_GetIconPos(const xVec3& pos, u8 slot, int viewport, u32 flags, xVec2& out) {
  if (flags & kMoviePosition) {
    out = {pos.x, pos.y};
    return true;
  }
  const zNetPlayer* p = Player0();
  if (!p || viewport != p->GetPlayerIndex() || !p->HasViewport()) return false;
  u32 state = 0;
  GetScreenPos(pos, p->viewportIndex, out, state);
  if (state & kStateBehind) {
    if (flags & kHideBehind) return false;
    // A point behind the camera is pushed fully to the left or right edge. Its off-screen bit is
    // set as well, so the next block still limits y.
    if (flags & kKeepOnScreen) out.x = out.x < 0.0f ? -1.0f : 1.0f;
  }
  if (state & kStateOffScreen) {
    if (flags & kHideOffScreen) return false;
    if (flags & kKeepOnScreen) {
      out.x = std::clamp(out.x, -1.0f, 1.0f);
      out.y = std::clamp(out.y, -1.0f, 1.0f);
    }
  }
  Rect rect;
  GetFlashPos(out, viewport, &rect);
  // Must follow GetFlashPos, since the margins and rect are in stage units.
  if (flags & kKeepOnScreen) _ClampIconToScreen(out, rect, slot, viewport);
  if (flags & kShowDistance) {
    if (MovieClipData* d = GetMovieClipData(viewport, slot)) {
      const xVec3 to = pos - p->GetPosition();
      // Limited before the cast, since converting a float too large for an int is undefined. The
      // cast drops fractions: 12.9 gives 12.
      const int metres = static_cast<int>(std::min(to.length(), static_cast<float>(kMaxDistanceMetres)));
      d->distance = static_cast<float>(metres);
      std::snprintf(d->DistanceText, sizeof d->DistanceText, "%dm", metres);
    }
  }
  return true;
}

// Bits are only added to state, so the caller starts it at 0. True means on screen, with state
// untouched.
bool zIconTracker::GetScreenPos(const xVec3& pos, int viewport, xVec2& out, u32& state) {
  float invW = 0.0f;
  if (zViewportWorldToScreen(viewport, pos, out, invW, false)) return true;
  state |= kStateOffScreen;
  if (const zCam* cam = zViewportGetCamera(viewport)) {
    xVec3 dir = pos - cam->mat.pos;
    dir.NormalizeSafe();
    // A point exactly level with the camera (dot 0) counts as behind.
    if (dir.dot(cam->mat.at) <= 0.0f) state |= kStateBehind;
  }
  return false;
}

// Gathers the display's values so that MapToStage can work from its arguments alone.
void zIconTracker::GetFlashPos(xVec2& pos, int viewport, Rect* rect) {
  StageLayout layout;
  if (const Graphics::Viewport* full = zViewportGetFullscreenUIViewport()) {
    layout.W = full->width;
    layout.H = full->height;
  }
  if (const Graphics::Viewport* ui = zViewportGetUIViewport(viewport)) {
    const Graphics::Rect2D& r = ui->GetRect();
    layout.x = r.x, layout.y = r.y, layout.w = r.w, layout.h = r.h;
  }
  layout.wideScreen = zViewportIsWidescreen();
  layout.activeViewports = zViewportGetActiveCount();
  layout.orientation = static_cast<int>(zViewportGetActiveOrientation());
  layout.viewport = viewport;
  MapToStage(pos, layout, rect);
}

// Maps -1..1 onto the viewport's stage rectangle. A single widescreen 1280 x 720 viewport has a
// margin of (1280 - 960) / 2 = 160, so left is -160 and right 1120; x = 1 lands on 480 + 640 =
// 1120.
void zIconTracker::MapToStage(xVec2& pos, const StageLayout& l, Rect* rect) {
  const float W = l.W, H = l.H;
  float x = static_cast<float>(l.x), y = static_cast<float>(l.y);
  float w = static_cast<float>(l.w), h = static_cast<float>(l.h);
  const bool vertical = l.orientation == 1;
  const int n = l.activeViewports;
  if (!l.wideScreen && l.w != 0 && l.h != 0 && (n == 1 || n == 2 || n == 4)) {
    // Viewport units to screen units: x and w halve for a vertical split and
    // for four viewports, y for any split, h for a horizontal split and for
    // four viewports. Three viewports keep the rectangle.
    const float xs = (n == 4 || (n == 2 && vertical)) ? 0.5f : 1.0f;
    const float ys = n == 1 ? 1.0f : 0.5f;
    const float hs = (n == 4 || (n == 2 && !vertical)) ? 0.5f : 1.0f;
    // x and y are worked out before w and h are overwritten, because they divide by the old sizes.
    // The casts drop fractions.
    x = static_cast<float>(static_cast<u32>(x * W / w * xs));
    y = static_cast<float>(static_cast<u32>(y * H / h * ys));
    w = static_cast<float>(static_cast<u32>(W * xs));
    h = static_cast<float>(static_cast<u32>(H * hs));
  }
  const float margin = (W - kStageWidth) * 0.5f;
  float mL = margin, mR = margin;
  // In a vertical split the edge at the middle of the display gets no margin: the left one for
  // viewports 1 and 3, the right one for the others.
  if (vertical) {
    if (l.viewport == 1 || l.viewport == 3)
      mL = 0.0f;
    else
      mR = 0.0f;
  }
  const float left = kStageWidth * x / W - mL;
  const float right = kStageWidth * (x + w) / W + mR;
  const float top = kStageHeight * y / H;
  const float bottom = kStageHeight * (y + h) / H;
  const float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
  pos.x = cx + (right - cx) * pos.x;
  // Negated because stage y grows downwards: y = 1 is the top edge.
  pos.y = cy + (bottom - cy) * -pos.y;
  if (rect) *rect = {left, top, right, bottom};
}

void zIconTracker::_ClampIconToScreen(xVec2& pos, const Rect& rect, u8 slot, int viewport) {
  MovieClipData* d = GetMovieClipData(viewport, slot);
  if (!d) return;
  const float hw = 32.0f + d->Textbox.GetWidth();
  const float hh = 32.0f + d->Textbox.displayObjInStream.height;
  float ax = 0.0f, ay = 0.0f;
  int dir = 0;
  // The vertical codes 1 and 6 plus the horizontal 4 and 2 give a distinct sum for each edge and
  // corner: top left is 1 + 4 = 5, bottom right 6 + 2 = 8, and 0 means inside.
  if (pos.y < rect.y + hh + 32.0f) {
    pos.y = rect.y + hh + 32.0f, ay = -1.0f, dir = 1;
  } else if (pos.y > rect.h - hh - 32.0f) {
    pos.y = rect.h - hh - 32.0f, ay = 1.0f, dir = 6;
  }
  if (pos.x < rect.x + hw + 32.0f) {
    pos.x = rect.x + hw + 32.0f, ax = -1.0f, dir += 4;
  } else if (pos.x > rect.w - hw - 32.0f) {
    pos.x = rect.w - hw - 32.0f, ax = 1.0f, dir += 2;
  }
  const u8 frame = static_cast<u8>(dir + 1);
  // pos is already corrected here. Leaving early keeps the animation from restarting each frame;
  // CurrentArrowFrame begins at 0, which no frame equals, so the first call gets through.
  if (frame == d->CurrentArrowFrame) return;
  d->IconInner.GotoAndPlay(dir == 0 ? 10 : 1);
  d->Arrow.SetPosition(ax * hw * 0.5f, ay * hh * 0.5f);
  d->Arrow.GotoAndStop(frame);
  d->CurrentArrowFrame = frame;
}
