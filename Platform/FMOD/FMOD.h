// Audio kit: an event system over a low-level system. Projects hold nested
// groups of events, the categories the events play in and reverb presets;
// the program fetches events by index or name, starts, pauses, keys off and
// stops them, and the kit calls each event's callback from inside its update
// (started, sound-definition start and end, finished). Nothing is mixed and
// nothing is heard: the kit keeps the state the program sets and advances
// its events on the console's time base, so a fixed-step clock gives
// reproducible playback.
//
//   FMOD_Memory_Initialize(block, size, 0, 0, 0, FMOD_MEMORY_ALL);   // the kit's only memory
//   FMOD::EventSystem* es;  FMOD_EventSystem_Create(&es);
//   FMOD::System* sys;      es->getSystemObject(&sys);
//   sys->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);                    // before init
//   es->init(384, FMOD_INIT_NORMAL, &wiiInfo, FMOD_EVENT_INIT_NORMAL);
//   es->setMediaPath("./media/");                                     // put in front of file names
//   es->load("MUSCs.fev", &loadInfo, 0);
//   FMOD::EventProject* p;  es->getProject("MUSCs", &p);
//   FMOD::EventGroup* g;    p->getGroupByIndex(0, true, &g);
//   g->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT);
//   FMOD::Event* e;         g->getEventByIndex(0, FMOD_EVENT_ERROR_ON_DISKACCESS, &e);
//   e->setCallback(MyCallback, me);  e->start();
//   // once a frame:
//   sys->update();  es->update();                                     // callbacks run here
//
// Projects are files of our own (Platform/FMOD/FMODFormat.h), read through
// the file callbacks the program installs (System::setFileSystem) or, without
// them, straight from the disc; the kit reads on the calling thread. Every
// call is made on one thread. Objects are made by the kit and belong to it:
// a handle stays valid until its owner is released (an event until its
// project goes, a project until it is released or the system unloads).
//
// The host side (tests: call log, injected results) is Platform/FMOD/FMODHost.h.
#pragma once

#include "Platform/Types.h"

enum FMOD_RESULT {
  FMOD_OK = 0,
  FMOD_ERR_FILE_BAD = 19,            // a file read failed, or the file is not a project
  FMOD_ERR_FILE_COULDNOTSEEK = 20,
  FMOD_ERR_FILE_EOF = 22,            // the end of the file came before the data asked for
  FMOD_ERR_FILE_NOTFOUND = 23,
  FMOD_ERR_FILE_UNWANTED = 24,       // the event's data is not loaded and the mode forbids loading it
  FMOD_ERR_INITIALIZED = 33,         // a call that must come before init (or before the system exists)
  FMOD_ERR_INVALID_HANDLE = 36,
  FMOD_ERR_INVALID_PARAM = 37,
  FMOD_ERR_MEMORY = 43,              // the kit's memory is used up
  FMOD_ERR_UNSUPPORTED = 77,         // something this kit does not do
  FMOD_ERR_UNINITIALIZED = 79,       // a call that needs init first
  FMOD_ERR_EVENT_FAILED = 84,        // every instance of the event is playing
  FMOD_ERR_EVENT_INFOONLY = 86,      // an information-only event cannot play
  FMOD_ERR_EVENT_NOTFOUND = 89,
};

typedef int FMOD_BOOL;

// Memory types of FMOD_Memory_Initialize: the kit takes every kind from the
// same place.
typedef unsigned int FMOD_MEMORY_TYPE;
#define FMOD_MEMORY_NORMAL 0x00000000
#define FMOD_MEMORY_ALL 0xFFFFFFFF

typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, FMOD_MEMORY_TYPE type);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, FMOD_MEMORY_TYPE type);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, FMOD_MEMORY_TYPE type);

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000
typedef unsigned int FMOD_EVENT_INITFLAGS;
#define FMOD_EVENT_INIT_NORMAL 0x00000000

