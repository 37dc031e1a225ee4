/*
 * Picks the video mode, allocates the two external frame buffers and brings up the graphics pipe,
 * then takes it down again at shutdown. The module object at the top ties Startup and Shutdown to
 * the render events, and its constructor has already allocated the FIFO that Startup gives to
 * GXInit. Startup fills one shared mode object, and the frame buffer size, the window size, the
 * copy settings and the video setup all derive from it. The getters therefore give useful values
 * only after Startup has run.
 */
#include "Engine/Graphics/Display.h"

#include "Engine/Graphics/DynamicEnvMap.h"
#include "Engine/AssetManager/Configs.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/PipeCache.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/System/SystemSettings.h"
#include "Platform/GX/GX.h"
#include "Platform/MTX/MTX.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

#include <cstring>

namespace Graphics {

// Vertical retraces to wait beyond the first for each frame, set by ApplyLockFramerate.
u32 numVSyncWaitWii = 0;
Viewport* Display::activeViewport = nullptr;

namespace {

GXRenderModeObj ourRenderModeObj;
// Points at the shared object from the beginning, so the pointer is never null, but the fields
// stay zero until Startup chooses a mode.
const GXRenderModeObj* renderModeObj = &ourRenderModeObj;
u32 fbSize = 0;
void* WiiFifoBuffer = nullptr;
GXFifoObj* WiiFifoObj = nullptr;
s32 windowWidth = 0;
s32 windowHeight = 0;

// The vertical filter of the interlaced modes.
constexpr u8 kInterlacedFilter[7] = {7, 7, 12, 12, 12, 7, 7};

// The origins centre the picture on the video output. In k480Wide 17 + 686 + 17 makes 720 across
// and 12 + 456 + 12 makes 480 down; the other widths add up to 720 in the same way.
struct FrameGeometry {
  u16 fbWidth, efbHeight, xfbHeight, viXOrigin, viYOrigin, viWidth, viHeight;
};
// 480-line formats and PAL, each in 16:9 and 4:3.
constexpr FrameGeometry k480Wide{640, 456, 456, 17, 12, 686, 456};
constexpr FrameGeometry k480Normal{640, 456, 456, 25, 12, 670, 456};
constexpr FrameGeometry kPalWide{640, 456, 542, 19, 16, 682, 542};
constexpr FrameGeometry kPalNormal{640, 456, 542, 27, 16, 666, 542};

class DisplayModule : public System::Module {
 public:
  DisplayModule() {
    events.stage[0] = EventBit(EventType::RenderStartup) | EventBit(EventType::RenderShutdown);
    // The pipe's command FIFO exists from the start.
    WiiFifoBuffer = Memory::AllocPhysicalMemory(Display::kFifoSize, eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_MAIN);
  }
  void RenderStartup(int) override { Display::Startup(); }
  void RenderShutdown(int) override { Display::Shutdown(); }
};

// Stands before its registrator because objects in one source file are constructed in order, so
// the module is complete when it is registered.
DisplayModule displayModule;
System::ModuleRegistrator displayModuleReg(&displayModule, "Display");

}  // namespace

// Fills both entries of the caller's array, for a module that must start after the display and
// shut down before it.
void Display::OrderAroundDisplay(System::RelativePriority rel[2]) {
  using ET = System::Module::EventType;
  rel[0] = {System::PRIORITY_AFTER, &displayModule, System::Module::EventBit(ET::RenderStartup)};
  rel[1] = {System::PRIORITY_BEFORE, &displayModule, System::Module::EventBit(ET::RenderShutdown)};
}

int Display::GetScreenWidth() { return windowWidth; }
int Display::GetScreenHeight() { return windowHeight; }
const GXRenderModeObj* Display::GetRenderModeObj() { return renderModeObj; }
u32 Display::GetFrameBufferSize() { return fbSize; }

// The CPU may have rewritten vertices or texels since the last frame, so cached copies of them are
// dropped.
void Display::FrameBegin() {
  PipeCache::Invalidate();
  GXInvalidateVtxCache();
  GXInvalidateTexAll();
}

void Display::ClearForFMV() {
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  // The copy comes first and the clear after it, so this call still writes out what was drawn; the
  // embedded buffer is then black, with depth at its farthest value.
  GXCopyDisp(WiiCurrentBuffer, GX_TRUE);
}

// Starts from the library's mode for the TV format and replaces the sizes with the table's. An
// unknown format returns false and leaves out untouched. PAL is interlaced here whatever
// progressive says.
bool Display::ChooseRenderMode(GXRenderModeObj& out, u32 tvFormat, bool progressive, bool wide) {
  const GXRenderModeObj* mode = nullptr;
  bool interlaced = false;
  switch (tvFormat) {
    case VI_NTSC:
      mode = progressive ? &GXNtsc480ProgSoft : &GXNtsc480IntDf;
      interlaced = !progressive;
      break;
    case VI_PAL:
      mode = &GXPal528IntDf;
      interlaced = true;
      break;
    case VI_MPAL:
      mode = progressive ? &GXMpal480ProgSoft : &GXMpal480IntDf;
      interlaced = !progressive;
      break;
    case VI_EURGB60:
      mode = progressive ? &GXEurgb60Hz480ProgSoft : &GXEurgb60Hz480IntDf;
      interlaced = !progressive;
      break;
    default:
      return false;
  }
  out = *mode;
  // The seven weights add up to 64, which GX takes as full brightness, so the filter softens
  // flicker without darkening the picture.
  if (interlaced) std::memcpy(out.vfilter, kInterlacedFilter, sizeof out.vfilter);
  const FrameGeometry& g = tvFormat == VI_PAL ? (wide ? kPalWide : kPalNormal) : (wide ? k480Wide : k480Normal);
  out.fbWidth = g.fbWidth;
  out.efbHeight = g.efbHeight;
  out.xfbHeight = g.xfbHeight;
  out.viXOrigin = g.viXOrigin;
  out.viYOrigin = g.viYOrigin;
  out.viWidth = g.viWidth;
  out.viHeight = g.viHeight;
  return true;
}

// At 60 retraces a second a frame lasts one retrace plus the wait: 60 / (1 + 1) gives 30, 60 / (1
// + 2) gives 20 and 60 / (1 + 3) gives 15.
void Display::ApplyLockFramerate(int framesPerSecond) {
  switch (framesPerSecond) {
    case 30:
      numVSyncWaitWii = 1;
      break;
    case 20:
      numVSyncWaitWii = 2;
      break;
    case 15:
      numVSyncWaitWii = 3;
      break;
    default:  // 60 and anything the lock does not know
      numVSyncWaitWii = 0;
      break;
  }
}

// A missing file gives 60 and a missing section or key gives 0. ApplyLockFramerate treats both as
// no extra wait.
int Display::ReadLockFramerate() {
  const char* name = System::config ? System::config->loader.bootINIFile : nullptr;
  Configs::INIAccess ini;
  if (!name || !ini.FindINI(name)) return 60;
  return ini.GotoSection("Options") ? ini.GetValueInt("LockFramerate", 0) : 0;
}

void Display::Startup() {
  activeViewport = nullptr;
  VIInit();
  const u32 tv = VIGetTvFormat();
  System::WaitForSystemSettings();
  // Progressive output needs both the console setting and a video connection that can carry it.
  const bool progressive = SCGetProgressiveMode() == SC_PROGRESSIVE_MODE_ON && VIGetDTVStatus() != 0;
  // Read before VIConfigure changes the mode, so that the settling time below can tell whether the
  // scan type switches.
  const bool scanIsProgressive = VIGetScanMode() == VI_PROGRESSIVE;
  ChooseRenderMode(ourRenderModeObj, tv, progressive, SCGetAspectRatio() == 1);
  const GXRenderModeObj& rm = ourRenderModeObj;

  // The width is rounded up to a multiple of 16 and each pixel takes 2 bytes: 640 x 456 needs
  // 583,680 bytes, and the PAL height of 542 needs 693,760.
  fbSize = ((static_cast<u32>(rm.fbWidth) + 15u) & ~15u) * rm.xfbHeight * 2u;
  WiiFrameBuffer1 = Memory::AllocPhysicalMemory2(fbSize, 32);
  WiiFrameBuffer2 = Memory::AllocPhysicalMemory2(fbSize, 32);

  WiiFifoObj = GXInit(WiiFifoBuffer, kFifoSize);

  windowWidth = rm.fbWidth;
  windowHeight = rm.efbHeight;
  GXSetViewport(0.0f, 0.0f, static_cast<f32>(rm.fbWidth), static_cast<f32>(rm.efbHeight), 0.0f, 1.0f);
  GXSetScissor(0, 0, rm.fbWidth, rm.efbHeight);
  GXSetDispCopySrc(0, 0, rm.fbWidth, rm.efbHeight);
  // GXSetDispCopyYScale returns the number of lines the copy will produce. PAL stretches 456 lines
  // to 542, a factor of about 1.19, while the 480-line modes keep a factor of 1.
  GXSetDispCopyDst(rm.fbWidth, static_cast<u16>(GXSetDispCopyYScale(GXGetYScaleFactor(rm.efbHeight, rm.xfbHeight))));
  GXSetCopyFilter(rm.aa, rm.sample_pattern, GX_TRUE, rm.vfilter);
  GXSetDispCopyGamma(GX_GM_1_0);
  // Antialiasing on GX works only with the 16-bit colour and depth format.
  GXSetPixelFmt(rm.aa ? GX_PF_RGB565_Z16 : GX_PF_RGB8_Z24, GX_ZC_LINEAR);

  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
  GXCopyDisp(WiiFrameBuffer2, GX_TRUE);
  VIConfigure(renderModeObj);
  // The video shows buffer 1 first while buffer 2 is the current one for copies, so the two start
  // out on different memory.
  VISetNextFrameBuffer(WiiFrameBuffer1);
  WiiCurrentBuffer = WiiFrameBuffer2;
  displayRenderMode = renderModeObj;
  // The VI settings above are only held until this flush, and take effect at a following retrace.
  VIFlush();

  int settle = 1;
  if (progressive != scanIsProgressive)
    settle = 100;  // the video switches between interlaced and progressive
  else if (rm.viTVmode & 1)
    settle = 2;  // a double-strike mode
  // 100 retraces last about 1.7 seconds at 60 a second.
  for (int i = 0; i < settle; ++i) VIWaitForRetrace();

  ApplyLockFramerate(ReadLockFramerate());

  Mtx44 projection;
  C_MTXPerspective(projection, 33.3f, 1.3333334f, 1.0f, 1000.0f);
  GXSetProjection(projection, GX_PERSPECTIVE);
  GXSetMisc(GX_MT_XF_FLUSH, 8);
  StateOpTable::wiiPipeState.Init();
  WiiDynamicEnvMap::Init(30);
  // Takes the window size, so it has to follow the assignments above.
  PostProcess::StaticRenderInit(windowWidth, windowHeight);
}

// The FIFO memory is kept, because the module's constructor took it and not Startup.
void Display::Shutdown() {
  StateOpTable::wiiPipeState.Shutdown();
  WiiDynamicEnvMap::Shutdown();
  Memory::FreePhysicalMemory2(WiiFrameBuffer1);
  Memory::FreePhysicalMemory2(WiiFrameBuffer2);
  WiiFrameBuffer1 = WiiFrameBuffer2 = WiiCurrentBuffer = nullptr;
  displayRenderMode = nullptr;
}

}  // namespace Graphics
