// A camera-fly path blob written with the tools: one key a position, each
// key unturned (quaternion 0, 0, 0, 1) with a field of view of 0.8 and
// nothing else set, played at `fps` keys a second.
//
//   Insert(uid, Util::g_rttidDataTable[Util::RTTID_CameraFlyBlob].wmlType,
//          TestSupport::CameraFlyPathBlob(10.0, {{0, 1, 0}, {4, 1, 0}, {8, 1, 0}}));
#pragma once

#include "Core/x/xMath3.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace TestSupport {

inline std::vector<u8> CameraFlyPathBlob(double fps, const std::vector<xVec3>& positions) {
  Tools::SchemaWriter w(World::kCameraFlyAssetRecord);
  auto root = w.Root();
  root.Set("fps", fps);
  RecordBytes keys;
  for (const xVec3& p : positions) {
    keys.F32(0).F32(0).F32(0).F32(1);
    keys.F32(p.x).F32(p.y).F32(p.z).F32(0.8f);
    keys.U8(0).U8(0).U8(0).U8(0);
    keys.F32(0).F32(0).F32(0).F32(0).F32(0);
  }
  root.FollowData("keys", keys.bytes);
  return w.Finish();
}

}  // namespace TestSupport