// How an event is fetched.
typedef unsigned int FMOD_EVENT_MODE;
#define FMOD_EVENT_DEFAULT 0x00000000
#define FMOD_EVENT_NONBLOCKING 0x00000001         // loads of event data complete at the next update
#define FMOD_EVENT_ERROR_ON_DISKACCESS 0x00000002  // data that is not loaded is an error, not a load
#define FMOD_EVENT_INFOONLY 0x00000004             // the event's description, which never plays

// State bits of events and groups.
typedef unsigned int FMOD_EVENT_STATE;
#define FMOD_EVENT_STATE_READY 0x00000001           // data loaded (events: fetched and usable)
#define FMOD_EVENT_STATE_LOADING 0x00000002
#define FMOD_EVENT_STATE_ERROR 0x00000004           // loading the data failed
#define FMOD_EVENT_STATE_PLAYING 0x00000008
#define FMOD_EVENT_STATE_CHANNELSACTIVE 0x00000010  // started and not yet finished
#define FMOD_EVENT_STATE_INFOONLY 0x00000020
#define FMOD_EVENT_STATE_STARVING 0x00000040        // a stream lacks data
#define FMOD_EVENT_STATE_NEEDSTOLOAD 0x00000080

enum FMOD_SPEAKERMODE {
  FMOD_SPEAKERMODE_RAW = 0,
  FMOD_SPEAKERMODE_MONO = 1,
  FMOD_SPEAKERMODE_STEREO = 2,
  FMOD_SPEAKERMODE_QUAD = 3,
  FMOD_SPEAKERMODE_SURROUND = 4,
  FMOD_SPEAKERMODE_5POINT1 = 5,
  FMOD_SPEAKERMODE_7POINT1 = 6,
  FMOD_SPEAKERMODE_PROLOGIC = 7,
};

typedef unsigned int FMOD_TIMEUNIT;
#define FMOD_TIMEUNIT_MS 0x00000001
#define FMOD_TIMEUNIT_PCM 0x00000002
#define FMOD_TIMEUNIT_PCMBYTES 0x00000004
#define FMOD_TIMEUNIT_RAWBYTES 0x00000008

// The kinds of call an event's callback gets, from inside EventSystem::update.
enum FMOD_EVENT_CALLBACKTYPE {
  FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START = 1,        // the event's sound begins
  FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END = 2,          // and ends
  FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED = 4,
  FMOD_EVENT_CALLBACKTYPE_EVENTSTARTED = 9,
  FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX = 10,  // param1: the number of variants (an
                                                      // integer); param2: int* of the variant to
                                                      // play, 0 unless the callback writes it
};

// Event properties by index.
enum FMOD_EVENT_PROPERTY {
  FMOD_EVENTPROPERTY_MAX_PLAYBACKS = 12,           // int: instances that may play at once
  FMOD_EVENTPROPERTY_MODE = 14,                    // int: FMOD_2D or FMOD_3D
  FMOD_EVENTPROPERTY_3D_MAXDISTANCE = 18,          // float
  FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS = 42,  // int: the remote (0 to 3) whose speaker plays
                                                   // the event, -1 none (the default); settable
  FMOD_EVENTPROPERTY_ONESHOT = 48,                 // int: 1 ends by itself, 0 loops until stopped
};
#define FMOD_2D 0x00000008
#define FMOD_3D 0x00000010

enum FMOD_EVENT_RESOURCE {
  FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
  FMOD_EVENT_RESOURCE_STREAMS = 1,
  FMOD_EVENT_RESOURCE_SAMPLES = 2,
};

struct FMOD_VECTOR {
  float x, y, z;
};

// The console's start-up record, given to EventSystem::init.
struct FMOD_WII_INFO {
  int dvdreadpriority;
  int muteremotespeakerifnosound;
  int audiolibsinitialized;
  int nmicrecording;
};

