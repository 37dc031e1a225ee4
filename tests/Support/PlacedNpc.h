// An NPC standing at a place for tests of what scene code asks of NPCs (their
// position, their activation): a real NPC base with its own model, not put in
// any pool.
//
//   TestSupport::PlacedNpc npc(0x100, Util::RTTID_NPCGeneric, &at);  // activated, at `at`
//   TestSupport::PlacedNpc asleep(0x101, Util::RTTID_NPCGeneric, nullptr);
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Game/AI/zNPCBase.h"

namespace TestSupport {

class PlacedNpc : public zNPCBase {
 public:
  // Activated at `at`; without a place, never activated.
  PlacedNpc(u64 uid, u32 type, const xVec3* at) : zNPCBase(nullptr) {
    id = uid;
    baseType = type;
    baseFlags = eBaseFlag_Enabled;
    xMat4x3Identity(&model.Mat);
    if (at) model.Mat.pos = *at;
    jqModel.data = &model;
    activated = at != nullptr;
  }
  ~PlacedNpc() override {
    activated = false;
    jqModel.data = nullptr;
  }
  PlacedNpc(const PlacedNpc&) = delete;
  PlacedNpc& operator=(const PlacedNpc&) = delete;

  World::xJQModel model;
};

}  // namespace TestSupport
