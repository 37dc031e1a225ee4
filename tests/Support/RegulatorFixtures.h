// Attack-regulator records written by the tools for tests: a rule (its
// maximum and its entries), a rule group (its templates and groups), the
// regulator itself and an NPC template with its MaxAttackers.
//
//   Insert(0x300, Tools::TypeHash("NPCRegulatorRule"), TestSupport::RegulatorRuleBlob(0x300, 2, {{0x100, 1}}));
#pragma once

#include "Core/x/xBase.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCRegulator.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <utility>
#include <vector>

namespace TestSupport {

// The rule's entries: a template or group uid and its maximum.
inline std::vector<u8> RegulatorRuleBlob(u64 uid, int maxAttackers, const std::vector<std::pair<u64, int>>& entries) {
  Tools::SchemaWriter w(Vuva::kNPCRegulatorRuleRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("NPCRegulatorRule"), eBaseFlag_Enabled);
  root.Set("MaxAttackers", maxAttackers);
  std::vector<Tools::SchemaWriter::Node> nodes = root.Point("NPCs", static_cast<u32>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    nodes[i].SetU64("TemplateOrGroup", entries[i].first).Set("MaxAttackers", entries[i].second);
  return w.Finish();
}

inline std::vector<u8> RegulatorRuleGroupBlob(u64 uid, const std::vector<u64>& members) {
  Tools::SchemaWriter w(Vuva::kNPCRegulatorRuleGroupRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("NPCRegulatorRuleGroup"), eBaseFlag_Enabled);
  std::vector<u8> bytes;
  for (u64 m : members)
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<u8>(m >> shift));
  root.PointData("TemplateOrGroup", bytes, static_cast<u32>(members.size()));
  return w.Finish();
}

inline std::vector<u8> RegulatorBlob(u64 uid, u16 flags = eBaseFlag_Enabled) {
  Tools::SchemaWriter w(Vuva::kNPCRegulatorRecord);
  WriteBase(w.Root().Embed("base"), uid, Tools::TypeHash("NPCRegulator"), flags);
  return w.Finish();
}

// A template with nothing but its header and its attacker limit.
inline std::vector<u8> AttackerTemplateBlob(u64 uid, int maxAttackers) {
  Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("NPCTemplate"), 0);
  root.Set("MaxAttackers", maxAttackers);
  return w.Finish();
}

}  // namespace TestSupport
