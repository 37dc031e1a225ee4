/*
 * Opens the console's HOME menu inside the caller's frame and keeps control until the player
 * leaves it. UpdateHomeMenu decides whether to open, CreateHomeMenu takes locks and memory and
 * sets up graphics, sound and controllers, and a loop then polls, draws and calculates the menu,
 * paced by the retrace, until HBMCalc reports the end. ExitHomeMenu acts on the choice and undoes
 * the set-up. Files go into the data area, work and sound memory into the buffer area, and
 * CleanUpHomeMenuMemory returns both. A shutdown can begin meanwhile, so ShuttingDown is asked
 * again at several stages.
 */
#include "Engine/System/HomeMenu.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/RomFont.h"
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/IO/SystemCacheWii.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/System/SystemSettings.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/GX/GX.h"
#include "Platform/HBM/HBM.h"
#include "Platform/KPAD/KPAD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"
#include "Platform/WPAD/WPAD.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace HomeMenu {

namespace {

constexpr const char* kBasePath = "hbm/HomeButton2";
// Layout archives by console language; 8 and anything above 9 use the
// English one with the English region.
constexpr const char* kLayoutArchives[10] = {
    "/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc", "/homeBtn_FRA.arc", "/homeBtn_SPA.arc",
    "/homeBtn_ITA.arc", "/homeBtn_NED.arc", "/homeBtn_CHN.arc", nullptr,            "/homeBtn_KOR.arc",
};
constexpr int kEnglishRegion = 1;
constexpr f32 kWideAdjust = 1.3684211f;
constexpr f32 kMenuHeight = 456.0f;
// Classic Controller cursor movement per frame.
constexpr f32 kPadStep = 0.03515625f;
// About kPadStep divided by the square root of two, so a diagonal press covers the same distance
// as a straight one: 0.02486 * 1.41421 = 0.03516.
constexpr f32 kPadDiagonalStep = 0.024858983f;
// Its inverse equals kPadStep: a stick reading of 1.0 moves the cursor as far per frame as a
// button does, 29 frames from the centre to the edge.
constexpr f32 kStickDivisor = 28.444445f;

std::atomic<bool> isHomeMenuActive{false};
HBMDataInfo hbmInfo;
HBMControllerData conData;
void (*hbmDisabledCB)() = nullptr;
void (*hbmClearIconCB)() = nullptr;
GXCullMode oldCullMode = GX_CULL_BACK;
const GXRenderModeObj* renderMode = nullptr;
Memory::StackAllocator homeMenuDataAllocator;
Memory::StackAllocator homeMenuBufferAllocator;
void* sound_buf = nullptr;
void* sound_data = nullptr;

// The remotes' last good readings, which the controller data points at.
KPADStatus lastReading[4];
KPADStatus samples[KPAD_MAX_READ_BUFS];

// The borrowed areas, and whether they had to be taken from the heap.
u8* dataArea = nullptr;
u8* bufferArea = nullptr;
bool ownDataArea = false;
bool ownBufferArea = false;
// Render-loop lock holds the caller had when the menu took the disc-error
// lock: one inside the render half, none from a movie's own loop.
int callerRenderHolds = 0;

bool ShuttingDown() { return TRC::IsShutdownInProgress(); }

// The count belongs to whichever thread owns the lock, so it is used only when that is the current
// thread; otherwise this thread has no holds.
int RenderHoldsOfThisThread() {
  const System::CriticalSection& cs = Graphics::renderThreadCriticalSection;
  return cs.GetOwner() == OSGetCurrentThread() ? cs.GetRefCount() : 0;
}

void SpeakerCallback(bool on) {
  if (IO::PadNative::WiimoteSpeakerCB) IO::PadNative::WiimoteSpeakerCB(4, on);
}

// A null lent pointer means that the engine's area does not exist or is too small. The heap then
// steps in, and own records that ReturnArea has to free the block; a lent area is only forgotten
// there.
u8* BorrowArea(u8* lent, u32 size, bool* own) {
  *own = lent == nullptr;
  if (lent) return lent;
  return static_cast<u8*>(Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 32, eMemMgrTag_System, false));
}

