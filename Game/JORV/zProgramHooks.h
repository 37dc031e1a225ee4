// Where the fitness layer reaches the movie entities and the UI manager,
// the exercise HUD, the load sets, the studio characters (their behaviour
// clients and the preset's trainer), the fitness player (its ports and
// customisation preset) and the console-requirements pad checks. Every
// body is the game's own (movie calls reach movie entities, the HUD calls
// the current HUD, the pad checks the console-requirements pad layer); the
// programme manager reaches screen fades, pause permission, the trainer's
// presence, placing and removal, the board's port and the menu's movie
// pause directly. Tests register recorders.
//
//   zProgramHooksRegister(&myHooks);        // null puts the defaults back
//   zProgram().HudCall("SetComboLength", 3.0);
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

#include <vector>

struct xBase;
class xSerial;
class zBlackboard;
namespace World {
class Entity;
struct ModelInstanceAsset;
}

class zProgramHooks {
 public:
  virtual ~zProgramHooks() = default;

  // --- Movies (zScaleform) and the UI manager. Anything but a movie
  // object is never loaded or playing, and is not played, stopped or
  // registered.
  virtual bool MovieIsLoaded(World::Entity* movie);   // zScaleform::IsLoaded
  virtual bool MovieIsPlaying(World::Entity* movie);  // zScaleform::IsPlaying
  virtual void MoviePlay(World::Entity* movie);       // zScaleform::Play
  virtual void MovieStop(World::Entity* movie, bool immediate);  // zScaleform::Stop
  // An ActionScript function of the movie with text arguments
  // (Scaleform::SFWrap_InvokeASFunc on the movie's owner side; the default
  // reaches a movie entity that is the Flash host's owner).
  virtual void MovieCall(World::Entity* movie, const char* function, unsigned argCount, const char** args);
  // SFWrap_LoadTextures, zUIMgrAddElement and DoSetup of a movie found in
  // a freshly loaded domain.
  virtual void MovieRegister(World::Entity* movie);
  virtual void MovieDeregister(World::Entity* movie);  // zUIMgrRemoveElement

  // --- Load sets (Overseer::LoadSet...): the defaults are the engine's.
  virtual unsigned LoadSetCreate(bool autoRelease);
  virtual void LoadSetAddDomain(unsigned id, const char* domain, u16 language);
  virtual bool LoadSetLoad(unsigned id);
  virtual void LoadSetUnload(unsigned id);
  virtual int LoadSetStatus(unsigned id);  // 1 unloaded, 3 loaded
  // The load set of a loaded pack, 0 when none holds it (xSTGetLoadSetID).
  virtual u32 PackLoadSetID(u32 packID);

  // --- The HUD (whether there is one: Hud::Get): a call of
  // every HUD movie with one number, an event to the HUD, and the exercise
  // HUD's repetition effect. Nothing without a HUD.
  virtual void HudCall(const char* function, double number);
  virtual void HudEvent(u32 event);
  virtual void HudRepSuccessEffect();  // zHudJORV::PlayRepSuccessEffect

  // --- Subtitles.
  virtual void SubtitlesClear();  // xSubTitlesClear

  // --- The studio characters and player 0.
  // The behaviour-client blackboard of a character, null when it has none.
  virtual zBlackboard* Blackboard(xBase* character);
  // Player 0's behaviour-client blackboard (the common player's), null
  // without such a player.
  virtual zBlackboard* PlayerBlackboard();
  // Player 0's object (the game's player 0).
  virtual xBase* Player0();
  // The manager's programme records (the running programme's own record,
  // or an empty programme's when none is attached): zExerciseProgram's.
  virtual void ProgramSave(xBase* program, xSerial* s);
  virtual void ProgramLoad(xBase* program, xSerial* s);
  // The scene object of the trainer that the exercise players'
  // customisation preset selects (the default asks the customisation
  // catalogue for the preset's trainer).
  virtual xBase* Trainer();
  // The model-instance asset of that trainer, null when it has none.
  virtual const World::ModelInstanceAsset* TrainerModel();

  // --- The fitness player and the pad checks.
  // Player 0, a fitness player, bound to the global player port and second
  // port (zJORVPlayer::SetPlayerInputPort).
  virtual void BindPlayerPorts();
  // The pad bindings of player 0 (and of player 1 when there are two)
  // cleared, twice each (zPlayerInputPadMgr::ClearPlayer).
  virtual void ClearPadBindings();
  // The console-requirements checks of a port (TRC::TRCPadManager).
  virtual void PadCheck(int port, bool enforce);
  virtual void NunchukCheck(int port, bool enable);
  virtual void DisableAllPadChecks();
  // Player 0 is not AI-driven and has an input whose pad is enabled; its
  // game port and its second input's port (-1 for none).
  virtual bool PlayerIsHuman();
  virtual int PlayerPort();
  virtual int PlayerSecondPort();
  // The game port of every player of the scene that has an input, in player
  // order.
  virtual std::vector<int> PlayerPorts();
};

zProgramHooks& zProgram();
// One holder: while another object holds it, the registration is reported
// and refused. Null puts the defaults back (the tests' reset).
void zProgramHooksRegister(zProgramHooks* hooks);
