// The audio kit stand-in: its memory, start-up, projects read from the disc or
// through the program's file callbacks, groups and events, instances and their
// callbacks, categories, reverb presets, listeners, geometry and music prompts,
// and the faults tests inject.
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODFormat.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Platform::AudioKit;
using TestSupport::SampleSoundProject;
using TestSupport::SoundProjectFile;

// The size handed to the kit and the bound used by InPool, so the two must stay the same number.
constexpr int kPoolSize = 1 << 20;

// What the event callbacks saw: (event, type) in order, and the answers
// the select-index callback gives.
struct Heard {
  // One list for all events of a test, so the order between different events is kept as well.
  // TypesOf picks out a single event's share.
  std::vector<std::pair<FMOD::Event*, int>> calls;
  int chosenVariant = 0;
  int variantsOffered = 0;

  // Filters by instance pointer and keeps the order of arrival. An instance that is used again
  // after it finished has the same pointer, so its earlier runs show up too unless the list was
  // cleared.
  std::vector<int> TypesOf(FMOD::Event* e) const {
    std::vector<int> t;
    for (const auto& c : calls)
      if (c.first == e) t.push_back(c.second);
    return t;
  }
};

// Gets its Heard through userdata, which Fetch passes as the fixture's `heard`. For the
// select-index type the two parameters differ in kind: param1 is the number of variants itself,
// carried in the pointer value, while param2 points to the int that takes the answer.
FMOD_RESULT Listen(FMOD::Event* event, FMOD_EVENT_CALLBACKTYPE type, void* param1, void* param2, void* userdata) {
  Heard* h = static_cast<Heard*>(userdata);
  h->calls.push_back({event, type});
  if (type == FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX) {
    h->variantsOffered = static_cast<int>(reinterpret_cast<intptr_t>(param1));
    *static_cast<int*>(param2) = h->chosenVariant;
  }
  return FMOD_OK;
}

// Kept as plain ints so that they can stand in the std::vector<int> lists compared with TypesOf.
constexpr int STARTED = FMOD_EVENT_CALLBACKTYPE_EVENTSTARTED, DEF_START = FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START,
              DEF_END = FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END, FINISHED = FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED,
              SELECT = FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_SELECTINDEX;