void ReturnArea(u8*& area, bool& own) {
  if (own) Memory::FreeGlobalHeap(area, Memory::GlobalHeap);
  area = nullptr;
  own = false;
}

// Parks a borrowed area; an area the menu took from the heap holds nothing
// to keep.
void Park(u8* area, u32 size, bool own) {
  if (own) return;
  if (IO::SystemCacheWii::GetSystemCache()->CacheMemory(area, static_cast<int>(size)) == 0)
    OSReport("HomeMenu: %u bytes at %p could not be parked; their contents are lost\n", size, static_cast<void*>(area));
}

void Unpark(u8* area, bool own) {
  if (!own) IO::SystemCacheWii::GetSystemCache()->RestoreMemory(area);
}

void ReadInto(const char* file, void** out, unsigned long* size) {
  char path[128];
  std::snprintf(path, sizeof path, "%s%s", kBasePath, file);
  *out = ReadDvdFile(path, size);
}

}  // namespace

HomeMenuModule homeMenuModule;
System::ModuleRegistrator homeMenuModuleReg(&homeMenuModule, "HomeMenuModule");

HomeMenuModule::HomeMenuModule()
    : isAllowed(false), forceActivate(false), shouldPreserveMemory(false), discErrorOnExitDetected(false) {
  events.stage[0] = EventBit(EventType::SwapRender);
  IO::PadNative::SetHomeMenuActiveQuery(IsHomeMenuActive);
}

void HomeMenuModule::SwapRender(int) { UpdateHomeMenu(); }

void HomeMenuModule::SetDisabledIconCB(void (*disabled)(), void (*clearIcon)()) {
  hbmDisabledCB = disabled;
  hbmClearIconCB = clearIcon;
}

// Both bits have to be set: changed alone would also match the release, and flags alone would
// match every step of a held button.
bool HomeMenuModule::HomeButtonPressed() const {
  for (unsigned port = 0; port < 4; ++port) {
    const IO::Pad* pad = IO::GetAttachedPadFromPort(port);
    if (pad && (pad->istate.flags & kHomeButtonBit) && (pad->istate.changed & kHomeButtonBit)) return true;
  }
  return false;
}

bool IsHomeMenuActive() { return isHomeMenuActive.load(); }
const HBMControllerData& GetControllerData() { return conData; }

void UpdateHomeMenu() {
  if (ShuttingDown()) return;
  HomeMenuModule& m = homeMenuModule;
  if (m.forceActivate || m.HomeButtonPressed()) {
    // Cleared whether or not the menu may open, so a refused request does not linger until a later
    // Allow(true).
    m.forceActivate = false;
    if (m.isAllowed) {
      isHomeMenuActive = true;
      SpeakerCallback(false);
      IO::ConsolePadDevice::StopAllRumble();
      CreateHomeMenu();
    } else {
      isHomeMenuActive = false;
      if (hbmDisabledCB) hbmDisabledCB();
    }
  }
  // CreateHomeMenu clears the flag again when it finds a shutdown during its set-up, so this check
  // also keeps the loop from running on a menu that was never created.
  if (!isHomeMenuActive) return;
  if (hbmClearIconCB) hbmClearIconCB();
  for (;;) {
    PollPad();
    HBMUpdateSound();
    DisplayHomeMenu();
    // A shutdown does not break out of the loop. It starts the menu's black-out, and the loop
    // still leaves through HBMCalc, so ExitHomeMenu gets to release the locks and memory.
    if (ShuttingDown()) HBMStartBlackOut();
    if (HBMCalc(&conData) >= 0) {
      SpeakerCallback(true);
      break;
    }
  }
  ExitHomeMenu();
}

