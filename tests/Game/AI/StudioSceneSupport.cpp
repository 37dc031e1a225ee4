/*
 * Sets up a display, a scene and the game's viewports for a test, runs game frames over them and
 * reads back each picture. StudioScene parses its description, sets up the packed scene and
 * registers the game's services before it starts StudioRender; Frame() then updates scene, cameras
 * and models and draws. The depot instance, world scene, screen view and hooks are globals, so
 * each set-up needs its matching teardown. Filming is on while filmFolder is not empty, and Film,
 * Frame, FilmedFrames and TearDown all go by that.
 */
#include "tests/Game/AI/StudioSceneSupport.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGame.h"
#include "Game/App/zMainJQModule.h"
#include "Game/App/zServices.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "Platform/VI/VI.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace StudioTest {

struct StudioRender::Parts {
  Graphics::MaterialDepot depot;
  std::unique_ptr<u8[]> storage;
  Graphics::Scene scene;
  Graphics::ScreenView view;
  Graphics::MaterialDepotSpace space;
  Graphics::ScreenRenderTargetWii target;
  TestSupport::FrameMemory frameMemory;
  bool shadows = false;
  Graphics::ProjectFXLight fxLight;
  Graphics::ProjectShadowView::Bucket buckets[EngineJQ::kShadowBuckets];
  Graphics::ProjectShadowView shadowView;
  Graphics::RenderSceneCollider collider;
};

StudioRender::StudioRender() : parts(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete: the unique_ptr could not delete the type the header only
// declares.
StudioRender::~StudioRender() = default;

void StudioRender::Start(bool shadows) {
  Parts& p = *parts;
  p.shadows = shadows;
  TestSupport::StartDisplay();
  Graphics::RenderState::Startup();
  Graphics::MaterialDepot::SetInstance(&p.depot);
  // The lists are made only while they have no capacity, so a second Start in one process does not
  // make them again.
  if (Graphics::SceneGraph::scenesRender.Capacity() == 0) Graphics::SceneGraph::CreateLists();
  // The same four counts must go to GetCreateSize and to Create, or the storage would not fit the
  // scene built in it.
  const int size = Graphics::Scene::GetCreateSize(4, 16, 8, 4);
  p.storage = std::make_unique<u8[]>(size);
  p.scene.Create(p.storage.get(), size, 4, 16, 8, 4);
  p.view.Create();
  p.space.scene = &p.scene;
  p.space.target = &p.target;
  p.space.spaceFilter = 1;
  p.view.hackRenderOrder = Graphics::eDefaultRenderOrder;
  p.view.AddSpace(&p.space);
  zViewportInit(p.view);
  p.view.ready = true;
  if (shadows) {
    // As the game's module sets its scene up.
    p.fxLight.Create(&p.scene);
    // The buckets are laid out before the shadow view is created over them, and the collider comes
    // last because it takes both the view and the light.
    Graphics::ProjectShadowView::TileBuckets(p.buckets, EngineJQ::kShadowTiles, EngineJQ::kShadowTargetSize, 0, 0);
    p.shadowView.Create(&p.scene, EngineJQ::kShadowTargetSize, p.buckets, EngineJQ::kShadowBuckets);
    p.collider.Create(&p.scene, &p.shadowView, &p.fxLight);
    for (int i = 0; i < EngineJQ::kColliderViewports; ++i) zViewportAdd3DSceneCollider(p.collider, i);
  }
  p.target.Create(Graphics::Display::GetScreenWidth(), Graphics::Display::GetScreenHeight());
  p.target.ApplyAttach();
  p.scene.AttachAll();
  p.space.Attach();
  zViewportAttach();
  p.view.Attach();
  p.scene.AddView(&p.view);
  if (shadows) {
    p.collider.Attach();
    p.shadowView.Attach();
    p.scene.AddView(&p.shadowView);
  }
  Graphics::HackSetScreenView(&p.view);
  World::xJQModelSetWorldScene(&p.scene);
  xModelSetRenderSide(&World::xJQModelRenderSide());
  p.frameMemory.Start(0x8000);
  Platform::GX::SetRasterising(true);
}

// Undoes Start: the globals let go of the scene first, then the parts are detached, and only then
// is the scene destroyed and its storage freed. The flag kept by Start tells whether there are
// shadow parts to take down.
void StudioRender::Stop() {
  Parts& p = *parts;
  Platform::GX::SetRasterising(false);
  p.frameMemory.Stop();
  xModelSetRenderSide(nullptr);
  World::xJQModelSetWorldScene(nullptr);
  Graphics::HackSetScreenView(nullptr);
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
    zViewportNS::viewports[i].viewport3D.Detach();
    zViewportNS::viewports[i].viewportUI.Detach();
  }
  zViewportNS::ViewportFullUI.Detach();
  if (p.shadows) {
    p.shadowView.Detach();
    p.collider.Detach();
    p.shadowView.Destroy();
  }
  p.view.Detach();
  p.space.Detach();
  p.target.Detach();
  p.scene.Detach();
  Util::PoolArray<Graphics::Scene*>& updates = Graphics::SceneGraph::scenesUpdate;
  // The scene is about to be destroyed, so its pointer must not stay in the shared update list.
  // After a removal another entry may stand in slot i, so i steps back and the same slot is looked
  // at again.
  for (int i = 0; i < updates.Size(); ++i)
    if (updates[i] == &p.scene) updates.Remove(i--, nullptr);
  p.scene.Destroy();
  p.storage.reset();
  Graphics::MaterialDepot::SetInstance(nullptr);
  TestSupport::StopDisplay();
}

