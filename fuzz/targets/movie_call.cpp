// The movie-call script: the input is a script as a user writes one. A
// script the reader accepts then drives two plays of "menu.gfx" and one of
// "hud.gfx" for 40 advances each, its commands and calls reaching handlers
// that answer some calls with the values of the script's own kinds; the
// kit's memory must all come back when it ends.
#include "Platform/GFx/GFxHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Platform/GFx/KitFixture.h"
#include "tools/FlashMovieWriter.h"

#include <cstring>
#include <string>
#include <string_view>

namespace Fuzz {

namespace {

using namespace Platform::GFx;

struct Commands : GFxFSCommandHandler {
  void Callback(GFxMovieView*, const char* command, const char* args) override {
    seen += std::strlen(command) + std::strlen(args);
  }
  std::size_t seen = 0;
};

// Answers every third call, in turn a number, a text, a truth value and null.
struct Calls : GFxExternalInterface {
  void Callback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned n) override {
    seen += std::strlen(method);
    for (unsigned i = 0; i < n; ++i) seen += Value::Of(args[i]).ToString().size();
    switch (count++ % 12) {
      case 0: view->SetExternalInterfaceRetVal(GFxValue(3.0)); break;
      case 3: view->SetExternalInterfaceRetVal(GFxValue("done")); break;
      case 6: view->SetExternalInterfaceRetVal(GFxValue(true)); break;
      case 9: {
        GFxValue null;
        null.SetNull();
        view->SetExternalInterfaceRetVal(null);
        break;
      }
      default: break;
    }
  }
  std::size_t seen = 0;
  int count = 0;
};

// The kit over a counting allocator, as the kit's tests start it.
class Kit : public GFxTest::KitFixture {
 public:
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using KitFixture::alloc;
  using KitFixture::files;
  using KitFixture::Loader;
  void TestBody() override {}
};

std::vector<u8> gMovie;

void Play(Kit& kit, const char* file) {
  GFxMovieDef* def = kit.Loader().CreateMovie(file);
  if (!def) Finding("a movie of the kit's own writer does not load");
  GFxMovieView* v = def->CreateInstance(GFxMovieDef::MemoryParams());
  def->Release();
  GPtr<Commands> commands = *new Commands;
  GPtr<Calls> calls = *new Calls;
  v->SetFSCommandHandler(commands);
  v->SetExternalInterface(calls);
  for (int i = 0; i < 40; ++i) v->Advance(1.0f / 60, 2);
  v->Release();
}

}  // namespace

void Setup() {
  Tools::FlashMovieRecipe r;
  r.frameCount = 100;
  gMovie = Tools::WriteFlashMovie(r);
  OSSetPowerCallback([] {});
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x4000) return;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Kit kit;
  kit.Start();
  kit.files->Add("menu.gfx", gMovie);
  kit.files->Add("hud.gfx", gMovie);
  std::string error;
  if (LoadScript(text, &error)) {
    Play(kit, "menu.gfx");
    Play(kit, "menu.gfx");
    Play(kit, "hud.gfx");
    CheckFailures();
  } else if (error.empty()) {
    Finding("a refused script says nothing of why");
  }
  Platform::ResetButtons();
  kit.Stop();
  if (!kit.alloc.live.empty()) Finding("the kit's memory did not all come back");
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<std::vector<u8>> seeds;
  for (const char* s : {
           "movie-calls 1\n"
           "movie menu.gfx\n"
           "after 3 command \"MENU:Start\" \"slot 1\"\n"
           "after 3 command GAME:Pause\n"
           "after 5 command \"LATE\"\n",
           "movie-calls 1\n"
           "# the second play only\n"
           "movie menu.gfx play 2\n"
           "after 1 call KWOB_GetList 1 \"text \\\"quoted\\\" \\\\\" true false null undefined -1.5 expect 3\n"
           "after 2 repeat STAT_Ready 0 until true\n"
           "after 4 get _root.title.text\n"
           "\n"
           "movie hud.gfx\n"
           "after 2 finish\n"
           "after 3 power\n",
           "movie-calls 1\n"
           "movie hud.gfx play 1\n"
           "after 1 call CHAL_Count expect \"done\"\n"
           "after 1 call CHAL_Count expect null\n"
           "after 39 repeat DATE_Today until \"2011-03-06\"\n",
       })
    seeds.emplace_back(s, s + std::strlen(s));
  return seeds;
}

}  // namespace Fuzz