void CreateHomeMenu() {
  TRC::PauseSound();
  InitHomeMenuMemory();
  OSInitFastCast();
  InitHomeButtonInfo(&hbmInfo);
  if (ShuttingDown()) {
    // The clean-up leaves the menu's own hold of the render-loop lock and
    // gives the caller back its holds: take the menu's hold first, drop it
    // after, so the caller ends with exactly the holds it came with.
    Graphics::RenderLoopEnterCS();
    CleanUpHomeMenuMemory();
    Graphics::RenderLoopExitCS();
    isHomeMenuActive = false;
    return;
  }
  homeMenuModule.discErrorOnExitDetected = false;
  // Traced for a caller with one render-loop hold: InitHomeMenuMemory dropped it (0), this call
  // takes the menu's own (1), CleanUpHomeMenuMemory releases that and takes two (2), and
  // ExitHomeMenu drops one, which leaves the caller its one.
  Graphics::RenderLoopEnterCS();
  GXGetCullMode(&oldCullMode);
  // The identity goes into the matrix InitGX makes current.
  Mtx identity;
  MTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX1);
  renderMode = Graphics::DisplayExists() ? Graphics::displayRenderMode
                                         : RomFont::ChooseRenderMode(VIGetTvFormat(), false);
  GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);

  const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
  const f32 halfWidth = wide ? 415.0f : 304.0f;
  Mtx44 projection;
  // Puts the origin in the middle of the screen, with 456 units of height and a width of 830
  // (wide) or 608.
  MTXOrtho(projection, 228.0f, -228.0f, -halfWidth, halfWidth, 0.0f, 500.0f);
  GXSetProjection(projection, GX_ORTHOGRAPHIC);
  GXSetCullMode(GX_CULL_NONE);
  InitGX();
  InitControllerData(&conData);

  hbmInfo.adjust.x = wide ? kWideAdjust : 1.0f;
  // The projection is 456 units high, so 456 frame buffer lines give a scale of 1.0 and 480 lines
  // about 1.053.
  hbmInfo.adjust.y = static_cast<f32>(renderMode->efbHeight) / kMenuHeight;
  HBMCreate(&hbmInfo);
  HBMInit();
  HBMSetAdjustFlag(TRUE);
  InitSound();
  IO::PadNative::DPDOn();
}

void InitHomeMenuMemory() {
  // Lock order: the disc-error lock before the render-loop lock. The caller's
  // render-loop holds go first: a disc error on another thread may hold the
  // disc-error lock while its error screen waits for the render-loop lock.
  callerRenderHolds = RenderHoldsOfThisThread();
  for (int i = 0; i < callerRenderHolds; ++i) Graphics::RenderLoopExitCS();
  TRC::wiiDVDErrorCriticalSection.Enter();

  const Graphics::BuildBuffer<2>& build = Graphics::g_renderBuildBuffer;
  dataArea = BorrowArea(build.vertexMaxSize >= kDataAreaSize ? build.current.vertexMem : nullptr, kDataAreaSize,
                        &ownDataArea);
  u8* frame = Memory::updateFrameAllocator.bufferSize >= static_cast<s32>(kBufferAreaSize) ? Memory::updateFrameAllocator.buffer
                                                                                           : nullptr;
  bufferArea = BorrowArea(frame, kBufferAreaSize, &ownBufferArea);
  // Parking comes before the allocators hand out any of this memory, because the menu's files
  // overwrite it. CleanUpHomeMenuMemory reads shouldPreserveMemory again, so the flag has to keep
  // its value while the menu is open.
  if (homeMenuModule.shouldPreserveMemory) {
    Park(dataArea, kDataAreaSize, ownDataArea);
    Park(bufferArea, kBufferAreaSize, ownBufferArea);
  }
  homeMenuDataAllocator = Memory::StackAllocator(dataArea, static_cast<int>(kDataAreaSize));
  homeMenuBufferAllocator = Memory::StackAllocator(bufferArea, static_cast<int>(kBufferAreaSize));
}

