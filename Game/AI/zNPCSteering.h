// The NPC's steering component: it turns what the attached steering control
// asks for into the NPC's wanted velocity and heading, and applies them once
// per frame in its post-update, after the behaviour tree ran. Behaviour-tree
// actions attach a control, call ApplySteering from their Update and remove
// the control when they end.
//
//   steering->SetControl(&moveTo);        // Enter(previous control)
//   steering->ApplySteering(dt);          // from the action's Update
//   ...                                   // the NPC's post-update applies it
//   steering->RemoveControl(&moveTo);
//
// Every NPC gets a zNPCSingleSteering; zNPCSwarmSteering steers up to 64
// members of a swarm owner with one control each. Main thread only; nothing
// is allocated per frame.
#pragma once

#include "Core/x/xSpringy.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zWallNet.h"

class zNPCSteeringControl;

class zNPCSingleSteering : public zNPCSteering {
 public:
  static constexpr float kAvoidanceBudget = 9999999.0f;
  static constexpr float kInstantTurnSpringK = 100.0f;

  void Attached(const zNPCStatus* /*status*/) override {}
  void Detached(zNPCStatus* /*status*/) override;
  void Reset(const zNPCStatus* /*status*/) override {}
  // The asset's wall net (when it names one), then the spring snapped.
  void AllAttached() override;
  // Applies what the last ApplySteering computed (once per ApplySteering).
  void PostUpdate(float dt) override;

  void SetControl(zNPCSteeringControl* control) override;
  void RemoveControl(zNPCSteeringControl* control) override;
  void ApplySteering(float dt) override;
  void SnapTurnSpring() override;
  void SwitchWallNet(zWallNet* net) override;
  zWallNetPositionXZ* GetWallNetPosition() override { return &wallNetPosition; }
  float GetCurTurnRate() const override { return curTurnRate; }
  xVec3 GetSupportVel() const override { return supportVel; }
  xVec3 GetWantedVel(bool withAvoidance) const override {
    return withAvoidance ? wantedVel : wantedVelWithoutAvoidance;
  }

  // Turns the NPC towards heading (horizontal part): through the spring,
  // or at once when useTurnSpring is clear or the response is 100 or more.
  // Headings shorter than sqrt(0.1) or within dot 0.9999 leave it.
  void ApplyHeadingToNPC(const xVec3& heading, zNPCEntity* npc, float dt, bool useTurnSpring);

  xVec3 supportVel{0, 0, 0};
  xVec3 wantedVel{0, 0, 0};
  xVec3 wantedVelWithoutAvoidance{0, 0, 0};
  xVec3 wantedHeading{0, 0, 0};
  xSpringyAngle turnSpring;
  zWallNetPositionXZ wallNetPosition;
  float curTurnRate = 0.0f;
  float timeSinceLastHoverRayCast = 999.0f;
  float estimatedGroundHeight = 0.0f;
  zNPCSteeringControl* curControl = nullptr;
};

// Up to 64 members of a swarm owner (the NPC reports its members through
// GetSwarmMemberCount and GetSwarmMember), one control each. No avoidance,
// budget, speed multiplier, floor or surface velocity, set velocity or
// knockback; one outside force acts on every member.
class zNPCSwarmSteering : public zNPCSteering {
 public:
  static constexpr int kMaxMembers = 64;

  void Attached(const zNPCStatus* /*status*/) override {}
  void Detached(zNPCStatus* /*status*/) override {}
  void Reset(const zNPCStatus* /*status*/) override {}
  void AllAttached() override;
  void PostUpdate(float dt) override;

  void SetControls(zNPCSteeringControl** controls, int n) override;
  void RemoveControls(zNPCSteeringControl** controls, int n) override;
  void ApplySteering(float dt) override;
  void SnapTurnSpring() override;
  void SwitchWallNet(zWallNet* net) override;
  zWallNetPositionXZ* GetWallNetPosition() override { return &wallNetPositions[0]; }
  float GetCurTurnRate() const override { return curTurnRates[0]; }
  xVec3 GetSupportVel() const override { return supportVels[0]; }
  xVec3 GetWantedVel(bool) const override { return wantedVels[0]; }

  xVec3 supportVels[kMaxMembers] = {};
  xVec3 wantedVels[kMaxMembers] = {};
  xVec3 wantedHeadings[kMaxMembers] = {};
  xSpringyAngle turnSprings[kMaxMembers];
  zWallNetPositionXZ wallNetPositions[kMaxMembers];
  float curTurnRates[kMaxMembers] = {};
  zNPCSteeringControl* curControls[kMaxMembers] = {};

 private:
  int MemberCount() const;
  zNPCEntity* Member(int i) const;
};
