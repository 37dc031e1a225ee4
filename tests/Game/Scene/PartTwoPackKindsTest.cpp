// Every kind a pack's factories make, streamed into a running scene as an
// exercise's part-two pack and streamed out again between exercises: the
// custom session's own loader brings the pack in while the scene runs and
// adds its objects to the scene, the objects that can be are set to work
// and seen at work (a platform riding its move points, a trigger holding
// it, NPCs spawned and walking, a camera transition in flight that a blend
// reads, a state sound looping for its owner in the pack, a one-liner of the
// pack's sound bank spoken by an entity of the pack, voice-over queues
// speaking across the pack's edge), and then the
// loader lets the pack go with those objects still at work. The scene runs
// on: nothing the pack brought is read again (the sanitizer's stage reports
// any read of freed memory), every handle the pack brought is gone, and
// what the removal must undo is undone (the scene's lists, the trees'
// depot, the sounds, the camera's blends, the exercise's part-two pointers).
//
// One table row per kind: the kinds in kActive with a record of their own,
// what sets them going, what shows them at work and what shows they let go;
// every other kind with a create routine gets a record of its declaration
// with nothing set, or the blob line of kBlobs where its bytes are not a
// declaration's.
#include "Core/x/xAnimFX.h"
#include "Core/x/xEntMotion.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQEntity.h"
#include "Core/x/xMovePoint.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Camera/zCam.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zTriggerEntity.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/Sound/zVOQueue.h"
#include "Game/World/zPlatform.h"
#include "Platform/FMOD/FMODHost.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xString.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tools/DiscDescription.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace part_two_pack_kinds_test {
namespace {

constexpr char kPartTwo[] = "jorv/levels/px01";
constexpr u64 kExercise = 0x10;      // its part two is in the pack
constexpr u64 kPlainExercise = 0x11;  // played next: no part two
constexpr u64 kPart2 = 0x2000;
constexpr u64 kFirstGeneric = 0x3000;
constexpr float kDt = 1.0f / 60;

// The scene: the two exercises the session plays; a camera that takes
// viewport 0 as the scene begins (the flights of the pack's transition start
// from it); the ground the NPCs walk on and the NPC pool the pack's spawner draws from (the scene's pool is
// bound as the scene is set up); a sound project, its bank and a
// multi-instance sound the pack's owners play (a 3-D loop, "hum", which
// follows its owner), one a speaker of the pack says (a line of 4 s,
// "line") and a voice-over line ("vo", 4 s); a character that speaks lines
// of the pack's.
const char kScene[] =
    "pack packs/Levels.PAK\n"
    "domain jorv/levels/lv01 uid 2\n"
    "parcel P\ntable\n"
    "blob 0x10 Exercise flags 1 record base.baseFlags=3 \"DisplayName=Streamed\" Goal=1 \\\n"
    "    Intensity[0].Time=60 Part2=0x2000 \"Part2Scene=jorv/levels/px01\"\n"
    "blob 0x11 Exercise flags 1 record base.baseFlags=3 \"DisplayName=Plain\" Goal=1 Intensity[0].Time=60\n"
    "blob 0x50 Camera flags 1 record TargetMode=0 pos[1]=2 pos[2]=-6 fov=45 trans_time=0 \\\n"
    "    EventLinksNew.EventLinksArray[0].srcEvent=0xD576CA21 EventLinksNew.EventLinksArray[0].dstEvent=0x8CEBAE88 \\\n"
    "    EventLinksNew.EventLinksArray[0].dstAssetID=0x50\n"
    "blob 0x40 WallNet flags 1 wallnet vertex -3 0 -2 vertex 3 0 -2 vertex 3 0 26 vertex -3 0 26 \\\n"
    "    triangle 0 1 2 triangle 0 2 3 bound 0 4\n"
    "blob 0x46 NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x40 EntAsset.Scale[0]=1 \\\n"
    "    EntAsset.Scale[1]=1 EntAsset.Scale[2]=1\n"
    "blob 0x47 NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x40 EntAsset.Scale[0]=1 \\\n"
    "    EntAsset.Scale[1]=1 EntAsset.Scale[2]=1\n"
    "blob 0x48 Group flags 1 record maxDynamicSize=-1 items[0]=0x46 items[1]=0x47\n"
    "blob 0x49 UIDReference flags 1 record nameHash=hash:NPC_Pool_Group_Ref aid=0x48\n"
    "soundproject media/EN_US/PXS.fev PXS group px event hum length 400 loop 3d 50 event line length 4000 \\\n"
    "    event vo length 4000\n"
    "blob 0x30 SoundBankWrap flags 1 record file=PXS.fdp simpleEventPoolSize=4\n"
    "blob 0x31 SoundFXMultiple flags 1 record source.sourceString=PXS.fdp source.indices[0]=2 \\\n"
    "    source.indices[1]=0 source.indices[2]=0\n"
    "blob 0x32 SoundFXMultiple flags 1 record source.sourceString=PXS.fdp source.indices[0]=2 \\\n"
    "    source.indices[1]=0 source.indices[2]=2\n"
    "blob 0x60 MovePoint flags 1 record Pos[0]=4 flags=1 Connections[0]=0x61\n"
    "blob 0x61 MovePoint flags 1 record Pos[0]=4 Pos[2]=40 flags=1\n"
    "blob 0x62 Platform flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Scale[0]=1 ent.Scale[1]=1 \\\n"
    "    ent.Scale[2]=1 ent.Pos[0]=4 motion.type=1 motion.MP.StartingMovePoint=0x60 motion.MP.Speed=2\n"
    "blob 0x6F SkeletonBlob flags 1 skeleton joint 0 0 0\n"
    "blob 0x70 Model flags 1 skinnedmodel skeleton 0x6F joints 1 part 0 -0.25 0 0.25 1.6 20C8D0 deep 0.4\n"
    "blob 0x4D CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x70 AnimationRetargetingScale=1\n"
    "blob 0x4E NPCTemplate flags 1 record ChrAssetID=0x4D ModelScaleMult=1\n"
    "blob 0x4A NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x40 NPCTemplate=0x4E EntAsset.Pos[0]=2 \\\n"
    "    EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1\n";

constexpr u64 kPool[] = {0x46, 0x47};
constexpr u64 kSceneHum = 0x31;
constexpr u64 kPlatform = 0x2010, kTrigger = 0x2020, kTransition = 0x2030, kTree = 0x2043, kSpawner = 0x204E;
constexpr u64 kPackHum = 0x2051, kSceneLine = 0x2052, kPackLine = 0x2053;
constexpr u64 kSceneStart = 0x60, kScenePoint = 0x61, kScenePlatform = 0x62, kPackPoint = 0x2013;
constexpr u64 kSceneVO = 0x32, kSceneSpeaker = 0x4A, kPackVO = 0x2054, kPackSpeaker = 0x2055;

// What a row saw at work, for its checks after the pack went.
struct Seen {
  const void* transition = nullptr;  // the transition's address, for the blends
  const void* point = nullptr;       // the pack's move point's, for the scene's links
  xVec3 platformAt{};                // where the scene's platform stood once the pack went
  std::vector<u64> spawned;          // the NPCs the spawner brought
};

// A kind made active: its blob lines (uids from 0x2000), what sets it going
// once the pack is in, what shows it at work before the pack goes ("" when
// it is) and what shows it let go once the pack went and frames ran.
struct Active {
  const char* kind;  // the type-table row's name the row stands for
  const char* blobs;
  void (*start)();
  std::string (*atWork)(Seen&);
  std::string (*letGo)(const Seen&);
};

template <class T>
T* Find(u64 uid) {
  return dynamic_cast<T*>(zSceneFindObject(uid));
}

// Sends the event with its parameters: u32 words and u64 pairs.
void Send(u64 to, u32 event, std::initializer_list<u32> words = {}) {
  xBase* o = zSceneFindObject(to);
  if (!o) return;
  Vuva::EventAny p(32);
  u32 at = 0;
  for (u32 w : words) {
    p.SetU32(at, w);
    at += 4;
  }
  zEntEvent(o, o, event, &p);
}

std::string Ok(bool ok, const char* why) { return ok ? "" : why; }

// The blends of every viewport that still name the transition.
bool ABlendNames(const void* transition) {
  for (int i = 0; i < zViewportNS::kViewportCount; ++i)
    if (zCam* group = zViewportGetCamera(i))
      for (xCamBlend* blend : group->blend_cam)
        if (blend && static_cast<const void*>(blend->transition) == transition) return true;
  return false;
}

// Whether the one-liner system has the line sounding; how many sound.
bool Sounding(u64 line) {
  for (const zOneLinerSystem::OneLinerEntry& e : zOneLinerSystem::oneLinerEntries)
    if (e.isActive && e.oneLiner && e.oneLiner->id == line) return true;
  return false;
}
int LinesSounding() {
  int n = 0;
  for (const zOneLinerSystem::OneLinerEntry& e : zOneLinerSystem::oneLinerEntries) n += e.isActive;
  return n;
}
// A line row: the line sent "Play OneLiner", seen sounding, and no line
// sounding once the pack went.
template <u64 kLine>
void PlayLine() {
  Send(kLine, zOneLiner::kEventPlayOneLiner);
}
template <u64 kLine>
std::string LineSounds(Seen&) {
  return Ok(Sounding(kLine), "the line does not sound");
}
std::string NoLineSounds(const Seen&) { return Ok(LinesSounding() == 0, "a line still sounds"); }

// A character's voice-over queue: the line it says, through which sound
// object, and the line waiting after it.
zVOQueue* QueueOf(u64 speaker) {
  auto* npc = Find<zNPCGeneric>(speaker);
  return npc ? &npc->voQueue : nullptr;
}
// The queue says the line (its sound started for the speaker, the kit's
// start report heard) with the other line waiting.
std::string Says(u64 speaker, u32 line, u64 sound) {
  const zVOQueue* q = QueueOf(speaker);
  auto* s = Find<zSoundFXMultiple>(sound);
  if (!q || !s) return "no speaker or no sound";
  if (!q->IsPlayingVO(line) || !s->IsPlaying(speaker)) return "the line does not sound";
  if (q->State() == zVOQueue::eVO_WaitForStartCB) return "the kit never reported the line started";
  return Ok(q->GetEntryCount() == 1, "the second line does not wait");
}

// A row whose leaving the checks of every row show (its handles gone, the
// scene's lists back, nothing of it read again).
std::string LeftToTheCommonChecks(const Seen&) { return ""; }

const Active kActive[] = {
    {"Exercise2", "blob 0x2000 Exercise2 flags 1 record Part1=0x10\n", [] {},
     [](Seen&) {
       auto* exercise = Find<zExercise>(0x10);
       return Ok(exercise && exercise->exercise2[0] == zSceneFindObject(0x2000), "the exercise found its part two");
     },
     [](const Seen&) {
       auto* exercise = Find<zExercise>(0x10);
       return Ok(exercise && exercise->exercise2[0] == nullptr, "the exercise still points at its part two");
     }},
    // A platform riding from one move point to the other at 2 m/s from its
    // set-up (a platform runs unless told not to).
    {"Platform",
     "blob 0x2011 MovePoint flags 1 record flags=1 Connections[0]=0x2012\n"
     "blob 0x2012 MovePoint flags 1 record Pos[2]=24 flags=1\n"
     "blob 0x2010 Platform flags 1 record ent.base.baseFlags=1 ent.flags=1 ent.Scale[0]=1 ent.Scale[1]=1 \\\n"
     "    ent.Scale[2]=1 motion.type=1 motion.MP.StartingMovePoint=0x2011 motion.MP.Speed=2\n",
     [] {},
     [](Seen&) {
       auto* p = Find<zPlatform>(kPlatform);
       return Ok(p && p->GetMat()->pos.z > 0.5f, "the platform has not moved");
     },
     &LeftToTheCommonChecks},
    // A point of the pack that leads to a point of the scene (which counts
    // it among its parents, after the scene's point before it), and the
    // scene's platform sent towards it on its way between the scene's
    // points; a character of the scene told to make for it, its
    // blackboard's target the point. The pack goes: the scene's point has
    // its parent of before alone, the platform stops where it stands, the
    // character and its blackboard name no point.
    {"MovePoint", "blob 0x2013 MovePoint flags 1 record Pos[0]=4 Pos[2]=-30 flags=1 Connections[0]=0x61\n",
     [] {
       Vuva::EventAny p(32);
       p.SetU64(0, kPackPoint);
       zEntEvent(zSceneFindObject(kScenePlatform), zSceneFindObject(kScenePlatform), xStrHash("SetNewMovePoint"), &p);
       if (auto* npc = Find<zNPCGeneric>(kSceneSpeaker)) {
         npc->Spawn(false, false, false);  // brought out: its components and blackboard set up
         zEntEvent(npc, npc, xStrHash("NPC Set Move Point"), &p);
         if (npc->btClient) npc->btClient->blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, Find<xMovePoint>(kPackPoint));
       }
     },
     [](Seen& seen) {
       auto* point = Find<xMovePoint>(kPackPoint);
       auto* scenePoint = Find<xMovePoint>(kScenePoint);
       auto* platform = Find<zPlatform>(kScenePlatform);
       seen.point = point;
       if (!point || !scenePoint || !platform) return std::string("a point or the platform is missing");
       if (point->GetFirstChild() != scenePoint || scenePoint->GetParent(1) != point)
         return std::string("the pack's point and the scene's are not linked");
       if (platform->motion.mp.speed_data.dest != point || xEntMotionIsStopped(&platform->motion))
         return std::string("the scene's platform is not on its way to the pack's point");
       auto* npc = Find<zNPCGeneric>(kSceneSpeaker);
       xMovePoint* target = nullptr;
       if (!npc || npc->npcMovePoint != point || !npc->btClient ||
           !npc->btClient->blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, target) || target != point)
         return std::string("the scene's character does not make for the pack's point");
       return std::string();
     },
     [](const Seen& seen) {
       auto* scenePoint = Find<xMovePoint>(kScenePoint);
       auto* platform = Find<zPlatform>(kScenePlatform);
       if (!scenePoint || !platform) return std::string("the scene's point or platform went");
       for (u32 i = 0; i < scenePoint->oldParents; ++i)
         if (scenePoint->GetParent(i) == seen.point) return std::string("the scene's point still names the pack's");
       if (scenePoint->numParents != 1 || scenePoint->oldParents != 1 ||
           scenePoint->GetFirstParent() != Find<xMovePoint>(kSceneStart))
         return std::string("the scene's point has not its parent of before alone");
       const MovePointData& d = platform->motion.mp.speed_data;
       if (d.dest == seen.point || d.src == seen.point || platform->src == seen.point)
         return std::string("the scene's platform still names the pack's point");
       const xVec3 at = platform->GetPosition();
       if (at.x != seen.platformAt.x || at.z != seen.platformAt.z) return std::string("the scene's platform did not stop");
       auto* npc = Find<zNPCGeneric>(kSceneSpeaker);
       xMovePoint* target = nullptr;
       return Ok(npc && npc->npcMovePoint == nullptr && npc->btClient &&
                     npc->btClient->blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, target) && target == nullptr,
                 "the scene's character still names the pack's point");
     }},
    // A trigger around the platform's way that holds it while it passes.
    {"TriggerEnt",
     "blob 0x2020 TriggerEnt flags 1 record head.subtype=1 head.Center[2]=1 head.Radius=3 \\\n"
     "    Entities[0]=0x2010\n",
     [] {},
     [](Seen&) {
       auto* t = Find<zTriggerEntity>(kTrigger);
       return Ok(t && t->numberOfBaseStatus > 0 && t->baseStatus[0].isInside, "the trigger holds nothing");
     },
     &LeftToTheCommonChecks},
    // A camera transition of 2 s to viewport 0's follow camera, begun.
    {"transition_time", "blob 0x2030 transition_time flags 1 record mType=0 destType=1 Time.mTime=2\n",
     [] { Send(kTransition, kEventCameraTransitionBegin, {1}); },
     [](Seen& seen) {
       auto* t = Find<xCamTransition>(kTransition);
       seen.transition = t;
       return Ok(t && ABlendNames(t), "no blend reads the transition in flight");
     },
     [](const Seen& seen) {
       return Ok(!ABlendNames(seen.transition), "a blend still names the transition that went");
     }},
    // Two NPCs of the scene's pool the spawner's wave brings, following
    // the platform over the scene's wall net.
    {"NPCSpawner",
     "blob 0x2041 NPC_Perception flags 1 record PerceptionTypes[0].Type=3 PerceptionTypes[0].MemoryTime=1 \\\n"
     "    PerceptionTypes[0].PerceptionNodes[0].Shape=0 PerceptionTypes[0].PerceptionNodes[0].Sphere.Radius=40 \\\n"
     "    PerceptionTypes[0].PerceptionNodes[0].HysteresisRatio=1\n"
     "blob 0x205F SkeletonBlob flags 1 skeleton joint 0 0 0\n"
     "blob 0x2060 Model flags 1 skinnedmodel skeleton 0x205F joints 1 part 0 -0.25 0 0.25 1.6 20C8D0 deep 0.4\n"
     "blob 0x2042 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x2060 DefaultPerception=0x2041 \\\n"
     "    AnimationRetargetingScale=1\n"
     "blob 0x2043 BehaviorTree flags 1 record id=0x2043 ValidTree=1 sequenceNodes[0].base.id=1 \\\n"
     "    actionNodes[0].base.id=2 actionNodes[0].base.order=0 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.PointOfInterest.type=0 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.UsePathFinding=1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MoveType=8 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxSpeed=4 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxAcceleration=20 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.TurningRadius=-1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.TurnSpring=-1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxDrunkenAngle=-1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.MaxDrunkenAngleChange=-1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.DrunkenTaperDistance=-1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.Arrive=1 \\\n"
     "    actionNodes[0].action:Action_NPC_Follow.MoveTo.MovementData.ArriveTolerance=0.6 \\\n"
     "    edges[0].b=1 edges[1].a=1 edges[1].b=2\n"
     "blob 0x2044 BehaviorSet flags 1 record RootBehavior=0x2043\n"
     "blob 0x2045 NPCTemplate flags 1 record ChrAssetID=0x2042 BehaviorSet=0x2044 ModelScaleMult=1\n"
     "blob 0x204A Direction flags 1 record location[0]=-1.2 location[2]=16 direction.yaw=3.1416\n"
     "blob 0x204B Direction flags 1 record location[0]=1.2 location[2]=16 direction.yaw=3.1416\n"
     "blob 0x204C NPCSpawnerRuleWave flags 1 record rule.NPCs[0].NPCTemplate=0x2045 rule.NPCs[0].Probability=1 \\\n"
     "    rule.NPCs[0].MaxActive=2 MaxWaves=1 NPCsPerWave=2 MinNPCsPerWave=0\n"
     "blob 0x204D NPCSpawnerRuleSet flags 1 record SinglePlayerRule=0x204C MultiPlayerRule=0x204C\n"
     "blob 0x204E NPCSpawner flags 1 record LODSettings.LODType=0 LODSettings.LODTypeTopDown=0 \\\n"
     "    SpawnPoints[0].SpawnPoint=0x204A SpawnPoints[1].SpawnPoint=0x204B WallNet=0x40\n",
     [] { Send(kSpawner, 0x8BBE4867, {0, 0x204D, 0}); },
     [](Seen& seen) {
       seen.spawned.clear();
       bool moving = false;
       for (u64 uid : kPool)
         if (auto* npc = Find<zNPCGeneric>(uid); npc && npc->present) {
           seen.spawned.push_back(uid);
           const xVec3& at = npc->GetPosition();
           moving = moving || at.z < 15.9f;  // spawned at z 16, walking after the platform
         }
       return Ok(seen.spawned.size() == 2 && moving, "the spawner's wave is not out and walking");
     },
     [](const Seen& seen) {
       for (u64 uid : seen.spawned)
         if (auto* npc = Find<zNPCGeneric>(uid); !npc || npc->present || npc->IsActivated())
           return std::string("an NPC the spawner brought out is still out");
       return std::string();
     }},
    // The pack's sound bank (a project of its own: a loop and a line of
    // 4 s) and a voice-over line of it that the platform speaks: the bank
    // goes while the line sounds.
    {"SoundBankWrap",
     "soundproject media/EN_US/PXT.fev PXT group px event hum length 400 loop 3d 50 event line length 4000 \\\n"
     "    event vo length 4000\n"
     "blob 0x2050 SoundBankWrap flags 1 record file=PXT.fdp simpleEventPoolSize=4\n"
     "blob 0x2053 zOneLiner flags 1 record Priority=1 OneLinerType.type=2 \\\n"
     "    OneLinerType.NonPlayerOneLiner.SoundSource.sourceString=PXT.fdp \\\n"
     "    OneLinerType.NonPlayerOneLiner.SoundSource.indices[0]=2 \\\n"
     "    OneLinerType.NonPlayerOneLiner.SoundSource.indices[1]=0 \\\n"
     "    OneLinerType.NonPlayerOneLiner.SoundSource.indices[2]=1 OneLinerType.NonPlayerOneLiner.Speaker=0x2010\n",
     &PlayLine<kPackLine>, &LineSounds<kPackLine>, &NoLineSounds},
    // A line of the scene's bank placed by the pack (an ambient line at
    // the platform's start): the line goes while its sound plays on.
    {"zOneLiner",
     "blob 0x2052 zOneLiner flags 1 record Priority=1 OneLinerType.type=3 \\\n"
     "    OneLinerType.AmbientOneLiner.SoundSource.sourceString=PXS.fdp \\\n"
     "    OneLinerType.AmbientOneLiner.SoundSource.indices[0]=2 OneLinerType.AmbientOneLiner.SoundSource.indices[1]=0 \\\n"
     "    OneLinerType.AmbientOneLiner.SoundSource.indices[2]=1\n",
     &PlayLine<kSceneLine>, &LineSounds<kSceneLine>, &NoLineSounds},
    // Voice-over queues speaking across the pack's edge: a character of
    // the scene says a line of the pack's sound object with another of it
    // waiting, and a character of the pack says a line of the scene's with
    // one of the pack's waiting. The pack goes: the scene's character's
    // line stops, its waiting line is dropped and the kit reaches its queue
    // no more; the scene's sound keeps no instance for the pack's character.
    {"NPCGeneric",
     "blob 0x2054 SoundFXMultiple flags 1 record source.sourceString=PXT.fdp source.indices[0]=2 \\\n"
     "    source.indices[1]=0 source.indices[2]=2\n"
     "blob 0x2055 NPCGeneric flags 1 record EnemyFlags=1 WallNet=0x40 NPCTemplate=0x4E EntAsset.Scale[0]=1 \\\n"
     "    EntAsset.Scale[1]=1 EntAsset.Scale[2]=1 EntAsset.Pos[2]=4\n",
     [] {
       zSoundFXMultiple* packLine = Find<zSoundFXMultiple>(kPackVO);
       zSoundFXMultiple* sceneLine = Find<zSoundFXMultiple>(kSceneVO);
       if (zVOQueue* q = QueueOf(kSceneSpeaker)) {
         q->AddEntry(1, packLine, 1, 0.0f, false);
         q->AddEntry(2, packLine, 1, 0.0f, false);
       }
       if (zVOQueue* q = QueueOf(kPackSpeaker)) {
         q->AddEntry(3, sceneLine, 1, 0.0f, false);
         q->AddEntry(4, packLine, 1, 0.0f, false);
       }
     },
     [](Seen&) {
       const std::string scene = Says(kSceneSpeaker, 1, kPackVO), pack = Says(kPackSpeaker, 3, kSceneVO);
       return scene.empty() && pack.empty() ? "" : "the scene's character: " + scene + "; the pack's: " + pack;
     },
     [](const Seen&) {
       const zVOQueue* q = QueueOf(kSceneSpeaker);
       if (!q) return std::string("the scene's character went");
       if (q->IsPlaying() || q->GetEntryCount() != 0) return std::string("the scene's character still holds a line");
       if (zSoundFollower::Live<zVOQueue>(q)) return std::string("the kit still reaches the queue");
       auto* sceneLine = Find<zSoundFXMultiple>(kSceneVO);
       return Ok(sceneLine && !sceneLine->IsPlaying(kPackSpeaker) && sceneLine->zsam.GetEvent(kPackSpeaker) == nullptr,
                 "the scene's line still sounds for the pack's character");
     }},
    // A state of the platform's entered: the pack's loop and the scene's
    // loop play for it where it is.
    {"SoundFXMultiple",
     "blob 0x2051 SoundFXMultiple flags 1 record source.sourceString=PXT.fdp source.indices[0]=2 \\\n"
     "    source.indices[1]=0 source.indices[2]=0\n",
     [] {
       for (u64 sound : {kPackHum, kSceneHum}) xAnimSendSoundEvent(zSceneFindObject(kPlatform), sound, eSendEvent_Play);
     },
     [](Seen&) {
       auto* pack = Find<zSoundFXMultiple>(kPackHum);
       auto* scene = Find<zSoundFXMultiple>(kSceneHum);
       return Ok(pack && scene && pack->IsPlaying(kPlatform) && scene->IsPlaying(kPlatform),
                 "the loops do not play for the platform");
     },
     [](const Seen&) {
       auto* scene = Find<zSoundFXMultiple>(kSceneHum);
       return Ok(scene && !scene->IsPlaying(kPlatform) && scene->zsam.GetEvent(kPlatform) == nullptr,
                 "the scene's loop still plays for the platform that went");
     }},
};

