// Sound projects: the input is a project file the audio kit loads through
// the program's file callbacks (read in pieces of at most 64 bytes), into a
// pool of its own. A project it accepts is walked the way the sound module
// uses one: every group and sub-group, the data of the top groups loaded,
// every event fetched, started, moved on and stopped, the categories and
// reverb presets read. Then the kit is released and its pool must be empty.
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/SoundFixtures.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Fuzz {

namespace {

constexpr int kPoolSize = 1 << 20;
void* gPool = nullptr;
// The file callbacks use no pointer of their own to the input, so they reach it here. It points at
// a local of Run and is valid only until Run clears it.
const std::vector<u8>* gFile = nullptr;

struct OpenFile {
  std::size_t at = 0;
};

// The one name accepted is the media path joined to the project's file name; any other file a
// project asks for is not found. Each open gets its own read position, which lives until Close
// deletes it.
FMOD_RESULT Open(const char* name, int, unsigned int* filesize, void** handle, void**) {
  if (std::strcmp(name, "media/FUZZs.fev") != 0) return FMOD_ERR_FILE_NOTFOUND;
  *filesize = static_cast<unsigned int>(gFile->size());
  *handle = new OpenFile;
  return FMOD_OK;
}
FMOD_RESULT Close(void* handle, void*) {
  delete static_cast<OpenFile*>(handle);
  return FMOD_OK;
}
FMOD_RESULT Read(void* handle, void* buffer, unsigned int sizebytes, unsigned int* bytesread, void*) {
  OpenFile* f = static_cast<OpenFile*>(handle);
  // The subtraction cannot wrap, as Seek refuses positions past the end and Read moves on by n
  // alone. With 100 bytes and the position at 64, a request for 64 copies 36 and reports the end
  // of the file.
  const std::size_t n = std::min<std::size_t>(sizebytes, gFile->size() - f->at);
  std::memcpy(buffer, gFile->data() + f->at, n);
  f->at += n;
  *bytesread = static_cast<unsigned int>(n);
  return n < sizebytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
FMOD_RESULT Seek(void* handle, unsigned int pos, void*) {
  OpenFile* f = static_cast<OpenFile*>(handle);
  if (pos > gFile->size()) return FMOD_ERR_FILE_COULDNOTSEEK;
  f->at = pos;
  return FMOD_OK;
}

void Advance(FMOD::EventSystem* es, int ms) {
  // The clock moves before the update, so that the update sees the time as passed.
  Platform::AdvanceClockTicks(OSMillisecondsToTicks(static_cast<s64>(ms)));
  es->update();
}

// Plays a group's events one by one, then goes down into its sub-groups. The counts come from the
// input, so events and sub-groups are cut at 64 a group, and groups deeper than 64 levels are left
// out.
void Walk(FMOD::EventSystem* es, FMOD::EventGroup* g, int depth) {
  if (!g || depth > 64) return;
  int index = 0;
  char* name = nullptr;
  g->getInfo(&index, &name);
  int events = 0;
  g->getNumEvents(&events);
  for (int e = 0; e < events && e < 64; ++e) {
    FMOD::Event* event = nullptr;
    if (g->getEventByIndex(e, FMOD_EVENT_DEFAULT, &event) != FMOD_OK || !event) continue;
    FMOD_EVENT_INFO info{};
    char* eventName = nullptr;
    event->getInfo(nullptr, &eventName, &info);
    const FMOD_VECTOR at{1, 2, 3};
    event->set3DAttributes(&at, nullptr, nullptr);
    event->start();
    Advance(es, 5);
    FMOD::EventParameter* primary = nullptr;
    // Index -1 asks for the primary parameter, which an event need not have.
    if (event->getParameterByIndex(-1, &primary) == FMOD_OK && primary) primary->keyOff();
    // Stops at once, without a fade, so the event is over before the next one starts.
    event->stop(true);
  }
  int groups = 0;
  g->getNumGroups(&groups);
  for (int i = 0; i < groups && i < 64; ++i) {
    FMOD::EventGroup* sub = nullptr;
    if (g->getGroupByIndex(i, true, &sub) == FMOD_OK) Walk(es, sub, depth + 1);
  }
}

}  // namespace

void Setup() {
  gPool = ::operator new(kPoolSize, std::align_val_t{32});
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x40000) return;
  const std::vector<u8> file(data, data + size);
  gFile = &file;
  Platform::AudioKit::Reset();
  FMOD::EventSystem* es = nullptr;
  FMOD::System* sys = nullptr;
  // The order matters: the pool must be set before the kit makes its first object, and the file
  // callbacks before anything is loaded. The chain stops at the first failure.
  if (FMOD_Memory_Initialize(gPool, kPoolSize, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL) != FMOD_OK ||
      FMOD_EventSystem_Create(&es) != FMOD_OK || es->getSystemObject(&sys) != FMOD_OK ||
      sys->setFileSystem(Open, Close, Read, Seek, nullptr, nullptr, 64) != FMOD_OK ||
      es->init(64, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL) != FMOD_OK || es->setMediaPath("media/") != FMOD_OK)
    Finding("the kit does not start");
  FMOD::EventProject* project = nullptr;
  // A project the kit rejects is no finding; the kit is still released and its pool checked.
  if (es->load("FUZZs.fev", nullptr, &project) == FMOD_OK && project) {
    FMOD_EVENT_PROJECTINFO info{};
    project->getInfo(&info);
    int groups = 0;
    project->getNumGroups(&groups);
    for (int i = 0; i < groups && i < 64; ++i) {
      FMOD::EventGroup* g = nullptr;
      if (project->getGroupByIndex(i, true, &g) != FMOD_OK || !g) continue;
      // The group's data is loaded before Walk starts its events; after the walk it is freed,
      // waiting for any load still under way.
      g->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT);
      Advance(es, 1);
      Walk(es, g, 0);
      g->freeEventData(nullptr, true);
    }
    for (int i = 0; i < 16; ++i) {
      FMOD_REVERB_PROPERTIES props{};
      char* name = nullptr;
      if (es->getReverbPresetByIndex(i, &props, &name) != FMOD_OK) break;
      es->setReverbProperties(&props);
    }
    for (const char* c : {"music", "SFX", "UI", "footsteps"}) {
      FMOD::EventCategory* category = nullptr;
      if (es->getCategory(c, &category) == FMOD_OK && category) {
        category->setPaused(true);
        category->stopAllEvents();
      }
    }
    Advance(es, 20);
    if (project->release() != FMOD_OK) Finding("a loaded project does not release");
  }
  // The event system has to go before the count, since its own blocks come from the pool too.
  es->release();
  if (Platform::AudioKit::LiveBlocks() != 0) Finding("the released kit still holds memory");
  Platform::AudioKit::Reset();
  gFile = nullptr;
}

std::vector<std::vector<u8>> Seeds() {
  std::vector<std::vector<u8>> seeds;
  for (const Tools::SoundProjectRecipe& r : {TestSupport::SampleSoundProject(), TestSupport::MusicSoundProject()}) {
    std::vector<u8> file;
    if (Tools::WriteSoundProject(r, file)) seeds.push_back(file);
  }
  return seeds;
}

}  // namespace Fuzz
