// Entity driving: a driven entity (a player, a non-player character) rides
// another entity, its driver (a moving platform, an elevator). Stepping on, the
// driver's influence on the rider's position grows from 0 to 1 over an intro
// time; stepping off, the old driver's influence fades to 0 over an outro
// time, so that leaving a moving platform keeps its momentum for a moment.
// Each frame the rider follows its drivers' movement weighted by their
// influence, and with flag 0x2 its yaw follows the driver's yaw.
//
//   xEntDriveInit(&drv, rider);
//   xEntDriveMount(&drv, platform, 0.5f);    // full influence after 0.5 s; negative or 0: at once
//   xEntDriveUpdate(&drv, scene, dt);        // once a frame, before the rider's own move
//   xEntDriveDismount(&drv, 1.0f);           // the platform's pull fades over 1 s
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Platform/Types.h"

class xEnt;
struct xScene;

enum : u32 {
  kEntDriveActive = 0x1,
  kEntDriveFollowYaw = 0x2,
  kEntDriveOwnerMoves = 0x4,  // the owner's frame supplies the movement; it is only weighted
};

struct xEntDrive {
  struct triData {
    u32 index;
    float r;
    float d;
    xVec3 loc;
    float yaw;
    xMat4x3 trioldmat;  // the driver's matrix after the last update
  };

  u32 flags;
  float outroTime;
  float outroTimer;
  float influenceOfOldDriver;
  float introTime;
  float introTimer;
  float influenceOfDriver;
  xEnt* oldDriver;
  xEnt* driver;
  xEnt* driven;
  xVec3 drivenPosInOldDriver;
  xVec3 drivenPosInDriver;
  xVec3 lastDrivenPos;
  float yawInDriver;
  xVec3 dLoc;  // the position change of the last update
  triData tri;
};

// Everything cleared, no drivers; driven set.
void xEntDriveInit(xEntDrive* drv, xEnt* driven);
// Starts riding driver over mt seconds (0 or negative: fully at once). The
// driver being left, still fading, is taken back from its current influence.
void xEntDriveMount(xEntDrive* drv, xEnt* driver, float mt);
// The driver becomes the old driver, fading over fadeTime seconds from its
// current influence; nothing without a driver.
void xEntDriveDismount(xEntDrive* drv, float fadeTime);
// The drivers' movement since the last update, by influence, applied to the
// driven entity; dLoc holds it.
void xEntDriveUpdate(xEntDrive* drv, xScene* scene, float dt);