// How a project loads. size must be sizeof(FMOD_EVENT_LOADINFO); loading from
// memory and encryption are not supported.
struct FMOD_EVENT_LOADINFO {
  unsigned int size;
  char* encryptionkey;
  float sounddefentrylimit;
  unsigned int loadfrommemory_length;
  FMOD_BOOL override_category_vals;
  unsigned int sizeof_instancepool_simple;  // simple event instances kept for the project
};

struct FMOD_EVENT_PROJECTINFO {
  int index;  // the project's place among the loaded ones
  char name[256];
  int numevents;
  int numgroups;
};

struct FMOD_EVENT_INFO {
  int lengthms;         // one play through, milliseconds
  int positionms;       // how far the instance is
  int instancesactive;  // instances of the event playing now
  int maxplaybacks;
};

// A reverb setting. The integer fields are millibels, times are seconds.
struct FMOD_REVERB_PROPERTIES {
  int Instance;
  int Environment;
  float EnvDiffusion;
  int Room;
  int RoomHF;
  int RoomLF;
  float DecayTime;
  float DecayHFRatio;
  float DecayLFRatio;
  int Reflections;
  float ReflectionsDelay;
  int Reverb;
  float ReverbDelay;
  float ModulationTime;
  float ModulationDepth;
  float HFReference;
  float LFReference;
  float Diffusion;
  float Density;
  unsigned int Flags;
};
static_assert(sizeof(FMOD_REVERB_PROPERTIES) == 80);

namespace FMOD {
class Event;
}

typedef FMOD_RESULT (*FMOD_EVENT_CALLBACK)(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1,
                                           void* param2, void* userdata);

// File access the program gives the kit. handle and userdata are the
// program's own; a read writes the bytes it read to *bytesread.
typedef FMOD_RESULT (*FMOD_FILE_OPENCALLBACK)(const char* name, int unicode, unsigned int* filesize, void** handle,
                                              void** userdata);
typedef FMOD_RESULT (*FMOD_FILE_CLOSECALLBACK)(void* handle, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_READCALLBACK)(void* handle, void* buffer, unsigned int sizebytes,
                                              unsigned int* bytesread, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_SEEKCALLBACK)(void* handle, unsigned int pos, void* userdata);
struct FMOD_ASYNCREADINFO;
typedef FMOD_RESULT (*FMOD_FILE_ASYNCREADCALLBACK)(FMOD_ASYNCREADINFO* info, void* userdata);
typedef FMOD_RESULT (*FMOD_FILE_ASYNCCANCELCALLBACK)(void* handle, void* userdata);

namespace FMOD {

class EventCategory;
class EventGroup;
class EventParameter;
class EventProject;
class EventSystem;
class Geometry;
class MusicPrompt;
class MusicSystem;

// The objects are made and destroyed by the kit only.
#define FMOD_KIT_OBJECT(Name) \
 protected:                   \
  Name() = default;           \
  ~Name() = default;          \
                              \
 public:                      \
  Name(const Name&) = delete; \
  Name& operator=(const Name&) = delete;

// The low-level system: output, files, listeners and occlusion geometry.
class System {
  FMOD_KIT_OBJECT(System)
  // Before EventSystem::init only.
  FMOD_RESULT setSpeakerMode(FMOD_SPEAKERMODE mode);
  FMOD_RESULT getSpeakerMode(FMOD_SPEAKERMODE* mode);
  FMOD_RESULT setStreamBufferSize(unsigned int size, FMOD_TIMEUNIT unit);
  // Asynchronous reads are not supported: both must be null. blockalign is
  // the most a read asks for at once (-1: 2048 bytes).
  FMOD_RESULT setFileSystem(FMOD_FILE_OPENCALLBACK open, FMOD_FILE_CLOSECALLBACK close, FMOD_FILE_READCALLBACK read,
                            FMOD_FILE_SEEKCALLBACK seek, FMOD_FILE_ASYNCREADCALLBACK asyncread,
                            FMOD_FILE_ASYNCCANCELCALLBACK asynccancel, int blockalign);
  // 1 to 4 listeners; attributes of a listener below the count.
  FMOD_RESULT set3DNumListeners(int numlisteners);
  FMOD_RESULT get3DNumListeners(int* numlisteners);
  FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                      const FMOD_VECTOR* forward, const FMOD_VECTOR* up);
  FMOD_RESULT get3DListenerAttributes(int listener, FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* forward,
                                      FMOD_VECTOR* up);
  FMOD_RESULT createGeometry(int maxpolygons, int maxvertices, Geometry** geometry);
  FMOD_RESULT update();
};