Graphics::Scene* StudioRender::Scene() { return &parts->scene; }

std::vector<u8> StudioRender::Draw() {
  Graphics::SceneGraph::RenderFrame();
  Graphics::g_renderBuildBuffer.Swap();
  return TestSupport::ShownPicture();
}

// --- The studio ---------------------------------------------------------------------------------

void StudioScene::SetUp() {
  std::string error;
  // Parsing comes first because ScenePacks() reads disc.packs.at(0), which throws while the recipe
  // holds no pack.
  ASSERT_TRUE(Tools::ParseDiscDescription(Description(), SAMPLE_CONTENT "/studio-test.txt", disc, &error)) << error;
  PackedScene::SetUp();
  Memory::CreateThreadStack(256 * 1024);
  zGameRegisterSteps();
  zAIRegisterServices();
  zCameraRegisterHooks();
  zCameraRegisterServices();
  zViewportResetForTests();
  render.Start(Shadows());
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
  zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
}

void StudioScene::TearDown() {
  PackedScene::TearDown();
  // The frame writer has to finish before its folder is removed. After FilmedFrames() the folder
  // name is empty and this step is skipped.
  if (!filmFolder.empty()) Platform::FrameDump::Finish();
  if (!tempFolder.empty()) TestSupport::RemoveFolder(tempFolder);
  tempFolder.clear();
  render.Stop();
  zViewportResetForTests();
  zSceneClearHooks();
  zFrameClearHooks();
  zCameraTweakGlobal_Reset();
  Memory::DestroyThreadStack();
}

void StudioScene::Film(const char* name) {
  const char* keep = std::getenv("DEMO_FRAME_DIR");
  std::string folder;
  // A variable that is set but empty counts as unset. Only the temporary folder is remembered in
  // tempFolder, so TearDown leaves a kept folder alone.
  if (keep && *keep) {
    ::mkdir(keep, 0755);
    folder = std::string(keep) + "/" + name;
  } else {
    tempFolder = TestSupport::MakeTempFolder(name);
    ASSERT_FALSE(tempFolder.empty());
    folder = tempFolder + "/frames";
  }
  Platform::Settings::Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  ASSERT_TRUE(Platform::FrameDump::Active());
  filmFolder = folder;
  filmed.clear();
}

std::vector<std::string> StudioScene::FilmedFrames() {
  Platform::FrameDump::Finish();
  std::vector<std::string> files;
  // Written as i + 1 < size so that an empty list does not wrap around below zero. With filmed =
  // {10, 11, 12} the answer is frame-000011 and frame-000012; the last frame is left out.
  for (size_t i = 0; i + 1 < filmed.size(); ++i) {
    // The picture frame i drew is shown, and written, at the retrace after filmed[i].
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06u.png", filmed[i] + 1);
    files.push_back(filmFolder + name);
  }
  // From here Frame() records no more retraces.
  filmFolder.clear();
  return files;
}

std::vector<u8> StudioScene::Frame() {
  ++Globals::updateFrameNumber;
  zSceneUpdate(kDt);
  zViewportUpdate(kDt);
  World::g_modelUpdateDefault.DoUpdate();
  zNPCEntity_UpdateModels();
  std::vector<u8> picture = render.Draw();
  // The count is taken after the draw, so that it belongs to this frame's flip.
  if (!filmFolder.empty()) filmed.push_back(VIGetRetraceCount());
  return picture;
}

TestSupport::PicturePoint StudioScene::Seen(const xVec3& p) {
  const Graphics::Viewport& vp = zViewportNS::viewports[0].viewport3D;
  Math::Vector ndc;
  Math::MulProject(ndc, Math::Vector(p.x, p.y, p.z), vp.GetCameraProjectionMatrix());
  const Graphics::Rect2D& r = vp.GetRect();
  // Maps -1..1 to the viewport's rectangle, with y turned over because picture rows run downwards.
  // The final half pixel moves from pixel edges to pixel centres: in a 640 x 480 rectangle at 0, 0
  // the middle comes out as 319.5, 239.5.
  return {static_cast<float>(r.x) + 0.5f * (ndc.x + 1.0f) * static_cast<float>(r.w) - 0.5f,
          static_cast<float>(r.y) + 0.5f * (1.0f - ndc.y) * static_cast<float>(r.h) - 0.5f};
}

void PrimaryStudioScene::SetUp() {
  // Must be read before Startup, which may make the texture; TearDown shuts the kit down only if
  // there was none before.
  ownsDefaultKit = Graphics::LightKitData::g_defaultTex == nullptr;
  Graphics::LightKitData::Startup();
  Graphics::LightKitData::RenderStartup();
  StudioScene::SetUp();
  World::WorldPrivate::primaryScene = render.Scene();
}

void PrimaryStudioScene::TearDown() {
  // Cleared before the base teardown destroys the scene it points to.
  World::WorldPrivate::primaryScene = nullptr;
  StudioScene::TearDown();
  if (ownsDefaultKit) Graphics::LightKitData::RenderShutdown();
}

}  // namespace StudioTest
