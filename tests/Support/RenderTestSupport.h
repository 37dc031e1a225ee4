// A small render set-up for tests: the display started on fresh graphics and
// video stand-ins, and one registered scene with a screen view, a
// material-depot space on the screen target and a UI viewport that covers
// the screen.
//
//   TestSupport::StartDisplay();
//   TestSupport::RenderRig rig;                 // scene attached, view added
//   Graphics::SceneGraph::RenderFrame();        // one frame of the rig
//   std::vector<u8> rgb = TestSupport::ShownPicture();  // with the software pipe on
#pragma once

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/FrameHooks.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/SC/SCHost.h"
#include "Platform/VI/VIHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace TestSupport {

// The frame keeps 160 KB of the scratch stack for drawing; tests give it room.
constexpr int kTestThreadStack = 512 * 1024;

// Fresh stand-ins on the fixed-step clock (retraces do not wait in host
// time), the console's settings as given through the platform settings, and
// the display started on them.
inline void StartDisplay() {
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
  if (!stack || stack->bufferEnd - stack->buffer < kTestThreadStack) Memory::CreateThreadStack(kTestThreadStack);
  if (!Graphics::renderThreadCriticalSection.IsCreated()) Graphics::RenderModule::InitCriticalSection();
  Platform::GX::Reset();
  Platform::VI::Reset();
  Platform::SC::Reset();
  Graphics::WiiBlankFrames = 1;
  Graphics::ScreenRenderTargetWii::ResetFlipState();
  Graphics::SetFrameHooks(Graphics::FrameHooks());
  Graphics::MovieRenderStartup();
  Graphics::rg_movieStopCount = Graphics::ug_movieStopCount = 0;
  Graphics::hBinkBackgroundMovie = nullptr;
  Graphics::Display::Startup();
}

inline void StopDisplay() {
  Graphics::Display::Shutdown();
  // A background movie left playing would hide every 3-D viewport after.
  Graphics::MovieRenderStartup();
  Graphics::ScreenRenderTargetWii::ResetFlipState();
  Graphics::numVSyncWaitWii = 0;
  Graphics::WiiBlankFrames = 1;
  Platform::Settings::ResetOverrides();
  Platform::UseRealClock();
}

// The memory a frame builds its geometry in: the update frame's allocator
// (made here unless a test before made it, and then given back) and the
// render build buffer of the given size.
// The renderables in the scene now (its lists brought up to date).
inline std::vector<Graphics::Renderable*> RenderablesIn(Graphics::Scene& scene) {
  scene.UpdateRendLists();
  std::vector<Graphics::Renderable*> out;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < scene.rendCounts[k]; ++i) out.push_back(scene.rendLists[k][i].rend);
  return out;
}

class FrameMemory {
 public:
  void Start(int buildBufferSize, u32 indexCount = 0x2000) {
    Globals::updateFrameNumber = 1;
    own = Memory::updateFrameAllocator.buffer == nullptr;
    if (own) Memory::CreateFrameAllocators();
    Memory::updateFrameAllocator.Reset();
    Graphics::g_renderBuildBuffer.Startup(buildBufferSize, indexCount, 1);
  }
  void Stop() {
    Memory::updateFrameAllocator.Reset();
    if (own) Memory::DestroyFrameAllocators();
    Graphics::g_renderBuildBuffer.Shutdown();
  }

 private:
  bool own = false;
};

// The picture the last frame copied out, as RGB, 640 pixels a line and 480
// lines; lines below the frame buffer's (the mode's) stay black. Empty when
// no frame copied a picture out.
inline std::vector<u8> ShownPicture() {
  Platform::GX::Frame f;
  if (!Platform::GX::LastFrame(&f)) return {};
  const void* xfb = reinterpret_cast<const void*>(static_cast<uintptr_t>(f.copyDest));
  const GXRenderModeObj* mode = Platform::VI::GetState().configured;
  if (!xfb || !mode) return {};
  std::vector<u8> rgb(640 * 480 * 3);
  Platform::GX::XfbToRgb(xfb, 640, 640, std::min<u32>(mode->xfbHeight, 480), rgb.data());
  return rgb;
}

