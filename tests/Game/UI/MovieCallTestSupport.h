// Movie calls in a test: the Flash host started, a menu movie entity of a
// test scene playing, scene names mapped to uids, and the movie's commands
// and external-interface calls made through the kit stand-in as a movie
// makes them; the replies read back from the movie's view log.
//
//   class MyTest : public MovieCallTest::Fixture {};
//   Command("SAVE:SaveReset", "0");
//   Step();
//   EXPECT_EQ(Replies(), (Strings{"SetArray _root.x 1 2", "Invoke _root.f"}));
#pragma once

#include "Core/x/xString.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/GameInterface.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Effects/xRumble.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIServices.h"
#include "Game/UI/zScaleformCalls.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tools/TextWriter.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MovieCallTest {

using Strings = std::vector<std::string>;

class Fixture : public FlashTest::Fixture {
 protected:
  static constexpr u64 kBlob = 0x10;
  static constexpr u64 kMenu = 0x20;

  void SetUp() override {
    FlashTest::Fixture::SetUp();
    zUIMgrResetForTests();
    zUIResetStatics();
    zUIRegisterServices();
    zScaleformNS::SceneInit();  // the string slots of an earlier test's scene are gone
    movies = std::make_unique<MovieTest::SceneMovies>(world);
    movies->Blob(kBlob, "menu.gfx");
  }
  void TearDown() override {
    movies.reset();
    zFrameClearHooks();
    zScaleformNS::SceneInit();
    zUIMgrResetForTests();
    FlashTest::Fixture::TearDown();
  }

  // The menu movie (made with recipe r, once), set up and playing with a view.
  zScaleform* Menu(const MovieTest::Recipe& r = MovieTest::Recipe(kBlob)) {
    menu = movies->Movie(kMenu, r);
    movies->Setup();
    Coord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
    EXPECT_TRUE(menu->Play());
    Step();
    view = Coord()->GetMovieByAsset(menu);
    EXPECT_NE(view, nullptr);
    EXPECT_NE(view ? view->pMovieUpd : nullptr, nullptr);
    return menu;
  }
  // Another movie of the scene, known by its name.
  zScaleform* Other(u64 uid, const char* name) {
    zScaleform* m = movies->Movie(uid, MovieTest::Recipe(kBlob));
    Name(name, uid);
    return m;
  }
  void Name(const char* name, u64 uid) { names.Name(name, uid); }
  // A loaded string table (keys no loaded table holds are then unknown).
  void StringTable(u64 uid, const std::vector<std::pair<std::string, std::string>>& entries) {
    movies->Activate(world.Add(uid, Util::RTTID_StringsAsset, Tools::WriteStringTable(entries)));
  }
  // The menu played again after a stop, once its last run has shut down.
  void Replay() {
    menu->Play();
    for (int i = 0; i < 8 && !(menu->IsPlaying() && Coord()->GetMovieByAsset(menu)); ++i) {
      Step();
      menu->DoUpdate(1.0f / 60.0f);
    }
    Step();
    view = Coord()->GetMovieByAsset(menu);
  }

  // The movie sends a command / makes a call, through the kit.
  bool Command(const char* name, const char* arg = "") {
    return Platform::GFx::SendCommand(view->pMovieUpd, name, arg);
  }
  Platform::GFx::Value Call(const char* name, const std::vector<GFxValue>& args = {}) {
    return Platform::GFx::CallExternalInterface(view->pMovieUpd, name, args);
  }
  // The arrays, functions and variables the menu received since the last
  // read (the queued replies are applied by a step first).
  Strings Replies() {
    Step();
    Strings all = Calls(1, {Platform::GFx::ViewCallId::SetVariableArray, Platform::GFx::ViewCallId::Invoke,
                            Platform::GFx::ViewCallId::SetVariable});
    Strings fresh(all.begin() + static_cast<long>(std::min(read, all.size())), all.end());
    read = all.size();
    return fresh;
  }

  TestSupport::LoadedPack names;  // the scene's names
  std::unique_ptr<MovieTest::SceneMovies> movies;
  zScaleform* menu = nullptr;
  Scaleform::ViewNode* view = nullptr;
  std::size_t read = 0;
};

// A movie's rumble emitter whose effect runs until it is stopped.
class MenuEmitter : public xRumble::emitterBase {
 public:
  MenuEmitter() : emitterBase(nullptr), instance(this) {}
  xRumble::SystemInstance* GetInstance() override { return &instance; }
  xRumble::BasicSystemInstance instance;
};

// Some emitter's effect runs on the port.
inline bool Feeling(u32 port) {
  for (const xRumble::effectInternal& e : xRumble::Manager::Get().m_padInfo[port].m_effects)
    if (e.pEmitter) return true;
  return false;
}

}  // namespace MovieCallTest
