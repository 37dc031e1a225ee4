// The locomotion leaves that brake the NPC.
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"

void zNPCBTStopAction::Setup(const Vuva::ActionBase*) {
  const Vuva::Action_NPC_Stop& r = zBTRecord<Vuva::Action_NPC_Stop>(actionAsset);
  acceleration = r.Acceleration;
  headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(r.Heading));
}

void zNPCBTStopAction::Begin() {
  stopControl.SetMaxAcc(acceleration);
  stopControl.headingCalcType = headingCalcType;
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
}

eTaskState zNPCBTStopAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  if (zBTRecord<Vuva::Action_NPC_Stop>(actionAsset).StopInstantly != 0) {
    if (npcBase->frame) npcBase->frame->vel = xVec3{0, 0, 0};
    return eTaskState_Complete;
  }
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  return eTaskState_Running;
}

void zNPCBTStopAction::End() {
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(&stopControl);
}
