/*
 * Keeps the game's modules in three arrays of pointers to the same objects: in registration order,
 * by update priority and by render priority. Mgr_Startup must run first, since it creates the
 * arrays and then registers the built-in modules. Scene phases and time steps walk the
 * update-ordered array from front to back, except SceneFinish, which walks it backwards. The
 * arrays do not own the modules, so a module has to outlive its registration.
 */
#include "Game/App/zModuleMgr.h"

#include "Core/x/xordarray.h"
#include "Core/x/xutil.h"
#include "Engine/Util/DebugReport.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zSearchManager.h"

namespace {

constexpr int kMaxModules = 32;

st_XORDEREDARRAY g_modlist;
st_XORDEREDARRAY g_modlistUpdateSort;
st_XORDEREDARRAY g_modlistRenderSort;

// Negative when a goes first: EARLY against LATE gives 0 - 2 = -2. The priorities run from 0 to 2,
// so the subtraction cannot overflow.
int CompareUpdatePriority(void* a, void* b) {
  return static_cast<zModule*>(a)->updatePriority - static_cast<zModule*>(b)->updatePriority;
}
int CompareRenderPriority(void* a, void* b) {
  return static_cast<zModule*>(a)->renderPriority - static_cast<zModule*>(b)->renderPriority;
}

// The count is read again on each turn, so registering a module from inside a phase would change
// the walk under way.
template <typename Phase>
void ForEachFrontToBack(Phase phase) {
  for (int i = 0; i < g_modlistUpdateSort.cnt; ++i) phase(static_cast<zModule*>(g_modlistUpdateSort.list[i]));
}

// flg_skipUpdates wins over everything else. With it clear, a module steps when the game is not
// paused, or when paused if flg_updateWhenPaused is set.
bool TakesStep(const zModule* m, int paused) {
  if (m->flg_skipUpdates) return false;
  return paused == 0 || m->flg_updateWhenPaused;
}

}  // namespace

// A new module updates even while paused; one that should stop with the game must clear
// flg_updateWhenPaused itself. Registration overwrites the tag, name and priorities set here but
// leaves the flags alone.
zModule::zModule()
    : flg_skipUpdates(0),
      flg_skipRenders(0),
      flg_useBucketRender(1),
      flg_useLayerRender(1),
      flg_updateWhenPaused(1),
      flg_updateInCinematic(1),
      flg_notUsed(0),
      tag_module(0),
      nam_module(nullptr),
      updatePriority(MODULE_PRIORITY_NORMAL),
      renderPriority(MODULE_PRIORITY_NORMAL) {}

zModule::~zModule() = default;

void zModule::Mgr_Startup() {
  XOrdInit(&g_modlist, kMaxModules, eMemMgrTag_OrdArrayMgr, 0);
  XOrdInit(&g_modlistUpdateSort, kMaxModules, eMemMgrTag_OrdArrayMgr, 0);
  XOrdInit(&g_modlistRenderSort, kMaxModules, eMemMgrTag_OrdArrayMgr, 0);
  zModuleMgr_Registry_Startup();
}

// The registry hook runs while the arrays still exist; they are then released in the reverse of
// their creation order.
void zModule::Mgr_Shutdown() {
  zModuleMgr_Registry_Shutdown();
  XOrdDone(&g_modlistRenderSort, 0);
  XOrdDone(&g_modlistUpdateSort, 0);
  XOrdDone(&g_modlist, 0);
}

void zModule::Mgr_ScenePrepare() {
  ForEachFrontToBack([](zModule* m) { m->ScenePrepare(); });
}
void zModule::Mgr_SceneInit() {
  ForEachFrontToBack([](zModule* m) { m->SceneInit(); });
}
void zModule::Mgr_ScenePostInit() {
  ForEachFrontToBack([](zModule* m) { m->ScenePostInit(); });
}
void zModule::Mgr_SceneSetup() {
  ForEachFrontToBack([](zModule* m) { m->SceneSetup(); });
}
void zModule::Mgr_ScenePostSetup() {
  ForEachFrontToBack([](zModule* m) { m->ScenePostSetup(); });
}
void zModule::Mgr_SceneReset() {
  ForEachFrontToBack([](zModule* m) { m->SceneReset(); });
}
void zModule::Mgr_SceneExit() {
  ForEachFrontToBack([](zModule* m) { m->SceneExit(); });
}

