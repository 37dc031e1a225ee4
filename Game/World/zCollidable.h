// Collidables: a bare collision body that another object owns and moves. It
// has no drawn model and no behaviour of its own: it carries the collision
// settings, follows the matrix its owner hands it every frame (keeping the
// previous one, so that collision sees the motion) and passes every event it
// receives on to its owner, with the same sender. Breakaway platforms stand
// their riders on one.
//
//   zCollidable body(nullptr);
//   body.SetupOwner(platform);
//   body.SetupCollision(box);
//   body.ResetMat(mat);                 // no motion
//   body.UpdateCollision(movedMat);     // frame->oldmat keeps the last pose
//
// Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Core/x/xMath3.h"

class zCollidable : public xEnt {
 public:
  static constexpr unsigned kRTTID = 65;

  // All entity state zeroed, base type 65, base flags reduced to the entity
  // bit, a zeroed frame from the global heap, collision on; its matrix is
  // the identity until the owner gives it one.
  explicit zCollidable(World::EntityHandleBase* handle);
  ~zCollidable() override;
  zCollidable(const zCollidable&) = delete;
  zCollidable& operator=(const zCollidable&) = delete;

  // Events go on to owner from here on.
  void SetupOwner(xBase* owner);
  // The collision classes (the box is not used).
  void SetupCollision(const xBox& box);
  // Previous and current matrix both mat.
  void ResetMat(const xMat4x3& mat);
  // The current matrix becomes the previous one; then mat.
  void UpdateCollision(const xMat4x3& mat);
  void UpdateCollision(const xVec3& pos);
  // To the owner with the same sender, id and parameters; dropped without one.
  void HandleEvent(xBase* from, u32 id, Vuva::EventAny* params);

  xBase* owner = nullptr;
};