// Gives each test an empty kit, a fixed clock, a memory block and the sample project on the disc.
// The system is not created here, because some tests check the calls that come before init or use
// a smaller block; the others call Start first.
class AudioKitTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    Platform::AudioKit::Reset();
    // The tests check lengths to the millisecond, such as 99 of 100, so kit time must not follow
    // the host's clock.
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    // The kit gets this block as it is. The alignment has to be repeated in the matching delete,
    // as an aligned new must be paired with an aligned delete.
    pool = ::operator new(kPoolSize, std::align_val_t{32});
    WriteDiscFile("media/SFXs.fev", SoundProjectFile(SampleSoundProject()));
  }
  void TearDown() override {
    // Reset comes before the count and before the block is freed, because the kit's objects lie
    // inside that block. A test may therefore end without releasing its system.
    Platform::AudioKit::Reset();
    EXPECT_EQ(LiveBlocks(), 0) << "the released kit still holds memory";
    ::operator delete(pool, std::align_val_t{32});
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }

  // A system over the pool, initialised, projects under "media/".
  void Start() {
    // The memory must be given before the system is created; once a system exists,
    // FMOD_Memory_Initialize answers FMOD_ERR_INITIALIZED. The media path is put in front of the
    // names given to load, so "SFXs.fev" is read as "media/SFXs.fev".
    ASSERT_EQ(FMOD_Memory_Initialize(pool, kPoolSize, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL), FMOD_OK);
    ASSERT_EQ(FMOD_EventSystem_Create(&es), FMOD_OK);
    ASSERT_EQ(es->getSystemObject(&sys), FMOD_OK);
    ASSERT_EQ(es->init(64, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL), FMOD_OK);
    ASSERT_EQ(es->setMediaPath("media/"), FMOD_OK);
  }
  FMOD::EventProject* Load(const char* file = "SFXs.fev") {
    // Starts as null so that a failed load gives the caller null. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    FMOD::EventProject* p = nullptr;
    EXPECT_EQ(es->load(file, nullptr, &p), FMOD_OK) << file;
    return p;
  }
  // Group `top` of the project, then sub-groups by index.
  static FMOD::EventGroup* Group(FMOD::EventProject* p, int top, std::vector<int> subs = {}) {
    // Each index in `subs` goes one level deeper: Group(p, 0, {0, 0}) takes the first top group,
    // its first child and that one's first child. With the sample project this is "sfx", "menu",
    // "deep".
    FMOD::EventGroup* g = nullptr;
    EXPECT_EQ(p->getGroupByIndex(top, true, &g), FMOD_OK);
    for (int s : subs) {
      FMOD::EventGroup* next = nullptr;
      EXPECT_EQ(g->getGroupByIndex(s, true, &next), FMOD_OK);
      g = next;
    }
    return g;
  }
  // A playable instance with its data loaded, the callbacks going to `heard`.
  FMOD::Event* Fetch(FMOD::EventGroup* g, const char* name) {
    // The data is loaded first because the fetch below forbids disc access and would otherwise
    // answer FMOD_ERR_FILE_UNWANTED. The blocking load is in when the call returns, so no update
    // is needed between the two.
    EXPECT_EQ(g->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
    FMOD::Event* e = nullptr;
    EXPECT_EQ(g->getEvent(name, FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_OK) << name;
    // The null check lets the test report a failed fetch and go on. The callback is set before the
    // caller can start the event, so the first run is heard from its beginning.
    if (e) e->setCallback(Listen, &heard);
    return e;
  }
  // Console time moves on by ms, then the kit updates.
  void Advance(int ms) {
    // The clock moves before the update, so the update sees the full step. Advance(0) lets no time
    // pass but still delivers callbacks and finishes loads that are due.
    Platform::AdvanceClockTicks(OSMillisecondsToTicks(static_cast<s64>(ms)));
    ASSERT_EQ(es->update(), FMOD_OK);
  }
  static FMOD_EVENT_STATE EventState(FMOD::Event* e) {
    FMOD_EVENT_STATE s = 0;
    EXPECT_EQ(e->getState(&s), FMOD_OK);
    return s;
  }
  // The range is half-open: the address just past the block does not count as inside.
  bool InPool(const void* p) const {
    return p >= pool && static_cast<const char*>(p) < static_cast<const char*>(pool) + kPoolSize;
  }

  void* pool = nullptr;
  FMOD::EventSystem* es = nullptr;
  FMOD::System* sys = nullptr;
  Heard heard;
};

// Takes one handle of several kinds and checks that each lies in the pool, then follows the block
// through release, after which it can be given to the kit again.
TEST_F(AudioKitTest, KitMemoryComesFromTheGivenBlockAndIsGivenBackAtRelease) {
  Start();
  FMOD::EventProject* p = Load();
  FMOD::Event* e = Fetch(Group(p, 0), "beep");
  FMOD::EventCategory* music = nullptr;
  ASSERT_EQ(es->getCategory("music", &music), FMOD_OK);
  for (const void* h : {static_cast<const void*>(es), static_cast<const void*>(sys), static_cast<const void*>(p),
                        static_cast<const void*>(e), static_cast<const void*>(music)})
    EXPECT_TRUE(InPool(h)) << h;
  EXPECT_EQ(PoolBlock(), pool);
  EXPECT_EQ(PoolSize(), static_cast<u32>(kPoolSize));

  // The program's records come from the same block.
  void* record = FMOD_Memory_Alloc(100, FMOD_MEMORY_NORMAL);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(InPool(record));
  // Program records come out on 32-byte boundaries even for an odd size such as 100.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 32, 0u);
  FMOD_Memory_Free(record, FMOD_MEMORY_NORMAL);

  // No other source while the system exists.
  EXPECT_EQ(FMOD_Memory_Initialize(pool, kPoolSize, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL), FMOD_ERR_INITIALIZED);
  FMOD::EventSystem* second = nullptr;
  EXPECT_EQ(FMOD_EventSystem_Create(&second), FMOD_ERR_INITIALIZED);

  // The project, event and category are still held here. es->release() alone must bring the count
  // to zero, so it also frees what the test did not release itself.
  EXPECT_GT(LiveBlocks(), 0);
  ASSERT_EQ(es->release(), FMOD_OK);
  EXPECT_EQ(LiveBlocks(), 0);
  EXPECT_EQ(PoolBlock(), nullptr) << "the block is the program's again";
  EXPECT_FALSE(State().exists);
  EXPECT_EQ(FMOD_Memory_Initialize(pool, kPoolSize, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL), FMOD_OK);
}

// Loads a project of 150 events with up to four playbacks each into a block of 16384 bytes, then
// shows that the refused load leaves enough room for the sample project.
TEST_F(AudioKitTest, ABlockTooSmallForAProjectRefusesItAndLeaksNothing) {
  Tools::SoundProjectRecipe big;
  big.name = "BIGs";
  const int g = big.AddGroup("all");
  for (int i = 0; i < 150; ++i) big.AddEvent({.name = "e" + std::to_string(i), .group = g, .maxPlaybacks = 4});
  WriteDiscFile("media/BIGs.fev", SoundProjectFile(big));

  // Start is not used because it would hand over the whole pool; the smaller size given here is
  // what makes the load run out.
  ASSERT_EQ(FMOD_Memory_Initialize(pool, 16384, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL), FMOD_OK);
  ASSERT_EQ(FMOD_EventSystem_Create(&es), FMOD_OK);
  ASSERT_EQ(es->init(64, FMOD_INIT_NORMAL, nullptr, FMOD_EVENT_INIT_NORMAL), FMOD_OK);
  ASSERT_EQ(es->setMediaPath("media/"), FMOD_OK);
  // Taken after init, so the system's own blocks are part of the base and the later comparison
  // covers the load alone.
  const int before = LiveBlocks();
  FMOD::EventProject* p = nullptr;
  EXPECT_EQ(es->load("BIGs.fev", nullptr, &p), FMOD_ERR_MEMORY);
  EXPECT_EQ(p, nullptr);
  // The starting value -1 is not a valid count, so the 0 below must have been written by the call.
  int n = -1;
  EXPECT_EQ(es->getNumProjects(&n), FMOD_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(LiveBlocks(), before) << "a refused load gives back what it took";
  // The small project still fits.
  EXPECT_NE(Load(), nullptr);
}

// Walks through start-up without a memory block and without Start: what can be asked before init,
// what is refused until then, and what is refused afterwards.
TEST_F(AudioKitTest, StartUpCallsKeepTheirOrder) {
  ASSERT_EQ(FMOD_EventSystem_Create(&es), FMOD_OK);  // the program's allocator: no block given
  ASSERT_EQ(es->getSystemObject(&sys), FMOD_OK);
  // Set to a mode other than the expected one, so the check shows that the call wrote the value.
  FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_RAW;
  EXPECT_EQ(sys->getSpeakerMode(&mode), FMOD_OK);
  EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO) << "the default";
  EXPECT_EQ(sys->setSpeakerMode(static_cast<FMOD_SPEAKERMODE>(8)), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(sys->setSpeakerMode(FMOD_SPEAKERMODE_PROLOGIC), FMOD_OK);

  // What needs init first.
  FMOD::EventProject* p = nullptr;
  FMOD::EventCategory* c = nullptr;
  int n = 0;
  EXPECT_EQ(es->load("SFXs.fev", nullptr, &p), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(es->getProject("SFXs", &p), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(es->getNumProjects(&n), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(es->getCategory("master", &c), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(es->update(), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(sys->update(), FMOD_ERR_UNINITIALIZED);

  FMOD_WII_INFO info{1, 1, 0, 0};
  // The refused init leaves the system uninitialised, which is why the next call with 384 channels
  // can still succeed.
  EXPECT_EQ(es->init(0, FMOD_INIT_NORMAL, &info, FMOD_EVENT_INIT_NORMAL), FMOD_ERR_INVALID_PARAM);
  ASSERT_EQ(es->init(384, FMOD_INIT_NORMAL, &info, FMOD_EVENT_INIT_NORMAL), FMOD_OK);
  EXPECT_EQ(es->init(384, FMOD_INIT_NORMAL, &info, FMOD_EVENT_INIT_NORMAL), FMOD_ERR_INITIALIZED);
  EXPECT_EQ(sys->setSpeakerMode(FMOD_SPEAKERMODE_MONO), FMOD_ERR_INITIALIZED) << "only before init";

  EXPECT_EQ(sys->setStreamBufferSize(0, FMOD_TIMEUNIT_RAWBYTES), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(sys->setStreamBufferSize(131072, 0x40), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(sys->setStreamBufferSize(131072, FMOD_TIMEUNIT_RAWBYTES), FMOD_OK);
  // Lambdas without captures turn into plain function pointers, which the kit takes. They are
  // never meant to run; only their presence counts here.
  auto open = [](const char*, int, unsigned int*, void**, void**) { return FMOD_ERR_FILE_NOTFOUND; };
  auto read = [](void*, void*, unsigned int, unsigned int*, void*) { return FMOD_ERR_FILE_EOF; };
  // Open and read without close and seek make an incomplete set. Since this call and the one for
  // asynchronous reads are both refused, State().fileSystem is still false below.
  EXPECT_EQ(sys->setFileSystem(open, nullptr, read, nullptr, nullptr, nullptr, -1), FMOD_ERR_INVALID_PARAM)
      << "all four or none";
  EXPECT_EQ(sys->setFileSystem(nullptr, nullptr, nullptr, nullptr, [](FMOD_ASYNCREADINFO*, void*) { return FMOD_OK; },
                               nullptr, -1),
            FMOD_ERR_UNSUPPORTED);

  // A copy of the state taken after all calls, so it also shows that the refused ones changed
  // nothing: the speaker mode is still PROLOGIC and the buffer size still 131072.
  const SystemState s = State();
  EXPECT_TRUE(s.exists);
  EXPECT_TRUE(s.initialized);
  EXPECT_EQ(s.maxChannels, 384);
  EXPECT_EQ(s.speakerMode, FMOD_SPEAKERMODE_PROLOGIC);
  EXPECT_EQ(s.streamBufferSize, 131072u);
  EXPECT_EQ(s.streamBufferUnit, static_cast<FMOD_TIMEUNIT>(FMOD_TIMEUNIT_RAWBYTES));
  EXPECT_FALSE(s.fileSystem);
  ASSERT_TRUE(s.wiiInfoGiven);
  EXPECT_EQ(s.wiiInfo.dvdreadpriority, 1);
  EXPECT_EQ(s.wiiInfo.muteremotespeakerifnosound, 1);
  EXPECT_EQ(PoolBlock(), nullptr);
}

// Loads two projects and checks that groups and events are found by position and by name, and that
// the indexes close up when a project is released.
TEST_F(AudioKitTest, ProjectsNestedGroupsAndEventsByIndexAndName) {
  WriteDiscFile("media/MUSCs.fev", SoundProjectFile(TestSupport::MusicSoundProject()));
  Start();
  FMOD::EventProject* sfx = Load();
  FMOD::EventProject* mus = Load("MUSCs.fev");
  ASSERT_TRUE(sfx && mus);
  // The same pointer comes back, which later tests use when they call Load() again just to reach
  // the project.
  EXPECT_EQ(Load(), sfx) << "a loaded project is answered again";

  FMOD_EVENT_PROJECTINFO info{};
  ASSERT_EQ(mus->getInfo(&info), FMOD_OK);
  EXPECT_EQ(info.index, 1);
  EXPECT_STREQ(info.name, "MUSCs");
  FMOD::EventProject* byName = nullptr;
  EXPECT_EQ(es->getProject("SFXs", &byName), FMOD_OK);
  EXPECT_EQ(byName, sfx);
  EXPECT_EQ(es->getProject("AMBs", &byName), FMOD_ERR_EVENT_NOTFOUND);
  FMOD::EventProject* byIndex = nullptr;
  EXPECT_EQ(es->getProjectByIndex(1, &byIndex), FMOD_OK);
  EXPECT_EQ(byIndex, mus);
  EXPECT_EQ(es->getProjectByIndex(2, &byIndex), FMOD_ERR_INVALID_PARAM);

  // The tree: "sfx" > "menu" > "deep", "sfx" > "voices", and "other".
  int n = 0;
  EXPECT_EQ(sfx->getNumGroups(&n), FMOD_OK);
  EXPECT_EQ(n, 2);
  // `top` and `subs` are the path for Group, while `index` is the group's place among its
  // siblings. "voices" is the second child of "sfx" and gets 1; "deep" starts again at 0 below
  // "menu".
  struct Case {
    int top;
    std::vector<int> subs;
    const char* group;
    int events;
    int index;
  } cases[] = {
      {0, {}, "sfx", 3, 0},       {0, {0}, "menu", 3, 0}, {0, {0, 0}, "deep", 1, 0},
      {0, {1}, "voices", 2, 1}, {1, {}, "other", 1, 1}};
  for (const Case& c : cases) {
    FMOD::EventGroup* g = Group(sfx, c.top, c.subs);
    ASSERT_NE(g, nullptr) << c.group;
    char* name = nullptr;
    int index = -1;
    EXPECT_EQ(g->getInfo(&index, &name), FMOD_OK);
    EXPECT_STREQ(name, c.group);
    EXPECT_EQ(index, c.index) << c.group;
    EXPECT_EQ(g->getNumEvents(&n), FMOD_OK);
    EXPECT_EQ(n, c.events) << c.group;
  }
  FMOD::EventGroup* menu = Group(sfx, 0, {0});
  FMOD::EventGroup* none = nullptr;
  EXPECT_EQ(menu->getGroupByIndex(1, true, &none), FMOD_ERR_INVALID_PARAM);
  // "sfx" counts its direct children "menu" and "voices"; "deep" belongs to "menu" and is not
  // included.
  EXPECT_EQ(Group(sfx, 0)->getNumGroups(&n), FMOD_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(sfx->getGroupByIndex(2, true, &none), FMOD_ERR_INVALID_PARAM);

  // Events by index and by name are the same event.
  FMOD::Event* byIdx = nullptr;
  FMOD::Event* byNm = nullptr;
  // Descriptions are compared here because FMOD_EVENT_INFOONLY needs no loaded data, so the lookup
  // can be tested before any loadEventData.
  ASSERT_EQ(menu->getEventByIndex(1, FMOD_EVENT_INFOONLY, &byIdx), FMOD_OK);
  ASSERT_EQ(menu->getEvent("click", FMOD_EVENT_INFOONLY, &byNm), FMOD_OK);
  EXPECT_EQ(byIdx, byNm);
  char* name = nullptr;
  int index = -1;
  FMOD_EVENT_INFO ei{};
  EXPECT_EQ(byIdx->getInfo(&index, &name, &ei), FMOD_OK);
  EXPECT_STREQ(name, "click");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ei.lengthms, 20);
  FMOD::EventGroup* parent = nullptr;
  EXPECT_EQ(byIdx->getParentGroup(&parent), FMOD_OK);
  EXPECT_EQ(parent, menu);
  EXPECT_EQ(menu->getEvent("missing", FMOD_EVENT_INFOONLY, &byNm), FMOD_ERR_EVENT_NOTFOUND);
  EXPECT_EQ(menu->getEventByIndex(3, FMOD_EVENT_INFOONLY, &byNm), FMOD_ERR_INVALID_PARAM);

  // Releasing the first project moves the second to index 0.
  ASSERT_EQ(sfx->release(), FMOD_OK);
  ASSERT_EQ(mus->getInfo(&info), FMOD_OK);
  EXPECT_EQ(info.index, 0);
  // Unloads what is left, here the music project, while the system itself stays usable.
  ASSERT_EQ(es->unload(), FMOD_OK);
  EXPECT_EQ(es->getNumProjects(&n), FMOD_OK);
  EXPECT_EQ(n, 0);
}

// The program's side of file access in the tests: the host file behind the
// disc name, read from memory.
struct TestFile {
  // An open file held in memory. TestOpen creates it, the kit carries it as an opaque handle, and
  // TestClose deletes it.
  std::vector<u8> bytes;
  u32 pos = 0;
};
// The callbacks are plain functions, so their settings and records are kept in globals. These
// outlive a test: one that uses them must set them at its start and put the fault settings back at
// its end.
std::string gDiscRoot;
int gFailRead = -1;  // the read (counted from 0) that fails with FMOD_ERR_FILE_BAD
u32 gMostPerRead = 0;  // a read gives at most this many bytes (0: what is asked)
int gReads = 0;
std::vector<std::string> gOpened;
std::vector<u32> gReadSizes;

// Records the name before looking for the file, so failed opens are listed too. An empty file gets
// the same answer as a missing one. On success the handle belongs to the kit until it calls
// TestClose.
FMOD_RESULT TestOpen(const char* name, int, unsigned int* size, void** handle, void**) {
  gOpened.push_back(name);
  std::vector<u8> bytes = TestSupport::ReadHostFile(gDiscRoot + "/" + name);
  if (bytes.empty()) return FMOD_ERR_FILE_NOTFOUND;
  TestFile* f = new TestFile{std::move(bytes)};
  *size = static_cast<unsigned int>(f->bytes.size());
  *handle = f;
  return FMOD_OK;
}
FMOD_RESULT TestClose(void* handle, void*) {
  delete static_cast<TestFile*>(handle);
  return FMOD_OK;
}
// Gives the smallest of what is asked, what is left and gMostPerRead. A read cut short by that
// limit is still FMOD_OK; FMOD_ERR_FILE_EOF is returned with data when the file ends before the
// asked size, and without data when nothing was left.
FMOD_RESULT TestRead(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
  TestFile* f = static_cast<TestFile*>(handle);
  gReadSizes.push_back(size);
  // The counter goes up for the failing read as well, so one setting fails a single read. With
  // gFailRead at -1 no read matches, as the count starts at 0.
  if (gReads++ == gFailRead) return FMOD_ERR_FILE_BAD;
  const u32 left = static_cast<u32>(f->bytes.size()) - f->pos;
  if (left == 0) return FMOD_ERR_FILE_EOF;
  u32 n = std::min<u32>(size, left);
  if (gMostPerRead > 0) n = std::min(n, gMostPerRead);
  std::memcpy(buffer, f->bytes.data() + f->pos, n);
  f->pos += n;
  *read = n;
  // With 32 bytes left, a request for 32 gives FMOD_OK, while a request for 100 gives the same 32
  // bytes and FMOD_ERR_FILE_EOF.
  return n == size || n < left ? FMOD_OK : FMOD_ERR_FILE_EOF;
}
// The position counts from the start of the file, not from the current place.
FMOD_RESULT TestSeek(void* handle, unsigned int pos, void*) {
  static_cast<TestFile*>(handle)->pos = pos;
  return FMOD_OK;
}

TEST_F(AudioKitTest, ProjectsAreReadThroughTheProgramsFileCallbacks) {
  Start();
  // discRoot is known once the fixture has set up, so the path for TestOpen is copied here, before
  // the callbacks are installed.
  gDiscRoot = discRoot;
  gFailRead = -1;
  gReads = 0;
  gOpened.clear();
  gReadSizes.clear();
  ASSERT_EQ(sys->setFileSystem(TestOpen, TestClose, TestRead, TestSeek, nullptr, nullptr, 512), FMOD_OK);
  EXPECT_TRUE(State().fileSystem);
  // Drops the calls made by Start and setFileSystem, so the log below holds those of the load.
  ClearCalls();

  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(gOpened, std::vector<std::string>{"media/SFXs.fev"}) << "the media path comes first";
  // 1432 bytes in reads of at most the block size.
  EXPECT_EQ(gReadSizes, (std::vector<u32>{512, 512, 408}));
  // Filters the log by id: ids from FileOpen upward are the kit's calls into the program, so the
  // load call itself is left out. This relies on the order of the CallId values.
  std::vector<CallId> outgoing;
  for (const Call& c : Calls())
    if (c.id >= CallId::FileOpen) outgoing.push_back(c.id);
  EXPECT_EQ(outgoing, (std::vector<CallId>{CallId::FileOpen, CallId::FileSeek, CallId::FileRead, CallId::FileRead,
                                          CallId::FileRead, CallId::FileClose}));

  // A program whose reads give less than asked is read on to the end.
  gReadSizes.clear();
  gMostPerRead = 100;
  // A loaded project is answered without a new one being made, so it has to be unloaded before its
  // file is read again.
  ASSERT_EQ(es->unload(), FMOD_OK);
  ASSERT_NE(Load(), nullptr);
  // Fourteen reads give 1400 bytes and the fifteenth gives the last 32. A short read that succeeds
  // must not be taken for the end of the file.
  EXPECT_EQ(gReadSizes.size(), 15u) << "1432 bytes, 100 at a time";
  gMostPerRead = 0;

  // The program's answers pass through: a missing file, a failing read (the
  // file is closed and nothing is kept).
  FMOD::EventProject* p = nullptr;
  EXPECT_EQ(es->load("AMBs.fev", nullptr, &p), FMOD_ERR_FILE_NOTFOUND);
  WriteDiscFile("media/MUSCs.fev", SoundProjectFile(TestSupport::MusicSoundProject()));
  const int before = LiveBlocks();
  // The count must start again from 0, since gFailRead is compared with it; the reads of the
  // earlier loads would otherwise have passed the failing number already.
  gReads = 0;
  gFailRead = 0;
  ClearCalls();
  EXPECT_EQ(es->load("MUSCs.fev", nullptr, &p), FMOD_ERR_FILE_BAD);
  EXPECT_EQ(p, nullptr);
  // The open succeeded before the read failed, so the handle has to be closed once, or the
  // TestFile would stay allocated.
  EXPECT_EQ(CountCalls(CallId::FileClose), 1);
  EXPECT_EQ(LiveBlocks(), before);
  gFailRead = -1;
}

// Spoils one field of a good project at a time and checks that each load is refused with its own
// reason, registers no project and keeps no memory.
TEST_F(AudioKitTest, FilesThatAreNotProjectsAreRefusedWithTheirFault) {
  Start();
  const std::vector<u8> good = SoundProjectFile(SampleSoundProject());
  // Where the records start in the sample: 8 categories, 5 groups, 10 events.
  constexpr size_t kCats = 48, kGroups = kCats + 8 * 40, kEvents = kGroups + 5 * 40;
  // The file's numbers are big-endian, so the tests store them that way on any host.
  auto be32 = [](std::vector<u8>& b, size_t at, u32 v) { Platform::StoreBE<u32>(b.data() + at, v); };
  struct Case {
    const char* why;
    void (*spoil)(std::vector<u8>&);
  };
  // Being static, `set` can be used in the lambdas of the table without a capture. A lambda with a
  // capture would not convert to the function pointer in Case.
  static auto set = be32;
  // Offsets are record start plus field: category and group records take 40 bytes and begin with a
  // 32-byte name, so kCats + 40 + 32 is the second category's parent. The second group is given
  // itself as parent, since a parent must come earlier. Filling all 32 bytes of an event's name
  // leaves no terminator, which counts as no name. The two float patterns are a NaN and an
  // infinity.
  const Case cases[] = {
      {"shorter than a project header", [](std::vector<u8>& b) { b.resize(40); }},
      {"not a project file", [](std::vector<u8>& b) { b[0] = 'X'; }},
      {"unknown project version", [](std::vector<u8>& b) { set(b, 4, 2); }},
      {"the project has no name", [](std::vector<u8>& b) { b[8] = 0; }},
      {"does not match its record counts", [](std::vector<u8>& b) { b.push_back(0); }},
      {"more records than a project may hold", [](std::vector<u8>& b) { set(b, 32, 20000); }},
      {"a category's parent is not an earlier category", [](std::vector<u8>& b) { set(b, kCats + 40 + 32, 5); }},
      {"a category is called \"master\"", [](std::vector<u8>& b) { std::memcpy(&b[kCats], "master", 7); }},
      {"a category is named twice", [](std::vector<u8>& b) { std::memcpy(&b[kCats + 40], "music", 6); }},
      {"a group's parent is not an earlier group", [](std::vector<u8>& b) { set(b, kGroups + 40 + 32, 1); }},
      {"an event has no name", [](std::vector<u8>& b) { std::memset(&b[kEvents], 'x', 32); }},
      {"an event's group does not exist", [](std::vector<u8>& b) { set(b, kEvents + 32, 9); }},
      {"an event's category does not exist", [](std::vector<u8>& b) { set(b, kEvents + 36, 99); }},
      {"an event's mode is neither 2-D nor 3-D", [](std::vector<u8>& b) { set(b, kEvents + 40, 12); }},
      {"one-shot flag is neither 0 nor 1", [](std::vector<u8>& b) { set(b, kEvents + 44, 2); }},
      {"allows too many playbacks", [](std::vector<u8>& b) { set(b, kEvents + 48, 1000); }},
      {"3-D distance is not a distance", [](std::vector<u8>& b) { set(b, kEvents + 56, 0x7FC00000); }},
      {"variant count is out of range", [](std::vector<u8>& b) { set(b, kEvents + 60, 0); }},
      {"a reverb preset holds a value that is not a number",
       [](std::vector<u8>& b) { set(b, b.size() - 112 + 32 + 6 * 4, 0x7F800000); }},
  };
  const int before = LiveBlocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts from a fresh copy, so the fault under test is the single one in the file.
    std::vector<u8> bytes = good;
    c.spoil(bytes);
    WriteDiscFile("media/BAD.fev", bytes);
    TestSupport::ReportCapture reports;
    FMOD::EventProject* p = nullptr;
    EXPECT_EQ(es->load("BAD.fev", nullptr, &p), FMOD_ERR_FILE_BAD);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(reports.Has("FMOD: \"media/BAD.fev\" is not a project: ")) << reports.text();
    EXPECT_TRUE(reports.Has(c.why)) << reports.text();
    int n = -1;
    EXPECT_EQ(es->getNumProjects(&n), FMOD_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(LiveBlocks(), before);
  }
}

// Follows a group's data through its states, from not loaded over loading to ready, then freed
// again, and for another group to a failed load.
TEST_F(AudioKitTest, PlayableEventsNeedTheirDataLoaded) {
  Start();
  FMOD::EventProject* p = Load();
  FMOD::EventGroup* sfx = Group(p, 0);
  FMOD::EventGroup* menu = Group(p, 0, {0});
  FMOD::Event* e = nullptr;
  FMOD_EVENT_STATE s = 0;

  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_ERR_FILE_UNWANTED);
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_INFOONLY | FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_OK)
      << "a description needs no data";
  EXPECT_EQ(sfx->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_NEEDSTOLOAD);

  // A non-blocking load of "sfx" (and of "menu" and "deep" below it) is in at
  // the next update.
  ASSERT_EQ(sfx->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_NONBLOCKING), FMOD_OK);
  // The state is already LOADING when the call returns, but a fetch that forbids disc access is
  // refused until an update has finished the load.
  EXPECT_EQ(sfx->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_LOADING);
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_ERR_FILE_UNWANTED);
  Advance(0);
  EXPECT_EQ(sfx->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_READY);
  // "menu" was never loaded by name; it is ready because loading a group takes its sub-groups
  // along.
  EXPECT_EQ(menu->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_READY);
  ASSERT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_OK);

  // Without the error flag a fetch loads the data itself.
  FMOD::EventGroup* voices = Group(p, 0, {1});
  FMOD::Event* line = nullptr;
  // FMOD_EVENT_DEFAULT allows the disc, so the fetch succeeds although "voices" lies outside the
  // index path loaded through this test's `menu` handle.
  EXPECT_EQ(voices->getEvent("line", FMOD_EVENT_DEFAULT, &line), FMOD_OK);

  // Freeing the group's data ends what plays of it.
  e->setCallback(Listen, &heard);
  ASSERT_EQ(e->start(), FMOD_OK);
  // Ten of the 100 ms of "beep" pass, so it is still playing when its data is freed.
  Advance(10);
  ASSERT_EQ(sfx->freeEventData(nullptr, true), FMOD_OK);
  EXPECT_FALSE(EventState(e) & FMOD_EVENT_STATE_PLAYING);
  // The playing state is gone at once, but the end and finished callbacks wait for the next
  // update.
  Advance(0);
  EXPECT_EQ(heard.TypesOf(e), (std::vector<int>{STARTED, DEF_START, DEF_END, FINISHED}));
  EXPECT_EQ(sfx->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_NEEDSTOLOAD);
  // Kept aside because the fetch on the next line is given `e` to write to.
  FMOD::Event* beep = e;
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &e), FMOD_ERR_FILE_UNWANTED);
  EXPECT_EQ(voices->freeEventData(beep, true), FMOD_ERR_INVALID_PARAM) << "not an event of that group";

  // A load that fails leaves the group in the error state.
  FailGroupLoads(1);
  // The injected failure is not in the return value: the call answers FMOD_OK and the group's
  // state tells that the load failed. After that even a fetch that may use the disc is refused.
  ASSERT_EQ(voices->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
  EXPECT_EQ(voices->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_ERROR);
  EXPECT_EQ(voices->getEvent("line", FMOD_EVENT_DEFAULT, &line), FMOD_ERR_EVENT_FAILED);
}

TEST_F(AudioKitTest, EventPropertiesAndInformation) {
  Start();
  FMOD::EventProject* p = Load();
  FMOD::EventGroup* sfx = Group(p, 0);
  // `i` holds the expected value of the integer properties and `f` that of the maximum distance.
  // The field that does not apply is 0 and is not looked at.
  struct Case {
    const char* event;
    int property;
    int i;
    float f;
  } cases[] = {
      {"beep", FMOD_EVENTPROPERTY_MAX_PLAYBACKS, 2, 0}, {"beep", FMOD_EVENTPROPERTY_MODE, FMOD_2D, 0},
      {"beep", FMOD_EVENTPROPERTY_ONESHOT, 1, 0},       {"beep", FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS, -1, 0},
      {"hum", FMOD_EVENTPROPERTY_MODE, FMOD_3D, 0},     {"hum", FMOD_EVENTPROPERTY_ONESHOT, 0, 0},
      {"hum", FMOD_EVENTPROPERTY_3D_MAXDISTANCE, 0, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " property " + std::to_string(c.property));
    FMOD::Event* info = nullptr;
    ASSERT_EQ(sfx->getEvent(c.event, FMOD_EVENT_INFOONLY, &info), FMOD_OK);
    // The property is written through an untyped pointer, so the variable must have the property's
    // own type: float for the distance, int for the others.
    if (c.property == FMOD_EVENTPROPERTY_3D_MAXDISTANCE) {
      float f = 0;
      EXPECT_EQ(info->getPropertyByIndex(c.property, &f), FMOD_OK);
      EXPECT_FLOAT_EQ(f, c.f);
    } else {
      // A value that none of the rows expects, so a call that writes nothing fails the check.
      int i = 12345;
      EXPECT_EQ(info->getPropertyByIndex(c.property, &i), FMOD_OK);
      EXPECT_EQ(i, c.i);
    }
  }
  FMOD::Event* e = Fetch(sfx, "beep");
  int v = 99;
  EXPECT_EQ(e->getPropertyByIndex(99, &v), FMOD_ERR_INVALID_PARAM);
  // The ends of the accepted range and a value inside it; the loop below tries the neighbours -2
  // and 4. After those refusals the last accepted value, 3, must still stand.
  for (int ok : {-1, 0, 3}) {
    EXPECT_EQ(e->setPropertyByIndex(FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS, &ok), FMOD_OK);
    EXPECT_EQ(Instance(e).speakers, ok);
  }
  for (int bad : {-2, 4})
    EXPECT_EQ(e->setPropertyByIndex(FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS, &bad), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(Instance(e).speakers, 3);
  v = 5;
  EXPECT_EQ(e->setPropertyByIndex(FMOD_EVENTPROPERTY_MAX_PLAYBACKS, &v), FMOD_ERR_UNSUPPORTED);

  // Data kept for the program, and the description that cannot play.
  int token = 0;
  EXPECT_EQ(e->setUserData(&token), FMOD_OK);
  void* back = nullptr;
  EXPECT_EQ(e->getUserData(&back), FMOD_OK);
  EXPECT_EQ(back, &token);
  // Null stands for the parts that are not given or not wanted, here the velocity and the
  // orientation.
  const FMOD_VECTOR at{1, 2, 3};
  EXPECT_EQ(e->set3DAttributes(&at, nullptr, nullptr), FMOD_OK);
  FMOD_VECTOR got{};
  EXPECT_EQ(e->get3DAttributes(&got, nullptr, nullptr), FMOD_OK);
  EXPECT_EQ(got.z, 3.0f);
  const FMOD_VECTOR nan{NAN, 0, 0};
  EXPECT_EQ(e->set3DAttributes(&nan, nullptr, nullptr), FMOD_ERR_INVALID_PARAM);
  FMOD::Event* info = nullptr;
  ASSERT_EQ(sfx->getEvent("beep", FMOD_EVENT_INFOONLY, &info), FMOD_OK);
  // The description is an object of its own beside the playable instances, so it stays unable to
  // start even while an instance of the same event exists.
  EXPECT_NE(info, e);
  EXPECT_EQ(EventState(info), static_cast<FMOD_EVENT_STATE>(FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_INFOONLY));
  EXPECT_EQ(info->start(), FMOD_ERR_EVENT_INFOONLY);
  FMOD::EventParameter* param = nullptr;
  // "beep" has no parameter at index 0. The index -1 always asks for the primary parameter, which
  // the key-off tests use.
  EXPECT_EQ(e->getParameterByIndex(0, &param), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(e->getParameterByIndex(-1, &param), FMOD_OK);
  EXPECT_NE(param, nullptr);
}

// "beep" allows two playbacks. The test takes both instances, runs into the limit, and shows when
// a stopped one can be fetched again.
TEST_F(AudioKitTest, InstancesAreLimitedByMaximumPlaybacks) {
  Start();
  FMOD::EventGroup* sfx = Group(Load(), 0);
  FMOD::Event* a = Fetch(sfx, "beep");
  FMOD::Event* again = nullptr;
  ASSERT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &again), FMOD_OK);
  EXPECT_EQ(again, a) << "an instance not started is still free";
  ASSERT_EQ(a->start(), FMOD_OK);
  // `a` is playing, so the fetch has to give the second instance. Had `a` not been started, the
  // same pointer would come back.
  FMOD::Event* b = Fetch(sfx, "beep");
  ASSERT_NE(b, a);
  ASSERT_EQ(b->start(), FMOD_OK);
  FMOD::Event* c = nullptr;
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &c), FMOD_ERR_EVENT_FAILED) << "two at once";
  FMOD_EVENT_INFO info{};
  EXPECT_EQ(a->getInfo(nullptr, nullptr, &info), FMOD_OK);
  EXPECT_EQ(info.instancesactive, 2);

  // Once the first has finished (callbacks delivered), it is free again.
  ASSERT_EQ(a->stop(), FMOD_OK);
  // stop() ends the sound but the instance stays taken until an update has delivered its
  // callbacks. Given out earlier, it would report the old run's end to its new user.
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &c), FMOD_ERR_EVENT_FAILED)
      << "its finished callback is still due";
  Advance(0);
  EXPECT_EQ(sfx->getEvent("beep", FMOD_EVENT_ERROR_ON_DISKACCESS, &c), FMOD_OK);
  EXPECT_EQ(c, a);

  FMOD::EventGroup* voices = Group(Load(), 0, {1});
  EXPECT_EQ(voices->getEvent("none", FMOD_EVENT_DEFAULT, &c), FMOD_ERR_EVENT_FAILED) << "no playbacks allowed";
}

