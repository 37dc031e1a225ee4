/*
 * Starts, animates and stops the letterbox movie through the one uid that SceneSetup stores.
 * Before that call, and in a scene without the movie, the lookup gives null and each call returns
 * early. Starting also needs LetterboxRenderOK, whereas the calls that animate out or stop need
 * only a playing movie, so they still work once the game has left play.
 */
#include "Game/UI/zLetterbox.h"

#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zGameState.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zScaleform.h"
#include "Platform/OS/OS.h"

u64 zLetterbox::letterbox_ref = 0;

namespace {

// The movie, when it is playing.
zScaleform* Playing() {
  zScaleform* m = zLetterbox::Movie();
  return m && m->IsPlaying() ? m : nullptr;
}

void CallMovie(zScaleform* m, const char* function) {
  Scaleform::SFWrap_InvokeASFunc(m, function, 0, static_cast<const char**>(nullptr));
}

}  // namespace

void zLetterbox::SceneSetup() {
  // An object of another type under this name counts as no movie, and the store replaces the uid
  // of the previous scene either way.
  const u64 uid = xUIDMgrFindUID(xStrHash(kMovieName));
  letterbox_ref = dynamic_cast<zScaleform*>(zSceneFindObject(uid)) ? uid : 0;
}

zScaleform* zLetterbox::Movie() {
  return letterbox_ref ? dynamic_cast<zScaleform*>(zSceneFindObject(letterbox_ref)) : nullptr;
}

bool zLetterbox::LetterboxRenderOK() {
  const Vuva::eGameStateCombined s = zGameStateGet();
  return (s == Vuva::eState_Game_Playing || s == Vuva::eState_Game_FirstTime) && zViewportGetActiveCount() == 1;
}

void zLetterbox::AnimateIn() {
  zScaleform* m = Movie();
  if (m && LetterboxRenderOK() && !m->IsPlaying()) m->Play();
}

void zLetterbox::AnimateInPop() {
  zScaleform* m = Movie();
  if (!m || !LetterboxRenderOK() || m->IsPlaying()) return;
  m->Play();
  CallMovie(m, "_root.AnimateInPop");
  OSReport("Letterbox: in\n");
}

void zLetterbox::AnimateOut() {
  // This only asks the movie to animate and does not stop it, unlike AnimateOutPop, which stops it
  // without any animation call.
  if (zScaleform* m = Playing()) CallMovie(m, "_root.AnimateOut");
}

void zLetterbox::AnimateOutPop() {
  zScaleform* m = Playing();
  if (!m) return;
  m->Stop(true);
  OSReport("Letterbox: out\n");
}

bool zLetterbox::ShowEventSkippable() {
  zScaleform* m = Playing();
  if (!m) return false;
  CallMovie(m, "_root.ShowEventSkippable");
  return true;
}