// Occlusion polygons.
class Geometry {
  FMOD_KIT_OBJECT(Geometry)
  // Occlusions 0 to 1; 3 or more vertices, within the sizes given at creation.
  FMOD_RESULT addPolygon(float directocclusion, float reverbocclusion, FMOD_BOOL doublesided, int numvertices,
                         const FMOD_VECTOR* vertices, int* polygonindex);
  FMOD_RESULT setActive(FMOD_BOOL active);
  FMOD_RESULT getActive(FMOD_BOOL* active);
  FMOD_RESULT release();
};

class EventSystem {
  FMOD_KIT_OBJECT(EventSystem)
  FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata, FMOD_EVENT_INITFLAGS eventflags);
  // Unloads everything and destroys the system and its low-level system; the
  // memory block given to FMOD_Memory_Initialize is then the caller's again.
  FMOD_RESULT release();
  FMOD_RESULT getSystemObject(System** system);
  FMOD_RESULT getMusicSystem(MusicSystem** musicsystem);
  // Advances the events and runs their callbacks; completes non-blocking loads.
  FMOD_RESULT update();
  // Put in front of every file name the kit opens, as it is.
  FMOD_RESULT setMediaPath(const char* path);
  // Loads a project file; a project of the same name that is loaded already
  // is answered instead.
  FMOD_RESULT load(const char* name, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project);
  // Releases every project.
  FMOD_RESULT unload();
  FMOD_RESULT getProject(const char* name, EventProject** project);
  FMOD_RESULT getProjectByIndex(int index, EventProject** project);
  FMOD_RESULT getNumProjects(int* numprojects);
  // "master" always exists; the others come with the projects that name them.
  FMOD_RESULT getCategory(const char* name, EventCategory** category);
  // The presets of the loaded projects, in load order.
  FMOD_RESULT getReverbPresetByIndex(int index, FMOD_REVERB_PROPERTIES* props, char** name);
  FMOD_RESULT setReverbProperties(const FMOD_REVERB_PROPERTIES* props);
  FMOD_RESULT getReverbProperties(FMOD_REVERB_PROPERTIES* props);
};

class EventProject {
  FMOD_KIT_OBJECT(EventProject)
  FMOD_RESULT getInfo(FMOD_EVENT_PROJECTINFO* info);
  // The top-level groups.
  FMOD_RESULT getGroupByIndex(int index, FMOD_BOOL cacheevents, EventGroup** group);
  FMOD_RESULT getNumGroups(int* numgroups);
  // Ends its events at once (without callbacks) and frees it.
  FMOD_RESULT release();
};

class EventGroup {
  FMOD_KIT_OBJECT(EventGroup)
  FMOD_RESULT getInfo(int* index, char** name);
  FMOD_RESULT getGroupByIndex(int index, FMOD_BOOL cacheevents, EventGroup** group);
  FMOD_RESULT getNumGroups(int* numgroups);
  // A playable instance (a free one, or FMOD_ERR_EVENT_FAILED when every
  // instance plays), or with FMOD_EVENT_INFOONLY the event's description.
  FMOD_RESULT getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** event);
  FMOD_RESULT getEvent(const char* name, FMOD_EVENT_MODE mode, Event** event);
  FMOD_RESULT getNumEvents(int* numevents);
  // The data of the group's events and its sub-groups' (non-blocking: ready at
  // the next update).
  FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource, FMOD_EVENT_MODE mode);
  // The data of one event of the group, or with no event of all of them; what
  // plays of it stops.
  FMOD_RESULT freeEventData(Event* event, FMOD_BOOL waituntilready);
  // READY when every event's data is in, LOADING while some loads, ERROR when
  // a load failed, NEEDSTOLOAD otherwise.
  FMOD_RESULT getState(FMOD_EVENT_STATE* state);
};

