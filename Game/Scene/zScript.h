// Scripts: scene objects that send a timed list of events. Each entry names a
// target, an event with its parameters and a time after the previous entry;
// designers start, pause, stop and loop a script with events, and the scene's
// entity pass advances every running script once a frame.
//
//   zEntEvent(script, zScriptEvents::Run);    // entries at time 0 go out at once
//   zScriptUpdate(script, scene, dt);         // each frame: entries due in [time, time + dt)
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

struct xScene;

namespace Vuva {

struct Script {
  // One entry: its event goes to dstAssetID time seconds after the previous
  // entry (the first counts from the start).
  struct xScriptEventAsset {
    BE<float> time;
    u8 pad0[4];
    BE<u64> dstAssetID;
    Schema::TypedSlot destEvent;  // the event id, then its parameter record
    u8 Enabled;
    u8 pad1[7];
  };

  xBaseAsset base;
  Schema::Array<xScriptEventAsset> ScriptList;
  BE<u32> eventCount;
  u8 Loop;
  u8 pad0[3];
  BE<float> ScaleFactor;
  u8 RunWhenPaused;
  u8 RunInCinematic;
  u8 pad1[2];
  BE<u32> NetworkMode;  // carried, not read
  u8 RunOnRTU;
  u8 ShowInTweak;
  u8 pad2;
  u8 pad3;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Script::xScriptEventAsset) == 32 && offsetof(Script::xScriptEventAsset, dstAssetID) == 8 &&
              offsetof(Script::xScriptEventAsset, destEvent) == 16 &&
              offsetof(Script::xScriptEventAsset, Enabled) == 24);
static_assert(sizeof(Script) == 56 && offsetof(Script, ScriptList) == 16 && offsetof(Script, eventCount) == 24 &&
              offsetof(Script, Loop) == 28 && offsetof(Script, ScaleFactor) == 32 &&
              offsetof(Script, RunWhenPaused) == 36 && offsetof(Script, NetworkMode) == 40 &&
              offsetof(Script, RunOnRTU) == 44 && offsetof(Script, EventLinksNew) == 48);

extern const Schema::Record kScriptEventRecord;
extern const Schema::Record kScriptRecord;

}  // namespace Vuva

// The events a script answers.
namespace zScriptEvents {
constexpr u32 Run = 0x0015A4AF;
constexpr u32 Pause = 0x85151A66;
constexpr u32 Unpause = 0x26B1D67D;
constexpr u32 Stop = 0x0B3550F2;
constexpr u32 TimerSet = 0x2161051D;
constexpr u32 SetScaleFactor = 0xA09CE7D7;
constexpr u32 ScriptReset = 0x8397793C;
constexpr u32 Reset = 0xA8B93047;
constexpr u32 Expired = 0xAFC4A7FD;
constexpr u32 DebugReset = 0x389E01C0;
// An entry that sends nothing.
constexpr u32 ScriptNoOp = 0x6A0164E5;
// Sent on to the scene; the script waits on that entry.
constexpr u32 ForceSceneReset = 0xC29F873A;
}  // namespace zScriptEvents

// The target uid that stands for the player that set the script off.
constexpr u64 kScriptThisPlayerUID = 0x000000006F7EC01Eull;

// The uid of the player whose trigger crossing is being handled, 0 at other
// times. The players' trigger test sets it around its events.
extern u64 gThisPlayer;

enum zScriptState : u8 { eScriptState_Stopped = 0, eScriptState_Running = 1, eScriptState_Paused = 2 };

class zScript : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 118;

  zScript(World::EntityHandleBase* handle, const Vuva::Script* asset);

  // Script time of each entry from the start (for live reload).
  void Fix();

  const Vuva::Script* tasset = nullptr;
  int currentIndex = 0;  // the next entry to send
  u8 state = eScriptState_Stopped;
  u8 runWhenPaused = 0;
  u8 runInCinematic = 0;
  u8 pad = 0;
  float time = 0.0f;  // script time, seconds
  float scaleFactor = 1.0f;
  float* absoluteEventTimes = nullptr;  // eventCount times, from the watermark stack
  int eventCount = 0;                   // entries the record holds
};

void zScriptInit(xBase* b, const Vuva::Script* asset);
void zScriptReset(zScript* s);
void zScriptRun(zScript* s, bool unused);
// Seconds of the whole list at the script's scale; 0 without entries.
float zScriptGetTotalTime(const zScript* s);
// Sends the entries due in [start, end): 1 when the run ended early (an event
// to the script itself, a stop, the end of the list), 0 at the window's end.
int zScriptExecuteEvents(zScript* s, float start, float end);
// One frame of a running script.
void zScriptUpdate(xBase* b, xScene* scene, float dt);
void zScriptEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
