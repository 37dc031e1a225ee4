// The scene's set-up and its per-frame update. zSceneSetup runs once per
// scene start, after initialisation: every object is set up in a fixed order
// of types, the update cull is built and the saved state restored. The game
// frame then calls zSceneUpdate(dt) once per frame: the scene-level services
// and the entity pass over the update list, in the order of
// Game/App/zFrameStepList.h, with what runs while paused or in a cinematic.
//
//   zSceneSetup();
//   zSceneUpdate(dt);          // nothing at all for dt 0
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;
struct zScene;

extern bool gInSceneSetup;
extern float gSceneUpdateTime;
extern bool uiHDREnabled;
// Screen adjustment: the offsets (each within [-0.2, 0.2]), the values to
// restore, and the switch the dispatcher's command sets.
extern float offsetx, offsety;
extern float oldOffsetx, oldOffsety;
extern int enableScreenAdj;

void zSceneSetup();
void zSceneUpdate(float dt);
// The move points' networks: children, parents, smooth chains and their
// segments, each pass over every move point before the next.
void xSceneMovePointSetup(zScene* scene);
// The entity pass: each object of the update list whose bit is set, by its
// base type.
void zSceneUpdateWidgets(float dt, zScene* scene, int paused);
void zSceneUpdateIcons(float dt);
void zSceneMovieStopEvents();
void zSceneSetOldScreenAdj();

// The update cull's callbacks: base flag 0x40 cleared or set, and the
// object's update bit refreshed.
void ActivateCB(xBase* obj);
void DeactivateCB(xBase* obj);

// The statics above back to the start (tests).
void zSceneUpdateReset();
