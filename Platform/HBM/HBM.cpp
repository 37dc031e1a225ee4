/*
 * Runs the menu as a small state machine in one record, with a script standing in for the player's
 * choice. HBMCreate stores the description, HBMInit opens the menu and reads the script, and each
 * HBMCalc counts a frame until the scripted one, or the end of a black-out, closes it. One mutex
 * guards the state; HBMDraw works from a copy taken under it, and the program's sound callback
 * runs only after it is released.
 */
#include "Platform/HBM/HBM.h"

#include "Platform/GX/GX.h"
#include "Platform/HBM/HBMHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kBlackOutFrames = 10;  // frames the black-out fade lasts
// Half the menu's size in its own units before the adjustment.
constexpr f32 kHalfWidth = 304.0f;
constexpr f32 kHalfHeight = 228.0f;

std::mutex gLock;
Platform::HBM::State gState;
int gBlackOutFrames = 0;

// Callers hold gLock, except the static constructor below, which runs before the program's main.
void ResetLocked() {
  std::memset(&gState, 0, sizeof gState);
  // Zero is HBM_SELECT_HOMEBTN, a real answer, so clearing the bytes alone would report a choice
  // nobody made.
  gState.selected = HBM_SELECT_NULL;
  gBlackOutFrames = 0;
}

struct Init {
  Init() { ResetLocked(); }
} gInit;

// The scripted answer, from the platform settings.
void ReadScript() {
  // Both settings stay 64-bit until they are checked, so the casts to int below cannot change a
  // value.
  s64 button = Platform::Settings::GetInt(Platform::Settings::HomeMenuChoice);
  if (button < HBM_SELECT_HOMEBTN || button > HBM_SELECT_BTN4) {
    OSReport("HBM: home-menu-choice %lld is no button of the menu; answering 0\n", static_cast<long long>(button));
    button = HBM_SELECT_HOMEBTN;
  }
  s64 frames = Platform::Settings::GetInt(Platform::Settings::HomeMenuFrames);
  // HBMCalc counts the frame before comparing, so 1 is the earliest possible answer: the first
  // call after opening.
  if (frames < 1) frames = 1;
  if (frames > 0x7FFFFFFF) frames = 0x7FFFFFFF;
  gState.scriptedButton = static_cast<int>(button);
  gState.scriptedFrames = static_cast<int>(frames);
}

// Each vertex sends its position and then its colour, matching the two direct attributes HBMDraw
// describes. Colours are 0xRRGGBBAA, and y grows upwards, so `top` is the larger value.
void Quad(f32 left, f32 top, f32 right, f32 bottom, u32 rgba) {
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(left, top, 0.0f);
  GXColor1u32(rgba);
  GXPosition3f32(right, top, 0.0f);
  GXColor1u32(rgba);
  GXPosition3f32(right, bottom, 0.0f);
  GXColor1u32(rgba);
  GXPosition3f32(left, bottom, 0.0f);
  GXColor1u32(rgba);
  GXEnd();
}

}  // namespace

namespace Platform::HBM {

State GetState() {
  std::lock_guard<std::mutex> l(gLock);
  return gState;
}

void Reset() {
  std::lock_guard<std::mutex> l(gLock);
  ResetLocked();
}

}  // namespace Platform::HBM