// Backwards, so a module finishes before those it was set up after. With A EARLY, B NORMAL and C
// LATE, SceneExit runs A, B, C and SceneFinish runs C, B, A.
void zModule::Mgr_SceneFinish() {
  for (int i = g_modlistUpdateSort.cnt - 1; i >= 0; --i)
    static_cast<zModule*>(g_modlistUpdateSort.list[i])->SceneFinish();
}

void zModule::Mgr_Timestep(float dt, int paused) {
  ForEachFrontToBack([=](zModule* m) {
    if (TakesStep(m, paused)) m->Timestep(dt);
  });
}

void zModule::Mgr_PostPlayerTimestep(float dt, int paused) {
  ForEachFrontToBack([=](zModule* m) {
    if (TakesStep(m, paused)) m->PostPlayerTimestep(dt);
  });
}

// Call it once per module, as nothing here looks for an earlier registration. The name is kept as
// a pointer, so the string must last as long as the module.
void zModuleMgr_RegisterModule(zModule* module, int tag, const char* name, enModulePriority updatePriority,
                               enModulePriority renderPriority) {
  module->tag_module = tag;
  module->nam_module = name;
  // The priorities have to be stored before the inserts below, because the comparers read them
  // from the module.
  module->updatePriority = updatePriority;
  module->renderPriority = renderPriority;
  // This only reports. The function carries on, and ModulePrepUse is called even for a module that
  // found no place.
  if (g_modlist.cnt >= g_modlist.max)
    Util::DebugReport("zModuleMgr: \"%s\" not registered: all %d places are taken\n", name ? name : "", g_modlist.max);
  XOrdAppend(&g_modlist, module);
  XOrdInsert(&g_modlistUpdateSort, module, CompareUpdatePriority);
  XOrdInsert(&g_modlistRenderSort, module, CompareRenderPriority);
  module->ModulePrepUse();
}

// These modules share NORMAL priority, and equals keep their registration order, so the order of
// the calls is also the update order: the NPC manager steps before the ninja manager, and that one
// before the search manager.
void zModuleMgr_Registry_Startup() {
  zModuleMgr_RegisterModule(&gNPCManager, static_cast<int>(xUtil_MakeTag('N', 'P', 'C', 'M')), "NPC Manager",
                            MODULE_PRIORITY_NORMAL, MODULE_PRIORITY_NORMAL);
  zAchievementsMgr_Startup();
  zModuleMgr_RegisterModule(&gNPCNinjaManager, static_cast<int>(xUtil_MakeTag('N', 'N', 'M', 'G')), "NPC Ninja Manager",
                            MODULE_PRIORITY_NORMAL, MODULE_PRIORITY_NORMAL);
  zModuleMgr_RegisterModule(&gSearchManager, static_cast<int>(xUtil_MakeTag('S', 'C', 'M', 'G')), "SearchManager",
                            MODULE_PRIORITY_NORMAL, MODULE_PRIORITY_NORMAL);
}

// The modules have no shutdown work.
void zModuleMgr_Registry_Shutdown() {}

int zModuleMgr_Count() { return g_modlist.cnt; }
// An index outside the registered range gives null.
zModule* zModuleMgr_Get(int index) {
  return index >= 0 && index < g_modlist.cnt ? static_cast<zModule*>(g_modlist.list[index]) : nullptr;
}
int zModuleMgr_UpdateCount() { return g_modlistUpdateSort.cnt; }
zModule* zModuleMgr_GetUpdate(int index) {
  return index >= 0 && index < g_modlistUpdateSort.cnt ? static_cast<zModule*>(g_modlistUpdateSort.list[index])
                                                       : nullptr;
}