// Callbacks are gathered by start and stop and delivered in update, in order. The test checks this
// for one run to its end, a run between two updates, and a restart before the stop was reported.
TEST_F(AudioKitTest, CallbacksRunInsideUpdateAndAOneShotFinishesAfterItsLength) {
  Start();
  FMOD::Event* e = Fetch(Group(Load(), 0), "beep");  // 100 ms
  ASSERT_EQ(e->start(), FMOD_OK);
  EXPECT_TRUE(heard.calls.empty()) << "nothing outside an update";
  EXPECT_EQ(EventState(e), static_cast<FMOD_EVENT_STATE>(FMOD_EVENT_STATE_READY | FMOD_EVENT_STATE_PLAYING |
                                                    FMOD_EVENT_STATE_CHANNELSACTIVE));
  Advance(0);
  EXPECT_EQ(heard.TypesOf(e), (std::vector<int>{STARTED, DEF_START}));
  Advance(60);
  EXPECT_EQ(heard.calls.size(), 2u);
  // Position counts from the start of the run: the update with no step left it at 0, and this one
  // added 60.
  EXPECT_EQ(Instance(e).positionMs, 60u);
  Advance(39);
  EXPECT_EQ(heard.calls.size(), 2u) << "99 ms of 100";
  Advance(1);
  EXPECT_EQ(heard.TypesOf(e), (std::vector<int>{STARTED, DEF_START, DEF_END, FINISHED}));
  EXPECT_EQ(EventState(e), static_cast<FMOD_EVENT_STATE>(FMOD_EVENT_STATE_READY));

  // Started and stopped between two updates: the next update reports the
  // whole run; started again after that, the new run's callbacks follow.
  heard.calls.clear();
  ASSERT_EQ(e->start(), FMOD_OK);
  ASSERT_EQ(e->stop(true), FMOD_OK);
  Advance(0);
  EXPECT_EQ(heard.TypesOf(e), (std::vector<int>{STARTED, DEF_START, DEF_END, FINISHED}));
  heard.calls.clear();
  ASSERT_EQ(e->start(), FMOD_OK);
  Advance(10);
  ASSERT_EQ(e->stop(), FMOD_OK);
  // Two runs are now waiting in one instance: the first one's end must be delivered before the
  // second one's start.
  ASSERT_EQ(e->start(), FMOD_OK);  // before the update that reports the stop
  Advance(0);
  EXPECT_EQ(heard.TypesOf(e), (std::vector<int>{STARTED, DEF_START, DEF_END, FINISHED, STARTED, DEF_START}));
  std::vector<s32> kinds;
  // For EventCallback entries the log's `arg` is the callback type. The last one matches the
  // second run's DEF_START.
  for (const Call& c : CallsOf(CallId::EventCallback)) kinds.push_back(c.arg);
  EXPECT_EQ(kinds.back(), DEF_START) << "the kit's calls into the program are in the log";
}