extern "C" {

void HBMCreate(const HBMDataInfo* info) {
  std::lock_guard<std::mutex> l(gLock);
  if (!info) {
    OSReport("HBM: HBMCreate without a description; the menu is not created\n");
    return;
  }
  if (gState.created) OSReport("HBM: HBMCreate while a menu exists; the old one is replaced\n");
  // Only the structure is copied; the archives and work memory it points at still belong to the
  // program.
  gState.info = *info;
  gState.created = true;
  gState.open = false;
  // A missing part is reported but does not stop creation, since the drawing uses none of them.
  const struct {
    const void* buffer;
    const char* what;
  } parts[] = {{info->layoutBuf, "layout archive"},
               {info->spkSeBuf, "speaker sounds"},
               {info->msgBuf, "messages"},
               {info->configBuf, "configuration"},
               {info->mem, "work memory"}};
  for (const auto& p : parts)
    if (!p.buffer) OSReport("HBM: the menu was given no %s; it shows its plain panel\n", p.what);
}

void HBMInit(void) {
  HBMSoundCallback callback;
  {
    // The callback is fetched under the lock and called after this scope. std::mutex is not
    // recursive, so a callback that used another HBM function would otherwise deadlock.
    std::lock_guard<std::mutex> l(gLock);
    if (!gState.created) {
      OSReport("HBM: HBMInit before HBMCreate; nothing opens\n");
      return;
    }
    gState.open = true;
    gState.blackOut = false;
    gBlackOutFrames = 0;
    gState.frames = gState.draws = gState.soundUpdates = 0;
    gState.selected = HBM_SELECT_NULL;
    ++gState.opened;
    ReadScript();
    callback = gState.info.sound_callback;
  }
  if (callback) callback(HBM_SOUND_EVENT_OPEN, 0);
}

void HBMSetAdjustFlag(BOOL flag) {
  std::lock_guard<std::mutex> l(gLock);
  gState.adjustFlag = flag != FALSE;
}

void HBMCreateSound(void* soundData, void* memBuf, u32 memSize) {
  std::lock_guard<std::mutex> l(gLock);
  if (!soundData) OSReport("HBM: the menu was given no sound data; it stays silent\n");
  gState.soundCreated = true;
  gState.soundData = soundData;
  gState.soundBuffer = memBuf;
  gState.soundBufferSize = memSize;
}

void HBMUpdateSound(void) {
  std::lock_guard<std::mutex> l(gLock);
  if (gState.soundCreated) ++gState.soundUpdates;
}

void HBMDraw(void) {
  Platform::HBM::State s;
  int blackOutFrames;
  {
    std::lock_guard<std::mutex> l(gLock);
    if (!gState.created) {
      OSReport("HBM: HBMDraw without a menu\n");
      return;
    }
    ++gState.draws;
    s = gState;
    blackOutFrames = gBlackOutFrames;
  }
  // The program's scale counts only while the flag is set; otherwise the menu keeps its full 608
  // by 456 units.
  const f32 ax = s.adjustFlag ? s.info.adjust.x : 1.0f;
  const f32 ay = s.adjustFlag ? s.info.adjust.y : 1.0f;
  const f32 w = kHalfWidth * ax, h = kHalfHeight * ay;
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  // The panel, then the console-menu and reset buttons side by side.
  Quad(-w, h, w, -h, 0x202838E0u);
  // Unadjusted, w is 304 and h is 228, so this button runs from x -228 to -30.4 and from y 57 to
  // -57; the next one mirrors it.
  Quad(-0.75f * w, 0.25f * h, -0.1f * w, -0.25f * h, 0x3070C0FFu);
  Quad(0.1f * w, 0.25f * h, 0.75f * w, -0.25f * h, 0x3070C0FFu);
  // A cursor for every remote the program passed.
  for (const HBMKPadData& c : s.controllers.wiiCon) {
    if (!c.kpad) continue;
    // Positions run from -1 to 1 with y down, hence the sign change: (0.5, 0.5) lands at (152,
    // -114) unadjusted. The cursor's own 16-unit size is not scaled.
    f32 x = c.pos.x * w, y = -c.pos.y * h;
    Quad(x - 8.0f, y + 8.0f, x + 8.0f, y - 8.0f, 0xFFFFFFFFu);
  }
  if (s.blackOut) {
    // The multiplication comes first so that integer division keeps the steps: 5 frames of 10 give
    // 1275 / 10 = 127. The cap holds alpha at 255 or less, so it never spills into the colour
    // bytes, which stay zero for black.
    u32 alpha = static_cast<u32>(255 * (blackOutFrames > kBlackOutFrames ? kBlackOutFrames : blackOutFrames) / kBlackOutFrames);
    Quad(-w, h, w, -h, alpha);
  }
}

HBMSelectBtnNum HBMCalc(const HBMControllerData* controllerData) {
  HBMSoundCallback callback = nullptr;
  HBMSelectBtnNum answer;
  {
    std::lock_guard<std::mutex> l(gLock);
    if (!gState.open) {
      OSReport("HBM: HBMCalc without an open menu; answering HBM_SELECT_HOMEBTN\n");
      return HBM_SELECT_HOMEBTN;
    }
    ++gState.frames;
    // Without controller data, the previous cursors and readings stay in place. The readings are
    // copied because `kpad` points at the program's memory, while HBMDraw only tests that pointer
    // for null.
    if (controllerData) {
      gState.controllers = *controllerData;
      for (int i = 0; i < 4; ++i)
        if (controllerData->wiiCon[i].kpad) gState.readings[i] = *controllerData->wiiCon[i].kpad;
    }
    answer = HBM_SELECT_NULL;
    // A black-out overrides the script: once it starts, the scripted button can no longer answer,
    // and the tenth call after it returns HBM_SELECT_HOMEBTN.
    if (gState.blackOut) {
      if (++gBlackOutFrames >= kBlackOutFrames) answer = HBM_SELECT_HOMEBTN;
    } else if (static_cast<int>(gState.frames) >= gState.scriptedFrames) {
      answer = static_cast<HBMSelectBtnNum>(gState.scriptedButton);
    }
    if (answer != HBM_SELECT_NULL) {
      // Closing leaves `created` set, so HBMDraw still works until HBMDelete, while further
      // HBMCalc calls take the early return above.
      gState.open = false;
      gState.selected = answer;
      callback = gState.info.sound_callback;
    }
  }
  if (callback) callback(HBM_SOUND_EVENT_SELECT, answer);
  return answer;
}

void HBMStartBlackOut(void) {
  std::lock_guard<std::mutex> l(gLock);
  // A repeated call during the fade is ignored; restarting the count would postpone the answer.
  if (gState.open && !gState.blackOut) {
    gState.blackOut = true;
    gBlackOutFrames = 0;
  }
}

HBMSelectBtnNum HBMGetSelectBtnNum(void) {
  std::lock_guard<std::mutex> l(gLock);
  // The answer outlives HBMDelete and is cleared by the next HBMInit or a reset.
  return static_cast<HBMSelectBtnNum>(gState.selected);
}

BOOL HBMIsReassignedControllers(void) { return FALSE; }

void HBMDelete(void) {
  std::lock_guard<std::mutex> l(gLock);
  gState.created = false;
  gState.open = false;
}

// Forgets the sound buffers without freeing them, as they came from the caller.
void HBMDeleteSound(void) {
  std::lock_guard<std::mutex> l(gLock);
  gState.soundCreated = false;
  gState.soundData = nullptr;
  gState.soundBuffer = nullptr;
  gState.soundBufferSize = 0;
}

}  // extern "C"