void InitHomeButtonInfo(HBMDataInfo* info) {
  std::memset(info, 0, sizeof *info);
  System::WaitForSystemSettings();
  const u8 language = SCGetLanguage();
  const char* layout = language < 10 ? kLayoutArchives[language] : nullptr;
  info->region = language;
  if (!layout) {
    layout = kLayoutArchives[1];
    info->region = kEnglishRegion;
  }
  unsigned long size = 0;
  // The files stack up in the data area and stay there until the clean-up. One that fails leaves a
  // null pointer, and the others are still tried.
  ReadInto(layout, &info->layoutBuf, &size);
  ReadInto("/SpeakerSe.arc", &info->spkSeBuf, &size);
  ReadInto("/home.csv", &info->msgBuf, &size);
  ReadInto("/config.txt", &info->configBuf, &size);
  // The reads share size, so it has to be used before the sound archive is read below.
  info->configBufSize = info->configBuf ? static_cast<u32>(size) : 0;
  info->sound_callback = SoundCallback;
  info->backFlag = 1;
  info->cursor = 0;
  info->adjust = HBMVec2{1.0f, 1.0f};
  info->frameDelta = 1.0f;
  homeMenuBufferAllocator.PushAlign(32);
  // These 0x80000 bytes and the 0x18700 of InitSound come to 0x98700, which leaves 0x400 of the
  // 0x98B00-byte area for alignment.
  info->mem = homeMenuBufferAllocator.Push(static_cast<int>(kWorkMemorySize));
  info->memSize = info->mem ? kWorkMemorySize : 0;
  info->pauseCallback = nullptr;
  info->messageFlag = 0;
  ReadInto("/HomeButtonSe.arc", &sound_data, &size);
  TRC::RestorePreviousMasterVolume();
}

void InitSound() {
  homeMenuBufferAllocator.PushAlign(32);
  sound_buf = homeMenuBufferAllocator.Push(static_cast<int>(kSoundBufferSize));
  HBMCreateSound(sound_data, sound_buf, sound_buf ? kSoundBufferSize : 0);
}

void InitGX() {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  // Selects the matrix slot that CreateHomeMenu filled with the identity, so positions reach the
  // projection unchanged.
  GXSetCurrentMtx(GX_PNMTX1);
}

void InitControllerData(HBMControllerData* data) {
  std::memset(data, 0, sizeof *data);
  std::memset(lastReading, 0, sizeof lastReading);
  for (HBMKPadData& c : data->wiiCon) c.use_devtype = WPAD_DEV_CORE;
}

void PollPad() {
  for (int chan = 0; chan < 4; ++chan) {
    HBMKPadData& c = conData.wiiCon[chan];
    u32 type = WPAD_DEV_UNKNOWN;
    const s32 probe = WPADProbe(chan, &type);
    if (probe == WPAD_ERR_NO_CONTROLLER) {
      c.kpad = nullptr;
      continue;
    }
    // KPADRead stores the newest sample first, so samples[0] is the one to keep.
    const s32 read = KPADRead(chan, samples, KPAD_MAX_READ_BUFS);
    // A remote that is busy or between transfers keeps its last good reading.
    if (probe == WPAD_ERR_NONE && read > 0) lastReading[chan] = samples[0];
    const bool classic = probe == WPAD_ERR_NONE && (type == WPAD_DEV_CLASSIC || type == WPAD_DEV_MPLS_CLASSIC);
    const bool classicAllowed = classic && IO::PadNative::CanGameUseWiiClassicController(chan);
    // A Classic Controller that the game may not use is presented to the menu as a plain remote. A
    // probe that fails leaves the previous type in place.
    if (probe == WPAD_ERR_NONE) c.use_devtype = classic && !classicAllowed ? static_cast<u32>(WPAD_DEV_CORE) : type;
    c.kpad = &lastReading[chan];

    const KPADClassicStatus& cl = lastReading[chan].ex_status.cl;
    const int dx = ((cl.hold & WPAD_CL_BUTTON_RIGHT) ? 1 : 0) - ((cl.hold & WPAD_CL_BUTTON_LEFT) ? 1 : 0);
    const int dy = ((cl.hold & WPAD_CL_BUTTON_DOWN) ? 1 : 0) - ((cl.hold & WPAD_CL_BUTTON_UP) ? 1 : 0);
    const bool classicMoves = classicAllowed && (dx != 0 || dy != 0 || cl.lstick.x != 0.0f || cl.lstick.y != 0.0f);
    // Without Classic Controller movement the remote's own pointer drives
    // the cursor.
    if (!classicMoves) {
      c.pos.x = lastReading[chan].pos.x;
      c.pos.y = lastReading[chan].pos.y;
      continue;
    }
    // Opposite buttons cancel to 0. Right and down together give dx = dy = 1 and move the cursor
    // by 0.0249 on both axes. The stick's y is subtracted below because it grows upwards while
    // pos.y grows downwards.
    const f32 step = (dx != 0 && dy != 0) ? kPadDiagonalStep : kPadStep;
    c.pos.x += static_cast<f32>(dx) * step;
    c.pos.y += static_cast<f32>(dy) * step;
    c.pos.x += AbsClamp(cl.lstick.x / kStickDivisor, 1.0f);
    c.pos.y -= AbsClamp(cl.lstick.y / kStickDivisor, 1.0f);
    // The steps add up from frame to frame; without the limit the cursor would run on past the
    // edge and need as many frames to come back.
    c.pos.x = AbsClamp(c.pos.x, 1.0f);
    c.pos.y = AbsClamp(c.pos.y, 1.0f);
  }
}

