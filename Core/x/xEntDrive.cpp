/*
 * Carries a rider along with the entity it stands on by remembering one point twice: in world
 * space and in the driver's own axes. Mounting and dismounting record that point and set timers
 * whose ratio to their full time gives each driver's weight. The update runs the timers first,
 * then turns and moves the rider by how far the driver has taken the remembered point, and records
 * the point again for the next step.
 */
#include "Core/x/xEntDrive.h"

#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"

#include <cmath>

namespace {

// The driver's heading: the yaw of its rotation without scale.
float DriverYaw(const xEnt* driver) {
  xMat3x3 rot;
  xMat3x3Normalize(&rot, driver->GetMat());
  xVec3 euler;
  xMat3x3GetEuler(&rot, &euler);
  return euler.x;
}

xVec3 ToLocal(const xEnt* e, const xVec3& world) {
  xVec3 local;
  xMat4x3ToLocal(&local, e->GetMat(), &world);
  return local;
}

xVec3 ToWorld(const xEnt* e, const xVec3& local) {
  xVec3 world;
  xMat4x3ToWorld(&world, e->GetMat(), &local);
  return world;
}

// Only an entity with a model has a matrix of its own to move.
bool CanMove(const xEnt* e) { return e && e->jqModel.data; }

}  // namespace

void xEntDriveInit(xEntDrive* drv, xEnt* driven) {
  *drv = {};
  drv->driven = driven;
}

void xEntDriveMount(xEntDrive* drv, xEnt* driver, float mt) {
  drv->dLoc = {0.0f, 0.0f, 0.0f};
  drv->flags |= kEntDriveActive;
  // An intro of 0 would leave the influence at 0 for good: it counts as at once.
  const bool atOnce = mt <= 0.0f;
  const bool remount = driver == drv->oldDriver && drv->influenceOfOldDriver != 0.0f;
  drv->driver = driver;
  if (atOnce) {
    drv->introTimer = 0.0f;
    drv->influenceOfDriver = 1.0f;
  } else if (remount) {
    const float a = drv->influenceOfOldDriver;
    drv->influenceOfDriver = a;
    // The part of the intro already covered is skipped. With mt 0.5 and an influence of 0.4 the
    // timer starts at 0.3, and 1 - 0.3 / 0.5 in the update gives 0.4 again, so the rider does not
    // jerk.
    drv->introTimer = mt * (1.0f - a);
  } else {
    drv->influenceOfDriver = 0.0f;
    drv->introTimer = mt;
  }
  drv->introTime = mt;
  if (remount) {
    drv->oldDriver = nullptr;
    drv->influenceOfOldDriver = drv->outroTime = drv->outroTimer = 0.0f;
  }
  if (drv->flags & kEntDriveFollowYaw) drv->yawInDriver = DriverYaw(driver);
  if (drv->driven) {
    drv->lastDrivenPos = drv->driven->GetPosition();
    drv->drivenPosInDriver = ToLocal(driver, drv->lastDrivenPos);
  }
}

void xEntDriveDismount(xEntDrive* drv, float fadeTime) {
  if (!drv->driver) return;
  drv->oldDriver = drv->driver;
  drv->influenceOfOldDriver = drv->influenceOfDriver;
  drv->outroTime = fadeTime;
  // Chosen so that timer / time equals the present influence: a fade of 1 s begun at 0.6 starts
  // with 0.6 s left. A fade time of 0 gives a timer of 0, and the next update ends the influence.
  drv->outroTimer = fadeTime * drv->influenceOfDriver;
  drv->driver = nullptr;
  drv->influenceOfDriver = drv->introTime = drv->introTimer = 0.0f;
  drv->flags &= ~static_cast<u32>(kEntDriveOwnerMoves);
  if (drv->driven) {
    drv->lastDrivenPos = drv->driven->GetPosition();
    drv->drivenPosInOldDriver = ToLocal(drv->oldDriver, drv->lastDrivenPos);
  }
}

