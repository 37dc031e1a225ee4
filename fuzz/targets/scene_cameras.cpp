// Cameras in a scene (fuzz/SceneFuzz.h): curve cameras over their curves,
// fixed cameras, camera transitions and cinematics; events switch to the
// cameras, run transitions, reset the objects and play and stop cinematics.
#include "Core/x/xEvent.h"
#include "Game/Scene/zCinematic.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

namespace Fuzz {

namespace {

const Scene::Area kArea = {{"CurveCamera", "Curve", "Camera", "CameraD", "transition_time", "binary_poi",
                            "Flythrough", "CameraFlyBlob", "Camera_Tweak", "CamTweakCurve", "CinematicPlayer",
                            "CinematicBlob"}};

// kSwitchCamera is spelled out again as dstEvent in kCurveCamera's text, where the constant can't
// reach; change both together.
constexpr u32 kSwitchCamera = 0x8CEBAE88, kTransition = 0x7C2B3753;

// Both curve cameras, 0x10 and 0x13, refer to curves 0x11 and 0x12 by uid, and differ in CamType.
// The event link of 0x10 has 0x10 itself as its destination, so its srcEvent comes back as a
// camera switch.
const char kCurveCamera[] =
    "blob 0x11 Curve flags 1 curve 0 0 0 0 0 24\n"
    "blob 0x12 Curve flags 1 curve 0 4 -6 0 4 18\n"
    "blob 0x10 CurveCamera flags 1 record CamType=1 NumCurvesType=1 TwoCurve.Curve1=0x11 TwoCurve.Curve2=0x12 \\\n"
    "    TwoCurve.BeadValues[0].Curve1=0 TwoCurve.BeadValues[0].Curve2=0 TwoCurve.BeadValues[0].FOV=60 \\\n"
    "    TwoCurve.BeadValues[1].Curve1=1 TwoCurve.BeadValues[1].Curve2=1 TwoCurve.BeadValues[1].FOV=60 \\\n"
    "    EventLinksNew.EventLinksArray[0].srcEvent=0xD576CA21 EventLinksNew.EventLinksArray[0].dstEvent=0x8CEBAE88 \\\n"
    "    EventLinksNew.EventLinksArray[0].dstAssetID=0x10\n"
    "blob 0x13 CurveCamera flags 1 record CamType=0 NumCurvesType=1 TwoCurve.Curve1=0x11 TwoCurve.Curve2=0x12 \\\n"
    "    TwoCurve.BeadValues[0].Curve1=0 TwoCurve.BeadValues[0].Curve2=0 TwoCurve.BeadValues[1].Curve1=1 \\\n"
    "    TwoCurve.BeadValues[1].Curve2=1\n"
    "blob 0x14 transition_time flags 1 record mType=0 destType=1 Time.mTime=0.5\n";

// The uid stays clear of 0x10 to 0x14 and the text ends in a newline, because a seed puts
// kCurveCamera straight after it.
const char kFixedCamera[] =
    "blob 0x20 Camera flags 1 record TargetMode=0 pos[0]=1.75 pos[1]=0.95 pos[2]=5.6 \\\n"
    "    uTargetMode.Fixed.rotation[0]=3.4445 fov=45 trans_time=0\n";

// The player 0x31 finds its clip through CinematicVQ=0x30, so the two uids must change together.
const char kCinematic[] =
    "blob 0x30 CinematicBlob flags 1 cinematic seconds 1 fov 60 \\\n"
    "    key 0 2.5 1.5 -2 0 0.5 2 key 0.5 3.5 2.5 4 0 0.5 4 key 1 0 2.5 8 1.5 -1.5 14\n"
    "blob 0x31 CinematicPlayer flags 1 record CinematicVQ=0x30 objectsType=1 OnCinematicDone=0\n";

}  // namespace

void Setup() { Scene::Start(kArea); }

// The whole input is the scene's, with no part split off first, so the seeds need no Join.
void Run(const u8* data, std::size_t size) { Scene::Play(data, size); }

std::vector<std::vector<u8>> Seeds() {
  // The second value of each event is the uid of a blob in that seed's text: {5, 0x14,
  // kTransition, 1} goes to the transition_time blob. The second seed switches from the fixed
  // camera to a curve camera, then resets the fixed one.
  return {
      Scene::Seed(kCurveCamera, {{0, 0x10, kSwitchCamera, 1}, {2, 0x10, eEvent_DebugReset, 0},
                                 {3, 0x13, kSwitchCamera, 1}, {5, 0x14, kTransition, 1}}),
      Scene::Seed(std::string(kFixedCamera) + kCurveCamera,
                  {{0, 0x20, kSwitchCamera, 1}, {2, 0x10, kSwitchCamera, 1}, {4, 0x20, eEvent_DebugReset, 0}}),
      Scene::Seed(kCinematic, {{0, 0x31, zCinematicEvents::Play, 0}, {5, 0x31, zCinematicEvents::Stop, 0}}),
  };
}

}  // namespace Fuzz
