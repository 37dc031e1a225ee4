/*
 * Turns a searched node path into at most kMaxSteps destinations and then hands them out one at a
 * time. SetNewPath picks the wall-net or the group builder by the type of the map's source; both
 * fill the pooled steps array, end it with the destination and set currentStep to 0 last.
 * EvaluatePath, ForceAdvance and the two Next queries then work on currentStep and totalSteps,
 * where -1 stands for no path and totalSteps for a path walked to its end. Setup has to come
 * first, because without the array no path is built.
 */
#include "Game/AI/zPathFinderSearchPathEvaluator.h"

#include "Game/AI/zBTFactory.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNavLink.h"

#include <algorithm>
#include <cmath>

namespace {

float PathLength(const xVec3& v) { return std::sqrt(v.dot(v)); }

// The unit direction from a to b and the distance (a zero direction for a
// zero distance).
xVec3 Direction(const xVec3& a, const xVec3& b, float& length) {
  const xVec3 d = b - a;
  length = PathLength(d);
  return length > 0.0f ? d * (1.0f / length) : xVec3{0, 0, 0};
}

// Squared and blind to height, to be compared with kArriveDist2 without a root: a target 0.5 away
// in XZ gives 0.25 and counts as reached, however far above or below it lies.
float PathDistXZ2(const xVec3& a, const xVec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// The point of the edge from v1 to v2 nearest along it to pos, kept radius
// from either end.
xVec3 PointOnEdge(const xVec3& v1, const xVec3& v2, const xVec3& pos, float radius) {
  float length = 0.0f;
  const xVec3 dir = Direction(v1, v2, length);
  const float dot = (pos - v1).dot(dir);
  const float along = std::max(radius, std::min(dot, length - radius));
  return v1 + dir * along;
}

// The connection index (0 to 2) of the triangle whose neighbour is other; -1.
int ConnectionTo(const zWallNet* wn, int tri, int other) {
  for (int k = 0; k < 3; ++k)
    if (wn->GetTriConx(tri, k) == other) return k;
  return -1;
}

}  // namespace

void zPathFinderSearchPathEvaluator::Setup(const xBase* user) {
  owner = user;
  // A second Setup keeps the array it has and changes only the owner; after Cleanup a new one is
  // taken.
  if (!steps) steps = static_cast<Step*>(zBTFactory::Allocate(static_cast<unsigned>(kMaxSteps * sizeof(Step))));
}

void zPathFinderSearchPathEvaluator::ReleaseLock(int step) {
  if (step >= 0 && step < totalSteps && steps && steps[step].navLink) steps[step].navLink->ReleaseLock(owner);
}

void zPathFinderSearchPathEvaluator::Cleanup() {
  // The locks go first: ReleaseLock needs both the array and totalSteps, which are cleared below.
  for (int i = 0; i < totalSteps; ++i) ReleaseLock(i);
  zBTFactory::Destroy(steps);
  steps = nullptr;
  totalSteps = 0;
  currentStep = -1;
}

void zPathFinderSearchPathEvaluator::SetNewPath(const xVec3* source, const xVec3* dest, float boundRadius,
                                                const zSearchPath* path) {
  // Dropping the old path before anything can be refused makes EvaluatePath answer NoConnection,
  // rather than go on along old steps, when the new path is not accepted.
  currentStep = -1;
  if (source && dest && path) ProccessPath(source, dest, boundRadius, path);
}

void zPathFinderSearchPathEvaluator::ProccessPath(const xVec3* source, const xVec3* dest, float boundRadius,
                                                  const zSearchPath* path) {
  if (!steps || !path->IsValid() || !path->map || !path->map->source) return;
  switch (path->map->source->baseType) {
    case zWallNet::kRTTID:
      ProccessWallNetPath(source, dest, boundRadius, path);
      break;
    case zWallNetGroup::kRTTID:
      ProccessWallNetGroupPath(source, dest, boundRadius, path);
      break;
    default:
      break;
  }
}

// Works in two passes: the first puts a point on each crossed edge, or two steps for a navigation
// link, into scratch; the second copies to steps what a straight walk cannot skip.
void zPathFinderSearchPathEvaluator::ProccessWallNetPath(const xVec3* source, const xVec3* dest, float boundRadius,
                                                         const zSearchPath* path) {
  const auto* wn = dynamic_cast<const zWallNet*>(path->map->source);
  if (!wn) return;
  Step scratch[kMaxSteps];
  int n = 0;
  totalSteps = 0;
  xVec3 basePos = *source;
  // Stopping at kMaxSteps - 1 keeps one slot free for the destination, which is added even when
  // the path is cut short.
  for (zSearchPath::PathIterator it(path); !it.IsDone() && n < kMaxSteps - 1; it.Next()) {
    const zSearchMapLink* link = it.CurrentLink();
    if (!link) continue;
    const zSearchMapNode* from = it.CurrentNode();
    if (zNavLink* nav = zNavLinkFrom(link->linkData)) {
      xVec3 s, e;
      nav->GetStartPos(s);
      nav->GetEndPos(e);
      // The direction of travel follows from where the link's start lies: in the triangle being
      // left, the link is crossed from start to end, otherwise from end to start. A one-way link
      // crossed backwards gets no jump or swing.
      const bool fromStartToEnd = from->id == wn->FindTriangleIDXZ(s);
      const bool actionHere = nav->IsActionBothWay() || fromStartToEnd;
      eNavLinkActionCode exitAction = eNavLinkActionCode_None;
      if (nav->RequiresJump() && actionHere) exitAction = eNavLinkActionCode_Jump;
      else if (nav->RequiresSwing() && actionHere) exitAction = eNavLinkActionCode_Swing;
      // Both steps of a link must fit, so that a near end is never stored without its far end.
      if (n + 2 > kMaxSteps - 1) break;
      scratch[n++] = Step{fromStartToEnd ? s : e, nav, eNavLinkActionCode_None};
      // The action sits on the far step because a step's action tells how to travel to its own
      // destination: walk to the near end, then jump or swing to the far one.
      scratch[n++] = Step{fromStartToEnd ? e : s, nav, exitAction};
      basePos = scratch[n - 1].destination;
      continue;
    }
    const int k = ConnectionTo(wn, from->id, link->target->id);
    xVec3 at;
    // Without a shared edge between the two triangles, the centre of the one being left serves as
    // the point.
    if (k < 0) {
      wn->FindTriangleCenter(from->id, at);
    } else {
      const zWallNetEdge* edge = wn->GetEdge(wn->TriEdgeID(from->id, k));
      at = PointOnEdge(wn->GetVertex(edge->srcVertex), wn->GetVertex(edge->dstVertex), basePos, boundRadius);
    }
    scratch[n++] = Step{at, nullptr, eNavLinkActionCode_None};
    basePos = at;
  }
  scratch[n++] = Step{*dest, nullptr, eNavLinkActionCode_None};

  // Points a straight walk makes unnecessary are dropped; link steps stay.
  basePos = *source;
  for (int i = 0; i < n - 1; ++i) {
    // The start of the test moves only when a step is kept. With points A, B and the destination,
    // a clear walk from the source to B drops A, and the next test runs from the source to the
    // destination; if that is blocked, B stays.
    if (!scratch[i].navLink && Walkable(&basePos, &scratch[i + 1].destination, boundRadius, wn)) continue;
    steps[totalSteps++] = scratch[i];
    basePos = scratch[i].destination;
  }
  steps[totalSteps++] = scratch[n - 1];
  currentStep = 0;
}

void zPathFinderSearchPathEvaluator::ProccessWallNetGroupPath(const xVec3*, const xVec3* dest, float,
                                                              const zSearchPath* path) {
  const auto* group = dynamic_cast<const zWallNetGroup*>(path->map->source);
  if (!group) return;
  totalSteps = 0;
  bool lastLinkSkipped = false;
  // Leaves room for a link's two steps and the destination: at 62 steps a link still fits and the
  // destination becomes the 65th.
  for (zSearchPath::PathIterator it(path); !it.IsDone() && totalSteps < kMaxSteps - 2; it.Next()) {
    const zSearchMapLink* link = it.CurrentLink();
    zNavLink* nav = link ? zNavLinkFrom(link->linkData) : nullptr;
    if (!nav) continue;
    const zWallNet* fromWn = group->GetWallNet(it.CurrentNode()->id);
    xVec3 s, e;
    nav->GetStartPos(s);
    nav->GetEndPos(e);
    const bool fromStartToEnd = fromWn && fromWn->IsInsideWallNet(s);
    const bool actionHere = nav->IsActionBothWay() || fromStartToEnd;
    // A link with this flag counts only if its jump or swing can be used in the direction
    // travelled. Otherwise it adds no steps, and the next step becomes a straight walk instead of
    // a wall-net leg, since it starts on a net the user was not led onto.
    if ((nav->Flags() & zNavLink::kGroupActionOnly) &&
        ((!nav->RequiresJump() && !nav->RequiresSwing()) || (!nav->IsActionBothWay() && !fromStartToEnd))) {
      lastLinkSkipped = true;
      continue;
    }
    eNavLinkActionCode exitAction = eNavLinkActionCode_None;
    if (nav->RequiresJump()) exitAction = actionHere ? eNavLinkActionCode_Jump : eNavLinkActionCode_None;
    else if (nav->RequiresSwing() && actionHere) exitAction = eNavLinkActionCode_Swing;
    // The near step carries no link, so the owner's lock is given up only when the far step is
    // reached or skipped.
    steps[totalSteps++] = Step{fromStartToEnd ? s : e, nullptr,
                               lastLinkSkipped ? eNavLinkActionCode_None : eNavLinkActionCode_TraverseWallnet};
    steps[totalSteps++] = Step{fromStartToEnd ? e : s, nav, exitAction};
    lastLinkSkipped = false;
  }
  steps[totalSteps++] =
      Step{*dest, nullptr, lastLinkSkipped ? eNavLinkActionCode_None : eNavLinkActionCode_TraverseWallnet};
  currentStep = 0;
}

ePathEvalResult zPathFinderSearchPathEvaluator::EvaluatePath(const xVec3* currPos, const zWallNet* currWallNet,
                                                             xVec3* currGoal, float npcRadius,
                                                             eNavLinkActionCode* actionCode) {
  if (currentStep < 0) return ePathEvalResult_NoPath_NoConnection;
  if (currentStep >= totalSteps) return ePathEvalResult_PathEnd;
  const Step& current = steps[currentStep];
  const zNavLink* crossing = nullptr;
  bool caseA = false;
  // Decides whether to aim at the link's edge instead of the step's own point. A wall-net leg
  // followed by a link step without action crosses the edge; followed by a jump or swing, it leads
  // to the near end itself.
  if (currentStep + 1 < totalSteps) {
    const Step& next = steps[currentStep + 1];
    if (current.action == eNavLinkActionCode_None) {
      crossing = next.navLink;
      caseA = true;
    } else if (next.action == eNavLinkActionCode_None) {
      crossing = next.navLink;
    }
  }
  xVec3 target = current.destination;
  if (crossing) {
    // Across the edge two nets share, between 20 % and 80 % of it, just off
    // it on the side to walk towards.
    if (!crossing->edgeVertex1 || !crossing->edgeVertex2) return ePathEvalResult_NoPath_NoConnection;
    const xVec3 v1 = crossing->edgeVertex1->Get(), v2 = crossing->edgeVertex2->Get();
    float length = 0.0f;
    const xVec3 dir = Direction(v1, v2, length);
    float along = (*currPos - v1).dot(dir);
    // On an edge of length 10 with radius 0.5, a projection of 12 becomes 9.5 here and 8 in the
    // next line. The 20 to 80 % clamp comes last and so wins on edges too short for the radius:
    // length 1 and radius 1.5 end at 0.8.
    along = std::max(npcRadius, std::min(along, length - npcRadius));
    along = std::max(0.2f * length, std::min(along, 0.8f * length));
    bool towardsStart = crossing->start && currWallNet == crossing->start->wallNet;
    if (caseA) towardsStart = !towardsStart;
    const xVec3 side{dir.z, 0.0f, -dir.x};
    target = v1 + dir * along + side * (towardsStart ? 0.01f : -0.01f);
  }
  // On arrival the next step's plain destination is given for this call; its link edge, if it has
  // one, is worked out from the following call on.
  if (PathDistXZ2(*currPos, target) <= kArriveDist2) {
    ReleaseLock(currentStep);
    if (++currentStep >= totalSteps) return ePathEvalResult_PathEnd;
    target = steps[currentStep].destination;
  }
  *currGoal = target;
  *actionCode = steps[currentStep].action;
  return ePathEvalResult_Ok;
}

bool zPathFinderSearchPathEvaluator::NextAction(eNavLinkActionCode* action) const {
  if (currentStep < 0 || currentStep + 1 >= totalSteps) return false;
  *action = steps[currentStep + 1].action;
  return true;
}

bool zPathFinderSearchPathEvaluator::NextPos(xVec3* pos) const {
  if (currentStep < 0 || currentStep + 1 >= totalSteps) return false;
  *pos = steps[currentStep + 1].destination;
  return true;
}

// Advancing past the last step leaves currentStep equal to totalSteps, which EvaluatePath reports
// as PathEnd.
bool zPathFinderSearchPathEvaluator::ForceAdvance() {
  if (currentStep >= 0 && currentStep < totalSteps) {
    ReleaseLock(currentStep);
    ++currentStep;
  }
  return true;
}

// Only the yes or no of the sweep is used; the collision details are thrown away.
bool zPathFinderSearchPathEvaluator::Walkable(const xVec3* start, const xVec3* end, float boundRadius,
                                              const zWallNet* wn) {
  float distance = 0.0f;
  const xVec3 dir = Direction(*start, *end, distance);
  zWallNetPositionXZ at;
  at.SetupPosition(*start, wn);
  zWallNetCollis collis{};
  return !zIWallNet::IntersectsSweptCircle(wn, &at, &dir, boundRadius, distance, collis, false);
}