void xEntDriveUpdate(xEntDrive* drv, xScene*, float dt) {
  if ((!drv->driver && !drv->oldDriver) || !(drv->flags & kEntDriveActive) || !drv->driven) return;
  xEnt* driven = drv->driven;

  if (drv->outroTimer > 0.0f) {
    drv->outroTimer -= dt;
    if (drv->outroTimer <= 0.0f) {
      drv->outroTimer = 0.0f;
      drv->influenceOfOldDriver = 0.0f;
    } else {
      drv->influenceOfOldDriver = std::fabs(drv->outroTime) <= 0.00001f ? 0.0f : drv->outroTimer / drv->outroTime;
    }
  } else {
    drv->influenceOfOldDriver = 0.0f;
  }
  if (drv->introTimer > 0.0f) {
    drv->introTimer -= dt;
    if (drv->introTimer <= 0.0f) {
      drv->introTimer = 0.0f;
      drv->influenceOfDriver = 1.0f;
    } else {
      drv->influenceOfDriver = 1.0f - drv->introTimer / drv->introTime;
    }
  }
  // A driver whose intro has not started yet (a step without time) is kept.
  if (drv->influenceOfOldDriver == 0.0f && drv->influenceOfDriver == 0.0f && drv->introTimer <= 0.0f) {
    drv->driver = drv->oldDriver = nullptr;
    return;
  }
  // The timers above run even for a rider without a model; its matrix is the shared identity,
  // which must not be written.
  if (!CanMove(driven)) return;
  xMat4x3* mat = driven->GetMat();

  if (drv->driver && drv->influenceOfDriver != 0.0f && (drv->flags & kEntDriveFollowYaw)) {
    const float yaw = DriverYaw(drv->driver);
    // The turn since the last update, the short way round.
    const float turn = xDangleClamp(yaw - drv->yawInDriver) * drv->influenceOfDriver;
    xMat3x3 rotated;
    xMat3x3RMulRotY(&rotated, mat, turn);
    static_cast<xMat3x3&>(*mat) = rotated;
    drv->yawInDriver = yaw;
  }

  xVec3 scratch{};
  xVec3& dpos = driven->frame ? driven->frame->dpos : scratch;
  drv->dLoc = {0.0f, 0.0f, 0.0f};
  if (drv->oldDriver && drv->influenceOfOldDriver != 0.0f) {
    // The stored local point put through the driver's present matrix shows where the driver has
    // taken it, turning included. Subtracting the last recorded position leaves the driver's
    // movement alone, so the rider's own walking since then does not enter.
    dpos = (ToWorld(drv->oldDriver, drv->drivenPosInOldDriver) - drv->lastDrivenPos) * drv->influenceOfOldDriver;
    mat->pos += dpos;
    drv->dLoc += dpos;
  }
  if (drv->driver && drv->influenceOfDriver != 0.0f) {
    if (!(drv->flags & kEntDriveOwnerMoves)) dpos = ToWorld(drv->driver, drv->drivenPosInDriver) - drv->lastDrivenPos;
    dpos *= drv->influenceOfDriver;
    drv->dLoc += dpos;
    mat->pos += dpos;
    dpos = {0.0f, 0.0f, 0.0f};
  }

  // Recorded after both pulls. A point taken earlier would bring this step's movement in again at
  // the next update.
  drv->lastDrivenPos = mat->pos;
  if (drv->oldDriver && drv->influenceOfOldDriver != 0.0f)
    drv->drivenPosInOldDriver = ToLocal(drv->oldDriver, drv->lastDrivenPos);
  if (drv->driver && drv->influenceOfDriver != 0.0f) drv->drivenPosInDriver = ToLocal(drv->driver, drv->lastDrivenPos);
  if (drv->driver) drv->tri.trioldmat = *drv->driver->GetMat();
}
