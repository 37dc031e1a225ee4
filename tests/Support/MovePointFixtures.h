// Move points for tests: a point's record as the tools write it, for a
// scene fixture to insert and activate.
//
//   TestSupport::MovePointRecipe r{{1, 0, 2}, {0x101}};
//   auto* mp = Activate<xMovePoint>(Insert(0x100, TestSupport::kMovePointHash, TestSupport::MovePointBlob(0x100, r)));
#pragma once

#include "Core/x/xMovePoint.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace TestSupport {

inline constexpr u32 kMovePointHash = 0x683317AB;  // xStrHash("MovePoint")

struct MovePointRecipe {
  xVec3 pos{0, 0, 0};
  std::vector<u64> children = {};
  u16 weight = 1;
  u16 flags = Vuva::xMovePointAsset::kFlagOn;
  float variance = 0.0f;
};

inline std::vector<u8> MovePointBlob(u64 uid, const MovePointRecipe& r) {
  Tools::SchemaWriter w(Vuva::kMovePointRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, kMovePointHash, eBaseFlag_Enabled);
  root.Set("Pos", r.pos.x, 0).Set("Pos", r.pos.y, 1).Set("Pos", r.pos.z, 2);
  root.Set("Weight", r.weight).Set("flags", r.flags).Set("PathVariance", r.variance);
  RecordBytes uids;
  for (u64 id : r.children) uids.U64(id);
  root.PointData("Connections", uids.bytes);
  WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

}  // namespace TestSupport
