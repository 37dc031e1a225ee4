// Effects in a scene (fuzz/SceneFuzz.h): particle systems and object
// systems, blends, ribbons, decals, gradient and generic curves and the
// effect scripts (spawns) that play them, with the prototype they draw
// through; events turn scripts on and off, reset and pause them, and reverse
// and loop curves.
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

namespace Fuzz {

namespace {

const Scene::Area kArea = {{"FXParticleSystem", "FXObjectSystem", "FXBlend", "FXSpawn", "FXInstance", "Ribbon", "Decal",
                            "GradientCurve", "GenericCurve", "Curve", "ShrapnelAssetDef", "light"}};

constexpr u32 kOn = 0x000028BB, kOff = 0x0014D3DF, kReset = 0xA8B93047, kPause = 0x85151A66,
              kUnpause = 0x26B1D67D, kKill = 0x0A20012A, kDebugReset = 0x389E01C0, kSetReverse = 0x3BBE7FFB,
              kSetLoop = 0xFE4E7DD5;

// The prototype the effects draw through (0x84) over texture 0x87.
const char kPrototype[] = "blob 0x80 GenericShader flags 1 effectprototype 0x87\n";

// A burst of particles from a sphere, their alpha along a gradient curve.
const char kParticles[] =
    "blob 0x20 FXParticleSystem flags 1 record Burst=1 EmitRate.Min=80 EmitRate.Max=80 \\\n"
    "    EmissionLifetime=1 LifetimeBase=1.5 Rotation=1 AxisDirection[1]=1 DirType=0 velHAngle=50 velWAngle=50 \\\n"
    "    VelocityMagnitude=4 VisualEffect=0x84 TextureDataType=1 Rows=2 Columns=2 \\\n"
    "    ScaleMagnitude.Min=1 ScaleMagnitude.Max=1 Alpha.Min=0 Alpha.Max=1 Alpha.Curve=0x30 \\\n"
    "    SizeWidth.Min=0.2 SizeWidth.Max=0.2 SizeHeight.Min=0.2 SizeHeight.Max=0.2 \\\n"
    "    Colors.Min[0]=1 Colors.Min[1]=0.16 Colors.Max[0]=1 Colors.Max[1]=0.16 \\\n"
    "    volume.type=1 volume.sphere.radius=0.5 Culling.cullDistance=-1 Culling.cullDistanceTopDown=-1\n"
    "blob 0x30 GradientCurve flags 1 record startVal=0 endVal=1 endInterpType=2 \\\n"
    "    points[0].time=0.5 points[0].value=0.8 points[0].type=3\n"
    "blob 0x10 FXSpawn flags 1 record Timing.playTime=-1 Timing.chance=1 \\\n"
    "    ScriptEvents[0].Generator=0x20 ScriptEvents[0].Timing.Stop=1.6 ScriptEvents[0].Timing.Variance.Chance=1\n";

// Particles from a circle, stirred by turbulence, trailing their emitter
// along a curve, bounced off a floor that sets their age past their life.
const char kBusyParticles[] =
    "blob 0x21 FXParticleSystem flags 1 record EmitRate.Min=60 EmitRate.Max=120 EmissionLifetime=0.5 \\\n"
    "    LifetimeBase=1 LifetimeVariance=0.5 AxisDirection[1]=1 DirType=1 velHAngle=180 velWAngle=180 \\\n"
    "    VelocityMagnitude=3 VisualEffect=0x84 TextureDataType=2 Rows=2 Columns=2 Cells.EndFrame=3 FPS=8 \\\n"
    "    ScaleMagnitude.Min=1 ScaleMagnitude.Max=1 Alpha.Min=1 Alpha.Max=1 SizeWidth.Min=0.1 SizeWidth.Max=0.1 \\\n"
    "    SizeHeight.Min=0.1 SizeHeight.Max=0.1 Colors.Min[0]=0 Colors.Max[0]=1 Colors.Max[1]=1 \\\n"
    "    volume.type=2 volume.circle.xRadius=1 volume.circle.yRadius=1 volume.circle.arc_length=6.28 \\\n"
    "    TurbulenceSystems[0].strength=2 TurbulenceSystems[0].updateRate=10 TurbulenceSystems[0].dimension=3 \\\n"
    "    TurbulenceSystems[0].range=2 AttachSystems[0].delay=0.1 AttachSystems[0].maxDistance=1 \\\n"
    "    AttachSystems[0].curveMax=1 AttachSystems[0].curve=0x30 \\\n"
    "    CollisionSystems[0].shape[0].normal[1]=1 CollisionSystems[0].shape[0].percent=1 \\\n"
    "    CollisionSystems[0].shape[0].ageExact=5 CollisionSystems[0].shape[0].energyLoss=1 \\\n"
    "    CollisionSystems[0].shape[0].directionFactor=1 Culling.cullDistance=-1 Culling.cullDistanceTopDown=-1\n"
    "blob 0x11 FXSpawn flags 1 record Timing.playTime=-1 Timing.chance=1 \\\n"
    "    ScriptEvents[0].Generator=0x21 ScriptEvents[0].Timing.Stop=1 ScriptEvents[0].Timing.Variance.Chance=1\n";

// A ribbon laid by a script, and a decal left by another.
const char kTrails[] =
    "blob 0x40 Ribbon flags 1 record life=1 size=0.3 uvAnim[0]=0.5 uvFlipbook.rate=12 uvFlipbook.columns=2 \\\n"
    "    uvFlipbook.rows=2 curveNodes[0].time=0 curveNodes[0].color=0xFFE040FF curveNodes[0].scale=1 \\\n"
    "    curveNodes[1].time=1 curveNodes[1].color=0xFFE04000 curveNodes[1].scale=0.5\n"
    "blob 0x41 FXSpawn flags 1 record Timing.playTime=-1 Timing.chance=1 \\\n"
    "    ScriptEvents[0].Generator=0x40 ScriptEvents[0].Timing.Stop=1 ScriptEvents[0].Timing.Variance.Chance=1\n"
    "blob 0x50 Decal flags 1 record emitRate=0 life=20 range=2 entity=0x84 width=1.6 height=1.6\n"
    "blob 0x51 FXSpawn flags 1 record Timing.playTime=-1 Timing.chance=1 \\\n"
    "    ScriptEvents[0].Generator=0x50 ScriptEvents[0].Timing.Stop=0.1 ScriptEvents[0].Timing.Variance.Chance=1\n";

// Curves of both kinds.
const char kCurves[] =
    "blob 0x60 GradientCurve flags 1 record startVal=0 endVal=1 endInterpType=1 \\\n"
    "    points[0].time=0.25 points[0].value=1 points[0].type=2 points[1].time=0.75 points[1].value=0 points[1].type=3\n"
    "blob 0x61 GenericCurve flags 1 record xRange[0]=0 xRange[1]=4 yRange[0]=0 yRange[1]=2 startVal=0 endVal=2 \\\n"
    "    endInterpType=3 loop=1 points[0].time=1 points[0].value=2 points[0].type=1\n";

}  // namespace

void Setup() { Scene::Start(kArea); }

void Run(const u8* data, std::size_t size) { Scene::Play(data, size); }

std::vector<std::vector<u8>> Seeds() {
  const std::string prototype = kPrototype;
  return {
      Scene::Seed(prototype + kParticles, {{0, 0x10, kOn, 0}, {4, 0x10, kPause, 0}, {5, 0x10, kUnpause, 0}}),
      Scene::Seed(prototype + kParticles, {{1, 0x10, kOn, 0}, {3, 0x10, kReset, 0}, {6, 0x10, kKill, 0}}),
      Scene::Seed(prototype + kTrails,
                  {{0, 0x41, kOn, 0}, {0, 0x51, kOn, 0}, {3, 0x40, kDebugReset, 0}, {5, 0x41, kOff, 0}}),
      Scene::Seed(prototype + kParticles + kBusyParticles, {{0, 0x11, kOn, 0}, {6, 0x21, kDebugReset, 0}}),
      Scene::Seed(kCurves, {{1, 0x61, kSetReverse, 0x01000000}, {2, 0x61, kSetLoop, 0}, {3, 0x60, kDebugReset, 0}}),
      Scene::Seed(prototype + kParticles + kTrails + kCurves, {{0, 0x10, kOn, 0}, {0, 0x41, kOn, 0}, {2, 0x51, kOn, 0}}),
  };
}

}  // namespace Fuzz