TEST_F(AudioKitTest, LoopsEndOnlyWhenStoppedOrKeyedOff) {
  Start();
  FMOD::EventGroup* sfx = Group(Load(), 0);
  FMOD::Event* hum = Fetch(sfx, "hum");  // passes of 400 ms
  ASSERT_EQ(hum->start(), FMOD_OK);
  // 1000 ms in all, which is two and a half passes, so the loop has gone past its end twice.
  for (int i = 0; i < 10; ++i) Advance(100);
  EXPECT_TRUE(Instance(hum).playing) << "a loop goes on";
  ASSERT_EQ(hum->stop(), FMOD_OK);
  Advance(0);
  EXPECT_EQ(heard.TypesOf(hum), (std::vector<int>{STARTED, DEF_START, DEF_END, FINISHED}));

  // Keyed off 500 ms in: it plays to the end of its second pass, at 800 ms.
  heard.calls.clear();
  ASSERT_EQ(hum->start(), FMOD_OK);
  Advance(500);
  FMOD::EventParameter* primary = nullptr;
  ASSERT_EQ(hum->getParameterByIndex(-1, &primary), FMOD_OK);
  ASSERT_EQ(primary->keyOff(), FMOD_OK);
  // 500 + 299 = 799 ms, one short of the end of the second pass. The key-off lets the current pass
  // finish; stop() ends the sound at once.
  Advance(299);
  EXPECT_TRUE(Instance(hum).playing);
  Advance(1);
  EXPECT_FALSE(Instance(hum).playing);
  EXPECT_EQ(heard.TypesOf(hum).back(), FINISHED);

  // A one-shot ignores the key-off.
  FMOD::Event* beep = Fetch(sfx, "beep");
  ASSERT_EQ(beep->start(), FMOD_OK);
  Advance(0);
  ASSERT_EQ(beep->getParameterByIndex(-1, &primary), FMOD_OK);
  ASSERT_EQ(primary->keyOff(), FMOD_OK);
  // The full 100 ms still count after the key-off, since the update before it moved no time.
  Advance(99);
  EXPECT_TRUE(Instance(beep).playing);
  Advance(1);
  EXPECT_FALSE(Instance(beep).playing);
}