void DisplayHomeMenu() {
  TRC::PauseSound();
  const GXRenderModeObj* rm = renderMode;
  if (rm->field_rendering)
    GXSetViewportJitter(0.0f, 0.0f, rm->fbWidth, rm->efbHeight, 0.0f, 1.0f, VIGetNextField());
  else
    GXSetViewport(0.0f, 0.0f, rm->fbWidth, rm->efbHeight, 0.0f, 1.0f);
  GXSetScissor(0, 0, rm->fbWidth, rm->efbHeight);
  GXInvalidateVtxCache();
  GXInvalidateTexAll();
  HBMDraw();
  // The clear done by GXCopyDisp obeys the depth and colour write masks, so both are switched on
  // whatever HBMDraw left; otherwise the next frame could start on old contents.
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  GXSetColorUpdate(GX_TRUE);
  GXCopyDisp(Graphics::WiiCurrentBuffer, GX_TRUE);
  // The copy has to be complete before SwapFrameBuffer puts the buffer on screen.
  GXDrawDone();
  SwapFrameBuffer();
}

void SwapFrameBuffer() {
  VISetNextFrameBuffer(Graphics::WiiCurrentBuffer);
  // Counts down once per swap: from 2, the first swap leaves 1 and the second reaches 0 and lifts
  // the black. At 0 the black setting is left alone.
  if (Graphics::WiiBlankFrames > 0 && --Graphics::WiiBlankFrames == 0) VISetBlack(FALSE);
  VIFlush();
  // The flushed buffer goes on screen only at the retrace, so the other buffer may be drawn into
  // only after this wait.
  VIWaitForRetrace();
  Graphics::WiiCurrentBuffer = Graphics::OtherFrameBuffer(Graphics::WiiCurrentBuffer);
}

void ExitHomeMenu() {
  const HBMSelectBtnNum selected = HBMGetSelectBtnNum();
  OSReport("Select Btn:%d\n", selected);
  OSReport("Reassigned:%d\n", HBMIsReassignedControllers());
  IO::PadNative::DPDOff();
  switch (selected) {
    case HBM_SELECT_BTN1:
      OSReport("Return to WiiMenu.\n");
      TRC::WiiMenuCallback();
      break;
    case HBM_SELECT_BTN2:
      OSReport("Reset.\n");
      TRC::ResetCallback();
      break;
    default: break;
  }
  // The menu's work and sound memory lie in the buffer area, so both are torn down before
  // CleanUpHomeMenuMemory gives it back.
  HBMDelete();
  HBMDeleteSound();
  // Asked after the callbacks above, as a choice to leave the game goes through the shutdown
  // logic; the disc test and the return of the sound are then skipped.
  if (!ShuttingDown()) {
    char name[256];
    TRC::TestReadFileName(name, sizeof name);
    if (IO::DVDWrap::ForceTestReadDelayedError(name)) homeMenuModule.discErrorOnExitDetected = true;
  }
  CleanUpHomeMenuMemory();
  if (!ShuttingDown()) TRC::UnpauseSound();
  GXSetCullMode(oldCullMode);
  Graphics::RenderLoopExitCS();
  isHomeMenuActive = false;
}

