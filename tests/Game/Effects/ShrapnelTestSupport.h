// Shrapnel assets and the model references their fragments name, written
// with the tools' writer for the shrapnel and spawner tests.
#pragma once

#include "Engine/Schema/EngineRecords.h"
#include "Game/Effects/zShrapnel.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace TestSupport {

struct FragSpec {
  float lifetime = 1;
  float delay = 0;
  u64 model = 0;
  float scale[3] = {1, 1, 1};
};

inline std::vector<u8> ShrapnelBlob(u64 uid, float intraCollisionDelay, const std::vector<FragSpec>& frags) {
  Tools::SchemaWriter w(Vuva::kShrapnelAssetDefRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("ShrapnelAssetDef"), 1);
  root.Set("IntraCollisionDelay", intraCollisionDelay);
  if (!frags.empty()) {
    std::vector<Tools::SchemaWriter::Node> fs = root.Point("fragList", static_cast<u32>(frags.size()));
    for (size_t i = 0; i < frags.size(); ++i) {
      fs[i].Set("Lifetime", frags[i].lifetime).Set("Delay", frags[i].delay);
      fs[i].SetU64("ModelInstanceReference", frags[i].model);
      for (u32 k = 0; k < 3; ++k) fs[i].Set("scale", frags[i].scale[k], k);
    }
  }
  return w.Finish();
}

// A model reference whose instance names no prototype: a model without a
// render side.
inline std::vector<u8> ModelReferenceBlob(u64 lightKit) {
  Tools::SchemaWriter w(Vuva::kUIDModelReferenceRecord);
  w.Root().Embed("mia").SetU64("lightKitID", lightKit);
  return w.Finish();
}

}  // namespace TestSupport
