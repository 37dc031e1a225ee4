// Movie entities of a test scene: movie blobs and movie assets written with
// the tools, loaded into a test entity world, activated for the test's
// length and listed in the scene's object list of their type.
//
//   MovieTest::SceneMovies movies(world);        // beside a FlashTest::Fixture's world
//   movies.Blob(0x10, "menu.gfx");
//   zScaleform* m = movies.Movie(0x20, MovieTest::Recipe(0x10).Kind(Vuva::MovieTypePause));
//   ...
//   movies.Release();                             // tear-down, before the coordinator goes
#pragma once

#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/FlashMovieWriter.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace MovieTest {

constexpr u32 kMovieHash = 0x798E1FDB;  // xStrHash("ScaleformPlayer")

struct Recipe {
  explicit Recipe(u64 movieBlob) : blob(movieBlob) {}
  Recipe& Kind(s32 k) { return kind = k, *this; }
  Recipe& Pads(u8 p) { return pads = p, *this; }
  Recipe& Layer(u8 l) { return layer = l, *this; }
  Recipe& Overlay(u64 uid) { return overlay = uid, *this; }
  Recipe& Dispatcher(u64 uid) { return dispatcher = uid, *this; }
  Recipe& IntoTexture(u64 uid) { return view = 5, texture = uid, *this; }
  Recipe& Links(std::vector<TestSupport::LinkRecipe> l) { return links = std::move(l), *this; }

  u64 blob;
  s32 kind = Vuva::MovieTypeNormal;
  u8 pads = 1, pointers = 1, layer = 1;
  u64 overlay = 0;
  u64 dispatcher = 0;
  u8 view = 4;  // the full-screen UI viewport
  u64 texture = 0;
  std::vector<TestSupport::LinkRecipe> links;
};

// A 640 x 480 movie blob of 600 frames under a file name.
inline std::vector<u8> MovieBlobBytes(const char* name, bool onDemand = false) {
  Tools::MovieBlobRecipe r(name);
  r.loadOnDemand = onDemand;
  Tools::FlashMovieRecipe movie;
  movie.width = 640, movie.height = 480, movie.frameCount = 600;
  r.movie = Tools::WriteFlashMovie(movie);
  return Tools::WriteMovieBlob(r);
}

// A full-screen movie entity's asset (type hash kMovieHash).
inline std::vector<u8> MovieAssetBytes(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kzScaleformAssetRecord);
  auto root = w.Root();
  auto ui = root.Embed("ui");
  TestSupport::WriteBase(ui.Embed("base"), uid, kMovieHash, 1);
  const float transform[12] = {640, 0, 0, 0, 0, 480, 0, 0, 0, 0, 1, 0};
  for (u32 i = 0; i < 12; ++i) ui.Set("Transform", transform[i], i);
  ui.Set("anchor", Vuva::Center).Set("color", 0xFFFFFFFFu).Set("focusType", Vuva::FocusAll);
  root.SetU64("scaleformVQ", r.blob).SetU64("pointers", r.overlay).Set("viewnum", r.view).SetU64("dtrTexture", r.texture).Set("movieType", r.kind);
  root.SetU64("dispatcher", r.dispatcher).Set("padInput", r.pads).Set("pointerInput", r.pointers).Set("renderLayer", r.layer);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
  return w.Finish();
}

class SceneMovies {
 public:
  explicit SceneMovies(TestSupport::EntityWorld& w) : world(w), scene(std::make_unique<zScene>()) {
    globals.sceneCur = scene.get();
  }
  ~SceneMovies() { Release(); }

  World::EntityHandleBase* Activate(World::EntityHandleBase* h) {
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return h;
  }
  // A movie blob's handle, activated (an on-demand one loads on its first play).
  void Blob(u64 uid, const char* name, bool onDemand = false) {
    Activate(world.AddHashed(uid, Tools::TypeHash("ScaleformBlob"), MovieBlobBytes(name, onDemand)));
  }
  // A full-screen movie entity, made and listed in the scene (not set up).
  zScaleform* Movie(u64 uid, const Recipe& r) {
    auto* m = dynamic_cast<zScaleform*>(Activate(world.AddHashed(uid, kMovieHash, MovieAssetBytes(uid, r)))->GetEntity());
    EXPECT_NE(m, nullptr);
    if (m) scene->baseInfo[Util::RTTID_ScaleformPlayer].entz.Append(m);
    return m;
  }
  // Every movie of the scene set up, as the UI manager's scene set-up does.
  void Setup() {
    for (xBase* o = scene->baseInfo[Util::RTTID_ScaleformPlayer].entz.head; o; o = zSceneObjectList::Next(o))
      static_cast<zScaleform*>(o)->DoSetup();
  }
  // The scene's lists emptied and every handle let go.
  void Release() {
    if (!scene) return;
    for (BaseInfo& b : scene->baseInfo) b.entz.Release();
    if (globals.sceneCur == scene.get()) globals.sceneCur = nullptr;
    for (auto it = active.rbegin(); it != active.rend(); ++it) (*it)->Deactivate(Util::Referrer(this));
    active.clear();
    scene.reset();
  }

  TestSupport::EntityWorld& world;
  std::unique_ptr<zScene> scene;
  std::vector<World::EntityHandleBase*> active;
};

}  // namespace MovieTest