// Checks the pause of an event, of a category and of "master". In each case time that passes under
// the pause is not added to the position, so the remaining length is unchanged afterwards.
TEST_F(AudioKitTest, PausedEventsAndCategoriesHoldTheirTime) {
  Start();
  FMOD::EventProject* p = Load();
  FMOD::EventGroup* sfx = Group(p, 0);
  FMOD::Event* beep = Fetch(sfx, "beep");                    // "SFX"
  FMOD::Event* step = Fetch(sfx, "step");                    // "footsteps" under "SFX"
  FMOD::Event* click = Fetch(Group(p, 0, {0}), "click");     // "UI"
  FMOD::EventCategory* master = nullptr;
  FMOD::EventCategory* sfxCat = nullptr;
  ASSERT_EQ(es->getCategory("master", &master), FMOD_OK);
  ASSERT_EQ(es->getCategory("SFX", &sfxCat), FMOD_OK);

  // The event's own pause.
  ASSERT_EQ(beep->start(), FMOD_OK);
  ASSERT_EQ(beep->setPaused(true), FMOD_OK);
  FMOD_BOOL paused = 0;
  EXPECT_EQ(beep->getPaused(&paused), FMOD_OK);
  EXPECT_TRUE(paused);
  // Five times the length of "beep": without the pause it would have finished.
  Advance(500);
  EXPECT_TRUE(Instance(beep).playing);
  EXPECT_EQ(Instance(beep).positionMs, 0u);
  ASSERT_EQ(beep->setPaused(false), FMOD_OK);
  Advance(99);
  EXPECT_TRUE(Instance(beep).playing);
  Advance(1);
  EXPECT_FALSE(Instance(beep).playing);

  // A paused category holds what plays below it, not its neighbours.
  ASSERT_EQ(sfxCat->setPaused(true), FMOD_OK);
  ASSERT_EQ(step->start(), FMOD_OK);
  ASSERT_EQ(click->start(), FMOD_OK);
  // "step" sits in "footsteps" below the paused "SFX" and is held without a pause of its own.
  // "click" belongs to "UI" and runs out.
  Advance(100);
  EXPECT_TRUE(Instance(step).playing);
  EXPECT_TRUE(Instance(step).heldPaused);
  EXPECT_FALSE(Instance(click).playing) << "20 ms of \"UI\" are over";
  ASSERT_EQ(sfxCat->setPaused(false), FMOD_OK);
  ASSERT_EQ(master->setPaused(true), FMOD_OK);
  Advance(100);
  EXPECT_TRUE(Instance(step).playing) << "\"master\" holds everything";
  ASSERT_EQ(master->setPaused(false), FMOD_OK);
  // "step" was held under both pauses and starts moving now, so these 50 ms cover its whole
  // length.
  Advance(50);
  EXPECT_FALSE(Instance(step).playing);
}

