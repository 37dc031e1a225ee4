// The path step evaluator: turns a node path of a search (triangles of one
// wall net, or member nets of a group) into a short list of points to head
// for, each with the navigation link it belongs to and how to travel there,
// drops the points a straight walk makes unnecessary, and then, frame by
// frame, gives its user the point to head for and moves on when the user is
// within 0.6 of it. Every path finder has two: one per level.
//
//   zPathFinderSearchPathEvaluator eval;
//   eval.Setup(owner);                              // steps from the behaviour-tree pool
//   eval.SetNewPath(&from, &to, radius, &path);
//   xVec3 goal; eNavLinkActionCode code;
//   while (eval.EvaluatePath(&pos, net, &goal, radius, &code) == ePathEvalResult_Ok) ... walk to goal ...
//   eval.Cleanup();
//
// Main thread only.
#pragma once

#include "Game/AI/zPathFinderServices.h"
#include "Game/AI/zSearchMap.h"

class zNavLink;

class zPathFinderSearchPathEvaluator {
 public:
  struct Step {
    xVec3 destination;
    zNavLink* navLink;
    eNavLinkActionCode action;
  };
  // A path of 32 nodes gives at most 31 links of two steps each and the final step.
  static constexpr int kMaxSteps = 65;
  static constexpr float kArriveDist2 = 0.36f;  // 0.6 units in XZ

  // Keeps the owner; takes the steps from the behaviour-tree pool.
  void Setup(const xBase* owner);
  // Releases the owner's link locks; the steps back to the pool.
  void Cleanup();
  // No path, then the path's steps when all three are given.
  void SetNewPath(const xVec3* source, const xVec3* dest, float boundRadius, const zSearchPath* path);
  void ProccessPath(const xVec3* source, const xVec3* dest, float boundRadius, const zSearchPath* path);
  void ProccessWallNetPath(const xVec3* source, const xVec3* dest, float boundRadius, const zSearchPath* path);
  void ProccessWallNetGroupPath(const xVec3* source, const xVec3* dest, float boundRadius, const zSearchPath* path);
  // The point to head for now; currWallNet is the net under the start of
  // the request.
  ePathEvalResult EvaluatePath(const xVec3* currPos, const zWallNet* currWallNet, xVec3* currGoal, float npcRadius,
                               eNavLinkActionCode* actionCode);
  // The step after the current one.
  bool NextAction(eNavLinkActionCode* action) const;
  bool NextPos(xVec3* pos) const;
  // Gives up the current step; always true.
  bool ForceAdvance();
  // A circle of the radius moves from start to end on the net without
  // meeting a wall.
  static bool Walkable(const xVec3* start, const xVec3* end, float boundRadius, const zWallNet* wn);

  float testRadius = 0.4f;
  int currentStep = -1;
  int totalSteps = 0;
  Step* steps = nullptr;
  const xBase* owner = nullptr;

 private:
  void ReleaseLock(int step);
};
