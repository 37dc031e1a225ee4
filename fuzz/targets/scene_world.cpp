// World objects in a scene (fuzz/SceneFuzz.h): platforms (moving along
// points, teetering, conveyors), breakaways, springboards, simple objects
// with destructibles, hazards, collectibles with their items and models,
// collectible spawners, triggers and checkpoints; events hit, enable,
// disable and reset them.
#include "Core/x/xEvent.h"
#include "Game/Scene/zEntEvents.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

namespace Fuzz {

namespace {

// Plays scenes of world objects that share one small model. Seeds puts the model records in front
// of one group at a time, platforms, destructible or collectibles, and adds a script of events
// addressed to uids in that group. The groups do not refer to each other, but each one refers to
// the model block, so none can be seeded without it. Setup must hand the kinds to the scene before
// Run plays an input, since Play receives only bytes.
const Scene::Area kArea = {{"Platform", "BreakawayPlatform", "Springboard", "SimpleObjectJQ", "Destructible",
                            "HazardAsset", "HazardPlaced", "FloatingCollectible", "UIDModelReference",
                            "CollectibleSpawner", "TriggerJQ", "CheckPoint", "MovePoint"}};

// A one-joint model (0x81, its parts at the next nine uids) the objects
// wear, and its reference (0x90).
const char kModel[] =
    "blob 0x80 SkeletonBlob flags 1 skeleton joint 0 0 0\n"
    "blob 0x81 Model flags 1 skinnedmodel skeleton 0x80 joints 1 part 0 -0.5 -0.5 0.5 0.5 808080\n"
    "blob 0x90 UIDModelReference flags 1 record mia.modelPrototypeID=0x81\n";

// The three Platform records differ in motion.type, and each fills the group of fields that goes
// with its type: MP for 1, Teeter for 4 and ConvBelt for 3. Change the type and the group
// together. Platform 0x30 starts at point 0x31, whose connection leads to 0x34 at Pos[2]=4.
const char kPlatforms[] =
    "blob 0x31 MovePoint flags 1 record flags=1 Connections[0]=0x34\n"
    "blob 0x34 MovePoint flags 1 record Pos[2]=4 flags=1\n"
    "blob 0x30 Platform flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Scale[0]=1 ent.Scale[1]=1 \\\n"
    "    ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x81 \\\n"
    "    motion.type=1 motion.MP.StartingMovePoint=0x31 motion.MP.Speed=2\n"
    "blob 0x32 Platform flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Pos[0]=-2 ent.Scale[0]=1 \\\n"
    "    ent.Scale[1]=1 ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x81 motion.type=4 \\\n"
    "    motion.Teeter.MaxTilt=25 motion.Teeter.MaxIdleTilt=10 motion.Teeter.Speed=20 motion.Teeter.SpeedIdle=10\n"
    "blob 0x33 Platform flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Pos[0]=2 ent.Scale[0]=1 \\\n"
    "    ent.Scale[1]=1 ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x81 motion.type=3 \\\n"
    "    motion.ConvBelt.BeltSpeed=1.5 motion.ConvBelt.MotionAxis=2\n"
    "blob 0x38 BreakawayPlatform flags 1 record base.baseFlags=1 Pos[2]=10 Scale[0]=1 Scale[1]=1 Scale[2]=1 \\\n"
    "    ModelInstance.modelPrototypeID=0x81 AnimationType=1 BreakawayDelay=0.2 ReappearDelay=1 \\\n"
    "    Programmatic.Warning.WarningType=0 Programmatic.Break.Type=2 Programmatic.Break.Duration=1 \\\n"
    "    Programmatic.Appear.Type=4\n"
    "blob 0x39 Springboard flags 1 record base.baseFlags=1 Location[2]=18.5 Type=0 Angle=65 Size=1\n";

// The references run from object 0x70 to destructible 0x71, whose second state names the spawner
// 0x74. The script hits the object, not the destructible record.
const char kDestructible[] =
    "blob 0x71 Destructible flags 1 record HitPoints=100 DefaultDamageMultiplier=1 \\\n"
    "    States[0].Percent=50 States[0].ModelInstanceReference.modelPrototypeID=0x81 \\\n"
    "    States[1].Percent=100 States[1].CollectibleSpawner=0x74 States[1].ExplosionOffset[1]=0.5\n"
    "blob 0x70 SimpleObjectJQ flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Pos[2]=14 \\\n"
    "    ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x81 Destructible=0x71\n"
    "blob 0x74 CollectibleSpawner flags 1 record base.baseFlags=1\n";

// The collectible 0x51 reaches its model through item 0x50 and reference 0x90. Checkpoint 0x61
// depends on trigger 0x60, and the placed hazard on asset 0x62. The hazard's Transform is laid out
// in rows of four: 0, 5 and 10 are the diagonal, and 11 = 2 * 4 + 3 is the last entry of the third
// row, which places it at 15.2 along the third axis.
const char kCollectibles[] =
    "blob 0x50 InventoryItemAsset flags 1 record PickupModel=0x90 InventoryItemCount=1\n"
    "blob 0x51 FloatingCollectible flags 1 record InventoryItem=0x50 CollectDistance=1 Position[1]=0.5 \\\n"
    "    Position[2]=3 AutoRespawnInterval=2\n"
    "blob 0x60 TriggerJQ flags 1 record head.subtype=1 head.OneShot=1 head.Center[2]=4 head.Radius=0.4\n"
    "blob 0x61 CheckPoint flags 1 record base.baseFlags=1 index=1 triggerID=0x60\n"
    "blob 0x62 HazardAsset flags 1 record Shape.type=1 Shape.u._Cylinder.Radius=0.7 Shape.u._Cylinder.Height=2 \\\n"
    "    MovementSpeedMultiplier=1\n"
    "blob 0x63 HazardPlaced flags 1 record base.baseFlags=1 Transform[0]=1 Transform[5]=1 Transform[10]=1 \\\n"
    "    Transform[11]=15.2 HazardAsset=0x62\n";

}  // namespace

void Setup() { Scene::Start(kArea); }

void Run(const u8* data, std::size_t size) { Scene::Play(data, size); }

// The second script sends two hits before its reset, so the reset arrives at an object that has
// already been struck. Read as single-precision floats, the hit words are 50 and 100, against the
// destructible's HitPoints of 100.
std::vector<std::vector<u8>> Seeds() {
  using namespace zEntEvents;
  const std::string model = kModel;
  return {
      Scene::Seed(model + kPlatforms, {{1, 0x38, eEvent_Reset, 0}, {2, 0x30, eEvent_Disable, 0},
                                       {3, 0x30, eEvent_Enable, 0}, {4, 0x32, eEvent_DebugReset, 0}}),
      Scene::Seed(model + kDestructible,
                  {{1, 0x70, Hit, 0x42480000}, {3, 0x70, Hit, 0x42C80000}, {5, 0x70, eEvent_Reset, 0}}),
      Scene::Seed(model + kCollectibles, {{1, 0x51, eEvent_DebugReset, 0}, {2, 0x60, eEvent_Disable, 0},
                                          {3, 0x61, eEvent_Reset, 0}, {4, 0x63, eEvent_Disable, 0}}),
  };
}

}  // namespace Fuzz
