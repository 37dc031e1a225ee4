// Movies played for a test owner: a coordinator with registered movie
// blobs, the Flash module started over it, an owner that records what the
// host asks of it, and the kit's view logs read as short strings.
#pragma once

#include "Engine/Graphics/Viewport.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Engine/System/Globals.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Support/EntityTestSupport.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace FlashTest {

// Stands in for the game's movie entity.
class Owner : public World::ScaleformJQAsset {
 public:
  explicit Owner(int layer = 0) : layer(layer) {}
  void SendEvent(void* movie, const char* command, const char* args) override {
    // Both strings are joined as they come, so a test sees "command", the name and the arguments
    // in one entry. args must not be null.
    log.push_back(std::string("command ") + command + " " + args);
    lastMovie = movie;
  }
  void ExternalInterface(GFxValue* retVal, void* movie, const char* methodName, const GFxValue*,
                         unsigned int argCount) override {
    log.push_back(std::string("call ") + methodName + " " + std::to_string(argCount));
    lastMovie = movie;
    // Without an answer set, retVal is left untouched; a test that needs a result for the movie
    // sets this function.
    if (answer) answer(retVal);
  }
  Graphics::Rect2D RefreshViewport() override {
    // The count lets a test see how often the viewport was asked for, and changing rect changes
    // what the next request gets.
    ++refreshes;
    return rect;
  }
  void StopMovie() override { log.push_back("stop"); }
  void MovieStopped() override {}
  int GetDisplayLayer() override { return layer; }
  Graphics::Texture* GetDTRTexture() override { return texture; }
  bool GetDTRTextureHasAlpha() override { return alpha; }
  int GetCloudKey() override { return 0; }

  int layer;
  Graphics::Rect2D rect{0, 0, 640, 480};
  Graphics::Texture* texture = nullptr;
  bool alpha = false;
  std::function<void(GFxValue*)> answer;
  std::vector<std::string> log;
  void* lastMovie = nullptr;
  int refreshes = 0;
};

// Each test gets a fresh kit and coordinator, but the module is one object shared by the whole
// program, so SetUp must put its state back by hand. The usual order is Start, then Play, then
// Step for each frame.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::GFx::Reset();
    // A fixed frame time keeps movie timing the same on every machine.
    Globals::dt = 1.0f / 60.0f;
    mod->curState = Scaleform::eState_Stopped;
    mod->firstFrame = true;
    mod->Startup(2);
  }
  void TearDown() override {
    // The coordinator goes first, while the kit it uses still has its state. The module's pointer
    // is then cleared, as it would otherwise point to a destroyed object.
    Scaleform::Coordinator::Destroy();
    mod->coordinator = nullptr;
    Platform::GFx::Reset();
  }

  static Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }

  // Registers a movie blob (kept for the test's length).
  void Register(const std::string& name, std::vector<Tools::MovieBlobRecipe::Texture> textures = {},
                bool font = false) {
    Tools::MovieBlobRecipe r(name);
    r.textures = std::move(textures);
    r.isFont = font;
    Tools::FlashMovieRecipe movie;
    if (font) movie.fonts.push_back({"Body Sans"});
    movie.width = 640, movie.height = 480, movie.frameCount = 600;
    r.movie = Tools::WriteFlashMovie(movie);
    // LoadMovie is given a bare pointer into the blob. Holding each vector through its own pointer
    // keeps that address steady when blobs grows with further registrations.
    blobs.push_back(std::make_unique<std::vector<u8>>(Tools::WriteMovieBlob(r)));
    ASSERT_TRUE(Coord()->LoadMovie(nullptr, blobs.back()->data(), static_cast<int>(blobs.back()->size())));
  }
  // Registers and instantiates the movies, and runs the first frame (which
  // only switches).
  void Start(std::initializer_list<const char*> names = {"menu.gfx"}) {
    // All the movies are registered before LoadTextures is called once for the whole set.
    for (const char* n : names) Register(n);
    Coord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
  }
  Scaleform::ViewNode* Play(Owner& owner, u64 viewnum = 4, Graphics::Rect2D rect = {0, 0, 640, 480},
                            bool persist = false, const char* file = "menu.gfx") {
    Coord()->PlayMovie(file, &owner, "", viewnum, rect, persist);
    // The view is looked up by its owner, so the owner is the key that ties a play to the node a
    // test works on.
    return Coord()->GetMovieByAsset(&owner);
  }
  void Step() { mod->Update(3); }

  // The kit's calls on the view of a play, as "Id path" strings, for the ids given.
  static std::vector<std::string> Calls(int play, std::initializer_list<Platform::GFx::ViewCallId> ids,
                                        const char* file = "menu.gfx") {
    std::vector<std::string> out;
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog(file, play);
    // A play that never happened gives an empty list and not a failure, so a test expecting no
    // calls should also make sure that the view existed.
    if (!log) return out;
    for (const Platform::GFx::ViewCall& c : log->calls)
      for (Platform::GFx::ViewCallId id : ids)
        if (c.id == id) out.push_back(Name(c));
    return out;
  }
  // The cases that break have the call's values added after the loop, while those that return are
  // complete as they stand. IsAvailable therefore shows its path but no values, and an id without
  // a case reads "other".
  static std::string Name(const Platform::GFx::ViewCall& c) {
    using Platform::GFx::ViewCallId;
    std::string s;
    switch (c.id) {
      case ViewCallId::Advance: return "Advance";
      case ViewCallId::Display: return "Display";
      case ViewCallId::ForceCollectGarbage: return "Collect";
      case ViewCallId::IsAvailable: return "IsAvailable " + c.path;
      case ViewCallId::SetVisible: return c.flag ? "Visible" : "Hidden";
      case ViewCallId::Invoke: s = "Invoke " + c.path; break;
      case ViewCallId::SetVariable: s = "Set " + c.path; break;
      case ViewCallId::SetVariableArray: s = "SetArray " + c.path; break;
      case ViewCallId::HandleEvent:
        return "Event " + std::to_string(c.event.type) + " " + std::to_string(c.event.keyCode);
      default: return "other";
    }
    for (const Platform::GFx::Value& v : c.values) s += " " + v.ToString();
    return s;
  }

  Scaleform::ScaleformModule* mod = Scaleform::scaleformModule;
  TestSupport::EntityWorld world;
  // Members outlive TearDown, so the blobs are freed only after the coordinator that was given
  // their addresses has been destroyed.
  std::vector<std::unique_ptr<std::vector<u8>>> blobs;
};

}  // namespace FlashTest