TEST_F(AudioKitTest, TheSelectIndexCallbackChoosesAVariant) {
  Start();
  FMOD::EventGroup* voices = Group(Load(), 0, {1});
  // `written` is what the callback answers and `chosen` what the instance then plays. With three
  // variants 0 to 2 are valid; 7 and -1 fall back to variant 0.
  struct Case {
    int written;
    int chosen;
  } cases[] = {{2, 2}, {0, 0}, {7, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // Clears the calls and the offered count of the previous case. The address of `heard` stays
    // the same, so the pointer given to the event remains good.
    heard = {};
    heard.chosenVariant = c.written;
    FMOD::Event* line = Fetch(voices, "line");  // three variants
    ASSERT_EQ(line->start(), FMOD_OK);
    Advance(0);
    EXPECT_EQ(heard.TypesOf(line), (std::vector<int>{STARTED, SELECT, DEF_START}));
    EXPECT_EQ(heard.variantsOffered, 3);
    EXPECT_EQ(Instance(line).variant, c.chosen) << "written " << c.written;
    // Ends the run and delivers its callbacks within this case, so they do not turn up in the next
    // one's list.
    ASSERT_EQ(line->stop(), FMOD_OK);
    Advance(0);
  }
  // One variant: nothing to choose.
  heard = {};
  FMOD::Event* beep = Fetch(Group(Load(), 0), "beep");
  ASSERT_EQ(beep->start(), FMOD_OK);
  Advance(0);
  EXPECT_EQ(heard.TypesOf(beep), (std::vector<int>{STARTED, DEF_START}));
}

// Checks how volume, mute and stop pass down the tree. "footsteps" lies below "SFX", which lies
// below "master"; "UI" hangs below "master" beside "SFX".
TEST_F(AudioKitTest, CategoriesFormATreeUnderMaster) {
  Start();
  FMOD::EventCategory* c = nullptr;
  ASSERT_EQ(es->getCategory("master", &c), FMOD_OK) << "before any project";
  EXPECT_EQ(es->getCategory("music", &c), FMOD_ERR_EVENT_NOTFOUND);
  FMOD::EventProject* p = Load();
  WriteDiscFile("media/MUSCs.fev", SoundProjectFile(TestSupport::MusicSoundProject()));
  ASSERT_NE(Load("MUSCs.fev"), nullptr);
  ASSERT_EQ(es->getCategory("music", &c), FMOD_OK);
  char* name = nullptr;
  EXPECT_EQ(c->getInfo(nullptr, &name), FMOD_OK);
  EXPECT_STREQ(name, "music");

  FMOD::EventCategory *master = nullptr, *sfx = nullptr, *steps = nullptr;
  ASSERT_EQ(es->getCategory("master", &master), FMOD_OK);
  ASSERT_EQ(es->getCategory("SFX", &sfx), FMOD_OK);
  ASSERT_EQ(es->getCategory("footsteps", &steps), FMOD_OK);
  EXPECT_EQ(master->setVolume(0.5f), FMOD_OK);
  EXPECT_EQ(sfx->setVolume(0.5f), FMOD_OK);
  // 2.0 is accepted but cut to 1, so this category leaves the product below unchanged.
  EXPECT_EQ(steps->setVolume(2.0f), FMOD_OK);
  float v = 0;
  EXPECT_EQ(steps->getVolume(&v), FMOD_OK);
  EXPECT_EQ(v, 1.0f) << "volumes are 0 to 1";
  // The product along the path: 0.5 for "master", 0.5 for "SFX" and 1 for "footsteps" give 0.25.
  // These values are exact in binary, so plain equality can be used.
  EXPECT_EQ(Category("footsteps").effectiveVolume, 0.25f);
  EXPECT_EQ(Category("UI").effectiveVolume, 0.5f);
  // The mute acts on the effective volume of what lies below; the child's own flag stays false,
  // and "UI" is not touched.
  EXPECT_EQ(sfx->setMute(true), FMOD_OK);
  EXPECT_EQ(Category("footsteps").effectiveVolume, 0.0f);
  EXPECT_FALSE(Category("footsteps").mute);
  EXPECT_EQ(Category("UI").effectiveVolume, 0.5f);
  EXPECT_FALSE(Category("nothing").found);

  // Stopping "SFX" stops "footsteps" too, not "UI".
  FMOD::EventGroup* g = Group(p, 0);
  FMOD::Event* beep = Fetch(g, "beep");
  FMOD::Event* step = Fetch(g, "step");
  FMOD::Event* click = Fetch(Group(p, 0, {0}), "click");
  for (FMOD::Event* e : {beep, step, click}) ASSERT_EQ(e->start(), FMOD_OK);
  ASSERT_EQ(sfx->stopAllEvents(), FMOD_OK);
  EXPECT_FALSE(Instance(beep).playing);
  EXPECT_FALSE(Instance(step).playing);
  EXPECT_TRUE(Instance(click).playing);
  Advance(0);
  EXPECT_EQ(heard.TypesOf(step).back(), FINISHED);
}

// Preset indexes run on through the loaded projects: "hall" and "cave" of the sample take 0 and 1,
// and the single preset of the second project takes 2.
TEST_F(AudioKitTest, ReverbPresetsOfTheLoadedProjectsInLoadOrder) {
  Tools::SoundProjectRecipe amb;
  amb.name = "AMBs";
  amb.AddGroup("amb");
  FMOD_REVERB_PROPERTIES room{};
  room.Room = -300;
  room.DecayTime = 1.25f;
  amb.AddPreset("room", room);
  WriteDiscFile("media/AMBs.fev", SoundProjectFile(amb));
  Start();
  ASSERT_NE(Load(), nullptr);
  ASSERT_NE(Load("AMBs.fev"), nullptr);
  struct Case {
    int index;
    const char* name;
    int room;
    float decay;
  } cases[] = {{0, "hall", -1000, 2.5f}, {1, "cave", -200, 4.0f}, {2, "room", -300, 1.25f}};
  for (const Case& c : cases) {
    FMOD_REVERB_PROPERTIES p{};
    char* name = nullptr;
    ASSERT_EQ(es->getReverbPresetByIndex(c.index, &p, &name), FMOD_OK);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(p.Room, c.room);
    EXPECT_EQ(p.DecayTime, c.decay);
  }
  FMOD_REVERB_PROPERTIES p{};
  EXPECT_EQ(es->getReverbPresetByIndex(3, &p, nullptr), FMOD_ERR_INVALID_PARAM) << "an error ends the list";
  EXPECT_EQ(es->getReverbPresetByIndex(-1, &p, nullptr), FMOD_ERR_INVALID_PARAM);
  ASSERT_EQ(es->getReverbPresetByIndex(1, &p, nullptr), FMOD_OK);
  ASSERT_EQ(es->setReverbProperties(&p), FMOD_OK);
  FMOD_REVERB_PROPERTIES now{};
  ASSERT_EQ(es->getReverbProperties(&now), FMOD_OK);
  // Compares the whole structure, so a field lost on the way in or out is found as well.
  EXPECT_EQ(std::memcmp(&now, &p, sizeof p), 0);
  EXPECT_EQ(State().reverb.Room, -200);
}

// Covers smaller parts of the kit in one run: the listener count as a limit for listener indexes,
// geometry with fixed room for polygons, and prompts that go from prepared to begun, ended and
// released.
TEST_F(AudioKitTest, ListenersGeometryAndMusicPrompts) {
  Start();
  int n = 0;
  EXPECT_EQ(sys->get3DNumListeners(&n), FMOD_OK);
  EXPECT_EQ(n, 1);
  for (int bad : {0, 5}) EXPECT_EQ(sys->set3DNumListeners(bad), FMOD_ERR_INVALID_PARAM);
  ASSERT_EQ(sys->set3DNumListeners(2), FMOD_OK);
  const FMOD_VECTOR pos{1, 2, 3}, vel{0, 0, 0}, fwd{0, 0, 1}, up{0, -1, 0};
  EXPECT_EQ(sys->set3DListenerAttributes(1, &pos, &vel, &fwd, &up), FMOD_OK);
  // With two listeners the valid indexes are 0 and 1.
  EXPECT_EQ(sys->set3DListenerAttributes(2, &pos, &vel, &fwd, &up), FMOD_ERR_INVALID_PARAM) << "beyond the count";
  FMOD_VECTOR got{}, gotUp{};
  EXPECT_EQ(sys->get3DListenerAttributes(1, &got, nullptr, nullptr, &gotUp), FMOD_OK);
  EXPECT_EQ(got.y, 2.0f);
  EXPECT_EQ(gotUp.y, -1.0f);

  FMOD::Geometry* g = nullptr;
  EXPECT_EQ(sys->createGeometry(0, 8, &g), FMOD_ERR_INVALID_PARAM);
  // Room for two polygons and eight vertices, which two quads fill exactly.
  ASSERT_EQ(sys->createGeometry(2, 8, &g), FMOD_OK);
  const FMOD_VECTOR quad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  int index = -1;
  // An occlusion above 1 and a polygon of two corners are refused. Neither uses up room, since the
  // good polygons after them still get the indexes 0 and 1.
  EXPECT_EQ(g->addPolygon(1.5f, 0.0f, true, 4, quad, &index), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(g->addPolygon(1.0f, 0.5f, true, 2, quad, &index), FMOD_ERR_INVALID_PARAM);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(g->addPolygon(1.0f, 0.5f, true, 4, quad, &index), FMOD_OK);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(g->addPolygon(1.0f, 0.5f, true, 4, quad, &index), FMOD_ERR_INVALID_PARAM) << "full";
  EXPECT_EQ(g->setActive(true), FMOD_OK);
  const GeometryState gs = Geometry(g);
  EXPECT_EQ(gs.polygons, 2);
  EXPECT_EQ(gs.vertices, 8);
  EXPECT_TRUE(gs.active);
  FMOD::Geometry* kept = nullptr;
  ASSERT_EQ(sys->createGeometry(1, 4, &kept), FMOD_OK);  // the system's release frees it
  EXPECT_EQ(State().geometries, 2);
  EXPECT_EQ(g->release(), FMOD_OK);
  EXPECT_EQ(State().geometries, 1);

  FMOD::MusicSystem* music = nullptr;
  ASSERT_EQ(es->getMusicSystem(&music), FMOD_OK);
  FMOD::MusicPrompt* prompt = nullptr;
  EXPECT_EQ(music->prepareCue(-1, &prompt), FMOD_ERR_INVALID_PARAM);
  ASSERT_EQ(music->prepareCue(3, &prompt), FMOD_OK);
  // Starts as true so that the first answer, false for a prompt only prepared, must have been
  // written by the call.
  FMOD_BOOL active = 1;
  EXPECT_EQ(prompt->isActive(&active), FMOD_OK);
  EXPECT_FALSE(active);
  EXPECT_EQ(prompt->begin(), FMOD_OK);
  EXPECT_EQ(prompt->isActive(&active), FMOD_OK);
  EXPECT_TRUE(active);
  EXPECT_EQ(prompt->end(), FMOD_OK);
  EXPECT_EQ(prompt->isActive(&active), FMOD_OK);
  EXPECT_FALSE(active);
  EXPECT_EQ(prompt->release(), FMOD_OK);
  EXPECT_EQ(State().prompts, 0);
}

// Shows that an injected result replaces a call's work entirely, wears off after the given number
// of calls, and still leaves an entry in the log.
TEST_F(AudioKitTest, InjectedResultsAnswerWithoutEffectAndEveryCallIsLogged) {
  Start();
  FMOD::Event* e = Fetch(Group(Load(), 0), "beep");
  FMOD::EventCategory* music = nullptr;
  ASSERT_EQ(es->getCategory("music", &music), FMOD_OK);
  // The log is cleared after the set-up, so the counts at the end cover just the calls made below.
  ClearCalls();

  InjectResult(CallId::EventStart, FMOD_ERR_MEMORY);
  EXPECT_EQ(e->start(), FMOD_ERR_MEMORY);
  EXPECT_FALSE(Instance(e).playing);
  EXPECT_EQ(e->start(), FMOD_OK) << "once only";
  EXPECT_TRUE(Instance(e).playing);

  // Covers the next two calls. Both answer FMOD_OK but store nothing, so the volume is still 1
  // until the third call gets through.
  InjectResult(CallId::CategorySetVolume, FMOD_OK, 2);
  EXPECT_EQ(music->setVolume(0.25f), FMOD_OK);
  EXPECT_EQ(music->setVolume(0.5f), FMOD_OK);
  EXPECT_EQ(Category("music").volume, 1.0f) << "an injected success does nothing either";
  EXPECT_EQ(music->setVolume(0.75f), FMOD_OK);
  EXPECT_EQ(Category("music").volume, 0.75f);

  InjectResult(CallId::EventSystemGetCategory, FMOD_ERR_FILE_BAD);
  EXPECT_EQ(es->getCategory("music", &music), FMOD_ERR_FILE_BAD);

  const std::vector<Call> starts = CallsOf(CallId::EventStart);
  // The injected start and the real one are both logged, each with the result the program got.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].result, FMOD_ERR_MEMORY);
  EXPECT_EQ(starts[1].result, FMOD_OK);
  EXPECT_EQ(starts[0].object, e);
  EXPECT_STREQ(starts[0].name, "beep");
  const std::vector<Call> volumes = CallsOf(CallId::CategorySetVolume);
  ASSERT_EQ(volumes.size(), 3u);
  // The third entry is the call that took effect, with the volume as it was passed in `value`.
  EXPECT_EQ(volumes[2].value, 0.75f);
  EXPECT_STREQ(volumes[2].name, "music");
  EXPECT_STREQ(CallName(CallId::GroupGetEventByIndex), "GroupGetEventByIndex");
}

}  // namespace
