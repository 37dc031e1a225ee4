// Drive links: one object (the passenger) rides another (the driver). Each
// frame the links whose driver moved hand the passenger the driver's current
// matrix, and the passenger places itself through its own DriveCauseMove,
// keeping the pose it had relative to the driver (or a driver bone) when it
// was attached. Riders of one driver are siblings; a rider carrying riders is
// the parent of their links, so a whole stack moves in one pass.
//
//   zVazUruvinLink::Init();                                 // scene start
//   platform->DriveAttach(player, 0x1, -1, -1);             // reaches AddChild
//   platform->DriveMoved();                                 // marks its links
//   zVazUruvinLink::ProcessMoves(dt);                       // once a frame
//   zVazUruvinLink::Clear();                                // scene exit
//
// Every entity's drive operations reach these links (they register with
// xDriveLinkSetHooks in Init). Links live in one global block array and are
// never freed singly: a detached link is reused by the next attachment.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Platform/Types.h"

#include <optional>

class zVazUruvinLink {
 public:
  enum : u32 {
    kRotate = 0x1,
    kYawOnly = 0x2,
    kLocked = 0x4,
    kMoved = 0x8,
    kActive = 0x10,
    kDelta = 0x20,
    kBone = 0x40,
    kOriginalFromDriver = 0x80,
  };
  static constexpr int kBlockSize = 256;

  // Scene initialisation: the first block (only when the list is not set up
  // yet); the links take the entities' drive operations.
  static void Init();
  // Scene exit: every link forgotten, every block but the first freed.
  static void Clear();

  // Attaches child (the passenger) to parent (the driver). relMat is the
  // inverse of the driver's (or bone's) matrix now. Refused with a report
  // when the passenger's link is active and locked, or when the passenger
  // already carries the driver (the stack would be a loop).
  static void AddChild(World::xJQEntity* parent, World::xJQEntity* child, const xMat4x3* relMat, u32 flags,
                       float givenYaw, int newBone, int childBone);
  // Detaches the first link with that passenger; its slot stays for reuse.
  static void RemoveChild(World::xJQEntity* child);
  // Drive on (the pose kept from the attachment) or off (the link kept).
  static void DriveStatus(World::xJQEntity* child, bool status);
  static void DriveReset(World::xJQEntity* child);
  // Marks links to be moved in the next pass: with origin every active link
  // the object drives, else the link the object rides.
  static void Moved(World::xJQEntity* drivenObject, bool origin);
  // The frame's move pass: every marked or bone link, from its oldest sibling.
  static void ProcessMoves(float dt);
  static zVazUruvinLink* OldestSibling(zVazUruvinLink* link);
  static void MOVE(zVazUruvinLink* link, float dt);

  bool Active() const { return (flags & kActive) != 0; }

  xMat4x3 relativeMat;
  xMat4x3 passengerOriginalMat;
  xMat4x3 lastMat;
  World::xJQEntity* driver;
  World::xJQEntity* passenger;
  void* quickLinks[4];
  int totalQuickLinks;
  u32 flags;
  u32 bone;
  int childBone;
  float yaw;
  zVazUruvinLink* parentLink;
  zVazUruvinLink* olderSiblingLink;
  zVazUruvinLink* siblingLink;
  zVazUruvinLink* childLink;
};

// All links of the scene (set up by zVazUruvinLink::Init).
extern std::optional<Util::BlockAllocatorArray<zVazUruvinLink>> vazUruviList;
