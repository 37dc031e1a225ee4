// What a moving user asks of the path finder: a path from where it stands
// to a destination over the wall nets of the scene, and every frame the
// point to head for with how to travel to it. The AI-driven players'
// move-to action is such a user. The path finder registers its creation at
// start-up; until it does, no user gets one and a user has no path to follow.
//
//   zIPathFinder* finder = zServices::PathFinders().Create(owner);   // null: none yet
//   finder->FindPath(&player->curWallNetPosition, &goal, 0.0f, eWallNetUserType_Player);
//   xVec3 next; eNavLinkActionCode code;
//   if (finder->EvaluatePath(&pos, &next, 0.0f, &code) == ePathEvalResult_Ok) ... head for next ...
//   zServices::PathFinders().Release(finder);
//
// Main thread only.
#pragma once

#include "Game/AI/zWallNet.h"

// The answer of every evaluation.
enum ePathEvalResult : s32 {
  ePathEvalResult_Ok = 0,  // a point to head for is given
  ePathEvalResult_Searching = 1,
  ePathEvalResult_NoPath_OutsideOfWallNet = 2,
  ePathEvalResult_NoPath_NoConnection = 3,
  ePathEvalResult_NoPath_InvalidSetup = 4,
  ePathEvalResult_Pause = 5,
  ePathEvalResult_PathEnd = 6,
};

// How the point given is travelled to.
enum eNavLinkActionCode : s32 {
  eNavLinkActionCode_None = 0,  // walk straight to it
  eNavLinkActionCode_TraverseWallnet = 1,
  eNavLinkActionCode_Jump = 2,
  eNavLinkActionCode_Swing = 3,
};

// One user's path finder.
class zIPathFinder {
 public:
  virtual ~zIPathFinder() = default;
  // A request from the user's wall-net position to end.
  virtual void FindPath(const zWallNetPosition* start, const xVec3* end, float radius, eWallNetUserType userType) = 0;
  // The point to head for now and how.
  virtual ePathEvalResult EvaluatePath(const xVec3* currPos, xVec3* currGoal, float radius,
                                       eNavLinkActionCode* actionCode) = 0;
  // The next step of a path across a group of nets (false when there is none).
  virtual bool GetNextWNGStep(xVec3* nextGoal, eNavLinkActionCode* actionCode) const = 0;
  // Gives up the current group step for the next one.
  virtual bool ForceWNGAdvanceToNextStep() = 0;
  // Whether the last request's end lies on a net.
  virtual bool HasGoalWallNet() const = 0;
  virtual void CancelSearch() = 0;
  virtual void Reset() = 0;
  virtual void Cleanup() = 0;
};

class zPathFinderServices {
 public:
  virtual ~zPathFinderServices() = default;
  // A path finder set up for its owner; null while none is built.
  virtual zIPathFinder* Create(xBase* /*owner*/) { return nullptr; }
  // Gives back what Create made (after its Cleanup).
  virtual void Release(zIPathFinder* /*finder*/) {}
};

namespace zServices {
zPathFinderServices& PathFinders();
void Register(zPathFinderServices* services);
void Unregister(zPathFinderServices* holder);
}  // namespace zServices