void CleanUpHomeMenuMemory() {
  OSReport("Total Memory Used by HomeMenu: %d bytes\n", homeMenuDataAllocator.Size() + homeMenuBufferAllocator.Size());
  if (homeMenuModule.shouldPreserveMemory) {
    // Has to precede ReturnArea, which clears the pointers and the ownership flags used here.
    Unpark(dataArea, ownDataArea);
    Unpark(bufferArea, ownBufferArea);
  }
  ReturnArea(dataArea, ownDataArea);
  ReturnArea(bufferArea, ownBufferArea);
  homeMenuDataAllocator = Memory::StackAllocator();
  homeMenuBufferAllocator = Memory::StackAllocator();
  sound_buf = sound_data = nullptr;

  // VISetBlack takes hold only with a VIFlush: SwapFrameBuffer flushes the black and waits for the
  // retrace, while the second call stays pending until the next flush.
  VISetBlack(TRUE);
  SwapFrameBuffer();
  VISetBlack(FALSE);
  // The test read may show a disc error, whose screen needs the render-loop
  // lock: hand it over meanwhile.
  Graphics::RenderLoopExitCS();
  char name[256];
  TRC::TestReadFileName(name, sizeof name);
  IO::DVDWrap::ForceTestRead(name);
  // Taken back while the disc-error lock is still held, which keeps the lock order of
  // InitHomeMenuMemory. The extra hold is the menu's own, which ExitHomeMenu or CreateHomeMenu
  // drops afterwards.
  for (int i = 0; i < callerRenderHolds + 1; ++i) Graphics::RenderLoopEnterCS();
  TRC::wiiDVDErrorCriticalSection.Exit();
}

void* ReadDvdFile(const char* name, unsigned long* size) {
  if (size) *size = 0;
  if (ShuttingDown()) return nullptr;
  IO::FileHandleData* hbmFileInfo = new (Memory::GlobalHeap, eMemMgrTag_IO) IO::FileHandleData;
  void* data = nullptr;
  if (IO::DVDWrap::Open(name, hbmFileInfo)) {
    const u32 length = DVDGetLength(hbmFileInfo);
    // Disc reads work in units of 32 bytes: a file of 100 bytes gives (100 + 31) & ~31 = 128. The
    // read counts as good once it returns at least the true length, and the caller is told 100,
    // not 128.
    const u32 rounded = (length + 31u) & ~31u;
    homeMenuDataAllocator.PushAlign(32);
    data = homeMenuDataAllocator.Push(static_cast<int>(rounded));
    if (!data) {
      OSReport("HomeMenu: \"%s\" (%u bytes) does not fit the menu's data area\n", name, length);
    } else if (rounded > 0 && IO::DVDWrap::Read(hbmFileInfo, data, static_cast<s32>(rounded), 0) < static_cast<s32>(length)) {
      OSReport("HomeMenu: \"%s\" could not be read\n", name);
      // Gives the space back to the files that follow; it works because this block is still the
      // newest on the stack.
      homeMenuDataAllocator.Pop(static_cast<int>(rounded));
      data = nullptr;
    } else if (size) {
      *size = length;
    }
    IO::DVDWrap::Close(hbmFileInfo);
  }
  Memory::Delete(Memory::GlobalHeap, hbmFileInfo);
  return data;
}

int SoundCallback(int evt, int num) {
  OSReport("SoundCallback: %d, %d\n", evt, num);
  return 0;
}

float AbsClamp(float value, float bound) {
  if (value > bound) return bound;
  if (value < -bound) return -bound;
  return value;
}

// Leaves the borrowed areas, the allocators and the locks alone, so it is meant for a closed menu.
void ResetForTests() {
  HomeMenuModule& m = homeMenuModule;
  m.isAllowed = m.forceActivate = m.shouldPreserveMemory = m.discErrorOnExitDetected = false;
  isHomeMenuActive = false;
  hbmDisabledCB = hbmClearIconCB = nullptr;
  std::memset(&conData, 0, sizeof conData);
  IO::PadNative::SetHomeMenuActiveQuery(IsHomeMenuActive);
}

}  // namespace HomeMenu
