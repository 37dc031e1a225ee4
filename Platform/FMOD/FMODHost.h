// Host side of the audio kit: the calls it records, the results tests inject
// and what the kit holds.
//
//   Platform::AudioKit::Reset();
//   Platform::AudioKit::InjectResult(Platform::AudioKit::CallId::EventSystemGetCategory, FMOD_ERR_FILE_BAD);
//   ... code calls the kit ...
//   for (const Platform::AudioKit::Call& c : Platform::AudioKit::Calls()) ... c.id, c.arg, c.result ...
//   EXPECT_FLOAT_EQ(Platform::AudioKit::Category("music").volume, 0.5f);
#pragma once

#include "Platform/FMOD/FMOD.h"
#include "Platform/Types.h"

#include <vector>

namespace Platform::AudioKit {

// Every operation of the kit, and the calls it makes into the program.
#define AUDIOKIT_CALLS(X)                                                                                            \
  X(MemoryInitialize) X(EventSystemCreate) X(SystemSetSpeakerMode) X(SystemGetSpeakerMode)                           \
  X(SystemSetStreamBufferSize) X(SystemSetFileSystem) X(SystemSet3DNumListeners) X(SystemGet3DNumListeners)           \
  X(SystemSet3DListenerAttributes) X(SystemGet3DListenerAttributes) X(SystemCreateGeometry) X(SystemUpdate)            \
  X(GeometryAddPolygon) X(GeometrySetActive) X(GeometryGetActive) X(GeometryRelease) X(EventSystemInit)               \
  X(EventSystemRelease) X(EventSystemGetSystemObject) X(EventSystemGetMusicSystem) X(EventSystemUpdate)               \
  X(EventSystemSetMediaPath) X(EventSystemLoad) X(EventSystemUnload) X(EventSystemGetProject)                         \
  X(EventSystemGetProjectByIndex) X(EventSystemGetNumProjects) X(EventSystemGetCategory)                              \
  X(EventSystemGetReverbPresetByIndex) X(EventSystemSetReverbProperties) X(EventSystemGetReverbProperties)            \
  X(ProjectGetInfo) X(ProjectGetGroupByIndex) X(ProjectGetNumGroups) X(ProjectRelease) X(GroupGetInfo)                \
  X(GroupGetGroupByIndex) X(GroupGetNumGroups) X(GroupGetEventByIndex) X(GroupGetEvent) X(GroupGetNumEvents)          \
  X(GroupLoadEventData) X(GroupFreeEventData) X(GroupGetState) X(EventStart) X(EventStop) X(EventSetPaused)           \
  X(EventGetPaused) X(EventSetCallback) X(EventSetUserData) X(EventGetUserData) X(EventSet3DAttributes)               \
  X(EventGet3DAttributes) X(EventGetPropertyByIndex) X(EventSetPropertyByIndex) X(EventGetParameterByIndex)           \
  X(EventGetInfo) X(EventGetState) X(EventGetParentGroup) X(ParameterKeyOff) X(CategoryGetInfo) X(CategorySetVolume)  \
  X(CategoryGetVolume) X(CategorySetMute) X(CategoryGetMute) X(CategorySetPaused) X(CategoryGetPaused)                \
  X(CategoryStopAllEvents) X(MusicPrepareCue) X(PromptBegin) X(PromptEnd) X(PromptIsActive) X(PromptRelease)          \
  /* calls of the kit into the program */                                                                             \
  X(EventCallback) X(FileOpen) X(FileClose) X(FileRead) X(FileSeek)

enum class CallId : u8 {
#define AUDIOKIT_CALL_ID(name) name,
  AUDIOKIT_CALLS(AUDIOKIT_CALL_ID)
#undef AUDIOKIT_CALL_ID
  Count
};
const char* CallName(CallId id);

// One call. object: the handle it was made on (null for the free functions).
// arg and value: the call's main argument (an index, a mode, a property, a
// callback type, a byte count; a volume or a flag). name: a name it passed
// or named, cut to fit.
struct Call {
  CallId id;
  const void* object;
  s32 arg;
  float value;
  s32 result;
  char name[48];
};

// The newest kKeptCalls calls since the reset, oldest first.
constexpr int kKeptCalls = 8192;
std::vector<Call> Calls();
std::vector<Call> CallsOf(CallId id);
int CountCalls(CallId id);
void ClearCalls();

// The next `times` calls of the operation answer `result` and do nothing
// else (an injected FMOD_OK skips the call's work too).
void InjectResult(CallId id, FMOD_RESULT result, int times = 1);
// The next n group data loads end in the error state.
void FailGroupLoads(int n);
// An instance reports (or stops reporting) a stream that lacks data.
void SetStarving(::FMOD::Event* event, bool starving);

// A category as it stands (found false when the system has none of that name).
struct CategoryState {
  bool found;
  float volume;  // its own
  bool mute;
  bool paused;
  float effectiveVolume;  // with those above it; 0 when it or one above is muted
  bool heldPaused;        // it or one above it is paused
};
CategoryState Category(const char* name);

struct SystemState {
  bool exists;  // an event system was created and not released
  bool initialized;
  int maxChannels;
  FMOD_SPEAKERMODE speakerMode;
  unsigned int streamBufferSize;
  FMOD_TIMEUNIT streamBufferUnit;
  bool fileSystem;  // the program's file callbacks are installed
  int blockAlign;
  bool wiiInfoGiven;
  FMOD_WII_INFO wiiInfo;
  char mediaPath[512];
  int listeners;
  int systemUpdates;
  int eventSystemUpdates;
  FMOD_REVERB_PROPERTIES reverb;
  int projects;
  int geometries;
  int prompts;
};
SystemState State();

// The memory block given to FMOD_Memory_Initialize (null when none) and
// the blocks the kit holds now, from whatever source.
void* PoolBlock();
u32 PoolSize();
int LiveBlocks();

// An instance's speaker routing, chosen variant and play position.
struct InstanceState {
  bool playing;
  bool heldPaused;  // paused itself or through its category
  int speakers;
  int variant;
  u32 positionMs;
};
InstanceState Instance(const ::FMOD::Event* event);

// A geometry's polygons and vertices, and whether it is switched on.
struct GeometryState {
  int polygons;
  int vertices;
  bool active;
};
GeometryState Geometry(const ::FMOD::Geometry* geometry);

// The simple-event pool a project was loaded with.
u32 SimpleEventPool(const ::FMOD::EventProject* project);

// Releases the event system if one exists (its projects end without
// callbacks), forgets the memory source, empties the log and drops every
// injected fault.
void Reset();

}  // namespace Platform::AudioKit