class Event {
  FMOD_KIT_OBJECT(Event)
  FMOD_RESULT start();
  // The finished callback follows at the next update.
  FMOD_RESULT stop(FMOD_BOOL immediate = false);
  FMOD_RESULT setPaused(FMOD_BOOL paused);
  FMOD_RESULT getPaused(FMOD_BOOL* paused);
  FMOD_RESULT setCallback(FMOD_EVENT_CALLBACK callback, void* userdata);
  FMOD_RESULT setUserData(void* userdata);
  FMOD_RESULT getUserData(void** userdata);
  // Null arguments leave those attributes as they are.
  FMOD_RESULT set3DAttributes(const FMOD_VECTOR* position, const FMOD_VECTOR* velocity,
                              const FMOD_VECTOR* orientation);
  FMOD_RESULT get3DAttributes(FMOD_VECTOR* position, FMOD_VECTOR* velocity, FMOD_VECTOR* orientation);
  // value points at an int or a float as FMOD_EVENT_PROPERTY says.
  FMOD_RESULT getPropertyByIndex(int propertyindex, void* value, FMOD_BOOL this_instance = true);
  FMOD_RESULT setPropertyByIndex(int propertyindex, void* value, FMOD_BOOL this_instance = true);
  // -1: the primary parameter (the only one).
  FMOD_RESULT getParameterByIndex(int index, EventParameter** parameter);
  FMOD_RESULT getInfo(int* index, char** name, FMOD_EVENT_INFO* info);
  FMOD_RESULT getState(FMOD_EVENT_STATE* state);
  FMOD_RESULT getParentGroup(EventGroup** group);
};

class EventParameter {
  FMOD_KIT_OBJECT(EventParameter)
  // Releases the sustain of a looping event: it plays to the end of its
  // current pass and finishes.
  FMOD_RESULT keyOff();
};

// Categories form a tree under "master": a paused or muted category holds
// everything below it; volumes multiply down the tree.
class EventCategory {
  FMOD_KIT_OBJECT(EventCategory)
  FMOD_RESULT getInfo(int* index, char** name);
  FMOD_RESULT setVolume(float volume);  // 0 to 1
  FMOD_RESULT getVolume(float* volume);
  FMOD_RESULT setMute(FMOD_BOOL mute);
  FMOD_RESULT getMute(FMOD_BOOL* mute);
  FMOD_RESULT setPaused(FMOD_BOOL paused);
  FMOD_RESULT getPaused(FMOD_BOOL* paused);
  // Stops every event of the category and of those below it.
  FMOD_RESULT stopAllEvents();
};

// Music cues: a prompt is prepared for a cue, begun and ended.
class MusicSystem {
  FMOD_KIT_OBJECT(MusicSystem)
  FMOD_RESULT prepareCue(int cueid, MusicPrompt** prompt);
};

class MusicPrompt {
  FMOD_KIT_OBJECT(MusicPrompt)
  FMOD_RESULT begin();
  FMOD_RESULT end();
  FMOD_RESULT isActive(FMOD_BOOL* active);
  FMOD_RESULT release();
};

#undef FMOD_KIT_OBJECT

}  // namespace FMOD

// The kit takes its memory from one block of poollen bytes, or from the three
// callbacks, or, without either, from the program's allocator. Only while no
// event system exists.
FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc, FMOD_MEMORY_FREECALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags);
// Memory from the kit's own source, 32-byte aligned and zeroed, for records
// the program hands the kit back (the file callbacks' handles); null when
// none is left.
void* FMOD_Memory_Alloc(unsigned int size, FMOD_MEMORY_TYPE type);
void FMOD_Memory_Free(void* ptr, FMOD_MEMORY_TYPE type);
// One event system at a time.
FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem);
