// Game modules: game services that live across scenes, hear of every scene
// phase and take a step in every frame. They are apart from the engine's
// modules: the game registers them with its own manager at start-up.
//
//   class FooModule : public zModule {
//     void SceneSetup() override;
//     void Timestep(float dt) override;
//   } gFoo;
//   zModuleMgr_RegisterModule(&gFoo, 'FOOM', "Foo", MODULE_PRIORITY_NORMAL, MODULE_PRIORITY_NORMAL);
//   zModule::Mgr_SceneSetup();              // every module, EARLY to LATE
//   zModule::Mgr_Timestep(dt, paused);      // paused: only modules flagged to update when paused
//
// Each manager array holds 32 modules; a further registration is dropped
// (its ModulePrepUse still runs). Main thread only.
#pragma once

#include "Platform/Types.h"

enum enModulePriority {
  MODULE_PRIORITY_EARLY = 0,
  MODULE_PRIORITY_NORMAL = 1,
  MODULE_PRIORITY_LATE = 2,
};

class zModule {
 public:
  zModule();
  virtual ~zModule();

  virtual void ScenePrepare() {}
  virtual void SceneFinish() {}
  virtual void SceneInit() {}
  virtual void ScenePostInit() {}
  virtual void SceneSetup() {}
  virtual void ScenePostSetup() {}
  virtual void SceneReset() {}
  virtual void SceneExit() {}
  virtual void Timestep(float /*dt*/) {}
  virtual void PostPlayerTimestep(float /*dt*/) {}
  virtual void ModulePrepUse() {}

  // The manager's operations.
  static void Mgr_Startup();
  static void Mgr_Shutdown();
  // Front to back over the update-ordered array; SceneFinish back to front.
  static void Mgr_ScenePrepare();
  static void Mgr_SceneInit();
  static void Mgr_ScenePostInit();
  static void Mgr_SceneSetup();
  static void Mgr_ScenePostSetup();
  static void Mgr_SceneReset();
  static void Mgr_SceneExit();
  static void Mgr_SceneFinish();
  // Skips modules with flg_skipUpdates, and while paused (not 0) those
  // without flg_updateWhenPaused.
  static void Mgr_Timestep(float dt, int paused);
  static void Mgr_PostPlayerTimestep(float dt, int paused);

  u32 flg_skipUpdates : 1;
  u32 flg_skipRenders : 1;
  u32 flg_useBucketRender : 1;
  u32 flg_useLayerRender : 1;
  u32 flg_updateWhenPaused : 1;
  u32 flg_updateInCinematic : 1;
  u32 flg_notUsed : 26;
  int tag_module;
  const char* nam_module;
  enModulePriority updatePriority;
  enModulePriority renderPriority;
};

// Stores the values in the module, appends it to the registration array,
// inserts it into the update- and render-ordered arrays (after modules of
// the same priority), then calls its ModulePrepUse.
void zModuleMgr_RegisterModule(zModule* module, int tag, const char* name, enModulePriority updatePriority,
                               enModulePriority renderPriority);
// Registers the game's modules: the NPC manager, the achievements manager,
// the NPC attack-slot manager and the search manager, in this order.
void zModuleMgr_Registry_Startup();
void zModuleMgr_Registry_Shutdown();

// The registered modules in registration order, and by update priority.
int zModuleMgr_Count();
zModule* zModuleMgr_Get(int index);
int zModuleMgr_UpdateCount();
zModule* zModuleMgr_GetUpdate(int index);
