/*
 * Registers the movie asset and gives it an object that can be unlocked, played and saved. The
 * constructor installs MovieEventWrapper, so events reach HandleEvent; a play request works out
 * whether the movie may be skipped and hands it to Graphics::RenderMovie with PlayMovieTemp as the
 * callback that plays it. hasViewedMovie ties these together: playing sets it, saving keeps it and
 * the skip rule reads it.
 */
#include "Game/Scene/zMovieAsset.h"

#include "Core/Wii/iFMV.h"
#include "Core/x/xserializer.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zFMV.h"
#include "Game/Scene/zSaveHooks.h"

namespace Vuva {

namespace {
constinit const Schema::Field kMovieFields[] = {
    SCHEMA_EMBED(Movie, base, kxBaseAssetRecord),
    SCHEMA_POINTER(Movie, Name, Schema::Text()),
    SCHEMA_POINTER(Movie, MovieStr, Schema::Text()),
    SCHEMA_VALUE(Movie, Category),
    SCHEMA_VALUE(Movie, Skippable),
    SCHEMA_VALUE(Movie, InitiallyLocked),
    SCHEMA_VALUE(Movie, Subtitle),
};
}  // namespace

constinit const Schema::Record kMovieRecord = SCHEMA_RECORD(Movie, "Movie", kMovieFields, 8);
SCHEMA_REGISTER(kMovieRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Movie::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zMovieAsset, Movie>(handle, asset);
}

static const Util::RTTID_Registrar gMovieRegistrar(Util::RTTID_MovieAsset, nullptr, &Movie::Create);

}  // namespace Vuva

namespace {

void MovieEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* param) {
  static_cast<zMovieAsset*>(to)->HandleEvent(from, event, param);
}

const Graphics::D3DRECT kFullScreen = {0, 0, 640, 480};

}  // namespace

zMovieAsset::zMovieAsset(World::EntityHandleBase* handle, const Vuva::Movie* asset) : xJQEntity(handle) {
  xBaseInit(this, &asset->base);
  eventFunc = MovieEventWrapper;
  mAsset = asset;
  if (!asset->InitiallyLocked) Unlock();
}

void zMovieAsset::HandleEvent(xBase* /*from*/, unsigned int event, Vuva::EventAny* /*param*/) {
  if (event == zMovieAssetEvents::Unlock) {
    Unlock();
    return;
  }
  if (event != zMovieAssetEvents::Play) return;
  const u32 kind = mAsset->Skippable;
  // Kind 0 is never skippable, 1 is skippable once the movie has been requested before, and other
  // values always are. hasViewedMovie must be set after this line, or a first showing of kind 1
  // could be skipped.
  const bool skippable = kind == 0 ? false : (kind == 1 ? hasViewedMovie : true);
  if (skippable) xFMVSetSkipMessageEnabled(true);
  hasViewedMovie = true;
  const char* name = mAsset->MovieStr.IsNull() ? "" : mAsset->MovieStr.Get();
  Graphics::RenderMovie(PlayMovieTemp, name, mAsset->Subtitle, true, skippable, &kFullScreen, &kFullScreen, 0, nullptr,
                        zFMVSaveSystemBusy, 0);
}

void zMovieAsset::Save(xSerial* s, short /*playerIndex*/) {
  if (!(baseFlags & kSavedFlag)) return;
  // Load reads these two chars in the same order and behind the same flag test; a change on one
  // side alone would misalign the stream.
  s->Write(static_cast<char>(hasViewedMovie ? 1 : 0));
  s->Write(static_cast<char>(isUnlocked ? 1 : 0));
}

void zMovieAsset::Load(xSerial* s, short /*playerIndex*/) {
  if (!(baseFlags & kSavedFlag)) return;
  char viewed = 0, unlocked = 0;
  s->Read(&viewed);
  s->Read(&unlocked);
  hasViewedMovie = viewed != 0;
  isUnlocked = unlocked != 0;
}
