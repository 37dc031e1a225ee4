// The scene's letterbox movie over the Flash host, for tests in an object
// world: the host started, the movie and its blob entered and named
// "LetterBox_reference", the letterbox's scene set-up run; the functions the
// movie's first play received read back as "Invoke path" strings.
//
//   LetterboxSupport::Rig letterbox;
//   letterbox.Start(*this);              // in an ObjectWorld test's SetUp
//   zLetterbox::AnimateInPop();
//   EXPECT_EQ(letterbox.Invoked(), (std::vector<std::string>{"Invoke _root.AnimateInPop"}));
//   letterbox.Stop(*this);               // before the world stops
#pragma once

#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Engine/System/Globals.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zLetterbox.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ScriptedObjects.h"

#include <memory>
#include <string>
#include <vector>

namespace LetterboxSupport {

class Rig {
 public:
  static constexpr u64 kBlob = 0x10, kLetterbox = 0x30;

  void Start(TestSupport::ObjectRig& objects) {
    Platform::GFx::Reset();
    Globals::dt = 1.0f / 60.0f;
    mod->curState = Scaleform::eState_Stopped;
    mod->firstFrame = true;
    mod->Startup(2);
    zUIMgrResetForTests();
    zUIResetStatics();
    savedCount = zViewportNS::splitscreenCount;
    zViewportNS::splitscreenCount = 1;
    names = std::make_unique<TestSupport::LoadedPack>();
    blob = objects.Insert(kBlob, Tools::TypeHash("ScaleformBlob"), MovieTest::MovieBlobBytes("menu.gfx"));
    objects.ActivateHandle(blob);
    movie = objects.Insert(kLetterbox, MovieTest::kMovieHash,
                           MovieTest::MovieAssetBytes(kLetterbox, MovieTest::Recipe(kBlob)));
    lb = objects.Activate<zScaleform>(movie);
    ASSERT_NE(lb, nullptr);
    names->Name(zLetterbox::kMovieName, kLetterbox);
    lb->DoSetup();
    Scaleform::Coordinator::GetCoord()->LoadTextures();
    mod->Update(3);
    mod->SwapUpdate(2);
    zLetterbox::SceneSetup();
  }
  void Stop(TestSupport::ObjectRig& objects) {
    zLetterbox::letterbox_ref = 0;
    if (movie) objects.Deactivate(movie);
    if (blob) objects.Deactivate(blob);
    movie = blob = nullptr;
    names.reset();
    Scaleform::Coordinator::Destroy();
    mod->coordinator = nullptr;
    Platform::GFx::Reset();
    zUIMgrResetForTests();
    zViewportNS::splitscreenCount = savedCount;
  }
  // The functions the movie's first play received (a new play's movie is
  // made in the next frame and hears its calls in the one after).
  std::vector<std::string> Invoked() {
    mod->Update(3);
    mod->Update(3);
    std::vector<std::string> out;
    if (const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("menu.gfx", 1))
      for (const Platform::GFx::ViewCall& c : log->calls)
        if (c.id == Platform::GFx::ViewCallId::Invoke) out.push_back("Invoke " + c.path);
    return out;
  }

  Scaleform::ScaleformModule* mod = Scaleform::scaleformModule;
  std::unique_ptr<TestSupport::LoadedPack> names;
  World::EntityHandleBase* blob = nullptr;
  World::EntityHandleBase* movie = nullptr;
  zScaleform* lb = nullptr;
  int savedCount = 0;
};

}  // namespace LetterboxSupport
