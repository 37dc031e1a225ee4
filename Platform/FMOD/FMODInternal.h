// What the audio kit's source files share: the records behind its handles,
// its memory, its state and the record of every call.
#pragma once

#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace Platform::AudioKit::Impl {

// --- Memory -----------------------------------------------------------------
// Zeroed, 32-byte aligned blocks from the kit's source; null when none is left.
void* Alloc(u32 size);
void Free(void* block);

template <class T>
T* New() {
  void* p = Alloc(static_cast<u32>(sizeof(T)));
  return p ? ::new (p) T() : nullptr;
}
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  Free(p);
}
template <class T>
T* NewArray(u32 count) {
  if (count == 0) return nullptr;
  void* p = Alloc(static_cast<u32>(sizeof(T) * count));
  if (!p) return nullptr;
  T* a = static_cast<T*>(p);
  for (u32 i = 0; i < count; ++i) ::new (&a[i]) T();
  return a;
}
template <class T>
void DeleteArray(T* a, u32 count) {
  if (!a) return;
  for (u32 i = 0; i < count; ++i) a[i].~T();
  Free(a);
}

// A vector that is absent, or whose parts are all numbers.
inline bool FiniteVector(const FMOD_VECTOR* v) {
  return !v || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

// --- Records ----------------------------------------------------------------
constexpr int kNameBytes = 32;
constexpr int kMaxListeners = 4;
constexpr int kPathBytes = 512;

struct SystemRec;
struct EventSystemRec;
struct ProjectRec;
struct GroupRec;
struct EventDef;

struct CategoryRec : ::FMOD::EventCategory {
  char name[kNameBytes] = {};
  CategoryRec* parent = nullptr;  // null for "master"
  CategoryRec* next = nullptr;    // the system's list
  int index = 0;
  float volume = 1.0f;
  bool mute = false;
  bool paused = false;

  bool HeldPaused() const;
  bool HeldMuted() const;
  float EffectiveVolume() const;
  bool IsWithin(const CategoryRec* ancestor) const;
};

struct ParameterRec : ::FMOD::EventParameter {
  struct EventRec* owner = nullptr;
};

struct EventRec : ::FMOD::Event {
  EventDef* def = nullptr;
  bool infoOnly = false;
  bool playing = false;        // started and not yet finished
  bool startPending = false;   // the started callbacks are due at the next update
  bool finishPending = false;  // the finished callbacks are due at the next update
  bool finishFirst = false;    // they belong to a run that ended before a new start
  bool paused = false;
  bool keyedOff = false;
  bool starving = false;
  FMOD_EVENT_CALLBACK callback = nullptr;
  void* callbackData = nullptr;
  void* userData = nullptr;
  FMOD_VECTOR position = {};
  FMOD_VECTOR velocity = {};
  FMOD_VECTOR orientation = {};
  int speakers = -1;           // property 42
  OSTime elapsed = 0;          // console time played, pauses excluded
  OSTime lastUpdate = 0;
  OSTime endAt = 0;            // for a keyed-off loop: where its pass ends
  int variant = 0;
  ParameterRec parameter;

  // Whether the instance is taken: playing or with callbacks still due.
  bool InUse() const { return playing || startPending || finishPending; }
  void ResetForFetch();
  bool HeldPaused() const;
  // Ends the instance; its callbacks follow at the next update.
  void Finish();
};

// An event of a project: its description and its instances.
struct EventDef {
  char name[kNameBytes] = {};
  GroupRec* group = nullptr;
  int indexInGroup = 0;
  CategoryRec* category = nullptr;
  u32 mode = FMOD_2D;
  bool oneShot = true;
  u32 maxPlaybacks = 1;
  u32 lengthMs = 0;
  float maxDistance = 0.0f;
  u32 variants = 1;
  bool loaded = false;
  bool loading = false;
  bool failed = false;
  EventRec* info = nullptr;       // the description, made on first use
  EventRec* instances = nullptr;  // maxPlaybacks of them, made on first use
};

struct GroupRec : ::FMOD::EventGroup {
  char name[kNameBytes] = {};
  ProjectRec* project = nullptr;
  GroupRec* parent = nullptr;
  int index = 0;           // among its parent's groups (or the project's top-level ones)
  GroupRec** groups = nullptr;
  int groupCount = 0;
  EventDef** events = nullptr;
  int eventCount = 0;
};

struct ProjectRec : ::FMOD::EventProject {
  char name[kNameBytes] = {};
  EventSystemRec* system = nullptr;
  ProjectRec* next = nullptr;
  u32 simplePool = 0;
  GroupRec* groups = nullptr;  // all of them, file order
  u32 groupCount = 0;
  GroupRec** topGroups = nullptr;
  int topCount = 0;
  EventDef* events = nullptr;
  u32 eventCount = 0;
  // Child lists of the groups, carved from one array each.
  GroupRec** childGroups = nullptr;
  EventDef** childEvents = nullptr;
  char (*presetNames)[kNameBytes] = nullptr;
  FMOD_REVERB_PROPERTIES* presets = nullptr;
  u32 presetCount = 0;
};

struct GeometryRec : ::FMOD::Geometry {
  struct Polygon {
    float direct;
    float reverb;
    bool doubleSided;
    int firstVertex;
    int vertexCount;
  };
  GeometryRec* next = nullptr;
  int maxPolygons = 0;
  int maxVertices = 0;
  int polygonCount = 0;
  int vertexCount = 0;
  Polygon* polygons = nullptr;
  FMOD_VECTOR* vertices = nullptr;
  bool active = false;
};

struct PromptRec : ::FMOD::MusicPrompt {
  PromptRec* next = nullptr;
  int cue = 0;
  bool active = false;
};

struct MusicRec : ::FMOD::MusicSystem {};

struct Listener {
  FMOD_VECTOR pos = {};
  FMOD_VECTOR vel = {};
  FMOD_VECTOR forward = {0.0f, 0.0f, 1.0f};
  FMOD_VECTOR up = {0.0f, 1.0f, 0.0f};
};

// The low-level system; the event system is the record around it.
struct SystemRec : ::FMOD::System {
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  unsigned int streamBufferSize = 16384;
  FMOD_TIMEUNIT streamBufferUnit = FMOD_TIMEUNIT_RAWBYTES;
  FMOD_FILE_OPENCALLBACK open = nullptr;
  FMOD_FILE_CLOSECALLBACK close = nullptr;
  FMOD_FILE_READCALLBACK read = nullptr;
  FMOD_FILE_SEEKCALLBACK seek = nullptr;
  int blockAlign = -1;
  int listenerCount = 1;
  Listener listeners[kMaxListeners];
  GeometryRec* geometry = nullptr;
  int updates = 0;
};

struct EventSystemRec : ::FMOD::EventSystem {
  SystemRec system;
  MusicRec music;
  bool initialized = false;
  bool inUpdate = false;
  int maxChannels = 0;
  bool wiiInfoGiven = false;
  FMOD_WII_INFO wiiInfo = {};
  char mediaPath[kPathBytes] = {};
  ProjectRec* projects = nullptr;
  CategoryRec* categories = nullptr;  // "master" first
  int categoryCount = 0;
  PromptRec* prompts = nullptr;
  FMOD_REVERB_PROPERTIES reverb = {};
  int updates = 0;
};

// The one event system, or null.
EventSystemRec* TheSystem();
inline EventSystemRec* Owner(SystemRec* s) {
  return reinterpret_cast<EventSystemRec*>(reinterpret_cast<char*>(s) - offsetof(EventSystemRec, system));
}

// The category of that name, or null; AddCategory makes one under parent.
CategoryRec* FindCategory(EventSystemRec* es, const char* name);
CategoryRec* AddCategory(EventSystemRec* es, const char* name, CategoryRec* parent);

// Loads a project file (already joined with the media path).
FMOD_RESULT LoadProject(EventSystemRec* es, const char* path, u32 simplePool, ProjectRec** out);
// Ends a project's events at once and frees it (not unlinked from the system).
void DestroyProject(ProjectRec* p);
// Every instance of the loaded projects, in order.
template <class Fn>
void ForEachInstance(EventSystemRec* es, Fn&& fn) {
  for (ProjectRec* p = es->projects; p; p = p->next)
    for (u32 e = 0; e < p->eventCount; ++e) {
      EventDef& d = p->events[e];
      if (!d.instances) continue;
      for (u32 i = 0; i < d.maxPlaybacks; ++i) fn(d.instances[i]);
    }
}
// The event system's update of the events: callbacks, time, loads.
void UpdateEvents(EventSystemRec* es);

// --- The call record and injected results -------------------------------------
// Each public operation starts with an Op: an injected result ends the call
// at once; Return logs the call with its result. The name is copied at once:
// the call may free what it named.
struct Op {
  Op(CallId id, const void* object, s32 arg = 0, float value = 0.0f, const char* name = nullptr);
  FMOD_RESULT Return(FMOD_RESULT result);

  CallId id;
  const void* object;
  s32 arg;
  float value;
  char name[sizeof(Call::name)];
  bool injected;
  FMOD_RESULT code;
};
#define KIT_OP(...)                     \
  ::Platform::AudioKit::Impl::Op op(__VA_ARGS__); \
  if (op.injected) return op.Return(op.code)

// Logs a call the kit makes into the program (a callback).
void LogOutgoing(CallId id, const void* object, s32 arg, s32 result);

// Whether the next group load is to fail (FailGroupLoads).
bool TakeGroupLoadFailure();

}  // namespace Platform::AudioKit::Impl
