// Direction markers for tests: one outside any scene, or a marker's record
// as the tools write it, for a scene fixture to insert.
//
//   TestSupport::DirectionMarker a({1, 0, 0}, 0.0f);   // faces +Z
//   Insert(0x600, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x600, {1, 2, 3}, 0.5f));
#pragma once

#include "Game/World/zDirection.h"
#include "tests/Support/ScriptedObjects.h"
#include "Engine/Util/RTTID.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <memory>
#include <vector>

namespace TestSupport {

struct DirectionMarker {
  DirectionMarker(const xVec3& at, float yaw) {
    asset.base.baseType = Util::RTTID_Direction;
    asset.base.baseFlags = 1;
    for (int i = 0; i < 3; ++i) asset.location[i] = (&at.x)[i];
    asset.direction.yaw = yaw;
    marker = std::make_unique<zDirection>(nullptr, &asset);
  }
  zDirection* get() const { return marker.get(); }

  Vuva::zDirectionAsset asset{};
  std::unique_ptr<zDirection> marker;
};

inline std::vector<u8> DirectionBlob(u64 uid, const xVec3& at, float yaw, u16 flags = 1) {
  Tools::SchemaWriter w(Vuva::kDirectionRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), uid, Tools::TypeHash("Direction"), flags);
  root.Set("location", at.x, 0).Set("location", at.y, 1).Set("location", at.z, 2);
  root.Embed("direction").Set("yaw", yaw);
  WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

}  // namespace TestSupport
