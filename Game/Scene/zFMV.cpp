/*
 * Plays full-screen movies and builds movie reference objects. PlayMovieTemp is the outer layer:
 * it pauses sound, sets fmvPlaying, sets up the subtitles and turns the player's result into an
 * end code. It calls zFMVPlay, which builds the path, holds rumble off while iFMVPlay runs and
 * tidies input and the menu pause afterwards. Both work through globals, where fmvPlaying spans
 * the movie and fmvJustFinished is left set after it.
 */
#include "Game/Scene/zFMV.h"

#include "Core/Wii/iFMV.h"
#include "Core/x/xSubtitles.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMenu.h"

#include <cstdio>

namespace Vuva {

namespace {
constinit const Schema::Field kFMVReferenceFields[] = {
    SCHEMA_EMBED(FMVReference, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FMVReference, fmv),
    SCHEMA_EMBED(FMVReference, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kFMVReferenceRecord =
    SCHEMA_RECORD(FMVReference, "FMVReference", kFMVReferenceFields, 8);
SCHEMA_REGISTER(kFMVReferenceRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* FMVReference::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zFMVReference, FMVReference>(handle, asset);
}

static const Util::RTTID_Registrar gFMVReferenceRegistrar(Util::RTTID_FMVReference, nullptr, &FMVReference::Create);

}  // namespace Vuva

namespace {
// The console's path delimiter between the movie folder and the name.
constexpr char kPathDelimiter = '/';
constexpr int kGamePorts = 4;
}  // namespace

zFMVReference::zFMVReference(World::EntityHandleBase* handle, const Vuva::FMVReference* asset) : xJQEntity(handle) {
  xBaseInit(this, &asset->base);
  eventFunc = nullptr;
  fmv = asset->fmv;
  zFMVFileGetName(fileName, fmv);
}

// Twelve bytes fit the longest result: the letter, ten digits for 4294967295 and the terminator.
void zFMVFileGetName(char* buffer, unsigned int id) { std::snprintf(buffer, 12, "V%u", id); }

bool zFMVSaveSystemBusy() { return zSaveFacade().IsSaveSystemBusy(); }

Graphics::movieEndCode PlayMovieTemp(Graphics::MovieData* data) {
  zSoundModule& sound = GlobalGetSoundModule();
  sound.PauseMaster(true);
  globals.fmvPlaying = true;
  xRumble::Manager::Get().ClearRumbling();
  if (data->subtitlesID != 0) {
    const World::EntityManager* mgr = World::GetEntityManager();
    xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(mgr ? mgr->FindAsset(data->subtitlesID) : nullptr));
  }
  // With noMovies set this returns 0 at once, so a movie that was turned off counts as finished
  // below.
  const int result = zFMVPlay(data->movie, data->skippable ? kFMVSkipButtons : 0, 0.1f, data->skippable);
  // A movie the player could not start takes its lines away with it (the
  // player's loop, which clears them at a movie's end, never ran).
  if (result == 1 && data->subtitlesID != 0) xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(nullptr));
  // Sent while fmvPlaying is still true and the sound still paused. Result 0 reports finished; 1,
  // 4 or another value reports cancelled, and just 4 becomes eMovieAbortAll.
  Scaleform::SFWrap_BroadcastEvent(result == 0 ? Scaleform::eSFEvent_MovieFinished : Scaleform::eSFEvent_MovieCancelled);
  globals.fmvPlaying = false;
  sound.UnPauseMaster(true);
  if (result == 0) return Graphics::eMovieEnd;
  return result == 4 ? Graphics::eMovieAbortAll : Graphics::eMovieAborted;
}

int zFMVPlay(const char* name, unsigned int buttons, float time, bool skippable) {
  // Leaves before rumble, pads and fmvJustFinished are touched.
  if (globals.noMovies != 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "FMV%c%s", kPathDelimiter, name ? name : "");
  xRumble::Manager& rumble = xRumble::Manager::Get();
  rumble.ClearRumbling();
  // Rumble has to be enabled again after iFMVPlay whatever the result; there is no return between
  // the two calls, and one added there would leave it off.
  rumble.EnableRumbling(false);
  const int result = iFMVPlay(path, buttons, time, skippable);
  rumble.EnableRumbling(true);
  xFMVSetSkipMessageEnabled(false);
  for (u32 port = 0; port < kGamePorts; ++port)
    if (zPlayerInput* pad = zPlayerInputNS::GetPadAtGamePort(port)) pad->ClearPressed(kFMVSkipButtons);
  zMenuPause(false);
  globals.fmvJustFinished = true;
  return result;
}