// The kinds whose bytes are a blob of their own: a line each (uid first).
#define PX_ZEROS " flags 1 hex 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
const std::map<std::string, std::string> kBlobs = {
    {"SkeletonBlob", "SkeletonBlob flags 1 skeleton joint 0 0 0"},
    {"Curve", "Curve flags 1 curve 0 0 0 0 0 24"},
    {"Texture", "Texture flags 1 texture 4 4 FFFFFFFF"},
    {"WallNet", "WallNet flags 1 wallnet vertex -1 0 -1 vertex 1 0 -1 vertex 1 0 1 triangle 0 1 2 bound 0 3"},
    {"RawBlob", "RawBlob flags 1 text \"raw\""},
    {"ComboAnimBlob", "ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 1"},
    {"ScaleformBlob", "ScaleformBlob flags 1 movie kinds.swf"},
    {"StringsAsset", "StringsAsset flags 1 strings \"PX_ONE=One\""},
    {"Material", "GenericShader flags 1 textprototype 0x1F00"},
    // Kinds whose objects read nothing of their bytes, or refuse what they
    // cannot read: zero bytes.
    {"GestureBlob", "GestureBlob" PX_ZEROS},
    {"NuiSpeechGrammarBlob", "NuiSpeechGrammarBlob" PX_ZEROS},
    {"FontAssetBlob", "FontAssetBlob" PX_ZEROS},
    {"DTRMovieSettings", "DTRMovieSettings flags 1 record \"MovieName=px01.thp\""},
    {"ExerciseProgram", "ExerciseProgram flags 1 record ProgramLength=5 Intensity=1"},
    {"SSAOSettings", "SSAOSettings" PX_ZEROS},
    {"ToonSettings", "ToonSettings" PX_ZEROS},
    {"RVLFaceLib", "RVLFaceLib" PX_ZEROS},
    {"ConsoleCommand", "ConsoleCommand" PX_ZEROS},
    {"Scene", "Scene" PX_ZEROS},
    {"Locator", "Locator flags 1 hex 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
};

std::string Hex(u64 v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

// Whether the writer takes a record of the kind with nothing set (a kind
// whose record must hold something is given its line in kBlobs).
bool EmptyRecordWrites(const char* kind) {
  Tools::DiscRecipe disc;
  std::string error;
  try {
    return Tools::ParseDiscDescription(std::string("pack p.pak\ndomain x/y uid 9\nparcel P\ntable\nblob 0x1 ") + kind +
                                           " flags 1 record\n",
                                       "kind.txt", disc, &error);
  } catch (const std::exception&) {
    std::printf("ROWLESS %s\n", kind);
    return false;
  }
}

// Kinds the table cannot place in a pack of its own.
const std::set<std::string> kNotPlaced = {};

struct Generic {
  u64 uid;
  unsigned tid;
};

// The part-two pack: the active rows, then one record of every other kind
// with a create routine.
std::string PartTwoPack(std::vector<Generic>* generics) {
  std::set<std::string> active;
  std::string text = std::string("pack packs/px01.pak\ndomain ") + kPartTwo + " uid 3\nparcel P\ntable\n" +
                     "blob 0x1F00 Texture flags 1 texture 4 4 FFFFFFFF\n";
  for (const Active& a : kActive) {
    text += a.blobs;
    active.insert(a.kind);
  }
  u64 uid = kFirstGeneric;
  for (unsigned t = 0; t < Util::g_rttidMaxType; ++t) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[t];
    if (!d.createCB || active.count(d.tidName) || kNotPlaced.count(d.tidName)) continue;
    const auto blob = kBlobs.find(d.tidName);
    if (blob != kBlobs.end()) {
      text += "blob " + Hex(uid) + " " + blob->second + "\n";
    } else if (Schema::FindDeclaration(d.wmlType) && EmptyRecordWrites(d.tidName)) {
      text += "blob " + Hex(uid) + " " + d.tidName + " flags 1 record\n";
    } else {
      continue;  // reported by the test: a kind the table does not place
    }
    generics->push_back({uid, t});
    uid += 0x10;  // a blob line may write more than one blob
  }
  return text;
}

class PartTwoPackKinds : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return Disc().packs.at(0); }
  std::vector<Tools::PackRecipe> DiscPacks() const override { return Disc().packs; }
  void SetUp() override {
    Util::RTTID_TableInit();
    PackedScene::SetUp();
    for (const Tools::DiscRecipe::File& f : Disc().files) WriteDiscFile(f.to, f.bytes);
    Memory::CreateThreadStack(256 * 1024);
    // The services and steps the program's entry registers, the sound
    // module started as the program's start-up starts it.
    zGameRegisterSteps();
    zAIRegisterServices();
    zPlayerRegisterServices();
    zJORVRegisterServices();
    zSoundRegisterServices();
    zMainRegisterAreas();
    Platform::AudioKit::Reset();
    GlobalGetSoundModule().ResetForTests();
    globals.NoSoundFX = false;
    GlobalGetSoundModule().RenderStartup(2);
    zViewportResetForTests();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
    zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  }
  void TearDown() override {
    if (globals.sceneCur) zGameExit();
    PackedScene::TearDown();
    GlobalGetSoundModule().ResetForTests();
    Platform::AudioKit::Reset();
    globals.NoSoundFX = true;
    xAnimSetSoundObjects(nullptr);
    xJQEntitySetLeavesHook(nullptr);
    Memory::DestroyThreadStack();
  }

  Tools::DiscRecipe Disc() const {
    Tools::DiscRecipe disc;
    std::string error;
    generics.clear();
    const std::string text = std::string(kScene) + PartTwoPack(&generics);
    EXPECT_TRUE(Tools::ParseDiscDescription(text, "part-two.txt", disc, &error)) << error;
    return disc;
  }

  static void Frame() {
    ++Globals::updateFrameNumber;
    zSceneUpdate(kDt);
    zViewportUpdate(kDt);
    World::g_modelUpdateDefault.DoUpdate();
    zNPCEntity_UpdateModels();
    GlobalGetSoundModule().Update(2);
    Update();
  }
  // Frames until done holds, the media thread let run between them.
  template <class F>
  static bool FramesUntil(F done) {
    return Pump([&] {
      if (done()) return true;
      Frame();
      return done();
    });
  }

  // The game's scene entry of 'LV01' as the fixture's, the sound module
  // updated while the scene's set-up waits for its sound banks' data, as the
  // game's frame updates it.
  static bool EnterScene() {
    if (!UpdateUntil([] { return zGameInit(SceneTest::LV01, "jorv/levels/lv01"); })) return false;
    if (!UpdateUntil([] {
          GlobalGetSoundModule().Update(2);
          return zGameSetupPart1();
        }))
      return false;
    if (!zGameSetupPart2()) return false;
    zGameLoopStartup();
    return true;
  }

  mutable std::vector<Generic> generics;
};

