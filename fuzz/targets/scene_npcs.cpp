// NPCs in a scene (fuzz/SceneFuzz.h): templates with their character,
// combat and perception records and behaviour trees, the pooled NPCs, wall
// nets, direction markers, and spawners with their rule sets, rules and point
// filters; events switch spawners on and to rule sets, queue and kill their
// NPCs, and hit the NPCs.
#include "Core/x/xEvent.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/Scene/zEntEvents.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

namespace Fuzz {

namespace {

// Plays scenes in which a spawner is driven by scripted events. Setup gives Scene::Start the kinds
// listed here, and it has to come before Run, since Play is passed nothing but the input bytes.
// Seeds joins the shared NPC records with one of two spawner blocks and adds a script for each.
// The blocks depend on the shared records for the template 0x41A, the wall net 0x400 and the
// markers 0x430 and 0x431, and the scripts depend on the uids of both.
const Scene::Area kArea = {{"NPCTemplate", "NPC_Combat", "NPC_Perception", "BehaviorTree", "BehaviorSet",
                            "CharacterAssets", "NPCGeneric", "NPCSpawner", "NPCSpawnerRuleSet",
                            "NPCSpawnerRulePopulate", "NPCSpawnerRuleWave", "NPCSpawnerRuleQueue",
                            "NPCSpawnerSpawnPointFilter", "WallNet", "Direction", "CoverSpot"}};

// A template of a tree that follows what it perceives, three pooled NPCs
// and three markers on a wall net.
const char kNpcs[] =
    "blob 0x400 WallNet flags 1 wallnet vertex -3 0 8 vertex 3 0 8 vertex 3 0 15 vertex 3 0 22 vertex -3 0 22 \\\n"
    "    vertex -3 0 15 triangle 0 1 2 triangle 0 2 5 triangle 5 2 3 triangle 5 3 4 bound 0 6\n"
    "blob 0x410 SkeletonBlob flags 1 skeleton joint 0 0 0\n"
    "blob 0x450 Model flags 1 skinnedmodel skeleton 0x410 joints 1 part 0 -0.25 0 0.25 1.6 20C8D0 deep 0.4\n"
    "blob 0x408 NPC_Perception flags 1 record PerceptionTypes[0].Type=3 PerceptionTypes[0].MemoryTime=1 \\\n"
    "    PerceptionTypes[0].PerceptionNodes[0].Shape=0 PerceptionTypes[0].PerceptionNodes[0].Sphere.Radius=12 \\\n"
    "    PerceptionTypes[0].PerceptionNodes[0].HysteresisRatio=1\n"
    "blob 0x409 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x450 DefaultPerception=0x408 \\\n"
    "    AnimationRetargetingScale=1\n"
    "blob 0x40A NPC_Combat flags 1 record HitPoints=20\n"
    "blob 0x418 BehaviorTree flags 1 record id=0x418 ValidTree=1 sequenceNodes[0].base.id=1 \\\n"
    "    conditionNodes[0].base.id=3 conditionNodes[0].conditionType=1 \\\n"
    "    conditionNodes[0].condition:Condition_NPC_CheckPerceptionTarget= \\\n"
    "    actionNodes[0].base.id=4 actionNodes[0].base.order=1 \\\n"
    "    actionNodes[0].action:Action_NPC_Follow.PointOfInterest.type=0 \\\n"
    "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MoveType=8 \\\n"
    "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxSpeed=4 \\\n"
    "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxAcceleration=20 \\\n"
    "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.Arrive=1 \\\n"
    "    edges[0].b=1 edges[1].a=1 edges[1].b=3 edges[2].a=1 edges[2].b=4\n"
    "blob 0x419 BehaviorSet flags 1 record RootBehavior=0x418\n"
    "blob 0x41A NPCTemplate flags 1 record ChrAssetID=0x409 BehaviorSet=0x419 CombatAsset=0x40A ModelScaleMult=1\n"
    "blob 0x420 NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x400 EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 \\\n"
    "    EntAsset.Scale[2]=1\n"
    "blob 0x421 NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x400 EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 \\\n"
    "    EntAsset.Scale[2]=1\n"
    "blob 0x428 Group flags 1 record maxDynamicSize=-1 items[0]=0x420 items[1]=0x421\n"
    "blob 0x429 UIDReference flags 1 record nameHash=hash:NPC_Pool_Group_Ref aid=0x428\n"
    "blob 0x430 Direction flags 1 record location[0]=-1.2 location[2]=16 direction.yaw=3.1416\n"
    "blob 0x431 Direction flags 1 record location[0]=1.2 location[2]=16 direction.yaw=3.1416\n";

// A spawner run by waves, two of them with two NPCs each. Rule set 0x439 names rule 0x438 for
// single player and multiplayer alike, so the number of players does not change which rule is
// chosen. The spawner record names no rule set; the script has to pass 0x439 in an event.
const char kWave[] =
    "blob 0x438 NPCSpawnerRuleWave flags 1 record rule.NPCs[0].NPCTemplate=0x41A rule.NPCs[0].Probability=1 \\\n"
    "    rule.NPCs[0].MaxActive=3 MaxWaves=2 NPCsPerWave=2 MinNPCsPerWave=0 WaveDelay=0.05 SpawnDelay=0.02\n"
    "blob 0x439 NPCSpawnerRuleSet flags 1 record SinglePlayerRule=0x438 MultiPlayerRule=0x438\n"
    "blob 0x440 NPCSpawner flags 1 record LODSettings.LODType=0 LODSettings.LODTypeTopDown=0 \\\n"
    "    SpawnPoints[0].SpawnPoint=0x430 SpawnPoints[1].SpawnPoint=0x431 WallNet=0x400\n";

// An alternative to the wave block, not an addition: it reuses the uids 0x438, 0x439 and 0x440, so
// a seed should take only one of the two. Rule 0x438 populates here, with limits of four spawned
// and two active, while 0x43A works from a queue and can be reached directly or through rule set
// 0x43B. Only the second spawn point carries the filter 0x43C, which lists the same template the
// rules spawn.
const char kPopulateAndQueue[] =
    "blob 0x438 NPCSpawnerRulePopulate flags 1 record rule.NPCs[0].NPCTemplate=0x41A rule.NPCs[0].Probability=1 \\\n"
    "    rule.NPCs[0].MaxActive=3 MaxSpawned=4 MaxActive=2 SpawnDelay=0.02 SpawnDelayMax=0.05\n"
    "blob 0x43A NPCSpawnerRuleQueue flags 1 record rule.NPCs[0].NPCTemplate=0x41A rule.NPCs[0].Probability=1 \\\n"
    "    rule.NPCs[0].MaxActive=3 SpawnDelay=0.01\n"
    "blob 0x439 NPCSpawnerRuleSet flags 1 record SinglePlayerRule=0x438 MultiPlayerRule=0x438\n"
    "blob 0x43B NPCSpawnerRuleSet flags 1 record SinglePlayerRule=0x43A MultiPlayerRule=0x43A\n"
    "blob 0x43C NPCSpawnerSpawnPointFilter flags 1 record NPCs[0]=0x41A\n"
    "blob 0x440 NPCSpawner flags 1 record LODSettings.LODType=0 LODSettings.LODTypeTopDown=0 \\\n"
    "    SpawnPoints[0].SpawnPoint=0x430 SpawnPoints[1].SpawnPoint=0x431 SpawnPoints[1].SpawnFilter=0x43C \\\n"
    "    WallNet=0x400\n";

}  // namespace

void Setup() { Scene::Start(kArea); }

void Run(const u8* data, std::size_t size) { Scene::Play(data, size); }

// The first script sets the rule set in frame 0 and sends OnOff in frame 1, then hits pooled NPC
// 0x420 and kills what was spawned. The second moves from rule set 0x439 to rule 0x43A in frame 2,
// so that QueueIncrement in frame 3 comes after the queue rule was set, and then goes on to rule
// set 0x43B. Both leave KillAllSpawned to the end, after the frames in which NPCs can appear.
std::vector<std::vector<u8>> Seeds() {
  using namespace zNPCSpawnerEvents;
  // A std::string, because two character arrays cannot be joined with +.
  const std::string npcs = kNpcs;
  return {
      Scene::Seed(npcs + kWave, {{0, 0x440, SetRuleSet, 0, 0x439}, {1, 0x440, OnOff, 0x01000000},
                                 {4, 0x420, zEntEvents::Hit, 0x41200000}, {6, 0x440, KillAllSpawned}}),
      Scene::Seed(npcs + kPopulateAndQueue,
                  {{0, 0x440, SetRuleSet, 0, 0x439}, {2, 0x440, SetRule, 0, 0x43A}, {3, 0x440, QueueIncrement, 0x00030000},
                   {5, 0x440, SetRuleSet, 0, 0x43B}, {7, 0x440, KillAllSpawned}}),
  };
}

}  // namespace Fuzz
