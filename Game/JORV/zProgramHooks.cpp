/*
 * Supplies the bodies of zProgramHooks, through which the program code reaches load sets,
 * Scaleform movies, pads, blackboards and the HUD. The object in use sits in a service slot,
 * filled by zProgramHooksRegister and read by zProgram(). The methods take general types or no
 * object at all, and find the concrete one by a cast or by looking up the player. When it is
 * absent they do nothing or return a neutral value, except for saving and loading a program, which
 * then use the empty forms.
 */
#include "Game/JORV/zProgramHooks.h"

#include "Core/x/xSubtitles.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xserializer.h"
#include "Engine/AssetManager/Coordinator.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/World/ScaleformJQAsset.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCPadManager.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zServiceSlot.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zHudJORV.h"
#include "Platform/GFx/GFxValue.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Game/Player/zPlayerContainer.h"

namespace {

zServiceSlot<zProgramHooks> gProgramHooks;

}  // namespace

zProgramHooks& zProgram() { return gProgramHooks.Get(); }
void zProgramHooksRegister(zProgramHooks* hooks) { gProgramHooks.Set(hooks, "Program"); }

unsigned zProgramHooks::LoadSetCreate(bool autoRelease) { return Overseer::LoadSetCreate(autoRelease); }
void zProgramHooks::LoadSetAddDomain(unsigned id, const char* domain, u16 language) {
  Overseer::LoadSetAddDomain(id, domain, language);
}
bool zProgramHooks::LoadSetLoad(unsigned id) { return Overseer::LoadSetLoad(id); }
void zProgramHooks::LoadSetUnload(unsigned id) { Overseer::LoadSetUnload(id); }
int zProgramHooks::LoadSetStatus(unsigned id) { return Overseer::LoadSetGetStatus(id); }
u32 zProgramHooks::PackLoadSetID(u32 packID) { return xSTGetLoadSetID(packID); }

namespace {

// Reads the custom preset at each call, so another choice of trainer shows at the next call. Null
// without a customisation master.
const zPlayerCustomization::Trainer* PresetTrainer() {
  zPlayerCustomization::Master* master = zPlayerCustomization::GetMaster();
  return master ? master->GetTrainer(zExercisePlayer::GetCustomPreset().trainer) : nullptr;
}

}  // namespace

// The trainer's asset holds only an id, which is looked up in the scene here. The result can be
// null even when a trainer is chosen, while TrainerModel needs no scene object.
xBase* zProgramHooks::Trainer() {
  const zPlayerCustomization::Trainer* t = PresetTrainer();
  return t && t->asset ? zSceneFindObject(static_cast<u64>(t->asset->NPCGeneric)) : nullptr;
}

const World::ModelInstanceAsset* zProgramHooks::TrainerModel() {
  const zPlayerCustomization::Trainer* t = PresetTrainer();
  return t ? t->GetTrainerModel() : nullptr;
}

xBase* zProgramHooks::Player0() { return zPlayerAt(0); }

// A null program or one of another class still goes through SaveEmpty, whose counterpart in
// ProgramLoad is LoadEmpty. A change to the stored layout has to keep each pair in step.
void zProgramHooks::ProgramSave(xBase* program, xSerial* s) {
  if (auto* p = dynamic_cast<zExerciseProgram*>(program))
    p->Save(s);
  else
    zExerciseProgram::SaveEmpty(s);
}

void zProgramHooks::ProgramLoad(xBase* program, xSerial* s) {
  if (auto* p = dynamic_cast<zExerciseProgram*>(program))
    p->Load(s);
  else
    zExerciseProgram::LoadEmpty(s);
}

namespace {
// The cast gives null for a null entity as well as for one of another class, so the movie methods
// that use it need only one test.
zScaleform* Movie(World::Entity* e) { return dynamic_cast<zScaleform*>(e); }
}  // namespace

bool zProgramHooks::MovieIsLoaded(World::Entity* movie) {
  zScaleform* m = Movie(movie);
  return m && m->IsLoaded();
}

bool zProgramHooks::MovieIsPlaying(World::Entity* movie) {
  const zScaleform* m = Movie(movie);
  return m && m->IsPlaying();
}

void zProgramHooks::MoviePlay(World::Entity* movie) {
  if (zScaleform* m = Movie(movie)) m->Play();
}

void zProgramHooks::MovieStop(World::Entity* movie, bool immediate) {
  if (zScaleform* m = Movie(movie)) m->Stop(immediate);
}

// The textures are loaded before the movie joins the UI manager and is set up. MovieDeregister
// takes the movie out of the manager again and does nothing else.
void zProgramHooks::MovieRegister(World::Entity* movie) {
  zScaleform* m = Movie(movie);
  if (!m) return;
  Scaleform::SFWrap_LoadTextures();
  zUIMgrAddElement(m);
  m->DoSetup();
}

void zProgramHooks::MovieDeregister(World::Entity* movie) {
  if (zScaleform* m = Movie(movie)) zUIMgrRemoveElement(m);
}

void zProgramHooks::MovieCall(World::Entity* movie, const char* function, unsigned argCount, const char** args) {
  // Casts to ScaleformJQAsset, the owner type handed to the invoke call, and not to zScaleform as
  // the other movie methods do.
  if (auto* owner = dynamic_cast<World::ScaleformJQAsset*>(movie))
    Scaleform::SFWrap_InvokeASFunc(owner, function, argCount, args);
}