TEST_F(PartTwoPackKinds, EveryKindStreamedInMidSceneAndOutWhileAtWorkLeavesNothingBehind) {
  // Every kind with a create routine has a row.
  std::set<std::string> rows;
  for (const Active& a : kActive) rows.insert(a.kind);
  for (const Generic& g : generics) rows.insert(Util::g_rttidDataTable[g.tid].tidName);
  rows.insert(kNotPlaced.begin(), kNotPlaced.end());
  for (unsigned t = 0; t < Util::g_rttidMaxType; ++t) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[t];
    if (d.createCB) {
      EXPECT_EQ(rows.count(d.tidName), 1u) << d.tidName << " (" << t << ") has no row";
    }
  }

  // The session of the two exercises, built before the scene starts: the
  // scene's start is the session's arrival.
  ExerciseProgramManager* epm = GetEPM();
  zMyCustomSession& cs = epm->customSession;
  cs.SessionSetupBegin(false);
  ASSERT_EQ(cs.AddExerciseToSession(kExercise, 1, 0, 0), 0);
  ASSERT_EQ(cs.AddExerciseToSession(kPlainExercise, 1, 0, 0), 1);
  ASSERT_TRUE(EnterScene());
  ASSERT_FALSE(cs.isPendingPortal) << "the scene's start is the session's arrival";
  const int handlesBefore = World::GetEntityManager()->HandleCount();
  const int soundsBefore = GlobalGetSoundModule().GetRegisteredSize();
  zScene* scene = globals.sceneCur;
  std::map<u32, u32> countsBefore;
  for (u32 t = 0; t < kSceneBaseTypes; ++t) countsBefore[t] = scene->TypeCount(t);

  // The loader brings the pack in while the scene runs.
  ASSERT_TRUE(FramesUntil([&] { return cs.loadInfo[1].state == LOADED; })) << "the part-two pack never came in";
  for (const Generic& g : generics) {
    SCOPED_TRACE(Util::g_rttidDataTable[g.tid].tidName);
    EXPECT_NE(World::GetEntityManager()->FindHandle(g.uid), nullptr) << "its record is in the pack";
  }

  // Set going what can be, all in one frame, let it run, and see each at work.
  for (const Active& a : kActive) a.start();
  for (int i = 0; i < 30; ++i) Frame();
  Seen seen[std::size(kActive)];
  for (size_t i = 0; i < std::size(kActive); ++i) EXPECT_EQ(kActive[i].atWork(seen[i]), "") << kActive[i].kind;
  EXPECT_NE(zBTDepot::FindTree(kTree), nullptr) << "the pack's tree is in the depot";

  // The next exercise: the manager moves on and the loader lets the pack go
  // between exercises, its objects still at work.
  cs.PrepareNextExercise();
  ASSERT_TRUE(FramesUntil([&] { return cs.loadInfo[2].state == LOADEDPERM; }));
  cs.ExerciseFinish();
  ASSERT_EQ(cs.loadInfo[0].state, LOADED) << "the streamed pack is the previous exercise's";
  cs.PrepareNextExercise();
  EXPECT_EQ(cs.loadInfo[0].state, UNLOADING);
  EXPECT_TRUE(FramesUntil([&] { return World::GetEntityManager()->HandleCount() == handlesBefore; }))
      << "every handle the pack brought is gone";
  for (Seen& s : seen) s.platformAt = Find<zPlatform>(kScenePlatform)->GetPosition();
  for (int i = 0; i < 30; ++i) Frame();

  for (size_t i = 0; i < std::size(kActive); ++i) EXPECT_EQ(kActive[i].letGo(seen[i]), "") << kActive[i].kind;
  for (u32 t = 0; t < kSceneBaseTypes; ++t)
    EXPECT_EQ(scene->TypeCount(t), countsBefore[t]) << "the scene's list of " << Util::g_rttidDataTable[t].tidName;
  EXPECT_EQ(zBTDepot::FindTree(kTree), nullptr) << "the pack's tree left the depot";
  EXPECT_EQ(GlobalGetSoundModule().GetRegisteredSize(), soundsBefore) << "the pack's sounds left the module";
}

}  // namespace
}  // namespace part_two_pack_kinds_test
