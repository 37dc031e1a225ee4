// Curve camera objects for the camera tests: their assets written by the
// tools' writer from the declaration, with beads given by name.
//
//   CurveCameraObjects::CurveRecipe r;
//   r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1, .FOV = 60}};
//   std::vector<u8> blob = CurveCameraObjects::CurveCameraBlob(0x680, r);
#pragma once

#include "Game/Camera/zCameraCurve.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <vector>

namespace CurveCameraObjects {

// One bead; 0 stands for the default as in the asset.
struct Bead {
  float Curve1 = 0, Curve2 = 0, LeadOffset = 0, NearWallScale = 0, FarWallScale = 0, DistanceScale = 0;
  float YawOffset = 0, PitchOffset = 0, RollOffset = 0, YOffset = 0, TargetRadius = 0, TargetMarginAngle = 0;
  float FOV = 0;
};

struct CurveRecipe {
  u32 camType = Vuva::CurveCamera::kCamTypeRail;
  s32 lookCurve = 0;
  bool floorMountOff = false;
  u32 shape = Vuva::CurveCamera::kTwoCurve;
  u64 playerCurve = 0;
  u64 cameraCurve = 0;
  std::vector<Bead> beads;
  bool curveAsCenter = false;
  bool usePitchLimits = false;
  float pitchUp = 0, pitchDown = 0;  // degrees
};

inline std::vector<u8> CurveCameraBlob(u64 uid, const CurveRecipe& r) {
  Tools::SchemaWriter w(Vuva::kCurveCameraRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCameraCurve::kRTTID), eBaseFlag_Enabled);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  root.Set("CamType", r.camType).Set("NumCurvesType", r.shape);
  if (r.camType == Vuva::CurveCamera::kCamTypeRail)
    root.Set("CurveRail.LookCurve", r.lookCurve).Set("CurveRail.FloorMountOff", r.floorMountOff ? 1 : 0);
  if (r.shape == Vuva::CurveCamera::kTwoCurve) {
    root.SetU64("TwoCurve.Curve1", r.playerCurve).SetU64("TwoCurve.Curve2", r.cameraCurve);
    TestSupport::RecordBytes b;
    for (const Bead& x : r.beads)
      for (float v : {x.Curve1, x.Curve2, x.LeadOffset, x.NearWallScale, x.FarWallScale, x.DistanceScale, x.YawOffset,
                      x.PitchOffset, x.RollOffset, x.YOffset, x.TargetRadius, x.TargetMarginAngle, x.FOV})
        b.F32(v);
    root.PointData("TwoCurve.BeadValues", b.bytes, static_cast<u32>(r.beads.size()));
  }
  root.Set("CurveAsCenter", r.curveAsCenter ? 1 : 0).Set("UsePitchLimits", r.usePitchLimits ? 1 : 0);
  root.Set("PitchUpLimit", r.pitchUp).Set("PitchDownLimit", r.pitchDown);
  return w.Finish();
}

}  // namespace CurveCameraObjects