// --- Pad checks and player 0's ports ------------------------------------------------------------------

namespace {

// The manager of a port's checks; null for a port outside the four.
TRC::TRCPadManager* PadChecks(int port) {
  if (port < 0 || port >= TRC::TRCPadManager::kPadCount) return nullptr;
  // Without the TRC module the result is null too, so the pad methods then have no effect.
  return TRC::trcModule ? &TRC::trcModule->trcPadManager : nullptr;
}

zPlayerInput* Input0() {
  zNetPlayer* p = zPlayerAt(0);
  return p ? p->playerInput : nullptr;
}

}  // namespace

void zProgramHooks::PadCheck(int port, bool enforce) {
  if (TRC::TRCPadManager* m = PadChecks(port)) {
    if (enforce)
      m->EnforcePadActivity(port);
    else
      m->DisablePadActivity(port);
  }
}

void zProgramHooks::NunchukCheck(int port, bool enable) {
  if (TRC::TRCPadManager* m = PadChecks(port)) {
    if (enable)
      m->EnableAccessoryActivity(port, TRC::TRCPadManager::AccessoryType_Nunchuk);
    else
      m->DisableAccessoryActivity(port, TRC::TRCPadManager::AccessoryType_Nunchuk);
  }
}

void zProgramHooks::DisableAllPadChecks() {
  // Port 0 serves only to pass the range test and get the manager; the call itself names no port.
  if (TRC::TRCPadManager* m = PadChecks(0)) m->DisableAllPadActivity();
}

// Needs all four: a player 0, an input, no AI control and a pad that is not disabled.
bool zProgramHooks::PlayerIsHuman() {
  zNetPlayer* p = zPlayerAt(0);
  zPlayerInput* in = Input0();
  return p && in && !p->IsAI() && !in->IsPadDisabled();
}

int zProgramHooks::PlayerPort() {
  zPlayerInput* in = Input0();
  // No input gives 0, which is also a valid port number, whereas PlayerSecondPort answers -1 in
  // that case.
  return in ? static_cast<int>(zPlayerInputNS::GetGamePort(in)) : 0;
}

// Players without an input are left out, so a position in the list need not be the player's index.
// If player 0 has no input and player 1 is on port 2, the list is just {2}.
std::vector<int> zProgramHooks::PlayerPorts() {
  std::vector<int> ports;
  for (int i = 0; i < zPlayerCount(); ++i) {
    zNetPlayer* p = zPlayerAt(i);
    zPlayerInput* in = p ? p->playerInput : nullptr;
    if (in) ports.push_back(static_cast<int>(zPlayerInputNS::GetGamePort(in)));
  }
  return ports;
}

zBlackboard* zProgramHooks::Blackboard(xBase* character) {
  zBTClient* client = zBTClientOf(character);
  return client ? &client->blackboard : nullptr;
}

// Takes the blackboard from the player's own AI member, not through the client lookup used above.
// The pointer leads into the player object and must not outlive it.
zBlackboard* zProgramHooks::PlayerBlackboard() {
  auto* p = dynamic_cast<zNetCommonPlayer*>(zPlayerAt(0));
  return p ? &p->playerAI.blackboard : nullptr;
}

void zProgramHooks::ClearPadBindings() {
  for (int i = 0; i < 2 && i < zPlayerCount(); ++i) {
    zNetPlayer* p = zPlayerAt(i);
    zPlayerInputNS::padManager.ClearPlayer(p, false);
    zPlayerInputNS::padManager.ClearPlayer(p, false);
  }
}

// Both ports come from entry 0 of the global arrays, the first for the main input and the second
// for the other one. A player of another class is left unchanged.
void zProgramHooks::BindPlayerPorts() {
  if (auto* p = dynamic_cast<zJORVPlayer*>(zPlayerAt(0)))
    p->SetPlayerInputPort(globals.playerPort[0], globals.playerPort2[0]);
}

int zProgramHooks::PlayerSecondPort() {
  zNetPlayer* p = zPlayerAt(0);
  // Asked through the fitness service, so that service has to be registered before this is called
  // with a player present.
  zPlayerInput* second = p ? zServices::Fitness().SecondPlayerInput(p) : nullptr;
  return second ? static_cast<int>(zPlayerInputNS::GetGamePort(second)) : -1;
}

void zProgramHooks::SubtitlesClear() { xSubTitlesClear(); }

void zProgramHooks::HudCall(const char* function, double number) {
  // Without a HUD the call is dropped, not kept for later. The number travels as a single
  // argument, hence the count of 1.
  if (zHudBase* hud = Hud::Get()) {
    const GFxValue arg(number);
    hud->Call(function, 1, &arg, -1);
  }
}

void zProgramHooks::HudEvent(u32 event) { Hud::SendEvent(event); }

void zProgramHooks::HudRepSuccessEffect() {
  // Needs the fitness HUD itself, where HudCall makes do with the base class.
  if (zHudJORV* hud = zHudJORV::Get()) hud->PlayRepSuccessEffect();
}
