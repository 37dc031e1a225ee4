// The kinds whose objects have a factory of their own and were given type
// rows of their own, in a scene (fuzz/SceneFuzz.h): light flickers and
// strobes, rumble effects and box emitters, reflections, subtitles, viewport
// textures, animation lists, the player AI's commands and command groups,
// console commands, network proxies, sound alert settings, the menu's media
// items, gesture patterns, mask evaluators, the exercises' peripheral
// screens, button mashers, difficulty adjusters and the environment object.
// Each receives Start, SceneEnter and its own events, and the links of
// those that have links pass events with their parameters on to the others.
//
// A kind is one line of kKinds: its type-table row, the uid of its record in
// the seeds, its record as the tools write it and its own events.
#include <cstdio>
#include <string>
#include <vector>

#include "Core/x/xEvent.h"
#include "Core/x/xLight.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zSceneEvents.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/SceneFuzz.h"

namespace Fuzz {

namespace {

u32 Ev(const char* name) { return xStrHash(name); }

const u32 kStartRumble = Ev("StartRumbleEffect"), kStopRumble = Ev("StopRumbleEffect");
constexpr u32 kStartRumbleByController = 0xEF9C3793;
constexpr u32 kPlayerEnters = 0x8A812DD8;
constexpr u32 kStopVoice = 0x7A4FF58B, kStartVoice = 0xB49E174B;

struct Kind {
  u32 row;                  // the kind's type-table row (its type name is the row's)
  u64 uid;                  // its record's uid in the seeds
  const char* record;       // the blob's bytes in a disc description (tools/DiscDescription.h)
  std::vector<u32> events;  // its own events, besides Start and SceneEnter
};

const Kind kKinds[] = {
    {Util::RTTID_Light_Effect_Flicker,
     0x100,
     "record flickerRange=0.5 flickerTime=0.1 randomFlickerTime=0.05 blendTime=0.02 flags=1",
     {eEvent_Enable, eEvent_Disable, eEvent_Reset}},
    {Util::RTTID_Light_Effect_Strobe,
     0x101,
     "record minColor[0]=0.2 minColor[1]=0.2 minColor[2]=0.2 fadeUpTime=0.1 fadeDownTime=0.1 timeAtMax=0.05 "
     "timeAtMin=0.05 randomTimeAtMax=0.01 randomTimeAtMin=0.01",
     {eEvent_Enable, eEvent_Disable, eEvent_Reset}},
    {Util::RTTID_Rumble,
     0x102,
     "record time=0.5 intensity=1 effectId=1 priority=2 rumbleType=1 param1=0.1 param2=0.1 "
     "Screen_Shake.magnitude=0.2 Screen_Shake.cycleMax=4 Screen_Shake.rotational_magnitude=0.1",
     {kStartRumble, kStopRumble, kStartRumbleByController}},
    {Util::RTTID_Rumble_Box_Emitter,
     0x103,
     "record effect=0x102 min_Corner[0]=-5 min_Corner[1]=-5 min_Corner[2]=-5 max_Corner[0]=5 max_Corner[1]=5 "
     "max_Corner[2]=5",
     {kStartRumble, kStopRumble, kStartRumbleByController}},
    {Util::RTTID_Reflection, 0x104, "record EntityRef=0x113 Material=0x102", {eEvent_Reset}},
    {Util::RTTID_Subtitles,
     0x105,
     "record DisplayAtTop=1 SubtitlesList[0].StartTime=0 SubtitlesList[0].StopTime=1 "
     "\"SubtitlesList[0].StringRef=Keep going\"",
     {eEvent_Reset}},
    {Util::RTTID_ViewportTexture,
     0x106,
     "record Location[2]=-4 Direction[2]=1 FOV=60 AspectRatio=1.5 NearPlane=0.1 FarPlane=100",
     {eEvent_Reset, eEvent_DebugReset, eEvent_Visible, eEvent_Invisible}},
    {Util::RTTID_AnimList,
     0x107,
     "record EntryList[0].Anim=0x102 EntryList[0].AutoToIdle=1 EntryList[0].AnimationRetargetingScale=1",
     {eEvent_Reset}},
    {Util::RTTID_PlayerAICommand,
     0x108,
     "record TriggeredByYorm=1 TriggeredByZuq=1 SendTo=1 Trigger=0x109",
     {kPlayerEnters, eEvent_Reset}},
    {Util::RTTID_PlayerAICommandGroup, 0x109, "record Trigger=0x108 Commands[0]=0x108", {kPlayerEnters}},
    {Util::RTTID_ConsoleCommand, 0x10A, "hex 00 00 00 00 00 00 01 0A 2B CC 84 68 00 00 00 01", {eEvent_Reset}},
    {Util::RTTID_NetProxy, 0x10B, "record ServerWidget=0x106", {eEvent_Visible, eEvent_Invisible, eEvent_Reset}},
    {Util::RTTID_SoundAlertSettings,
     0x10C,
     "record VeryCloseAlertRange=2 VeryCloseSemiAlertRange=3 CloseAlertRange=5 CloseSemiAlertRange=7 "
     "MediumAlertRange=10 MediumSemiAlertRange=12 FarAlertRange=20 FarSemiAlertRange=25 "
     "PlayerMovementSoundAlertSpeedThreshold=3",
     {eEvent_Reset}},
    {Util::RTTID_MATSItem,
     0x10D,
     "record Kind=1 FirstText=Stretch SecondText=Warm AlternativeUID=0x10E",
     {eEvent_Reset}},
    {Util::RTTID_GesturePattern, 0x10E, "record Pattern[0]=1 Pattern[1]=2 Pattern[2]=1", {eEvent_Reset}},
    {Util::RTTID_NatalMaskEvaluator,
     0x10F,
     "record Threshold=0.5 feature=1 rule=2 visualizationIndex=1 requirements[0]=1",
     {kStartVoice, kStopVoice, eEvent_Reset}},
    {Util::RTTID_ExercisePeripheralScreens,
     0x110,
     "record ScreensWii.Scaleform=0x106 ScreensWii.ScaleformScene=Main",
     {}},
    {Util::RTTID_Button_Masher_Widget,
     0x111,
     "record Button=3 Low_Rate_Threshold=1 Medium_Rate_Threshold=3 High_Rate_Threshold=6 Time_Before_Decay=0.5 "
     "Decay_Rate=2",
     {eEvent_Stop, Ev("NoRateThreshold"), Ev("HighRateThreshold")}},
    {Util::RTTID_DifficultyAdjuster, 0x112, "record CoopNPCHealthScale[0]=1 MultiNPCDamageScale[1]=2", {eEvent_Reset}},
    {Util::RTTID_Env,
     0x113,
     "record dofEnabled=1 dofBlur=0.5 dofNearFocusPoint=1 dofNearFocusFalloff=2 dofFarFocusPoint=20 "
     "dofFarFocusFalloff=10",
     {eEvent_Reset}},
};

const char* TypeName(const Kind& k) { return Util::g_rttidDataTable[k.row].tidName; }

const std::vector<const char*>& KindNames() {
  static const std::vector<const char*> names = [] {
    std::vector<const char*> n;
    for (const Kind& k : kKinds) n.push_back(TypeName(k));
    return n;
  }();
  return names;
}

// Records of the kinds that link events on to others: a flicker whose scene
// entry starts the rumble with a controller's number, an environment whose
// Start starts the box emitter and resets the viewport texture, a button
// masher whose Start sends the mask evaluator a voice with parameters, and
// two lights that play the flicker and the strobe.
std::string Links() {
  char startRumble[16];
  std::snprintf(startRumble, sizeof startRumble, "0x%08X", kStartRumble);
  return std::string(
             "blob 0x200 Light_Effect_Flicker flags 1 record flickerRange=1 flickerTime=0.2 \\\n"
             "    EventLinksNew.EventLinksArray[0].srcEvent=0x0B580CF4 "
             "EventLinksNew.EventLinksArray[0].dstAssetID=0x102 \\\n"
             "    EventLinksNew.EventLinksArray[0].dstEvent=0xEF9C3793 \\\n"
             "    \"EventLinksNew.EventLinksArray[0].dstEvent.params=f32:1 u32:7\"\n"
             "blob 0x201 Env flags 1 record dofBlur=1 \\\n"
             "    EventLinksNew.EventLinksArray[0].srcEvent=0xBC44C2B2 "
             "EventLinksNew.EventLinksArray[0].dstAssetID=0x103 \\\n"
             "    EventLinksNew.EventLinksArray[0].dstEvent=") +
         startRumble +
         " \\\n"
         "    EventLinksNew.EventLinksArray[1].srcEvent=0xBC44C2B2 EventLinksNew.EventLinksArray[1].dstAssetID=0x106 "
         "\\\n"
         "    EventLinksNew.EventLinksArray[1].dstEvent=0xA8B93047\n"
         "blob 0x202 Button_Masher_Widget flags 1 record Low_Rate_Threshold=0 Medium_Rate_Threshold=0 \\\n"
         "    High_Rate_Threshold=0 EventLinksNew.EventLinksArray[0].srcEvent=0xBC44C2B2 \\\n"
         "    EventLinksNew.EventLinksArray[0].dstAssetID=0x10F EventLinksNew.EventLinksArray[0].dstEvent=0xB49E174B "
         "\\\n"
         "    \"EventLinksNew.EventLinksArray[0].dstEvent.params=u32:3 f32:-1\"\n"
         "blob 0x203 light flags 1 record lightEffect=0x100 lightEffectSpeed=1 InitiallyOn=1\n"
         "blob 0x204 light flags 1 record lightEffect=0x101 lightEffectSpeed=0.5 InitiallyOn=1\n";
}

const Scene::Area kArea = {KindNames()};

std::string Blob(const Kind& k) {
  char head[96];
  std::snprintf(head, sizeof head, "blob 0x%llX %s flags 1 ", static_cast<unsigned long long>(k.uid), TypeName(k));
  return head + std::string(k.record) + "\n";
}

// Start and SceneEnter to the kind's record, then its own events, one a
// frame, with parameter words that vary from event to event.
void Script(const Kind& k, std::vector<Scene::Event>& script) {
  script.push_back({0, k.uid, eEvent_Start});
  script.push_back({1, k.uid, zSceneEvent::SceneEnter});
  u8 frame = 2;
  u32 word = 0x3F800000;  // 1.0f
  for (u32 e : k.events) {
    script.push_back({frame, k.uid, e, word, static_cast<u32>(k.uid)});
    frame = static_cast<u8>(frame + 1 < Scene::kFrames ? frame + 1 : 2);
    word += 0x00800000;
  }
}

}  // namespace

void Setup() { Scene::Start(kArea); }

void Run(const u8* data, std::size_t size) { Scene::Play(data, size); }

std::vector<std::vector<u8>> Seeds() {
  std::vector<std::vector<u8>> seeds;
  // Each kind alone, and all of them together with the linking records.
  std::string all;
  std::vector<Scene::Event> allScript;
  for (const Kind& k : kKinds) {
    std::vector<Scene::Event> script;
    Script(k, script);
    seeds.push_back(Scene::Seed(Blob(k), script));
    all += Blob(k);
    Script(k, allScript);
  }
  allScript.push_back({0, 0x201, eEvent_Start});
  allScript.push_back({1, 0x200, zSceneEvent::SceneEnter});
  allScript.push_back({2, 0x202, eEvent_Start});
  allScript.push_back({2, 0x203, kLightEvent_StartEffect, 0, 0x101});
  allScript.push_back({3, 0x204, kLightEvent_SetEffectSpeed, 0x40000000});
  allScript.push_back({5, 0x203, kLightEvent_StopEffect, 0x01000000});
  seeds.push_back(Scene::Seed(all + Links(), allScript));
  return seeds;
}

}  // namespace Fuzz