// A part of a shown picture and the colour all of it should have.
struct PictureRegion {
  const char* name;
  int x0, y0, x1, y1;  // inclusive pixel bounds, kept off the drawn edges
  u8 rgb[3];
};

// Every pixel of each region lies within 6 of its colour in each channel;
// the first three pixels that do not are reported for each region.
inline void ExpectRegions(const std::vector<u8>& rgb, const std::vector<PictureRegion>& regions) {
  for (const PictureRegion& g : regions) {
    SCOPED_TRACE(g.name);
    int wrong = 0;
    for (int y = g.y0; y <= g.y1; ++y)
      for (int x = g.x0; x <= g.x1; ++x) {
        const u8* p = &rgb[(y * 640 + x) * 3];
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(p[c] - g.rgb[c]) <= 6;
        if (!near && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      }
    EXPECT_EQ(wrong, 0);
  }
}

class RenderRig {
 public:
  static constexpr int kViews = 4, k3D = 8, kUI = 4, kLights = 4;

  // By default a UI viewport; a 3-D one (visibility mask 1) with room for
  // rend3D renderables when asked; room for rendUI UI renderables.
  explicit RenderRig(Graphics::Viewport::ViewportIndex role = Graphics::Viewport::VIEWPORT_UI, int rend3D = k3D,
                     int rendUI = kUI)
      : viewport(role) {
    if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
    const int size = Graphics::Scene::GetCreateSize(kViews, rend3D, rendUI, kLights);
    storage = new u8[size];
    scene.Create(storage, size, kViews, rend3D, rendUI, kLights);
    view.Create();
    space.scene = &scene;
    space.target = &target;
    space.spaceFilter = 1;
    view.AddSpace(&space);
    viewport.Create(nullptr);
    viewport.SetVisibleMask(role == Graphics::Viewport::VIEWPORT_UI ? Graphics::Viewport::VISIBILITY_MASK_UI
                                                                      : Graphics::Viewport::VISIBILITY_MASK_DEFAULT);
    view.AddViewport(&viewport);
    view.ready = true;
    target.Create(Graphics::Display::GetScreenWidth(), Graphics::Display::GetScreenHeight());
    scene.AttachAll();
    scene.AddView(&view);
  }
  ~RenderRig() {
    scene.Detach();
    Util::PoolArray<Graphics::Scene*>& updates = Graphics::SceneGraph::scenesUpdate;
    for (int i = 0; i < updates.Size(); ++i)
      if (updates[i] == &scene) updates.Remove(i--, nullptr);
    scene.Destroy();
    delete[] storage;
  }
  RenderRig(const RenderRig&) = delete;
  RenderRig& operator=(const RenderRig&) = delete;

  // The game's first 3-D view: its own bit and bit 0, a 60-degree 4:3
  // perspective from 0.1 to 50, at pos looking along forward (a unit
  // vector). Answers the camera matrix.
  Math::Matrix43 GameView(const Math::Vector& forward, const Math::Vector& pos) {
    viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1 | 1u);
    float w, h;
    Graphics::Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 3.0f, 4.0f / 3.0f);
    viewport.SetProjectionMode(Graphics::Viewport::PROJ_PERSP);
    viewport.SetProjectionZ(w, h, 0.1f, 50.0f);
    viewport.SetAspectMode(Graphics::Viewport::ASPECT_NONE);
    Math::Matrix43 camera;
    camera.MakeLookForward(forward);
    camera.SetPos(pos.x, pos.y, pos.z);
    viewport.SetCameraMatrix(camera);
    return camera;
  }

  Graphics::Scene scene;
  Graphics::ScreenView view;
  Graphics::MaterialDepotSpace space;
  Graphics::ScreenRenderTargetWii target;
  Graphics::Viewport viewport;

 private:
  u8* storage = nullptr;
};

}  // namespace TestSupport
